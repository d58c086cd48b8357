// Errors the user can fix: each carries one plain-English sentence that pages flash as it stands.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tw {

// A failure the user can put right; what() is the sentence shown to them.
class UserError : public std::runtime_error {
public:
    explicit UserError(const std::string& sentence) : std::runtime_error(sentence) {}
};

// One box of a form, named as the form names its boxes (`Box`), and the sentence refusing what
// was typed in it.
template <class Box> struct RefusedBox {
    Box box;
    std::string sentence;
};

// A form refused for what was typed in its boxes: every refused box with its sentence, in the
// form's order, so the page can say each beside its box; what() holds the sentences one after
// another.
template <class Box> class BoxesRefused : public UserError {
public:
    explicit BoxesRefused(std::vector<RefusedBox<Box>> boxes)
        : UserError(joined(boxes)), boxes_(std::move(boxes)) {}
    const std::vector<RefusedBox<Box>>& boxes() const { return boxes_; }

private:
    static std::string joined(const std::vector<RefusedBox<Box>>& boxes) {
        std::string out;
        for (const auto& b : boxes)
            out += (out.empty() ? "" : " ") + b.sentence;
        return out;
    }
    std::vector<RefusedBox<Box>> boxes_;
};

} // namespace tw

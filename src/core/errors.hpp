// Errors the user can fix: each carries one plain-English sentence that pages flash as it stands.
#pragma once

#include <stdexcept>
#include <string>

namespace tw {

// A failure the user can put right; what() is the sentence shown to them.
class UserError : public std::runtime_error {
public:
    explicit UserError(const std::string& sentence) : std::runtime_error(sentence) {}
};

} // namespace tw

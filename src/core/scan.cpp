// Small hand scanners over text of any length.
#include "core/scan.hpp"

namespace tw::scan {

std::size_t digits(std::string_view s, std::size_t at) {
    std::size_t i = at;
    while (i < s.size() && digit(s[i]))
        ++i;
    return i - at;
}

std::size_t spaces(std::string_view s, std::size_t at) {
    std::size_t i = at;
    while (i < s.size() && space(s[i]))
        ++i;
    return i - at;
}

bool boundary(std::string_view s, std::size_t at) {
    const bool before = at > 0 && at <= s.size() && word(s[at - 1]);
    const bool after = at < s.size() && word(s[at]);
    return before != after;
}

bool shaped_at(std::string_view s, std::size_t at, std::string_view shape) {
    if (at > s.size() || s.size() - at < shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = s[at + i];
        if (shape[i] == '#' ? !digit(c) : c != shape[i])
            return false;
    }
    return true;
}

bool shaped(std::string_view s, std::string_view shape) {
    return s.size() == shape.size() && shaped_at(s, 0, shape);
}

bool word_at(std::string_view s, std::size_t at, std::string_view lower_word) {
    if (at > s.size() || s.size() - at < lower_word.size())
        return false;
    for (std::size_t i = 0; i < lower_word.size(); ++i) {
        char c = s[at + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != lower_word[i])
            return false;
    }
    return true;
}

} // namespace tw::scan

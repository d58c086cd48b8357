// Small hand scanners over text of any length: each looks at a character or a run of them and
// never recurses, so a value of a million characters costs a million steps and nothing more.
// The character classes are ASCII, as the patterns they stand for always read them.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace tw::scan {

inline bool digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// A letter, digit or underscore: what a word boundary separates from the rest.
inline bool word(char c) {
    return letter(c) || digit(c) || c == '_';
}
// Blank, tab, line end, carriage return, form feed or vertical tab.
inline bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Whether the text is one or more digits 0-9 and nothing else.
inline bool all_digits(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (!digit(c))
            return false;
    return true;
}

// How many digits (or blanks) follow one another from `at`.
std::size_t digits(std::string_view s, std::size_t at = 0);
std::size_t spaces(std::string_view s, std::size_t at = 0);

// Whether `at` lies between a word character and another character (or an end of the text).
bool boundary(std::string_view s, std::size_t at);

// Whether the text has the shape: each '#' of `shape` a digit, any other character itself.
bool shaped(std::string_view s, std::string_view shape);
// The same for the text at `at` (which may run on after the shape).
bool shaped_at(std::string_view s, std::size_t at, std::string_view shape);

// Whether `lower_word` (lower case) stands at `at`, letters compared without case.
bool word_at(std::string_view s, std::size_t at, std::string_view lower_word);

// Where the next '<' at or after `from` stands that has one of `starts` (each two lower-case
// letters, at most four) after it, letters compared without case; npos when none has. A page's
// other tags are passed over sixteen bytes at a time, none of them looked at alone: a wide page
// has tens of thousands.
std::size_t tag_start(std::string_view s, std::size_t from,
                      std::initializer_list<std::string_view> starts);

} // namespace tw::scan

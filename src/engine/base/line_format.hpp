// The printf forms the line's messages are written in ("%g"), and the readers of the
// employee's number boxes that the money steps share.
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/numbers.hpp"
#include "store/db.hpp"

namespace tw::engine::line_format {

// vsnprintf into a buffer the caller sized by a measuring call (through a va_list, so an
// optimised GCC does not take the buffer for a smaller one than it is).
inline int print_into(char* out, std::size_t size, const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    const int n = std::vsnprintf(out, size, pattern, args);
    va_end(args);
    return n;
}

// printf's own formatting of one or more numbers or C strings.
template <typename... Args> std::string cformat(const char* pattern, Args... args) {
    int n = std::snprintf(nullptr, 0, pattern, args...);
    if (n < 0)
        throw std::logic_error("bad message pattern");
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    print_into(out.data(), out.size(), pattern, args...);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// A number box of a row: empty or absent is 0; a value that is no finite number ends the round.
inline double number(const db::Row& row, std::string_view column) {
    if (!row.has(column))
        return 0.0;
    double v = numbers::number_or_zero(db::value_json(row[column]));
    if (!std::isfinite(v))
        throw std::invalid_argument("'" + std::string(column) + "' is not a finite number");
    return v;
}

// The row's id; 0 for a record that has none (a what-if line of the calculator).
inline std::int64_t id_of(const db::Row& row) {
    return row.has("id") && !row.is_null("id") ? row.integer("id") : 0;
}

inline std::string text(const db::Row& row, std::string_view column) {
    return row.has(column) ? db::value_text(row[column]) : std::string();
}

} // namespace tw::engine::line_format

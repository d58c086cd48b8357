// Stored values read leniently: the pages and steps that show or reuse old rows count what
// they can't read, or a column the row doesn't have, as nothing rather than fail.
#pragma once

#include "core/text.hpp"
#include "store/db.hpp"

#include <cmath>
#include <string>
#include <string_view>

namespace tw::db {

// A number column of a row: missing, NULL, unreadable or non-finite counts as 0.
inline double number_or_zero(const Row& row, std::string_view column) {
    const Value* at = row.find(column);
    if (!at)
        return 0.0;
    auto v = value_number(*at);
    return v && std::isfinite(*v) ? *v : 0.0;
}

// A yes/no column of a row: missing or NULL counts as `fallback`; a number is set when not 0, a
// text when not empty and not "0" (a form may have stored the box as text).
inline bool flag(const Row& row, std::string_view column, bool fallback = false) {
    const Value* at = row.find(column);
    if (!at || std::holds_alternative<std::monostate>(*at))
        return fallback;
    const Value& v = *at;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i != 0;
    if (const auto* d = std::get_if<double>(&v))
        return *d != 0;
    if (const auto* t = std::get_if<std::string>(&v))
        return !t->empty() && *t != "0";
    return false;
}

// A setting's yes/no column read as leniently as a hand-edited row needs: missing is no; a number
// is yes when not 0; a text is yes unless empty, "0", "false", "no" or "off" (any case, blanks
// around it ignored).
inline bool setting_on(const Row& row, const char* column) {
    const Value* at = row.find(column);
    if (!at)
        return false;
    if (const auto v = value_number(*at))
        return *v != 0.0;
    const std::string t = text::lower(text::strip(value_text(*at)));
    return !t.empty() && t != "0" && t != "false" && t != "no" && t != "off";
}

// A column of a row as text: missing or NULL is empty.
inline std::string column_text(const Row& row, std::string_view column) {
    const Value* at = row.find(column);
    return at ? value_text(*at) : std::string();
}

} // namespace tw::db

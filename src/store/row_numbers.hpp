// Stored values read leniently: the pages and steps that show or reuse old rows count what
// they can't read, or a column the row doesn't have, as nothing rather than fail.
#pragma once

#include "store/db.hpp"

#include <cmath>
#include <string>
#include <string_view>

namespace tw::db {

// A number column of a row: missing, NULL, unreadable or non-finite counts as 0.
inline double number_or_zero(const Row& row, std::string_view column) {
    if (!row.has(column))
        return 0.0;
    auto v = value_number(row[column]);
    return v && std::isfinite(*v) ? *v : 0.0;
}

// A column of a row as text: missing or NULL is empty.
inline std::string column_text(const Row& row, std::string_view column) {
    return row.has(column) ? value_text(row[column]) : std::string();
}

} // namespace tw::db

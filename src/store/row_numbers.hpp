// A stored figure read leniently: the pages and steps that show or reuse old rows count what
// they can't read as nothing rather than fail.
#pragma once

#include "store/db.hpp"

#include <cmath>
#include <string_view>

namespace tw::db {

// A number column of a row: missing, NULL, unreadable or non-finite counts as 0.
inline double number_or_zero(const Row& row, std::string_view column) {
    if (!row.has(column))
        return 0.0;
    auto v = value_number(row[column]);
    return v && std::isfinite(*v) ? *v : 0.0;
}

} // namespace tw::db

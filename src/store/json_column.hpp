// A value read from stored JSON, written to a column as SQLite would keep it.
#pragma once

#include <cstdint>
#include <string>

#include "store/db.hpp"

namespace tw::db {

// null is NULL, true/false 1/0, numbers as they are, text as text, lists and maps their JSON.
template <class Json> Value json_column(const Json& v) {
    if (v.is_null())
        return Value();
    if (v.is_boolean())
        return std::int64_t(v.template get<bool>());
    if (v.is_number_integer())
        return v.template get<std::int64_t>();
    if (v.is_number())
        return v.template get<double>();
    if (v.is_string())
        return v.template get<std::string>();
    return v.dump();
}

} // namespace tw::db

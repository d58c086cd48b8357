// Database rows for the engine's readers, written as a JSON object of column values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/db.hpp"

// Walks the parsed object once, pushing one name and one value per key, so names and values stay
// aligned in written order.
inline tw::db::Row row(const char* columns_json) {
    auto columns = std::make_shared<std::vector<std::string>>();
    std::vector<tw::db::Value> values;
    const auto parsed = nlohmann::ordered_json::parse(columns_json);
    for (const auto& [name, v] : parsed.items()) {
        columns->push_back(name);
        // Booleans become integers 0 or 1. Integers are tested before is_number, which is true for
        // them too and would store 1600 as a double. Null lands in the last branch as monostate.
        if (v.is_boolean())
            values.emplace_back(std::int64_t(v.get<bool>()));
        else if (v.is_number_integer())
            values.emplace_back(v.get<std::int64_t>());
        else if (v.is_number())
            values.emplace_back(v.get<double>());
        else if (v.is_string())
            values.emplace_back(v.get<std::string>());
        else
            values.emplace_back(std::monostate{});
    }
    return tw::db::Row(std::move(columns), std::move(values));
}

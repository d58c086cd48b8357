// A record of text columns made in the test itself, for code that reads a row by column name.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace tw::testing {

// The columns of `values` (in name order) with their texts, `changed` put over them.
inline db::Row text_row(std::map<std::string, std::string> values,
                        const std::map<std::string, std::string>& changed = {}) {
    for (const auto& [k, v] : changed)
        values[k] = v;
    std::vector<std::string> cols;
    std::vector<db::Value> vals;
    for (const auto& [k, v] : values) {
        cols.push_back(k);
        vals.emplace_back(v);
    }
    return db::Row(std::make_shared<const std::vector<std::string>>(std::move(cols)),
                   std::move(vals));
}

} // namespace tw::testing

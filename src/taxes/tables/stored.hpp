// What the store of tax tables and the user's own edits both read and write: a document value
// bound as a column value, the history row of an event, and the active table of a year.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "store/db.hpp"

namespace tw::taxtables {

// A document value bound as a column value, as Python's sqlite3 binds it.
db::Value column_value(const nlohmann::ordered_json& v);

// The member `key` of a document, or null when it has none or isn't a record.
nlohmann::ordered_json member_or_null(const nlohmann::ordered_json& t, const char* key);

// Adds one tax_table_history row (the document's year, version and effective date); no commit.
void log(db::Connection& conn, const std::string& action, std::int64_t table_id,
         const nlohmann::ordered_json& t, const std::string& detail = "");

// The active row of a tax year with the latest effective date (every column), or nothing.
std::optional<db::Row> active_for_year(db::Connection& conn, std::int64_t year);

} // namespace tw::taxtables

// Database rows as the frame reads them: one column's value, and a row as a JSON record for
// view records and templates.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "store/db.hpp"

namespace tw::web {

// The value of a column (case-insensitive name, first column wins), or nothing when absent.
const db::Value* row_value(const db::Row& row, const std::string& column);
// The column as a whole number (text that reads as one counts), or nothing.
std::optional<std::int64_t> row_int(const db::Row& row, const std::string& column);
// The column as text ("" for NULL or absent).
std::string row_text(const db::Row& row, const std::string& column);
// The row as a JSON object (blobs as null).
nlohmann::ordered_json row_to_json(const db::Row& row);

} // namespace tw::web

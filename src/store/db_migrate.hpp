// The text steps of the schema's migration, apart so they can be checked on their own.
#pragma once

#include <optional>
#include <string>

namespace tw::db {

// An old companies table's CREATE statement made again as "companies_numbered" with AUTOINCREMENT
// after its id key; nothing when the statement has another form.
std::optional<std::string> numbered_companies_sql(const std::string& sql);

} // namespace tw::db

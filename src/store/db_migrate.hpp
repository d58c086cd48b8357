// The text steps of the schema's migration, apart so they can be checked on their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::schema {

// The indexes over columns an older database gets only from the migration, made after it (not
// part of script()): the figures of the year's paychecks a payroll reads (schema_payrolls.cpp).
std::string_view late_indexes();

} // namespace tw::schema

namespace tw::db {

// An old companies table's CREATE statement made again as "companies_numbered" with AUTOINCREMENT
// after its id key; nothing when the statement has another form.
std::optional<std::string> numbered_companies_sql(const std::string& sql);

} // namespace tw::db

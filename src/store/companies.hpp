// Adding and deleting whole companies. Everything that hangs off a company goes with it through
// the schema's cascading references; the change history and the e-mail logs stay.
#pragma once

#include <cstdint>
#include <string>

#include "store/db.hpp"

namespace tw::companies {

// Adds a company named `name` (trimmed by the caller) in Michigan with the settings a new
// company starts with; answers its id. Does not commit.
std::int64_t add(db::Connection& conn, const std::string& name);

// Deletes the company and every row that hangs off it, and turns off the sign-ins of its
// employees (role "employee"), in one write transaction committed at once; answers whether a
// company was deleted (false when it was already gone).
bool remove(db::Connection& conn, std::int64_t company_id);

} // namespace tw::companies

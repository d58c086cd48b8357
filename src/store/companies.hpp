// Adding and deleting whole companies. Everything that hangs off a company goes with it through
// the schema's cascading references; the change history and the e-mail logs stay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/db.hpp"

namespace tw::companies {

// Adds a company named `name` (trimmed by the caller) in Michigan with the settings a new
// company starts with; answers its id. Does not commit.
std::int64_t add(db::Connection& conn, const std::string& name);

// The returns marked filed and kept as filed are the employer's (the EIN's), not one company's:
// before a company of an EIN with other companies is deleted, its marks (`filings`) move to the
// first other company of the EIN (its nine digits; a demo company or one without a full EIN has
// none); its kept returns (`filed_forms` of no owner) are handed on by the schema's trigger on any
// delete. Answers that company's id. Inside the caller's transaction.
std::optional<std::int64_t> hand_on_marks(db::Connection& conn, std::int64_t company_id);

// Deletes the company (its marks handed on first) and every row that hangs off it, and turns off
// the sign-ins of its employees (role "employee"), in one write transaction committed at once;
// answers whether a company was deleted (false when it was already gone).
bool remove(db::Connection& conn, std::int64_t company_id);

} // namespace tw::companies

// Roles and which pages each may open; the start page of each role.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

namespace tw::users {

// Role name to the label people see.
extern const std::map<std::string, std::string> ROLE_LABELS;
// Pages a person who still has the password they were given may open (exact names).
extern const std::set<std::string> FIRST_PASSWORD_OPEN;
// Page rules per role: a rule ending in "." covers a whole page module.
extern const std::set<std::string> OWNER_ONLY;
extern const std::set<std::string> SUPERVISOR_OPEN;
extern const std::set<std::string> EMPLOYEE_OPEN;

// Whether a sign-in with `role` may open `endpoint`.
bool allowed(const std::string &role, const std::string &endpoint);
// The endpoint of the role's start page.
std::string home_for(const std::string &role);

} // namespace tw::users

namespace tw::db {
class Connection;
}

namespace tw::users {

// Adds the owner's sign-in ("owner", role "owner") when app_users has none; commits.
void ensure_owner(db::Connection &conn);
// The role of an active user; nothing when the user is gone or switched off.
std::optional<std::string> active_role(db::Connection &conn, const std::string &username);

} // namespace tw::users

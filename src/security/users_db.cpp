// The users table as the sign-in state needs it.
#include "security/users.hpp"
#include "store/db.hpp"

namespace tw::users {

void ensure_owner(db::Connection &conn) {
    if (conn.query_one("SELECT 1 FROM app_users WHERE username = ?", {std::string("owner")}))
        return;
    conn.execute(
        "INSERT INTO app_users (username, display_name, role, created_by) VALUES (?, ?, ?, ?)",
        {std::string("owner"), std::string("Owner"), std::string("owner"), std::string("program")});
    conn.commit();
}

std::optional<std::string> active_role(db::Connection &conn, const std::string &username) {
    auto row = conn.query_one("SELECT role, active FROM app_users WHERE username = ?", {username});
    if (!row || row->integer("active", 1) == 0)
        return std::nullopt;
    return row->text("role");
}

} // namespace tw::users

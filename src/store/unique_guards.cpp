#include "store/unique_guards.hpp"

#include <set>
#include <string>

#include "core/log.hpp"

namespace tw::schema {
namespace {

std::set<std::string> table_columns(db::Connection& conn, const std::string& table) {
    std::set<std::string> out;
    for (const db::Row& r : conn.query_stored("PRAGMA table_info(" + table + ")"))
        out.insert(r.text("name"));
    return out;
}

bool has_index(db::Connection& conn, const std::string& name) {
    return conn.query_one("SELECT 1 FROM sqlite_master WHERE type='index' AND name=?", {name})
        .has_value();
}

struct Guard {
    std::string name;
    std::string table;
    std::string column;
    std::string where;    // the rows the uniqueness applies to
    std::string describe; // for the log line when it can't be made yet
};

void add_guard(db::Connection& conn, const Guard& g) {
    if (has_index(conn, g.name))
        return;
    const auto cols = table_columns(conn, g.table);
    if (!cols.count(g.column) || !cols.count("status"))
        return;
    // Only read while the index is missing: once it exists the table can't hold duplicates.
    const auto clash = conn.query_one("SELECT " + g.column + " FROM " + g.table + " WHERE " +
                                      g.where + " AND " + g.column + " IS NOT NULL GROUP BY " +
                                      g.column + " HAVING COUNT(*) > 1 LIMIT 1");
    if (clash) {
        log_line("Not guarding " + g.describe + " yet: the database already holds more than one (" +
                 g.table + " " + g.column + " " + db::value_text((*clash)[0]) + ").");
        return;
    }
    conn.execute("CREATE UNIQUE INDEX IF NOT EXISTS " + g.name + " ON " + g.table + "(" + g.column +
                 ") WHERE " + g.where);
}

// One applied row per request and payroll. An older database may hold a request twice on one
// payroll (two passes that raced); both parts were put on the line, so they are joined into the
// oldest row rather than dropped, and the index can then be made.
void guard_time_off_applied(db::Connection& conn) {
    const std::string name = "ux_time_off_applied_request_run";
    if (has_index(conn, name))
        return;
    const auto cols = table_columns(conn, "time_off_applied");
    if (!cols.count("request_id") || !cols.count("run_id") || !cols.count("amount") ||
        !cols.count("hours"))
        return;
    const auto doubled =
        conn.query_one("SELECT COUNT(*) AS n FROM time_off_applied WHERE id NOT IN "
                       "(SELECT MIN(id) FROM time_off_applied GROUP BY request_id, run_id)");
    if (doubled && doubled->integer("n") > 0) {
        conn.execute("UPDATE time_off_applied SET "
                     "amount = (SELECT SUM(b.amount) FROM time_off_applied b "
                     "WHERE b.request_id = time_off_applied.request_id "
                     "AND b.run_id = time_off_applied.run_id), "
                     "hours = (SELECT SUM(b.hours) FROM time_off_applied b "
                     "WHERE b.request_id = time_off_applied.request_id "
                     "AND b.run_id = time_off_applied.run_id) "
                     "WHERE id IN (SELECT MIN(id) FROM time_off_applied "
                     "GROUP BY request_id, run_id HAVING COUNT(*) > 1)");
        conn.execute("DELETE FROM time_off_applied WHERE id NOT IN "
                     "(SELECT MIN(id) FROM time_off_applied GROUP BY request_id, run_id)");
        log_line("Joined " + std::to_string(doubled->integer("n")) +
                 " repeated time-off rows into the row each request already had on its payroll.");
    }
    conn.execute("CREATE UNIQUE INDEX IF NOT EXISTS " + name +
                 " ON time_off_applied(request_id, run_id)");
}

// One row per posted add form: the form's one-time token is stored with the row it added, so the
// same form posted twice can't add a second row. Rows added before tokens (NULL) aren't guarded.
void guard_form_token(db::Connection& conn, const std::string& table) {
    if (!table_columns(conn, table).count("form_token"))
        return;
    conn.execute("CREATE UNIQUE INDEX IF NOT EXISTS ux_" + table + "_form_token ON " + table +
                 "(form_token) WHERE form_token IS NOT NULL");
}

} // namespace

void add_unique_guards(db::Connection& conn) {
    if (table_columns(conn, "checks").count("line_id"))
        conn.execute("CREATE INDEX IF NOT EXISTS ix_checks_line ON checks(line_id)");
    add_guard(conn, {"ux_checks_issued_line", "checks", "line_id", "status='issued'",
                     "one issued check per paycheck"});
    add_guard(conn, {"ux_funding_active_run", "funding_transfers", "run_id", "status<>'void'",
                     "one active funding record per payroll"});
    guard_time_off_applied(conn);
    guard_form_token(conn, "deductions");
    guard_form_token(conn, "garnishments");
}

} // namespace tw::schema

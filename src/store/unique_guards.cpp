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

} // namespace

void add_unique_guards(db::Connection& conn) {
    if (table_columns(conn, "checks").count("line_id"))
        conn.execute("CREATE INDEX IF NOT EXISTS ix_checks_line ON checks(line_id)");
    add_guard(conn, {"ux_checks_issued_line", "checks", "line_id", "status='issued'",
                     "one issued check per paycheck"});
    add_guard(conn, {"ux_funding_active_run", "funding_transfers", "run_id", "status<>'void'",
                     "one active funding record per payroll"});
}

} // namespace tw::schema

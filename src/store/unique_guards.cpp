#include "store/unique_guards.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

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

// The line column a pass puts a request's time into; nothing for an unpaid absence.
std::optional<std::string> line_column(const std::string& kind, const std::string& unit) {
    if (kind == "sick")
        return "sick_hours";
    if (kind == "floating" || kind == "birthday")
        return "holiday_hours";
    if (kind == "vacation")
        return unit == "weeks" ? "vacation_weeks" : "vacation_hours";
    return std::nullopt;
}

// A request repeated on a draft: a pass skips a request the payroll already holds, so the oldest
// row is what the line should carry, and what the repeats added is taken back out of the line.
// Answers the drafts changed, to be figured again.
std::vector<std::int64_t> take_back_draft_repeats(db::Connection& conn) {
    std::vector<std::int64_t> drafts;
    const auto req_cols = table_columns(conn, "time_off_requests");
    const auto line_cols = table_columns(conn, "run_inputs");
    if (!req_cols.count("kind") || !req_cols.count("unit") || !req_cols.count("employee_id") ||
        !line_cols.count("hol_auto") || !table_columns(conn, "payroll_runs").count("status"))
        return drafts;
    const db::Rows repeats = conn.query(
        "SELECT a.run_id, a.request_id, r.employee_id, r.kind, COALESCE(r.unit, '') AS unit, "
        "COALESCE(SUM(a.amount), 0) AS amount, COALESCE(SUM(a.hours), 0) AS hours "
        "FROM time_off_applied a JOIN time_off_requests r ON r.id = a.request_id "
        "JOIN payroll_runs p ON p.id = a.run_id WHERE p.status = 'draft' AND a.id NOT IN "
        "(SELECT MIN(id) FROM time_off_applied GROUP BY request_id, run_id) "
        "GROUP BY a.run_id, a.request_id ORDER BY a.run_id, a.request_id");
    for (const db::Row& r : repeats) {
        const std::int64_t run_id = r.integer("run_id"), emp_id = r.integer("employee_id");
        const std::string kind = r.text("kind");
        const bool day_kind = kind == "floating" || kind == "birthday";
        const double back = day_kind ? r.real("hours") : r.real("amount");
        if (const auto column = line_column(kind, r.text("unit")); column && back > 0) {
            conn.execute("UPDATE run_inputs SET " + *column + " = MAX(0, ROUND(COALESCE(" +
                             *column + ", 0) - ?, 4)) WHERE run_id = ? AND employee_id = ?",
                         {back, run_id, emp_id});
            if (day_kind)
                conn.execute("UPDATE run_inputs SET hol_auto = MAX(0, ROUND(hol_auto - ?, 4)) "
                             "WHERE run_id = ? AND employee_id = ? AND hol_auto IS NOT NULL",
                             {back, run_id, emp_id});
        }
        conn.execute("DELETE FROM time_off_applied WHERE run_id = ? AND request_id = ? AND id <> "
                     "(SELECT MIN(id) FROM time_off_applied WHERE run_id = ? AND request_id = ?)",
                     {run_id, r.integer("request_id"), run_id, r.integer("request_id")});
        if (drafts.empty() || drafts.back() != run_id)
            drafts.push_back(run_id);
    }
    if (!drafts.empty())
        log_line("Took " + std::to_string(repeats.size()) +
                 " repeated time-off requests back out of draft payrolls that held them twice.");
    return drafts;
}

// One applied row per request and payroll. An older database may hold a request twice on one
// payroll (two passes that raced). On a draft the repeats are taken back out of the line and the
// draft is figured again; a payroll already finished paid every part, so its rows are joined into
// the oldest one rather than dropped. The index can then be made.
void guard_time_off_applied(db::Connection& conn) {
    const std::string name = "ux_time_off_applied_request_run";
    if (has_index(conn, name))
        return;
    const auto cols = table_columns(conn, "time_off_applied");
    if (!cols.count("request_id") || !cols.count("run_id") || !cols.count("amount") ||
        !cols.count("hours"))
        return;
    const std::vector<std::int64_t> drafts = take_back_draft_repeats(conn);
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
    for (std::int64_t run_id : drafts)
        db::refigure_draft_or_wait(conn, run_id);
}

// One row per posted add form: the form's one-time token is stored with the row it added, so the
// same form posted twice can't add a second row. Rows added before tokens (NULL) aren't guarded.
void guard_form_token(db::Connection& conn, const std::string& table) {
    if (!table_columns(conn, table).count("form_token"))
        return;
    conn.execute("CREATE UNIQUE INDEX IF NOT EXISTS ux_" + table + "_form_token ON " + table +
                 "(form_token) WHERE form_token IS NOT NULL");
}

// One current direct-deposit file per payroll. A file made again before files could be marked
// replaced left every earlier one current: all but the latest were replaced by it.
void guard_ach_files(db::Connection& conn) {
    if (has_index(conn, "ux_ach_files_current_run"))
        return;
    const auto cols = table_columns(conn, "ach_files");
    if (!cols.count("status") || !cols.count("run_id") || !cols.count("kind"))
        return;
    conn.execute("UPDATE ach_files SET status='replaced' WHERE kind='payroll' AND "
                 "status='current' AND run_id IS NOT NULL AND id NOT IN (SELECT MAX(id) FROM "
                 "ach_files WHERE kind='payroll' AND status='current' GROUP BY run_id)");
    add_guard(conn, {"ux_ach_files_current_run", "ach_files", "run_id",
                     "kind='payroll' AND status='current'",
                     "one current direct deposit file per payroll"});
}

// One week per certified payroll number of a job: the number is printed on a federal form and
// a job's numbers run 1, 2, 3 in the order its weeks were first numbered. A database that already
// holds a number twice keeps it (a printed number is never changed by itself) and is logged.
void guard_cp_weeks(db::Connection& conn) {
    const std::string name = "ux_cp_weeks_payroll_no";
    if (has_index(conn, name))
        return;
    const auto cols = table_columns(conn, "cp_weeks");
    if (!cols.count("project_id") || !cols.count("payroll_no"))
        return;
    const std::string numbered = "payroll_no IS NOT NULL AND payroll_no <> 0";
    if (const auto clash =
            conn.query_one("SELECT project_id, payroll_no FROM cp_weeks WHERE " + numbered +
                           " GROUP BY project_id, payroll_no HAVING COUNT(*) > 1 LIMIT 1")) {
        log_line("Not guarding one certified payroll number per week yet: job " +
                 clash->text("project_id") + " already has number " + clash->text("payroll_no") +
                 " on more than one week.");
        return;
    }
    conn.execute("CREATE UNIQUE INDEX IF NOT EXISTS " + name +
                 " ON cp_weeks(project_id, payroll_no) WHERE " + numbered);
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
    guard_ach_files(conn);
    guard_form_token(conn, "deductions");
    guard_form_token(conn, "garnishments");
    guard_form_token(conn, "contractor_payments");
    guard_form_token(conn, "owner_payments");
    guard_cp_weeks(conn);
}

} // namespace tw::schema

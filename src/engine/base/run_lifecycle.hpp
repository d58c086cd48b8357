// What the payroll run lifecycle offers the rest of the engine: a payroll and its finished lines
// read back, the company's active headcount, and the date texts of its notices.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::engine {

// A check the caller makes inside an action's write transaction, once the action read what it
// changes under the lock and before it writes: it throws a UserError to refuse, and nothing of the
// action is kept (the forms already made that a change would alter are asked about so).
using InsideWrite = std::function<void(db::Connection&)>;

// The payroll_runs row, or nothing.
std::optional<db::Row> get_run(db::Connection& conn, std::int64_t run_id);
// The payroll row as a page shows it: a claim to finalize that some stopped program committed
// is stale (a finalize never commits its claim alone), so the payroll is put back to draft
// first.
std::optional<db::Row> get_run_released(db::Connection& conn, std::int64_t run_id);

// A finished paycheck line: every pay_lines column with the employee's name, number, SSN and
// address (emp_city, emp_state, emp_zip), and its detail parsed.
struct RunLine {
    db::Row row;
    nlohmann::ordered_json detail = nlohmann::ordered_json::object();
};
// The payroll's lines by last name, then first name (namesakes in the order their lines were
// stored, which is the order they were figured and are numbered in). A detail that can't be read
// counts as empty, so one bad stored line never stops the others.
std::vector<RunLine> run_lines(db::Connection& conn, std::int64_t run_id);
// The same lines' rows in the same order, their details left as stored text.
db::Rows run_line_rows(db::Connection& conn, std::int64_t run_id);
// The same lines as a payroll page shows them, in the same order and statements: each row holds
// the line's ids, city, table, figures and stored detail text with the employee's name and
// number (no SSN, address or what the stub prints), and `detail` only the members named in
// `members` that the stored detail holds, each as line_detail would read it. The page reads a
// few members of hundreds of details: the rest is never built.
std::vector<RunLine> shown_lines(db::Connection& conn, std::int64_t run_id,
                                 std::span<const std::string_view> members);
// The same, kept while the data stands as it was when they were read (db::standing_state): a
// commit, another program's write, a restore or another file reads them afresh, and so does a
// write in progress, whose statements see what it has not committed. A payroll page shown again
// reads no line. Dropped when a key is forgotten.
std::shared_ptr<const std::vector<RunLine>>
kept_shown_lines(db::Connection& conn, std::int64_t run_id,
                 std::span<const std::string_view> members);
// A pay line row's stored detail as a map; unreadable or absent counts as empty (logged).
nlohmann::ordered_json line_detail(const db::Row& line);

// The employee rows of `ids` by id, read in a few statements for all of them (an id with no row
// is left out).
std::map<std::int64_t, db::Row> employees_by_id(db::Connection& conn,
                                                const std::vector<std::int64_t>& ids);

// The company's active employees.
std::int64_t employee_count(db::Connection& conn, std::int64_t company_id);

// "January 1, 2028"; empty for no date.
std::string long_date(const std::optional<dates::Date>& d);
// The same from ISO text; empty text gives empty text.
std::string long_date(const std::string& iso);

// "today", "3 days from now", "1 day from now" or "5 weeks from now".
std::string time_until(dates::Date d, dates::Date as_of);

} // namespace tw::engine

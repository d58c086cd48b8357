/*
 * Decides from the employee's row, the settings and a few SQL probes whether the vacation or the
 * sick time question is still open this year. Each test is a chain of early exits: checks on the
 * rows already loaded come first, then the queries, and the first reason against asking ends it.
 * Both take the year from the caller's `today` and build their setting names through the same
 * function, so a waiver is found only under the year it was given for. Nothing here writes.
 */
#include "views/shared/leave_left.hpp"

#include <fmt/format.h>

#include <chrono>

#include "engine/base/vocabulary.hpp"
#include "store/row_numbers.hpp"

namespace tw::views::leave_left {

namespace {

// A run type as stored, with an empty one counted as a regular payroll.
const char* const RUN_TYPE = "COALESCE(NULLIF(r.run_type, ''), 'regular')";

// Only the presence of a first row counts, so the queries passed here select a bare 1 and stop at
// LIMIT 1.
bool exists(db::Connection& conn, const std::string& sql, const db::Params& params) {
    return conn.query_one(sql, params).has_value();
}

// The unit the vacation question is asked in for the employee's vacation method, or empty
// when the method gives no start-of-year vacation.
std::string vac_unit(const db::Row& emp) {
    std::string method = db::column_text(emp, "vac_method");
    if (method == engine::VAC_WEEKS) {
        // A weeks grant left empty counts as "annual"; another grant gives an empty unit, which
        // the caller takes as no question.
        std::string grant = db::column_text(emp, "vac_weeks_grant");
        return grant.empty() || grant == "annual" ? "weeks" : "";
    }
    return method == "annual" ? "hours" : "";
}

} // namespace

Day day_of(const std::string& today) {
    const dates::Date d = dates::parse_date(today);
    const std::chrono::year_month_day ymd{d};
    return {int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()), d};
}

// Four padded digits keep the text order of these dates the same as their calendar order, which
// the comparisons with `adj_date` and `pay_date` rely on.
std::string jan1(int year) {
    return fmt::format("{:04d}-01-01", year);
}

std::string done_key(const char* what, std::int64_t emp_id, int year) {
    // ("vac", 42, 2027) gives "vac_left_done_42_2027". With the year in the name, a waiver lapses
    // by itself when the next year starts.
    return fmt::format("{}_left_done_{}_{:04d}", what, emp_id, year);
}

std::string vac_question(db::Connection& conn, const db::Row& emp, const std::string& today,
                         bool waiver_closes) {
    const std::string unit = vac_unit(emp);
    if (unit.empty())
        return "";
    const Day t = day_of(today);
    // The whole of January is skipped here, while the sick time question skips only its first 15
    // days.
    if (t.month == 1)
        return "";
    const std::int64_t id = emp.integer("id");
    // The column holds a year, not a flag: an opening set in 2026 doesn't stop the question in
    // 2027.
    if (emp.integer("vac_opening_set") == t.year)
        return "";
    if (waiver_closes && !db::get_setting(conn, done_key("vac", id, t.year)).empty())
        return "";
    // An adjustment of any amount closes the question, and with no upper bound on the date one
    // entered for later in the year does too.
    if (exists(conn,
               "SELECT 1 FROM leave_adjustments WHERE employee_id = ? AND kind = 'vacation' "
               "AND adj_date >= ? LIMIT 1",
               {id, jan1(t.year)}))
        return "";
    if (exists(conn,
               fmt::format("SELECT 1 FROM pay_lines l JOIN payroll_runs r ON r.id = l.run_id "
                           "WHERE l.employee_id = ? AND r.status = 'final' AND {} <> 'imported' "
                           "AND r.pay_date >= ? LIMIT 1",
                           RUN_TYPE),
               {id, jan1(t.year)}))
        return "";
    return unit;
}

std::string vac_left_prompt(db::Connection& conn, const db::Row& emp, const std::string& today) {
    return vac_question(conn, emp, today, true);
}

bool sick_left_prompt(db::Connection& conn, const std::optional<db::Row>& company,
                      const db::Row& emp, const std::string& today) {
    if (!company || db::number_or_zero(*company, "is_demo") != 0)
        return false;
    // A missing or null `active` counts as employed; only a stored value that reads as zero stops
    // the question.
    if (emp.has("active") && !emp.is_null("active") && db::number_or_zero(emp, "active") == 0)
        return false;
    const Day t = day_of(today);
    if (t.month == 1 && t.day <= 15)
        return false;
    const std::int64_t id = emp.integer("id");
    if (emp.integer("sick_opening_set") == t.year)
        return false;
    if (!db::get_setting(conn, done_key("sick", id, t.year)).empty())
        return false;

    // The company's own word counts only while it has no final run of this program paid before
    // January 16. That query has no lower bound, so a run of an earlier year rules the word out
    // too. For 2027, pay on January 15 rules it out and pay on January 16 doesn't.
    const std::int64_t company_id = company->integer("id");
    const std::string y1 = jan1(t.year);
    // Pay before this program this year: the company began part way through the year and says
    // it paid people before, or this employee's own earlier pay is on file.
    bool paid_before =
        db::column_text(*company, "paid_before_app") == "yes" &&
        !exists(conn,
                fmt::format("SELECT 1 FROM payroll_runs r WHERE r.company_id = ? AND r.status = "
                            "'final' AND {} <> 'imported' AND r.pay_date < ? LIMIT 1",
                            RUN_TYPE),
                {company_id, fmt::format("{:04d}-01-16", t.year)});
    // The signs of earlier pay are tried in turn, each query running only while none was found.
    if (!paid_before)
        paid_before = exists(conn,
                             "SELECT 1 FROM prior_wages WHERE employee_id = ? AND year = ? "
                             "LIMIT 1",
                             {id, std::int64_t(t.year)});
    if (!paid_before)
        paid_before = exists(
            conn,
            fmt::format("SELECT 1 FROM pay_lines l JOIN payroll_runs r ON r.id = l.run_id WHERE "
                        "l.employee_id = ? AND r.status = 'final' AND {} = 'imported' AND "
                        "r.pay_date >= ? AND r.pay_date <= ? LIMIT 1",
                        RUN_TYPE),
            {id, y1, fmt::format("{:04d}-12-31", t.year)});
    if (!paid_before)
        return false;

    // A regular paycheck of this year already gave this year's sick time.
    if (exists(conn,
               fmt::format("SELECT 1 FROM pay_lines l JOIN payroll_runs r ON r.id = l.run_id "
                           "WHERE l.employee_id = ? AND r.status = 'final' AND {} NOT IN "
                           "('bonus', 'imported') AND r.pay_date >= ? LIMIT 1",
                           RUN_TYPE),
               {id, y1}))
        return false;

    // Only someone employed before the first period this program paid had sick time elsewhere.
    const std::string hire = db::column_text(emp, "hire_date").substr(0, 10);
    // Without a hire date nothing shows that the employee came later, so the question is asked.
    if (hire.empty())
        return true;
    const auto first = conn.query_one(
        fmt::format("SELECT MIN(r.period_end) AS pe FROM payroll_runs r WHERE r.company_id = ? "
                    "AND r.status = 'final' AND {} <> 'imported' AND r.pay_date >= ?",
                    RUN_TYPE),
        {company_id, y1});
    // MIN gives a row holding null when no run matches, and `today` then stands in. The comparison
    // is strict and of ISO text: with a limit of 2027-03-15, a hire on 2027-03-14 is asked about
    // and one on 2027-03-15 isn't.
    const std::string limit = first && !first->is_null("pe") ? first->text("pe") : today;
    return hire < limit;
}

} // namespace tw::views::leave_left

#include "engine/run/workweek_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "core/dates.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/line/workweeks.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/holidays/holidays.hpp"

namespace tw::engine {
namespace {

std::string hours(double h) {
    return fmt::format("{:.2f}", h);
}

std::string week_said(const std::string& start) {
    const auto d = dates::parse_date(start);
    return dates::us(d) + " to " + dates::us(d + std::chrono::days(6));
}

bool same(const WeekPaidWrong& a, const WeekPaidWrong& b) {
    return a.employee_id == b.employee_id && a.week.week == b.week.week &&
           std::fabs(a.week.hours - b.week.hours) < 0.005 &&
           std::fabs(a.week.owed - b.week.owed) < 0.005 &&
           std::fabs(a.week.paid - b.week.paid) < 0.005;
}

} // namespace

std::optional<WeekScope> week_scope(db::Connection& conn, std::int64_t run_id) {
    const auto run = get_run(conn, run_id);
    if (!run)
        return std::nullopt;
    const auto given = db::get_company(conn, run->integer("company_id"));
    if (!given)
        return std::nullopt;
    WeekScope out;
    out.run_id = run_id;
    out.company = paygroups::company_for_run(conn, *run, *given);
    out.weeks = timeclock::weeks_of_days(conn, out.company,
                                         dates::parse_date(run->text("period_start").substr(0, 10)),
                                         dates::parse_date(run->text("period_end").substr(0, 10)));
    out.threshold = timeclock::ot_threshold(conn, run->text("period_end"));
    for (const auto& r : conn.query("SELECT employee_id FROM run_inputs WHERE run_id=? AND "
                                    "include=1 ORDER BY employee_id",
                                    {run_id}))
        out.employees.push_back(r.integer("employee_id"));
    return out;
}

WeeksPaidWrong weeks_paid_wrong(db::Connection& conn, const std::optional<WeekScope>& scope) {
    WeeksPaidWrong out;
    if (!scope)
        return out;
    // Each employee's sister records are found through the employer's people: read once for all
    // of them, not once per employee (nothing here writes).
    std::optional<employer::ReadMemo> employer_reads;
    if (!employer::ReadMemo::active(conn))
        employer_reads.emplace(conn);
    const auto sibling = [&](const db::Row& e, const std::set<std::string>& wks) {
        return sibling_hours(conn, scope->company, e, wks);
    };
    // The payroll's people read in a few statements, not one each.
    const std::map<std::int64_t, db::Row> people = employees_by_id(conn, scope->employees);
    for (const std::int64_t id : scope->employees) {
        const auto found = people.find(id);
        // A salary exempt from overtime owes none in any week.
        if (found == people.end() ||
            db::column_text(found->second, "pay_type") == holidays::SALARY_EXEMPT)
            continue;
        const db::Row& emp = found->second;
        for (auto& w : timeclock::week_owed(conn, scope->company, emp, scope->weeks,
                                            scope->threshold, sibling))
            out.push_back({id,
                           text::strip(db::column_text(emp, "first_name") + " " +
                                       db::column_text(emp, "last_name")),
                           std::move(w)});
    }
    return out;
}

WeeksPaidWrong recent_weeks_paid_wrong(db::Connection& conn, std::int64_t company_id) {
    WeeksPaidWrong out;
    const auto last = conn.query_one("SELECT MAX(period_end) AS pe FROM payroll_runs WHERE "
                                     "company_id=? AND status='final'",
                                     {company_id});
    if (!last || last->is_null("pe"))
        return out;
    const std::string from =
        dates::iso(dates::parse_date(last->text("pe").substr(0, 10)) - std::chrono::days(42));
    for (const auto& r : conn.query("SELECT id FROM payroll_runs WHERE company_id=? AND "
                                    "status='final' AND period_end>=? AND "
                                    "COALESCE(NULLIF(run_type,''),'regular')<>'imported' ORDER BY "
                                    "period_start, id",
                                    {company_id, from}))
        for (auto& w : weeks_paid_wrong(conn, week_scope(conn, r.integer("id")))) {
            bool held = false;
            for (const auto& o : out)
                held = held || (o.employee_id == w.employee_id && o.week.week == w.week.week);
            if (!held)
                out.push_back(std::move(w));
        }
    return out;
}

WeeksPaidWrong newly_paid_wrong(const WeeksPaidWrong& before, const WeeksPaidWrong& after) {
    WeeksPaidWrong out;
    for (const auto& a : after) {
        bool held = false;
        for (const auto& b : before)
            held = held || same(a, b);
        if (!held)
            out.push_back(a);
    }
    return out;
}

std::string paid_wrong_said(const WeeksPaidWrong& weeks) {
    std::vector<std::string> out;
    for (const auto& w : weeks) {
        const bool more = w.week.paid > w.week.owed;
        // Overpaid: the payrolls that paid overtime in the week; unpaid: any that has its hours.
        std::vector<std::string> paid, ids;
        for (const auto& r : w.week.runs) {
            const std::string id = "#" + std::to_string(r.run_id);
            if (r.ot > 0.004)
                paid.push_back("payroll " + id + " paid " + hours(r.ot));
            if ((!more || r.ot > 0.004) && std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
        }
        // a sister company's check of the week is named with its company
        for (const auto& o : w.week.other) {
            const std::string id = "#" + std::to_string(o.run_id) + " (" + o.company + ")";
            if (o.ot > 0.004)
                paid.push_back("payroll " + id + " paid " + hours(o.ot));
            if ((!more || o.ot > 0.004) && std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
        }
        std::string s = w.name + "'s workweek of " + week_said(w.week.week) + " now holds " +
                        hours(w.week.hours) + " hours and owes " +
                        (w.week.owed > 0.004 ? hours(w.week.owed) + " overtime hours"
                                             : std::string("no overtime")) +
                        ", but its finished payrolls pay " +
                        (w.week.paid > 0.004 ? hours(w.week.paid) : std::string("none")) +
                        (paid.empty() ? std::string() : " (" + text::join(paid, ", ") + ")") +
                        (more ? ": overtime was paid that the week doesn't owe. "
                              : ": overtime the week owes is unpaid. ");
        if (ids.empty())
            s += "Pay it on the next payroll of the week.";
        else
            s += "Void & correct " +
                 std::string(ids.size() == 1 ? "payroll " : "one of payrolls ") +
                 text::join(ids, ", ") + " to pay the week right.";
        out.push_back(std::move(s));
    }
    return text::join(out, " ");
}

} // namespace tw::engine

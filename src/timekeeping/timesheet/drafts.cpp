/*
 * Looks up the draft regular payrolls that a span of days touches, and words sentences for places
 * where Timesheet hours meet another source of pay. One function starts from a payroll and gathers
 * the approved requests missing from its Timesheet lines. The other starts from worked days, finds
 * their drafts through the shared lookup, and asks clock_lines whether the employee's hours there
 * came from a clock import. Both gather their facts first and build the text last.
 */
#include "timekeeping/timesheet/drafts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "core/dates.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/base/places.hpp"
#include "timekeeping/timeoff/runs.hpp"
#include "timekeeping/timeoff/timeoff.hpp"
#include "timekeeping/timesheet/timesheet.hpp"

namespace tw::timesheet {

db::Rows drafts_for(db::Connection& conn, const db::Row& company, dates::Date first,
                    dates::Date last) {
    // Two spans overlap when each starts no later than the other ends, so `last` is bound against
    // period_start and `first` against period_end. Days 4 to 10 March match a period of 10 to 16
    // March through the shared 10th.
    return conn.query("SELECT * FROM payroll_runs WHERE company_id=? AND status='draft' AND "
                      "COALESCE(NULLIF(run_type,''),'regular')='regular' AND period_start<=? AND "
                      "period_end>=? ORDER BY pay_date, id",
                      {company.integer("id"), dates::iso(last), dates::iso(first)});
}

db::Rows drafts_for(db::Connection& conn, const db::Row& company, std::string_view first,
                    std::string_view last) {
    return drafts_for(conn, company, dates::parse_date(first), dates::parse_date(last));
}

// An employee with nothing left off has no entry in the map. A request applied to a different
// payroll is still listed, since the NOT EXISTS looks only at this run.
std::map<std::int64_t, std::string> time_off_left_off(db::Connection& conn, const db::Row& run) {
    // Adding time off to a payroll leaves a Timesheet row out, and switching a row to the
    // Timesheet took off what was there: the request is then unpaid unless typed on the
    // Timesheet, so the page names it.
    const db::Rows rows = conn.query(
        "SELECT ri.employee_id, e.first_name, e.last_name, r.kind, r.start_date, r.end_date, "
        "r.amount, r.unit FROM run_inputs ri JOIN employees e ON e.id=ri.employee_id "
        "JOIN time_off_requests r ON r.employee_id=ri.employee_id WHERE ri.run_id=? AND "
        "ri.ts_used=1 AND r.status='approved' AND r.start_date<=? AND r.end_date>=? AND NOT "
        "EXISTS (SELECT 1 FROM time_off_applied a WHERE a.request_id=r.id AND a.run_id=ri.run_id) "
        "ORDER BY ri.employee_id, r.start_date, r.id",
        {run.integer("id"), db::column_text(run, "period_end"),
         db::column_text(run, "period_start")});
    // Requests keep the query's start date order within each employee's list.
    std::map<std::int64_t, std::vector<std::string>> parts;
    std::map<std::int64_t, std::string> names;
    for (const auto& r : rows) {
        const std::int64_t emp = r.integer("employee_id");
        names[emp] = db::column_text(r, "first_name") + " " + db::column_text(r, "last_name");
        const std::string start = db::column_text(r, "start_date");
        const std::string end = db::column_text(r, "end_date");
        parts[emp].push_back(fmt::format(
            "{} {} ({})", timeoff::kind_label(db::column_text(r, "kind")),
            timeoff::in_unit(db::number_or_zero(r, "amount"), db::column_text(r, "unit")),
            start == end ? dates::us(start) : dates::us(start) + " to " + dates::us(end)));
    }
    std::map<std::int64_t, std::string> out;
    // Each employee in `parts` also has a name, because the same loop pass fills both maps.
    for (const auto& [emp, list] : parts)
        out[emp] = names[emp] +
                   "'s approved time off is not on this payroll because their hours come from "
                   "the Timesheet: " +
                   text::join(list, ", ") + ". Type it on the Timesheet to pay it.";
    return out;
}

std::vector<std::string> kept_by_the_clock(db::Connection& conn, const db::Row& company,
                                           const WorkedDays& worked, places::Audience audience) {
    struct Kept {
        std::string last, first, pay_date;
        std::int64_t employee_id = 0, run_id = 0;
    };
    std::vector<Kept> kept;
    for (const auto& [emp_id, days] : worked) {
        // With no days, minmax_element would return end iterators, which must not be dereferenced
        // below.
        if (days.empty())
            continue;
        const auto [first, last] = std::minmax_element(days.begin(), days.end());
        const auto emp = conn.query_one(
            "SELECT first_name, last_name FROM employees WHERE id=? AND company_id=?",
            {emp_id, company.integer("id")});
        if (!emp)
            continue;
        for (const auto& run : drafts_for(conn, company, *first, *last)) {
            const auto ps = dates::read_date(run.text("period_start").substr(0, 10));
            const auto pe = dates::read_date(run.text("period_end").substr(0, 10));
            // The lookup used only the outer span, so each day is tested here. Days 4 and 20 March
            // span a period of 10 to 16 March, yet neither falls in it, and that draft is skipped.
            if (!ps || !pe || std::none_of(days.begin(), days.end(), [&](dates::Date d) {
                    return *ps <= d && d <= *pe;
                }))
                continue;
            const std::int64_t run_id = run.integer("id");
            if (clock_lines(conn, run_id).contains(emp_id))
                kept.push_back({emp->text("last_name"), emp->text("first_name"),
                                run.text("pay_date"), emp_id, run_id});
        }
    }
    // `worked` is walked by employee id, so name order has to be made here. The id keeps two
    // people of the same name apart, and the run id settles two drafts with one pay date.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        return std::tie(a.last, a.first, a.employee_id, a.pay_date, a.run_id) <
               std::tie(b.last, b.first, b.employee_id, b.pay_date, b.run_id);
    });
    std::vector<std::string> out;
    for (const auto& k : kept) {
        // Stripping removes the stray space left when either name is empty.
        const std::string name = text::strip(k.first + " " + k.last);
        out.push_back(places::kept_by_clock_file(audience, name, k.run_id, dates::us(k.pay_date)));
    }
    return out;
}

} // namespace tw::timesheet

#include "timekeeping/timesheet/drafts.hpp"

#include <fmt/format.h>

#include <vector>

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/timeoff/runs.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace tw::timesheet {
namespace {

// "MM/DD/YYYY" of stored date text; the text itself when it is no date.
std::string mdy(const std::string& stored) {
    auto d = dates::read_date(stored.substr(0, 10));
    if (!d)
        return stored;
    const std::string t = dates::iso(*d);
    return t.substr(5, 2) + "/" + t.substr(8, 2) + "/" + t.substr(0, 4);
}

// "8 hours", "1 day", "0.5 weeks".
std::string amount_text(double amount, std::string unit) {
    if (unit.empty())
        unit = "hours";
    const double shown = rounding::r2(amount);
    if (shown == 1.0 && unit.size() > 1 && unit.back() == 's')
        unit.pop_back();
    return numbers::shortest_text(shown == 0.0 ? 0.0 : shown) + " " + unit;
}

} // namespace

db::Rows drafts_for(db::Connection& conn, const db::Row& company, dates::Date first,
                    dates::Date last) {
    return conn.query("SELECT * FROM payroll_runs WHERE company_id=? AND status='draft' AND "
                      "COALESCE(NULLIF(run_type,''),'regular')='regular' AND period_start<=? AND "
                      "period_end>=? ORDER BY pay_date, id",
                      {company.integer("id"), dates::iso(last), dates::iso(first)});
}

db::Rows drafts_for(db::Connection& conn, const db::Row& company, std::string_view first,
                    std::string_view last) {
    return drafts_for(conn, company, dates::parse_date(first), dates::parse_date(last));
}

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
    std::map<std::int64_t, std::vector<std::string>> parts;
    std::map<std::int64_t, std::string> names;
    for (const auto& r : rows) {
        const std::int64_t emp = r.integer("employee_id");
        names[emp] = db::column_text(r, "first_name") + " " + db::column_text(r, "last_name");
        const std::string start = db::column_text(r, "start_date");
        const std::string end = db::column_text(r, "end_date");
        parts[emp].push_back(
            fmt::format("{} {} ({})", timeoff::kind_label(db::column_text(r, "kind")),
                        amount_text(db::number_or_zero(r, "amount"), db::column_text(r, "unit")),
                        start == end ? mdy(start) : mdy(start) + " to " + mdy(end)));
    }
    std::map<std::int64_t, std::string> out;
    for (const auto& [emp, list] : parts)
        out[emp] = names[emp] +
                   "'s approved time off is not on this payroll because their hours come from "
                   "the Timesheet: " +
                   text::join(list, ", ") + ". Type it on the Timesheet to pay it.";
    return out;
}

} // namespace tw::timesheet

#include "timekeeping/timesheet/timesheet.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "timekeeping/base/schedule.hpp"

namespace tw::timesheet {
namespace {

double r(double x) {
    // Stored Timesheet hours are whole hundredths: this only clears the sums' noise.
    return rounding::half_even_on_binary(x, 2);
}

} // namespace

namespace {

// The employee's Timesheet rows of the period without the days another pay group's finished
// payroll already paid: those hours were paid there, so they are not taken again.
db::Rows unpaid_rows(const Period& period, std::int64_t employee_id, db::Rows rows) {
    const auto paid = period.paid_elsewhere.find(employee_id);
    if (paid == period.paid_elsewhere.end() || paid->second.empty())
        return rows;
    db::Rows out;
    for (auto& row : rows)
        if (!paid->second.count(row.text("work_date").substr(0, 10)))
            out.push_back(std::move(row));
    return out;
}

// One employee's totals from their Timesheet rows in the period (work_date, worked, sick,
// vacation; by day), or nothing without a row.
std::optional<Totals> totals_of(const Period& period, const db::Rows& rows,
                                bool even_without_days = false) {
    if (rows.empty() && !even_without_days)
        return std::nullopt;
    Totals t;
    t.days = static_cast<int>(rows.size());
    for (const auto& row : rows)
        for (std::size_t f = 0; f < FIELDS.size(); ++f)
            t.has[f] = t.has[f] || row.real(FIELDS[f]) > 0;
    const std::string freq = period.frequency.empty() ? "weekly" : period.frequency;
    if (freq == "semimonthly" || freq == "monthly") {
        double total = 0;
        for (const auto& [a, b] : period.pieces) {
            const std::string lo = dates::iso(a), hi = dates::iso(b);
            double sum = 0;
            bool any = false;
            for (const auto& row : rows) {
                std::string d = row.text("work_date");
                if (d >= lo && d <= hi) {
                    sum += row.real("worked");
                    any = true;
                }
            }
            t.pieces.push_back(r(sum));
            t.piece_has_days.push_back(any);
            total += t.pieces.back();
        }
        t.wk1 = r(total);
    } else {
        const std::string middle = dates::iso(period.start + std::chrono::days{6});
        for (const auto& row : rows) {
            if (freq == "biweekly" && row.text("work_date") > middle)
                t.wk2 += row.real("worked");
            else
                t.wk1 += row.real("worked");
        }
        t.wk1 = r(t.wk1);
        t.wk2 = r(t.wk2);
    }
    for (const auto& row : rows) {
        t.sick += row.real("sick");
        t.vacation += row.real("vacation");
    }
    t.sick = r(t.sick);
    t.vacation = r(t.vacation);
    return t;
}

// The vacation of an employee kept in weeks, from their Timesheet days: each day's vacation hours
// over that day's set hours (the employee's hours per day when the day has none, else 8, as the
// hours screen assumes), so a whole day off is one day of the week the average pays.
double vacation_days_of(const db::Row& emp, const db::Row* company, const db::Rows& rows) {
    const schedule::Week week = schedule::week(emp, company);
    const std::optional<double> per_day = schedule::per_day(emp);
    double days = 0;
    for (const auto& row : rows) {
        const double hours = row.real("vacation");
        if (!(hours > 0))
            continue;
        const auto date = dates::read_date(row.text("work_date"));
        double day = date ? schedule::hours_on(week, *date) : 0.0;
        if (!(day > 0))
            day = per_day && *per_day > 0 ? *per_day : 8.0;
        days += hours / day;
    }
    return rounding::r4(days);
}

// ts_fields: the names of the fields the Timesheet fills, joined by commas in FIELDS order.
std::string fields_text(const Fields& fields) {
    std::string out;
    for (std::size_t f = 0; f < FIELDS.size(); ++f)
        if (fields[f])
            out += (out.empty() ? "" : ",") + std::string(FIELDS[f]);
    return out;
}

bool any_of(const Fields& fields) {
    return fields[0] || fields[1] || fields[2];
}

// The run_inputs columns a line taking `fields` from the Timesheet holds: the hours worked with
// the marks that belong to typed hours (overtime a time clock left, the pre-fill, the copy),
// the sick boxes, the vacation boxes. Boxes of the other fields keep what was typed.
// A line on "weeks_avg" vacation takes its vacation in days, which the line turns into weeks of
// the average week.
std::vector<std::pair<const char*, db::Value>> ts_columns(const Totals& totals, const Fields& write,
                                                          const Fields& fields, bool weeks_avg) {
    std::vector<std::pair<const char*, db::Value>> cols{
        {"ts_used", std::int64_t{any_of(fields) ? 1 : 0}}, {"ts_fields", fields_text(fields)}};
    if (write[0]) {
        std::string week_hours;
        if (!totals.pieces.empty()) {
            nlohmann::ordered_json arr = nlohmann::ordered_json::array();
            for (std::size_t i = 0; i < totals.pieces.size(); ++i)
                if (i < totals.piece_has_days.size() && !totals.piece_has_days[i])
                    arr.push_back(0);
                else
                    arr.push_back(totals.pieces[i]);
            week_hours = stored_json::dumps(arr);
        }
        cols.insert(cols.end(), {{"hours_wk1", totals.wk1},
                                 {"hours_wk2", totals.wk2},
                                 {"week_hours", week_hours},
                                 {"ot_hours", db::Value()},
                                 {"ot_weeks", std::string()},
                                 {"sched_base", std::string()},
                                 {"sched_last", std::string()},
                                 {"copied", std::string()}});
    }
    if (write[1])
        cols.insert(cols.end(), {{"sick_hours", totals.sick},
                                 {"sick_unit", std::string("hours")},
                                 {"sick_days", std::int64_t{0}}});
    if (write[2] && weeks_avg)
        cols.insert(cols.end(), {{"vacation_hours", std::int64_t{0}},
                                 {"vacation_unit", std::string("days")},
                                 {"vacation_days", totals.vacation_days},
                                 {"vacation_weeks", std::int64_t{0}}});
    else if (write[2])
        cols.insert(cols.end(), {{"vacation_hours", totals.vacation},
                                 {"vacation_unit", std::string("hours")},
                                 {"vacation_days", std::int64_t{0}},
                                 {"vacation_weeks", std::int64_t{0}}});
    return cols;
}

std::optional<double> as_number(const db::Value& v) {
    if (auto i = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*i);
    if (auto d = std::get_if<double>(&v))
        return *d;
    return std::nullopt;
}

// Whether a stored value already is what an UPDATE would store: numbers by value (a REAL
// column keeps 0 as 0.0), texts byte for byte, NULL only as NULL.
bool holds(const db::Value& stored, const db::Value& wanted) {
    if (auto w = as_number(wanted)) {
        auto s = as_number(stored);
        return s && *s == *w;
    }
    if (std::holds_alternative<std::monostate>(wanted))
        return std::holds_alternative<std::monostate>(stored);
    auto w = std::get_if<std::string>(&wanted);
    auto s = std::get_if<std::string>(&stored);
    return w && s && *w == *s;
}

// What putting the Timesheet into a payroll would change for one employee: their Timesheet
// totals (nothing: back to typed hours), the fields the line took from it until now and the
// fields it takes now.
struct Change {
    std::int64_t employee_id = 0;
    std::optional<Totals> totals;
    Fields was{}, now{};
    bool weeks_avg = false;
};
struct Plan {
    bool found = false;             // the payroll has the status looked for
    std::vector<std::int64_t> used; // the employees whose lines use the Timesheet
    std::vector<Change> changes;    // only the lines whose boxes differ from it
};

// The fields whose boxes a change writes: those taken now, and those taken until now that the
// Timesheet no longer has hours of (their boxes held its figures, which are 0 now).
Fields written(const Change& c) {
    return {c.now[0] || c.was[0], c.now[1] || c.was[1], c.now[2] || c.was[2]};
}

// Reads the payroll's lines and every Timesheet row of its period in two queries and compares
// each line with what the Timesheet gives it. Reads only.
Plan plan_for(db::Connection& conn, std::int64_t run_id, const std::string& status,
              const Period& period) {
    Plan plan;
    plan.found =
        conn.query_one("SELECT 1 FROM payroll_runs WHERE id=? AND status=?", {run_id, status})
            .has_value();
    if (!plan.found)
        return plan;
    const db::Rows lines = conn.query("SELECT ri.*, e.vac_method FROM run_inputs ri JOIN "
                                      "employees e ON e.id=ri.employee_id WHERE ri.run_id=?",
                                      {run_id});
    std::map<std::int64_t, db::Rows> days;
    for (auto& row : conn.query(
             "SELECT employee_id, work_date, worked, sick, vacation FROM timesheet_days WHERE "
             "company_id=? AND work_date>=? AND work_date<=? AND employee_id IN (SELECT "
             "employee_id FROM run_inputs WHERE run_id=?) ORDER BY employee_id, work_date",
             {period.company_id, dates::iso(period.start), dates::iso(period.end), run_id}))
        days[row.integer("employee_id")].push_back(std::move(row));
    std::optional<db::Row> company;
    const std::set<std::int64_t> clocked = clock_lines(conn, run_id);
    for (const auto& line : lines) {
        Change c;
        c.employee_id = line.integer("employee_id");
        auto d = days.find(c.employee_id);
        const bool has_days = d != days.end() && !d->second.empty();
        db::Rows unpaid;
        if (has_days)
            unpaid = unpaid_rows(period, c.employee_id, std::move(d->second));
        c.totals = totals_of(period, unpaid);
        c.was = fields_used(line);
        // Hours worked sent from a time clock stay the clock's, with the workweek overtime
        // counted from its punches: the Timesheet fills only the other boxes of that line.
        const bool by_clock = clocked.contains(c.employee_id);
        if (by_clock)
            c.was[0] = false;
        c.weeks_avg = line.text("vac_method") == "weeks_avg";
        if (c.totals) {
            c.now = c.totals->has;
            if (by_clock)
                c.now[0] = false;
            // Vacation kept in weeks is paid at the average week: its days off go in as days.
            if (c.weeks_avg && c.now[2]) {
                if (!company)
                    company = db::get_company(conn, period.company_id);
                if (auto emp =
                        conn.query_one("SELECT * FROM employees WHERE id=?", {c.employee_id}))
                    c.totals->vacation_days =
                        vacation_days_of(*emp, company ? &*company : nullptr, unpaid);
            }
            if (!any_of(c.now))
                c.totals.reset();
        }
        // Every Timesheet day of the period was paid by another pay group meanwhile: the boxes
        // the Timesheet filled keep nothing of those days (they go back to typed, at 0).
        if (!c.totals && has_days && any_of(c.was)) {
            c.totals = totals_of(period, {}, true);
            c.now = {};
        }
        bool same = true;
        if (c.totals) {
            if (any_of(c.now))
                plan.used.push_back(c.employee_id);
            for (const auto& [col, value] : ts_columns(*c.totals, written(c), c.now, c.weeks_avg))
                same = same && holds(line[col], value);
        } else {
            same = line.integer("ts_used") == 0;
        }
        if (!same)
            plan.changes.push_back(std::move(c));
    }
    return plan;
}

std::string status_of(Holding holding) {
    return holding == Holding::claimed ? "finalizing" : "draft";
}

bool regular_with(const db::Row& run, const std::string& status) {
    const std::string type = run.text("run_type");
    return run.text("status") == status && (type.empty() || type == "regular");
}

} // namespace

std::optional<Totals> run_totals(db::Connection& conn, const Period& period,
                                 std::int64_t employee_id) {
    const std::string first = dates::iso(period.start), last = dates::iso(period.end);
    auto rows = conn.query("SELECT work_date, worked, sick, vacation FROM timesheet_days WHERE "
                           "company_id=? AND employee_id=? AND work_date>=? AND work_date<=? "
                           "ORDER BY work_date",
                           {period.company_id, employee_id, first, last});
    return totals_of(period, unpaid_rows(period, employee_id, std::move(rows)));
}

std::vector<std::pair<dates::Date, double>> worked_days(db::Connection& conn, const Period& period,
                                                        std::int64_t employee_id) {
    auto rows = conn.query(
        "SELECT work_date, worked FROM timesheet_days WHERE company_id=? AND "
        "employee_id=? AND work_date>=? AND work_date<=? AND worked>0 "
        "ORDER BY work_date",
        {period.company_id, employee_id, dates::iso(period.start), dates::iso(period.end)});
    std::vector<std::pair<dates::Date, double>> out;
    for (const auto& row : unpaid_rows(period, employee_id, std::move(rows)))
        if (auto day = dates::read_date(row.text("work_date").substr(0, 10)))
            out.emplace_back(*day, row.real("worked"));
    return out;
}

Fields fields_used(const db::Row& line) {
    if (!line.has("ts_used") || line.is_null("ts_used") || line.integer("ts_used") != 1)
        return {};
    const std::string text = line.has("ts_fields") ? db::column_text(line, "ts_fields") : "";
    // Marked before the fields were told apart: the Timesheet filled every box.
    if (text.empty())
        return {true, true, true};
    Fields out{};
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string_view name = std::string_view(text).substr(at, comma - at);
        for (std::size_t f = 0; f < FIELDS.size(); ++f)
            out[f] = out[f] || name == FIELDS[f];
        at = comma + 1;
    }
    return out;
}

std::set<std::int64_t> clock_lines(db::Connection& conn, std::int64_t run_id) {
    std::set<std::int64_t> out;
    for (const auto& r : conn.query(
             "SELECT DISTINCT t.employee_id FROM time_entries t JOIN time_imports i ON i.id = "
             "t.import_id WHERE i.run_id = ? AND i.status = 'applied' AND t.employee_id IS NOT "
             "NULL AND COALESCE(t.excluded, 0) = 0 AND t.hours IS NOT NULL",
             {run_id}))
        out.insert(r.integer("employee_id"));
    return out;
}

std::optional<std::vector<std::int64_t>> applied_already(db::Connection& conn, const db::Row& run,
                                                         const Period& period) {
    if (!regular_with(run, "draft"))
        return std::nullopt;
    Plan plan = plan_for(conn, run.integer("id"), "draft", period);
    if (!plan.found || !plan.changes.empty())
        return std::nullopt;
    return std::move(plan.used);
}

std::vector<std::int64_t> apply_to_run(db::Connection& conn, const db::Row& run,
                                       const Period& period, Holding holding) {
    const std::string status = status_of(holding);
    if (!regular_with(run, status))
        return {};
    const std::int64_t run_id = run.integer("id");
    // The row handed in may be older than this transaction: each write names the payroll only
    // while it still has that status, so one finished meanwhile is never changed.
    const std::string still_draft =
        " AND run_id IN (SELECT id FROM payroll_runs WHERE id=? AND status='" + status + "')";
    db::Transaction tx(conn);
    Plan plan = plan_for(conn, run_id, status, period);
    if (!plan.found)
        return {};
    for (const auto& c : plan.changes) {
        const std::int64_t emp = c.employee_id;
        if (!c.totals) {
            if (tx.execute("UPDATE run_inputs SET ts_used=0, ts_fields='' WHERE run_id=? AND "
                           "employee_id=?" +
                               still_draft,
                           {run_id, emp, run_id}) != 1) {
                tx.rollback();
                return {};
            }
            continue;
        }
        // Approved sick or vacation time off put on the line is in the boxes the Timesheet
        // now fills: the Timesheet says it from here on.
        for (const auto& [f, kind] : {std::pair{1, "sick"}, std::pair{2, "vacation"}})
            if (c.now[static_cast<std::size_t>(f)] && !c.was[static_cast<std::size_t>(f)])
                tx.execute("DELETE FROM time_off_applied WHERE run_id=? AND request_id IN "
                           "(SELECT id FROM time_off_requests WHERE employee_id=? AND kind=?)" +
                               still_draft,
                           {run_id, emp, std::string(kind), run_id});
        std::string sql = "UPDATE run_inputs SET ";
        db::Params params;
        for (const auto& [col, value] : ts_columns(*c.totals, written(c), c.now, c.weeks_avg)) {
            if (!params.empty())
                sql += ", ";
            sql += col;
            sql += "=?";
            params.push_back(value);
        }
        sql += " WHERE run_id=? AND employee_id=?" + still_draft;
        params.push_back(run_id);
        params.push_back(emp);
        params.push_back(run_id);
        if (tx.execute(sql, params) != 1) {
            tx.rollback();
            return {};
        }
    }
    tx.commit();
    return std::move(plan.used);
}

} // namespace tw::timesheet

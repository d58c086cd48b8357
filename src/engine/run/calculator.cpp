/*
 * Puts a payroll run and one input row together in memory and hands them to engine::compute_line.
 * Both entry points, paycheck and gross_up, take the same path: they load the employee, ask
 * next_dates for the company record and dates, shape the run with what_if_run, then call figure.
 * paycheck calls it once or twice on the same boxes, while gross_up calls it for each amount that
 * smallest_enough tries. The steps after next_dates must use the company record it returns,
 * because the pay frequency in it decides how hours are split. No state is kept from one call to
 * the next.
 */
#include "engine/run/calculator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/base/facts.hpp"
#include "engine/base/next_payroll.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/leave/sick_policy.hpp"
#include "engine/line/line.hpp"
#include "engine/line/workweeks.hpp"
#include "engine/run/compute.hpp"
#include "taxes/tables/store.hpp"

namespace tw::calculator {
namespace {

const char* const NOT_HERE = "That employee isn't in this company.";
const char* const NOT_A_NUMBER = "Type the hours and amounts as plain numbers.";
const char* const NO_TAKE_HOME =
    "Type the take-home amount you want the employee to get (more than $0).";

// Columns a what-if never carries over from the stored boxes: the payroll and employee ids, and
// the time-bank withdrawals (a what-if must not pay out banked time).
bool left_out(const std::string& column) {
    // What a correction's check was paid with is no box: the calculator pays today's record.
    return column == "run_id" || column == "employee_id" || column == "tb_take_hours" ||
           column == "tb_take_amount" || column == "tb_take_all" || column == "paid_with";
}

// A column's declared default as the value a new row gets. A default that is an expression
// rather than a plain literal counts as nothing typed.
db::Value default_value(const db::Row& column) {
    if (column.is_null("dflt_value"))
        return {};
    // SQLite's table_info gives a default as the SQL text of its declaration, so a string literal
    // arrives with its quotes and with inner quotes doubled: 'it''s' becomes it's, and '' becomes
    // an empty string. The size test keeps a single quote character from counting as both ends.
    const std::string d = text::strip(column.text("dflt_value"));
    if (d.size() >= 2 && d.front() == '\'' && d.back() == '\'')
        return text::replace_all(d.substr(1, d.size() - 2), "''", "'");
    // Only the verdict of split_decimal is used, not the parts it fills in. It turns away words
    // such as CURRENT_TIMESTAMP before the read below is dereferenced.
    bool negative = false;
    std::string digits;
    long exp = 0;
    if (!numbers::split_decimal(d, negative, digits, exp))
        return {};
    const double x = *numbers::read_float(d);
    // The declared type decides how a whole number is held: a default of 0 is an integer in an
    // INTEGER column and 0.0 in a REAL one. A fraction stays a double in either.
    const std::string type = text::upper(column.text("type"));
    if (type.find("INT") != std::string::npos && x == std::trunc(x))
        return static_cast<std::int64_t>(x);
    return x;
}

// A record of named values in which a later value replaces an earlier one of the same name.
class Record {
public:
    void set(const std::string& name, db::Value v) {
        // The position offered is the one a new column is about to get. When the name is already
        // there, emplace changes nothing and returns the old position, so the column keeps its
        // first place and spelling, and names differing only in case share one entry.
        const auto [it, added] = index_.emplace(text::lower(name), cols_.size());
        if (!added) {
            vals_[it->second] = std::move(v);
            return;
        }
        cols_.push_back(name);
        vals_.push_back(std::move(v));
    }
    void merge(const db::Row& r) {
        for (std::size_t i = 0; i < r.size(); ++i)
            set(r.columns()[i], r[i]);
    }
    db::Row row() const {
        return db::Row(std::make_shared<const std::vector<std::string>>(cols_), vals_);
    }

private:
    // cols_ and vals_ run in parallel and must grow together. Nothing is ever removed, so the
    // positions held in index_ stay valid.
    std::vector<std::string> cols_;
    std::vector<db::Value> vals_;
    std::map<std::string, std::size_t> index_; // lower-case name -> position
};

// The employee's own figure of that column; empty, missing or unreadable counts as 0.
double own_figure(const db::Row& emp, const char* column) {
    if (!emp.has(column))
        return 0.0;
    const db::Value& v = emp[column];
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    if (const auto* s = std::get_if<std::string>(&v))
        return numbers::read_float(*s).value_or(0.0);
    return 0.0;
}

// NaN has to be stopped before any comparison: std::max(0.0, NaN) gives 0, and a NaN difference is
// never greater than a tolerance, so bad input would pass as 0 or as no change.
double checked(double x) {
    if (!std::isfinite(x))
        throw UserError(NOT_A_NUMBER);
    return x;
}

// A typed box as a figure: never below 0.
double box(double x) {
    return std::max(0.0, checked(x));
}

// A row without the column counts in the main group.
std::int64_t group_of(const db::Row& emp) {
    return emp.has("pay_group_id") ? paygroups::id_of(emp["pay_group_id"]) : paygroups::MAIN;
}

// Whether the new value differs from the employee's own by more than `within`.
bool differs(const std::optional<double>& wanted, const db::Row& emp, const char* column,
             double within) {
    // A box left unset is no change, and the employee's figure isn't read for it. With a tolerance
    // of 0.004, 1000.003 against 1000 is no change, while 1000.01 is one.
    return wanted && std::fabs(checked(*wanted) - own_figure(emp, column)) > within;
}

} // namespace

// The columns are read from the live table, so a column added to run_inputs joins the blank input
// with its default. One that a what-if must not carry has to be named in left_out.
db::Row blank_input(db::Connection& conn) {
    Record r;
    for (const db::Row& c : conn.query_stored("PRAGMA table_info(run_inputs)")) {
        const std::string name = c.text("name");
        if (!left_out(name))
            r.set(name, default_value(c));
    }
    return r.row();
}

db::Row employee(db::Connection& conn, const db::Row& company, std::int64_t emp_id) {
    // Both ids are matched, so an employee of another company gets the same refusal as an id that
    // doesn't exist.
    auto row = conn.query_one("SELECT * FROM employees WHERE id=? AND company_id=?",
                              {emp_id, company.integer("id")});
    if (!row)
        throw UserError(NOT_HERE);
    return *row;
}

NextDates next_dates(db::Connection& conn, const db::Row& company, const db::Row& emp,
                     std::optional<Date> today) {
    std::map<std::int64_t, db::Row> groups;
    db::Row co = paygroups::company_for_employee(conn, company, emp, groups);
    // The payroll New payroll would propose for the employee's group: after its latest payroll,
    // or the first one after the pay before this program.
    const engine::Proposal p =
        engine::next_payroll(conn, company, group_of(emp), today.value_or(dates::local_today()));
    return {std::move(co), p.period_start, p.period_end, p.pay_date};
}

// The number and order of labels must agree with the way week_boxes reads the hours, since the two
// are matched by position alone.
std::vector<std::string> week_labels(db::Connection& conn, const db::Row& co, Date ps, Date pe) {
    const engine::Company c = engine::read_company(co);
    std::vector<std::string> out;
    if (c.multi()) {
        for (const auto& [a, b] : engine::period_segments(conn, co, ps, pe))
            out.push_back(engine::segment_label(a, b));
    } else if (c.frequency() == "biweekly") {
        // A period from June 1 to June 14 gives June 1 to 7 and June 8 to 14.
        out.push_back(engine::segment_label(ps, ps + std::chrono::days{6}));
        out.push_back(engine::segment_label(ps + std::chrono::days{7}, pe));
    } else {
        out.push_back(engine::segment_label(ps, pe));
    }
    return out;
}

db::Row what_if_run(const db::Row& company, Date ps, Date pe, Date pd, const db::Row& emp,
                    const std::string& run_type) {
    const std::int64_t group = group_of(emp);
    Record r;
    r.set("id", std::int64_t{0});
    r.set("company_id", company.integer("id"));
    r.set("period_start", dates::iso(ps));
    r.set("period_end", dates::iso(pe));
    r.set("pay_date", dates::iso(pd));
    r.set("status", std::string("draft"));
    r.set("run_type", run_type);
    r.set("replaces_run_id", db::Value());
    // The main group is written as an empty value, not as its id.
    r.set("pay_group_id", group == paygroups::MAIN ? db::Value() : db::Value(group));
    r.set("note", std::string());
    r.set("tt_confirmed", std::string());
    return r.row();
}

Boxes week_boxes(const db::Row& co, const std::vector<double>& hours) {
    std::vector<double> vals;
    for (double h : hours)
        vals.push_back(box(h));
    Boxes out;
    if (engine::read_company(co).multi()) {
        // Hours of 40, 38.5 and 12 give hours_wk1 90.5, hours_wk2 0 and a week_hours list of the
        // three. Only the total is rounded; the pieces are kept as typed.
        double sum = 0.0;
        json arr = json::array();
        for (double v : vals) {
            sum += v;
            arr.push_back(v);
        }
        // The hours boxes of a payroll round this way too (ties to even on the binary value).
        out.hours_wk1 = rounding::half_even_on_binary(sum, 2);
        out.hours_wk2 = 0.0;
        out.week_hours = stored_json::dumps(arr);
    } else {
        // Only the first two entries count here, and a missing one is 0. week_hours stays unset,
        // so figure leaves that column at its default.
        out.hours_wk1 = vals.empty() ? 0.0 : vals[0];
        out.hours_wk2 = vals.size() < 2 ? 0.0 : vals[1];
    }
    return out;
}

Figures figure(db::Connection& conn, const db::Row& co, const db::Row& emp, const db::Row& run,
               const Boxes& boxes, const Changes& changes) {
    // The order of the layers matters, because a later value wins: the employee's columns, then
    // the blank input, then the boxes, then the changes. A new rate thus replaces the employee's
    // own for this line only.
    Record r;
    r.merge(emp);
    r.merge(blank_input(conn));
    r.set("hours_wk1", boxes.hours_wk1);
    r.set("hours_wk2", boxes.hours_wk2);
    if (boxes.week_hours)
        r.set("week_hours", *boxes.week_hours);
    if (boxes.sick_hours)
        r.set("sick_hours", *boxes.sick_hours);
    if (boxes.vacation_hours)
        r.set("vacation_hours", *boxes.vacation_hours);
    if (boxes.bonus)
        r.set("bonus", *boxes.bonus);
    if (boxes.bonus_nd)
        r.set("bonus_nd", *boxes.bonus_nd);
    if (changes.hourly_rate)
        r.set("hourly_rate", *changes.hourly_rate);
    if (changes.salary_per_period)
        r.set("salary_per_period", *changes.salary_per_period);
    if (changes.step4c)
        r.set("step4c", *changes.step4c);
    // The ids go in last, so no id column from the layers above can stand in for the employee's.
    // left_out dropped employee_id and run_id from the blank input, so they are put back here.
    const std::int64_t emp_id = emp.integer("id");
    r.set("id", emp_id);
    r.set("employee_id", emp_id);
    r.set("run_id", std::int64_t{0});
    const db::Row input = r.row();

    // The pay date picks the tax tables, not the period: work up to December 31 paid on January 5
    // uses the tables for January 5.
    const std::string pay_date = run.text("pay_date");
    const taxtables::TableRecord tt = taxtables::table_for_date(conn, pay_date);
    const db::Row co_copy = co;
    const engine::SickPolicy policy =
        engine::sick_policy(conn, co_copy, tt.data, dates::parse_date(pay_date));
    const engine::EmpExtras extras = engine::emp_extras(conn, emp_id);
    // Each call has its own cache, so the two figures of one what-if share nothing through it.
    engine::LineCache cache;
    const engine::LineArgs args{
        conn,   co,  input, input, run, tt, policy, extras.deductions, extras.bank_accounts,
        &cache, true};
    engine::LineResult res = engine::compute_line(args);
    return {res.line, std::move(res.detail)};
}

WhatIf paycheck(db::Connection& conn, const db::Row& company, std::int64_t emp_id,
                const WhatIfInput& in, std::optional<Date> today) {
    db::Row emp = employee(conn, company, emp_id);
    const NextDates nd = next_dates(conn, company, emp, today.value_or(dates::local_today()));
    const db::Row run =
        what_if_run(company, nd.period_start, nd.period_end, nd.pay_date, emp, "regular");
    Boxes boxes = week_boxes(nd.company, in.hours);
    boxes.sick_hours = box(in.sick);
    boxes.vacation_hours = box(in.vacation);
    boxes.bonus = box(in.bonus);
    boxes.bonus_nd = box(in.bonus_nd);

    WhatIf out;
    // Both figures use the same boxes and run, so they differ only through the changes.
    out.now = figure(conn, nd.company, emp, run, boxes);
    // A difference within rounding of what the employee's page holds is no change.
    if (differs(in.rate, emp, "hourly_rate", 0.0001))
        out.changes.hourly_rate = std::max(0.0, *in.rate);
    if (differs(in.salary, emp, "salary_per_period", 0.004))
        out.changes.salary_per_period = std::max(0.0, *in.salary);
    if (differs(in.extra_fit, emp, "step4c", 0.004))
        out.changes.step4c = std::max(0.0, *in.extra_fit);
    if (!out.changes.empty())
        out.changed = figure(conn, nd.company, emp, run, boxes, out.changes);
    out.period_start = nd.period_start;
    out.period_end = nd.period_end;
    out.pay_date = nd.pay_date;
    // Moved only at the end, since differs and both calls of figure read emp.
    out.emp = std::move(emp);
    return out;
}

std::int64_t smallest_enough(std::int64_t take_home_cents,
                             const std::function<bool(std::int64_t cents)>& enough) {
    constexpr std::int64_t LIMIT_CENTS = static_cast<std::int64_t>(MAX_GROSS_UP * 100);
    // The take-home must be above 0, or doubling would never widen the range; gross_up refuses
    // anything else first. A take-home of 100000 cents starts with the range 100000 to 200000.
    std::int64_t lo = take_home_cents, hi = 2 * take_home_cents;
    while (!enough(hi)) {
        lo = hi;
        hi = 2 * hi;
        // Checked only after a doubling: the first amount is tried whatever its size.
        if (hi > LIMIT_CENTS)
            throw UserError(fmt::format(
                "No bonus up to ${} leaves that take-home pay. Check the deductions taken from "
                "bonuses on the employee's page.",
                text::group_thousands(fmt::format("{:.0f}", MAX_GROSS_UP))));
    }
    // Net pay never falls as the bonus grows: halve the range to the smallest amount enough.
    while (lo < hi) {
        // hi is always an accepted amount, and mid rounds down to stay below it, so each pass
        // shrinks the range. From 100 to 200 with 130 needed, mid runs 150, 125, 138, 132, 129,
        // 131, 130, and both ends meet at 130.
        const std::int64_t mid = (lo + hi) / 2; // amounts stay far below overflow
        if (enough(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

GrossUp gross_up(db::Connection& conn, const db::Row& company, std::int64_t emp_id,
                 double take_home, std::optional<Date> today) {
    // Rounded before the test, so 0.004 becomes 0 and is refused.
    const double want = money::r2(checked(take_home));
    if (want <= 0)
        throw UserError(NO_TAKE_HOME);
    db::Row emp = employee(conn, company, emp_id);
    const NextDates nd = next_dates(conn, company, emp, today.value_or(dates::local_today()));
    // The pay date serves as both ends of the period, and no hours are put in the boxes.
    const db::Row run = what_if_run(company, nd.pay_date, nd.pay_date, nd.pay_date, emp, "bonus");

    // Each amount is figured once in a call: the widening and the halving may meet it again.
    std::map<std::int64_t, Figures> tried;
    // The key is whole cents, so equal amounts always match. The returned reference stays good
    // while more amounts are added, because std::map doesn't move its entries.
    auto figures_for = [&](std::int64_t cents) -> const Figures& {
        auto it = tried.find(cents);
        if (it == tried.end()) {
            Boxes boxes;
            boxes.bonus = static_cast<double>(cents) / 100;
            it = tried.emplace(cents, figure(conn, nd.company, emp, run, boxes)).first;
        }
        return it->second;
    };
    // llround takes up binary error, as when 19.99 times 100 falls just under 1999. The 0.0001
    // allowed on the net does the same and is far less than a cent, so a net one cent short is
    // still refused.
    const std::int64_t cents = smallest_enough(std::llround(want * 100), [&](std::int64_t c) {
        return figures_for(c).line.net >= want - 0.0001;
    });
    GrossUp out;
    out.bonus = static_cast<double>(cents) / 100;
    // The amount found was accepted during the search, so its figures come from the map without
    // another engine run.
    out.figures = figures_for(cents);
    out.pay_date = nd.pay_date;
    out.emp = std::move(emp);
    return out;
}

} // namespace tw::calculator

#include "engine/timeoff/balance.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

#include "core/dates.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/leave/balances.hpp"
#include "engine/leave/sick_policy.hpp"
#include "engine/timeoff/portion.hpp"
#include "store/row_numbers.hpp"
#include "taxes/formulas/taxcalc.hpp"
#include "taxes/tables/store.hpp"
#include "timekeeping/base/schedule.hpp"
#include "timekeeping/holidaypay/balances.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace tw::timeoff {

namespace {

// The year of a YYYY-MM-DD text; a text that doesn't start with one is refused.
int year_of(const std::string& iso) {
    const auto y = numbers::read_int(iso.substr(0, 4));
    if (!y)
        throw std::invalid_argument("Not a date: " + iso);
    return static_cast<int>(*y);
}

// The clause and parameters that choose the other requests holding time against one being
// checked: approved ones, and waiting ones made before it (every waiting one when it isn't
// saved yet).
struct Holding {
    std::string where;
    db::Params params;
};
Holding holding(std::optional<std::int64_t> exclude_id) {
    if (!exclude_id)
        return {" AND status IN ('approved','pending')", {}};
    return {" AND id <> ? AND (status = 'approved' OR (status = 'pending' AND id < ?))",
            {*exclude_id, *exclude_id}};
}

// The part of an approved request over the periods of finished regular payrolls of its employee
// (of the employee's pay group, or with a line for them) that hold no applied row of it. Either
// the Timesheet paid those lines' leave (no applied row is written for them), or the payroll was
// finished without the request (approved or recorded while it was finalized, or with adding
// switched off). No payroll can take that part any more, so it stops being held; it comes from
// the payrolls' status alone, so voiding such a payroll holds it again.
double not_held_any_more(db::Connection& conn, const db::Row& req) {
    if (req.text("status") != "approved")
        return 0.0;
    const auto emp =
        conn.query_one("SELECT * FROM employees WHERE id = ?", {req.integer("employee_id")});
    if (!emp)
        return 0.0;
    const db::Rows runs = conn.query(
        "SELECT r.period_start, r.period_end, r.pay_group_id, EXISTS (SELECT 1 FROM run_inputs "
        "ri WHERE ri.run_id = r.id AND ri.employee_id = ?) AS has_line FROM payroll_runs r "
        "WHERE r.company_id = ? AND r.status = 'final' AND "
        "COALESCE(NULLIF(r.run_type, ''), 'regular') = 'regular' AND r.period_start <= ? AND "
        "r.period_end >= ? AND NOT EXISTS (SELECT 1 FROM time_off_applied a WHERE "
        "a.request_id = ? AND a.run_id = r.id) ORDER BY r.period_start, r.id",
        {emp->integer("id"), emp->integer("company_id"), req.text("end_date"),
         req.text("start_date"), req.integer("id")});
    if (runs.empty())
        return 0.0;
    const auto company = db::get_company(conn, emp->integer("company_id"));
    if (!company)
        return 0.0;
    const std::int64_t group = paygroups::employee_group(*emp);
    double settled = 0.0;
    for (const auto& run : runs)
        if (paygroups::id_of(run["pay_group_id"]) == group || run.integer("has_line") != 0)
            settled += portion(*company, req, dates::parse_date(run.text("period_start")),
                               dates::parse_date(run.text("period_end")), &conn, &*emp)
                           .part;
    return settled;
}

} // namespace

std::optional<double> balance(db::Connection& conn, const db::Row& company, const db::Row& emp,
                              std::string_view kind, const std::string& as_of) {
    if (kind == UNPAID)
        return std::nullopt;
    if (kind == "vacation") {
        const std::string method = db::column_text(emp, "vac_method");
        if (method.empty() || method == "none")
            return std::nullopt;
    }
    taxtables::TableRecord table;
    try {
        table = taxtables::table_for_date(conn, as_of);
    } catch (const taxtables::NoTaxTable&) {
        return std::nullopt; // nothing is tracked until a tax table says the sick-time rules
    }
    engine::LeaveSummary summary;
    if (kind == "sick") {
        const dates::Date day = dates::parse_date(as_of);
        const engine::SickPolicy policy = engine::sick_policy(conn, company, table.data, day);
        const bool frontload = policy.method == "frontload";
        summary = engine::leave_summary(conn, emp, engine::LeaveKind::sick, as_of,
                                        policy.carryover_caps, frontload);
        const int year = year_of(as_of);
        // The year's front-loaded hours are posted by its first finished paycheck; until then
        // the employee already has them to ask for.
        if (frontload && summary.accrued == 0.0 && policy.frontload_hours != 0.0 &&
            !engine::sick_opening(emp, year)) {
            const auto grant = taxcalc::frontload_grant(
                policy.frontload_hours, db::column_text(emp, "hire_date"), year,
                policy.midyear_mode.empty() ? "full" : policy.midyear_mode,
                policy.prorate_method.empty() ? "days" : policy.prorate_method);
            summary.balance += grant.hours;
        }
    } else {
        summary = engine::leave_summary(conn, emp, engine::LeaveKind::vacation, as_of,
                                        engine::vacation_cap(emp));
    }
    return r4(summary.balance);
}

double applied_amount(db::Connection& conn, std::int64_t rid) {
    const auto row = conn.query_one("SELECT COALESCE(SUM(a.amount), 0) AS total FROM "
                                    "time_off_applied a JOIN payroll_runs r ON r.id = a.run_id "
                                    "WHERE a.request_id = ? AND r.status <> 'void'",
                                    {rid});
    // Four places, ties to even on the binary value, as every time-off amount is kept.
    return rounding::half_even_on_binary(row ? row->real("total") : 0.0, 4);
}

double committed(db::Connection& conn, std::int64_t emp_id, std::string_view kind,
                 std::optional<std::int64_t> exclude_id) {
    const Holding h = holding(exclude_id);
    db::Params params{emp_id, std::string(kind)};
    params.insert(params.end(), h.params.begin(), h.params.end());
    const db::Rows reqs =
        conn.query("SELECT * FROM time_off_requests WHERE employee_id = ? AND kind = ?" + h.where +
                       " ORDER BY id",
                   params);
    double total = 0.0;
    for (const auto& req : reqs) {
        // Drafts still hold their part: the balance drops only once a payroll is finished.
        const auto fin = conn.query_one("SELECT COALESCE(SUM(a.amount), 0) AS total FROM "
                                        "time_off_applied a JOIN payroll_runs r ON r.id = "
                                        "a.run_id WHERE a.request_id = ? AND r.status = 'final'",
                                        {req.integer("id")});
        const double used = (fin ? fin->real("total") : 0.0) + not_held_any_more(conn, req);
        total += std::max(0.0, db::number_or_zero(req, "amount") - used);
    }
    return r4(total);
}

Check day_kind_check(db::Connection& conn, const db::Row& company, const db::Row& emp,
                     std::string_view kind, double amount, int year,
                     std::optional<std::int64_t> exclude_id) {
    double allowance = 0.0, held = 0.0;
    if (kind == "birthday") {
        if (const auto b = holidays::birthday_balance(conn, company, emp, year))
            allowance = b->grant - b->paid_out;
        held = holidays::birthday_used(conn, company, emp, year, exclude_id, true);
    } else {
        if (const auto f = holidays::float_balance(conn, company, emp, year))
            allowance = f->grant + f->carried - f->paid_out;
        const Holding h = holding(exclude_id);
        db::Params params{emp.integer("id"), std::string(kind), std::to_string(year)};
        params.insert(params.end(), h.params.begin(), h.params.end());
        // Days already paid still count: paying a personal day doesn't give it back.
        const auto row =
            conn.query_one("SELECT COALESCE(SUM(amount), 0) AS total FROM time_off_requests WHERE "
                           "employee_id = ? AND kind = ? AND substr(start_date, 1, 4) = ?" +
                               h.where,
                           params);
        held = row ? row->real("total") : 0.0;
    }
    return {r4(allowance), r4(held), amount <= allowance - held + 1e-09};
}

std::optional<int> req_year(const db::Row& company, const db::Row* emp, std::string_view kind,
                            const std::string& start_date) {
    if (start_date.empty())
        return std::nullopt;
    if (kind == "birthday" && emp && emp->size() > 0)
        return holidays::birthday_year_for(company, *emp, dates::parse_date(start_date));
    return year_of(start_date);
}

Check check(db::Connection& conn, const db::Row& company, const db::Row& emp, std::string_view kind,
            double amount, const std::string& as_of, std::optional<std::int64_t> exclude_id,
            std::optional<int> year) {
    if (is_day_kind(kind))
        return day_kind_check(conn, company, emp, kind, amount, year ? *year : year_of(as_of),
                              exclude_id);
    const auto available = balance(conn, company, emp, kind, as_of);
    const double held = committed(conn, emp.integer("id"), kind, exclude_id);
    if (!available)
        return {std::nullopt, held, true};
    return {available, held, amount <= *available - held + 1e-09};
}

bool over_allowed(const db::Row& company, std::string_view kind) {
    // Vacation follows the rule the payroll applies when it is finished, so an approval never
    // leads to a payroll that can't be finished.
    return db::flag(company, kind == "vacation" ? "vac_allow_negative" : "tor_allow_over_balance");
}

std::optional<std::string> untracked_vacation_refusal(const db::Row& company, const db::Row& emp,
                                                      std::string_view kind, std::string_view then,
                                                      places::Audience audience) {
    if (kind != "vacation" || over_allowed(company, "vacation"))
        return std::nullopt;
    const std::string method = db::column_text(emp, "vac_method");
    if (!method.empty() && method != "none")
        return std::nullopt;
    return places::untracked_vacation(audience, db::column_text(emp, "first_name"), then);
}

Availability availability(db::Connection& conn, const db::Row& company, const db::Row& emp,
                          std::string_view kind, std::optional<double> amount,
                          std::optional<std::int64_t> exclude_id, std::optional<std::string> as_of,
                          std::optional<int> year) {
    // A payroll finished before its pay date has used its hours already: count to that day, as
    // the employee page does, or an approval could spend them twice.
    const std::string day =
        as_of
            ? *as_of
            : engine::balance_day(conn, emp.integer("id"), dates::iso(dates::local_today())).as_of;
    Availability a;
    a.unit = unit_for(emp, kind);
    const double asked = amount && *amount != 0.0 ? *amount : 0.0;
    const Check c = check(conn, company, emp, kind, asked, day, exclude_id, year);
    std::optional<double> per_day;
    try {
        per_day = engine::scheduled_hours_per_day(emp);
    } catch (const std::invalid_argument&) {
        per_day.reset(); // hours that aren't a number count as none set
    } catch (const std::out_of_range&) {
        per_day.reset();
    } catch (const nlohmann::json::exception&) {
        per_day.reset();
    }
    const bool none_set = !per_day || *per_day == 0.0;
    a.varies = schedule::explicit_week(emp).has_value() && none_set;
    a.tracked = c.available.has_value();
    a.kind = std::string(kind);
    if (!a.varies)
        a.hpd = none_set ? 8.0 : *per_day;
    a.hpd_assumed = none_set && !a.varies;
    a.negative_allowed = over_allowed(company, kind);
    a.vacation_rule = kind == "vacation";
    if (!c.available)
        return a;
    a.free = r4(*c.available - c.held);
    if (amount)
        a.after = r4(*a.free - asked);
    a.balance = r4(*c.available);
    a.other = r4(c.held);
    a.over = a.after && *a.after < -1e-09;
    return a;
}

} // namespace tw::timeoff

/*
 * Figures usable leave in two ways. The calculator takes hours typed in by hand, applies the
 * company's sick policy and builds its explanation line by line beside the sums, so each sentence
 * must follow the same branch as the figure it tells. The payroll reading takes stored balances
 * instead: it loads the policy and everyone's tallies once, then sums each employee through
 * leave_summary and adds a frontload that no finished paycheck holds yet. Both share the policy
 * and the frontload rule, and the text helpers state hours in one form.
 */
#include "engine/leave/available.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/decimal.hpp"
#include "core/json_value.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/base/ytd.hpp"
#include "engine/leave/balances.hpp"
#include "engine/leave/holiday_overlap.hpp"
#include "engine/leave/sick_policy.hpp"
#include "taxes/formulas/rates.hpp"
#include "taxes/formulas/tax_table.hpp"
#include "taxes/formulas/taxcalc.hpp"
#include "taxes/tables/store.hpp"

namespace tw::engine {

namespace {

using json = nlohmann::ordered_json;

double finite_input(double x, const char* what) {
    // The test comes first because std::max(0.0, NaN) gives 0.0, which would turn a bad figure
    // into no hours without a word.
    if (!std::isfinite(x))
        throw std::invalid_argument(std::string(what) + " is not a number.");
    return std::max(0.0, x);
}

// printf's "%s" with each value in turn; the texts here hold no other directive.
std::string fill(std::string_view pattern, std::initializer_list<std::string> values) {
    std::string out;
    auto value = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Values put in are not scanned again, so a "%s" inside one stays text. Once the values
        // run out, a further "%s" is copied as it stands.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' &&
            value != values.end()) {
            out += *value++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// A row read without the column counts as having it empty, so callers need no test of their own.
std::string text_of(const db::Row& row, const char* column) {
    return row.has(column) ? row.text(column) : "";
}

double minimum_divisor(const json& tt) {
    const json* v = json_value::member_at(tt, {"sick", "hours_worked_per_hour_accrued"});
    if (!v)
        throw taxtables::TaxTableError(
            "The tax table is missing sick.hours_worked_per_hour_accrued.");
    auto n = numbers::read_number(*v);
    // A JSON true or false is refused here whatever read_number makes of it.
    if (!n || !std::isfinite(*n) || v->is_boolean())
        throw taxtables::TaxTableError(
            "The tax table's sick.hours_worked_per_hour_accrued is not a number.");
    return *n;
}

int year_of(dates::Date d) {
    return static_cast<int>(std::chrono::year_month_day(d).year());
}

} // namespace

std::string hours_text(double x) {
    if (!std::isfinite(x))
        throw std::invalid_argument("Hours must be a number.");
    // to_chars writes what printf's "%.2f" does (C locale), without its machinery: a payroll
    // page writes the hours of every line.
    char buf[400]; // the longest double has 309 digits before the point
    // The buffer holds the longest case (a sign, 309 digits, the point and two decimals make 313),
    // so the error code of to_chars is not looked at.
    const char* end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 2).ptr;
    std::string out = text::group_thousands(std::string_view(buf, std::size_t(end - buf)));
    // Two decimals are always written, so the point stops this loop before it reaches zeros of the
    // whole part: 1,040.00 becomes "1,040." and then "1,040".
    while (!out.empty() && out.back() == '0')
        out.pop_back();
    if (!out.empty() && out.back() == '.')
        out.pop_back();
    return out;
}

std::string hours_text(std::string_view x) {
    auto n = numbers::read_float(x);
    if (!n)
        throw std::invalid_argument("Hours must be a number.");
    return hours_text(*n);
}

double balance_shown(double x) {
    return rounding::down_to(rounding::r4(x), 2);
}

StatedLeave stated_leave(const StatedLeave& f) {
    StatedLeave out{balance_shown(f.start), rounding::r2(f.adjusted), rounding::r2(f.earned),
                    rounding::r2(f.used), balance_shown(f.balance)};
    // What rounding each part by itself left over. Start 2.0067, used 0.3366 and balance 1.6701
    // are told as 2.00, 0.34 and 1.67; the parts give 1.66, so 0.01 is left and used becomes 0.33.
    // Rounding the difference clears binary noise, which lets the next test compare with exactly
    // 0.
    const double left =
        rounding::r2(out.balance - (out.start + out.adjusted + out.earned - out.used));
    if (left == 0.0)
        return out;
    // The figures as given are tested, not the rounded ones: 0.004 h earned shows as 0 but still
    // takes up the difference.
    if (f.earned != 0.0)
        out.earned = rounding::r2(out.earned + left);
    else if (f.used != 0.0)
        out.used = rounding::r2(out.used - left);
    else
        out.adjusted = rounding::r2(out.adjusted + left);
    return out;
}

std::string balance_text(double x) {
    return hours_text(balance_shown(x));
}

SickLeftCalc sick_left_calc(db::Connection& conn, const db::Row& company, const db::Row& emp,
                            const json& tt, dates::Date as_of, double hours_worked,
                            double carryover, double used) {
    const SickPolicy policy = sick_policy(conn, company, tt, as_of);
    const int year = year_of(as_of);
    hours_worked = finite_input(hours_worked, "The hours worked");
    carryover = finite_input(carryover, "The hours carried over");
    used = finite_input(used, "The hours used");

    // The wording follows the employer's classification when the policy carries one, else its
    // small-employer flag.
    std::string employer = policy.size ? text::lower(policy.size->classification) : "";
    if (employer.empty())
        employer = policy.small_employer ? "small employer" : "large employer";

    SickLeftCalc out;
    out.method = policy.method;
    auto& steps = out.steps;
    double given = 0, earned = 0, carry = 0;
    const bool frontload = policy.method == "frontload";
    if (frontload) {
        const std::string hire = text_of(emp, "hire_date");
        // A policy that leaves the mid-year mode or the proration method empty is read as "full"
        // and "days". leave_available uses the same fallbacks; change both together, or the
        // calculator and the paycheck figures part ways.
        const auto g = taxcalc::frontload_grant(
            policy.frontload_hours, hire, year,
            policy.midyear_mode.empty() ? "full" : policy.midyear_mode,
            policy.prorate_method.empty() ? "days" : policy.prorate_method);
        given = g.hours;
        steps.push_back(fill("Your sick time: frontloaded each January, %s h a year (%s).",
                             {hours_text(policy.frontload_hours), employer}));
        if (g.basis == "prorated")
            steps.push_back(fill(
                "Given in %s: hired %s, so %s of %s %s of %s h = %s h (rounded up to the next 0.1 "
                "hour).",
                {std::to_string(year), hire, std::to_string(g.num.value_or(0)),
                 std::to_string(g.den.value_or(0)), g.unit.value_or(""),
                 hours_text(policy.frontload_hours), hours_text(given)}));
        else if (g.basis == "full_no_hire_date")
            steps.push_back(fill("Given in %s: %s h (no hire date entered, so the full amount).",
                                 {std::to_string(year), hours_text(given)}));
        else
            steps.push_back(fill("Given in %s: %s h.", {std::to_string(year), hours_text(given)}));
        steps.push_back("Carried over: none (with a frontload nothing carries over).");
        // The grant stands in for earned hours so that one formula below serves both methods.
        // carry stays 0 here, so a carryover passed in is checked but not counted.
        earned = given;
    } else {
        const auto rate = policy.accrual_rate;
        // Only the divisor is filled in; should sick_accrual come to read another figure of the
        // table, it must be set here too. The divisor is read even when the policy has its own
        // rate, so a table without it throws in both cases.
        taxtables::TaxTable figures;
        figures.sick.hours_worked_per_hour_accrued = minimum_divisor(tt);
        earned = taxcalc::sick_accrual(hours_worked, figures, rate);
        const double divisor = figures.sick.hours_worked_per_hour_accrued;
        // A rate of 0 counts as no rate, and the explanation then tells the table's divisor.
        const bool rate_set = rate && *rate != 0.0;
        const std::string wording =
            rate_set ? fill("%s hour per hour worked", {rates::format_rate(json(*rate))})
                     : fill("1 hour per %s hours worked", {hours_text(divisor)});
        steps.push_back(
            fill("Your sick time: earned as employees work, %s (%s).", {wording, employer}));
        if (rate_set)
            steps.push_back(fill("Earned: %s hours worked \u00d7 %s = %s h.",
                                 {hours_text(hours_worked), rates::format_rate(json(*rate)),
                                  hours_text(rounding::r2(earned))}));
        else
            steps.push_back(fill(
                "Earned: %s hours worked \u00f7 %s = %s h.",
                {hours_text(hours_worked), hours_text(divisor), hours_text(rounding::r2(earned))}));
        const std::optional<double> cap = cap_for_year(policy.carryover_caps, year);
        carry = taxcalc::carry_over(carryover, cap);
        // The small margin keeps binary noise from being told as a cap. When 52 h come in and 40
        // are kept, the line names both.
        if (carryover > carry + 1e-9)
            steps.push_back(fill("Carried over from %s: %s h, capped at %s \u2192 %s h.",
                                 {std::to_string(year - 1), hours_text(carryover),
                                  hours_text(cap.value_or(0)), hours_text(carry)}));
        else
            steps.push_back(
                fill("Carried over from %s: %s h.", {std::to_string(year - 1), hours_text(carry)}));
    }
    steps.push_back(fill("Used this year before Tallyworth: %s h.", {hours_text(used)}));
    // Rounded before the test below, so a shortfall under half a hundredth is not told as overuse.
    // With 10 carried over, 20.5 earned and 4 used, 26.5 is left.
    double left = rounding::r2(carry + earned - used);
    if (left < 0) {
        steps.push_back(fill("Left: 0 h (more was used than %s).",
                             {frontload ? "given" : "earned and carried over"}));
        left = 0;
    } else {
        steps.push_back(
            fill("Left: %s%s \u2212 %s = %s h.",
                 {carry != 0 ? hours_text(carry) + " + " : std::string(),
                  hours_text(rounding::r2(earned)), hours_text(used), hours_text(left)}));
    }
    // The yearly limit is told and returned but does not lower the hours left, which can therefore
    // be more than may still be used this year.
    const double limit = policy.usage_cap.value;
    steps.push_back(fill(
        "Yearly use limit: a %s may limit sick time used to %s h a year; with %s "
        "h used, up to %s h more can be used this year.",
        {employer, hours_text(limit), hours_text(used), hours_text(std::max(0.0, limit - used))}));
    out.left = left;
    out.grant = rounding::r2(given);
    out.used = rounding::r2(used);
    out.usage_cap = limit;
    return out;
}

std::map<std::int64_t, LeaveAvailable>
leave_available(db::Connection& conn, const db::Row& company, const db::Row& run,
                const std::vector<std::int64_t>& employee_ids) {
    const std::map<std::int64_t, db::Row> emps = employees_by_id(conn, employee_ids);
    // These pointers lead into emps, which must stay alive and unchanged until the call below
    // returns.
    std::map<std::int64_t, const db::Row*> by_id;
    for (const auto& [id, row] : emps)
        by_id.emplace(id, &row);
    return leave_available(conn, company, run, employee_ids, by_id);
}

std::map<std::int64_t, LeaveAvailable>
leave_available(db::Connection& conn, const db::Row& company, const db::Row& run,
                const std::vector<std::int64_t>& employee_ids,
                const std::map<std::int64_t, const db::Row*>& emps) {
    std::map<std::int64_t, LeaveAvailable> out;
    // Every employee's balance asks for the employer's companies and people: read them once.
    const employer::ReadMemo employer_reads(conn);
    const std::string pay_date = text_of(run, "pay_date");
    const auto paid = dates::read_date(pay_date);
    if (!paid)
        return out;
    // Declared outside the try block because the table's handle ends with it, while the policy is
    // needed for each employee further down.
    SickPolicy policy;
    try {
        // The table is read where it is kept, not copied: a year's document is large.
        const auto table = taxtables::shared_table_for_date(conn, pay_date);
        policy = sick_policy(conn, company, table.parsed->data, *paid);
    } catch (const taxtables::NoTaxTable&) {
        return out;
    } catch (const taxtables::TaxTableError&) {
        return out;
    }
    const bool bonus = text_of(run, "run_type") == "bonus";
    const std::int64_t run_id = run.integer("id");
    const int year = year_of(*paid);
    const bool frontload = policy.method == "frontload";
    const CarryoverCap sick_caps = CarryoverCap(policy.carryover_caps);
    // The payroll's balances of both kinds read once, in one statement, then summed employee by
    // employee.
    const BothLeaveTallies read =
        both_leave_tallies_for(conn, employee_ids, pay_date, run_id, true, &emps);
    // leave_summary uses these tallies only when the kind, date, left-out payroll and include flag
    // equal those of its own call. The calls below must keep passing pay_date, run_id and true, or
    // it goes back to the database for each employee.
    const LeaveTallies& sick_read = read.sick;
    const LeaveTallies& vac_read = read.vacation;
    for (std::int64_t id : employee_ids) {
        const auto found = emps.find(id);
        if (found == emps.end())
            continue;
        const db::Row* emp = found->second;
        const auto sick = leave_summary(conn, *emp, LeaveKind::sick, pay_date, sick_caps, frontload,
                                        run_id, true, &sick_read);
        double grant = 0;
        // The grant is added only on a payroll that is not a bonus, when no sick opening was
        // entered for this year and ytd_totals counts nothing before this payroll. The query
        // stands last so that the cheaper tests can spare it.
        if (frontload && !bonus && !sick_opening(*emp, year) &&
            ytd_totals(conn, id, pay_date, run_id, {"gross"}).n == 0) {
            grant = taxcalc::frontload_grant(
                        policy.frontload_hours, text_of(*emp, "hire_date"), year,
                        policy.midyear_mode.empty() ? "full" : policy.midyear_mode,
                        policy.prorate_method.empty() ? "days" : policy.prorate_method)
                        .hours;
        }
        // Vacation passes false for frontload whatever the sick policy says, so it carries over
        // from year to year under the employee's own cap; an empty cap means no limit.
        const auto vac = leave_summary(conn, *emp, LeaveKind::vacation, pay_date,
                                       vacation_cap(*emp), false, run_id, true, &vac_read);
        std::string vac_method = text_of(*emp, "vac_method");
        if (vac_method.empty())
            vac_method = "none";
        LeaveAvailable a;
        a.sick = rounding::r4(sick.balance + grant);
        a.sick_grant = rounding::r4(grant);
        a.sick_accrues = !frontload;
        // The balance is filled in even when the method is "none", so a reader must look at vac_on
        // before offering it.
        a.vac = vac.balance;
        a.vac_on = vac_method != "none";
        a.vac_weeks = vac_method == VAC_WEEKS;
        // An empty answer means leave may be given in days. Otherwise hpd stays without a value
        // and hpd_assumed stays false, so test hpd itself before turning days into hours.
        if (days_refused(*emp).empty()) {
            a.hpd = scheduled_hours_per_day(*emp);
            if (!a.hpd) {
                a.hpd = 8.0;
                a.hpd_assumed = true;
            }
        }
        out[id] = a;
    }
    return out;
}

} // namespace tw::engine

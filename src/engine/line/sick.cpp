/*
 * Works out a line's sick hours for one round: what the check earns, what it uses, and whether the
 * balance covers that use. The step reads hours, year-to-date sums, exempt status and proration
 * from the round's state, so the steps that fill those must have run before it. It first takes the
 * balance before this payroll, then adds hours by grant, top-up or accrual, and only then tests
 * the hours used. Findings go back into the same state as figures, warnings or blocks.
 */
#include "engine/line/sick.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/decimal.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/leave/available.hpp"
#include "engine/leave/vacation.hpp"
#include "store/row_numbers.hpp"
#include "taxes/formulas/rates.hpp"

namespace tw::engine {
namespace {

using rounding::r2;
using rounding::r4;

using db::column_text;

// With no id, the step looks up no approved time off and passes -1 to the size note.
std::optional<std::int64_t> run_id_of(const db::Row& run) {
    if (!run.has("id") || run.is_null("id"))
        return std::nullopt;
    return run.integer("id");
}

// The sick policy's cap on what carries into each year: by year when the policy has them, else
// its one cap.
CarryoverCap sick_carry_cap(const SickPolicy& pol) {
    // Yearly caps, or a fallback among them, are handed on whole; the single cap counts only when
    // both are absent.
    if (!pol.carryover_caps.years.empty() || pol.carryover_caps.fallback)
        return pol.carryover_caps;
    return pol.carryover_cap.value;
}

// Sick hours of approved time off put on this payroll for the employee.
double approved_sick_hours(db::Connection& conn, std::int64_t run_id, std::int64_t emp_id) {
    // The sum without grouping yields one row even when nothing matches, and COALESCE turns its
    // null into 0.
    const auto row = conn.query_one(
        "SELECT COALESCE(SUM(a.amount), 0) AS h FROM time_off_applied a JOIN time_off_requests r "
        "ON r.id = a.request_id WHERE a.run_id = ? AND r.employee_id = ? AND r.kind = 'sick'",
        {run_id, emp_id});
    return row ? row->real("h") : 0.0;
}

// A company row without the column counts as not allowing it.
bool over_balance_allowed(const db::Row& company) {
    return company.has("tor_allow_over_balance") &&
           numbers::truthy(db::value_json(company["tor_allow_over_balance"]));
}

} // namespace

double leave_number(const db::Row& row, std::string_view column) {
    if (!row.has(column))
        return 0.0;
    double v = 0.0;
    try {
        // The error is thrown again with the column's name, so the message tells which figure to
        // correct.
        v = numbers::number_or_zero(db::value_json(row[column]));
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("The " + std::string(column) + " is not a number.");
    }
    // NaN compares false with everything, so it would slip past the balance and cap tests in
    // sick_time.
    if (!std::isfinite(v))
        throw std::invalid_argument("The " + std::string(column) + " is not a number.");
    return v;
}

double presumed_hours(double scheduled_week, int periods, std::optional<long> num,
                      std::optional<long> den) {
    // A 30-hour week on 26 checks a year gives 30 * 52 / 26 = 60 hours; a salary prorated to 5 of
    // 10 workdays halves that to 30. `periods` must not be 0.
    const double per_week = scheduled_week > 0 && scheduled_week < 40 ? scheduled_week : 40.0;
    double presumed = per_week * 52.0 / periods;
    // A missing or zero denominator leaves the full period's hours instead of dividing by zero.
    if (num && den && *den != 0)
        presumed = presumed * static_cast<double>(*num) / static_cast<double>(*den);
    return r4(presumed);
}

std::string sick_cap_label(const SickPolicy& policy) {
    if (policy.size)
        return fmt::format("{} cap ({})", policy.usage_cap.text(), policy.size->label);
    return fmt::format("{} cap", policy.usage_cap.text());
}

void sick_time(const LineArgs& a, const RoundArgs& round, LineState& st) {
    const SickPolicy& pol = a.sick_pol;
    const std::optional<std::int64_t> run_id = run_id_of(a.run);
    // std::stoi throws unless the year text starts with a number, so the year must be set before
    // this step.
    const int year = std::stoi(st.year);

    st.worked = st.gp.reg_hours + st.gp.ot_hours;
    // A missing "n" reads as null and so as 0, which makes this the year's first check.
    st.first_check = numbers::number_or_zero(st.ytd.value("n", json(nullptr))) == 0;
    const bool frontload_method = pol.method == "frontload";
    st.sick_before =
        leave_summary(a.conn, a.emp, LeaveKind::sick, st.pay_date, sick_carry_cap(pol),
                      frontload_method, run_id, true, a.reads ? &a.reads->sick : nullptr);
    st.opening = sick_opening(a.emp, year);

    st.sick_acc = 0.0;
    // Cleared first, because a set `frontload` is what the note and top-up tests below take as a
    // sign that hours were granted.
    st.frontload.reset();
    st.acc_hours = 0.0;
    if (frontload_method) {
        const std::string hire = column_text(a.emp, "hire_date");
        const std::string midyear = pol.midyear_mode.empty() ? "full" : pol.midyear_mode;
        const std::string prorate = pol.prorate_method.empty() ? "days" : pol.prorate_method;
        // The full grant needs a year with nothing in it yet: no opening figures and no hours
        // accrued. Otherwise it would be given a second time. A bonus payroll neither grants nor
        // tops up.
        if (st.first_check && !st.bonus_run && !st.opening && st.sick_before.accrued == 0) {
            const auto grant =
                taxcalc::frontload_grant(pol.frontload_hours, hire, year, midyear, prorate);
            st.sick_acc = grant.hours;
            st.frontload = grant.to_json();
            if (grant.warning && !grant.warning->empty())
                st.warnings.push_back(*grant.warning);
        } else if ((st.sick_before.accrued > 0 || st.opening) && !st.bonus_run) {
            const auto target =
                taxcalc::frontload_grant(pol.frontload_hours, hire, year, midyear, prorate);
            // Only the shortfall is added: with a target of 72, 40 accrued and an opening grant of
            // 20, the extra is 12. Once those 12 count as accrued, the next check finds 0. A
            // target that falls gives a negative extra, and nothing is taken back.
            const double extra =
                r4(target.hours - st.sick_before.accrued - (st.opening ? st.opening->grant : 0.0));
            // A smaller rise would print as "+0.0" in the one-decimal label.
            if (extra >= 0.05) {
                st.sick_acc = extra;
                // The record keeps the target's other fields, but its hours become the extra,
                // matching what the check really adds.
                json topup = target.to_json();
                topup["hours"] = extra;
                topup["label"] = fmt::format("Sick frontload top-up: +{:.1f} hrs (to {:.1f})",
                                             extra, target.hours);
                topup["topup"] = true;
                st.frontload = std::move(topup);
            }
        }
        if (!pol.frontload_note.empty() && st.frontload)
            st.warnings.push_back(pol.frontload_note);
    } else {
        st.acc_hours = st.worked;
        if (st.exempt && !st.bonus_run) {
            std::optional<long> num, den;
            // `prorated` is false when the full salary is paid by override, so the presumed hours
            // then stay uncut.
            if (st.prorated && st.pr) {
                num = st.pr->num;
                den = st.pr->den;
            }
            const double presumed =
                presumed_hours(leave_number(st.emp, "scheduled_hours_week"), st.periods, num, den);
            // The larger figure wins: 32 hours entered against 40 presumed earns on 40, and 45
            // entered earns on 45.
            st.acc_hours = std::max(st.worked, presumed);
        }
        // Kept finer than a balance, so a year's checks add up to what its hours earn.
        st.sick_acc =
            taxcalc::sick_accrual(st.acc_hours, *st.tt, pol.accrual_rate, taxcalc::ACCRUAL_PLACES);
        // A missing or zero rate gives no warning; the small tolerance keeps a rate equal to the
        // minimum from warning through floating-point error.
        if (pol.accrual_rate && *pol.accrual_rate != 0 && *pol.accrual_rate < pol.min_rate - 1e-09)
            st.warnings.push_back(
                fmt::format("Sick accrual rate ({}) is below Michigan's ESTA minimum of 1 hour per "
                            "30 hours worked.",
                            rates::format_rate(json(*pol.accrual_rate))));
    }

    st.sick_used = leave_number(st.inp, "sick_hours");
    // Hours earned on this very check can be used on it: a balance of 10 plus 1.3333 earned makes
    // 11.3333 available.
    const double available = r4(st.sick_before.balance + st.sick_acc);
    // A line that uses no sick time has nothing to exceed, whatever the balance.
    if (st.sick_used > 0 && st.sick_used > available + 1e-09) {
        // The balance is stated as it is offered, cut down: a figure that must pass this check.
        const double stated = balance_shown(available);
        const std::string over = fmt::format("Sick hours used ({:.2f}) exceed available balance "
                                             "({:.2f}).",
                                             st.sick_used, stated);
        // Time off approved over the balance was decided there (approved anyway, or a call-in
        // warned of); hours typed past the balance are paid only where the company allows it.
        const double approved =
            run_id ? approved_sick_hours(a.conn, *run_id, a.emp.integer("id")) : 0.0;
        // Approval must cover all the hours used, not just the excess. With 8 available and 12
        // used, 12 approved only warns, while 10 approved blocks and names 10 as the most that may
        // be entered. The 0 there keeps a negative balance out of the message.
        if (over_balance_allowed(a.company) || st.sick_used <= approved + 1e-09)
            st.warnings.push_back(over);
        else
            st.blocks.push_back(fmt::format(
                "{} Lower the sick hours for {} to {:.2f} or less: pay the rest as vacation or "
                "leave it unpaid.",
                over,
                text::strip(column_text(a.emp, "first_name") + " " +
                            column_text(a.emp, "last_name")),
                std::max({0.0, stated, approved})));
    }

    st.used_before = st.opening ? st.opening->used : 0.0;
    // Both correction figures are set on either path, as the cap test below and later steps read
    // them.
    if (st.bonus_run || !round.corr) {
        st.corr_sick = 0.0;
        st.corr_vac = 0.0;
    } else {
        st.corr_sick = r4(round.corr->sick);
        st.corr_vac = r4(round.corr->vac);
    }
    // Passing the cap only warns and cuts no hours. With 30 used on earlier checks, 4 before the
    // program and 8 now, the 42 exceeds a cap of 40; exactly 40 does not.
    if (st.sick_before.used + st.used_before + st.sick_used + st.corr_sick > pol.usage_cap.value)
        st.warnings.push_back(fmt::format(
            "Sick time used this year exceeds the {}-hour ESTA usage cap (employer may allow "
            "more){}.",
            pol.usage_cap.text(),
            st.used_before != 0.0 ? fmt::format(" ({} hours used before Tallyworth are counted)",
                                                num_text(st.used_before))
                                  : std::string()));
    st.sick_cap_label = sick_cap_label(pol);
    // False both without a frontload and for a first grant, whose record has no such mark set
    // here.
    const bool topup = st.frontload && st.frontload->value("topup", false);
    st.size_note = sick_size_note(a.conn, a.emp.integer("id"), run_id.value_or(-1), st.pay_date,
                                  pol, topup, a.reads ? &a.reads->previous_caps : nullptr);
}

} // namespace tw::engine

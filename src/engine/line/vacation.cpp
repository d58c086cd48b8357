/*
 * Works out the vacation a paycheck line earns and uses, and sets a blocking text when the use
 * goes over the balance. The balance before the check comes from leave_summary. Vacation kept in
 * weeks then goes through the annual_spread accrual or weeks_grant, and vacation kept in hours
 * through the accrual method of the employee. Both ways fill the same earned and used fields, so
 * one balance check at the end serves both. The step reads the year-to-date record, the hours
 * worked and the weeks in effect from the line's state, so these have to be filled first.
 */
#include "engine/line/vacation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/leave/available.hpp"
#include "engine/line/sick.hpp"
#include "store/row_numbers.hpp"

namespace tw::engine {
namespace {

using rounding::r4;

using db::column_text;

// A number that may be left empty (none: no limit); 0 is a limit of its own.
std::optional<double> optional_number(const db::Row& row, std::string_view column) {
    if (!row.has(column))
        return std::nullopt;
    std::optional<double> v;
    try {
        // The reader's own error is replaced by one that names the column, so the user can tell
        // which field to correct.
        v = numbers::number_or_none(db::value_json(row[column]));
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("The " + std::string(column) + " is not a number.");
    }
    // A NaN limit would make std::min and std::max in weeks_grant depend on the order of their
    // arguments, so it stops here.
    if (v && !std::isfinite(*v))
        throw std::invalid_argument("The " + std::string(column) + " is not a number.");
    return v;
}

// The employee's cap on vacation carried into a new year: empty is no cap, 0 carries nothing.
CarryoverCap vacation_carry_cap(const db::Row& emp) {
    if (auto cap = optional_number(emp, "vac_carryover_cap"))
        return *cap;
    return std::monostate{};
}

// The year the opening vacation balance was entered for, as text ("" when none); a year stored
// as a number reads as its whole number.
std::string opening_set_year(const db::Row& emp) {
    if (!emp.has("vac_opening_set") || emp.is_null("vac_opening_set"))
        return "";
    const json v = db::value_json(emp["vac_opening_set"]);
    // The result is compared with st.year as text, so a stored number 2024 has to become "2024".
    if (v.is_number())
        return std::to_string(numbers::whole_number(v));
    return text::strip(column_text(emp, "vac_opening_set"));
}

} // namespace

WeeksGrant weeks_grant(double weeks_in_effect, double prior_entitled, bool opening_year,
                       std::optional<double> max_balance, double balance) {
    double prior = prior_entitled;
    // An opening balance entered for this year already holds the year's weeks, so the mark is
    // raised to them and the grant comes out 0.
    if (opening_year)
        prior = std::max(prior, weeks_in_effect);
    WeeksGrant g;
    g.entitled = std::max(prior, weeks_in_effect);
    g.granted = r4(std::max(0.0, weeks_in_effect - prior));
    // With 3 weeks in effect, 2 held before, a maximum of 10 and a balance of 9.5, the grant of 1
    // is cut to 0.5 while entitled is still 3. A balance already over the maximum makes the
    // difference negative, and the outer max turns it into 0.
    if (max_balance)
        g.granted = r4(std::max(0.0, std::min(g.granted, *max_balance - balance)));
    return g;
}

std::string vacation_over_text(double used, double available, const std::string& unit) {
    if (!(used > available + 1e-09))
        return "";
    return fmt::format("Vacation {} used ({:.2f}) exceed the available balance ({:.2f} {}).", unit,
                       used, balance_shown(available), unit);
}

void vacation(const LineArgs& a, const RoundArgs&, LineState& st) {
    std::optional<std::int64_t> run_id;
    if (a.run.has("id") && !a.run.is_null("id"))
        run_id = a.run.integer("id");
    st.vac_before =
        leave_summary(a.conn, a.emp, LeaveKind::vacation, st.pay_date, vacation_carry_cap(st.emp),
                      false, run_id, true, a.reads ? &a.reads->vacation : nullptr);
    // The hourly and annual_spread paths don't set vac_entitled, so a value left in the state
    // would stand if it weren't cleared here.
    st.vac_entitled.reset();
    st.block.clear();
    const bool opening_year = opening_set_year(st.emp) == st.year;
    const double checks_before = numbers::number_or_zero(st.ytd.value("n", json(nullptr)));
    const std::optional<double> max_balance = optional_number(st.emp, "vac_max_balance");
    std::string unit;
    if (st.in_weeks) {
        const double eff = st.vac_weeks_eff.value_or(0.0);
        const std::string grant = column_text(st.emp, "vac_weeks_grant");
        if (grant == "annual_spread") {
            st.vac_acc =
                taxcalc::vacation_accrual("annual_spread", eff, st.worked, st.vac_before.balance,
                                          max_balance, false, checks_before, st.periods);
        } else {
            const double prior =
                prior_vac_entitled(a.conn, a.emp.integer("id"), st.pay_date, run_id);
            const WeeksGrant g =
                weeks_grant(eff, prior, opening_year, max_balance, st.vac_before.balance);
            st.vac_entitled = g.entitled;
            st.vac_acc = g.granted;
        }
        st.vac_used = st.vac_weeks_used.value_or(0.0);
        unit = "weeks";
    } else {
        // The first-check flag is passed on only when nothing was accrued before and no opening
        // balance was entered for this year.
        const bool first = st.vac_before.accrued == 0 && st.first_check && !opening_year;
        st.vac_acc = taxcalc::vacation_accrual(
            column_text(st.emp, "vac_method"), leave_number(st.emp, "vac_rate"), st.worked,
            st.vac_before.balance, max_balance, first, checks_before, st.periods);
        st.vac_used = st.vac_pay_hours;
        unit = "hours";
    }
    // A bonus payroll earns no vacation and records no entitlement, but vacation used on it still
    // goes through the balance check below.
    if (st.bonus_run) {
        st.vac_acc = 0.0;
        st.vac_entitled.reset();
    }
    // Vacation earned on this check can be used on it: 10 hours before plus 4 earned covers 14
    // used.
    const double avail = r4(st.vac_before.balance + st.vac_acc);
    const std::string msg = vacation_over_text(st.vac_used, avail, unit);
    if (msg.empty())
        return;
    if (numbers::truthy(a.company.has("vac_allow_negative")
                            ? db::value_json(a.company["vac_allow_negative"])
                            : json(nullptr))) {
        st.warnings.push_back(msg + " Allowed: the balance goes negative.");
    } else {
        // The text goes into both block and the warnings, so it is held as the reason for the stop
        // and also listed with the line's other messages.
        st.block = msg + " Reduce the vacation used, or turn on 'Allow negative vacation balance' "
                         "in Company Setup.";
        st.warnings.push_back(st.block);
    }
}

} // namespace tw::engine

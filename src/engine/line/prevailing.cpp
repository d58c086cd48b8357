/*
 * Finishes a line's gross pay and then tests its rate against the minimum wage.
 * `prevailing_wage_and_repayment` drives the step: prevailing-wage pay goes into gross, the result
 * is kept as `st.base_gross`, the repayment comes off, and what is left becomes `st.gross`. The
 * order matters, because percentage deductions read the base and the later steps read the reduced
 * gross. The wage check works from hours and rates instead of gross, so a repayment doesn't affect
 * it, and its result is a warning that leaves the pay unchanged.
 */
#include "engine/line/prevailing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/line/leave_hours.hpp"
#include "engine/line/notes.hpp"
#include "engine/rules/min_wage.hpp"
#include "store/row_numbers.hpp"

namespace tw::engine {
namespace {

using rounding::r2;

using db::column_text;

// A switch of the company: set when it holds anything but empty or 0.
bool is_set(const db::Row& row, std::string_view column) {
    // Text that reads as a number is judged by its value, so "0" is off; text that is no number,
    // such as "yes", is on.
    if (!row.has(column))
        return false;
    const json v = db::value_json(row[column]);
    if (v.is_null() || (v.is_string() && v.get<std::string>().empty()))
        return false;
    const std::optional<double> x = numbers::read_number(v);
    return x ? *x != 0.0 : true;
}

double sum(const std::vector<double>& weeks) {
    double total = 0.0;
    for (double h : weeks)
        total += h;
    return total;
}

// The salary a week: the salary of a full period over the periods a year, in cents.
double weekly_salary(const db::Row& emp, int periods) {
    // A salary of 2000.00 paid 26 times a year gives 2000 × 26 / 52 = 1000.00 a week.
    return rounding::r2_share(r2(line_figure(emp, "salary_per_period")), periods, 52.0);
}

// The days each of the line's typed pieces of hours was worked on: the minimum wage is the one
// in force on a day worked, not on the pay date. A line whose pieces don't match the period's
// is one piece of the whole period; a payroll without a period, its pay date.
std::vector<benefits::WorkedPiece> worked_pieces(const LineArgs& a, const LineState& st) {
    const std::string ps = column_text(a.run, "period_start").substr(0, 10);
    const std::string pe = column_text(a.run, "period_end").substr(0, 10);
    const auto first = dates::read_date(ps), last = dates::read_date(pe);
    // Unreadable or reversed dates count as no period; the pay date then stands as both first and
    // last day, with all the hours on it.
    if (!first || !last || *last < *first)
        return {{st.pay_date, st.pay_date, sum(st.weeks)}};
    if (st.weeks.size() > 1) {
        const std::vector<Piece> pieces = period_segments(a.conn, a.company, *first, *last);
        // Hours and pieces are paired by index, which is sound only when both lists have the same
        // length.
        if (pieces.size() == st.weeks.size()) {
            std::vector<benefits::WorkedPiece> out;
            for (std::size_t i = 0; i < pieces.size(); ++i)
                out.push_back(
                    {dates::iso(pieces[i].first), dates::iso(pieces[i].second), st.weeks[i]});
            return out;
        }
    }
    return {{ps, pe, sum(st.weeks)}};
}

} // namespace

void add_prevailing_wage(taxcalc::GrossPay& gp, const certpay::RequiredPay& pw,
                         const std::string& name, double worked,
                         std::vector<std::string>& warnings) {
    if (pw.salaried)
        warnings.push_back((name.empty() ? std::string("This employee") : name) +
                           " has hours on a certified payroll job but is salaried: no prevailing "
                           "wage pay was figured. Certified payroll is for hourly workers.");
    // The salaried warning above does not stop this: whatever pay and cash the caller hands in is
    // added.
    if (pw.pw_pay != 0.0 || pw.pw_cash != 0.0)
        gp.gross = r2(gp.gross + pw.pw_pay + pw.pw_cash);
    // The 0.005 keeps tiny rounding differences quiet: 40.004 job hours against 40 worked pass,
    // 40.01 bring the warning.
    if (pw.hours != 0.0 && pw.hours > worked + 0.005)
        warnings.push_back(fmt::format(
            "Certified payroll: {:.2f} hours on the job this pay period, but only {:.2f} hours "
            "worked on this payroll. Put all the hours worked in the payroll (or the Timesheet).",
            pw.hours, worked));
}

// Gross is left as it was on a bonus payroll, and the answer of 0 lets the caller record that
// nothing was recovered.
double take_repayment(taxcalc::GrossPay& gp, double recovery, bool bonus_run) {
    if (bonus_run)
        return 0.0;
    const double taken = r2(recovery);
    if (taken != 0.0)
        gp.gross = r2(gp.gross - taken);
    return taken;
}

// Taking the lowest week keeps a long week from hiding behind a short one: a weekly salary of 600
// over weeks of 40 and 50 hours gives 15.00 and 12.00, and 12.00 is checked.
double min_wage_rate(const MinWageBasis& b, const std::vector<double>& weeks) {
    const std::string method = b.salary_method.empty() ? "fixed" : b.salary_method;
    if (!b.sal_ne || method != "fww")
        return b.hourly_rate;
    std::optional<double> low;
    const json* sn_weeks = b.sn_detail && b.sn_detail->is_object() && b.sn_detail->contains("weeks")
                               ? &(*b.sn_detail)["weeks"]
                               : nullptr;
    // A prorated salary differs from the full weekly one, so the regular rates already worked out
    // for its weeks are used rather than dividing the full salary.
    if (b.prorated && sn_weeks) {
        for (const auto& w : *sn_weeks) {
            const double hours = w.contains("hours") ? numbers::number_or_zero(w["hours"]) : 0.0;
            if (hours > 0) {
                const double rr = numbers::to_number(w.value("regular_rate", json(nullptr)));
                low = low ? std::min(*low, rr) : rr;
            }
        }
    } else {
        // Weeks without hours are skipped, which also avoids dividing by zero.
        for (double h : weeks)
            if (h > 0)
                low = low ? std::min(*low, b.weekly_salary / h) : b.weekly_salary / h;
    }
    // With no hours in any week there is no lowest rate, so the hourly rate is the answer.
    return low.value_or(b.hourly_rate);
}

void prevailing_wage_and_repayment(const LineArgs& a, const RoundArgs& round, LineState& st) {
    // Cleared first, so a line without certified work, or a later round, carries no old figures.
    st.pw = PrevailingWage{};
    if (is_set(a.company, "feature_certified") && !st.bonus_run) {
        const certpay::RequiredPay pw =
            certpay::required_pay(a.conn, a.company, st.emp, column_text(a.run, "period_start"),
                                  column_text(a.run, "period_end"));
        st.pw = PrevailingWage{pw.pw_pay, pw.pw_cash,  pw.hours,
                               pw.rows,   pw.salaried, certpay::credits_json(pw.credits)};
        add_prevailing_wage(st.gp, pw, emp_name(st.emp), sum(st.weeks), st.warnings);
    }
    // Must be read between the two steps. With gross of 1000, prevailing pay of 200 and a
    // repayment of 150, the base is 1200 and `st.gross` ends at 1050.
    st.base_gross = st.gp.gross;
    st.recovery = take_repayment(st.gp, round.recovery, st.bonus_run);
    st.gross = st.gp.gross;

    // Reset before the early return, so a bonus or exempt line holds no result from an earlier
    // round.
    st.below_min.reset();
    if (st.bonus_run || st.exempt)
        return;
    MinWageBasis b;
    b.sal_ne = st.sal_ne;
    b.salary_method = column_text(st.emp, "salary_method");
    b.prorated = st.prorated;
    // Points into the line's state rather than copying; an empty calculation is passed as null,
    // which sends `min_wage_rate` to the weekly salary.
    b.sn_detail = st.sn_detail.empty() ? nullptr : &st.sn_detail;
    // Read only for salaried non-exempt employees, the one case in which `min_wage_rate` uses it.
    if (st.sal_ne)
        b.weekly_salary = weekly_salary(st.emp, st.periods);
    b.hourly_rate = line_figure(st.emp, "hourly_rate");
    const double rate = min_wage_rate(b, st.weeks);
    st.below_min =
        benefits::below_minimum_over(*st.tt_doc, st.emp, a.company, worked_pieces(a, st), rate);
    if (st.below_min)
        st.warnings.push_back(benefits::below_minimum_warning(*st.below_min));
}

} // namespace tw::engine

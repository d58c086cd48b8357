/*
 * Turns a salary per pay period into a salaried line's gross pay. salaried_exempt_pay has to run
 * first: it figures the proration both kinds of salary share, leaves it in the state, and then
 * builds the pay of an exempt line. salaried_nonexempt_pay reads that proration, lays the hours
 * out by workweek and takes salary, extra straight time and overtime premium from
 * benefits::salary_nonexempt. Each replaces gp whole for its own kind of line; a line of neither
 * kind keeps the gp it came with.
 */
#include "engine/line/salary.hpp"

#include <fmt/format.h>

#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "engine/base/line_format.hpp"
#include "engine/line/leave_hours.hpp"
#include "engine/line/proration.hpp"
#include "engine/line/run_reads.hpp"
#include "engine/line/workweeks.hpp"
#include "engine/rules/benefits_salary.hpp"
#include "timekeeping/holidays/holidays.hpp"

namespace tw::engine {
namespace {

namespace lf = line_format;

using rounding::r2;
using rounding::r4;

double hours_worked(const std::vector<double>& weeks) {
    double sum = 0.0;
    for (double h : weeks)
        sum += h;
    return r4(sum);
}

bool is_exempt(const LineState& st) {
    return st.pay_type == holidays::SALARY_EXEMPT;
}

} // namespace

// One week of zero hours is enough, since only the rate is read from the result.
double salary_regular_rate(const db::Row& emp, int periods) {
    return benefits::salary_nonexempt(emp, {0.0}, periods).regular_rate;
}

void salaried_exempt_pay(const LineArgs& a, const RoundArgs&, LineState& st) {
    st.pr.reset();
    // The payroll-wide reads serve only when they were taken for this same payroll; otherwise the
    // other overload looks up the days paid elsewhere itself.
    if (!st.bonus_run && (is_exempt(st) || st.sal_ne))
        st.pr = a.reads && a.reads->run_id == lf::id_of(a.run)
                    ? salary_proration(a.company, a.run, st.emp, &*st.inp,
                                       a.reads->paid_elsewhere_of(lf::id_of(st.emp)))
                    : salary_proration(a.conn, a.company, a.run, st.emp, &*st.inp);
    // An overridden proration stays in st.pr and its amount is still the one paid, but the line
    // doesn't count as prorated: it gets the full-salary message and no weekly coverage.
    st.prorated = st.pr && !st.pr->override_;
    // Non-exempt lines leave only now, because salaried_nonexempt_pay needs the proration set
    // above.
    if (!is_exempt(st))
        return;
    st.full_salary = st.bonus_run ? 0.0 : r2(line_figure(st.emp, "salary_per_period"));
    const double salary = st.pr ? st.pr->amount : st.full_salary;
    const double bonus_amt = r2(line_figure(st.inp, "bonus"));
    taxcalc::GrossPay gp;
    // The hours are recorded for an exempt line but have no effect on its pay.
    gp.reg_hours = hours_worked(st.weeks);
    gp.reg_pay = salary;
    gp.bonus = bonus_amt;
    gp.gross = r2(salary + bonus_amt);
    st.gp = gp;
    if (st.bonus_run)
        return;
    if (st.prorated)
        st.warnings.push_back(fmt::format(
            "Salaried exempt: {} of the {} salary is paid, prorated for the part of "
            "the pay period worked (calculation below). Sick, vacation and holiday time are part "
            "of the salary (balances still go down); a holiday closure never reduces it.",
            money::dollars(salary), money::dollars(st.full_salary)));
    else
        st.warnings.push_back(fmt::format(
            "Salaried exempt: the full salary of {} is paid. Sick, vacation and holiday time "
            "are part of the salary (balances still go down); a holiday closure never reduces it.",
            money::dollars(salary)));
    // Both must be zero, so a real salary prorated down to nothing isn't reported as missing.
    if (salary == 0.0 && st.full_salary == 0.0)
        st.warnings.push_back("Salary per pay period is 0 - set it on the employee's page.");
    // Tests the full salary, so a partial period alone doesn't bring up this warning.
    if (auto w = benefits::exempt_salary_warning(*st.tt_doc, a.company, st.full_salary, st.periods);
        w && !w->empty())
        st.warnings.push_back(*w);
}

void salaried_nonexempt_pay(const LineArgs& a, const RoundArgs&, LineState& st) {
    // regular_rate reads these weeks later, so none may remain from an earlier round.
    st.sn_weeks.clear();
    if (!st.sal_ne) {
        st.sn_detail = json::object();
        return;
    }
    std::vector<SalariedWeek> ww;
    if (!st.bonus_run)
        ww = salaried_workweeks(a.conn, a.company, a.run, st.emp.integer("id"), st.weeks, st.ot_wk,
                                st.typed_ot ? &*st.typed_ot : nullptr, a.cache);
    std::vector<double> hours;
    benefits::SalaryWeeks more;
    // The lists run in parallel, one entry a week in the same order; a week added to one must be
    // added to all.
    for (const auto& w : ww) {
        more.week_starts.push_back(w.start);
        more.prior_hours.push_back(w.prior);
        more.owed_ot.push_back(w.ot);
        hours.push_back(w.hours);
    }
    // Coverage follows the order of week_starts: a week employed for 2 of its 5 scheduled workdays
    // gives 0.4.
    if (st.prorated)
        for (double c :
             salary_week_coverage(*st.pr, more.week_starts, parse_date(a.run.text("period_end"))))
            more.coverage.emplace_back(c);
    // Tests st.pr, not st.prorated, so an overridden proration hands over its amount too.
    if (st.pr)
        more.salary = st.pr->amount;
    const benefits::SalaryNonexempt sn =
        benefits::salary_nonexempt(st.emp, hours, st.periods, st.bonus_run, st.ot.multiplier,
                                   st.ot.weekly_threshold_hours, more);
    st.sn_weeks = sn.weeks;
    const double bonus_amt = r2(line_figure(st.inp, "bonus"));
    const double hrs = hours_worked(st.weeks);
    taxcalc::GrossPay gp;
    gp.reg_hours = r4(hrs - sn.ot_hours);
    gp.ot_hours = sn.ot_hours;
    // Straight time beyond the salary goes in regular pay, and ot_pay holds the premium alone. A
    // salary of $1,000.00 with $75.00 extra straight time and a $37.50 premium gives reg_pay
    // $1,075.00, ot_pay $37.50 and, without a bonus, gross $1,112.50.
    gp.reg_pay = r2(sn.salary + sn.extra_straight);
    gp.ot_pay = sn.ot_premium;
    gp.ot_premium = sn.ot_premium;
    gp.bonus = bonus_amt;
    gp.gross = r2(sn.salary + sn.extra_straight + sn.ot_premium + bonus_amt);
    st.gp = gp;
    if (!st.bonus_run) {
        if (sn.method == "fww") {
            st.warnings.push_back(
                fmt::format("Salaried non-exempt, fluctuating workweek: salary {} ({} a week) "
                            "covers all hours; overtime premium {}. {}",
                            money::dollars(sn.salary), money::dollars(sn.weekly),
                            money::dollars(sn.ot_premium), benefits::FWW_CAVEAT));
        } else {
            // %g drops trailing zeros, so the message reads 40 or 37.5 hours, not 40.000000.
            char fixed[64];
            std::snprintf(fixed, sizeof fixed, "%g", sn.fixed);
            st.warnings.push_back(fmt::format(
                "Salaried non-exempt: salary {} covers {} hours a week{} (regular rate "
                "${:.4f}); extra straight time {}, overtime premium {}. Sick, vacation "
                "and holiday hours are within the salary.",
                money::dollars(sn.salary), fixed,
                st.prorated ? ", fewer in a week only partly paid (prorated)" : "", sn.regular_rate,
                money::dollars(sn.extra_straight), money::dollars(sn.ot_premium)));
        }
    }
    for (const auto& line : sn.lines)
        st.warnings.push_back(line);
    // Looks at the stored salary as well, so one prorated to zero draws no warning.
    if (sn.salary == 0.0 && !st.bonus_run && line_figure(st.emp, "salary_per_period") == 0.0)
        st.warnings.push_back("Salary per pay period is 0 - set it on the employee's page.");
    st.sn_detail = sn.to_json();
}

} // namespace tw::engine

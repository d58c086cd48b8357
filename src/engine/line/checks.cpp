/*
 * Compares a line's worked out hours and salary with what is known of the pay period, and reports
 * through the warnings and blocks of LineState. hour_checks needs the pay type, week hours,
 * vacation hours and proration to be in the state already; besides its messages it leaves hol_chk
 * and leave_over_holiday there for later steps. The holiday check has to come before the
 * scheduled-hours check, because a holiday message silences the latter.
 */
#include "engine/line/checks.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "engine/line/leave_hours.hpp"
#include "engine/line/notes.hpp"
#include "engine/line/paid_elsewhere.hpp"
#include "engine/line/prefill.hpp"
#include "engine/line/proration.hpp"
#include "engine/line/run_reads.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/holidays/holidays.hpp"

namespace tw::engine {
namespace {

using db::column_text;

double sum(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v)
        s += x;
    return s;
}

} // namespace

// One bad entry makes the whole result 0 instead of being skipped: a partial sum would be too low
// and would raise false warnings. [40, 38.5] gives 78.5, while [40, null] gives 0, which
// hour_checks takes as no schedule to compare with.
double scheduled_base(const std::string& sched_base) {
    json list;
    try {
        list = stored_json::loads(sched_base);
    } catch (const std::exception&) {
        return 0.0; // an unreadable pre-fill turns the check off
    }
    if (!list.is_array())
        return 0.0;
    double total = 0.0;
    for (const auto& e : list) {
        const auto v = numbers::read_number(e);
        if (!v || !std::isfinite(*v))
            return 0.0;
        total += *v;
    }
    return total;
}

std::string full_salary_block(const std::string& name, const std::string& head, bool tick_caused) {
    const std::string why =
        tick_caused ? "'Pay full salary this time' is ticked on this line, so those days would be "
                      "paid twice: untick it, or click"
                    : "A salary isn't split by days, so those days would be paid twice: click";
    std::string middle = head;
    const std::string who = name + " was";
    // The sentence already opens with the name, so "Ann Lee was already paid" inside `head`
    // becomes "they were already paid". A head worded differently is used as it is.
    if (const auto at = middle.find(who); at != std::string::npos)
        middle.replace(at, who.size(), "they were");
    return name + "'s full salary for this period would be paid, but " + middle + ". " + why +
           " \"Leave " + name + " out of this payroll\" above the hours (or untick Pay?).";
}

void hour_checks(const LineArgs& a, const RoundArgs&, LineState& st) {
    const bool exempt = st.pay_type == holidays::SALARY_EXEMPT;
    const std::string ps = column_text(a.run, "period_start");
    const std::string pe = column_text(a.run, "period_end");

    // 1. a hire or termination inside the period (a prorated exempt salary says it already)
    if (!exempt && !st.bonus_run) {
        const std::string note = partial_period_note(st.emp, ps, pe);
        if (!note.empty())
            st.warnings.push_back(note);
    }

    // 2. what the run set-up did about days paid in another pay group
    if (const std::string paid_note = column_text(st.inp, "paid_note"); !paid_note.empty())
        st.warnings.push_back(paid_note);

    // 3. a full salary over days another pay group already paid
    const bool full_partial = salary_full_partial(&a.company);
    // The tick is read from the proration record, so without one it counts as not ticked.
    const bool ticked = st.pr && st.pr->override_;
    if ((exempt || st.sal_ne) && !st.bonus_run && (full_partial || ticked) &&
        !column_text(a.run, "id").empty()) {
        const std::int64_t emp_id = st.emp.integer("id");
        std::optional<PaidElsewhere> other;
        // Reads prepared for the whole run are used when they belong to this run, and finding
        // nothing there means nothing was paid elsewhere. Otherwise the database is asked for this
        // one employee.
        if (a.reads && a.reads->run_id == a.run.integer("id")) {
            if (const PaidElsewhere* read = a.reads->paid_elsewhere_of(emp_id))
                other = *read;
        } else {
            for (auto& [id, paid] :
                 paid_in_other_groups(a.conn, a.run, std::vector<std::int64_t>{emp_id}))
                if (id == emp_id) {
                    other = std::move(paid);
                    break;
                }
        }
        if (other) {
            const std::string nm = emp_name(st.emp);
            // The tick is named as the cause just when the company setting would not pay the full
            // salary anyway; otherwise unticking it would not help.
            st.blocks.push_back(
                full_salary_block(nm, paid_elsewhere_head(nm, *other), ticked && !full_partial));
        }
    }

    // 4. sick or vacation hours that also pay a holiday's scheduled hours
    const double worked = sum(st.weeks);
    const double sick = line_figure(st.inp, "sick_hours");
    // Vacation kept in weeks is passed as 0 hours, so for such a line the overlap is judged
    // without its vacation.
    st.hol_chk = holiday_overlap(a.conn, a.company, a.run, st.emp, st.inp, worked, sick,
                                 st.in_weeks ? 0.0 : st.vac_pay_hours);
    // Cleared first so that an answer from an earlier round does not outlive a change in the
    // hours.
    st.leave_over_holiday.reset();
    const bool hol_text = st.hol_chk && !st.hol_chk->text.empty();
    if (st.hol_chk && st.hol_chk->block)
        st.leave_over_holiday = st.hol_chk->ticked ? "ticked" : "block";
    if (hol_text) {
        // An overlap the user has accepted with the tick is downgraded from a block to a warning,
        // while leave_over_holiday still records it as "ticked".
        if (st.hol_chk->block && !st.hol_chk->ticked)
            st.blocks.push_back(st.hol_chk->text);
        else
            st.warnings.push_back(st.hol_chk->text);
    }

    // 5. hours worked plus paid leave above the scheduled hours of the pre-fill
    const std::string sched_base = column_text(st.inp, "sched_base");
    if (sched_base.empty() || exempt || hol_text)
        return;
    const double sched = scheduled_base(sched_base);
    // Hours worked past the schedule alone are overtime, not leave paid twice: the warning is
    // only for a line that pays leave.
    const double leave = sick + st.vac_pay_hours + line_figure(st.inp, "holiday_hours");
    const double paid = worked + leave;
    // With 80 scheduled, 76 worked and 8 of leave, 84 is paid and the warning appears; 84 worked
    // with no leave passes. The small margins absorb rounding in the sums.
    if (sched == 0.0 || !(leave > 0.005) || !(paid > sched + 0.01))
        return;
    const std::string start =
        fmt::format("Hours worked plus paid leave ({:.2f}) are more than the scheduled {:.2f} "
                    "hours for the period. ",
                    paid, sched);
    st.warnings.push_back(
        start + (prefilled_untouched(a.company, st.inp)
                     ? "Leave hours were typed on this payroll; Tallyworth did not take them out "
                       "of the scheduled hours - check them."
                     : "The hours worked were changed by hand, so Tallyworth did not take the "
                       "leave out of them - check them."));
}

} // namespace tw::engine

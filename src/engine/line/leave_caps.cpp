/*
 * Compares the leave on a line with what its pay period can hold, then closes the line's blocking.
 * leave_limits_and_block copies the figures it needs from the round's state into LeaveCapFacts, so
 * leave_cap_texts decides from plain values and returns at most one text. That text joins the
 * blocks earlier steps left in the state. The step has to run after the steps that add blocks, and
 * once a round, since a second run would repeat the texts.
 */
#include "engine/line/leave_caps.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/decimal.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/line/notes.hpp"
#include "engine/line/sick.hpp"

namespace tw::engine {

using rounding::r2;
using rounding::r4;

namespace {

// The holiday hours the cap counts: those inside the schedule when a holiday was checked.
double holiday_hours_of(const LeaveCapFacts& f) {
    // A check's figure replaces the line's holiday hours altogether, even when it is 0.
    return f.hol_chk ? f.hol_chk->hol_in_sched : f.holiday_hours;
}

// The sick, vacation and holiday hours the cap's hours hold.
double leave_hours_of(const LeaveCapFacts& f) {
    return r2(f.vac_pay_hours + f.sick_hours + holiday_hours_of(f));
}

} // namespace

bool cap_hours_asked(const LeaveCapFacts& f) {
    // a cap of hours is above 0, so no hours over it can be found in no more than 0.005
    return leave_hours_of(f) > 0.005;
}

// The first test that applies returns, so a line over its weeks isn't also told about its hours.
// The 1e-09 lets pass a fraction of a week that floating point puts a hair over the cap.
std::vector<std::string> leave_cap_texts(const LeaveCapFacts& f,
                                         const std::function<std::string()>& names) {
    const PeriodCap& cap = f.cap;
    if (f.in_weeks && f.vac_weeks_used > cap.weeks + 1e-09)
        return {fmt::format("{} payroll: at most {} of vacation can be paid in this payroll for "
                            "{}; the rest ({}) stays in the balance for later payrolls.",
                            cap.label, text::quantity(cap.weeks, "week", {}, 4), f.who,
                            text::quantity(r4(f.vac_weeks_used - cap.weeks), "week", {}, 4))};
    if (!f.in_weeks && f.vacation_unit == "weeks" && f.vacation_weeks > cap.weeks + 1e-09)
        return {fmt::format("{} payroll: at most {} of vacation can be paid in this payroll for "
                            "{}; the rest stays in the balance for later payrolls.",
                            cap.label, text::quantity(cap.weeks, "week", {}, 4), f.who)};
    // a day paid twice beside a holiday already holds the line with the holiday check's own text
    if (f.hol_chk && f.hol_chk->block && !f.hol_chk->ticked)
        return {};

    const bool owed_both = f.hol_chk && f.hol_chk->block && f.hol_chk->ticked;
    const double hol_h = holiday_hours_of(f);
    const double leave = leave_hours_of(f);
    // Example: 1 week used and paid as 45 hours, under a cap of 2 weeks and 80 hours, gives 45 × 2
    // / 1 = 90, so the cap rises to 90. At 35 hours a week the result is 70 and the cap stays 80.
    double cap_h = cap.hours;
    // weeks are paid at the employee's average week, which may hold more hours than the schedule
    if (f.in_weeks && f.vac_weeks_used > 0 && f.vac_pay_hours > 0)
        cap_h =
            std::max(cap_h, rounding::exact(2, {f.vac_pay_hours, cap.weeks}, {f.vac_weeks_used}));
    // A cap of 0 hours sets no limit here, and an excess of up to 0.005 hours counts as rounding.
    if (!(cap_h > 0 && leave > cap_h + 0.005))
        return {};
    // This wording shows only when no holiday hours count, since the holiday case below returns
    // first. Vacation is named alone when it breaks the cap by itself.
    const std::string what = f.vac_pay_hours > cap_h + 0.005 ? "vacation"
                             : owed_both                     ? "sick and vacation time"
                                                             : "sick, vacation and holiday time";
    const double over = r2(leave - cap_h);
    // With a 40-hour cap, 8 holiday hours and 40 of vacation, leave is 48: 32 hours fit and 8 are
    // over. Holiday hours above the cap would make the room negative, so it stops at 0.
    if (hol_h > 0) {
        const std::string hn = names ? names() : std::string();
        return {fmt::format(
            "{} payroll: at most {} ({:.2f} h) of sick, vacation and holiday time can be paid in "
            "this payroll for {}. The {:.2f} h of holiday{} already paid is part of this pay "
            "period, so at most {:.2f} h of sick and vacation time fits; the rest ({:.2f} h) stays "
            "in the balance for later payrolls.",
            cap.label, cap.span, cap_h, f.who, hol_h, hn.empty() ? "" : " (" + hn + ")",
            std::max(0.0, r2(cap_h - hol_h)), over)};
    }
    return {fmt::format("{} payroll: at most {} ({:.2f} h) of {} can be paid in this payroll for "
                        "{}; the rest ({:.2f} h) stays in the balance for later payrolls.",
                        cap.label, cap.span, cap_h, what, f.who, over)};
}

std::string join_block(const std::string& vacation_block, const std::vector<std::string>& blocks) {
    std::vector<std::string> parts;
    if (!vacation_block.empty())
        parts.push_back(vacation_block);
    for (const auto& b : blocks)
        if (!b.empty())
            parts.push_back(b);
    return text::join(parts, " ");
}

void leave_limits_and_block(const LineArgs& a, const RoundArgs&, LineState& st) {
    // Only the limits are skipped for a bonus payroll or a final paycheck; the closing below runs
    // either way.
    if (!st.bonus_run && !final_pay(st.emp, a.run)) {
        std::optional<Proration> share;
        if (st.prorated && st.pr)
            share = Proration{static_cast<int>(st.pr->num), static_cast<int>(st.pr->den),
                              st.pr->paid_days};
        LeaveCapFacts f;
        f.who = emp_name(st.emp);
        f.in_weeks = st.in_weeks;
        f.vac_weeks_used = st.vac_weeks_used.value_or(0.0);
        f.vac_pay_hours = st.vac_pay_hours;
        f.vacation_unit =
            st.inp.has("vacation_unit") ? db::value_text(st.inp["vacation_unit"]) : "";
        f.vacation_weeks = leave_number(st.inp, "vacation_weeks");
        f.sick_hours = leave_number(st.inp, "sick_hours");
        f.holiday_hours = leave_number(st.inp, "holiday_hours");
        f.hol_chk = st.hol_chk;
        f.cap = period_cap(a.company, a.run, st.emp, share, cap_hours_asked(f));
        std::optional<std::int64_t> run_id;
        if (a.run.has("id") && !a.run.is_null("id"))
            run_id = a.run.integer("id");
        const std::int64_t emp_id = a.emp.integer("id");
        // The lambda holds references to locals, which works because leave_cap_texts calls it
        // before returning and keeps no copy. It also puts off the holiday lookup until a text
        // needs the names.
        for (auto& t : leave_cap_texts(f, [&] { return holidays_named(a.conn, run_id, emp_id); }))
            st.blocks.push_back(std::move(t));
    }
    // The text already in st.block isn't copied to the warnings here; it only leads the joined
    // text.
    for (const auto& b : st.blocks)
        st.warnings.push_back(b);
    st.block = join_block(st.block, st.blocks);
}

} // namespace tw::engine

/*
 * Raises the overtime already figured on a line when other pay lifts the regular rate behind it.
 * regular_rate runs the stages in order: first the typed bonus and the premium over the whole
 * period, then either a bonus payroll's spread over past workweeks or, on an ordinary payroll,
 * each week's other checks and last the certified jobs. Each stage adds its extra pay to the gross
 * and to ot_regrate alike, so the two stay in step, and puts its arithmetic in the warnings. The
 * line's weeks, overtime hours and holiday premium must already be in the state.
 */
#include "engine/line/regular_rate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/line/job_overtime.hpp"
#include "engine/line/leave_hours.hpp"
#include "engine/line/tipped_rate.hpp"
#include "engine/line/workweeks.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/workweeks/split.hpp"

namespace tw::engine {
namespace {

using db::column_text;
using rounding::r2;

} // namespace

// Changes `gp` in place but only returns the overtime raise, so the caller has to store it. With a
// bonus of $100, 50 hours worked, 10 of them overtime, and a multiplier of 1.5, the raise is 0.5 x
// 100 x 10 / 50 = $10.00, and gross grows by $110.00 in all.
RegularRateRaise raise_regular_rate(taxcalc::GrossPay& gp, double bonus_nd_typed, double noncred,
                                    double hours_worked, bool exempt, double multiplier) {
    RegularRateRaise out;
    out.bonus_nd = r2(bonus_nd_typed);
    // The bonus goes in ahead of the exempt and overtime tests, because it is paid even where it
    // raises no overtime.
    if (out.bonus_nd != 0.0) {
        gp.bonus = r2(gp.bonus + out.bonus_nd);
        gp.gross = r2(gp.gross + out.bonus_nd);
    }
    // The hours worked are the divisor of the raise, so a line without any has to leave here.
    if (exempt || !(gp.ot_hours > 0) || !(hours_worked > 0) ||
        (out.bonus_nd == 0.0 && noncred == 0.0))
        return out;
    // half the extra pay an hour worked, times the overtime hours: one exact figure, rounded once
    out.ot_regrate =
        rounding::exact(2, {multiplier - 1, out.bonus_nd + noncred, gp.ot_hours}, {hours_worked});
    // A raise under half a cent rounds to zero and leaves no warning: $0.10 over 40.5 hours with
    // 0.5 overtime is about $0.0006.
    if (out.ot_regrate == 0.0)
        return out;
    gp.gross = r2(gp.gross + out.ot_regrate);
    std::string why;
    if (out.bonus_nd != 0.0)
        why = fmt::format("a nondiscretionary bonus of {}", money::dollars(out.bonus_nd));
    if (noncred != 0.0)
        why += fmt::format("{}a holiday premium under 1.5x of {}", why.empty() ? "" : " and ",
                           money::dollars(noncred));
    out.warning = fmt::format(
        "Overtime on the regular rate: ${:.2f} extra, because {} raises the regular rate for the "
        "{:.2f} overtime hours (half of {} / {:.2f} hours worked, times {:.2f} overtime "
        "hours, 29 CFR 778.209).",
        out.ot_regrate, why, gp.ot_hours, money::dollars(out.bonus_nd + noncred), hours_worked,
        gp.ot_hours);
    return out;
}

// Serves both the other checks' overtime and the certified jobs', so it adds to what ot_regrate
// already holds. With nothing extra the explanation is dropped as well.
void add_sister_company_overtime(taxcalc::GrossPay& gp, double& ot_regrate, double extra,
                                 const std::string& text, std::vector<std::string>& warnings) {
    if (extra == 0.0)
        return;
    ot_regrate = r2(ot_regrate + extra);
    gp.gross = r2(gp.gross + extra);
    warnings.push_back(text);
}

namespace {

// An earned bonus paid on a bonus payroll belongs to the workweeks of the payroll's period,
// shared by the hours worked there as the finished checks paid them (29 CFR 778.209): each
// week's share raises its regular rate, so its overtime hours are owed half the raise more.
void bonus_payroll_overtime(const LineArgs& a, LineState& st) {
    // Relies on st.bonus_nd, which regular_rate sets just before the call; the bonus itself is
    // already in gross by then.
    if (!st.bonus_run || st.exempt || !(st.bonus_nd > 0))
        return;
    const Date ps = parse_date(column_text(a.run, "period_start").substr(0, 10));
    const Date pe = parse_date(column_text(a.run, "period_end").substr(0, 10));
    const std::int64_t run_id = a.run.has("id") && !a.run.is_null("id") ? a.run.integer("id") : 0;
    const auto by_week = timeclock::period_hours(a.conn, a.company, st.emp, ps, pe, run_id);
    double period = 0.0;
    std::set<std::string> weeks;
    for (const auto& [wk, h] : by_week) {
        period += h;
        weeks.insert(wk);
    }
    // Half a ten-thousandth of an hour counts as none, which also keeps the divisions by `period`
    // below from a zero. The bonus stays paid; only its overtime is left out.
    if (!(period > 0.00005)) {
        st.warnings.push_back(fmt::format(
            "Earned bonus of {}: no finished paycheck paid hours worked from {} to {}, so it "
            "raises the overtime of no workweek. If it was earned in weeks with overtime, pay "
            "their overtime on the regular rate with a correction.",
            money::dollars(st.bonus_nd), dates::us(ps), dates::us(pe)));
        return;
    }
    const auto sibling = [&](const db::Row& e, const std::set<std::string>& wks) {
        return sibling_hours(a.conn, a.company, e, wks);
    };
    timeclock::LedgerOf of;
    of.run_id = run_id;
    of.period_start = dates::iso(ps);
    of.period_end = dates::iso(pe);
    of.threshold = st.ot.weekly_threshold_hours;
    const auto ledger = timeclock::week_ledger(a.conn, a.company, st.emp, weeks, of, sibling);
    double running = 0.0;
    std::vector<std::string> parts;
    // Two different hour counts are at work: `h`, the week's hours from period_hours, sets its
    // share of the bonus, while the ledger's `total` decides its overtime and the hours the share
    // is spread over. A week the ledger doesn't list falls back to `h`.
    for (const auto& [wk, h] : by_week) {
        const auto l = ledger.find(wk);
        const double total = l != ledger.end() ? l->second.hours : h;
        const double ot = std::max(0.0, total - st.ot.weekly_threshold_hours);
        double add = 0.0;
        // A $180 bonus over weeks of 50 and 40 hours gives the first $100, or $2 more an hour; at
        // a threshold of 40 and a multiplier of 1.5 its 10 overtime hours are owed $10.00. The
        // second week has no overtime and adds nothing.
        if (ot > 0 && total > 0) {
            // (multiplier - 1) x bonus x week's hours / period's hours x overtime / week's hours
            add = rounding::exact(8, {st.ot.multiplier - 1, st.bonus_nd, h, ot}, {period, total});
            running += add;
            parts.push_back(fmt::format(
                "week of {}: {} of the bonus ({:.2f} of {:.2f} hours) / {:.2f} hours = ${:.4f} "
                "an hour more, x half x {:.2f} overtime hours",
                dates::us(parse_date(wk)),
                money::dollars(rounding::exact(2, {st.bonus_nd, h}, {period})), h, period, total,
                rounding::exact(4, {st.bonus_nd, h}, {period, total}), ot));
        }
        // Weeks without overtime are recorded too, with an ot_pay of 0, so the shares account for
        // the whole bonus.
        st.bonus_weeks.push_back(json{{"week", wk},
                                      {"share", rounding::exact(4, {st.bonus_nd, h}, {period})},
                                      {"ot_pay", rounding::exact(4, {add})}});
    }
    // Weekly amounts are summed at eight places and brought to cents only here, so rounding
    // doesn't build up week by week.
    const double extra = rounding::exact(2, {running});
    if (extra == 0.0)
        return;
    st.ot_regrate = r2(st.ot_regrate + extra);
    st.gp.gross = r2(st.gp.gross + extra);
    st.warnings.push_back(fmt::format(
        "Overtime on the regular rate: {} extra, because the earned bonus of {} belongs to the "
        "workweeks it was earned in, shared by the hours paid from {} to {}, and raises their "
        "regular rate ({}; 29 CFR 778.209).",
        money::dollars(extra), money::dollars(st.bonus_nd), dates::us(ps), dates::us(pe),
        text::join(parts, "; ")));
}

// A salaried non-exempt line's workweeks, each at the salary's regular rate there, against the
// week's other checks: an earned bonus, a holiday premium under 1.5x or a higher rate they paid
// raises the rate its overtime hours are owed.
SisterAdjustment salaried_week_checks(const LineArgs& a, const LineState& st) {
    // `weeks` and `rates` are filled together: each week passed on needs its own regular rate
    // under the same key. A week with no date or no overtime has nothing to raise and is left out
    // of both.
    std::vector<OvertimeWeek> weeks;
    std::map<std::string, double> rates;
    for (const auto& w : st.sn_weeks) {
        if (!w.week || !(w.ot_hours > 0))
            continue;
        weeks.push_back({*w.week, 0.0, w.hours, w.ot_hours});
        rates[*w.week] = w.regular_rate;
    }
    if (weeks.empty())
        return {};
    return week_checks_regular_rate(a.conn, a.company, a.run, st.emp, std::move(weeks), rates,
                                    st.ot.multiplier);
}

} // namespace

// Adds to st.gp in place, so gp has to be figured anew before this runs again, or the bonus would
// be counted twice. The fields cleared first would otherwise keep an earlier round's figures when
// a return below skips their stage.
void regular_rate(const LineArgs& a, const RoundArgs&, LineState& st) {
    st.weighted_weeks = json::array();
    st.bonus_weeks = json::array();
    st.tip_regular = 0.0;
    double hours_worked = 0.0;
    for (double h : st.weeks)
        hours_worked += h;
    RegularRateRaise r =
        raise_regular_rate(st.gp, line_figure(st.inp, "bonus_nd"), st.prem.noncreditable,
                           hours_worked, st.exempt, st.ot.multiplier);
    // Assigned, not added: this starts ot_regrate afresh for the round, and the later stages add
    // to it.
    st.bonus_nd = r.bonus_nd;
    st.ot_regrate = r.ot_regrate;
    if (!r.warning.empty())
        st.warnings.push_back(r.warning);
    if (st.bonus_run) {
        bonus_payroll_overtime(a, st);
        return;
    }
    // a tipped employee's hours count at the cash wage and the tip credit taken together
    if (st.tipped && !st.exempt && !st.sal_ne)
        st.tip_regular = tipped_rates(*st.tt_doc, st.emp, st.pay_date, st.ot.multiplier).regular;
    // the week's other checks' hours and pay count workweek by workweek
    if (st.exempt || !(st.gp.ot_hours > 0))
        return;
    // A salaried non-exempt line brings the workweeks its salary was figured on; another line
    // passes its overtime weeks and any typed overtime. An untipped employee passes no tip rate at
    // all, not the 0 left in tip_regular.
    const SisterAdjustment xr =
        st.sal_ne ? salaried_week_checks(a, st)
                  : other_company_regular_rate(
                        a.conn, a.company, a.run, st.emp, st.ot_wk,
                        st.typed_ot ? &*st.typed_ot : nullptr, st.ot.multiplier, a.cache,
                        st.tipped ? std::optional<double>(st.tip_regular) : std::nullopt);
    add_sister_company_overtime(st.gp, st.ot_regrate, xr.extra, xr.text, st.warnings);
    // hours on certified jobs at their higher rates raise the week's regular rate too
    const bool certified = a.company.has("feature_certified") &&
                           numbers::truthy(db::value_json(a.company["feature_certified"]));
    // Job rates are weighed against the employee's hourly_rate, so only untipped hourly lines go
    // on from here.
    if (!certified || st.tipped || st.sal_ne)
        return;
    const auto weeks = line_workweeks(a.conn, a.company, a.run, st.emp, st.weeks, st.ot_wk,
                                      st.typed_ot ? &*st.typed_ot : nullptr,
                                      st.ot.weekly_threshold_hours, a.cache);
    const SisterAdjustment jr =
        weighted_job_overtime(a.conn, a.company, a.run, st.emp, weeks,
                              line_figure(st.emp, "hourly_rate"), st.ot.multiplier);
    add_sister_company_overtime(st.gp, st.ot_regrate, jr.extra, jr.text, st.warnings);
    // Kept only when the jobs added pay; otherwise the list stays the empty array set at the top.
    if (jr.extra != 0.0)
        st.weighted_weeks = jr.weeks;
}

} // namespace tw::engine

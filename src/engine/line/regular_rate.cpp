#include "engine/line/regular_rate.hpp"

#include <fmt/format.h>

#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "engine/line/job_overtime.hpp"
#include "engine/line/leave_hours.hpp"
#include "engine/line/tipped_rate.hpp"

namespace tw::engine {
namespace {

using rounding::r2;

} // namespace

RegularRateRaise raise_regular_rate(taxcalc::GrossPay& gp, double bonus_nd_typed, double noncred,
                                    double hours_worked, bool exempt, double multiplier) {
    RegularRateRaise out;
    out.bonus_nd = r2(bonus_nd_typed);
    if (out.bonus_nd != 0.0) {
        gp.bonus = r2(gp.bonus + out.bonus_nd);
        gp.gross = r2(gp.gross + out.bonus_nd);
    }
    if (exempt || !(gp.ot_hours > 0) || !(hours_worked > 0) ||
        (out.bonus_nd == 0.0 && noncred == 0.0))
        return out;
    // half the extra pay an hour worked, times the overtime hours: one exact figure, rounded once
    out.ot_regrate =
        rounding::exact(2, {multiplier - 1, out.bonus_nd + noncred, gp.ot_hours}, {hours_worked});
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

void add_sister_company_overtime(taxcalc::GrossPay& gp, double& ot_regrate, double extra,
                                 const std::string& text, std::vector<std::string>& warnings) {
    if (extra == 0.0)
        return;
    ot_regrate = r2(ot_regrate + extra);
    gp.gross = r2(gp.gross + extra);
    warnings.push_back(text);
}

void regular_rate(const LineArgs& a, const RoundArgs&, LineState& st) {
    st.weighted_weeks = json::array();
    double hours_worked = 0.0;
    for (double h : st.weeks)
        hours_worked += h;
    RegularRateRaise r =
        raise_regular_rate(st.gp, line_figure(st.inp, "bonus_nd"), st.prem.noncreditable,
                           hours_worked, st.exempt, st.ot.multiplier);
    st.bonus_nd = r.bonus_nd;
    st.ot_regrate = r.ot_regrate;
    if (!r.warning.empty())
        st.warnings.push_back(r.warning);
    // the week's other checks' hours and pay count workweek by workweek, for hourly work only
    if (st.exempt || st.sal_ne || st.bonus_run || !(st.gp.ot_hours > 0))
        return;
    const SisterAdjustment xr = other_company_regular_rate(
        a.conn, a.company, a.run, st.emp, st.ot_wk, st.typed_ot ? &*st.typed_ot : nullptr,
        st.ot.multiplier, a.cache);
    add_sister_company_overtime(st.gp, st.ot_regrate, xr.extra, xr.text, st.warnings);
    // hours on certified jobs at their higher rates raise the week's regular rate too
    const bool certified = a.company.has("feature_certified") &&
                           numbers::truthy(db::value_json(a.company["feature_certified"]));
    if (!certified || st.tipped)
        return;
    const auto weeks = line_workweeks(a.conn, a.company, a.run, st.emp, st.weeks, st.ot_wk,
                                      st.typed_ot ? &*st.typed_ot : nullptr,
                                      st.ot.weekly_threshold_hours, a.cache);
    const SisterAdjustment jr =
        weighted_job_overtime(a.conn, a.company, a.run, st.emp, weeks,
                              line_figure(st.emp, "hourly_rate"), st.ot.multiplier);
    add_sister_company_overtime(st.gp, st.ot_regrate, jr.extra, jr.text, st.warnings);
    if (jr.extra != 0.0)
        st.weighted_weeks = jr.weeks;
}

} // namespace tw::engine

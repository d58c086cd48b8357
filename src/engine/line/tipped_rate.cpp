/*
 * Prices overtime whose regular rate is not the plain hourly rate. The tipped part swaps the
 * overtime figures in an existing GrossPay. The rest finds the extra due when a week's other
 * paychecks were paid at a higher rate: the entry points gather the workweeks, against_week_checks
 * reads the other checks from the ledger, and other_company_extra does the arithmetic and the
 * text. The result is returned as a SisterAdjustment; nothing here adds it to the pay.
 */
#include "engine/line/tipped_rate.hpp"
#include "core/decimal.hpp"
#include "core/money.hpp"
#include "engine/line/leave_hours.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/line/workweeks.hpp"
#include "engine/rules/benefits.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/workweeks/split.hpp"

namespace tw::engine {
namespace {

using rounding::r2;

using db::column_text;

double column_number(const db::Row& row, std::string_view column) {
    return line_figure(row, column);
}

} // namespace

TippedRates tipped_rates(const json& tt, const db::Row& emp, std::string_view on,
                         double multiplier) {
    return tipped_rates_at(tt, emp, column_number(emp, "hourly_rate"), on, multiplier);
}

// Replaces only the overtime figures and rebuilds gross from the six parts listed, so tips or
// correction pay added to gross before this call would be lost.
void tipped_overtime(taxcalc::GrossPay& gp, const TippedRates& tip, double multiplier) {
    gp.ot_pay = tipped_ot_pay(gp.ot_hours, tip);
    gp.ot_premium = tipped_ot_premium(gp.ot_hours, tip, multiplier);
    gp.gross = r2(gp.reg_pay + gp.ot_pay + gp.sick_pay + gp.vac_pay + gp.holiday_pay + gp.bonus);
}

// Works week by week and skips weeks without overtime or without other hours and pay. A week where
// the other job pays less gives a negative amount, which is dropped rather than set against
// another week's extra. With no extra at all the texts stay empty.
SisterAdjustment other_company_extra(const std::vector<OvertimeWeek>& weeks,
                                     const SiblingHours& other, double own_rate, double multiplier,
                                     const char* whose,
                                     const std::map<std::string, double>* rates) {
    SisterAdjustment adj;
    double running = 0.0;
    std::vector<std::string> parts;
    for (const auto& w : weeks) {
        if (!(w.ot > 0))
            continue;
        auto it = other.find(w.start);
        if (it == other.end() || (it->second.hours == 0.0 && it->second.pay == 0.0))
            continue;
        const SiblingWeek& x = it->second;
        double rate = own_rate;
        if (rates)
            if (const auto r = rates->find(w.start); r != rates->end())
                rate = r->second;
        // prior must already include the other checks' hours, since taking x.hours from the total
        // is what leaves the hours at this rate. Own rate 15, prior 20, hours 25, other 20 hours
        // for 400: total 45, straight 25 × 15 + 400 = 775, regular 17.2222.
        const double total = w.prior + w.hours;
        const double straight = (total - x.hours) * rate + x.pay;
        const double regular = total != 0.0 ? straight / total : rate;
        // (regular − rate) × overtime = (other pay − other hours × rate) × overtime / total
        const double above = x.pay - rounding::exact(8, {x.hours, rate});
        // Continuing with 5 overtime hours at 1.5: above is 400 − 300 = 100, so the week adds 0.5
        // × 100 × 5 / 45 = 5.5556. The quotient in `regular` is used only for the text.
        const double add =
            total != 0.0 ? rounding::exact(8, {multiplier - 1, above, w.ot}, {total}) : 0.0;
        if (add > 0.004) {
            running += add;
            parts.push_back(fmt::format(
                "week of {}: regular rate ${:.4f} = {} straight-time pay / {:.2f} hours{}", w.start,
                regular, money::dollars(straight), total, whose));
        }
    }
    const double extra = rounding::exact(2, {running}); // its first nine places: exact parts
    if (extra != 0.0) {
        adj.extra = extra;
        adj.weeks_said = " (" + text::join(parts, "; ") + ")";
        adj.text = fmt::format("Overtime on the regular rate of both jobs: {} extra, because "
                               "the hours at the other company with this EIN (the same employer) "
                               "pay a higher rate ({}; 29 CFR 778.115).",
                               money::dollars(extra), text::join(parts, "; "));
    }
    return adj;
}

namespace {

// The week's other checks (this company's and the sister companies', at the straight-time pay
// each stored as it was finished) for the weeks among `weeks` that owe overtime; `fill_prior`
// takes each week's hours before this check from them.
SisterAdjustment against_week_checks(db::Connection& conn, const db::Row& company,
                                     const db::Row& run, const db::Row& emp,
                                     std::vector<OvertimeWeek> weeks, double rate,
                                     const std::map<std::string, double>* rates, double multiplier,
                                     bool fill_prior) {
    // Only weeks with overtime can owe anything, and their starts limit what the ledger is asked
    // for; with none the function ends before reading the database.
    std::vector<OvertimeWeek> kept;
    std::set<std::string> starts;
    for (const auto& r : weeks)
        if (r.ot > 0) {
            kept.push_back(r);
            starts.insert(r.start);
        }
    if (kept.empty())
        return {};
    const auto sibling = [&](const db::Row& e, const std::set<std::string>& wks) {
        return sibling_hours(conn, company, e, wks);
    };
    timeclock::LedgerOf of;
    of.run_id = run.has("id") && !run.is_null("id") ? run.integer("id") : 0;
    of.period_start = column_text(run, "period_start").substr(0, 10);
    of.period_end = column_text(run, "period_end").substr(0, 10);
    SiblingHours others;
    bool own_company = false;
    // Turns the ledger into the map other_company_extra expects, keyed by workweek start. A single
    // week with a non-empty `runs` sets own_company, which picks the wording for the whole
    // adjustment.
    for (const auto& [wk, l] : timeclock::week_ledger(conn, company, emp, starts, of, sibling)) {
        SiblingWeek& w = others[wk];
        w.hours = l.hours;
        w.pay = l.straight;
        w.runs = l.other;
        own_company = own_company || !l.runs.empty();
    }
    // Without this step the total would lack the other checks' hours for callers that leave prior
    // unset. A week not in the ledger keeps its prior, and other_company_extra skips it.
    if (fill_prior)
        for (auto& w : kept)
            if (const auto o = others.find(w.start); o != others.end())
                w.prior = o->second.hours;
    SisterAdjustment adj =
        other_company_extra(kept, others, rate, multiplier,
                            own_company ? ", every paycheck of the week" : ", both jobs", rates);
    if (own_company && adj.extra != 0.0)
        adj.text = fmt::format("Overtime on the week's regular rate: {} extra, because the "
                               "week's other paychecks paid its hours at a higher straight-time "
                               "rate{} (29 CFR 778.115, 778.109, 778.209).",
                               money::dollars(adj.extra), adj.weeks_said);
    return adj;
}

} // namespace

// `ot_wk` is used only as a switch: its presence picks the run's time clock workweeks, otherwise
// the typed weeks are read. No split, no entry for the employee or no typed weeks leaves rows
// empty, and the adjustment is zero.
SisterAdjustment other_company_regular_rate(db::Connection& conn, const db::Row& company,
                                            const db::Row& run, const db::Row& emp,
                                            std::optional<double> ot_wk, const json* typed_ot,
                                            double multiplier, LineCache* cache,
                                            std::optional<double> rate) {
    std::vector<OvertimeWeek> rows;
    if (ot_wk) {
        auto split = run_workweeks(conn, company, run, cache);
        if (split) {
            auto it = split->by_emp.find(emp.has("id") ? emp.integer("id") : 0);
            if (it != split->by_emp.end())
                for (const auto& r : it->second)
                    rows.push_back({r.start, r.prior, r.hours, r.ot});
        }
    } else if (typed_ot && typed_ot->is_object() && typed_ot->contains("weeks")) {
        for (const auto& w : (*typed_ot)["weeks"])
            rows.push_back({w.at("week").get<std::string>(), numbers::number_or_zero(w["prior"]),
                            numbers::number_or_zero(w["hours"]), numbers::number_or_zero(w["ot"])});
    }
    // prior was already set from the source rows, hence the false; one rate serves all the weeks,
    // hence no map.
    return against_week_checks(conn, company, run, emp, std::move(rows),
                               rate.value_or(column_number(emp, "hourly_rate")), nullptr,
                               multiplier, false);
}

// Has each week's prior filled from the ledger. The hourly rate is only the fallback for a week
// that `rates` lacks.
SisterAdjustment week_checks_regular_rate(db::Connection& conn, const db::Row& company,
                                          const db::Row& run, const db::Row& emp,
                                          std::vector<OvertimeWeek> weeks,
                                          const std::map<std::string, double>& rates,
                                          double multiplier) {
    return against_week_checks(conn, company, run, emp, std::move(weeks),
                               column_number(emp, "hourly_rate"), &rates, multiplier, true);
}

} // namespace tw::engine

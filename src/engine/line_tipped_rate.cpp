/*
 * Prices overtime where the plain hourly rate alone gives the wrong figure: for tipped employees,
 * and for people who also work at another company under the same employer. tipped_rates works out
 * the rates that tipped_overtime then writes into the gross pay. For the second case,
 * other_company_regular_rate picks the weeks with overtime, sibling_hours looks up the other job's
 * hours and pay in those weeks, and other_company_extra turns both into one extra amount with its
 * explanation. Weeks are matched throughout by the ISO date they start on.
 */
#include "engine/line_tipped_rate.hpp"
#include "engine/line_leave_hours.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/benefits.hpp"
#include "engine/employer.hpp"
#include "engine/line_workweeks.hpp"
#include "engine/pay_schedule.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/timeclock.hpp"
#include "timekeeping/workweek_split.hpp"

namespace tw::engine {
namespace {

using rounding::r2;
using rounding::r4;

using db::column_text;

double column_number(const db::Row& row, std::string_view column) {
    return line_figure(row, column);
}

} // namespace

TippedRates tipped_rates(const json& tt, const db::Row& emp, std::string_view on,
                         double multiplier) {
    const auto req =
        benefits::required_rate(tt, column_text(emp, "min_wage_class"),
                                column_text(emp, "birth_date"), column_text(emp, "hire_date"), on);
    TippedRates t;
    t.full = req.full;
    t.cash = column_number(emp, "hourly_rate");
    // The credit is capped both by what the cash wage leaves open and by what the law's cash
    // minimum leaves open. With a full minimum of 12.00 and a required cash wage of 4.00, paying
    // 4.00 gives a credit of 8.00, paying 5.00 gives 7.00, and paying 3.00 still gives 8.00. A
    // wage above 12.00 would make it negative, so it stops at 0.
    t.credit = std::max(0.0, std::min(req.full - t.cash, req.full - req.cash));
    t.regular = t.cash + t.credit;
    // The multiplier applies to the whole regular rate and the credit comes off once,
    // unmultiplied: 1.5 x 12.00 - 8.00 = 10.00 in cash, where 1.5 times the cash wage of 4.00
    // would give only 6.00.
    t.ot_cash = r4(multiplier * t.regular - t.credit);
    return t;
}

// Call it once ot_hours, reg_pay and the other pay figures are set: it overwrites the overtime
// figures and rebuilds gross from the parts.
void tipped_overtime(taxcalc::GrossPay& gp, const TippedRates& tip, double multiplier) {
    gp.ot_pay = r2(r4(gp.ot_hours * tip.ot_cash));
    // The premium is the share of ot_pay above straight time. For 5 hours at a regular rate of
    // 12.00 and a multiplier of 1.5 it is 30.00 of the 50.00 paid, so gross adds ot_pay and leaves
    // the premium out.
    gp.ot_premium = r2(r4(gp.ot_hours * (multiplier - 1) * tip.regular));
    gp.gross = r2(gp.reg_pay + gp.ot_pay + gp.sick_pay + gp.vac_pay + gp.holiday_pay + gp.bonus);
}

// A week's prior hours must already include those worked at the other company, because x.hours is
// taken back out of the total to find the hours paid at this job's rate.
SisterAdjustment other_company_extra(const std::vector<OvertimeWeek>& weeks,
                                     const SiblingHours& other, double rate, double multiplier) {
    SisterAdjustment adj;
    double running = 0.0;
    std::vector<std::string> parts;
    for (const auto& w : weeks) {
        if (!(w.ot > 0))
            continue;
        auto it = other.find(w.start);
        if (it == other.end() || it->second.hours == 0.0)
            continue;
        const SiblingWeek& x = it->second;
        const double total = w.prior + w.hours;
        // Example: 50 hours in all, 20 of them elsewhere for 400.00, and 15.00 an hour here.
        // Straight time is 30 x 15 + 400 = 850.00, the regular rate 17.00, and 10 overtime hours
        // at 1.5 add 0.5 x 2.00 x 10 = 10.00.
        const double straight = (total - x.hours) * rate + x.pay;
        const double regular = total != 0.0 ? straight / total : rate;
        const double add = (multiplier - 1) * (regular - rate) * w.ot;
        // A lower-paid other job makes the figure negative; such a week is dropped and does not
        // reduce the extra of another week.
        if (add > 0.004) {
            running += add;
            parts.push_back(fmt::format(
                "week of {}: regular rate ${:.4f} = ${:.2f} straight-time pay / {:.2f} hours, "
                "both jobs",
                w.start, regular, straight, total));
        }
    }
    // Weeks are summed unrounded and rounded once here, so the total can differ by a cent from
    // weeks rounded singly.
    const double extra = r2(running);
    if (extra != 0.0) {
        adj.extra = extra;
        adj.text = fmt::format("Overtime on the regular rate of both jobs: ${:.2f} extra, because "
                               "the hours at the other company with this EIN (the same employer) "
                               "pay a higher rate ({}; 29 CFR 778.115).",
                               extra, text::join(parts, "; "));
    }
    return adj;
}

// The keys of the result are a subset of `weeks`: a week without hours elsewhere has no entry,
// which other_company_extra reads as nothing to add.
SiblingHours sibling_hours(db::Connection& conn, const db::Row& company, const db::Row& emp,
                           const std::set<std::string>& weeks) {
    SiblingHours out;
    if (weeks.empty())
        return out;
    if (!emp.has("id") || !company.has("id"))
        return out; // a record not stored has no sister records
    // The employee's own record is left out, or the hours of this job would be counted as the
    // other job's too.
    const std::int64_t own_id = emp.integer("id");
    std::vector<std::int64_t> others;
    for (std::int64_t id : employer::same_person_ids(conn, company, own_id))
        if (id != own_id)
            others.push_back(id);
    if (others.empty())
        return out;
    const timeclock::Workweek ww = timeclock::workweek_setting(conn, company);
    // ISO dates sort as text in date order, so the ends of the set are the earliest and latest
    // week. The range is wider than the weeks themselves: starts of 2024-03-03 and 2024-03-10
    // search from 2024-03-02 to 2024-03-18. Hours outside the wanted weeks are dropped further
    // down.
    const std::string lo = iso(parse_date(*weeks.begin()) - std::chrono::days(1));
    const std::string hi = iso(parse_date(*weeks.rbegin()) + std::chrono::days(8));
    for (std::int64_t other_id : others) {
        auto other_emp = conn.query_one("SELECT * FROM employees WHERE id=?", {other_id});
        if (!other_emp)
            continue;
        auto other_co = conn.query_one("SELECT * FROM companies WHERE id=?",
                                       {other_emp->integer("company_id")});
        if (!other_co)
            continue;
        const std::string name = column_text(*other_co, "name");
        // The LEFT JOIN keeps a final run in which the employee has hours but no pay line; its
        // rate then comes from the employee record.
        db::Rows lines = conn.query(
            "SELECT r.id, r.period_start, r.period_end, r.pay_date, ri.hours_wk1, ri.hours_wk2, "
            "ri.week_hours, pl.rate FROM payroll_runs r JOIN run_inputs ri ON ri.run_id=r.id "
            "LEFT JOIN pay_lines pl ON pl.run_id=r.id AND pl.employee_id=ri.employee_id "
            "WHERE r.company_id=? AND r.status='final' AND ri.employee_id=? AND ri.include=1 "
            "AND r.period_end>=? AND r.period_start<=?",
            {other_co->integer("id"), other_id, lo, hi});
        for (const auto& l : lines) {
            double rate = column_number(l, "rate");
            if (rate == 0.0)
                rate = column_number(*other_emp, "hourly_rate");
            std::vector<std::pair<std::string, double>> pairs;
            // DISTINCT counts an entry once when the same date, times and hours came in through
            // more than one applied import.
            db::Rows clock = conn.query(
                "SELECT DISTINCT t.work_date, t.time_in, t.time_out, t.hours "
                "FROM time_entries t JOIN time_imports i ON i.id=t.import_id "
                "WHERE i.run_id=? AND i.status='applied' AND EXISTS (SELECT 1 FROM payroll_runs "
                "lr WHERE lr.id=i.run_id AND lr.status IN ('draft','final')) "
                "AND t.employee_id=? AND COALESCE(t.excluded,0)=0 AND t.work_date BETWEEN ? AND ?",
                {l.integer("id"), other_id, l.text("period_start"), l.text("period_end")});
            // Clock entries replace the typed hours of the run entirely; adding both would count
            // the same work twice.
            if (!clock.empty()) {
                for (const auto& c : clock) {
                    auto d = dates::read_date(c.text("work_date").substr(0, 10));
                    if (d)
                        pairs.emplace_back(
                            iso(timeclock::workweek_of(*d, ww.day, ww.hour, ww.minute)),
                            column_number(c, "hours"));
                }
            } else {
                const std::string freq = column_text(*other_co, "pay_frequency");
                const Date ps = parse_date(l.text("period_start").substr(0, 10));
                const Date pe = parse_date(l.text("period_end").substr(0, 10));
                std::optional<std::vector<timeclock::TypedBlock>> blocks;
                if (freq == "semimonthly" || freq == "monthly") {
                    const auto figures = timeclock::typed_figures(l);
                    // The typed figures belong to the other company's workweeks, so the period is
                    // cut by its setting. The resulting days are then assigned to weeks by this
                    // company's setting, which is what `weeks` is keyed on.
                    const auto pieces = timeclock::cut_at_workweeks(
                        ps, pe, timeclock::workweek_setting(conn, *other_co).day);
                    blocks.emplace();
                    for (std::size_t i = 0; i < pieces.size(); ++i)
                        blocks->push_back({pieces[i].first, pieces[i].second,
                                           i < figures.size() ? figures[i] : 0.0});
                }
                for (const auto& [d, h] : timeclock::typed_spread(
                         *other_co, *other_emp, ps, pe, column_number(l, "hours_wk1"),
                         column_number(l, "hours_wk2"), freq == "biweekly", blocks))
                    pairs.emplace_back(iso(timeclock::workweek_of(d, ww.day, ww.hour, ww.minute)),
                                       h);
            }
            for (const auto& [wk, h] : pairs) {
                if (!weeks.count(wk) || h == 0.0)
                    continue;
                SiblingWeek& w = out[wk];
                w.hours += h;
                w.pay += h * rate;
                w.runs.push_back(
                    {name, l.text("pay_date"), rounding::half_even_on_binary(h, 2), rate});
            }
        }
    }
    // Hours and pay are rounded only after all runs are added, since two runs can share one week.
    for (auto& [wk, w] : out) {
        w.hours = rounding::half_even_on_binary(w.hours, 4);
        w.pay = rounding::half_even_on_binary(w.pay, 4);
    }
    return out;
}

// Only the presence of ot_wk matters here, not its value: it selects the workweeks computed for
// the run, and without it the typed weeks are used.
SisterAdjustment other_company_regular_rate(db::Connection& conn, const db::Row& company,
                                            const db::Row& run, const db::Row& emp,
                                            std::optional<double> ot_wk, const json* typed_ot,
                                            double multiplier, LineCache* cache) {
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
        // Each entry must have all four keys, because reading a const json object does not create
        // a missing one.
        for (const auto& w : (*typed_ot)["weeks"])
            rows.push_back({w.at("week").get<std::string>(), numbers::number_or_zero(w["prior"]),
                            numbers::number_or_zero(w["hours"]), numbers::number_or_zero(w["ot"])});
    }
    std::vector<OvertimeWeek> kept;
    std::set<std::string> starts;
    for (const auto& r : rows)
        if (r.ot > 0) {
            kept.push_back(r);
            starts.insert(r.start);
        }
    // Without overtime there is nothing to reprice, so the lookup of the other company's runs is
    // skipped.
    if (kept.empty())
        return {};
    return other_company_extra(kept, sibling_hours(conn, company, emp, starts),
                               column_number(emp, "hourly_rate"), multiplier);
}

} // namespace tw::engine

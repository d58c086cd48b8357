/*
 * Lists a line's workweeks with their overtime, then works out what those weeks owe on top when
 * certified jobs pay more than the employee's own rate. line_workweeks takes the weeks from the
 * first source that applies and returns them in the shape weighted_job_overtime reads. That second
 * function drops weeks without overtime, weeks covered by an agreement and weeks without job
 * hours, adds up the extras that certpay::weighted_week returns for the rest and rounds once at
 * the end.
 */
#include "engine/line/job_overtime.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/line/workweeks.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/certified/overtime.hpp"

namespace tw::engine {
namespace {

using rounding::r2;

} // namespace

// An empty list can mean that the weeks couldn't be told, not that there was no overtime. The
// sources aren't mixed: once `ot_wk` is given, a missing split, or one without this employee,
// gives no rows and doesn't fall back to the typed hours.
std::vector<OvertimeWeek> line_workweeks(db::Connection& conn, const db::Row& company,
                                         const db::Row& run, const db::Row& emp,
                                         const std::vector<double>& weeks,
                                         std::optional<double> ot_wk, const json* typed_ot,
                                         double threshold, LineCache* cache) {
    std::vector<OvertimeWeek> rows;
    if (ot_wk) {
        if (auto split = run_workweeks(conn, company, run, cache)) {
            auto it = split->by_emp.find(emp.has("id") ? emp.integer("id") : 0);
            if (it != split->by_emp.end())
                for (const auto& r : it->second)
                    rows.push_back({r.start, r.prior, r.hours, r.ot});
        }
        return rows;
    }
    if (typed_ot && typed_ot->is_object() && typed_ot->contains("weeks")) {
        for (const auto& w : (*typed_ot)["weeks"])
            rows.push_back({w.at("week").get<std::string>(), numbers::number_or_zero(w["prior"]),
                            numbers::number_or_zero(w["hours"]), numbers::number_or_zero(w["ot"])});
        return rows;
    }
    // No workweek figuring was needed: the typed pieces are the weeks overtime is paid by, the
    // period's seven-day weeks of a weekly or biweekly payroll, else its workweek pieces.
    (void)conn;
    const Date ps = parse_date(db::column_text(run, "period_start").substr(0, 10));
    const Date pe = parse_date(db::column_text(run, "period_end").substr(0, 10));
    std::vector<Piece> pieces;
    // A 14-day period with two typed weeks passes (14 == 7 × 2), and its weeks are then counted
    // from the period's first day, whatever day the company's workweek starts on.
    if ((pe - ps).count() + 1 == 7 * static_cast<long>(weeks.size())) {
        for (std::size_t i = 0; i < weeks.size(); ++i)
            pieces.push_back({ps + std::chrono::days{7 * i}, ps + std::chrono::days{7 * i + 6}});
    } else {
        pieces = workweek_pieces(ps, pe, workweek_day(read_company(company)));
    }
    // Hours are matched to weeks by position alone, so a differing count gives no rows rather than
    // hours under the wrong dates.
    if (pieces.size() != weeks.size())
        return rows;
    // The typed pieces bring no earlier hours, so prior is 0. With a threshold of 40, 46 hours
    // give 6 overtime hours and 38 give 0.
    for (std::size_t i = 0; i < pieces.size(); ++i)
        rows.push_back({iso(pieces[i].first), 0.0, weeks[i], std::max(0.0, weeks[i] - threshold)});
    return rows;
}

SisterAdjustment weighted_job_overtime(db::Connection& conn, const db::Row& company,
                                       const db::Row& run, const db::Row& emp,
                                       const std::vector<OvertimeWeek>& weeks, double own,
                                       double multiplier) {
    SisterAdjustment adj;
    const std::string agreed = db::column_text(emp, "cp_ot_agreed");
    const std::string ps = db::column_text(run, "period_start").substr(0, 10);
    const std::string pe = db::column_text(run, "period_end").substr(0, 10);
    double running = 0.0;
    std::vector<std::string> parts;
    for (const auto& w : weeks) {
        if (!(w.ot > 0) || certpay::rate_of_work_agreed(agreed, w.start))
            continue;
        // the job's hours of the workweek that this payroll pays
        const std::string last = iso(parse_date(w.start) + std::chrono::days{6});
        // ISO dates sort as text in date order, so max and min clip the week to the pay period:
        // for a week begun two days before the period, the search starts at the period's first
        // day.
        const auto job = certpay::job_hours(conn, company.integer("id"), emp.integer("id"),
                                            std::max(w.start, ps), std::min(last, pe), own);
        if (job.empty())
            continue;
        // The regular rate belongs to the whole workweek, so the hours counted first join the
        // total: 12 prior and 34 now make 46.
        const double total = w.prior + w.hours;
        const certpay::WeightedWeek ww = certpay::weighted_week(total, w.ot, job, own, multiplier);
        // The sum stays unrounded: two weeks at 1.004 make 2.008 and round to 2.01, where rounding
        // each week would give 2.00.
        if (ww.extra > 0.004) {
            running += ww.extra;
            adj.weeks.push_back(
                {{"week", w.start}, {"regular", ww.regular}, {"multiplier", multiplier}});
            parts.push_back(fmt::format(
                "week of {}: regular rate ${:.4f} = {} straight-time pay / {:.2f} hours, "
                "{:.2f} overtime hours",
                w.start, ww.regular, money::dollars(ww.straight), total, w.ot));
        }
    }
    const double extra = rounding::exact(2, {running}); // its first nine places: exact parts
    // A single week at 0.0045 passes the test in the loop but rounds to 0.00, so `weeks` can hold
    // an entry while `extra` and `text` are left as constructed.
    if (extra != 0.0) {
        adj.extra = extra;
        adj.text = fmt::format(
            "Overtime on the weighted regular rate: ${:.2f} extra, because the hours on certified "
            "jobs pay more than the {} rate of the other work ({}; 29 CFR 778.115). Overtime "
            "is paid at the rate of the work done in it only with the worker's agreement made in "
            "advance (29 CFR 778.419): its date goes on the worker's page.",
            extra, money::dollars(own), text::join(parts, "; "));
    }
    return adj;
}

} // namespace tw::engine

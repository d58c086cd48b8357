/*
 * Sorts hours into workweeks for the overtime, regular rate and tip-credit rules. The time clock's
 * split is the first source where the hours came from the clock, and the typed hours are the
 * fallback. run_workweeks gets that split, hands sibling_hours to the time clock as a callback for
 * the same person's hours at related companies, and keeps the answer as JSON in the computation's
 * cache. salaried_workweeks and hours_by_piece both read the split through run_workweeks, so with
 * a shared cache they work from the same rows.
 */
#include "engine/line/workweeks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/line/leave_hours.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/base/timeclock_terms.hpp"

namespace tw::engine {
namespace {

using rounding::r4;

// Nothing is written as JSON null, so the cache can tell "asked, no split" from "not asked yet".
json split_json(const std::optional<timeclock::RunWorkweeks>& split) {
    if (!split)
        return json(nullptr);
    json by_emp = json::object();
    for (const auto& [emp_id, rows] : split->by_emp) {
        json list = json::array();
        for (const auto& r : rows)
            list.push_back(json{{"start", r.start},
                                {"prior", r.prior},
                                {"hours", r.hours},
                                {"ot", r.ot},
                                {"later", r.later},
                                {"counted", r.counted}});
        by_emp[std::to_string(emp_id)] = std::move(list);
    }
    return json{{"by_emp", std::move(by_emp)}};
}

// Reads back what split_json wrote, so the key names, and the order of the fields in the braces
// below, have to change together with it. Employee ids are object keys there, hence text that is
// turned back into numbers.
std::optional<timeclock::RunWorkweeks> split_from_json(const json& j) {
    if (j.is_null())
        return std::nullopt;
    timeclock::RunWorkweeks out;
    for (const auto& [key, list] : j.at("by_emp").items()) {
        auto& rows = out.by_emp[std::stoll(key)];
        for (const auto& r : list)
            rows.push_back({r.at("start").get<std::string>(), numbers::number_or_zero(r["prior"]),
                            numbers::number_or_zero(r["hours"]), numbers::number_or_zero(r["ot"]),
                            numbers::number_or_zero(r["later"]),
                            r.value("counted", std::string())});
    }
    return out;
}

// The pointer leads into `split`, which has to outlive it. An employee with no rows gives nullptr
// just like a missing split, so callers need one test before they fall back to typed hours.
const std::vector<timeclock::WeekRow>*
clock_rows(const std::optional<timeclock::RunWorkweeks>& split, std::int64_t emp_id) {
    if (!split)
        return nullptr;
    auto it = split->by_emp.find(emp_id);
    return it == split->by_emp.end() || it->second.empty() ? nullptr : &it->second;
}

// Only the first ten characters are parsed, so a time stored after the date is ignored.
Date run_date(const db::Row& run, const char* column) {
    return parse_date(run.text(column).substr(0, 10));
}

} // namespace

std::string segment_label(Date a, Date b) {
    auto md = [](Date d) {
        std::chrono::year_month_day ymd{d};
        return fmt::format("{:02d}/{:02d}", unsigned(ymd.month()), unsigned(ymd.day()));
    };
    return a == b ? md(a) : md(a) + "-" + md(b);
}

SiblingHours sibling_hours(db::Connection& conn, const db::Row& company, const db::Row& emp,
                           const std::set<std::string>& weeks) {
    SiblingHours out;
    // The search range below reads the first and last entry of the set, which an empty set doesn't
    // have.
    if (weeks.empty())
        return out;
    if (!emp.has("id") || !company.has("id"))
        return out; // a record not stored has no sister records
    const std::int64_t own_id = emp.integer("id");
    std::vector<std::int64_t> others;
    for (std::int64_t id : employer::same_person_ids(conn, company, own_id))
        if (id != own_id)
            others.push_back(id);
    if (others.empty())
        return out;
    // every hour is placed in this company's workweeks, as each check stored it when finished
    const std::string zone = timeclock::company_zone(company);
    const timeclock::Workweek ww = timeclock::workweek_setting(conn, company);
    // The range is a week wider on both sides because another company's workweek may begin on a
    // different weekday and overlap ours. First days 11/03 and 11/10 are searched from 10/27 to
    // 11/17. ISO dates sort as text in date order, so the set's ends are the earliest and latest
    // week.
    const std::string lo = iso(parse_date(*weeks.begin()) - std::chrono::days(7));
    const std::string hi = iso(parse_date(*weeks.rbegin()) + std::chrono::days(7));
    for (std::int64_t other_id : others) {
        auto other_co = conn.query_one(
            "SELECT c.id, c.name FROM companies c JOIN employees e ON e.company_id=c.id WHERE "
            "e.id=?",
            {other_id});
        if (!other_co)
            continue;
        const std::string name = db::column_text(*other_co, "name");
        for (const auto& row :
             timeclock::stored_weeks(conn, other_co->integer("id"), other_id, lo, hi)) {
            // A row of 40 hours with 800.00 straight pay gives a rate of 20.00, so 10 of its hours
            // falling in one of our weeks bring 200.00 of pay. The test for 0 keeps a row without
            // hours from dividing by zero.
            const double rate = row.hours != 0 ? row.straight / row.hours : 0.0;
            for (const auto& [wk, h] : timeclock::in_weeks(row, zone, ww)) {
                // The wider range also brings in weeks the caller didn't ask for, and they are
                // dropped here.
                if (!weeks.count(wk))
                    continue;
                // a bonus payroll's share of the week pays no hours, only straight-time pay
                if (h == 0.0) {
                    if (row.hours == 0.0 && row.straight != 0.0)
                        out[wk].pay += row.straight;
                    continue;
                }
                // its overtime counts where its week is this company's week
                const double ot = wk == row.week ? row.ot : 0.0;
                SiblingWeek& w = out[wk];
                w.hours += h;
                w.pay += h * rate;
                w.paid_ot += ot;
                // The rounded figures are kept for the list of runs, while the week's sums above
                // add the unrounded ones.
                w.runs.push_back({name, row.pay_date, rounding::half_even_on_binary(h, 2),
                                  rounding::half_even_on_binary(rate, 4), row.run_id, ot});
            }
        }
    }
    // Rounding waits until all rows are added, so the rounding of single rows can't pile up in the
    // week's totals.
    for (auto& [wk, w] : out) {
        w.hours = rounding::half_even_on_binary(w.hours, 4);
        w.pay = rounding::half_even_on_binary(w.pay, 4);
        w.paid_ot = rounding::half_even_on_binary(w.paid_ot, 4);
    }
    return out;
}

std::optional<timeclock::RunWorkweeks> run_workweeks(db::Connection& conn, const db::Row& company,
                                                     const db::Row& run, LineCache* cache) {
    // The key names no company or payroll, so one cache may serve only one payroll. A stored null
    // counts as an answer and the split is not asked for again.
    if (cache && cache->store.contains("workweeks"))
        return split_from_json(cache->store["workweeks"]);
    const auto sibling = [&](const db::Row& emp, const std::set<std::string>& weeks) {
        return sibling_hours(conn, company, emp, weeks);
    };
    auto split =
        timeclock::run_workweeks(conn, company, run.has("id") ? run.integer("id") : 0, sibling);
    if (cache)
        cache->store["workweeks"] = split_json(split);
    return split;
}

std::vector<SalariedWeek> salaried_workweeks(db::Connection& conn, const db::Row& company,
                                             const db::Row& run, std::int64_t emp_id,
                                             const std::vector<double>& weeks,
                                             std::optional<double> ot_wk, const json* typed_ot,
                                             LineCache* cache) {
    std::vector<SalariedWeek> out;
    // Only whether ot_wk holds a value matters here, as the sign that the hours came from the time
    // clock; its amount isn't read.
    if (ot_wk) {
        auto split = run_workweeks(conn, company, run, cache);
        if (const auto* rows = clock_rows(split, emp_id)) {
            for (const auto& r : *rows)
                out.push_back({r.start, r.prior, r.hours, r.ot});
            // ISO text sorts by date, and the stable sort keeps rows with the same first day in
            // the order the clock gave them.
            std::stable_sort(out.begin(), out.end(),
                             [](const auto& a, const auto& b) { return a.start < b.start; });
            return out;
        }
    }
    if (typed_ot && typed_ot->is_object() && typed_ot->contains("weeks")) {
        for (const auto& w : (*typed_ot)["weeks"])
            out.push_back({w.at("week").get<std::string>(), numbers::number_or_zero(w["prior"]),
                           numbers::number_or_zero(w["hours"]), numbers::number_or_zero(w["ot"])});
        return out;
    }
    const auto segs =
        period_segments(conn, company, run_date(run, "period_start"), run_date(run, "period_end"));
    // Pairing stops at the shorter of the two lists. Overtime stays empty rather than 0, because
    // no split has worked it out for these weeks.
    for (std::size_t i = 0; i < segs.size() && i < weeks.size(); ++i)
        out.push_back({iso(segs[i].first), 0.0, weeks[i], std::nullopt});
    return out;
}

std::vector<double> hours_by_piece(db::Connection& conn, const db::Row& company, const db::Row& run,
                                   const db::Row& emp, const std::vector<double>& weeks,
                                   const std::vector<Piece>& pieces, std::optional<double> ot_wk,
                                   LineCache* cache) {
    const Date ps = run_date(run, "period_start"), pe = run_date(run, "period_end");
    const auto segs = period_segments(conn, company, ps, pe);
    // The typed boxes are taken unchanged when there are as many pieces as period segments and
    // their first days agree; the last days are not compared.
    bool same = segs.size() == pieces.size();
    for (std::size_t i = 0; same && i < segs.size(); ++i)
        same = segs[i].first == pieces[i].first;
    if (same)
        return weeks;
    std::vector<double> out(pieces.size(), 0.0);
    // With no pieces, front() and size() - 1 below would have nothing to refer to.
    if (pieces.empty())
        return out;
    // Finds the first piece that ends on or after the day, so the pieces have to be in date order.
    // With pieces ending 11/08 and 11/15, 11/09 goes to the second. A day after the last piece
    // goes to the last one and a day before the first to the first, so no hours are dropped.
    auto idx = [&](Date d) {
        for (std::size_t i = 0; i < pieces.size(); ++i)
            if (pieces[i].second >= d)
                return i;
        return pieces.size() - 1;
    };
    const std::int64_t emp_id = emp.has("id") ? emp.integer("id") : 0;
    std::optional<timeclock::RunWorkweeks> split;
    if (ot_wk)
        split = run_workweeks(conn, company, run, cache);
    if (const auto* rows = ot_wk ? clock_rows(split, emp_id) : nullptr) {
        // A row's hours go whole to one piece, the one holding the week's first day. Its prior
        // hours belong to earlier payrolls and are left out.
        for (const auto& r : *rows) {
            Date start = std::max(parse_date(r.start), pieces.front().first);
            out[idx(start)] += r.hours;
        }
    } else {
        // The spread takes two typed boxes, and a box that wasn't typed counts as 0 hours.
        const bool biweekly =
            (company.has("pay_frequency") ? company.text("pay_frequency") : "") == "biweekly";
        for (const auto& [d, h] :
             timeclock::typed_spread(company, emp, ps, pe, weeks.empty() ? 0.0 : weeks[0],
                                     weeks.size() > 1 ? weeks[1] : 0.0, biweekly))
            out[idx(d)] += h;
    }
    for (auto& h : out)
        h = r4(h);
    return out;
}

} // namespace tw::engine

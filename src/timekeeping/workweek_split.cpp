#include "timekeeping/workweek_split.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <set>

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "timekeeping/timeclock.hpp"

namespace tw::timeclock {
namespace {

using dates::Date;
using json = nlohmann::ordered_json;

constexpr std::array<const char*, 7> WEEKDAY_NAMES = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                      "Friday", "Saturday", "Sunday"};

int weekday_of(Date d) {
    return static_cast<int>(std::chrono::weekday{d}.iso_encoding()) - 1;
}

double column_number(const db::Row& row, std::string_view column) {
    return row.has(column) ? numbers::number_or_zero(db::value_json(row[column])) : 0.0;
}

// Stored hours, counts and figures of the detail: nearest on the binary value (ties to even).
double round_to(double x, int places) {
    return rounding::half_even_on_binary(x, places);
}

} // namespace

std::vector<std::pair<Date, double>>
typed_spread(const db::Row& company, const db::Row& emp, Date ps, Date pe, double w1, double w2,
             bool biweekly, const std::optional<std::vector<TypedBlock>>& blocks) {
    std::vector<TypedBlock> bs;
    if (blocks) {
        bs = *blocks;
    } else if (biweekly) {
        Date mid = std::min(pe, ps + std::chrono::days(6));
        bs.push_back({ps, mid, w1});
        bs.push_back({mid + std::chrono::days(1), pe, w2});
    } else {
        bs.push_back({ps, pe, w1});
    }
    const std::set<int> workdays = workdays_for(company, emp);
    std::vector<std::pair<Date, double>> out;
    for (const auto& b : bs) {
        if (!(b.hours > 0) || b.last < b.first)
            continue;
        std::vector<Date> used, all;
        for (Date d = b.first; d <= b.last; d += std::chrono::days(1)) {
            all.push_back(d);
            if (workdays.count(weekday_of(d)))
                used.push_back(d);
        }
        if (used.empty())
            used = all;
        const double share = b.hours / static_cast<double>(used.size());
        for (Date d : used)
            out.emplace_back(d, share);
    }
    return out;
}

Date workweek_of(Date d, int day, int hour, int minute) {
    Date start = d - std::chrono::days(numbers::pymod(weekday_of(d) - day, 7));
    // noon of the start day before the week's start time belongs to the week before
    if (start == d && hour * 60 + minute > 12 * 60)
        start -= std::chrono::days(7);
    return start;
}

std::optional<RunWorkweeks> run_workweeks(db::Connection& conn, const db::Row& company,
                                          std::int64_t run_id) {
    auto applied = conn.query_one(
        "SELECT COUNT(*) AS n FROM time_imports WHERE run_id=? AND status='applied'", {run_id});
    if (!applied || applied->integer("n") == 0)
        return std::nullopt;
    const Workweek ww = workweek_setting(conn, company);
    double thr = column_number(company, "tc_ot_week_hours");
    if (thr <= 0)
        thr = 40.0;
    // the same punch applied through two imports counts once
    db::Rows rows =
        conn.query("SELECT DISTINCT e.employee_id, e.work_date, e.time_in, e.time_out, e.hours "
                   "FROM time_entries e JOIN time_imports i ON i.id = e.import_id "
                   "WHERE i.run_id=? AND i.status='applied' AND COALESCE(e.excluded,0)=0 "
                   "AND e.employee_id IS NOT NULL",
                   {run_id});
    std::map<std::int64_t, std::map<std::string, double>> hours;
    for (const auto& r : rows) {
        auto d = dates::read_date(r.text("work_date").substr(0, 10));
        if (!d)
            continue;
        const std::string start = dates::iso(workweek_of(*d, ww.day, ww.hour, ww.minute));
        hours[r.integer("employee_id")][start] += column_number(r, "hours");
    }
    RunWorkweeks out;
    for (const auto& [emp_id, weeks] : hours)
        for (const auto& [start, h] : weeks)
            out.by_emp[emp_id].push_back(
                {start, 0.0, round_to(h, 2), round_to(std::max(0.0, h - thr), 2)});
    return out;
}

json TypedOt::to_json() const {
    json rows = json::array();
    for (const auto& w : weeks)
        rows.push_back(json{{"week", w.week},
                            {"prior", w.prior},
                            {"hours", w.hours},
                            {"ot", w.ot},
                            {"typed_runs", json::array()},
                            {"other", json::array()}});
    return json{{"ot", ot}, {"warning", warning}, {"weeks", rows}, {"piece_prior", piece_prior}};
}

std::optional<TypedOt> typed_workweek_ot(db::Connection& conn, const db::Row& company,
                                         const db::Row& run, const db::Row& emp,
                                         const std::vector<double>& weeks, double thr,
                                         const std::vector<std::pair<Date, Date>>& segments) {
    const std::string freq = company.has("pay_frequency") ? company.text("pay_frequency") : "";
    const bool biweekly = freq == "biweekly";
    const bool pieces = freq == "semimonthly" || freq == "monthly";
    const double w1 = weeks.empty() ? 0.0 : weeks[0];
    const double w2 = weeks.size() > 1 ? weeks[1] : 0.0;
    const Date ps = dates::parse_date(run.text("period_start").substr(0, 10));
    const Date pe = dates::parse_date(run.text("period_end").substr(0, 10));
    std::optional<std::vector<TypedBlock>> blocks;
    if (pieces) {
        blocks.emplace();
        for (std::size_t i = 0; i < segments.size(); ++i)
            blocks->push_back(
                {segments[i].first, segments[i].second, i < weeks.size() ? weeks[i] : 0.0});
    }
    const auto spread = typed_spread(company, emp, ps, pe, w1, w2, biweekly, blocks);
    if (spread.empty())
        return std::nullopt;
    const Workweek ww = workweek_setting(conn, company);
    std::map<std::string, double> week_hours;
    std::map<std::size_t, std::set<std::string>> touches; // block -> workweeks
    for (const auto& [d, h] : spread) {
        const std::string wk = dates::iso(workweek_of(d, ww.day, ww.hour, ww.minute));
        week_hours[wk] += h;
        std::size_t block = 0;
        if (pieces) {
            for (std::size_t i = 0; i < segments.size(); ++i)
                if (segments[i].first <= d && d <= segments[i].second) {
                    block = i;
                    break;
                }
        } else if (biweekly) {
            block = std::min<std::size_t>(1, static_cast<std::size_t>((d - ps).count() / 7));
        }
        touches[block].insert(wk);
    }
    bool crossed = false;
    for (const auto& [block, wks] : touches)
        crossed = crossed || wks.size() > 1;
    // Hours of earlier payrolls in these workweeks are not counted here yet: without them only a
    // typed week that crosses a workweek needs the split.
    if (!crossed)
        return std::nullopt;
    TypedOt out;
    double total_ot = 0.0;
    for (const auto& [wk, h] : week_hours) {
        const double before = 0.0;
        const double ot = std::max(0.0, before + h - thr) - std::max(0.0, before - thr);
        total_ot += ot;
        out.weeks.push_back({wk, round_to(before, 2), round_to(h, 2), round_to(ot, 2)});
    }
    out.ot = round_to(total_ot, 4);
    out.piece_prior.assign(std::max<std::size_t>(1, weeks.size()), 0.0);
    std::string when = WEEKDAY_NAMES[static_cast<std::size_t>(ww.day)];
    if (ww.hour != 0 || ww.minute != 0)
        when += fmt::format(" {:02d}:{:02d}", ww.hour, ww.minute);
    out.warning = fmt::format("Overtime {:.2f} hours, worked out by workweek (week starting {}): "
                              "the hours were typed without daily detail, so each week's hours "
                              "were spread evenly over the employee's workdays",
                              out.ot, when) +
                  ". Check it (estimated).";
    return out;
}

} // namespace tw::timeclock

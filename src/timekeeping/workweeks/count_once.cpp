/*
 * Cuts time rows down so that a stretch of an employee's real time is paid once. count_once
 * settles overlaps among the rows handed in, while unpaid_rows takes away what PaidTime says
 * finished checks paid, with unpaid_parts doing the interval arithmetic. Both shorten a row by
 * copying it, moving its bounds and scaling its hours by the real time kept, so hours that differ
 * from the clock span (a break taken off) stay in proportion. Rows with no usable times can't be
 * cut and are kept or dropped whole.
 */
#include "timekeeping/workweeks/count_once.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "timekeeping/holidays/hours.hpp"
#include "timekeeping/workweeks/shares.hpp"

namespace tw::timeclock {
namespace {

struct Timed {
    std::int64_t emp;
    Moment from, to;
    // Points into the caller's rows, which must stay in place until the second loop has copied
    // from them.
    const db::Row* row;
};

using Interval = std::pair<Moment, Moment>;

} // namespace

db::Rows count_once(const db::Rows& rows) {
    db::Rows out;
    std::vector<Timed> timed;
    for (const auto& row : rows) {
        const holidays::ClockEntry e = holidays::clock_entry(row);
        std::optional<Moment> from, to;
        if (e.hours && !e.excluded && e.employee_id != 0 && !e.start_at.empty() &&
            !e.end_at.empty()) {
            from = holidays::read_moment(e.start_at);
            to = holidays::read_moment(e.end_at);
        }
        if (from && to && *to > *from)
            timed.push_back({e.employee_id, *from, *to, &row});
        else
            out.push_back(row);
    }
    // Stable, so of two rows with the same employee, start and end the one handed in first keeps
    // the time and the other gives nothing.
    std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) {
        return std::tie(a.emp, a.from, a.to) < std::tie(b.emp, b.from, b.to);
    });
    // Taken in order of start, every covered interval of the employee starts at or before this
    // row's start, and they are disjoint: only the last can reach into the row, so a row keeps
    // all of its time, none of it, or its tail after the covered time.
    std::map<std::int64_t, std::vector<Interval>> covered;
    for (const Timed& t : timed) {
        auto& list = covered[t.emp];
        // With 08:00-12:00 covered, a row of 10:00-14:00 holding 4 hours starts at 12:00 here and
        // keeps 4 * 2 / 4 = 2 hours.
        const Moment from = list.empty() ? t.from : std::max(t.from, list.back().second);
        if (from < t.to) {
            const double span = std::chrono::duration<double>(t.to - t.from).count();
            const double hours = *holidays::clock_entry(*t.row).hours;
            db::Row copy = *t.row;
            copy.at("start_at") = moment_text(from);
            copy.at("end_at") = moment_text(t.to);
            // the multiplication first, nothing rounded
            copy.at("hours") = hours * std::chrono::duration<double>(t.to - from).count() / span;
            out.push_back(std::move(copy));
        }
        // intervals that overlap or only touch join
        if (!list.empty() && t.from <= list.back().second)
            list.back().second = std::max(list.back().second, t.to);
        else
            list.emplace_back(t.from, t.to);
    }
    return out;
}

std::vector<Interval> unpaid_parts(const PaidTime& paid, Moment from, Moment to,
                                   const std::string& day) {
    std::vector<Interval> out;
    if (!(to > from) || paid.untimed.contains(day))
        return out;
    // Walks up from the start and emits each gap before a paid interval: 08:00-16:00 with
    // 10:00-11:00 and 12:00-13:00 paid gives 08:00-10:00, 11:00-12:00 and 13:00-16:00. The early
    // breaks rely on `clocked` being ascending.
    Moment at = from;
    for (const auto& [a, b] : paid.clocked) {
        if (b <= at)
            continue;
        if (a >= to)
            break;
        if (a > at)
            out.emplace_back(at, a);
        at = std::max(at, b);
        if (at >= to)
            break;
    }
    if (at < to)
        out.emplace_back(at, to);
    return out;
}

db::Rows unpaid_rows(const db::Rows& rows, const PaidTimes& paid) {
    if (paid.empty())
        return rows;
    db::Rows out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        const holidays::ClockEntry e = holidays::clock_entry(row);
        const auto p = paid.find(e.employee_id);
        if (!e.hours || e.excluded || e.employee_id == 0 || p == paid.end()) {
            out.push_back(row);
            continue;
        }
        std::optional<Moment> from, to;
        if (!e.start_at.empty() && !e.end_at.empty()) {
            from = holidays::read_moment(e.start_at);
            to = holidays::read_moment(e.end_at);
        }
        if (!from || !to || !(*to > *from)) {
            // total hours only: which of the day's time they are can't be told
            if (!p->second.days.contains(e.work_date))
                out.push_back(row);
            continue;
        }
        const auto parts = unpaid_parts(p->second, *from, *to, e.work_date);
        // Nothing of it was paid: the row goes on as it came, its time texts not rewritten by
        // moment_text.
        if (parts.size() == 1 && parts[0].first == *from && parts[0].second == *to) {
            out.push_back(row);
            continue;
        }
        const double span = std::chrono::duration<double>(*to - *from).count();
        // No parts means the row was paid in full, or its day was paid without times, and it drops
        // out.
        for (const auto& [a, b] : parts) {
            db::Row copy = row;
            copy.at("start_at") = moment_text(a);
            copy.at("end_at") = moment_text(b);
            // the multiplication first, nothing rounded
            copy.at("hours") = *e.hours * std::chrono::duration<double>(b - a).count() / span;
            out.push_back(std::move(copy));
        }
    }
    return out;
}

} // namespace tw::timeclock

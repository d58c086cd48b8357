#include "timekeeping/count_once.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "timekeeping/holiday_hours.hpp"
#include "timekeeping/workweek_pieces.hpp"

namespace tw::timeclock {
namespace {

struct Timed {
    std::int64_t emp;
    Moment from, to;
    const db::Row* row;
};

using Interval = std::pair<Moment, Moment>;

// The covered list with one more interval, kept sorted and disjoint; touching ones join.
std::vector<Interval> merged(std::vector<Interval> list, Interval more) {
    list.push_back(more);
    std::sort(list.begin(), list.end());
    std::vector<Interval> out;
    for (const auto& iv : list) {
        if (!out.empty() && iv.first <= out.back().second)
            out.back().second = std::max(out.back().second, iv.second);
        else
            out.push_back(iv);
    }
    return out;
}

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
    std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) {
        return std::tie(a.emp, a.from, a.to) < std::tie(b.emp, b.from, b.to);
    });
    std::map<std::int64_t, std::vector<Interval>> covered;
    for (const Timed& t : timed) {
        auto& list = covered[t.emp];
        std::vector<Interval> free;
        Moment cursor = t.from;
        for (const auto& [a, b] : list) {
            if (b <= cursor || a >= t.to)
                continue;
            if (a > cursor)
                free.emplace_back(cursor, a);
            cursor = std::max(cursor, b);
        }
        if (cursor < t.to)
            free.emplace_back(cursor, t.to);
        const double span = std::chrono::duration<double>(t.to - t.from).count();
        const double hours = *holidays::clock_entry(*t.row).hours;
        for (const auto& [a, b] : free) {
            db::Row copy = *t.row;
            copy.at("start_at") = moment_text(a);
            copy.at("end_at") = moment_text(b);
            // the multiplication first, nothing rounded
            copy.at("hours") = hours * std::chrono::duration<double>(b - a).count() / span;
            out.push_back(std::move(copy));
        }
        list = merged(std::move(list), {t.from, t.to});
    }
    return out;
}

} // namespace tw::timeclock

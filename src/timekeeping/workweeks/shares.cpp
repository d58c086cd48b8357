/*
 * Places real moments in company workweeks and cuts an entry's hours between them. week_of finds
 * the interval around a moment from wall-clock boundaries in the zone, so a week across a
 * daylight-saving change is shorter or longer in real time. shares steps through a shift week by
 * week with it, and typed_week asks it about noon when a day has no clock times. moment_text turns
 * a moment back into the text form that entries carry.
 */
#include "timekeeping/workweeks/shares.hpp"

#include <fmt/format.h>

#include <date/tz.h>

#include <map>
#include <string>
#include <tuple>

#include "core/numbers.hpp"
#include "timekeeping/holidays/hours.hpp"

namespace tw::timeclock {
namespace {

using std::chrono::days;

std::chrono::sys_seconds start_of(dates::Date d, const std::string& zone, const Workweek& ww) {
    return boundary(d, ww.hour, ww.minute, zone);
}

// The local calendar date of a real moment in the zone.
dates::Date local_date(Moment m, const std::string& zone) {
    const auto local = date::locate_zone(zone)->to_local(m);
    return dates::Date(std::chrono::floor<days>(local).time_since_epoch());
}

double seconds_between(Moment a, Moment b) {
    return std::chrono::duration<double>(b - a).count();
}

} // namespace

WeekSpan week_of(Moment moment, const std::string& zone, const Workweek& ww) {
    const dates::Date local = local_date(moment, zone);
    // Days since the workweek's weekday last came, 0 to 6: weekday 2 with a workweek on day 6
    // gives -4, which wraps to 3.
    dates::Date d = local - days(numbers::pymod(dates::weekday(local) - ww.day, 7));
    auto from = start_of(d, zone, ww);
    if (from > moment) { // on the workweek's weekday, but before its start time
        d -= days(7);
        from = start_of(d, zone, ww);
    }
    auto to = start_of(d + days(7), zone, ww);
    if (to <= moment) {
        d += days(7);
        from = to;
        to = start_of(d + days(7), zone, ww);
    }
    return {d, from, to};
}

dates::Date typed_week(dates::Date d, const std::string& zone, const Workweek& ww) {
    // Asked for the same days of the same payroll on every line: each answer, a matter of the
    // calendar and the zone's rules alone, is worked out once a thread and kept (a bounded few).
    using Key = std::tuple<std::int64_t, std::string, int, int, int>;
    // One map for each thread, so no lock is needed. The key holds everything the answer depends
    // on.
    thread_local std::map<Key, dates::Date> known;
    Key key{d.time_since_epoch().count(), zone, ww.day, ww.hour, ww.minute};
    if (const auto found = known.find(key); found != known.end())
        return found->second;
    // Noon decides: with a workweek starting Monday 17:00, hours typed for a Monday belong to the
    // week begun seven days earlier.
    const dates::Date start = week_of(boundary(d, 12, 0, zone), zone, ww).start;
    if (known.size() >= 4096)
        known.clear();
    known.emplace(std::move(key), start);
    return start;
}

std::vector<WorkweekShare> shares(const db::Row& e, const std::string& zone, const Workweek& ww) {
    const holidays::ClockEntry entry = holidays::clock_entry(e);
    if (!entry.hours || entry.excluded || entry.employee_id == 0)
        return {};
    const double hours = *entry.hours;
    std::vector<WorkweekShare> out;
    if (!entry.start_at.empty() && !entry.end_at.empty()) {
        const auto from = holidays::read_moment(entry.start_at);
        const auto to = holidays::read_moment(entry.end_at);
        if (from && to && *to > *from) {
            const double span = seconds_between(*from, *to);
            Moment cursor = *from;
            while (cursor < *to) {
                const WeekSpan wk = week_of(cursor, zone, ww);
                // A shift of 8 hours from 22:00 to 06:00 over a midnight week start gives 2 and 6.
                // week_of returns an end after the cursor, so the loop moves on at each pass.
                const Moment end = std::min<Moment>(*to, wk.to);
                // the multiplication first: the shares add up to the paid hours
                out.push_back({wk.start, cursor, hours * seconds_between(cursor, end) / span});
                cursor = end;
            }
            return out;
        }
    }
    const auto day = dates::read_date(entry.work_date.substr(0, 10));
    if (entry.work_date.empty() || !day)
        return {};
    const auto noon = boundary(*day, 12, 0, zone);
    out.push_back({week_of(noon, zone, ww).start, noon, hours});
    return out;
}

std::string moment_text(Moment m) {
    // Floors toward the past, so the time of day stays non-negative for moments before 1970 too.
    const auto day = std::chrono::floor<days>(m);
    const std::chrono::hh_mm_ss tod{m - day};
    std::string out = fmt::format("{}T{:02d}:{:02d}:{:02d}", dates::iso(day), tod.hours().count(),
                                  tod.minutes().count(), tod.seconds().count());
    if (const auto us = tod.subseconds().count())
        out += fmt::format(".{:06d}", us);
    return out + "+00:00";
}

} // namespace tw::timeclock

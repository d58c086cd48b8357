// The company workweek in real time: the moment a workweek starts and ends in the company's time
// zone (also across daylight-saving changes), and a time entry's paid hours cut into the
// workweeks its shift touches. Pure computations over the records handed in.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"
#include "timekeeping/base/timeclock.hpp"

namespace tw::timeclock {

// A real moment, as the entries' start_at and end_at name them.
using Moment = std::chrono::sys_time<std::chrono::microseconds>;

// One workweek: its first local date and the real interval [from, to) it covers.
struct WeekSpan {
    dates::Date start;
    std::chrono::sys_seconds from, to;
    bool operator==(const WeekSpan&) const = default;
};

// The workweek (starting on `ww`'s weekday and time in `zone`) that holds the moment: a moment
// equal to a workweek's start belongs to it, one equal to its end to the next.
WeekSpan week_of(Moment moment, const std::string& zone, const Workweek& ww);

// The share of one entry's paid hours credited to one workweek.
struct WorkweekShare {
    dates::Date week; // the workweek's first local date
    Moment start;     // where the share begins; noon of the work date for total hours only
    double hours = 0; // unrounded
    bool operator==(const WorkweekShare&) const = default;
};

// The entry's paid hours cut at every workweek start its shift crosses, each share in proportion to
// the real elapsed time it holds; a row with total hours only (no usable times, or an end not
// after its start) is one share at noon of its work date. Excluded rows, rows without an
// employee and rows whose hours are unknown give none.
std::vector<WorkweekShare> shares(const db::Row& e, const std::string& zone, const Workweek& ww);

// The first local date of the workweek that holds noon of `d`: where typed hours of a day count.
dates::Date typed_week(dates::Date d, const std::string& zone, const Workweek& ww);

// The moment written as the entries keep it: "2024-01-08T17:00:00+00:00" (a fraction of a
// second only when there is one).
std::string moment_text(Moment m);

} // namespace tw::timeclock

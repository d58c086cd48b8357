// Time counted once: an employee can't be on two clocks at once, so of every stretch of real time
// punched on more than one clock (or exported twice) only one row keeps it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"
#include "timekeeping/workweeks/shares.hpp"

namespace tw::timeclock {

// The rows with every hour counted once per employee. Rows without usable times (total hours
// only, excluded, unmatched, hours unknown, an end not after the start) come first, unchanged,
// in their order. Then each timed row, taken by (employee, start, end), keeps only the parts of
// its real time no earlier-starting row of the employee covered: one copy per part, start_at
// and end_at set to the part's bounds and hours scaled by the part's share of the row's time;
// a row wholly covered gives nothing. Reads no database.
db::Rows count_once(const db::Rows& rows);

// What the company's finished checks already paid one employee of some days: the days they paid
// hours worked on (YYYY-MM-DD), those of them paid without the time of day (Timesheet days, typed
// hours), and the clock time they paid, by real time (ascending, joined where they touch). Time
// is counted once across payrolls as across clocks: a second payroll of a paid period draws only
// what lies outside this.
struct PaidTime {
    std::set<std::string> days, untimed;
    std::vector<std::pair<Moment, Moment>> clocked;
};
using PaidTimes = std::map<std::int64_t, PaidTime>; // by employee

// The parts of [from, to) outside the paid clock time, ascending; none when the day it starts on
// was paid without the time of day (which part of it was paid can't be told).
std::vector<std::pair<Moment, Moment>> unpaid_parts(const PaidTime& paid, Moment from, Moment to,
                                                    const std::string& day);

// The rows with the time `paid` holds left out: a timed row keeps the parts of its real time
// outside it (one copy per part, start_at and end_at its bounds, hours scaled by its share of
// the row's time); a row with total hours only is left out on a day paid hours worked. Rows of
// nobody, excluded or undecided are kept as they are. Reads no database.
db::Rows unpaid_rows(const db::Rows& rows, const PaidTimes& paid);

} // namespace tw::timeclock

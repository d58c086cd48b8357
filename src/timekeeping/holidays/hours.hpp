// How many hours a paid day off is worth to one employee: their usual day from the weekly
// schedule or from recent pay history, and the time clock hours that fall on one local day.
// Everything here only reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::holidays {

// Hours of a usual day and how they were found, in words the payroll preparer reads.
struct UsualHours {
    double hours = 0.0; // 0 when no usual day is known
    std::string how;
    bool operator==(const UsualHours&) const = default;
};

// The employee's usual day on `on_date` (the day off), by the company's hours basis: the saved
// week's set hours for that weekday or one number of hours per day, else the average of pay
// history (or the other way round under "average"). Without a date the weekday isn't consulted
// and the history ends today.
UsualHours daily_hours(db::Connection& conn, const db::Row& company, const db::Row& emp,
                       std::optional<dates::Date> on_date = std::nullopt);

// The average hours per workday over the finished payrolls of the last hol_avg_weeks weeks
// before `on_date` (today when none), with its words; nothing without usable history.
std::optional<UsualHours> average_day(db::Connection& conn, const db::Row& company,
                                      const db::Row& emp,
                                      std::optional<dates::Date> on_date = std::nullopt);

// Why no usual hours are known for the employee on that date.
std::string no_hours(const db::Row& emp, std::optional<dates::Date> on_date);

// One time clock row as the holiday hours read it.
struct ClockEntry {
    std::optional<double> hours; // paid hours; nothing while a person must still decide them
    bool excluded = false;
    std::int64_t employee_id = 0; // 0 while the row matches nobody
    std::string start_at, end_at; // the punches' moments with their UTC offset; may be empty
    std::string work_date;        // YYYY-MM-DD
};
// A time_entries row (hours NULL stays undecided).
ClockEntry clock_entry(const db::Row& row);

// The moment an ISO 8601 date-time with a UTC offset ("2026-10-31T22:00:00-04:00", "...Z",
// a blank for the "T", seconds and fractions optional) names, in microseconds; nothing for
// text without an offset or that isn't a date-time.
std::optional<std::chrono::sys_time<std::chrono::microseconds>> read_moment(std::string_view text);

// The real moments at which the local date begins and the next one begins in the zone: 23, 24
// or 25 hours apart.
std::pair<std::chrono::sys_seconds, std::chrono::sys_seconds> local_bounds(dates::Date day,
                                                                           const std::string& zone);

// The paid hours of the entries that fall on the local date in the zone, shared out by real
// elapsed time (a shift across midnight or a clock change splits correctly); entries without
// both punches count whole on their work date. Every entry counts: rows of several clocks are
// handed in counted once (`timeclock::count_once`), or time punched twice is paid twice. Rounded to
// 4 places, half to even on the binary value, as the holiday hours always were.
double hours_on(const std::vector<ClockEntry>& entries, dates::Date day, const std::string& zone);

} // namespace tw::holidays

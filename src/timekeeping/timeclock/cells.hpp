// Readers of the cells of a time clock export: dates in any of the usual orders, times of day,
// amounts of hours, spreadsheet serial numbers and punches with or without a UTC offset, and
// every real moment a wall-clock time can be in the company's zone.
//
// The readers never throw on cell text: what fits none of the forms gives no value, and the
// caller says what that means. Every Unicode space (the no-break space, U+202F before AM/PM) is
// made a blank before a reader looks at the text, and text longer than MAX_CELL_TEXT is no
// value: nothing here scans more than that.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include <date/tz.h>

#include "core/dates.hpp"
#include "core/quantity.hpp"

namespace tw::timeclock {

// Longer cell text is no date, time or amount anyone exports.
inline constexpr std::size_t MAX_CELL_TEXT = 200;

// The most hours one cell of a clock file holds, in any of its forms: one row is one shift,
// and a shift carried past midnight into a second day is the longest a clock reports.
inline constexpr double MAX_CELL_HOURS = 48;

// A time of day, without fractions of a second.
struct ClockTime {
    int hour = 0, minute = 0, second = 0;
    auto operator<=>(const ClockTime&) const = default;
};

// A date and time without a zone: a wall-clock reading.
using WallTime = date::local_seconds;

// The date-time of a spreadsheet serial: days since 30 December 1899, the fraction the time of
// day, rounded to the second (a half second to the even one). Throws std::out_of_range outside
// the years 1 to 9999 and std::invalid_argument for text that is no decimal number.
WallTime excel_serial(double serial);
WallTime excel_serial(std::string_view serial);

// A calendar date: year first, year last in the order `fmt` says ("auto", "mdy", "dmy",
// "ymd"), with an English month name, a spreadsheet serial, or "xl:" and a serial; a weekday in
// front and a time behind are passed over.
std::optional<dates::Date> parse_date(std::string_view text, std::string_view fmt = "auto");

// A time of day and the date that may stand in front of it.
struct CellTime {
    std::optional<ClockTime> time;
    std::optional<dates::Date> day;
};
// "08:00", "8:00 AM", "8a", "1430", "8 p.m.", a day fraction (".354166"), "xl:" and a serial,
// or a date then a blank or "T" then a time ("03/04/2026 08:00"). The date in front is read in
// the layout's order `fmt`, so a day-first file dates its punches as it dates its date column.
CellTime parse_time(std::string_view text, std::string_view fmt = "auto");

// An amount of hours: "7.5", "7,5", "7:30", "7h 30m", "45 min", "xl:" and a day count. Every
// form counts from 0 to MAX_CELL_HOURS; beyond it, below 0 or not finite is no value, so the
// row becomes one the owner fixes rather than a shift that pays past any day.
std::optional<double> parse_hours(std::string_view text);

// The most hours a person types for one row of the review.
inline constexpr double MOST_TYPED_HOURS = 24;

// Hours a person types in the review's boxes (a fix, a row added): read as every box of hours
// is (quantity::read_box), from 0 to MOST_TYPED_HOURS, "7:30" taken as hours and minutes; a
// file's spellings ("7,5", "xl:", "7h 30m") are the file's, never a typed box's.
quantity::Reading typed_hours(std::string_view typed);

// The time rounded to the nearest step of whole minutes (a tie to the even step), seconds
// dropped; a step of 0 or less gives the time as it is. A time that rounds up to midnight comes
// back as 00:00.
std::optional<ClockTime> round_time(std::optional<ClockTime> t, int step_minutes);
// The rounded minute of the day before midnight wraps it (1,440 or more: the next day's).
int rounded_minutes(ClockTime t, int step_minutes);

// A time-in or time-out cell: its time and date, and the UTC offset it carries
// ("2026-11-01T01:30:00-04:00", "06:30Z", "8:00 +0530"). Without an offset the punch is a
// wall-clock time in the company's zone.
struct Punch {
    std::optional<ClockTime> time;
    std::optional<dates::Date> day;
    std::optional<std::chrono::minutes> offset; // east of UTC; 0 for "Z" and "UTC"
};
Punch parse_punch(std::string_view text, std::string_view fmt = "auto");

// Every real moment the wall time can be in the zone, earliest first: one on an ordinary day,
// two in the hour repeated when clocks go back (daylight time first), none in the hour skipped
// when they go forward.
std::vector<date::zoned_seconds> local_options(WallTime wall, const date::time_zone* zone);

} // namespace tw::timeclock

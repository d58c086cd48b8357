// Calendar dates: the one reader of YYYY-MM-DD text and its writer. A date has no time of day,
// so no time zone or daylight-saving change can move it; leap years come from the calendar
// types themselves.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tw::dates {

using Date = std::chrono::sys_days;

// A date from exactly ten characters YYYY-MM-DD naming a real day of the years 1 to 9999;
// nothing on anything else.
std::optional<Date> read_date(std::string_view iso);

// Like read_date but throws std::invalid_argument naming the text.
Date parse_date(std::string_view iso);

// The date as YYYY-MM-DD.
std::string iso(Date d);

// The weekday number of the date: 0 = Monday to 6 = Sunday.
inline int weekday(Date d) {
    return static_cast<int>(std::chrono::weekday{d}.iso_encoding()) - 1;
}

// The computer's local calendar date today.
Date local_today();

} // namespace tw::dates

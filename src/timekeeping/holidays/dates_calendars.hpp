// The calendars behind the lunar and lunisolar holidays, one source file each: the fixed Hebrew
// calendar by exact arithmetic, the Umm al-Qura and Chinese calendars from ICU, and the Hindu,
// Sikh and Buddhist days from the computed positions of the Sun and Moon.
#pragma once

#include <chrono>
#include <vector>

#include "timekeeping/holiday_dates.hpp"

namespace tw::holiday_dates::detail {

// Day number of the date in the count that makes 1 January of the year 1 day 1.
inline constexpr long long RD_OF_1970 = 719163;

inline Date from_rd(long long rd) {
    return Date(std::chrono::days(rd - RD_OF_1970));
}
inline long long to_rd(Date d) {
    return d.time_since_epoch().count() + RD_OF_1970;
}

// Each answers the dates of `which` within the Gregorian year, ascending; the year is already
// within the calendar's years.
std::vector<Date> hebrew_dates(CalendarDate which, int year);
std::vector<Date> icu_dates(CalendarDate which, int year);
std::vector<Date> sky_dates(CalendarDate which, int year);

// The day, at `utc_offset_hours` east of Greenwich, of the new moon nearest to `near` (true
// new moon, accurate to a minute or two).
Date new_moon_day(Date near, double utc_offset_hours);

// Whether ICU on this machine offers the Islamic (Umm al-Qura) or the Chinese calendar.
bool icu_available(Calendar c);

} // namespace tw::holiday_dates::detail

// Calendar dates: the reader of stored YYYY-MM-DD text and its writer, the one reader of a typed
// date, and the months and quarters of a year. A date has no time of day, so no time zone or
// daylight-saving change can move it; leap years come from the calendar types themselves.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::dates {

using Date = std::chrono::sys_days;

// A date from exactly ten characters YYYY-MM-DD naming a real day of the years 1 to 9999;
// nothing on anything else.
std::optional<Date> read_date(std::string_view iso);

// A date in any of the ISO 8601 forms Python's date.fromisoformat reads: YYYY-MM-DD, the basic
// YYYYMMDD, and the week dates YYYY-Www-D, YYYYWwwD, YYYY-Www and YYYYWww (week 1 holds January
// 4; a week date without a day is its Monday), of the years 1 to 9999. Nothing on anything
// else: a day the month doesn't have (2026-02-30), a week the year doesn't have (2025-W53-1),
// ordinal dates (2024-060), one-digit parts, blanks, signs, dashes in one place only, digits
// other than ASCII 0-9.
std::optional<Date> from_isoformat(std::string_view text);

// The years a typed date may fall in: none of the program's dates (births, hires, pay dates,
// checks, orders) is earlier or later, and a year like 0001 or 9999 is a slip of the keyboard.
constexpr int FIRST_TYPED_YEAR = 1900;
constexpr int LAST_TYPED_YEAR = 2100;

// The years, both included, a typed date of a box may fall in.
struct Years {
    int first = FIRST_TYPED_YEAR;
    int last = LAST_TYPED_YEAR;
};
// Every date box's years, unless its meaning gives fewer.
inline constexpr Years TYPED_YEARS{FIRST_TYPED_YEAR, LAST_TYPED_YEAR};
// The years the pages of a year's records (contractors' payments, owners' payments, holidays)
// open on: a date of such a record outside them is on no page.
inline constexpr Years LISTED_YEARS{2000, 2100};

// The one reader of a date a person types in a box: YYYY-MM-DD, as a date box sends it, or
// MM/DD/YYYY, as a person types it (month and day of one or two digits, a four-digit year),
// white space at both ends ignored, naming a real day of the years `years`. Nothing on anything
// else: no other form (a week date, YYYYMMDD, a two-digit year, a spreadsheet serial, month
// words), a day the calendar lacks (02/30/2026), a year outside `years`.
std::optional<Date> read_typed(std::string_view typed, Years years = TYPED_YEARS);

// What a date box holds after reading: blank stays blank (empty text), a date becomes its
// YYYY-MM-DD text; nothing on anything else.
std::optional<std::string> read_typed_or_blank(std::string_view typed, Years years = TYPED_YEARS);

// The sentence refusing `typed` in the date box called `label`, said beside the box: a date of
// either form that the calendar lacks is told so; anything else is told the forms the box takes
// and its years ("Pay date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900
// to 2100."). The forms are named in letters, which no page rewrites as it shows its dates.
std::string typed_refusal(std::string_view label, std::string_view typed,
                          Years years = TYPED_YEARS);

// From January 1 of the year `back` years before today's to December 31 of the year `ahead`
// years after it: the days a typed date of something done about now (time off, a punch) may
// fall on. Years past FIRST_TYPED_YEAR and LAST_TYPED_YEAR are cut to them.
std::pair<Date, Date> years_around(Date today, int back, int ahead);

// The years from the first day's to the last day's.
Years years_of(std::pair<Date, Date> days);

// Like read_date but throws std::invalid_argument naming the text.
Date parse_date(std::string_view iso);

// The date as YYYY-MM-DD.
std::string iso(Date d);

// How a date is shown on every page, letter, PDF and e-mail: the one place each form is made.
// Files for banks and agencies keep the forms their own specifications set.
// "01/29/2027".
std::string us(Date d);
// Stored text whose first ten characters are a YYYY-MM-DD date (a time after it is left off) as
// "01/29/2027"; any other text as it is, so a value that is no date is never hidden.
std::string us(std::string_view stored);
// "Fri 01/29/2027".
std::string with_weekday(Date d);
// "Fri 1/29", where the year goes without saying (a calendar of the coming weeks).
std::string short_with_weekday(Date d);
// "January 29, 2027", for letters and sentences.
std::string long_date(Date d);
// "Friday, January 29, 2027".
std::string long_with_weekday(Date d);

// The weekday number of the date: 0 = Monday to 6 = Sunday.
inline int weekday(Date d) {
    return static_cast<int>(std::chrono::weekday{d}.iso_encoding()) - 1;
}

// Today on the company's clock: the zone this thread works in (core/local_time), else the
// computer's.
Date local_today();

// The calendar quarter (1 to 4) of a YYYY-MM-DD date; std::invalid_argument without a month.
int quarter_of(std::string_view iso);
// First and last day of a quarter (1 to 4) or a month (1 to 12); std::invalid_argument outside.
std::pair<Date, Date> quarter_bounds(int year, int quarter);
std::pair<Date, Date> month_bounds(int year, int month);

// A month of a quarter paid from a first day through a last: its calendar days paid, both ends
// counted, and the last day paid in it.
struct MonthPart {
    int month = 0;
    long days = 0;
    Date end;
};
// The months of quarter `quarter` of `year` paid from `start` (from the quarter's first day when
// none) through `through`, in order; a month wholly before `start` or after `through` is none.
std::vector<MonthPart> paid_months(int year, int quarter, std::optional<Date> start, Date through);

// The date n months later (n may be 0 or negative): the same day of the month, or the month's
// last day when that month is shorter (2026-08-31 plus 6 months is 2027-02-28).
Date add_months(Date d, int n);

} // namespace tw::dates

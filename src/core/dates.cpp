/*
 * Turns text into calendar days and back, and works out the bounds of months, quarters and ranges
 * of years. from_isoformat takes ISO forms and read_typed takes what a person types, split into
 * numbers by shaped; both refuse a day that doesn't exist. typed_refusal runs the same split to
 * explain a refusal. read_date is the strict YYYY-MM-DD reader that parse_date, us and local_today
 * build on. quarter_bounds and paid_months rest on month_bounds, which throws on a month or year
 * out of range.
 */
#include "core/dates.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>

#include "core/clock.hpp"
#include "core/local_time.hpp"
#include "core/read_probe.hpp"

namespace tw::dates {

// Takes exactly ten characters, with no blanks trimmed, and gathers digits into part[p], where p
// moves on at each dash: "2026-02-03" fills 2026, 2 and 3.
std::optional<Date> read_date(std::string_view s) {
    if (s.size() != 10)
        return std::nullopt;
    int part[3] = {0, 0, 0};
    for (std::size_t i = 0, p = 0; i < 10; ++i) {
        if (i == 4 || i == 7) {
            if (s[i] != '-')
                return std::nullopt;
            ++p;
        } else if (s[i] >= '0' && s[i] <= '9') {
            part[p] = part[p] * 10 + (s[i] - '0');
        } else {
            return std::nullopt;
        }
    }
    const std::chrono::year_month_day ymd{std::chrono::year{part[0]},
                                          std::chrono::month{static_cast<unsigned>(part[1])},
                                          std::chrono::day{static_cast<unsigned>(part[2])}};
    // Year 0 is a valid year to chrono, so it is refused by hand; ok() refuses days such as
    // February 30.
    if (part[0] < 1 || !ymd.ok())
        return std::nullopt;
    return Date(ymd);
}

namespace {

// The number written by n ASCII digits at `at`; nothing when any of them is not a digit.
std::optional<int> digits_at(std::string_view s, std::size_t at, std::size_t n) {
    if (at + n > s.size())
        return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Month and day come as optionals so that a failed digits_at can be passed straight in. The year's
// range isn't checked here; the callers do that first.
std::optional<Date> calendar_day(int y, std::optional<int> m, std::optional<int> d) {
    if (!m || !d || *m < 1 || *m > 12 || *d < 1 || *d > 31)
        return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{y},
                                          std::chrono::month{static_cast<unsigned>(*m)},
                                          std::chrono::day{static_cast<unsigned>(*d)}};
    if (!ymd.ok())
        return std::nullopt;
    return Date(ymd);
}

// Day `day` (1 Monday .. 7 Sunday) of ISO week `week` of year y, when the year has that week.
std::optional<Date> week_day(int y, int week, int day) {
    using namespace std::chrono;
    if (week < 1 || day < 1 || day > 7)
        return std::nullopt;
    const Date jan1{year{y} / January / 1};
    const std::chrono::weekday first{jan1};
    // A year has 53 weeks when it starts on a Thursday, or on a Wednesday in a leap year.
    const bool long_year = first == Thursday || (first == Wednesday && year{y}.is_leap());
    if (week > (long_year ? 53 : 52))
        return std::nullopt;
    // ISO week 1 is the week that holds January 4, and dates::weekday counts from Monday as 0.
    // January 4, 2026 is a Sunday, so 6 days are taken off and week 1 starts on December 29, 2025.
    const Date jan4 = jan1 + days{3};
    const Date monday = jan4 - days{dates::weekday(jan4)};
    const Date out = monday + days{7 * (week - 1) + day - 1};
    // A year's last week can run into the next year: day 6 of week 52 of 9999 would be January 1,
    // 10000, which four digits can't write.
    const int out_year = int(year_month_day{out}.year());
    if (out_year < 1 || out_year > 9999)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<Date> from_isoformat(std::string_view s) {
    // Seven characters is the shortest form, "2026W01"; the check also keeps the reads of s[4]
    // below inside the text.
    if (s.size() < 7)
        return std::nullopt;
    const auto y = digits_at(s, 0, 4);
    if (!y || *y < 1)
        return std::nullopt;
    // A dashed week date such as "2026-W01-1" has ten characters too, but a digit at position 7,
    // so it passes on to the week forms.
    if (s.size() == 10 && s[4] == '-' && s[7] == '-')
        return calendar_day(*y, digits_at(s, 5, 2), digits_at(s, 8, 2));
    // "2026-W01" and "2026W011" also have eight characters; they fail the four-digit test and go
    // on below.
    if (s.size() == 8 && digits_at(s, 4, 4))
        return calendar_day(*y, digits_at(s, 4, 2), digits_at(s, 6, 2));
    // Week dates: the "-" after the year and the one before the day come together or not at all.
    const bool dashed = s[4] == '-';
    const std::size_t w = dashed ? 5 : 4;
    if (s.size() < w + 3 || s[w] != 'W')
        return std::nullopt;
    const auto week = digits_at(s, w + 1, 2);
    if (!week)
        return std::nullopt;
    std::size_t at = w + 3;
    // A week written without a day stands for its Monday.
    if (s.size() == at)
        return week_day(*y, *week, 1);
    if (dashed) {
        if (s[at] != '-')
            return std::nullopt;
        ++at;
    }
    if (s.size() != at + 1)
        return std::nullopt;
    const auto day = digits_at(s, at, 1);
    return day ? week_day(*y, *week, *day) : std::nullopt;
}

namespace {

std::string_view without_blanks(std::string_view s) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The year, month and day of a box in either form, real or not; nothing for another form.
struct Shaped {
    int year = 0, month = 0, day = 0;
};

int number(std::string_view digits) {
    int v = 0;
    for (const char c : digits)
        v = v * 10 + (c - '0');
    return v;
}

// Checks the form alone, so "02/30/2026" comes back as 2026, 2 and 30. typed_refusal needs that to
// tell a day that doesn't exist from text that isn't a date.
std::optional<Shaped> shaped(std::string_view typed) {
    const std::string_view s = without_blanks(typed);
    if (s.size() == 10 && s[4] == '-' && s[7] == '-') {
        if (!all_digits(s.substr(0, 4)) || !all_digits(s.substr(5, 2)) ||
            !all_digits(s.substr(8, 2)))
            return std::nullopt;
        return Shaped{number(s.substr(0, 4)), number(s.substr(5, 2)), number(s.substr(8, 2))};
    }
    // MM/DD/YYYY: exactly two slashes, a month and a day of one or two digits, four of the year.
    const auto first = s.find('/');
    if (first == std::string_view::npos)
        return std::nullopt;
    const auto second = s.find('/', first + 1);
    if (second == std::string_view::npos || s.find('/', second + 1) != std::string_view::npos)
        return std::nullopt;
    const std::string_view month = s.substr(0, first);
    const std::string_view day = s.substr(first + 1, second - first - 1);
    const std::string_view year = s.substr(second + 1);
    if (!all_digits(month) || !all_digits(day) || !all_digits(year) || month.size() > 2 ||
        day.size() > 2 || year.size() != 4)
        return std::nullopt;
    return Shaped{number(year), number(month), number(day)};
}

} // namespace

std::optional<Date> read_typed(std::string_view typed, Years years) {
    read_probe::note(typed, read_probe::DATE);
    const auto s = shaped(typed);
    if (!s || s->year < years.first || s->year > years.last)
        return std::nullopt;
    return calendar_day(s->year, s->month, s->day);
}

// Has three outcomes: an empty string for a blank box, the ISO text for a date read ("2/3/2026"
// gives "2026-02-03"), and no value for text refused. Callers must tell the empty string from no
// value.
std::optional<std::string> read_typed_or_blank(std::string_view typed, Years years) {
    if (without_blanks(typed).empty())
        return std::string();
    if (const auto d = read_typed(typed, years))
        return iso(*d);
    return std::nullopt;
}

std::string typed_refusal(std::string_view label, std::string_view typed, Years years) {
    const auto s = shaped(typed);
    // The calendar is checked before the range of years, so February 30 gets this sentence even in
    // a year outside the range. Year 0 gets the other one.
    if (s && s->year >= 1 && !calendar_day(s->year, s->month, s->day))
        return std::string(label) + " is not a day on the calendar; check the month and day.";
    return std::string(label) + " must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years " +
           std::to_string(years.first) + " to " + std::to_string(years.last) + ".";
}

Date parse_date(std::string_view s) {
    if (auto d = read_date(s))
        return *d;
    throw std::invalid_argument("not a YYYY-MM-DD date: " + std::string(s));
}

std::string iso(Date d) {
    const std::chrono::year_month_day ymd{d};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()));
    return buf;
}

namespace {

constexpr std::array<const char*, 7> SHORT_DAYS = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 7> DAYS = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                             "Friday", "Saturday", "Sunday"};
constexpr std::array<const char*, 12> MONTHS = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};

} // namespace

std::string us(Date d) {
    const std::chrono::year_month_day ymd{d};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", unsigned(ymd.month()), unsigned(ymd.day()),
                  int(ymd.year()));
    return buf;
}

// Reads the first ten characters alone, so a stored "2026-02-03 14:05" is drawn "02/03/2026"
// without its time. Text that doesn't start with a date comes back unchanged.
std::string us(std::string_view stored) {
    if (stored.size() >= 10)
        if (const auto d = read_date(stored.substr(0, 10)))
            return us(*d);
    return std::string(stored);
}

std::string with_weekday(Date d) {
    return std::string(SHORT_DAYS[std::size_t(weekday(d))]) + " " + us(d);
}

std::string short_with_weekday(Date d) {
    const std::chrono::year_month_day ymd{d};
    return std::string(SHORT_DAYS[std::size_t(weekday(d))]) + " " +
           std::to_string(unsigned(ymd.month())) + "/" + std::to_string(unsigned(ymd.day()));
}

std::string long_date(Date d) {
    const std::chrono::year_month_day ymd{d};
    return std::string(MONTHS[unsigned(ymd.month()) - 1]) + " " +
           std::to_string(unsigned(ymd.day())) + ", " + std::to_string(int(ymd.year()));
}

std::string long_with_weekday(Date d) {
    return std::string(DAYS[std::size_t(weekday(d))]) + ", " + long_date(d);
}

Date local_today() {
    // The day on the one clock every time is shown on: the company's while a thread works for
    // one, else the computer's.
    if (const auto today = read_date(local_time::now("%Y-%m-%d")))
        return *today;
    // Reached when the text from local_time can't be read as a date; the C library then gives the
    // day in the computer's zone.
    std::time_t now = clock::seconds_now();
    std::tm tm{};
    localtime_r(&now, &tm);
    return Date(
        std::chrono::year_month_day{std::chrono::year{tm.tm_year + 1900},
                                    std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
                                    std::chrono::day{static_cast<unsigned>(tm.tm_mday)}});
}

// Gives whole calendar years, cut to FIRST_TYPED_YEAR and LAST_TYPED_YEAR. With today in 2026,
// back 2 and ahead 1 give January 1, 2024 to December 31, 2027 when those limits allow it.
std::pair<Date, Date> years_around(Date today, int back, int ahead) {
    using namespace std::chrono;
    const int year = static_cast<int>(year_month_day{today}.year());
    const int first = std::max(year - back, FIRST_TYPED_YEAR);
    const int last = std::min(year + ahead, LAST_TYPED_YEAR);
    return {Date(std::chrono::year{first} / January / 1),
            Date(std::chrono::year{last} / December / 31)};
}

Years years_of(std::pair<Date, Date> days) {
    using namespace std::chrono;
    return {int(year_month_day{days.first}.year()), int(year_month_day{days.second}.year())};
}

// Looks just at the two month digits, so the text must hold a real month there. Month 05 gives (5
// - 1) / 3 + 1 = 2 in whole-number division.
int quarter_of(std::string_view iso) {
    if (iso.size() < 7 || iso[5] < '0' || iso[5] > '9' || iso[6] < '0' || iso[6] > '9')
        throw std::invalid_argument("A date without a month: " + std::string(iso));
    const int month = (iso[5] - '0') * 10 + (iso[6] - '0');
    return (month - 1) / 3 + 1;
}

std::pair<Date, Date> month_bounds(int year, int month) {
    if (month < 1 || month > 12)
        throw std::invalid_argument("A month is 1 to 12, not " + std::to_string(month) + ".");
    if (year < 1 || year > 9999)
        throw std::invalid_argument("No calendar dates in the year " + std::to_string(year) + ".");
    using namespace std::chrono;
    const auto ym = std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)};
    return {sys_days{ym / day{1}}, sys_days{ym / std::chrono::last}};
}

Date add_months(Date d, int n) {
    using namespace std::chrono;
    const year_month_day ymd{d};
    // year_month arithmetic counts months across years both ways (March less 3 months is the
    // December before), which integer division toward zero would not.
    const year_month ym = year_month{ymd.year(), ymd.month()} + months{n};
    const day last = year_month_day_last{ym.year(), month_day_last{ym.month()}}.day();
    // A day the target month lacks falls back to its last: January 31 plus 1 month is February 28,
    // or 29 in a leap year. The lost days don't return, so from January 31, 2026 two steps of one
    // month end on March 28, where one step of two ends on March 31.
    return sys_days{ym / std::min(ymd.day(), last)};
}

std::pair<Date, Date> quarter_bounds(int year, int quarter) {
    if (quarter < 1 || quarter > 4)
        throw std::invalid_argument("A quarter is 1 to 4, not " + std::to_string(quarter) + ".");
    return {month_bounds(year, 3 * quarter - 2).first, month_bounds(year, 3 * quarter).second};
}

// Splits the days from start to through over the quarter's months. For quarter 1 of 2026, with
// start January 20 and through February 10, January has 12 days ending on the 31st, February has
// 10 ending on the 10th, and March gets no entry.
std::vector<MonthPart> paid_months(int year, int quarter, std::optional<Date> start, Date through) {
    quarter_bounds(year, quarter); // refuses a quarter that isn't one
    std::vector<MonthPart> parts;
    for (int m = 3 * quarter - 2; m <= 3 * quarter; ++m) {
        const auto [first, last] = month_bounds(year, m);
        if (through < first)
            break;
        const Date from = start ? std::max(first, *start) : first;
        const Date end = std::min(through, last);
        // Both ends count, hence the + 1. A month that ended before start comes out at 0 or less
        // and is left out.
        if (const long days = (end - from).count() + 1; days > 0)
            parts.push_back({m, days, end});
    }
    return parts;
}

} // namespace tw::dates

// The holiday library: the 73 holidays a company can choose to pay, and how each one's date is
// worked out in any year, on this machine and offline. A rule is plain data (what kind, which
// parameters) and keeps no state, so any thread may work out any year; a year outside 1 to 9999,
// or outside the years a calendar serves, gives no date rather than a failure.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dates.hpp"

namespace tw::holiday_dates {

using Date = dates::Date;

// Weekday numbers, Monday first, as every weekday value of the holiday settings uses them.
inline constexpr int MON = 0;
inline constexpr int TUE = 1;
inline constexpr int WED = 2;
inline constexpr int THU = 3;
inline constexpr int FRI = 4;
inline constexpr int SAT = 5;
inline constexpr int SUN = 6;

// The first and last years any rule gives dates for.
inline constexpr int FIRST_YEAR = 1;
inline constexpr int LAST_YEAR = 9999;

// The weekday of a date, 0 Monday to 6 Sunday.
int weekday(Date d);

// The date of year-month-day when it exists in the years 1 to 9999; nothing otherwise.
std::optional<Date> make_date(int year, int month, int day);

// The date `days` after `d` (before it when negative); nothing when it leaves the years 1 to 9999.
std::optional<Date> add_days(Date d, long long days);

// The n-th `weekday` (0..6) of the month, n 1 to 4, or the last one of the month when n is -1
// (any other n counts n-1 weeks on from the first); nothing when the month is not 1 to 12 or the
// date leaves the years 1 to 9999.
std::optional<Date> nth_weekday(int year, int month, int weekday, int n);

// Easter Sunday of the year: the Gregorian computus, or with `orthodox` the Julian computus
// with the date carried over to the Gregorian calendar. Nothing outside the years 1 to 9999.
std::optional<Date> easter(int year, bool orthodox = false);

// Naw-Rúz (the Bahá’í New Year) of the year: from the day table for 2015 to 2099, otherwise
// March 21 when year mod 4 is 2 or 3 and March 20 else.
std::optional<Date> nawruz(int year);

// One digit a year from 2015 to 2099: Naw-Rúz falls on March 19 plus the digit.
inline constexpr std::string_view NAWRUZ_DAYS =
    "2112211221122111211121112111211121112111211111111111111111111111111111111111101110111";

// The five calendars the lunar and lunisolar holidays are read from.
enum class Calendar { hebrew, islamic, hindu, chinese, buddhist };

// "hebrew", "islamic", "hindu", "chinese" or "buddhist".
std::string_view calendar_name(Calendar c);

// The calendar of that exact name (letter case counts); nothing for any other name.
std::optional<Calendar> calendar_named(std::string_view name);

// A holiday date a calendar can tell for a Gregorian year.
enum class CalendarDate {
    // hebrew
    purim,
    passover,
    shavuot,
    rosh_hashanah,
    yom_kippur,
    sukkot,
    hanukkah,
    // islamic (Umm al-Qura)
    ramadan_beginning,
    eid_al_fitr,
    eid_al_adha,
    hijri_new_year,
    ashura,
    mawlid,
    // hindu (and the Sikh days, which follow the same lunar months)
    diwali_india,
    holi,
    sharad_navratri,
    dussehra,
    janmashtami,
    ganesh_chaturthi,
    maha_shivaratri,
    vaisakhi,
    guru_nanak_jayanti,
    guru_gobind_singh_jayanti,
    // chinese
    lunar_new_year,
    mid_autumn,
    // buddhist
    vesak_may,
};

// The calendar that tells a date.
Calendar calendar_of(CalendarDate which);

// The date's name as the calendar's method is known: "purim_date", "ramadan_beginning_dates", …
std::string_view calendar_date_name(CalendarDate which);

// The years a calendar serves (Gregorian, both ends included); outside them it gives no date.
std::pair<int, int> calendar_years(Calendar c);

// Whether the calendar can be used on this machine (the ICU calendars may be missing their data).
bool calendar_available(Calendar c);

// The dates the calendar gives for `which` within the Gregorian year: none, one or (an Islamic
// holiday, Guru Gobind Singh Jayanti) two, ascending. Empty outside the calendar's years or when
// the calendar cannot be used.
std::vector<Date> calendar_dates(CalendarDate which, int year);

// The kinds of date rule.
enum class RuleKind {
    fixed,         // month-day every year
    nth,           // n-th weekday of a month, plus days
    east,          // days from Western or Orthodox Easter
    election,      // the Tuesday after the first Monday in November
    even_election, // the same, in even-numbered years only
    bahai,         // days from Naw-Rúz
    lib,           // a calendar's date, plus days
    hanukkah,      // the first day of Hanukkah
};

// A date rule: its kind and the parameters it was made with, never changed afterwards.
struct Rule {
    RuleKind kind = RuleKind::fixed;
    int month = 1;         // fixed, nth
    int day = 1;           // fixed
    int weekday = 0;       // nth
    int n = 1;             // nth: 1 to 4, or -1 for the last
    int offset = 0;        // nth, east, bahai, lib: days added to the base date
    bool orthodox = false; // east
    CalendarDate which = CalendarDate::passover; // lib
};

// Rule makers; making a rule works out no date and uses no calendar.
Rule fixed(int month, int day);
Rule nth(int month, int weekday, int n, int plus = 0);
Rule east(int offset, bool orthodox = false);
Rule election();
Rule even_election();
Rule bahai(int offset);
Rule lib(CalendarDate which, int offset = 0);
Rule hanukkah();

// The rule's dates for the year as the rule makes them: a one-date rule gives its date even when
// the added days carry it out of the year; a calendar rule asks the years y-1, y and y+1, adds its
// days and keeps the distinct dates within y, ascending. A date that does not exist or leaves the
// years 1 to 9999 is left out.
std::vector<Date> rule_dates(const Rule& rule, int year);

// The key and label of each holiday group, in the order the library page shows them.
struct Group {
    std::string key;
    std::string label;
};

// One holiday of the library.
struct Holiday {
    std::string key;   // what company data stores for it; lower case, never a colon
    std::string name;  // shown to the user
    std::string group; // key of one of the groups
    Rule rule;
    bool sunday = false;    // always falls on a Sunday: it has weekend choices of its own
    bool sundown = false;   // begins at sundown the evening before
    bool estimated = false; // a calculated lunar date that can be a day off: shown to confirm
    bool mi = false;        // Michigan state offices close on it
    std::string note;       // a remark carried into each chosen holiday

    // The holiday's dates in that calendar year, each once, ascending; empty when the rule
    // gives none that year.
    std::vector<Date> dates(int year) const;
};

// The ten groups in display order.
const std::vector<Group>& groups();

// The 73 holidays in library order (group by group, in the order of groups()).
const std::vector<Holiday>& catalog();

// The holiday of that key; nullptr when the library has none.
const Holiday* by_key(std::string_view key);

// The holiday's position in catalog() (new_year 0 to mid_autumn 72); nothing for an unknown key.
std::optional<int> order(std::string_view key);

// The library page's usual-six preset: new_year, memorial, independence, labor, thanksgiving,
// christmas.
const std::vector<std::string>& usual_six();

// Whether the calendars the Easter, Hebrew and Islamic dates need can be used; worked out again on
// every call.
bool library_ok();

} // namespace tw::holiday_dates

// The calendars behind the lunar and lunisolar holidays, each in a source file of its own: the
// fixed Hebrew calendar by exact arithmetic (dates_hebrew), the Umm al-Qura and Chinese calendars
// from ICU (dates_icu), and the Hindu, Sikh and Buddhist days from the computed positions of the
// Sun and Moon (dates_sky). Only those files and calendar_dates use them.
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

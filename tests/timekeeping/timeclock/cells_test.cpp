// The readers of time clock cells, one table per reader: every form a clock or a spreadsheet
// writes, the near misses, and the hostile cells (not-a-number, infinity, hex, huge text) that
// must give no value rather than a figure.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "store/db.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/timeclock/cells.hpp"

namespace tw::timeclock {
namespace {

using namespace std::chrono;

// An empty optional becomes the text "none", so a table row can state "no value" as plainly as a
// date and a single EXPECT_EQ covers both. The dates:: prefix matters: a bare iso(*d) could turn
// the date back into an optional and call this function again.
std::string iso(std::optional<dates::Date> d) {
    return d ? dates::iso(*d) : "none";
}

// Seconds are printed even when zero, so a reader or a rounding that is off by one second fails
// the comparison.
std::string hms(std::optional<ClockTime> t) {
    if (!t)
        return "none";
    return fmt::format("{:02d}:{:02d}:{:02d}", t->hour, t->minute, t->second);
}

// Splits a wall time, counted in seconds, into its day and its time of day. The floor matters
// before 1970, where the count is negative: two seconds into 1899-12-30 must give that day and a
// remainder of 2, while a cut toward zero would give 1899-12-31 and a negative remainder.
std::string wall(WallTime t) {
    const auto day = floor<date::days>(t);
    return dates::iso(dates::Date{day.time_since_epoch()}) + " " +
           hms(ClockTime{int((t - day).count() / 3600), int((t - day).count() / 60 % 60),
                         int((t - day).count() % 60)});
}

// Serial 0 is 1899-12-30, so 1.0 is the day after it. The whole part counts days and the fraction
// is a share of 86400 seconds. Text and numbers must give the same moment.
TEST(ClockSerials, CountDaysFromTheLastDayOf1899) {
    EXPECT_EQ(wall(excel_serial(1.0)), "1899-12-31 00:00:00");
    EXPECT_EQ(wall(excel_serial(46309.0)), "2026-10-14 00:00:00");
    // The fraction times 86400 falls a hair short of 30600 seconds, so the reader has to round to
    // the nearest second. Cutting the fraction off would give 08:29:59.
    EXPECT_EQ(wall(excel_serial(46309.354166666664)), "2026-10-14 08:30:00");
    EXPECT_EQ(wall(excel_serial("46309.354166666664")), "2026-10-14 08:30:00");
    // No correction for the spreadsheet's 29 February 1900: serial 60 is the day before it shows.
    EXPECT_EQ(wall(excel_serial(60.0)), "1900-02-28 00:00:00");
    // An exact half second goes to the even second: 0.5 s is 1/172800 of a day.
    EXPECT_EQ(wall(excel_serial(1.5 / 86400)), "1899-12-30 00:00:02");
    // The lowest serial accepted. One day less, -693594, must throw, as must 2958466, which would
    // be the first day of the year 10000.
    EXPECT_EQ(wall(excel_serial(-693593.0)), "0001-01-01 00:00:00");
    EXPECT_THROW(excel_serial(2958466.0), std::out_of_range);
    EXPECT_THROW(excel_serial(-693594.0), std::out_of_range);
    // Not-a-number compares false with both ends of a range, so a plain "below or above" test
    // would let it through. It has its own check here for that reason.
    EXPECT_THROW(excel_serial(NAN), std::out_of_range);
    EXPECT_THROW(excel_serial(INFINITY), std::out_of_range);
    // Text that is no number throws a different type from a number out of range. Callers that want
    // "no value" have to handle both.
    EXPECT_THROW(excel_serial("abc"), std::invalid_argument);
    // The standard library's text-to-double functions take hex, so "0x10" would come out as serial
    // 16 if the text went straight to them.
    EXPECT_THROW(excel_serial("0x10"), std::invalid_argument);
}

// A leading four-digit year settles the order whatever the layout says. Otherwise "auto" tries the
// month first and falls back to the day: "03/04/2026" is 4 March, but "14/10/2026" is 14 October
// because 14 is no month. An explicit "mdy" has no such fallback and gives no value for it. Short
// years count from 2000, so 99 is 2099. A bare number is a serial when its whole part has five
// digits; after "xl:" shorter ones count too.
TEST(ClockDates, ReadEveryOrderAndForm) {
    struct Case {
        const char* text;
        // The layout's date order. "ymd" doesn't stop a cell with the year last from being read:
        // "03/04/2026" is then taken month first.
        const char* fmt;
        const char* date;
    };
    // The literals with no-break spaces are split on purpose: a hex escape takes in every hex
    // digit after it, so "\xA0" followed directly by "10" would be one oversized escape.
    const Case cases[] = {
        {"2026-10-14", "auto", "2026-10-14"},
        {"2026/10/14", "dmy", "2026-10-14"},
        {"2026.10.14", "mdy", "2026-10-14"},
        {"2026-10/14", "auto", "2026-10-14"},
        {"2026-10-14T08:00:00", "auto", "2026-10-14"},
        {"10/14/2026 8:00 AM", "auto", "2026-10-14"},
        {"Wed, 10/14/2026", "auto", "2026-10-14"},
        {"Wednesday 14 Oct 2026", "auto", "2026-10-14"},
        {"10/14/2026", "auto", "2026-10-14"},
        {"14/10/2026", "auto", "2026-10-14"},
        {"03/04/2026", "auto", "2026-03-04"},
        {"03/04/2026", "mdy", "2026-03-04"},
        {"03/04/2026", "ymd", "2026-03-04"},
        {"03/04/2026", "dmy", "2026-04-03"},
        {"14/10/2026", "mdy", "none"},
        {"10/14/26", "auto", "2026-10-14"},
        {"1/2/99", "auto", "2099-01-02"},
        {"1/2/026", "auto", "2026-01-02"},
        {"1/2/1999", "auto", "1999-01-02"},
        {"Oct 14, 2026", "auto", "2026-10-14"},
        {"october 14 2026", "dmy", "2026-10-14"},
        {"14 Oct 2026", "auto", "2026-10-14"},
        {"14 October, 2026", "auto", "2026-10-14"},
        {"OCT  14   2026", "auto", "2026-10-14"},
        {"Oct 1 2026", "auto", "2026-10-01"},
        {"Oct 01 2026", "auto", "2026-10-01"},
        {"14-Oct-2026", "auto", "none"},
        {"Sept 14 2026", "auto", "none"},
        {"Oct 14 26", "auto", "none"},
        {"Feb 30 2026", "auto", "none"},
        {"Oct 0 2026", "auto", "none"},
        {"46309", "auto", "2026-10-14"},
        {"46309.5", "dmy", "2026-10-14"},
        {"4630", "auto", "none"},
        {"463090", "auto", "none"},
        {"xl:46309.75", "auto", "2026-10-14"},
        {"xl:0.5", "auto", "1899-12-30"},
        {"xl:abc", "auto", "none"},
        {"xl:2958466", "auto", "none"},
        {"2026-02-30", "auto", "none"},
        {"13/13/2026", "auto", "none"},
        {"2026-13-01", "auto", "none"},
        {"0/4/2026", "auto", "none"},
        {"", "auto", "none"},
        {"   ", "auto", "none"},
        {"Monday", "auto", "none"},
        {"Mon,10/14/2026", "auto", "none"},
        {"\xC2\xA0"
         "10/14/2026\xE2\x80\xAF",
         "auto", "2026-10-14"},
        {"Wed,\xC2\xA0"
         "10/14/2026",
         "auto", "2026-10-14"},
    };
    for (const auto& c : cases) {
        // The order is part of the trace because the same text stands in several rows with
        // different orders and results.
        SCOPED_TRACE(std::string(c.text) + " / " + c.fmt);
        EXPECT_EQ(iso(parse_date(c.text, c.fmt)), c.date);
    }
}

// Time and day are read apart, and one can fail without the other: "2026-02-30 08:00" keeps its
// time and loses its day, while "2026-11-01T01:30:00.000" keeps its day and loses its time. A date
// with a month name, fine in a date cell, makes the whole cell unreadable here.
TEST(ClockTimes, ReadEveryFormAClockWrites) {
    struct Case {
        const char* text;
        const char* time;
        // The day written in the same cell, "none" when there is none. A serial below 1 is a bare
        // time of day, so "xl:0.5" has no day here although parse_date reads it as 1899-12-30.
        const char* day;
    };
    // Bare digits are an hour or hour and minutes: "8" is 08:00, "930" is 09:30. A number below 1
    // is a share of the day: 0.354166 x 86400 = 30599.94 s, rounded to 08:30:00, and 0.999995
    // rounds up to a full day and wraps to 00:00:00. Other dots read as if left out: "8.30" as
    // 830, "1.5" as 15, "8.5" as 85, which is no hour. Hour 24 stands for midnight with minute
    // zero, so "24:00:30" is read and "24:30" is not.
    const Case cases[] = {
        {"08:00", "08:00:00", "none"},
        {"8:00 AM", "08:00:00", "none"},
        {"8a", "08:00:00", "none"},
        {"0800", "08:00:00", "none"},
        {"8", "08:00:00", "none"},
        {"8 p.m.", "20:00:00", "none"},
        {"8:00:00 PM", "20:00:00", "none"},
        {"930", "09:30:00", "none"},
        {"0930", "09:30:00", "none"},
        {"1430", "14:30:00", "none"},
        {"12 am", "00:00:00", "none"},
        {"12pm", "12:00:00", "none"},
        {"12:30 AM", "00:30:00", "none"},
        {"0:15 pm", "12:15:00", "none"},
        {"13:00 pm", "13:00:00", "none"},
        {"24:00", "00:00:00", "none"},
        {"24:00:30", "00:00:30", "none"},
        {"24:30", "none", "none"},
        {"25:00", "none", "none"},
        {"8:60", "none", "none"},
        {"8:00:75", "none", "none"},
        {"8:5", "none", "none"},
        {"8.5", "none", "none"},
        {"noon", "none", "none"},
        {"8.30", "08:30:00", "none"},
        {"1.5", "15:00:00", "none"},
        {".5", "12:00:00", "none"},
        {"0.354166", "08:30:00", "none"},
        {"0.999995", "00:00:00", "none"},
        {"2026-10-14 08:00", "08:00:00", "2026-10-14"},
        {"10/14/2026 4:30 PM", "16:30:00", "2026-10-14"},
        {"03/04/2026 08:00", "08:00:00", "2026-03-04"},
        {"14 Oct 2026 08:00", "none", "none"},
        {"2026-11-01T01:30:00.000", "none", "2026-11-01"},
        {"2026-02-30 08:00", "08:00:00", "none"},
        {"xl:0.75", "18:00:00", "none"},
        {"xl:46309.5", "12:00:00", "2026-10-14"},
        {"xl:0.5", "12:00:00", "none"},
        {"xl:1e300", "none", "none"},
        {"", "none", "none"},
        {" \t ", "none", "none"},
        // The narrow no-break space new locale data puts before AM/PM, and the no-break space.
        {"8:00\xE2\x80\xAF"
         "AM",
         "08:00:00", "none"},
        {"8:00\xC2\xA0PM", "20:00:00", "none"},
        {"10/14/2026\xC2\xA0"
         "4:30\xE2\x80\xAFPM",
         "16:30:00", "2026-10-14"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No order is passed, so a slashed date falls under the default: "03/04/2026 08:00" is 4
        // March, as with "auto" in the next test.
        const CellTime t = parse_time(c.text);
        EXPECT_EQ(hms(t.time), c.time);
        EXPECT_EQ(iso(t.day), c.day);
    }
}

// A day-first file dates its punches as it dates its date column: "03/04/2026" is 3 April in
// both, so a shift isn't dated a month early (and then taken for a daylight-saving problem).
TEST(ClockTimes, TheDateInAPunchFollowsTheLayoutsOrder) {
    struct Case {
        const char* text;
        const char* fmt;
        const char* day;
    };
    const Case cases[] = {
        {"03/04/2026 08:00", "dmy", "2026-04-03"}, {"03/04/2026 23:00", "dmy", "2026-04-03"},
        {"03/04/2026 08:00", "mdy", "2026-03-04"}, {"03/04/2026 08:00", "auto", "2026-03-04"},
        {"14/10/2026 08:00", "mdy", "none"},       {"2026-10-14 08:00", "dmy", "2026-10-14"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.fmt);
        const CellTime t = parse_time(c.text, c.fmt);
        // Index 11 is the first digit of the hour, after a ten-character date and a blank, so a
        // new row must keep that width. The time is expected even where the date can't be read, as
        // in "14/10/2026" with "mdy".
        EXPECT_EQ(hms(t.time), c.text[11] == '2' ? "23:00:00" : "08:00:00");
        EXPECT_EQ(iso(t.day), c.day);
        // The same cell goes through all three readers with the same order. If one of them dropped
        // the order, a punch and its date column would disagree about the day.
        const Punch p = parse_punch(c.text, c.fmt);
        EXPECT_EQ(iso(p.day), c.day);
        // parse_date gets the whole cell, time included, and has to pass over the part after the
        // date.
        EXPECT_EQ(iso(parse_date(c.text, c.fmt)), c.day);
    }
}

// Clock forms, unit words, decimals and serials all end as hours rounded to four places, between 0
// and 48. A serial counts days, so 0.3125 x 24 = 7.5.
TEST(ClockHours, ReadEveryFormAndRefuseWhatIsNoWork) {
    struct Case {
        const char* text;
        // The marker can't clash with a real result, since a negative length is refused.
        double hours; // -1: no value
    };
    // Minutes may run past 59 in a length, unlike in a time of day: "8:75" is 8 + 75/60 = 9.25,
    // and "47:60" is exactly 48. A comma is a decimal point, so "8,30" is 8.3 and not half past
    // eight. The limit holds to the second: "48:00:01" is refused, and so is "xl:2.0001", which is
    // 48.0024 hours.
    const Case cases[] = {
        {"7.5", 7.5},
        {"7,5", 7.5},
        {"7:30", 7.5},
        {"7h 30m", 7.5},
        {"7h30m", 7.5},
        {"xl:0.3125", 7.5},
        {"XL:0.3125", 7.5},
        {"7:30:30", 7.5083},
        {"8 hrs", 8},
        {"8hr", 8},
        {"8 hours", 8},
        {"45 min", 0.75},
        {"1 hour 30 minutes", 1.5},
        {"90 minute", 1.5},
        {"8,30", 8.3},
        {"48", 48},
        {"49", -1},
        {"-1", -1},
        {"8:75", 9.25},
        // Every form holds at most two days' shift: past it the row is one the owner fixes.
        {"48:00", 48},
        {"47:60", 48},
        {"48:00:01", -1},
        {"60:00", -1},
        {"99999999999999999999:00", -1},
        {"48 hours", 48},
        {"2880 min", 48},
        {"48h 1m", -1},
        {"99999999999999999999 hours", -1},
        {"xl:2", 48},
        {"xl:2.0001", -1},
        {"xl:1e300", -1},
        {"1e1", 10},
        {"+8", 8},
        {"30 mins", -1},
        {"8h30", -1},
        {"abc", -1},
        {"", -1},
        {"  ", -1},
        // A spreadsheet time of a negative, endless or undefined length is no amount of work.
        {"xl:nan", -1},
        {"xl:NaN", -1},
        {"xl:inf", -1},
        {"xl:-inf", -1},
        {"xl:infinity", -1},
        {"xl:-0.5", -1},
        {"xl:1e400", -1},
        {"xl:0x10", -1},
        {"xl:", -1},
        {"xl:100", -1},
        {"xl:-0", 0},
        {"nan", -1},
        {"inf", -1},
        {"0x10", -1},
        {"1_0", -1},
        {"7\xC2\xA0h", 7},
        {"\xE2\x80\x83"
         "7.5",
         7.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto h = parse_hours(c.text);
        if (c.hours < 0) {
            // The streamed *h is evaluated only when the check fails, which is when h holds a
            // value, so an empty optional isn't dereferenced here.
            EXPECT_FALSE(h) << *h;
        } else {
            // ASSERT, not EXPECT, because the next lines dereference h. A failure here ends the
            // test, so the rows after it aren't run.
            ASSERT_TRUE(h);
            EXPECT_DOUBLE_EQ(*h, c.hours);
            // Minus zero equals zero in the comparison above, so the sign needs a check of its
            // own. The row "xl:-0" is there for it: a kept sign could later print as "-0".
            EXPECT_FALSE(std::signbit(*h));
        }
    }
    // Rounded to four places with ties to even on the binary value.
    EXPECT_DOUBLE_EQ(*parse_hours("xl:0.00000208"), 0.0);
    // 0.0000021 x 24 = 0.0000504 hours, just over half of the fourth place, so it goes up to
    // 0.0001. The value above gives 0.00004992, just under half, and goes to zero.
    EXPECT_DOUBLE_EQ(*parse_hours("xl:0.0000021"), 0.0001);
}

// The time is taken as minutes since midnight, divided by the step and rounded, a half going to
// the even multiple. 08:07:30 is 487.5 minutes, 32.5 steps of 15, so 32 steps or 08:00; 08:22:30
// is 33.5 steps, so 34 or 08:30. Ties can therefore go down or up.
TEST(ClockRounding, RoundsToTheNearestStepTiesToEven) {
    struct Case {
        // Minutes. Zero or a negative step means no rounding, and the time comes back with its
        // seconds.
        int step;
        ClockTime time;
        const char* rounded;
    };
    // Steps that don't divide the day matter at midnight: with step 7, 23:58:30 is 205.5 steps,
    // rounded to 206, or minute 1442, which the clock shows as 00:02. 23:56:30 is about 205.2
    // steps and stays at 23:55.
    const Case cases[] = {
        {0, {8, 7, 30}, "08:07:30"},   {15, {8, 7, 29}, "08:00:00"},  {15, {8, 7, 30}, "08:00:00"},
        {15, {8, 8, 0}, "08:15:00"},   {15, {8, 22, 30}, "08:30:00"}, {6, {8, 3, 0}, "08:00:00"},
        {6, {8, 9, 0}, "08:12:00"},    {5, {8, 2, 30}, "08:00:00"},   {5, {8, 7, 30}, "08:10:00"},
        {10, {8, 5, 0}, "08:00:00"},   {10, {8, 15, 0}, "08:20:00"},  {15, {23, 53, 0}, "00:00:00"},
        {7, {23, 58, 30}, "00:02:00"}, {7, {23, 56, 30}, "23:55:00"}, {-5, {8, 7, 30}, "08:07:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(hms(round_time(c.time, c.step)), c.rounded);
    }
    // A punch that couldn't be read stays empty through the rounding and doesn't turn into
    // midnight.
    EXPECT_EQ(hms(round_time(std::nullopt, 15)), "none");
    // Carried to the next day only when the rounded minute reaches midnight.
    EXPECT_EQ(rounded_minutes({23, 58, 30}, 7), 1442);
    // rounded_minutes keeps what round_time loses: 1440 or more means the next day, where the
    // clock time alone would look like the start of the same day.
    EXPECT_EQ(rounded_minutes({23, 56, 30}, 7), 1435);
    EXPECT_EQ(rounded_minutes({23, 53, 0}, 15), 1440);
}

// The sign is printed apart from the digits. Dividing a signed count would lose it for offsets
// under an hour, as -30 / 60 is 0, and the remainder would carry a minus into the minutes.
std::string offset_text(std::optional<minutes> m) {
    if (!m)
        return "none";
    const long long v = m->count();
    return fmt::format("{}{}:{:02d}", v < 0 ? '-' : '+', std::llabs(v) / 60, std::llabs(v) % 60);
}

// The offset is reported beside the time and doesn't move it: "01:30:00-04:00" still reads 01:30.
// "+0:00" for a Z or UTC is a known offset, while "none" leaves the moment to be settled by a time
// zone.
TEST(ClockPunches, AnOffsetPinsThePunchToItsMoment) {
    struct Case {
        const char* text;
        const char* time;
        const char* day;
        const char* offset;
    };
    // Offset minutes aren't held to 59: "+05:75" is 5 x 60 + 75 = 375 minutes, or 6:15, and the
    // limit is the total of a day. An offset isn't kept without a readable time, so "T25:00:00Z"
    // leaves just the day. Fractions of a second are dropped when an offset follows.
    const Case cases[] = {
        {"2026-11-01T01:30:00-04:00", "01:30:00", "2026-11-01", "-4:00"},
        {"2026-11-01T01:30:00.000-04:00", "01:30:00", "2026-11-01", "-4:00"},
        {"2026-10-14 08:00:00-0400", "08:00:00", "2026-10-14", "-4:00"},
        {"2026-11-01T01:30:00Z", "01:30:00", "2026-11-01", "+0:00"},
        {"06:30Z", "06:30:00", "none", "+0:00"},
        {"06:30z", "06:30:00", "none", "+0:00"},
        {"06:30 UTC", "06:30:00", "none", "+0:00"},
        {"06:30 utc", "06:30:00", "none", "+0:00"},
        {"8:00+05:30", "08:00:00", "none", "+5:30"},
        {"8:00 +0530", "08:00:00", "none", "+5:30"},
        {"08:00+05:75", "08:00:00", "none", "+6:15"},
        {"08:00", "08:00:00", "none", "none"},
        {"xl:46309.3541666667", "08:30:00", "2026-10-14", "none"},
        {"8:00 AM -05:00", "none", "none", "none"},
        {"8:00 -05", "none", "none", "none"},
        {"25:00Z", "none", "none", "none"},
        {"2026-11-01T25:00:00Z", "none", "2026-11-01", "none"},
        // An offset of a day or more is nowhere on Earth: the punch reads as nothing.
        {"08:00+24:00", "none", "none", "none"},
        {"08:00-30:00", "none", "none", "none"},
        {"08:00+23:59", "08:00:00", "none", "+23:59"},
        {"2026-11-01T01:30:00.5\xC2\xA0Z", "01:30:00", "2026-11-01", "+0:00"},
        {"", "none", "none", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Punch p = parse_punch(c.text);
        EXPECT_EQ(hms(p.time), c.time);
        EXPECT_EQ(iso(p.day), c.day);
        EXPECT_EQ(offset_text(p.offset), c.offset);
    }
}

// A wall time maps to one moment on ordinary days, to none in the hour skipped in spring, and to
// two in the hour repeated in autumn. Both edges of each change are covered, as 02:00 on 1
// November happens once while 01:59 happens twice.
TEST(ClockZones, EveryMomentAWallTimeCanBeInDetroit) {
    // The pointer belongs to the library's time zone database, so nothing here deletes it.
    const auto* detroit = date::locate_zone("America/Detroit");
    struct Case {
        const char* wall;
        // In order of time, the daylight-saving moment first. The list is compared as a whole, so
        // a swapped pair fails too.
        std::vector<std::string> moments; // "<local> <abbrev> <UTC>"
    };
    const std::vector<Case> cases = {
        {"2026-10-14 08:00", {"08:00 EDT 12:00"}},
        {"2026-03-08 01:59", {"01:59 EST 06:59"}},
        {"2026-03-08 02:30", {}},
        {"2026-03-08 03:00", {"03:00 EDT 07:00"}},
        {"2026-11-01 00:59", {"00:59 EDT 04:59"}},
        {"2026-11-01 01:30", {"01:30 EDT 05:30", "01:30 EST 06:30"}},
        {"2026-11-01 02:00", {"02:00 EST 07:00"}},
        {"2026-11-01 01:59", {"01:59 EDT 05:59", "01:59 EST 06:59"}},
        {"2026-11-01 00:59", {"00:59 EDT 04:59"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wall);
        const std::string w = c.wall;
        // The text is cut at fixed places (date 0-9, hour 11-12, minute 14-15), so a row must be
        // zero-padded. The day becomes a local day, with no zone attached until local_options gets
        // it.
        const auto day = date::local_days{dates::parse_date(w.substr(0, 10)).time_since_epoch()};
        const WallTime t =
            day + hours{std::stoi(w.substr(11, 2))} + minutes{std::stoi(w.substr(14, 2))};
        std::vector<std::string> got;
        for (const auto& z : local_options(t, detroit)) {
            // The abbreviation and the UTC time are what tell the two 01:30 results apart, as
            // their local times are equal.
            const auto info = z.get_info();
            got.push_back(date::format("%H:%M", z.get_local_time()) + " " + info.abbrev + " " +
                          date::format("%H:%M", z.get_sys_time()));
        }
        EXPECT_EQ(got, c.moments);
    }
    // Without a zone there is no moment to offer, and the null pointer must not be followed.
    EXPECT_TRUE(local_options(WallTime{}, nullptr).empty());
    // A workweek that starts in the skipped hour starts when the clocks jump: 2024-03-10 02:30
    // never happened in Detroit, and 03:00 EDT is 07:00 UTC.
    EXPECT_EQ(date::format("%F %H:%M",
                           boundary(dates::parse_date("2024-03-10"), 2, 30, "America/Detroit")),
              "2024-03-10 07:00");
}

TEST(ClockZones, KnownZonesOnlyAndTheCompanysZone) {
    for (const char* known : {"America/Detroit", "America/Chicago", "UTC", " America/Detroit ",
                              "\xC2\xA0"
                              "America/Detroit\xE2\x80\xAF"})
        EXPECT_TRUE(valid_zone(known)) << known;
    // Names are matched exactly once the blanks around them are gone, so a wrong case is refused.
    // A path is no zone name even when a file exists under it.
    for (const char* unknown : {"", "   ", "Eastern", "America/Nowhere", "america/detroit",
                                "localtime", "../etc/passwd", "/etc/localtime"})
        EXPECT_FALSE(valid_zone(unknown)) << unknown;
    // Builds a company row by hand with the one column the zone lookup needs, so no database is
    // opened. No argument value gives a null column, which is a different case from an empty text.
    const auto company = [](std::optional<std::string> tz) {
        auto names =
            std::make_shared<std::vector<std::string>>(std::vector<std::string>{"tz_name"});
        return db::Row(names, {tz ? db::Value(*tz) : db::Value()});
    };
    // Null and empty text both fall back to Detroit. Blanks alone do not: "  " is refused below
    // like an unknown name.
    EXPECT_EQ(company_time_zone(company(std::nullopt))->name(), "America/Detroit");
    EXPECT_EQ(company_time_zone(company(""))->name(), "America/Detroit");
    EXPECT_EQ(company_time_zone(company("America/Chicago"))->name(), "America/Chicago");
    EXPECT_THROW(company_time_zone(company("Mars/Base")), ImportError_);
    EXPECT_THROW(company_time_zone(company("  ")), ImportError_);
    // The time clock's error is a refusal the pages show as it stands.
    try {
        company_zone(company("Mars/Base"));
        // Reached when nothing was thrown. Without it the test would pass with the message never
        // checked.
        ADD_FAILURE();
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "The time zone 'Mars/Base' (Company Setup > Time zone) is not known "
                               "on this computer. Use a US name like America/Detroit or "
                               "America/Chicago.");
    }
}

TEST(ClockHoursText, TwoDecimalsWithoutTrailingZeros) {
    // Rounding works on the stored binary value. 7.125 is stored exactly, so the tie goes to the
    // even 7.12; 2.675 is stored a little below and gives 2.67; 0.005 is stored a little above and
    // gives 0.01. A tiny negative rounds to zero and must lose its minus sign as well.
    const std::pair<double, const char*> cases[] = {
        {8.5, "8.5"},      {8, "8"},        {7.25, "7.25"},  {40, "40"},
        {1.0 / 3, "0.33"}, {-1.5, "-1.5"},  {7.125, "7.12"}, {0, "0"},
        {0.005, "0.01"},   {2.675, "2.67"}, {-0.001, "0"},   {1234.5, "1234.5"},
    };
    for (const auto& [hours, text] : cases)
        EXPECT_EQ(short_hours(hours), text) << hours;
}

// One long cell must cost one pass over it, never a crash: every reader gives no value.
TEST(ClockCells, AHugeCellIsNoValueNotACrash) {
    // Several of these would be ordinary values if length were ignored: "8:" with zeros is eight
    // o'clock, the dot with fives is a share of a day, and "8", blanks and "am" is a morning time.
    // Blanks inside a cell therefore count toward its length.
    for (const std::string& huge :
         {std::string(50000, '8'), "8:" + std::string(50000, '0'), "." + std::string(50000, '5'),
          "2026-10-14 " + std::string(50000, '8'), "8" + std::string(50000, ' ') + "am",
          "10/14/2026 " + std::string(50000, '1') + ":00Z", "xl:" + std::string(50000, '9'),
          std::string(50000, '1') + " hours", "Oct " + std::string(50000, '1') + " 2026"}) {
        // Cut short so that a failure doesn't print 50000 characters.
        SCOPED_TRACE(huge.substr(0, 20));
        EXPECT_FALSE(parse_date(huge));
        EXPECT_FALSE(parse_time(huge).time);
        // One of the cells starts with a good date. No day may come from it either: a cell that is
        // too long is refused whole, not read up to the point where it goes wrong.
        EXPECT_FALSE(parse_time(huge).day);
        EXPECT_FALSE(parse_hours(huge));
        const Punch p = parse_punch(huge);
        EXPECT_FALSE(p.time || p.day || p.offset);
    }
    // Up to the cap a cell is read as usual, blanks around it not counted.
    const std::string padded = std::string(100, ' ') + "7.5" + std::string(100, ' ');
    // Comparing the optional itself with 7.5 makes an empty result a plain failure, with no
    // dereference.
    EXPECT_EQ(parse_hours(padded), 7.5);
    // The number is about 7.56, well within the hours allowed, so length is the one reason to
    // refuse it: two characters more than the cap.
    EXPECT_FALSE(parse_hours("7." + std::string(MAX_CELL_TEXT, '5')));
}

} // namespace
} // namespace tw::timeclock

/*
 * Checks the date helpers with tables of text and expected answers, from strict parsing and
 * calendar arithmetic to quarter bounds, display forms and the reading of typed dates. Results are
 * largely compared as ISO text, so the later tests lean on parse_date and iso, which the first
 * test checks against each other. No test here sets the clock or the time zone: a day that plays
 * the part of today is passed in as a literal, which keeps the answers the same on any date.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "core/dates.hpp"

namespace dates = tw::dates;
using namespace std::chrono;

// The two readers must agree on every row: where read_date gives an empty optional, parse_date
// throws.
TEST(Dates, ReadsOnlyRealDaysWrittenYyyyMmDd) {
    struct Case {
        const char* text;
        bool real;
    };
    // The rows "2024/03/05", "2024-0a-05" and "+024-03-05" have the right length, so a check of
    // length alone would let them through. The last would also pass a number reader that accepts a
    // sign, as the year 24.
    const Case cases[] = {
        // Leap years: every fourth, except centuries, except every fourth century.
        {"2024-02-29", true},
        {"2023-02-29", false},
        {"2000-02-29", true},
        {"1900-02-29", false},
        {"2100-02-29", false},
        {"1900-02-28", true},
        // Month lengths and bounds.
        {"2024-04-30", true},
        {"2024-04-31", false},
        {"2024-12-31", true},
        {"2024-13-01", false},
        {"2024-00-10", false},
        {"2024-01-00", false},
        {"0001-01-01", true},
        {"0000-01-01", false},
        {"9999-12-31", true},
        // Shape: exactly ten characters, digits and two dashes.
        {"2024-3-05", false},
        {"2024-03-5", false},
        {"24-03-05", false},
        {"2024-03-05 ", false},
        {" 2024-03-05", false},
        {"2024-03-05T10", false},
        {"2024/03/05", false},
        {"2024-0a-05", false},
        {"+024-03-05", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dates::read_date(c.text).has_value(), c.real) << c.text;
        if (c.real) {
            // The round trip proves that the right day was read, not merely that some day was,
            // since iso must give back the same ten characters.
            EXPECT_EQ(dates::iso(dates::parse_date(c.text)), c.text);
        } else {
            EXPECT_THROW(dates::parse_date(c.text), std::invalid_argument) << c.text;
        }
    }
}

TEST(Dates, DaysFollowTheCalendarAcrossLeapDays) {
    EXPECT_EQ(dates::iso(dates::parse_date("2024-02-28") + days{1}), "2024-02-29");
    // 1900 is no leap year, so the day after February 28 is March 1; 2000 is one, so the next line
    // lands on February 29.
    EXPECT_EQ(dates::iso(dates::parse_date("1900-02-28") + days{1}), "1900-03-01");
    EXPECT_EQ(dates::iso(dates::parse_date("2000-02-28") + days{1}), "2000-02-29");
    EXPECT_EQ(dates::iso(dates::parse_date("2024-12-31") + days{1}), "2025-01-01");
    // Subtracting two days gives a count that leaves out one end: from February 1 to March 1 is 29
    // in a leap year, the length of February itself.
    EXPECT_EQ(dates::parse_date("2024-03-01") - dates::parse_date("2024-02-01"), days{29});
    try {
        dates::parse_date("2023-02-29");
        // Reached only if nothing was thrown. EXPECT_THROW checks the type alone, so the try block
        // is needed to compare the message, which ends with the refused text.
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "not a YYYY-MM-DD date: 2023-02-29");
    }
}

TEST(Dates, QuartersAndMonthsHaveTheirCalendarDays) {
    EXPECT_EQ(dates::quarter_of("2026-12-31"), 4);
    EXPECT_EQ(dates::quarter_of("2026-04-01"), 2);
    // Both bounds belong to the quarter: the second is its last day, not the first day of the next
    // one.
    auto [a, b] = dates::quarter_bounds(2024, 1);
    EXPECT_EQ(dates::iso(a), "2024-01-01");
    EXPECT_EQ(dates::iso(b), "2024-03-31");
    auto [c, d] = dates::quarter_bounds(2024, 4);
    EXPECT_EQ(dates::iso(c), "2024-10-01");
    EXPECT_EQ(dates::iso(d), "2024-12-31");
    EXPECT_EQ(dates::iso(dates::month_bounds(2024, 2).second), "2024-02-29");
    // A quarter or year out of range throws; it is not carried over, so quarter 5 of 2026 does not
    // become the first quarter of 2027.
    EXPECT_THROW(dates::quarter_bounds(2026, 5), std::invalid_argument);
    EXPECT_THROW(dates::month_bounds(10000, 1), std::invalid_argument);
}

// Each month of the quarter is cut to the span from the start day through the last day paid, both
// included, and a month with nothing left is dropped rather than listed with 0 days. From February
// 10 through March 20, January disappears, February counts 28 - 10 + 1 = 19 days and March counts
// 20. A start after the last day paid gives an empty list, not an error.
TEST(Dates, AQuartersMonthsCountTheDaysPaidInEach) {
    struct Case {
        const char* name;
        int year, quarter;
        const char* start; // "" for none
        const char* through;
        std::vector<std::tuple<int, long, std::string>> want; // (month, days, last day paid)
    };
    const std::vector<Case> cases = {
        {"the whole quarter",
         2026,
         1,
         "",
         "2026-03-31",
         {{1, 31, "2026-01-31"}, {2, 28, "2026-02-28"}, {3, 31, "2026-03-31"}}},
        {"through the 13th of the last month",
         2026,
         1,
         "",
         "2026-03-13",
         {{1, 31, "2026-01-31"}, {2, 28, "2026-02-28"}, {3, 13, "2026-03-13"}}},
        {"a leap February",
         2024,
         1,
         "",
         "2024-02-29",
         {{1, 31, "2024-01-31"}, {2, 29, "2024-02-29"}}},
        {"from the 10th of the middle month to the 20th of the last",
         2026,
         1,
         "2026-02-10",
         "2026-03-20",
         {{2, 19, "2026-02-28"}, {3, 20, "2026-03-20"}}},
        {"through a day of the first month", 2026, 4, "", "2026-10-05", {{10, 5, "2026-10-05"}}},
        {"starting after the last day paid", 2026, 2, "2026-06-10", "2026-05-31", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test looks at the first character: an empty text has only its terminator there,
        // which stands for no start day.
        const auto start = *c.start ? std::optional(dates::parse_date(c.start)) : std::nullopt;
        // Turning each result into a tuple with the day as text lets the whole list be compared at
        // once, so a missing, extra or misplaced month fails as well.
        std::vector<std::tuple<int, long, std::string>> got;
        for (const auto& p :
             dates::paid_months(c.year, c.quarter, start, dates::parse_date(c.through)))
            got.emplace_back(p.month, p.days, dates::iso(p.end));
        EXPECT_EQ(got, c.want);
    }
    EXPECT_THROW(dates::paid_months(2026, 0, std::nullopt, dates::parse_date("2026-03-31")),
                 std::invalid_argument);
}

namespace tw::dates {
namespace {

// Python 3.11's date.fromisoformat answers for each text (checked with it).
TEST(Dates, YearsAroundTodayRunFromJanuaryFirstToDecemberLast) {
    // Only the year of the given day matters: 2026 less 2 and plus 1 gives 2024 and 2027, though
    // the day itself is December 30.
    const auto [first, last] = dates::years_around(dates::parse_date("2026-12-30"), 2, 1);
    EXPECT_EQ(dates::iso(first), "2024-01-01");
    EXPECT_EQ(dates::iso(last), "2027-12-31");
    // The span is clamped at both ends: 1901 less 5 would be 1896 and becomes 1900, and 1901 plus
    // 300 would be 2201 and becomes 2100.
    const auto [low, high] = dates::years_around(dates::parse_date("1901-06-01"), 5, 300);
    EXPECT_EQ(dates::iso(low), "1900-01-01");
    EXPECT_EQ(dates::iso(high), "2100-12-31");
}

// Week dates follow ISO 8601: weeks start on Monday and week 1 is the one holding January 4, so a
// week's year can differ from the calendar year, as when 2026-W01-1 falls on 2025-12-29. A week
// without a day means its Monday: 2024-W09 is February 26, and day 4 of it is the 29th.
TEST(Dates, FromIsoformatReadsThePythonForms) {
    // An empty second text means the form is refused. Dashes must be used throughout or not at
    // all, so "2024-0229" and "2024W09-4" fail. Week 53 exists only in long years: 2026 has one,
    // 2025 does not. 9999-W52-7 is well formed but would fall in the year 10000.
    const std::pair<const char*, const char*> cases[] = {
        {"2024-02-29", "2024-02-29"},
        {"20240229", "2024-02-29"},
        {"2024-W09-4", "2024-02-29"},
        {"2024W094", "2024-02-29"},
        {"2024-W09", "2024-02-26"},
        {"2024W09", "2024-02-26"},
        {"2026-W53-1", "2026-12-28"},
        {"2026-W53", "2026-12-28"},
        {"2020-W53-7", "2021-01-03"},
        {"2026-W01-1", "2025-12-29"},
        {"0001-W01-1", "0001-01-01"},
        {"0001-01-01", "0001-01-01"},
        {"9999-12-31", "9999-12-31"},
        {"2024-060", ""},
        {"2024-02-30", ""},
        {"2026-02-29", ""},
        {"2026-04-31", ""},
        {"2026-00-10", ""},
        {"2026-13-01", ""},
        {"2026-01-00", ""},
        {"20260230", ""},
        {"02/15/2024", ""},
        {"12/24/2026", ""},
        {"2024-2-5", ""},
        {" 2024-02-29", ""},
        {"2024-02-29 ", ""},
        {"2024-02-29\n", ""},
        {"2025-W53-1", ""},
        {"2024-W00-1", ""},
        {"2024-W01-0", ""},
        {"2024-W09-8", ""},
        {"2024-W9-1", ""},
        {"2024-W09-", ""},
        {"2024W09-4", ""},
        {"2024-W094", ""},
        {"9999-W52-7", ""},
        {"9999-W53-1", ""},
        {"0000-01-01", ""},
        {"2024-0229", ""},
        {"202402-29", ""},
        {"+2024-02-29", ""},
        {"\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x94-02-29", ""}, // full-width digits
        {"2024-02", ""},
        {"202402", ""},
        {"2024", ""},
        {"", ""},
        {"2024-w09-4", ""},
    };
    for (const auto& [text, want] : cases) {
        const auto d = from_isoformat(text);
        // A refused text becomes "", which iso gives for no real day, so one comparison covers
        // both outcomes. The quotes in the message make leading and trailing spaces visible.
        EXPECT_EQ(d ? iso(*d) : std::string(), want) << "'" << text << "'";
    }
}

} // namespace
} // namespace tw::dates

// Every page, letter and e-mail shows a date in these forms and no other.
TEST(Dates, ShownInTheFormsPeopleHereRead) {
    const auto day = [](const char* iso) { return tw::dates::parse_date(iso); };
    // Given text, us reads the day at its front and drops a time after it; text without a real day
    // there comes back unchanged, so a page still shows what was stored. The short form drops the
    // year and the leading zeros, giving "Tue 11/3", while with_weekday keeps both.
    const std::pair<std::string, std::string> cases[] = {
        {tw::dates::us(day("2027-01-09")), "01/09/2027"},
        {tw::dates::us(day("2026-12-31")), "12/31/2026"},
        {tw::dates::us(std::string_view("2027-01-09")), "01/09/2027"},
        {tw::dates::us(std::string_view("2026-10-02 13:45:00")), "10/02/2026"},
        {tw::dates::us(std::string_view("2026-02-30")), "2026-02-30"}, // no such day: as it is
        {tw::dates::us(std::string_view("")), ""},
        {tw::dates::us(std::string_view("n/a")), "n/a"},
        {tw::dates::with_weekday(day("2027-01-29")), "Fri 01/29/2027"},
        {tw::dates::with_weekday(day("2028-02-29")), "Tue 02/29/2028"},
        {tw::dates::short_with_weekday(day("2026-11-03")), "Tue 11/3"},
        {tw::dates::long_date(day("2028-01-01")), "January 1, 2028"},
        {tw::dates::long_with_weekday(day("2026-11-23")), "Monday, November 23, 2026"},
    };
    for (const auto& [got, want] : cases)
        EXPECT_EQ(got, want);
}

namespace tw {
namespace {

// The one reader of a typed date takes the two forms a date box sends and a person types, of
// the years given, and nothing else: the forms other readers once took (week dates, YYYYMMDD, a
// spreadsheet serial, a day first, a two-digit year, month words) and the far years are refused.
TEST(TypedDates, TakeTheBoxsFormAndThePersonsFormOfTheirYearsOnly) {
    struct Case {
        const char* typed;
        const char* iso; // nullptr: refused
        // Rows that name no years use this default, whose first and last years are both accepted:
        // 1900-01-01 passes and 1899-12-31, one day earlier, does not.
        dates::Years years = dates::TYPED_YEARS;
    };
    // With slashes the month always comes first: "15/12/2026" is refused for its month 15, not
    // turned round into December 15. Blanks around the text are ignored, and month and day may
    // have one digit.
    const Case cases[] = {
        {"2026-12-15", "2026-12-15"},
        {"12/15/2026", "2026-12-15"},
        {"1/5/2026", "2026-01-05"},
        {" 01/05/2026\t", "2026-01-05"},
        {"1900-01-01", "1900-01-01"},
        {"12/31/2100", "2100-12-31"},
        {"0001-01-05", nullptr},
        {"9999-01-05", nullptr},
        {"1899-12-31", nullptr},
        {"2101-01-01", nullptr},
        {"2025-W02-1", nullptr},
        {"2026-W02-1", nullptr},
        {"2025W021", nullptr},
        {"20250105", nullptr},
        {"20260105", nullptr},
        {"15/12/2026", nullptr},
        {"12/15/26", nullptr},
        {"46371", nullptr},
        {"Dec 15, 2026", nullptr},
        {"2026-12-15T00:00", nullptr},
        {"2026-02-29", nullptr},
        {"", nullptr},
        // The years a page of a year's records lists.
        {"2000-01-01", "2000-01-01", dates::LISTED_YEARS},
        {"12/31/2100", "2100-12-31", dates::LISTED_YEARS},
        {"1999-12-31", nullptr, dates::LISTED_YEARS},
        {"01/05/1950", nullptr, dates::LISTED_YEARS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto got = dates::read_typed(c.typed, c.years);
        if (!c.iso)
            EXPECT_FALSE(got) << dates::iso(*got);
        else
            EXPECT_EQ(got ? dates::iso(*got) : "(refused)", c.iso);
        // The second reader has three outcomes where the first has two: the day as ISO text, ""
        // for a blank box, and no value for a refusal. Only the empty row tells them apart, as
        // read_typed refuses it and this one returns "".
        EXPECT_EQ(dates::read_typed_or_blank(c.typed, c.years).value_or("(refused)"),
                  c.iso      ? c.iso
                  : *c.typed ? "(refused)"
                             : "");
    }
}

// The refusal names both forms and the box's years, in letters no page rewrites; a day the
// calendar lacks is told so.
TEST(TypedDates, TheRefusalNamesTheFormsAndTheYears) {
    // A week date has neither of the two accepted forms, so it gets the general sentence.
    // 0001-01-05 below is a real day in an accepted form and gets the same sentence, because its
    // year is what is wrong.
    EXPECT_EQ(dates::typed_refusal("Pay date", "2026-W02-1"),
              "Pay date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to "
              "2100.");
    EXPECT_EQ(dates::typed_refusal("The date paid", "0001-01-05", dates::LISTED_YEARS),
              "The date paid must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 2000 "
              "to 2100.");
    // Here the form and the year are fine and only the day is missing from the calendar, so
    // repeating the forms would not help the person typing. Both ways of writing the date must
    // lead to this sentence.
    EXPECT_EQ(dates::typed_refusal("Pay date", "02/30/2026"),
              "Pay date is not a day on the calendar; check the month and day.");
    EXPECT_EQ(dates::typed_refusal("Pay date", "2026-02-30"),
              "Pay date is not a day on the calendar; check the month and day.");
    // The years in the sentence follow the range passed in: 2026 less 2 and plus 4 gives 2024 to
    // 2030, which leaves 2035 outside.
    const auto [first, last] = dates::years_around(dates::parse_date("2026-06-15"), 2, 4);
    EXPECT_EQ(dates::typed_refusal("First day", "2035-01-01", dates::years_of({first, last})),
              "First day must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 2024 to "
              "2030.");
}

} // namespace
} // namespace tw

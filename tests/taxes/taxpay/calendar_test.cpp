// The tax agencies' business days and the Federal Reserve's bank days, checked against the
// Federal Reserve's published holiday list for 2026-2028 and hand-worked due dates.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "taxes/taxpay/calendar.hpp"

namespace tw::taxpay {
namespace {

using dates::Date;
using dates::iso;
using dates::parse_date;

// Every weekday of 2026-2028 that either calendar closes: B the business days, K the bank days.
struct ClosedDay {
    const char* day;
    bool business_closed, bank_closed;
};
constexpr ClosedDay CLOSED[] = {
    {"2026-01-01", true, true},  // New Year's Day
    {"2026-01-19", true, true},  // Martin Luther King Jr.
    {"2026-02-16", true, true},  // Washington's Birthday
    {"2026-04-16", true, false}, // DC Emancipation Day
    {"2026-05-25", true, true},  // Memorial Day
    {"2026-06-19", true, true},  // Juneteenth
    {"2026-07-03", true, false}, // Independence Day (Sat 07-04) observed
    {"2026-09-07", true, true},  // Labor Day
    {"2026-10-12", true, true},  // Columbus Day
    {"2026-11-11", true, true},  // Veterans Day
    {"2026-11-26", true, true},  // Thanksgiving
    {"2026-12-25", true, true},  // Christmas
    {"2027-01-01", true, true},  // New Year's Day
    {"2027-01-18", true, true},  // Martin Luther King Jr.
    {"2027-02-15", true, true},  // Washington's Birthday
    {"2027-04-16", true, false}, // DC Emancipation Day
    {"2027-05-31", true, true},  // Memorial Day
    {"2027-06-18", true, false}, // Juneteenth (Sat 06-19) observed
    {"2027-07-05", true, true},  // Independence Day (Sun 07-04) observed
    {"2027-09-06", true, true},  // Labor Day
    {"2027-10-11", true, true},  // Columbus Day
    {"2027-11-11", true, true},  // Veterans Day
    {"2027-11-25", true, true},  // Thanksgiving
    {"2027-12-24", true, false}, // Christmas (Sat 12-25) observed
    {"2027-12-31", true, false}, // New Year's Day 2028 (Sat) observed
    {"2028-01-17", true, true},  // Martin Luther King Jr.
    {"2028-02-21", true, true},  // Washington's Birthday
    {"2028-04-17", true, false}, // DC Emancipation Day (Sun 04-16) observed
    {"2028-05-29", true, true},  // Memorial Day
    {"2028-06-19", true, true},  // Juneteenth
    {"2028-07-04", true, true},  // Independence Day
    {"2028-09-04", true, true},  // Labor Day
    {"2028-10-09", true, true},  // Columbus Day
    {"2028-11-10", true, false}, // Veterans Day (Sat 11-11) observed
    {"2028-11-23", true, true},  // Thanksgiving
    {"2028-12-25", true, true},  // Christmas
};

TEST(Calendars, EveryClosedWeekdayOf2026To2028MatchesThePublishedLists) {
    // Walk every day so that a day wrongly closed shows up as well as one wrongly open.
    std::size_t next = 0;
    for (Date d = parse_date("2026-01-01"); d <= parse_date("2028-12-31");
         d += std::chrono::days{1}) {
        const bool weekend = dates::weekday(d) >= 5;
        bool b_closed = weekend, k_closed = weekend;
        if (next < std::size(CLOSED) && iso(d) == CLOSED[next].day) {
            b_closed = CLOSED[next].business_closed;
            k_closed = CLOSED[next].bank_closed;
            ++next;
        }
        EXPECT_EQ(is_business_day(d), !b_closed) << iso(d);
        EXPECT_EQ(is_bank_day(d), !k_closed) << iso(d);
    }
    EXPECT_EQ(next, std::size(CLOSED));
}

TEST(Calendars, ClosedWeekdayCountsByYear) {
    const struct {
        int year, business, bank;
    } counts[] = {{2026, 12, 10}, {2027, 13, 9}, {2028, 11, 9}};
    for (const auto& c : counts) {
        int b = 0, k = 0;
        for (Date d = Date(std::chrono::year{c.year} / 1 / 1);
             d <= Date(std::chrono::year{c.year} / 12 / 31); d += std::chrono::days{1}) {
            if (dates::weekday(d) >= 5)
                continue;
            b += is_business_day(d) ? 0 : 1;
            k += is_bank_day(d) ? 0 : 1;
        }
        EXPECT_EQ(b, c.business) << c.year;
        EXPECT_EQ(k, c.bank) << c.year;
    }
}

TEST(Calendars, NextDayOfEachCalendar) {
    const struct {
        const char *day, *business, *bank;
    } cases[] = {
        {"2026-07-03", "2026-07-06", "2026-07-03"}, // Saturday Independence Day
        {"2021-12-31", "2022-01-03", "2021-12-31"}, // Saturday New Year's Day 2022
        {"2022-04-15", "2022-04-18", "2022-04-15"}, // April 16 on a Saturday
        {"2023-04-17", "2023-04-18", "2023-04-17"}, // April 16 on a Sunday
        {"2022-12-24", "2022-12-27", "2022-12-27"}, // Christmas on a Sunday, kept Monday
        {"2022-12-31", "2023-01-03", "2023-01-03"}, // New Year's Day 2023 on a Sunday
        {"2026-12-24", "2026-12-24", "2026-12-24"},
        {"2026-03-14", "2026-03-16", "2026-03-16"}, // a plain weekend
    };
    for (const auto& c : cases) {
        EXPECT_EQ(iso(next_business_day(parse_date(c.day))), c.business) << c.day;
        EXPECT_EQ(iso(next_bank_day(parse_date(c.day))), c.bank) << c.day;
    }
}

TEST(Calendars, JuneteenthClosesTheBanksOnlyFrom2022) {
    // The Reserve Banks stayed open on Friday 2021-06-18; the agencies' calendar has the holiday
    // every year.
    EXPECT_TRUE(is_bank_day(parse_date("2021-06-18")));
    EXPECT_FALSE(is_business_day(parse_date("2021-06-18")));
    EXPECT_FALSE(is_bank_day(parse_date("2022-06-20"))); // Sunday 06-19 kept on the Monday
}

TEST(Calendars, ExtraHolidaysCloseBothCalendars) {
    const std::string extra = " 2026-12-24 ,junk,, 2026-12-31 ,2031-05-05";
    EXPECT_EQ(extra_days(extra).size(), 3u);
    for (const char* d : {"2026-12-24", "2026-12-31"}) {
        EXPECT_FALSE(is_business_day(parse_date(d), extra)) << d;
        EXPECT_FALSE(is_bank_day(parse_date(d), extra)) << d;
    }
    EXPECT_TRUE(is_business_day(parse_date("2026-12-23"), extra));
    EXPECT_TRUE(is_bank_day(parse_date("2026-12-23"), extra));
    EXPECT_EQ(iso(next_business_day(parse_date("2026-12-24"), extra)), "2026-12-28");
    EXPECT_EQ(iso(next_bank_day(parse_date("2026-12-31"), extra)), "2027-01-04");
    // An extra date of another year counts whatever year is asked for.
    EXPECT_FALSE(is_bank_day(parse_date("2031-05-05"), extra));
    EXPECT_TRUE(extra_days("").empty());
    EXPECT_TRUE(extra_days(",, ,2026-02-30,2026-2-3").empty());
}

// The calendars read the list with the reader that accepted it when it was saved, so a date
// saved in the basic or the week form closes the day too, never skipped in silence.
TEST(Calendars, ExtraHolidaysInEveryFormTheDetailsPageTakes) {
    const std::string extra = "20261224, 2026-W53-4 ,2026W534,2025-W53-1,2026-12-32";
    const auto days = extra_days(extra);
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(iso(days[0]), "2026-12-24");
    EXPECT_EQ(iso(days[1]), "2026-12-31");
    EXPECT_EQ(iso(days[2]), "2026-12-31");
    EXPECT_FALSE(is_business_day(parse_date("2026-12-24"), extra));
    EXPECT_FALSE(is_bank_day(parse_date("2026-12-31"), extra));
}

TEST(Calendars, AddingAndTakingAwayBusinessDays) {
    const struct {
        const char* day;
        int n;
        const char* want;
    } add[] = {
        {"2026-01-03", 0, "2026-01-03"}, // n of 0 leaves even a Saturday alone
        {"2026-03-20", 1, "2026-03-23"}, {"2026-07-02", 1, "2026-07-06"},
        {"2026-12-23", 3, "2026-12-29"}, {"2026-04-15", -2, "2026-04-15"},
    };
    for (const auto& c : add)
        EXPECT_EQ(iso(add_business_days(parse_date(c.day), c.n)), c.want) << c.day << " +" << c.n;
    const struct {
        const char* day;
        int n;
        const char* want;
    } sub[] = {
        {"2026-09-08", 2, "2026-09-03"}, {"2026-12-28", 1, "2026-12-24"},
        {"2026-01-05", 1, "2026-01-02"}, {"2027-01-03", 1, "2026-12-31"},
        {"2026-01-03", 0, "2026-01-03"},
    };
    for (const auto& c : sub)
        EXPECT_EQ(iso(sub_business_days(parse_date(c.day), c.n)), c.want) << c.day << " -" << c.n;
    EXPECT_EQ(iso(sub_business_days(parse_date("2026-12-28"), 1, "2026-12-24")), "2026-12-23");
}

TEST(Calendars, SemiweeklyDueDates) {
    const std::pair<const char*, const char*> cases[] = {
        {"2026-11-25", "2026-12-02"}, {"2026-09-02", "2026-09-10"}, {"2026-09-04", "2026-09-10"},
        {"2026-01-03", "2026-01-09"}, {"2026-06-30", "2026-07-06"}, {"2026-12-22", "2026-12-28"},
        {"2026-12-26", "2027-01-04"}, {"2026-04-14", "2026-04-20"}, {"2027-04-14", "2027-04-21"},
        {"2027-06-16", "2027-06-23"}, {"2027-07-01", "2027-07-08"}, {"2027-12-22", "2027-12-29"},
        {"2027-12-25", "2028-01-03"}, {"2028-04-14", "2028-04-20"}, {"2028-11-22", "2028-11-29"},
    };
    for (const auto& [pay, due] : cases) {
        EXPECT_EQ(iso(semiweekly_due(std::string_view(pay))), due) << pay;
        EXPECT_EQ(iso(semiweekly_due(parse_date(pay))), due) << pay;
    }
    EXPECT_EQ(iso(semiweekly_due(std::string_view("2026-03-04"), "2026-03-09")), "2026-03-12");
    EXPECT_THROW(semiweekly_due(std::string_view("2026-3-4")), std::invalid_argument);
}

TEST(Calendars, WeekdayOfAMonth) {
    EXPECT_EQ(iso(nth_weekday(2026, 1, 0, 3)), "2026-01-19");
    EXPECT_EQ(iso(nth_weekday(2026, 5, 0, -1)), "2026-05-25");
    EXPECT_EQ(iso(nth_weekday(2026, 11, 3, 4)), "2026-11-26");
    EXPECT_EQ(iso(nth_weekday(2026, 2, 6, 1)), "2026-02-01"); // Sunday
    for (int n : {0, 5, -2})
        EXPECT_THROW(nth_weekday(2026, 3, 0, n), std::invalid_argument) << n;
    EXPECT_THROW(nth_weekday(2026, 13, 0, 1), std::invalid_argument);
    EXPECT_THROW(nth_weekday(2026, 1, 7, 1), std::invalid_argument);
}

TEST(Calendars, HolidaySets) {
    // 2027's business holidays include Friday 2027-12-31 for New Year's Day 2028.
    const auto b = holidays(2027);
    EXPECT_TRUE(std::binary_search(b.begin(), b.end(), parse_date("2027-12-31")));
    EXPECT_TRUE(std::binary_search(b.begin(), b.end(), parse_date("2027-04-16")));
    const auto fed = federal_holidays(2028);
    EXPECT_EQ(fed.size(), 11u);
    EXPECT_EQ(iso(fed.front()), "2027-12-31");
    // The bank set spans three years and keeps Saturdays unmoved.
    const auto k = bank_holidays(2027, "2027-03-01");
    EXPECT_TRUE(std::binary_search(k.begin(), k.end(), parse_date("2026-01-01")));
    EXPECT_TRUE(std::binary_search(k.begin(), k.end(), parse_date("2028-12-25")));
    EXPECT_TRUE(std::binary_search(k.begin(), k.end(), parse_date("2027-12-25")));
    EXPECT_FALSE(std::binary_search(k.begin(), k.end(), parse_date("2027-12-24")));
    EXPECT_FALSE(std::binary_search(k.begin(), k.end(), parse_date("2027-04-16")));
    EXPECT_TRUE(std::binary_search(k.begin(), k.end(), parse_date("2027-03-01")));
    EXPECT_TRUE(std::is_sorted(k.begin(), k.end()));
}

} // namespace
} // namespace tw::taxpay

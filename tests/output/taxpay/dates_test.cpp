// The tax agencies' calendar: observed federal holidays, DC Emancipation Day, the agency
// details' extra closed days, and the semiweekly due dates built on them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/taxpay/taxpay.hpp"
#include "support/test_db.hpp"

namespace tw::taxpay {
namespace {

using dates::iso;
using dates::parse_date;

// Walks each day of the year, both ends included, so a missing closed day fails the test as surely
// as an extra one.
TEST(BusinessDays, TheClosedWeekdaysOf2026) {
    std::vector<std::string> closed;
    for (auto d = parse_date("2026-01-01"); d <= parse_date("2026-12-31");
         d += std::chrono::days{1})
        if (dates::weekday(d) < 5 && !is_business_day(d))
            closed.push_back(iso(d));
    // July 4, 2026 is a Saturday, so its closed day is Friday, July 3.
    const std::vector<std::string> want = {"2026-01-01", "2026-01-19", "2026-02-16", "2026-04-16",
                                           "2026-05-25", "2026-06-19", "2026-07-03", "2026-09-07",
                                           "2026-10-12", "2026-11-11", "2026-11-26", "2026-12-25"};
    EXPECT_EQ(closed, want);
}

TEST(BusinessDays, SaturdayHolidaysCloseTheFridayBefore) {
    // New Year's Day 2022 and 2028 fall on a Saturday; April 16 on a Saturday (2022) and on a
    // Sunday (2023).
    for (const char* d : {"2021-12-31", "2027-12-31", "2022-04-15", "2023-04-17"})
        EXPECT_FALSE(is_business_day(parse_date(d))) << d;
    EXPECT_EQ(iso(next_business_day(parse_date("2026-07-03"))), "2026-07-06");
    // A day that is already open is returned as it is, not moved to the one after.
    EXPECT_EQ(iso(next_business_day(parse_date("2026-07-06"))), "2026-07-06");
}

TEST(BusinessDays, ExtraHolidaysAreTheDatesOfTheList) {
    const std::string extra = " 2026-12-24 ,junk,, 2026-12-31 ,2031-05-05";
    // Spaces around a date are dropped, and "junk" and the empty entry are skipped without an
    // error: three dates are left of five entries.
    EXPECT_EQ(extra_days(extra).size(), 3u);
    EXPECT_FALSE(is_business_day(parse_date("2026-12-24"), extra));
    EXPECT_FALSE(is_business_day(parse_date("2026-12-31"), extra));
    EXPECT_TRUE(is_business_day(parse_date("2026-12-23"), extra));
    // Thursday the 24th is closed by the list, the 25th is Christmas, then comes the weekend:
    // Monday the 28th.
    EXPECT_EQ(iso(next_business_day(parse_date("2026-12-24"), extra)), "2026-12-28");
    // Adding zero days leaves a Saturday where it is; it doesn't roll forward to an open day.
    EXPECT_EQ(iso(add_business_days(parse_date("2026-01-03"), 0)), "2026-01-03");
}

// A payday from Wednesday to Friday belongs to the period ending that Friday, one from Saturday to
// Tuesday to the period ending that Tuesday. Saturday 12/26 gives Tuesday 12/29; then 12/30, 12/31
// and, past New Year's Day and the weekend, 01/04.
TEST(SemiweeklyDue, ThreeBusinessDaysAfterThePeriodEnds) {
    const std::pair<const char*, const char*> cases[] = {
        {"2026-11-25", "2026-12-02"}, {"2026-09-02", "2026-09-10"}, {"2026-09-04", "2026-09-10"},
        {"2026-01-03", "2026-01-09"}, {"2026-06-30", "2026-07-06"}, {"2026-12-22", "2026-12-28"},
        {"2026-12-26", "2027-01-04"}, {"2026-03-04", "2026-03-11"}, {"2026-03-07", "2026-03-13"},
        {"2026-04-14", "2026-04-20"}, {"2026-05-22", "2026-05-28"}};
    for (const auto& [pay, due] : cases) {
        // The text and the date overloads must agree on every case.
        EXPECT_EQ(iso(semiweekly_due(std::string_view(pay))), due) << pay;
        EXPECT_EQ(iso(semiweekly_due(parse_date(pay))), due) << pay;
    }
    // An extra closed day among the three moves it one more business day.
    EXPECT_EQ(iso(semiweekly_due(std::string_view("2026-03-04"), "2026-03-09")), "2026-03-12");
    EXPECT_THROW(semiweekly_due(std::string_view("March 4")), std::invalid_argument);
}

class Facts : public testing::EncryptedDb {};

TEST_F(Facts, StoredValuesWinAndAnEmptyOneStaysEmpty) {
    auto f = facts(conn_);
    EXPECT_EQ(f.at("mi_due_day"), "20");
    EXPECT_EQ(f.at("uia_due_day"), "25");
    EXPECT_EQ(f.at("extra_holidays"), "");
    // A stored row wins by being there, not by what it holds: the empty text replaces the default
    // "20". Rows carry the prefix "taxpay_", which the keys of facts() leave out.
    conn_.execute("INSERT INTO app_settings (key, value) VALUES ('taxpay_mi_due_day', '')");
    conn_.execute("INSERT INTO app_settings (key, value) VALUES ('taxpay_uia_due_day', '28')");
    // Read again, since f was filled before the rows were inserted.
    f = facts(conn_);
    EXPECT_EQ(f.at("mi_due_day"), "");
    EXPECT_EQ(f.at("uia_due_day"), "28");
}

} // namespace
} // namespace tw::taxpay

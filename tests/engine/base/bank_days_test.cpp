#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/bank_days.hpp"

namespace bd = tw::engine::bank_days;
using tw::dates::iso;
using tw::dates::parse_date;

TEST(BankDays, TheYearsHolidaysAsTheFederalReserveObservesThem) {
    // The Federal Reserve's own lists for 2026 and 2027. Independence Day 2026, Juneteenth 2027
    // and Christmas 2027 fall on a Saturday and close nothing; Independence Day 2027 falls on a
    // Sunday and closes Monday July 5.
    struct Case {
        int year;
        std::vector<std::string> days;
    };
    for (const auto& c : std::vector<Case>{
             {2026,
              {"2026-01-01", "2026-01-19", "2026-02-16", "2026-05-25", "2026-06-19", "2026-09-07",
               "2026-10-12", "2026-11-11", "2026-11-26", "2026-12-25"}},
             {2027,
              {"2027-01-01", "2027-01-18", "2027-02-15", "2027-05-31", "2027-07-05", "2027-09-06",
               "2027-10-11", "2027-11-11", "2027-11-25"}},
             {2022,
              {"2022-01-17", "2022-02-21", "2022-05-30", "2022-06-20", "2022-07-04", "2022-09-05",
               "2022-10-10", "2022-11-11", "2022-11-24", "2022-12-26"}},
         }) {
        std::vector<std::string> got;
        for (const auto& h : bd::holidays(c.year))
            got.push_back(iso(h.date));
        EXPECT_EQ(got, c.days) << c.year;
    }
}

TEST(BankDays, BusinessDaysAndWhyADayIsClosed) {
    struct Case {
        const char* day;
        bool open;
        const char* why;
    };
    for (const auto& c : std::vector<Case>{
             {"2027-01-01", false, "a bank holiday (New Year's Day)"},
             {"2026-12-31", true, ""},
             {"2027-12-31", true, ""}, // New Year's Day 2028 is a Saturday: nothing closes
             {"2027-12-24", true, ""}, // Christmas 2027 is a Saturday: the Friday stays open
             {"2027-12-25", false, "a Saturday"},
             {"2022-12-26", false, "a bank holiday (Christmas Day, observed)"},
             {"2023-01-02", false, "a bank holiday (New Year's Day, observed)"},
             {"2026-11-26", false, "a bank holiday (Thanksgiving Day)"},
             {"2026-11-27", true, ""},
             {"2026-03-15", false, "a Sunday"},
             {"2026-03-16", true, ""},
         }) {
        EXPECT_EQ(bd::is_business_day(parse_date(c.day)), c.open) << c.day;
        EXPECT_EQ(bd::closed_because(parse_date(c.day)), c.why) << c.day;
    }
}

TEST(BankDays, TheBusinessDayBeforeAndAfterWithExtraClosedDays) {
    EXPECT_EQ(iso(bd::on_or_before(parse_date("2027-01-01"))), "2026-12-31");
    EXPECT_EQ(iso(bd::on_or_after(parse_date("2027-01-01"))), "2027-01-04");
    EXPECT_EQ(iso(bd::on_or_before(parse_date("2026-11-25"))), "2026-11-25");
    // Thanksgiving and the Friday after it closed as well: Wednesday before, Monday after.
    const std::vector<tw::dates::Date> extra = {parse_date("2026-11-27")};
    EXPECT_EQ(iso(bd::on_or_after(parse_date("2026-11-26"), extra)), "2026-11-30");
    EXPECT_EQ(iso(bd::on_or_before(parse_date("2026-11-27"), extra)), "2026-11-25");
    EXPECT_FALSE(bd::is_business_day(parse_date("2026-11-27"), extra));
    EXPECT_EQ(bd::closed_because(parse_date("2026-11-27"), extra), "a day the bank is closed");
}

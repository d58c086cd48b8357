// The due dates of one payroll's taxes, against the agencies' published rules and their business
// days, worked by hand on a calendar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "taxes/taxpay/deposit_due.hpp"

namespace tw {
namespace {

using dates::parse_date;

TEST(DepositDue, FederalFollowsTheDepositScheduleOnTheBusinessDayCalendar) {
    struct Case {
        const char* pay;
        const char* schedule;
        double amount;
        const char* rule; // the day the rule names; empty: no date
        const char* due;  // moved past weekends and legal holidays
        bool next_day;
    };
    const std::vector<Case> cases = {
        // Monthly: the 15th of the next month, across a year end too. 02/15/2026 is a Sunday and
        // Monday the 16th Presidents' Day.
        {"2026-12-18", "monthly", 1095.96, "2027-01-15", "2027-01-15", false},
        {"2026-01-31", "monthly", 500.00, "2026-02-15", "2026-02-17", false},
        // Semiweekly. December 2026: Wed 16, Thu 17, Fri 18, Sat 19, Sun 20, Mon 21, Tue 22,
        // Wed 23, Fri 25 (Christmas, so three business days after Tuesday the 22nd end on
        // Monday the 28th).
        {"2026-12-16", "semiweekly", 10.00, "2026-12-23", "2026-12-23", false},
        {"2026-12-17", "semiweekly", 10.00, "2026-12-23", "2026-12-23", false},
        {"2026-12-18", "semiweekly", 10.00, "2026-12-23", "2026-12-23", false},
        {"2026-12-19", "semiweekly", 10.00, "2026-12-25", "2026-12-28", false},
        {"2026-12-20", "semiweekly", 10.00, "2026-12-25", "2026-12-28", false},
        {"2026-12-21", "semiweekly", 10.00, "2026-12-25", "2026-12-28", false},
        {"2026-12-22", "semiweekly", 10.00, "2026-12-25", "2026-12-28", false},
        // Wednesday 11/25/2026: Thanksgiving on the 26th is inside the period, not among the
        // three business days after it, so the rule's Wednesday 12/02 stands.
        {"2026-11-25", "semiweekly", 10.00, "2026-12-02", "2026-12-02", false},
        // Wednesday 01/13/2027: Martin Luther King Day on Monday the 18th, so Tuesday, Wednesday
        // and Thursday 01/21 after the period's Friday.
        {"2027-01-13", "semiweekly", 10.00, "2027-01-20", "2027-01-21", false},
        // $100,000 or more: the next business day (a Friday's goes to Monday), on any schedule.
        {"2026-12-18", "monthly", 100000.00, "2026-12-21", "2026-12-21", true},
        {"2026-12-16", "semiweekly", 250000.00, "2026-12-17", "2026-12-17", true},
        {"2026-12-24", "semiweekly", 100000.00, "2026-12-28", "2026-12-28", true},
        {"2026-11-25", "monthly", 100000.00, "2026-11-27", "2026-11-27", true},
        {"2026-12-18", "semiweekly", 99999.99, "2026-12-23", "2026-12-23", false},
        // A schedule the program doesn't know has no date.
        {"2026-12-18", "", 10.00, "", "", false},
        {"2026-12-18", "quarterly", 10.00, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pay) + " " + c.schedule);
        const auto due = taxes::federal_deposit_due(parse_date(c.pay), c.schedule, c.amount, "");
        if (std::string(c.due).empty()) {
            EXPECT_FALSE(due.has_value());
            continue;
        }
        ASSERT_TRUE(due.has_value());
        EXPECT_EQ(dates::iso(due->rule_date), c.rule);
        EXPECT_EQ(dates::iso(due->date), c.due);
        EXPECT_EQ(due->next_day, c.next_day);
    }
}

TEST(DepositDue, TheAgencyDetailsExtraHolidaysCloseTheCalendarToo) {
    // 01/15/2027 closed: the weekend, Martin Luther King Day on the 18th, then Tuesday.
    const auto fed =
        taxes::federal_deposit_due(parse_date("2026-12-18"), "monthly", 10.00, "2027-01-15");
    ASSERT_TRUE(fed.has_value());
    EXPECT_EQ(dates::iso(fed->date), "2027-01-19");
    const auto mi =
        taxes::michigan_withholding_due(parse_date("2026-12-18"), "monthly", "2027-01-20");
    ASSERT_TRUE(mi.has_value());
    EXPECT_EQ(dates::iso(mi->date), "2027-01-21");
}

TEST(DepositDue, MichiganWithholdingFollowsTheFilingFrequencyOnTheBusinessDayCalendar) {
    struct Case {
        const char* pay;
        const char* frequency;
        const char* rule;
        const char* due;
    };
    const std::vector<Case> cases = {
        {"2026-12-18", "monthly", "2027-01-20", "2027-01-20"},
        {"2026-02-27", "monthly", "2026-03-20", "2026-03-20"},
        // 09/20/2026 is a Sunday, 02/20/2027 a Saturday.
        {"2026-08-14", "monthly", "2026-09-20", "2026-09-21"},
        {"2027-01-01", "monthly", "2027-02-20", "2027-02-22"},
        // Quarterly: the 20th of the month after the quarter, from each month of a quarter.
        {"2026-01-02", "quarterly", "2026-04-20", "2026-04-20"},
        {"2026-02-13", "quarterly", "2026-04-20", "2026-04-20"},
        {"2026-03-31", "quarterly", "2026-04-20", "2026-04-20"},
        {"2026-04-01", "quarterly", "2026-07-20", "2026-07-20"},
        {"2026-12-18", "quarterly", "2027-01-20", "2027-01-20"},
        // Annual: February 28 of the next year; a Sunday in 2027.
        {"2026-12-18", "annual", "2027-02-28", "2027-03-01"},
        {"2027-01-08", "annual", "2028-02-28", "2028-02-28"},
        {"2026-12-18", "weekly", "", ""},
        {"2026-12-18", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pay) + " " + c.frequency);
        const auto due = taxes::michigan_withholding_due(parse_date(c.pay), c.frequency, "");
        if (std::string(c.due).empty()) {
            EXPECT_FALSE(due.has_value());
            continue;
        }
        ASSERT_TRUE(due.has_value());
        EXPECT_EQ(dates::iso(due->rule_date), c.rule);
        EXPECT_EQ(dates::iso(due->date), c.due);
    }
}

} // namespace
} // namespace tw

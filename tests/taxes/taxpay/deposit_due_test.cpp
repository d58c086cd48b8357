// The due dates of one payroll's taxes, against the agencies' published rules worked by hand on
// a calendar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "taxes/taxpay/deposit_due.hpp"

namespace tw {
namespace {

using dates::parse_date;

TEST(DepositDue, FederalFollowsTheDepositSchedule) {
    struct Case {
        const char* pay;
        const char* schedule;
        double amount;
        const char* due; // empty: no date
        bool next_day;
    };
    const std::vector<Case> cases = {
        // Monthly: the 15th of the next month, across a year end too.
        {"2026-12-18", "monthly", 1095.96, "2027-01-15", false},
        {"2026-01-31", "monthly", 500.00, "2026-02-15", false},
        // Semiweekly. December 2026: Wed 16, Thu 17, Fri 18, Sat 19, Sun 20, Mon 21, Tue 22,
        // Wed 23, Fri 25.
        {"2026-12-16", "semiweekly", 10.00, "2026-12-23", false},
        {"2026-12-17", "semiweekly", 10.00, "2026-12-23", false},
        {"2026-12-18", "semiweekly", 10.00, "2026-12-23", false},
        {"2026-12-19", "semiweekly", 10.00, "2026-12-25", false},
        {"2026-12-20", "semiweekly", 10.00, "2026-12-25", false},
        {"2026-12-21", "semiweekly", 10.00, "2026-12-25", false},
        {"2026-12-22", "semiweekly", 10.00, "2026-12-25", false},
        // $100,000 or more: the next business day (a Friday's goes to Monday), on any schedule.
        {"2026-12-18", "monthly", 100000.00, "2026-12-21", true},
        {"2026-12-16", "semiweekly", 250000.00, "2026-12-17", true},
        {"2026-12-18", "semiweekly", 99999.99, "2026-12-23", false},
        // A schedule the program doesn't know has no date.
        {"2026-12-18", "", 10.00, "", false},
        {"2026-12-18", "quarterly", 10.00, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pay) + " " + c.schedule);
        const auto due = taxes::federal_deposit_due(parse_date(c.pay), c.schedule, c.amount);
        if (std::string(c.due).empty()) {
            EXPECT_FALSE(due.has_value());
            continue;
        }
        ASSERT_TRUE(due.has_value());
        EXPECT_EQ(dates::iso(due->date), c.due);
        EXPECT_EQ(due->next_day, c.next_day);
    }
}

TEST(DepositDue, MichiganWithholdingFollowsTheFilingFrequency) {
    struct Case {
        const char* pay;
        const char* frequency;
        const char* due;
    };
    const std::vector<Case> cases = {
        {"2026-12-18", "monthly", "2027-01-20"},
        {"2026-02-27", "monthly", "2026-03-20"},
        // Quarterly: the 20th of the month after the quarter, from each month of a quarter.
        {"2026-01-02", "quarterly", "2026-04-20"},
        {"2026-02-13", "quarterly", "2026-04-20"},
        {"2026-03-31", "quarterly", "2026-04-20"},
        {"2026-04-01", "quarterly", "2026-07-20"},
        {"2026-12-18", "quarterly", "2027-01-20"},
        // Annual: February 28 of the next year.
        {"2026-12-18", "annual", "2027-02-28"},
        {"2027-01-08", "annual", "2028-02-28"},
        {"2026-12-18", "weekly", ""},
        {"2026-12-18", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pay) + " " + c.frequency);
        const auto due = taxes::michigan_withholding_due(parse_date(c.pay), c.frequency);
        if (std::string(c.due).empty())
            EXPECT_FALSE(due.has_value());
        else
            EXPECT_EQ(due ? dates::iso(*due) : "", c.due);
    }
}

} // namespace
} // namespace tw

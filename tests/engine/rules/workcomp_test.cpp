// The workers' compensation policy year: the year that holds a day, renewed each year on the
// month and day of the policy's start.
#include <gtest/gtest.h>

#include "core/dates.hpp"
#include "engine/rules/workcomp.hpp"
#include "support/test_db.hpp"

namespace tw {
namespace {

db::Row company_with_start(const std::string& start) {
    auto c = db::connect(":memory:");
    return *c.query_one("SELECT ? AS wc_policy_start", {start});
}

TEST(PolicyYear, TheYearHoldingTheDayFromTheStartsMonthAndDay) {
    struct Case {
        const char* start;
        const char* today;
        const char* first;
        const char* last;
    };
    const std::vector<Case> cases = {
        {"2019-07-01", "2025-03-10", "2024-07-01", "2025-06-30"},
        {"2019-07-01", "2025-06-30", "2024-07-01", "2025-06-30"},
        // on the anniversary itself the new year has begun
        {"2019-07-01", "2025-07-01", "2025-07-01", "2026-06-30"},
        {"2019-01-01", "2025-08-08", "2025-01-01", "2025-12-31"},
        // a start in the future still gives the year holding today
        {"2031-10-01", "2025-05-05", "2024-10-01", "2025-09-30"},
        {"2023-12-31", "2025-12-31", "2025-12-31", "2026-12-30"},
        // February 29 begins on March 1 in the years without it
        {"2024-02-29", "2024-06-01", "2024-02-29", "2025-02-28"},
        {"2024-02-29", "2025-02-15", "2024-02-29", "2025-02-28"},
        {"2024-02-29", "2025-06-01", "2025-03-01", "2026-02-28"},
        {"2024-02-29", "2028-02-28", "2027-03-01", "2028-02-29"},
        {"2024-02-29", "2028-02-29", "2028-02-29", "2029-02-28"},
        // no start, or no real date: the calendar year
        {"", "2025-05-05", "2025-01-01", "2025-12-31"},
        {"2025-13-01", "2025-05-05", "2025-01-01", "2025-12-31"},
        {"July 1", "2026-12-28", "2026-01-01", "2026-12-31"},
    };
    for (const auto& c : cases) {
        const auto [first, last] =
            workcomp::policy_year(company_with_start(c.start), dates::parse_date(c.today));
        EXPECT_EQ(dates::iso(first), c.first) << c.start << " " << c.today;
        EXPECT_EQ(dates::iso(last), c.last) << c.start << " " << c.today;
    }
}

} // namespace
} // namespace tw

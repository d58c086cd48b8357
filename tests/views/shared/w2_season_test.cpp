// The period every report and return picker opens on: last year's last quarter while the new
// year is empty and last year's returns are still due, the yearly returns on last year through
// February, today's period otherwise.
#include <gtest/gtest.h>

#include "core/dates.hpp"
#include "views/shared/w2_season.hpp"

using namespace tw;
namespace season = tw::views::w2_season;

namespace {

TEST(DefaultPeriod, AnEmptyNewYearOpensOnLastYearsLastQuarterThroughFebruary) {
    struct Case {
        const char* today;
        bool has_pay, yearly;
        int year, quarter, month;
    };
    const Case cases[] = {
        {"2027-01-01", false, false, 2026, 4, 12}, // the owner's January: nothing paid yet
        {"2027-01-01", true, false, 2027, 1, 1},   // a 2027 payroll is finished
        {"2027-01-01", true, true, 2026, 4, 12},   // Form 940, W-2s, Form 5081: last year
        {"2027-02-28", false, false, 2026, 4, 12}, // the last day last year's returns lead
        {"2028-02-29", false, false, 2027, 4, 12}, // a leap year's last day of February
        {"2028-02-29", true, true, 2027, 4, 12},
        {"2027-03-01", false, false, 2027, 1, 3}, // March: this year, however empty
        {"2027-03-01", false, true, 2027, 1, 3},
        {"2026-12-31", false, false, 2026, 4, 12},
        {"2026-08-15", false, true, 2026, 3, 8},
        {"2026-04-01", true, false, 2026, 2, 4},
    };
    for (const Case& c : cases) {
        const auto p = season::default_period(dates::parse_date(c.today), c.has_pay, c.yearly);
        EXPECT_EQ(p.year, c.year) << c.today << " pay " << c.has_pay << " yearly " << c.yearly;
        EXPECT_EQ(p.quarter, c.quarter) << c.today << " pay " << c.has_pay;
        EXPECT_EQ(p.month, c.month) << c.today << " pay " << c.has_pay;
    }
}

} // namespace

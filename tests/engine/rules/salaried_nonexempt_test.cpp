// A salaried non-exempt employee's pay per workweek beyond the worked examples: another
// threshold, a method written otherwise, totals rounded once from their unrounded sums, and
// workweek lists of different lengths. 1,600.00 a paycheck, 26 a year: 800.00 a week.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/rules/benefits_salary.hpp"
#include "rows.hpp"

namespace bn = tw::benefits;

namespace {

tw::db::Row salaried(const char* method, double fixed) {
    return row(("{\"salary_per_period\": 1600, \"salary_method\": \"" + std::string(method) +
                "\", \"salary_hours_week\": " + std::to_string(fixed) + "}")
                   .c_str());
}

} // namespace

TEST(SalariedNonexempt, ThresholdsMethodsAndRates) {
    struct Case {
        const char* what;
        const char* method;
        double fixed, threshold, hours;
        double straight, premium, ot_hours, week_rate;
    };
    const std::vector<Case> cases = {
        // 20.00 an hour; 6 hours over 40 fixed = 120.00; 2 hours over 44 x 0.5 x 20 = 20.00
        {"threshold 44", "fixed", 40, 44, 46, 120.00, 20.00, 2, 20.0},
        // "FWW" is not "fww": fixed hours, 5 x 20 = 100.00 and 5 x 10 = 50.00
        {"method written otherwise", "FWW", 40, 40, 45, 100.00, 50.00, 5, 20.0},
        // fluctuating: the week's rate 800 / 50 = 16.00, 10 x 8 = 80.00
        {"fww, its own weekly rate", "fww", 40, 40, 50, 0.00, 80.00, 10, 16.0},
        // fluctuating without hours: rate 0, no division by zero
        {"fww, no hours", "fww", 40, 40, 0, 0.00, 0.00, 0, 0.0},
        // 800 / 37.5 = 21.3333; 7.5 hours over 37.5 at it = 160.00; 5 over 40 x 10.6667 = 53.33
        {"fixed 37.5", "fixed", 37.5, 40, 45, 160.00, 53.33, 5, 21.3333},
    };
    for (const auto& c : cases) {
        const auto sn = bn::salary_nonexempt(salaried(c.method, c.fixed), {c.hours}, 26, false, 1.5,
                                             c.threshold);
        EXPECT_EQ(sn.method, c.method) << c.what;
        EXPECT_EQ(sn.extra_straight, c.straight) << c.what;
        EXPECT_EQ(sn.ot_premium, c.premium) << c.what;
        EXPECT_EQ(sn.ot_hours, c.ot_hours) << c.what;
        ASSERT_EQ(sn.weeks.size(), 1u) << c.what;
        EXPECT_EQ(sn.weeks[0].regular_rate, c.week_rate) << c.what;
    }
    // the result's rate is weekly salary over fixed hours under both methods: 800 / 40
    EXPECT_EQ(bn::salary_nonexempt(salaried("fww", 40), {50}, 26).regular_rate, 20.0);
}

// Fixed 45 hours: rate 800 / 45 = 17.777...; each week of 40.25 hours has 0.25 over 40, a premium
// of 0.5 x 17.777... x 0.25 = 2.2222, shown as 2.22. Three such weeks: 6.6667 in all, paid as
// 6.67, a cent more than the three rounded weeks (6.66).
TEST(SalariedNonexempt, TotalsAreRoundedOnceFromTheirUnroundedSums) {
    const auto sn =
        bn::salary_nonexempt(salaried("fixed", 45), {40.25, 40.25, 40.25}, 26, false, 1.5, 40.0);
    ASSERT_EQ(sn.weeks.size(), 3u);
    for (const auto& w : sn.weeks)
        EXPECT_EQ(w.ot_premium, 2.22);
    EXPECT_EQ(sn.ot_premium, 6.67);
    EXPECT_EQ(sn.ot_hours, 0.75);
    EXPECT_EQ(sn.extra_straight, 0.0);
    EXPECT_EQ(sn.regular_rate, 17.7778);
}

TEST(SalariedNonexempt, ShortParallelListsTakeTheirDefaults) {
    bn::SalaryWeeks more;
    more.week_starts = {"2026-03-02"};
    more.prior_hours = {36};
    // week 1: 36 + 8 = 44: 4 hours over 40 fixed = 80.00, premium 4 x 10 = 40.00
    // week 2: no dates or earlier hours: 42 -> 2 hours, 40.00 and 20.00
    const auto sn =
        bn::salary_nonexempt(salaried("fixed", 40), {8, 42}, 26, false, 1.5, 40.0, more);
    ASSERT_EQ(sn.lines.size(), 2u);
    EXPECT_EQ(sn.lines[0], "Workweek of 2026-03-02: regular rate $800.00 / 40.00 hrs = $20.0000; "
                           "4.00 hrs over the fixed hours = $80.00; 4.00 hrs over 40 x half = "
                           "$40.00");
    EXPECT_EQ(sn.lines[1], "Week 2: regular rate $800.00 / 40.00 hrs = $20.0000; 2.00 hrs over "
                           "the fixed hours = $40.00; 2.00 hrs over 40 x half = $20.00");
    EXPECT_EQ(sn.weeks[0].week, "2026-03-02");
    EXPECT_EQ(sn.weeks[1].week, std::nullopt);
    EXPECT_EQ(sn.extra_straight, 120.0);
    EXPECT_EQ(sn.ot_premium, 60.0);
    EXPECT_EQ(sn.ot_hours, 6.0);
}

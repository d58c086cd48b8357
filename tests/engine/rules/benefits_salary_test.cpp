// A non-exempt salary's pay per workweek under both methods, and the weekly salary an exempt
// employee needs for the overtime exemption.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/rules/benefits_salary.hpp"
#include "rows.hpp"

namespace bn = tw::benefits;

namespace {

// Feeds small JSON-built employee rows to the salary functions and compares the money, hours and
// note lines that come back with figures worked by hand. The helper here builds the row for a
// 1600.00 salary; each test then adds a SalaryWeeks for what varies by workweek, such as earlier
// hours or coverage, and passes the rest as arguments. The fixed hours go through std::to_string,
// so 40 is written 40.000000 and reaches the row as a double, while the salary stays an integer.
// The method is pasted in unescaped and must hold no quotes or backslashes.
tw::db::Row salaried(const char* method, double fixed) {
    return row(("{\"salary_per_period\": 1600, \"salary_method\": \"" + std::string(method) +
                "\", \"salary_hours_week\": " + std::to_string(fixed) + "}")
                   .c_str());
}

} // namespace

// 1600.00 a paycheck, 26 a year (800.00 a week), threshold 40, time and a half.
TEST(SalaryNonexempt, WorkedExamples) {
    struct Case {
        const char* method;
        double fixed, before, hours;
        std::optional<double> coverage;
        double straight, premium, rate;
        const char* line; // "" when not checked
    };
    // With 30 fixed hours and 45 worked, the rate is 800 / 30 = 26.6667: the 15 hours past 30 earn
    // 400.00 straight, and the 5 past 40 earn another half, 66.67. Earlier hours count toward both
    // limits: 36 + 12 = 48 gives 8 hours over each, so 160.00 and 80.00. Coverage of 0.6 cuts the
    // fixed hours to 24, or under fww the week's salary to 480.00, but leaves the threshold at 40.
    const std::vector<Case> cases = {
        {"fixed",
         40,
         0,
         45,
         {},
         100.00,
         50.00,
         20.0,
         "Workweek of 2026-03-02: regular rate $800.00 / 40.00 hrs = $20.0000; 5.00 hrs over the "
         "fixed hours = $100.00; 5.00 hrs over 40 x half = $50.00"},
        {"fixed", 30, 0, 45, {}, 400.00, 66.67, 26.6667, ""},
        {"fixed", 45, 0, 47, {}, 35.56, 62.22, 17.7778, ""},
        {"fixed", 40, 36, 12, {}, 160.00, 80.00, 20.0, ""},
        {"fixed", 40, 0, 30, 0.6, 120.00, 0.00, 20.0,
         "Workweek of 2026-03-02: regular rate $800.00 / 40.00 hrs = $20.0000; 6.00 hrs over the "
         "24 (prorated) hours = $120.00; 0.00 hrs over 40 x half = $0.00"},
        {"fww",
         40,
         0,
         50,
         {},
         0.00,
         80.00,
         20.0,
         "Workweek of 2026-03-02: $800.00 / 50.00 hrs = regular rate $16.0000; 10.00 hrs over 40 "
         "x half = $80.00"},
        {"fww",
         40,
         40,
         10,
         {},
         0.00,
         80.00,
         20.0,
         "Workweek of 2026-03-02: $800.00 / 50.00 hrs = regular rate $16.0000; 10.00 hrs over 40 "
         "x half = $80.00"},
        {"fww", 40, 0, 45, 0.6, 0.00, 26.67, 20.0,
         "Workweek of 2026-03-02: $480.00 / 45.00 hrs = regular rate $10.6667; 5.00 hrs over 40 "
         "x half = $26.67"},
    };
    for (const auto& c : cases) {
        bn::SalaryWeeks more;
        more.prior_hours = {c.before};
        more.week_starts = {"2026-03-02"};
        // Coverage stays an empty list unless the case names one, so the other cases also exercise
        // a week with no coverage given.
        if (c.coverage)
            more.coverage = {c.coverage};
        auto sn = bn::salary_nonexempt(salaried(c.method, c.fixed), {c.hours}, 26, false, 1.5, 40.0,
                                       more);
        const std::string what = std::string(c.method) + " " + std::to_string(c.fixed) + " " +
                                 std::to_string(c.before) + "+" + std::to_string(c.hours);
        // Exact comparison of doubles works only because the results come back rounded, money to
        // cents (66.67) and the rate to four places (26.6667).
        EXPECT_EQ(sn.extra_straight, c.straight) << what;
        EXPECT_EQ(sn.ot_premium, c.premium) << what;
        // Under fww this is still 800 / 40 = 20.0, not the rate the premium is worked from: at 50
        // hours the note shows 16.0000, and 10 x 8.00 = 80.00.
        EXPECT_EQ(sn.regular_rate, c.rate) << what;
        EXPECT_EQ(sn.salary, 1600.0) << what;
        EXPECT_EQ(sn.weekly, 800.0) << what;
        // ASSERT rather than EXPECT, since indexing an empty list below would be undefined
        // behavior.
        ASSERT_EQ(sn.weeks.size(), 1u) << what;
        EXPECT_EQ(sn.weeks[0].week, "2026-03-02") << what;
        if (*c.line) {
            ASSERT_EQ(sn.lines.size(), 1u) << what;
            EXPECT_EQ(sn.lines[0], c.line) << what;
        }
    }
}

TEST(SalaryNonexempt, EdgeCases) {
    const auto emp = salaried("fixed", 40);
    // no workweeks: totals 0, salary and rates filled
    auto none = bn::salary_nonexempt(emp, {}, 26);
    EXPECT_TRUE(none.lines.empty());
    EXPECT_TRUE(none.weeks.empty());
    EXPECT_EQ(none.salary, 1600.0);
    EXPECT_EQ(none.regular_rate, 20.0);
    EXPECT_EQ(none.ot_premium, 0.0);

    // a bonus payroll: money 0, overtime hours still counted and noted
    bn::SalaryWeeks prorated;
    prorated.salary = 900.0;
    // The bonus flag wins over the 900.00 salary set above, which the next call, without the flag,
    // does pay. No week_starts are given, so the note says "Week 1" instead of a date.
    auto bonus = bn::salary_nonexempt(emp, {45}, 26, true, 1.5, 40.0, prorated);
    EXPECT_EQ(bonus.salary, 0.0);
    EXPECT_EQ(bonus.weekly, 0.0);
    EXPECT_EQ(bonus.regular_rate, 0.0);
    EXPECT_EQ(bonus.ot_premium, 0.0);
    EXPECT_EQ(bonus.ot_hours, 5.0);
    ASSERT_EQ(bonus.lines.size(), 1u);
    EXPECT_EQ(bonus.lines[0], "Week 1: regular rate $0.00 / 40.00 hrs = $0.0000; 5.00 hrs over "
                              "the fixed hours = $0.00; 5.00 hrs over 40 x half = $0.00");

    // a prorated salary is paid as given, in cents
    auto cut = bn::salary_nonexempt(emp, {30}, 26, false, 1.5, 40.0, prorated);
    EXPECT_EQ(cut.salary, 900.0);

    // already over the threshold from earlier payrolls: every hour here is overtime
    bn::SalaryWeeks over;
    // One entry for two workweeks: the list of earlier hours may be shorter than the list of
    // hours.
    over.prior_hours = {42};
    auto late = bn::salary_nonexempt(emp, {6, 0}, 26, false, 1.5, 40.0, over);
    EXPECT_EQ(late.ot_hours, 6.0);
    ASSERT_EQ(late.weeks.size(), 2u);
    EXPECT_EQ(late.lines.size(), 1u); // the week of 0 hours has a record but no line
    EXPECT_EQ(late.weeks[1].hours, 0.0);

    // coverage held between 0 and 1: 0 makes every hour straight time under fixed hours
    bn::SalaryWeeks zero;
    zero.coverage = {-0.5, 1.7};
    auto z = bn::salary_nonexempt(emp, {10, 40}, 26, false, 1.5, 40.0, zero);
    EXPECT_EQ(z.weeks[0].coverage, 0.0);
    EXPECT_EQ(z.weeks[1].coverage, 1.0);
    // Week one has 0 fixed hours, so its 10 hours at 20.00 make 200.00; week two has 40 fixed
    // hours and works 40, adding nothing.
    EXPECT_EQ(z.extra_straight, 200.0);
    auto fww = bn::salary_nonexempt(salaried("fww", 40), {0, 45}, 26, false, 1.5, 40.0, zero);
    // No salary and no hours in this week: the rate must come out as 0, not as 0 / 0.
    EXPECT_EQ(fww.weeks[0].regular_rate, 0.0);

    // double time under fixed hours: still "x half" in the note
    auto dbl = bn::salary_nonexempt(emp, {45}, 26, false, 2.0, 40.0);
    // The premium is the part of the multiplier above 1: 5 hours x 20.00 x (2.0 - 1) = 100.00.
    EXPECT_EQ(dbl.ot_premium, 100.0);
    EXPECT_EQ(dbl.extra_straight, 100.0);
    auto fww2 = bn::salary_nonexempt(salaried("fww", 40), {50}, 26, false, 2.0, 40.0);
    // The multiplier of 2.0 does not raise the fww premium: 10 hours x 16.00 x 0.5 = 80.00, the
    // same as at 1.5.
    EXPECT_EQ(fww2.ot_premium, 80.0);

    // empty method and hours: fixed, 40
    auto plain = bn::salary_nonexempt(row(R"({"salary_per_period": 1600, "salary_method": "",
                                              "salary_hours_week": null})"),
                                      {0}, 26);
    EXPECT_EQ(plain.method, "fixed");
    EXPECT_EQ(plain.fixed, 40.0);
    // The text "nan" must be refused with an exception, not carried through the figures as a
    // number.
    EXPECT_THROW(bn::salary_nonexempt(row(R"({"salary_per_period": "nan"})"), {40}, 26),
                 std::invalid_argument);
}

// The paycheck is turned into a weekly amount before comparing: 1300.00 x 26 / 52 = 650.00, under
// 684.00. With 52 paychecks a year the amount is already weekly, which lets the next checks sit a
// cent either side of the limit.
TEST(ExemptSalaryWarning, AgainstTheWeeklyFloor) {
    nlohmann::ordered_json tt = {{"min_wage", {{"exempt_salary_weekly", 684.0}}}};
    const auto on = row(R"({"id": 1})");
    auto w = bn::exempt_salary_warning(tt, on, 1300.0, 26);
    ASSERT_TRUE(w);
    EXPECT_EQ(*w, "Salaried exempt: $650.00 a week is below the $684.00 a week salary needed for "
                  "the overtime exemption (29 CFR 541.600). Pay overtime (choose Salary, "
                  "non-exempt) or raise the salary.");
    EXPECT_TRUE(bn::exempt_salary_warning(tt, on, 683.99, 52));
    // Exactly the floor is enough, and a salary of 0 gives no warning although it is below it.
    EXPECT_FALSE(bn::exempt_salary_warning(tt, on, 684.0, 52));
    EXPECT_FALSE(bn::exempt_salary_warning(tt, on, 0.0, 52));
    // Only an explicit 0 turns the check off; null counts as on, like the row above that lacks the
    // column.
    EXPECT_FALSE(bn::exempt_salary_warning(tt, row(R"({"min_wage_check": 0})"), 1300.0, 26));
    EXPECT_TRUE(bn::exempt_salary_warning(tt, row(R"({"min_wage_check": null})"), 1300.0, 26));
    // Tables without a min_wage entry give no floor to compare with, so there is no warning and no
    // exception.
    EXPECT_FALSE(bn::exempt_salary_warning(nlohmann::ordered_json::object(), on, 1300.0, 26));
}

/*
 * Checks payroll arithmetic against hand-worked results, from cent rounding through overtime and
 * gross pay to sick and vacation hours. Two small helpers turn stored JSON values into the plain
 * numbers and optional limits the formulas take, so blank, null and text input is settled before a
 * formula runs. Results are compared with exact equality nearly throughout, which works because
 * the formulas return values already rounded to cents, four places or tenths. The tests share no
 * mutable state; the sick-leave one builds its own patched tax table and later changes that copy.
 */
#include <gtest/gtest.h>

#include "core/numbers.hpp"
#include "shipped_table.hpp"
#include "taxes/formulas/rates.hpp"
#include "taxes/formulas/taxcalc.hpp"

using json = nlohmann::ordered_json;
namespace tc = tw::taxcalc;

namespace {

// The hours of each workweek as a line stores them, each read as "a number, empty = 0".
std::vector<double> weeks(const char* text) {
    // Blank strings and nulls become 0, so a week left empty still holds its place, while text
    // that is no number throws from here, before any formula sees the list.
    std::vector<double> out;
    for (const auto& w : json::parse(text))
        out.push_back(tw::numbers::number_or_zero(w));
    return out;
}

// A stored limit or rate: empty means none, 0 is a value.
std::optional<double> limit(const json& v) {
    // The optional keeps "no limit" apart from "a limit of zero": null and "" give nullopt, 0
    // gives 0.
    return tw::numbers::number_or_none(v);
}

} // namespace

// Ties are judged on the decimal digits, not the binary value: 2.675 is stored slightly under the
// tie, so plain binary rounding could give 2.67. Negative ties move away from zero.
TEST(TaxcalcRounding, CentsAndFourPlacesHalfUp) {
    EXPECT_EQ(tc::r2(2.675), 2.68);
    EXPECT_EQ(tc::r2(1.005), 1.01);
    EXPECT_EQ(tc::r2(-2.675), -2.68);
    EXPECT_EQ(tc::r2(7), 7.0);
    EXPECT_EQ(tc::r2(std::string_view("1.005")), 1.01);
    EXPECT_EQ(tc::r4(std::string_view(" 1.00005")), 1.0001);
    EXPECT_EQ(tc::r2(3), 3.0);
}

TEST(TaxcalcOvertime, SplitsEachWorkweekOnItsOwn) {
    struct Case {
        const char* weeks;
        double reg, ot;
    };
    // Weeks are not pooled: 45 and 38 give 40 + 38 = 78 regular and 5 overtime, where a pooled 83
    // against 80 would give only 3. A negative week lowers regular hours and leaves overtime
    // alone: -3 + 40 = 37, with 10 over from the 50.
    const Case cases[] = {
        {"[45, 38]", 78.0, 5.0},  {"[45, 35]", 75.0, 5.0},     {"[]", 0.0, 0.0},
        {"[40]", 40.0, 0.0},      {"[\"\", 42.5]", 40.0, 2.5}, {"[null, \"41\"]", 40.0, 1.0},
        {"[-3, 50]", 37.0, 10.0},
    };
    for (const auto& c : cases) {
        auto [reg, ot] = tc::split_overtime(weeks(c.weeks));
        EXPECT_EQ(reg, c.reg) << c.weeks;
        EXPECT_EQ(ot, c.ot) << c.weeks;
    }
    EXPECT_THROW(tc::split_overtime(weeks("[\"x\"]")), std::invalid_argument);
}

TEST(TaxcalcGrossPay, EveryPartRoundedThenAdded) {
    // 40 x 20 = 800.00; 5 x 20 x 1.5 = 150.00; premium 5 x 20 x 0.5 = 50.00; gross 950.00
    auto g = tc::gross_pay(20, {45});
    EXPECT_EQ(g.reg_hours, 40.0);
    EXPECT_EQ(g.ot_hours, 5.0);
    EXPECT_EQ(g.reg_pay, 800.0);
    EXPECT_EQ(g.ot_pay, 150.0);
    EXPECT_EQ(g.ot_premium, 50.0);
    EXPECT_EQ(g.gross, 950.0);
    // The JSON type keeps insertion order, so this fixes which field is written first as well as
    // how many there are.
    EXPECT_EQ(g.to_json().begin().key(), "reg_hours");
    EXPECT_EQ(g.to_json().size(), 10u);

    // rate 15.333: 40 x 15.333 = 613.32; 2 x 15.333 x 1.5 = 45.999 -> 46.00;
    // sick 8 x 15.333 = 122.664 -> 122.66; vacation 4 x 15.333 = 61.332 -> 61.33;
    // holiday 8 x 15.333 -> 122.66; bonus 100.005 -> 100.01 (half up on the text)
    // gross = 613.32 + 46.00 + 122.66 + 61.33 + 122.66 + 100.01 = 1065.98
    g = tc::gross_pay(15.333, {42}, 8, 4, 8, 100.005);
    EXPECT_EQ(g.reg_pay, 613.32);
    EXPECT_EQ(g.ot_pay, 46.0);
    EXPECT_EQ(g.sick_pay, 122.66);
    EXPECT_EQ(g.vac_pay, 61.33);
    EXPECT_EQ(g.bonus, 100.01);
    EXPECT_EQ(g.gross, 1065.98);
}

TEST(TaxcalcGrossPay, GivenOvertimeReplacesTheWeeklySplit) {
    struct Case {
        double ot;
        double reg, ot_hours;
    };
    // The given overtime is held between 0 and the 45 hours worked, and the rest is regular: 50
    // becomes 45 with 0 regular, and -2 becomes 0. A given 0 is a real answer, so the hours past
    // 40 stay regular.
    const Case cases[] = {
        {3, 42.0, 3.0}, {0, 45.0, 0.0}, {50, 0.0, 45.0}, {-2, 45.0, 0.0}, {2.5, 42.5, 2.5}};
    for (const auto& c : cases) {
        auto g = tc::gross_pay(10, {45}, 0, 0, 0, 0, 40.0, 1.5, c.ot);
        EXPECT_EQ(g.reg_hours, c.reg) << c.ot;
        EXPECT_EQ(g.ot_hours, c.ot_hours) << c.ot;
    }
    // Only an absent figure brings back the weekly split, 45 - 40 = 5.
    auto split = tc::gross_pay(10, {45}, 0, 0, 0, 0, 40.0, 1.5, std::nullopt);
    EXPECT_EQ(split.ot_hours, 5.0);
    // The premium is the part of the multiplier above 1, so at 1.0 it is 5 x 10 x 0 = 0 while the
    // overtime hours are still paid 50.00.
    auto g = tc::gross_pay(10, {45}, 0, 0, 0, 0, 40, 1.0);
    EXPECT_EQ(g.ot_premium, 0.0);
    EXPECT_EQ(g.ot_pay, 50.0);
}

TEST(TaxcalcAccrual, SickRateAccrualAndCaps) {
    const char* sick = R"({"sick": {"hours_worked_per_hour_accrued": 30,
        "small_employer_max_employees": 10, "small_usage_cap": 40, "large_usage_cap": 72,
        "small_carryover_cap": 40, "large_carryover_cap": 72}})";
    auto tt = shipped_2026_with(sick);
    EXPECT_DOUBLE_EQ(tc::sick_min_rate(tt), 1.0 / 30);
    EXPECT_EQ(tc::sick_accrual(80, tt), 2.6667); // 80 / 30 = 2.66666... -> 2.6667
    EXPECT_EQ(tc::sick_accrual(80, tt, 1.0 / 24), 3.3333);
    // a blank company rate is no rate: the legal minimum applies
    EXPECT_EQ(tc::sick_accrual(80, tt, tw::rates::parse_rate("")), 2.6667);
    // Unlike a blank rate, an explicit 0 is honoured and accrues nothing.
    EXPECT_EQ(tc::sick_accrual(80, tt, 0.0), 0.0);
    // The size limit is inclusive: exactly 10 employees is still small.
    auto small = tc::sick_caps(10, tt);
    EXPECT_TRUE(small.small_employer);
    EXPECT_EQ(small.usage_cap, 40.0);
    // The third argument, when above the limit, decides the size even though the first count is
    // only 3.
    auto large = tc::sick_caps(3, tt, 11);
    EXPECT_FALSE(large.small_employer);
    EXPECT_EQ(large.carryover_cap, 72.0);
    EXPECT_TRUE(tc::sick_caps(3, tt, 0).small_employer);
    // A zero divisor must give a rate of 0 rather than an infinite one.
    tt.sick.hours_worked_per_hour_accrued = 0;
    EXPECT_EQ(tc::sick_min_rate(tt), 0.0);
    EXPECT_EQ(tc::sick_accrual(80, tt), 0.0);
}

TEST(TaxcalcAccrual, EvenSpreadAddsUpToTheYearlyAmount) {
    // Each share is the difference between running totals rounded to four places. For 80 over 26,
    // the third is 9.2308 - 6.1538 = 3.0770, which makes up what the earlier shares lost to
    // rounding.
    const double first80[] = {3.0769, 3.0769, 3.0770, 3.0769};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(tc::spread_share(80, k, 26), first80[k]) << k;
    const double first40[] = {0.7692, 0.7693, 0.7692, 0.7692, 0.7693};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(tc::spread_share(40, k, 52), first40[k]) << k;
    struct Case {
        double annual;
        int periods;
    };
    for (auto c : {Case{80, 26}, Case{40, 52}, Case{120, 24}, Case{100, 12}}) {
        double sum = 0;
        for (int k = 0; k < c.periods; ++k)
            sum += tc::spread_share(c.annual, k, c.periods);
        // Adding doubles leaves tiny noise, so the sum is rounded before the exact comparison.
        EXPECT_EQ(tc::r4(sum), c.annual);
        // Check indexes start at 0, so an index equal to the count is past the year's last check
        // and earns nothing.
        EXPECT_EQ(tc::spread_share(c.annual, c.periods, c.periods), 0.0);
    }
    EXPECT_EQ(tc::spread_share(120, 5, 24), 5.0);
    // an empty count of checks reads as 0, and fewer than one check a year counts as one
    EXPECT_EQ(tc::spread_share(10, 0, tw::numbers::number_or_zero(json(""))), 10.0);
}

TEST(TaxcalcAccrual, VacationMethodsAndMaximum) {
    EXPECT_EQ(tc::vacation_accrual("per_hour", 0.0385, 40, 79.5, limit(80), false),
              0.5); // 1.54 cut to 0.5
    // A balance already over the maximum earns 0; the excess of 5 hours is not taken back.
    EXPECT_EQ(tc::vacation_accrual("per_hour", 0.0385, 40, 85, limit(80), false), 0.0);
    EXPECT_EQ(tc::vacation_accrual("per_hour", 0.0385, 40, 0, limit(nullptr), false), 1.54);
    // a maximum of 0 is a limit of 0 hours; an empty maximum is no limit
    EXPECT_EQ(tc::vacation_accrual("per_period", 4, 0, 10, limit(0), false), 0.0);
    EXPECT_EQ(tc::vacation_accrual("per_period", 4, 0, 10, limit(""), false), 4.0);
    EXPECT_EQ(tc::vacation_accrual("annual", 80, 0, 0, std::nullopt, true), 80.0);
    EXPECT_EQ(tc::vacation_accrual("annual", 80, 0, 0, std::nullopt, false), 0.0);
    // The spread method pays its share although the flag that the "annual" method depends on is
    // false; index 2 of 26 gives 3.0770.
    EXPECT_EQ(tc::vacation_accrual("annual_spread", 80, 0, 0, std::nullopt, false, 2, 26), 3.077);
    // An unrecognised method accrues nothing instead of throwing.
    EXPECT_EQ(tc::vacation_accrual("weekly", 80, 40, 0, std::nullopt, true), 0.0);
    // A negative balance is not carried forward, even with no limit set.
    EXPECT_EQ(tc::carry_over(-4, limit(nullptr)), 0.0);
    EXPECT_EQ(tc::carry_over(50, limit(40)), 40.0);
    EXPECT_EQ(tc::carry_over(30, limit("")), 30.0);
    EXPECT_EQ(tc::carry_over(30, limit(0)), 0.0);
    EXPECT_THROW(limit("lots"), std::invalid_argument);
}

TEST(TaxcalcAccrual, CeilTenthAndFrontload) {
    // Any fraction past a tenth goes up, but a value already on a tenth must stay there: 12.3 may
    // not drift to 12.4.
    EXPECT_EQ(tc::ceil_tenth(71.8027), 71.9);
    EXPECT_EQ(tc::ceil_tenth(33.3333), 33.4);
    EXPECT_EQ(tc::ceil_tenth(12.3), 12.3);
    EXPECT_EQ(tc::ceil_tenth(60), 60.0);

    struct Case {
        double full;
        const char* hire;
        int year;
        const char* method;
        double hours;
        const char* basis;
        const char* label;
    };
    // Day counts include the hire date, so July 1 to December 31 is 184. Month counts include the
    // whole hire month, so March 15 leaves 10. A hire on January 1, or in a year after the grant
    // year, gets the full amount.
    const Case cases[] = {
        // 72 x 184 / 365 = 36.296 -> 36.3
        {72, "2025-07-01", 2025, "days", 36.3, "prorated",
         "Sick frontload: 36.3 hrs (184 of 365 days)"},
        {72, "2025-07-01", 2025, "months", 36.0, "prorated",
         "Sick frontload: 36.0 hrs (6 of 12 months)"},
        // 40 x 364 / 365 = 39.89 -> 39.9
        {40, "2025-01-02", 2025, "days", 39.9, "prorated",
         "Sick frontload: 39.9 hrs (364 of 365 days)"},
        {40, "2025-01-01", 2025, "days", 40.0, "full", "Sick frontload: 40.0 hrs"},
        // leap year: 40 x 184 / 366 = 20.109 -> 20.2
        {40, "2024-07-01", 2024, "days", 20.2, "prorated",
         "Sick frontload: 20.2 hrs (184 of 366 days)"},
        // 40 x 10 / 12 = 33.33 -> 33.4
        {40, "2025-03-15T09:30:00", 2025, "months", 33.4, "prorated",
         "Sick frontload: 33.4 hrs (10 of 12 months)"},
        // 72 x 1 / 365 = 0.197 -> 0.2
        {72, "2025-12-31", 2025, "days", 0.2, "prorated",
         "Sick frontload: 0.2 hrs (1 of 365 days)"},
        {72, "2026-03-01", 2025, "days", 72.0, "full", "Sick frontload: 72.0 hrs"},
    };
    for (const auto& c : cases) {
        auto g = tc::frontload_grant(c.full, c.hire, c.year, "prorate", c.method);
        EXPECT_EQ(g.hours, c.hours) << c.hire;
        EXPECT_EQ(g.basis, c.basis) << c.hire;
        EXPECT_EQ(g.label, c.label) << c.hire;
        EXPECT_FALSE(g.warning);
    }
    // A hire in an earlier year is not prorated, and the fraction fields are written as null
    // rather than left out. Comparing the dumped text also pins key order and the 72.0 form.
    EXPECT_EQ(tc::frontload_grant(72, "2025-07-01", 2026, "prorate").to_json().dump(),
              R"({"hours":72.0,"basis":"full","num":null,"den":null,"unit":null,"warning":null,)"
              R"("full_hours":72.0,"label":"Sick frontload: 72.0 hrs"})");
    EXPECT_EQ(
        tc::frontload_grant(72, "2025-12-31", 2025, "prorate").to_json().dump(),
        R"({"hours":0.2,"basis":"prorated","num":1,"den":365,"unit":"days",)"
        R"x("warning":null,"full_hours":72.0,"label":"Sick frontload: 0.2 hrs (1 of 365 days)"})x");
    // An unreadable hire date grants the full hours, with a basis and warning of its own so the
    // case can be told from an ordinary full grant.
    auto none = tc::frontload_grant(40, "not a date", 2025, "prorate");
    EXPECT_EQ(none.basis, "full_no_hire_date");
    EXPECT_EQ(none.label, "Sick frontload: 40.0 hrs");
    EXPECT_EQ(none.warning, "No valid hire date: full sick frontload of 40.0 hours granted. "
                            "Enter the hire date if this employee should be prorated.");
    EXPECT_EQ(tc::frontload_grant(40, "", 2025, "prorate").basis, "full_no_hire_date");
    // With the "full" policy a mid-year hire date has no effect on the hours.
    auto full = tc::frontload_grant(40, "2025-07-01", 2025, "full");
    EXPECT_EQ(full.basis, "full");
    EXPECT_EQ(full.hours, 40.0);
    // A day that does not exist counts as no date; it is not rolled over into March.
    EXPECT_EQ(tc::frontload_grant(40, "2025-02-30", 2025, "prorate").basis, "full_no_hire_date");
}

// Every tax an amount times a rate makes, checked on half cents: the product is its exact
// decimal (worked with Python's decimal module), rounded once, half away from zero. A double
// holds most of these rates a hair off, so the binary product of each case below falls on the
// wrong side of the half cent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shipped_table.hpp"
#include "taxes/formulas/taxcalc.hpp"

namespace tc = tw::taxcalc;

namespace {

struct Rate {
    std::string name;
    double rate;
    std::function<double(double)> tax; // the tax on an amount, through the real formula
};

// Every rate the shipped table carries, each run through the formula that uses it (no
// exemptions, so the tax is the amount times the rate).
std::vector<Rate> shipped_rates() {
    const auto& tt = shipped_2026_table();
    std::vector<Rate> out = {
        {"social security", tt.fica.ss_rate,
         [&tt](double a) { return tc::social_security(a, 0, tt).second; }},
        {"Medicare", tt.fica.medicare_rate,
         [&tt](double a) { return tc::medicare(a, 0, tt).employee; }},
        {"Additional Medicare", tt.fica.addl_medicare_rate,
         [&tt](double a) { return tc::medicare(a, 250000, tt).additional; }},
        {"FUTA", tt.futa.rate, [&tt](double a) { return tc::futa(a, 0, tt).second; }},
        {"UIA new employer", tt.suta.new_employer_rate,
         [&tt](double a) { return tc::suta(a, 0, tt.suta.new_employer_rate, 9000).second; }},
        {"UIA highest", 0.103, [](double a) { return tc::suta(a, 0, 0.103, 9000).second; }},
        {"Michigan", tt.michigan.rate,
         [&tt](double a) { return tc::michigan_withholding(a, 52, 0, 0, tt, false); }},
    };
    for (const auto& [name, c] : tt.cities) {
        const std::string city = name;
        out.push_back({city + " resident", c.resident, [&tt, city](double a) {
                           return tc::city_withholding(a, 52, city, true, 0, tt);
                       }});
        out.push_back({city + " nonresident", c.nonresident, [&tt, city](double a) {
                           return tc::city_withholding(a, 52, city, false, 0, tt);
                       }});
    }
    return out;
}

// Cents of `cents` × `millionths` / 1,000,000, half away from zero, in whole numbers.
std::int64_t reference_cents(std::int64_t cents, std::int64_t millionths) {
    const std::int64_t units = cents * millionths; // of 10^-8 dollars
    const std::int64_t magnitude = (std::llabs(units) + 500000) / 1000000;
    return units < 0 ? -magnitude : magnitude;
}

} // namespace

TEST(ExactTaxProducts, HalfCentsOfEveryShippedRateRoundUp) {
    const auto& tt = shipped_2026_table();
    struct Case {
        const char* rate;
        double amount;
        double want;
    };
    // amount × rate is exactly the half cent written beside it
    const Case cases[] = {
        {"social security", 102.50, 6.36},   // 6.355
        {"social security", 347.50, 21.55},  // 21.545
        {"social security", 1007.50, 62.47}, // 62.465
        {"social security", -1007.50, -62.47},
        {"Medicare", 1010.00, 14.65},           // 14.645
        {"Medicare", -1010.00, -14.65},         // a correction takes back as much
        {"Additional Medicare", 1065.00, 9.59}, // 9.585
        {"Additional Medicare", -1065.00, -9.59},
        {"FUTA", 1002.50, 6.02}, // 6.015
        {"FUTA", -1002.50, -6.02},
        {"UIA new employer", 355.00, 9.59},   // 9.585
        {"UIA new employer", 1005.00, 27.14}, // 27.135
        {"UIA new employer", -1005.00, -27.14},
        {"UIA highest", 1015.00, 104.55}, // 104.545
        {"UIA highest", -1015.00, -104.55},
        {"Michigan", 1002.00, 42.59},                  // 42.585
        {"Albion resident", 1000.50, 10.01},           // 1%: 10.005
        {"Albion nonresident", 1001.00, 5.01},         // 0.5%: 5.005
        {"Detroit nonresident", 1001.25, 12.02},       // 1.2%: 12.015
        {"Grand Rapids resident", 505.00, 7.58},       // 1.5%: 7.575
        {"Grand Rapids resident", 2109.00, 31.64},     // 31.635
        {"Grand Rapids resident", 1001.00, 15.02},     // 15.015
        {"Grand Rapids nonresident", 1758.00, 13.19},  // 0.75%: 13.185
        {"Grand Rapids nonresident", 1010.00, 7.58},   // 7.575
        {"Highland Park resident", 1000.25, 20.01},    // 2%: 20.005
        {"Highland Park nonresident", 1000.50, 10.01}, // 1%: 10.005
        {"Saginaw resident", 1007.00, 15.11},          // 1.5%: 15.105
        {"Saginaw nonresident", 1014.00, 7.61},        // 0.75%: 7.605
    };
    const auto rates = shipped_rates();
    for (const auto& c : cases) {
        const Rate* r = nullptr;
        for (const auto& x : rates)
            if (x.name == c.rate)
                r = &x;
        ASSERT_NE(r, nullptr) << c.rate;
        EXPECT_EQ(r->tax(c.amount), c.want) << c.rate << " on " << c.amount;
    }
    // Michigan and the cities never go below zero: a negative wage owes nothing
    EXPECT_EQ(tc::michigan_withholding(-1002.00, 52, 0, 0, tt, false), 0.0);
    EXPECT_EQ(tc::city_withholding(-505.00, 52, "Grand Rapids", true, 0, tt), 0.0);
}

TEST(ExactTaxProducts, TheAllowanceIsTakenExactlyBeforeTheRate) {
    const auto& tt = shipped_2026_table();
    // Saginaw, monthly, one exemption of 750: (503.50 × 12 − 750) × 1.5% / 12 = 6.615 -> 6.62
    EXPECT_EQ(tc::city_withholding(503.50, 12, "Saginaw", true, 1, tt), 6.62);
    // (511.50 × 12 − 750) × 1.5% / 12 = 6.735 -> 6.74
    EXPECT_EQ(tc::city_withholding(511.50, 12, "Saginaw", true, 1, tt), 6.74);
    // Grand Rapids weekly, two exemptions: (1,000 × 52 − 1,200) × 1.5% / 52 = 14.65384… -> 14.65
    EXPECT_EQ(tc::city_withholding(1000, 52, "Grand Rapids", true, 2, tt), 14.65);
    // Michigan biweekly, one exemption: (2,109 × 26 − 5,800) × 4.25% / 26 = 80.1517… -> 80.15
    EXPECT_EQ(tc::michigan_withholding(2109, 26, 1, 0, tt, false), 80.15);
    // the additional amount joins the exact tax before the one rounding: 1,002 × 4.25% = 42.585,
    // + 0.004 = 42.589 -> 42.59; − 0.006 = 42.579 -> 42.58
    EXPECT_EQ(tc::michigan_withholding(1002, 52, 0, 0.004, tt, false), 42.59);
    EXPECT_EQ(tc::michigan_withholding(1002, 52, 0, -0.006, tt, false), 42.58);
    // wages under the allowance owe only the additional amount
    EXPECT_EQ(tc::michigan_withholding(100, 52, 1, 5, tt, false), 5.0);
    EXPECT_EQ(tc::city_withholding(11.53, 52, "Grand Rapids", true, 1, tt), 0.0);
}

// Every quarter-dollar from $1,000 to $4,000, for every rate, against whole-number arithmetic.
TEST(ExactTaxProducts, QuarterDollarSweepMatchesWholeNumberArithmetic) {
    for (const auto& r : shipped_rates()) {
        const auto millionths = static_cast<std::int64_t>(std::llround(r.rate * 1000000));
        ASSERT_EQ(static_cast<double>(millionths) / 1000000, r.rate) << r.name;
        int wrong = 0;
        for (std::int64_t cents = 100000; cents <= 400000; cents += 25) {
            const double amount = static_cast<double>(cents) / 100;
            const double want = static_cast<double>(reference_cents(cents, millionths)) / 100;
            if (r.tax(amount) != want && ++wrong <= 3)
                ADD_FAILURE() << r.name << " on " << amount << ": " << r.tax(amount) << ", want "
                              << want;
        }
        EXPECT_EQ(wrong, 0) << r.name;
    }
}

TEST(ExactPayProducts, PayLinesAndPercentagesRoundTheirExactHalfCents) {
    // 20.25 h × 10.18 = 206.145
    auto g = tc::gross_pay(10.18, {20.25}, 0, 0, 0, 0, 40, 1.5, std::nullopt);
    EXPECT_EQ(g.reg_pay, 206.15);
    // 40.25 h at 10.20: 40 × 10.20 = 408.00; 0.25 × 10.20 × 1.5 = 3.825 -> 3.83, the premium
    // 0.25 × 10.20 × 0.5 = 1.275 -> 1.28
    g = tc::gross_pay(10.20, {40.25}, 0, 0, 0, 0, 40, 1.5, std::nullopt);
    EXPECT_EQ(g.reg_pay, 408.0);
    EXPECT_EQ(g.ot_pay, 3.83);
    EXPECT_EQ(g.ot_premium, 1.28);
    EXPECT_EQ(g.gross, 411.83);
    // sick 20.25 × 10.54 = 213.435, vacation 20.25 × 10.62 = 215.055, holiday 20.25 × 10.18
    g = tc::gross_pay(10.54, {}, 20.25, 0, 0, 0, 40, 1.5, std::nullopt);
    EXPECT_EQ(g.sick_pay, 213.44);
    g = tc::gross_pay(10.62, {}, 0, 20.25, 0, 0, 40, 1.5, std::nullopt);
    EXPECT_EQ(g.vac_pay, 215.06);
    g = tc::gross_pay(10.18, {}, 0, 0, 20.25, 0, 40, 1.5, std::nullopt);
    EXPECT_EQ(g.holiday_pay, 206.15);
    // a correction's negative hours take back the same cents
    g = tc::gross_pay(10.18, {}, 0, 0, -20.25, 0, 40, 1.5, std::nullopt);
    EXPECT_EQ(g.holiday_pay, -206.15);

    // an extra withholding percentage of the gross: 2,109 × 1.5% = 31.635,
    // 1,024.10 × 15% = 153.615, 1,024.60 × 7.5% = 76.845
    EXPECT_EQ(tc::percent_extra(2109, 1.5), 31.64);
    EXPECT_EQ(tc::percent_extra(1024.10, 15), 153.62);
    EXPECT_EQ(tc::percent_extra(1024.60, 7.5), 76.85);
}

TEST(ExactPayProducts, LeaveAccrualsAreExactToFourPlaces) {
    const auto& tt = shipped_2026_table();
    // one hour per 30 worked: 45 / 30 = 1.5; 40.01 / 30 = 1.333666… -> 1.3337
    EXPECT_EQ(tc::sick_accrual(45, tt, std::nullopt), 1.5);
    EXPECT_EQ(tc::sick_accrual(40.01, tt, std::nullopt), 1.3337);
    // an employer rate: 40.25 × 0.0385 = 1.549625 -> 1.5496; 3.5 × 0.0333 = 0.11655 -> 0.1166
    EXPECT_EQ(tc::sick_accrual(40.25, tt, 0.0385), 1.5496);
    EXPECT_EQ(tc::sick_accrual(3.5, tt, 0.0333), 0.1166);
    // vacation by the hour worked is kept to eight places, so a year's checks add up to what
    // their hours earn: 3.5 × 0.0333 = 0.11655
    EXPECT_EQ(tc::vacation_accrual("per_hour", 0.0333, 3.5, 0, std::nullopt, false, 0, 26),
              0.11655);
    // 80 hours a year spread over 26 checks: the third check's share is 3 × 80 / 26 − 2 × 80 /
    // 26, each to four places: 9.2308 − 6.1538 = 3.0770
    EXPECT_EQ(tc::spread_share(80, 2, 26), 3.077);
}

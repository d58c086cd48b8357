#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/decimal.hpp"
#include "core/rounding.hpp"

namespace rounding = tw::rounding;

// Products whose exact decimal value ends in a half cent, worked by hand: the binary product
// falls just below the tie in each, so rounding it would lose the cent.
TEST(ExactProducts, HalfCentProductsRoundUpOnTheirDecimalValue) {
    struct Case {
        double amount, rate, cents;
    };
    const Case cases[] = {
        {2109.00, 0.015, 31.64},   // Grand Rapids resident: 31.635
        {505.00, 0.015, 7.58},     // 7.575
        {1758.00, 0.0075, 13.19},  // Grand Rapids nonresident: 13.185
        {102.50, 0.062, 6.36},     // social security: 6.355
        {347.50, 0.062, 21.55},    // 21.545
        {355.00, 0.027, 9.59},     // UIA: 9.585
        {-2109.00, 0.015, -31.64}, // a negative correction: away from zero
        {-102.50, 0.062, -6.36},   {1000.10, 0.0145, 14.50}, // 14.50145: no tie, plain rounding
        {0.0, 0.062, 0.0},         {12.345, 1.0, 12.35},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rounding::r2_times(c.amount, c.rate), c.cents) << c.amount << " x " << c.rate;
}

// Every quarter-dollar of wages from $1,000 to $4,000 at each rate, against integer arithmetic
// on cents and the rate's published digits.
TEST(ExactProducts, AgreeWithIntegerArithmeticAcrossWagesAndRates) {
    struct Rate {
        double rate;
        std::int64_t parts; // the rate in units of 10^-places
        int places;
    };
    const Rate rates[] = {{0.015, 15, 3},   {0.0075, 75, 4},  {0.062, 62, 3}, {0.027, 27, 3},
                          {0.0145, 145, 4}, {0.0425, 425, 4}, {0.024, 24, 3}, {0.006, 6, 3}};
    for (const auto& r : rates) {
        std::int64_t scale = 1;
        for (int i = 0; i < r.places; ++i)
            scale *= 10;
        for (std::int64_t cents = 100000; cents <= 400000; cents += 25) {
            std::int64_t n = cents * r.parts; // units of 10^-(2 + places) dollars
            std::int64_t q = n / scale, rem = n % scale;
            if (2 * rem >= scale)
                ++q;
            double want = static_cast<double>(q) / 100.0;
            double got = rounding::r2_times(static_cast<double>(cents) / 100.0, r.rate);
            ASSERT_EQ(got, want) << cents << " cents at " << r.rate;
        }
    }
}

TEST(ExactProducts, SharesQuotientsAndThreeFactors) {
    // 1,000.10 / 2 is exactly 500.05; 100.01 / 2 is 50.005, a tie.
    EXPECT_EQ(rounding::r2_over(100.01, 2), 50.01);
    EXPECT_EQ(rounding::r2_over(52000, 26), 2000.00);
    EXPECT_EQ(rounding::r2_over(50000, 24), 2083.33);
    EXPECT_EQ(rounding::r2_over(-100.01, 2), -50.01);
    // A salary's share: 2,000.00 × 3 / 8 = 750.00; 1,000.00 × 1 / 3 = 333.333…
    EXPECT_EQ(rounding::r2_share(2000, 3, 8), 750.00);
    EXPECT_EQ(rounding::r2_share(1000, 1, 3), 333.33);
    EXPECT_EQ(rounding::r2_share(1000, 2, 3), 666.67);
    // Overtime: 7.5 hours × 18.33 × 1.5 = 206.2125.
    EXPECT_EQ(rounding::r2_times(7.5, 18.33, 1.5), 206.21);
    // 0.5 hours × 18.33 × 1.5 = 13.7475, and 3 × 0.35 × 0.5 = 0.525 (a tie).
    EXPECT_EQ(rounding::r2_times(0.5, 18.33, 1.5), 13.75);
    EXPECT_EQ(rounding::r2_times(3, 0.35, 0.5), 0.53);
    EXPECT_EQ(rounding::r4_times(40, 0.03333), 1.3332);
    EXPECT_EQ(rounding::r4_times(1.00005, 1), 1.0001);
}

TEST(ExactProducts, ASpreadGivesEachPartItsCentsAndTheLastWhatIsLeft) {
    struct Case {
        double total;
        std::vector<double> weights, want;
    };
    const std::vector<Case> cases = {
        // 1,000.00 x 31/90 = 344.444..., x 28/90 = 311.111...; the last 1,000.00 - 655.55.
        {1000.00, {31, 28, 31}, {344.44, 311.11, 344.45}},
        // 1,666.35 x 31/72 = 717.45625, x 28/72 = 648.025 (a tie, up); 1,666.35 - 1,365.49.
        {1666.35, {31, 28, 13}, {717.46, 648.03, 300.86}},
        // Five cents over 31, 28 and 31 days: 0.0172 and 0.0156 each round to 0.02.
        {0.05, {31, 28, 31}, {0.02, 0.02, 0.01}},
        {-100.00, {1, 2}, {-33.33, -66.67}},
        {250.00, {7}, {250.00}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rounding::r2_spread(c.total, c.weights), c.want) << c.total;
}

TEST(ExactProducts, BinaryLeftoversOfSumsAreNotDigitsAnybodyWrote) {
    // 1,234.56 − 600.00 is 634.5599999999999 in binary; its product with 1.5% is 9.5184.
    EXPECT_EQ(rounding::r2_times(1234.56 - 600.00, 0.015), 9.52);
    // 0.1 + 0.2 is 0.30000000000000004; 0.3 × 1.5 = 0.45 exactly.
    EXPECT_EQ(rounding::r2_times(0.1 + 0.2, 1.5), 0.45);
    // 6.2 / 100 is 0.062000000000000006: still 6.2%.
    EXPECT_EQ(rounding::r2_times(102.50, 6.2 / 100), 6.36);
}

TEST(ExactProducts, LargeProductsTakeTheLongWayAndStayExact) {
    // Factors whose digits outgrow 128 bits together.
    EXPECT_EQ(rounding::exact(2, {1234567.89123456, 7654321.12345678, 0.000001}), 9449779.09);
    EXPECT_EQ(
        rounding::exact(2, {1234567.89123456, 7654321.12345678, 0.000001, 1234.56789, 0.000001}),
        11666.39);
    EXPECT_EQ(rounding::exact(2, {1234567.89123456, 7654321.12345678}, {3.33333333}),
              2834933729300.39);
    EXPECT_EQ(rounding::exact(2, {99999999.99, 99999999.99}, {99999999.99}), 99999999.99);
    EXPECT_EQ(rounding::exact(2, {2109.123456789, 0.015, 1.0, 1.0, 1.0}), 31.64);
}

// Figures written with up to 15 digits and nine places, in every magnitude the program meets,
// are read as written: their product with a half (or their own value at fewer places) rounds as
// whole-number arithmetic on the written digits says, seven places and more included.
TEST(ExactProducts, FiguresOfFewDigitsAreReadAsWritten) {
    std::uint64_t seed = 88172645463325252ull;
    const auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    std::int64_t pow10[16] = {1};
    for (int i = 1; i < 16; ++i)
        pow10[i] = pow10[i - 1] * 10;
    for (int n = 0; n < 200000; ++n) {
        const int places = static_cast<int>(next() % 10); // 0 to 9
        // 15 digits at most; 14 for whole numbers, whose half in cents must stay below 2^53
        const int digits = 1 + static_cast<int>(next() % (places == 0 ? 14 : 15));
        const auto m =
            static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(pow10[digits]));
        const double x = static_cast<double>(m) / static_cast<double>(pow10[places]);
        // m × 5 / 10^(places + 1), to two places: units of 10^-(places + 1 - 2)
        const std::int64_t five = m * 5;
        const int drop = places + 1 - 2;
        const std::int64_t cents =
            drop <= 0 ? five * pow10[-drop] : (five + pow10[drop] / 2) / pow10[drop];
        const double want = static_cast<double>(cents) / 100.0;
        ASSERT_EQ(rounding::r2_times(x, 0.5), want) << m << "e-" << places;
        ASSERT_EQ(rounding::r2_times(-x, 0.5), -want + 0.0) << m << "e-" << places;
    }
    // at the edges: 15 digits, nine places, and a figure too long to be read without its text
    EXPECT_EQ(rounding::exact(8, {999999.999999999}), 1000000.0);
    EXPECT_EQ(rounding::exact(2, {0.000000005, 1000000}), 0.01);
    EXPECT_EQ(rounding::exact(2, {123456789012345.0, 0.01}), 1234567890123.45);
    EXPECT_EQ(rounding::exact(2, {0.1234567891, 100}), 12.35); // kept to nine places: 12.3456789
}

// Figures added as whole nanos and rounded once: a binary 1,129.10 × 24 − 8,600 is
// 18,498.399999999998, and 10% of it over 24 periods lands under the half cent it is.
TEST(ExactUnits, SumsAndQuotientsRoundOnceOnTheirDecimalValue) {
    namespace r = rounding;
    EXPECT_EQ(r::nanos(1129.10), r::Units{1'129'100'000'000});
    EXPECT_EQ(r::nanos(0.12), r::Units{120'000'000});
    EXPECT_EQ(r::nanos(-2.5), r::Units{-2'500'000'000});
    EXPECT_EQ(r::nanos(634.56 - 1e-13), r::nanos(634.56)); // past nine places: nobody wrote it
    const r::Units i1 = r::nanos(1129.10) * 24 - r::nanos(8600) - r::nanos(15550);
    const r::Units tax = i1 * r::nanos(0.10);       // 294.84 in units of 10^-18
    EXPECT_EQ(r::rounded(tax, 18, 24, 2), 12.29);   // 12.285
    EXPECT_EQ(r::rounded(-tax, 18, 24, 2), -12.29); // away from zero
    EXPECT_EQ(r::rounded(tax, 18, 24, 3), 12.285);
    EXPECT_EQ(r::rounded(r::Units{5}, 3, 1, 2), 0.01); // 0.005
    EXPECT_EQ(r::of_units(tax, 18), 294.84);
    EXPECT_EQ(r::of_units(r::Units{123456789012345678}, 9), 123456789.012345678);
    EXPECT_EQ(r::of_units(r::Units{-7}, 1), -0.7);
    EXPECT_FALSE(std::signbit(r::rounded(r::Units{-4}, 3, 1, 2)));
    EXPECT_THROW(r::rounded(tax, 18, 0, 2), std::domain_error);
    EXPECT_THROW(r::nanos(std::numeric_limits<double>::infinity()), r::NotFinite);
    EXPECT_THROW(r::nanos(1e30), std::overflow_error);
}

TEST(ExactProducts, RefusesWhatIsNoNumberAndZeroDivisors) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(rounding::r2_times(inf, 0.015), rounding::NotFinite);
    EXPECT_THROW(rounding::r2_times(100, nan), rounding::NotFinite);
    EXPECT_THROW(rounding::r2_over(100, 0), std::domain_error);
    EXPECT_THROW(rounding::exact(9, {1.0}), std::invalid_argument);
    EXPECT_FALSE(std::signbit(rounding::r2_times(-0.001, 1.0)));
}

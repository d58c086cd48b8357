#include <gtest/gtest.h>

#include "core/rounding.hpp"

namespace rounding = tw::rounding;

// The same figures through both policies: half-up on the written text for money, ties to even
// on the binary value where a figure must match Python's round.
TEST(Rounding, TheTwoPoliciesDifferOnlyWhereTheyShould) {
    struct Case {
        double in;
        int places;
        double half_up_on_text;
        double half_even_on_binary;
    };
    const Case cases[] = {
        {2.675, 2, 2.68, 2.67}, // binary 2.67499999...: only the text sees a tie
        {0.125, 2, 0.13, 0.12}, // an exact binary tie: away from zero against to even
        {0.375, 2, 0.38, 0.38}, // an exact tie whose even digit is up
        {-0.125, 2, -0.13, -0.12},    {1.005, 2, 1.01, 1.0}, // binary 1.00499999...
        {2.5, 0, 3.0, 2.0},           {3.5, 0, 4.0, 4.0},
        {1.00005, 4, 1.0001, 1.0001},                         // binary just above the tie
        {99.995, 2, 100.0, 100.0},    {7.99999, 2, 8.0, 8.0}, // no tie: both agree
        {0.1 + 0.2, 2, 0.3, 0.3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rounding::half_up_on_text(c.in, c.places), c.half_up_on_text) << c.in;
        EXPECT_EQ(rounding::half_even_on_binary(c.in, c.places), c.half_even_on_binary) << c.in;
    }
    EXPECT_EQ(rounding::r2(2.675), 2.68);
    EXPECT_EQ(rounding::r2(0.125), 0.13);
    EXPECT_EQ(rounding::r4(1.00005), 1.0001);
    EXPECT_EQ(rounding::half_up_digits("2.675", 2), "2.68");
    EXPECT_EQ(rounding::half_up_digits("0.125", 2), "0.13");
}

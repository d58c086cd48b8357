#include <gtest/gtest.h>

#include "core/twister.hpp"

namespace tw {
namespace {

// The reference generator seeded with the key {42}: its published first outputs, as Python's
// random.seed(42) gives them too.
TEST(Twister, FirstOutputsOfTheKey42) {
    twister::Generator g({42});
    EXPECT_EQ(g.next(), 2746317213U);
    EXPECT_EQ(g.next(), 478163327U);
    EXPECT_EQ(g.next(), 107420369U);
}

TEST(Twister, FiftyThreeBitRealsOfTheKey42) {
    twister::Generator g({42});
    EXPECT_EQ(g.uniform(), 0.6394267984578837);
    EXPECT_EQ(g.uniform(), 0.025010755222666936);
}

// After the two reals, a pick of three and a pick of eight: 2 of (1, 2, 3), then 40 of the
// worked-hours list (Python: random.seed(42); random(); random(); choice; choice).
TEST(Twister, PicksByRejectionOnTheBitLength) {
    twister::Generator g({42});
    g.uniform();
    g.uniform();
    EXPECT_EQ(g.pick(std::vector<int>{1, 2, 3}), 2);
    EXPECT_EQ(g.pick(std::vector<int>{38, 40, 40, 40, 42, 44, 46, 48}), 40);
}

TEST(Twister, BelowStaysUnderItsBound) {
    twister::Generator g({7, 8, 9});
    for (std::size_t n : {1u, 2u, 3u, 5u, 8u, 1000u})
        for (int i = 0; i < 200; ++i)
            EXPECT_LT(g.below(n), n);
    EXPECT_THROW(g.below(0), std::invalid_argument);
    EXPECT_THROW(g.bits(0), std::invalid_argument);
}

TEST(Twister, OutputsAfterManyTwistsMatchTheReference) {
    // init_by_array({0x123, 0x234, 0x345, 0x456}): the reference code's mt19937ar.out begins
    // 1067595299 955945823 477289528, and its 1000th output is 3460025646.
    twister::Generator g({0x123, 0x234, 0x345, 0x456});
    EXPECT_EQ(g.next(), 1067595299U);
    EXPECT_EQ(g.next(), 955945823U);
    EXPECT_EQ(g.next(), 477289528U);
    std::uint32_t last = 0;
    for (int i = 3; i < 1000; ++i)
        last = g.next();
    EXPECT_EQ(last, 3460025646U);
}

} // namespace
} // namespace tw

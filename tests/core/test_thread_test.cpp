// The tests' own thread: what its work throws fails the test with the exception's words, also
// for one moved later into a slot made empty (a fixture's member, an array of threads).
#include "support/test_thread.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

using tw::testing::TestThread;

TEST(TestThread, AnEmptySlotJoinsNothingAndTakesAThreadLater) {
    TestThread empty;
    EXPECT_FALSE(empty.joinable());
    std::atomic<int> ran{0};
    TestThread slots[2];
    for (int i = 0; i < 2; ++i)
        slots[i] = TestThread([&ran](int by) { ran += by; }, i + 1);
    for (auto& t : slots)
        t.join();
    EXPECT_EQ(ran.load(), 3);
}

TEST(TestThread, AThrowInAThreadMovedIntoASlotFailsTheTestWithItsWords) {
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        {
            TestThread slot;
            slot = TestThread([] { throw std::runtime_error("The payroll file is busy."); });
            slot.join();
        },
        "a test thread threw: The payroll file is busy.");
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        {
            std::vector<TestThread> many;
            for (int i = 0; i < 8; ++i) // grown past its first room: the threads are moved
                many.emplace_back([i] {
                    if (i == 5)
                        throw 5;
                });
        },
        "a test thread threw something that is no exception");
}

} // namespace

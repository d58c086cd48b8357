/*
 * Drives tw::Event from several threads: waiters block until set() releases them all, a timed wait
 * tells by its result whether the event was set, and clear() makes it unset again. Timing rests on
 * real sleeps.
 */
#include "core/event.hpp"

#include "support/test_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(Event, WakesEveryWaiterOnceSetAndStaysSetUntilCleared) {
    tw::Event ev;
    EXPECT_FALSE(ev.is_set());
    std::atomic<int> woken{0};
    std::vector<tw::testing::TestThread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            ev.wait();
            ++woken;
        });
    // A thread that hasn't started yet also leaves the count at zero, so a slow machine can't fail
    // the check below.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(woken.load(), 0);
    ev.set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 4);
    EXPECT_TRUE(ev.wait_for(0ms)) << "a set event answers at once";
    ev.clear();
    EXPECT_FALSE(ev.is_set());
}

TEST(Event, WaitForTimesOutWhenNeverSet) {
    tw::Event ev;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ev.wait_for(50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
}

TEST(Event, WaitForReturnsEarlyWhenSetFromAnotherThread) {
    tw::Event ev;
    tw::testing::TestThread setter([&] {
        std::this_thread::sleep_for(10ms);
        ev.set();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ev.wait_for(5s));
    // Far above the 10ms delay and far below the 5s timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    setter.join();
}

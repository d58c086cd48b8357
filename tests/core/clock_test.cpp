// The one wall clock: a still clock, a moving one, the scope that puts the clock back, the text a
// test writes a moment in, and the days every "today" of the program reads from it.
#include "core/clock.hpp"

#include "core/dates.hpp"
#include "core/local_time.hpp"
#include "support/test_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tw::clock {
namespace {

using namespace std::chrono;

// The text must carry its own Z, since without one it is read in the computer's zone. Text that
// cannot be read fails the test and yields the epoch, so the optional is not dereferenced while
// empty.
time_point utc(const char* text) {
    const auto t = testing::parse(text);
    EXPECT_TRUE(t) << text;
    return t.value_or(time_point{});
}

TEST(Clock, AStillClockAnswersItsMomentEverywhereTheProgramAsksTheTime) {
    const testing::Scope at("2027-01-16T15:30:05Z");
    EXPECT_EQ(now(), utc("2027-01-16T15:30:05Z"));
    // The same moment as seconds since 1970: 20834 days of 86400 seconds, plus 55805 for 15:30:05.
    EXPECT_EQ(seconds_now(), 1800113405);
    EXPECT_DOUBLE_EQ(fractional_now(), 1800113405.0);
    const local_time::ZoneScope zone("America/Detroit"); // five hours behind in January
    EXPECT_EQ(local_time::now(), "2027-01-16 10:30:05");
    // wall_now carries the local clock's fields in a system time type, so 15:30:05 UTC appears as
    // 10:30:05 and must not be compared with now().
    EXPECT_EQ(local_time::wall_now(), sys_days(2027y / January / 16) + 10h + 30min + 5s);
    EXPECT_EQ(dates::iso(dates::local_today()), "2027-01-16");
}

// At 03:00 UTC it is 10 PM of the day before in Detroit and noon of the same day in Tokyo, so one
// moment gives two different days.
TEST(Clock, TodayIsTheCompanysDayOfTheSetMoment) {
    // New Year in UTC is still New Year's Eve in Michigan.
    const testing::Scope at("2027-01-01T03:00:00Z");
    {
        const local_time::ZoneScope zone("America/Detroit");
        EXPECT_EQ(dates::iso(dates::local_today()), "2026-12-31");
    }
    const local_time::ZoneScope zone("Asia/Tokyo");
    EXPECT_EQ(dates::iso(dates::local_today()), "2027-01-01");
}

TEST(Clock, AMovingClockRunsOnFromItsMomentWithTheRealTime) {
    const time_point from = utc("2027-12-31T23:59:59Z");
    const testing::Scope at(from, true);
    const time_point first = now();
    EXPECT_GE(first, from);
    // The five seconds are slack for a slow machine, not a drift that is expected.
    EXPECT_LT(first - from, seconds(5));
    // It runs: a later reading is later, by what the computer's clock ran meanwhile.
    const auto real_start = system_clock::now();
    time_point later = now();
    // Two readings may fall on the same tick, so the loop waits for a change. The real clock
    // bounds it: a clock that stands still fails the check below instead of hanging the test.
    while (later == first && system_clock::now() - real_start < seconds(5))
        later = now();
    EXPECT_GT(later, first);
    EXPECT_LT(later - from, seconds(10));
}

TEST(Clock, AScopePutsBackTheClockBeforeItStillOrMoving) {
    const time_point outer_moment = utc("2027-01-01T09:00:00Z");
    const testing::Scope outer(outer_moment, true);
    {
        const testing::Scope inner("2027-06-30T12:00:00Z");
        EXPECT_EQ(now(), utc("2027-06-30T12:00:00Z"));
        {
            // Scopes end in reverse order, each restoring what it found: first the June moment,
            // then the moving clock.
            const testing::Scope innermost("2028-02-29T12:00:00Z");
            EXPECT_EQ(now(), utc("2028-02-29T12:00:00Z"));
        }
        EXPECT_EQ(now(), utc("2027-06-30T12:00:00Z"));
    }
    // The moving clock is back where it would be had it never been changed.
    EXPECT_GE(now(), outer_moment);
    EXPECT_LT(now() - outer_moment, seconds(5));
}

TEST(Clock, MomentsAreReadInTheComputersZoneOrInUtcAndNothingElse) {
    const char* before = std::getenv("TZ");
    // The text is copied because a later setenv may invalidate the pointer getenv returned.
    const std::optional<std::string> saved =
        before ? std::optional<std::string>(before) : std::nullopt;
    setenv("TZ", "America/Detroit", 1);
    // The C library takes up a changed TZ here, and again below once the old value is back.
    tzset();
    // 10:00 in Detroit is 15:00 UTC in January and 14:00 UTC in July, so the offset must come from
    // the date being read.
    EXPECT_EQ(testing::parse("2027-01-16T10:00:00"), utc("2027-01-16T15:00:00Z"));
    EXPECT_EQ(testing::parse("2027-07-16 10:00"), utc("2027-07-16T14:00:00Z")); // summer time
    if (saved)
        setenv("TZ", saved->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    EXPECT_EQ(testing::parse("1970-01-01T00:00:00Z"), time_point{});
    for (const char* bad :
         {"", "2027-01-16", "2027-01-16T10", "2027-02-29T10:00:00", "2027-13-01T10:00",
          "2027-01-16T24:00:00", "2027-01-16T10:60", "2027-01-16T10:00:00+01:00",
          "2027-01-16T10:00:00ZZ", "27-01-16T10:00", "2027-1-16T10:00", "tomorrow"})
        EXPECT_FALSE(testing::parse(bad)) << bad;
    EXPECT_THROW(testing::Scope("2027-02-30T10:00:00"), std::invalid_argument);
}

TEST(Clock, TheTestVariableStartsAMovingClockAndAMistypedOneIsRefused) {
    const char* before = std::getenv(testing::ENV_NAME);
    const std::optional<std::string> saved =
        before ? std::optional<std::string>(before) : std::nullopt;
    {
        const testing::Scope keep(now(), true); // puts back whatever clock the suite runs on
        setenv(testing::ENV_NAME, "2027-12-31T15:00:00Z", 1);
        EXPECT_TRUE(testing::set_from_environment());
        EXPECT_GE(now(), utc("2027-12-31T15:00:00Z"));
        EXPECT_LT(now() - utc("2027-12-31T15:00:00Z"), seconds(5));

        // A still moment lets the checks below compare exactly, which a moving clock would not
        // allow.
        testing::set(utc("2027-03-01T00:00:00Z"));
        setenv(testing::ENV_NAME, "", 1);
        // An empty variable counts as not set: the answer is false, with no exception.
        EXPECT_FALSE(testing::set_from_environment());
        EXPECT_EQ(now(), utc("2027-03-01T00:00:00Z")); // left as it was
        // A day without a time is refused, and the exception must come before the clock is
        // touched.
        setenv(testing::ENV_NAME, "2027-12-31", 1);
        EXPECT_THROW(testing::set_from_environment(), std::invalid_argument);
        EXPECT_EQ(now(), utc("2027-03-01T00:00:00Z"));
    }
    if (saved)
        setenv(testing::ENV_NAME, saved->c_str(), 1);
    else
        unsetenv(testing::ENV_NAME);
}

TEST(Clock, ReadersNeverSeeHalfOfAChange) {
    // The two moments lie decades apart, so a reading mixed from both would be expected to match
    // neither.
    const time_point a = utc("2027-01-01T09:00:00Z"), b = utc("2099-12-31T15:00:00Z");
    // The clock stands at a before any reader starts, so the first readings are already one of the
    // two allowed values.
    const testing::Scope keep(a);
    std::atomic<bool> stop{false};
    std::atomic<long> odd{0};
    std::vector<tw::testing::TestThread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const time_point t = now();
                if (t != a && t != b)
                    odd.fetch_add(1);
            }
        });
    for (int i = 0; i < 200000; ++i)
        testing::set(i % 2 ? a : b);
    stop.store(true);
    // The readers are joined before the count is checked and before the scope puts back the
    // earlier clock, which would otherwise be counted as odd.
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(odd.load(), 0);
}

} // namespace
} // namespace tw::clock

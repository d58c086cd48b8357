#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/local_time.hpp"
#include "core/zoned_stamp.hpp"

namespace tw {
namespace {

// A stamp read back for a wait is the wall clock of the thread's zone at the moment it names:
// one with its offset wherever it was written, a zone-less one of before on the thread's clock.
TEST(ZonedStamp, AStampReadBackIsTheMomentItNamesOnTheThreadsClock) {
    struct Case {
        const char* zone;
        const char* stamp;
        const char* wall; // the thread's wall clock then; empty for none
    };
    const Case cases[] = {
        // Written in New York at 2:00 PM EDT, read in Chicago: 1:00 PM there.
        {"America/Chicago", "2026-03-19T14:00:00-04:00", "2026-03-19T13:00:00"},
        {"America/New_York", "2026-03-19T14:00:00-04:00", "2026-03-19T14:00:00"},
        {"UTC", "2026-03-19T14:00:00-04:00", "2026-03-19T18:00:00"},
        // Zone-less, as stamps were written before: the thread's own wall clock.
        {"America/Chicago", "2026-03-19T14:00:00", "2026-03-19T14:00:00"},
        {"America/Chicago", "2026-03-19 14:00", "2026-03-19T14:00:00"},
        // On the fall change: 1:30 AM CDT (06:30 UTC), read in New York, is the second 1:30 AM
        // there (EST), as the wall clock reads it.
        {"America/New_York", "2026-11-01T01:30:00-05:00", "2026-11-01T01:30:00"},
        {"America/Chicago", "soon", ""},
        {"America/Chicago", "", ""},
    };
    for (const auto& c : cases) {
        const local_time::ZoneScope zone(c.zone);
        EXPECT_EQ(zoned_stamp::wall_clock(c.stamp), local_time::wall_time(c.wall))
            << c.zone << " " << c.stamp;
    }
}

TEST(ZonedStamp, AWallClockTimeIsStampedWithTheOffsetItHadThen) {
    const local_time::ZoneScope zone("America/Detroit");
    const auto winter = local_time::wall_time("2026-01-15T09:30:00");
    const auto summer = local_time::wall_time("2026-07-15T09:30:00");
    ASSERT_TRUE(winter && summer);
    EXPECT_EQ(zoned_stamp::at_wall(*winter), "2026-01-15T09:30:00-05:00");
    EXPECT_EQ(zoned_stamp::at_wall(*summer), "2026-07-15T09:30:00-04:00");
    // The same moment as now() writes it.
    const clock::testing::Scope at{"2026-07-15T13:30:00Z"};
    EXPECT_EQ(zoned_stamp::now(), "2026-07-15T09:30:00-04:00");
}

} // namespace
} // namespace tw

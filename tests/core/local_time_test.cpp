// Stamps the database writes in UTC, shown in the computer's own time zone, or in the company's
// when the thread works for one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/local_time.hpp"

namespace tw::local_time {
namespace {

// Runs the test body in Michigan's time zone and puts the process's zone back after.
class InDetroit : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ"))
            saved_ = tz;
        else
            had_none_ = true;
        setenv("TZ", "America/Detroit", 1);
        tzset();
    }
    void TearDown() override {
        if (had_none_)
            unsetenv("TZ");
        else
            setenv("TZ", saved_.c_str(), 1);
        tzset();
    }

private:
    std::string saved_;
    bool had_none_ = false;
};

TEST_F(InDetroit, DatabaseStampsAreShownInLocalTime) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2026-12-29 07:41:02", "2026-12-29 02:41:02"}, // EST, five hours behind
        {"2026-07-01 12:00:00", "2026-07-01 08:00:00"}, // EDT, four hours behind
        {"2026-01-01 03:00:00", "2025-12-31 22:00:00"}, // the evening before, in the old year
        {"2026-03-08 07:30:00", "2026-03-08 03:30:00"}, // just after the clocks go forward
        {"2026-11-01 05:30:00", "2026-11-01 01:30:00"}, // the first 1:30 of the long night
        {"2026-11-01 06:30:00", "2026-11-01 01:30:00"}, // and the second
        {"2026-12-29T07:41:02", "2026-12-29 02:41:02"},
    };
    for (const auto& [utc, local] : cases)
        EXPECT_EQ(from_utc(utc), local) << utc;
}

TEST_F(InDetroit, AnythingElseComesBackAsItWas) {
    for (const std::string text :
         {"", "yesterday", "2026-12-29", "2026-13-01 00:00:00", "2026-12-29 24:00:00",
          "2026-12-29 07:41", "2026-12-29 07:41:02.5", "2026-1a-29 07:41:02",
          "2026-02-30 10:00:00"})
        EXPECT_EQ(from_utc(text), text) << text;
}

// The company's zone, not the computer's (here Michigan's), is the clock of a thread that names
// one: Los Angeles is three hours behind Detroit, Chicago one, in winter and in summer alike.
TEST_F(InDetroit, TheThreadsZoneIsTheClockWhileItIsSet) {
    struct Case {
        const char *zone, *utc, *seconds, *minutes;
    };
    const Case cases[] = {
        {"America/Detroit", "2026-12-29 07:41:02", "2026-12-29 02:41:02", "2026-12-29 02:41"},
        {"America/Detroit", "2026-07-01 12:00:00", "2026-07-01 08:00:00", "2026-07-01 08:00"},
        {"America/Los_Angeles", "2026-12-29 07:41:02", "2026-12-28 23:41:02", "2026-12-28 23:41"},
        {"America/Los_Angeles", "2026-07-01 12:00:00", "2026-07-01 05:00:00", "2026-07-01 05:00"},
        {"America/Chicago", "2026-03-08 08:30:00", "2026-03-08 03:30:00", "2026-03-08 03:30"},
        {"UTC", "2026-07-01 12:00:00", "2026-07-01 12:00:00", "2026-07-01 12:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.utc);
        const ZoneScope in_company(c.zone);
        EXPECT_EQ(zone(), c.zone);
        EXPECT_EQ(from_utc(c.utc), c.seconds);
        EXPECT_EQ(from_utc_minutes(c.utc), c.minutes);
        EXPECT_EQ(from_utc_minutes(std::string(c.utc).substr(0, 16)), c.minutes);
    }
    EXPECT_EQ(zone(), "") << "the zone before comes back";
    EXPECT_EQ(from_utc("2026-07-01 12:00:00"), "2026-07-01 08:00:00") << "the computer's again";
}

TEST_F(InDetroit, NowAndMomentsAreWrittenOnTheThreadsClock) {
    // 2026-01-15 17:30:00 UTC.
    const std::time_t moment = 1768498200;
    EXPECT_EQ(at(moment, "%Y-%m-%d %H:%M"), "2026-01-15 12:30");
    {
        const ZoneScope pacific("America/Los_Angeles");
        EXPECT_EQ(at(moment, "%Y-%m-%dT%H:%M:%S"), "2026-01-15T09:30:00");
        EXPECT_EQ(at(moment, "%B %d, %Y"), "January 15, 2026");
        // Nested: the inner zone, then the outer one again.
        {
            const ZoneScope tokyo("Asia/Tokyo");
            EXPECT_EQ(at(moment, "%Y-%m-%d %H:%M"), "2026-01-16 02:30");
        }
        EXPECT_EQ(at(moment, "%Y-%m-%d %H:%M"), "2026-01-15 09:30");
    }
    // A name the time zone database doesn't know writes the computer's time.
    const ZoneScope unknown("Nowhere/Else");
    EXPECT_EQ(at(moment, "%Y-%m-%d %H:%M"), "2026-01-15 12:30");
}

TEST_F(InDetroit, MinutesOrSecondsAreReadAndAnythingElseComesBackAsItWas) {
    const ZoneScope in_company("America/Detroit");
    for (const std::string text :
         {"", "yesterday", "2026-12-29", "2026-13-01 00:00", "2026-12-29 24:00",
          "2026-12-29 07:41:02.5", "2026-12-29 7:41", "2026-02-30 10:00"})
        EXPECT_EQ(from_utc_minutes(text), text) << text;
    EXPECT_EQ(from_utc_minutes("2026-12-29T07:41"), "2026-12-29 02:41");
}

} // namespace
} // namespace tw::local_time

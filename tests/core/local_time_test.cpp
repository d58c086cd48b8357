// Stamps the database writes in UTC, shown in the computer's own time zone, or in the company's
// when the thread works for one; and the one form a person reads a moment in.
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

// Every moment a person reads: the date, a 12-hour clock to the minute and the zone's
// abbreviation, in the company's zone (the thread's), else the computer's (here Michigan's).
TEST_F(InDetroit, MomentsAreShownOnATwelveHourClockWithTheZoneNamed) {
    struct Case {
        const char *zone, *utc, *shown;
    };
    const Case cases[] = {
        {"America/Detroit", "2027-01-01 18:32:20", "01/01/2027 1:32 PM EST"},  // winter
        {"America/Detroit", "2026-07-01 16:05:59", "07/01/2026 12:05 PM EDT"}, // summer, no seconds
        {"America/Detroit", "2027-01-02 05:00:00", "01/02/2027 12:00 AM EST"}, // midnight
        {"America/Detroit", "2027-01-01 17:00", "01/01/2027 12:00 PM EST"}, // noon, to the minute
        {"America/Detroit", "2027-01-01 04:59:00", "12/31/2026 11:59 PM EST"}, // the old year
        // The spring change: 1:59 AM standard time, then 3:00 AM daylight time.
        {"America/Detroit", "2026-03-08 06:59:00", "03/08/2026 1:59 AM EST"},
        {"America/Detroit", "2026-03-08 07:00:00", "03/08/2026 3:00 AM EDT"},
        // The fall change: 1:30 AM twice, told apart by the zone's name.
        {"America/Detroit", "2026-11-01 05:30:00", "11/01/2026 1:30 AM EDT"},
        {"America/Detroit", "2026-11-01 06:30:00", "11/01/2026 1:30 AM EST"},
        {"America/Chicago", "2027-01-01 18:32:20", "01/01/2027 12:32 PM CST"},
        {"America/Chicago", "2026-07-01 16:05:00", "07/01/2026 11:05 AM CDT"},
        {"America/Chicago", "2026-03-08 08:30:00", "03/08/2026 3:30 AM CDT"},
        // The stamp forms the program stores: "T", a fraction, "Z" or an offset.
        {"America/Detroit", "2027-01-01T18:32:20", "01/01/2027 1:32 PM EST"},
        {"America/Detroit", "2027-01-01T18:32:20.123456", "01/01/2027 1:32 PM EST"},
        {"America/Detroit", "2027-01-01T18:32:20Z", "01/01/2027 1:32 PM EST"},
        {"America/Detroit", "2027-01-01T18:32:20+00:00", "01/01/2027 1:32 PM EST"},
        {"America/Detroit", "2027-01-01T12:32:20-06:00", "01/01/2027 1:32 PM EST"},
        // A zone the database doesn't know: the computer's clock.
        {"Nowhere/Else", "2027-01-01 18:32:20", "01/01/2027 1:32 PM EST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.utc);
        const ZoneScope in_company(c.zone);
        EXPECT_EQ(shown_utc_stamp(c.utc), c.shown);
    }
    const ZoneScope in_company("America/Detroit");
    EXPECT_EQ(shown_utc_stamp("2027-01-01 18:32:20", DateForm::iso), "2027-01-01 1:32 PM EST");
    // 2026-01-15 17:30:00 UTC.
    EXPECT_EQ(shown(1768498200), "01/15/2026 12:30 PM EST");
    const ZoneScope tokyo("Asia/Tokyo");
    EXPECT_EQ(shown(1768498200), "01/16/2026 2:30 AM JST");
}

// Without a company the program's zone is the clock, else the computer's, named all the same.
TEST_F(InDetroit, WithoutACompanyTheProgramsZoneOrTheComputersIsNamed) {
    const ZoneScope none("");
    EXPECT_EQ(shown_utc_stamp("2027-01-01 18:32:20"), "01/01/2027 1:32 PM EST");
    EXPECT_EQ(shown_utc_stamp("2026-07-01 16:05:00"), "07/01/2026 12:05 PM EDT");
    setenv("TZ", "America/Chicago", 1);
    tzset();
    EXPECT_EQ(shown_utc_stamp("2027-01-01 18:32:20"), "01/01/2027 12:32 PM CST");
    EXPECT_EQ(shown_local_stamp("2027-01-01 12:32:20"), "01/01/2027 12:32 PM CST");
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(shown_utc_stamp("2027-01-01 18:32:20"), "01/01/2027 6:32 PM UTC");
    set_program_zone("America/Los_Angeles");
    EXPECT_EQ(shown_utc_stamp("2027-01-01 18:32:20"), "01/01/2027 10:32 AM PST");
    {
        const ZoneScope in_company("America/Detroit");
        EXPECT_EQ(shown_utc_stamp("2027-01-01 18:32:20"), "01/01/2027 1:32 PM EST")
            << "the thread's company before the program's";
    }
    set_program_zone("");
    EXPECT_EQ(shown(1768498200), "01/15/2026 5:30 PM UTC");
}

// Stamps the program wrote on the local clock keep their reading and gain the zone's name.
TEST_F(InDetroit, LocalStampsAreReadInTheThreadsZone) {
    struct Case {
        const char *zone, *local, *shown;
    };
    const Case cases[] = {
        {"America/Detroit", "2027-01-01 13:32:20", "01/01/2027 1:32 PM EST"},
        {"America/Detroit", "2027-01-01T13:47:28", "01/01/2027 1:47 PM EST"},
        {"America/Detroit", "2026-07-01 00:00", "07/01/2026 12:00 AM EDT"},
        {"America/Detroit", "2026-07-01 12:00:00", "07/01/2026 12:00 PM EDT"},
        {"America/Detroit", "2026-11-01 01:30:00", "11/01/2026 1:30 AM EDT"}, // the earlier 1:30
        {"America/Detroit", "2026-11-01 02:30:00", "11/01/2026 2:30 AM EST"},
        {"America/Chicago", "2027-01-01 12:32", "01/01/2027 12:32 PM CST"},
        {"America/Chicago", "2027-01-01T13:32:20-05:00", "01/01/2027 12:32 PM CST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.local);
        const ZoneScope in_company(c.zone);
        EXPECT_EQ(shown_local_stamp(c.local), c.shown);
    }
    const ZoneScope in_company("America/Detroit");
    EXPECT_EQ(shown_local_stamp("2027-01-01T13:47:28", DateForm::iso), "2027-01-01 1:47 PM EST")
        << "ISO dates, never a stamp with a T";
}

// Text that is no stamp is shown as it is, never hidden or turned into another time.
TEST_F(InDetroit, TextThatIsNoStampIsShownAsItIs) {
    const ZoneScope in_company("America/Detroit");
    for (const std::string text :
         {"", "yesterday", "N/A", "2027-01-01", "2027-13-01 10:00", "2027-02-30 10:00",
          "2027-01-01 24:00", "2027-01-01 10:60", "2027-01-01 7:41", "2027-01-01 10:00:61",
          "2027-01-01 10:00 EST", "2027-01-01 10:00:00.", "2027-01-01 10:00:00+5",
          "2027-01-01x10:00", "01/01/2027 1:32 PM EST"}) {
        EXPECT_EQ(shown_utc_stamp(text), text) << text;
        EXPECT_EQ(shown_local_stamp(text), text) << text;
    }
}

} // namespace
} // namespace tw::local_time

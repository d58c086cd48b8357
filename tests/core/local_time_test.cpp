// Stamps the database writes in UTC, shown in the computer's own time zone.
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
          "2026-12-29 07:41", "2026-12-29 07:41:02.5", "2026-1a-29 07:41:02"})
        EXPECT_EQ(from_utc(text), text) << text;
}

} // namespace
} // namespace tw::local_time

// The Dashboard's line about backups, read from the settings as of a moment of the wall clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "backup/backup_status.hpp"

namespace tw {
namespace {

using namespace std::chrono;

local_time::WallTime at(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

// The times are shown as every moment is: 12-hour clock, no seconds, the company's zone named.
TEST(BackupStatus, FailedFirstThenNoneThenAgeInWallClockDays) {
    const local_time::ZoneScope michigan("America/Detroit");
    const auto now = at(2026, 10, 27, 10, 0, 0);
    const std::string long_message(500, 'm');
    struct Case {
        std::string status, success, at, message;
        std::string level, said;
    };
    const std::vector<Case> cases = {
        {"failed", "2026-10-27 09:00:00", "2026-10-27 09:30:00", long_message, "warning",
         "The last backup (10/27/2026 9:30 AM EDT) failed: " + std::string(200, 'm')},
        {"ok", "", "", "", "warning", "No backup has been made yet."},
        {"", "", "", "", "warning", "No backup has been made yet."},
        {"ok", "2026-10-20 10:00:00", "", "", "ok", "Last backup 10/20/2026 10:00 AM EDT."},
        {"ok", "2026-10-20 09:59:59", "", "", "warning",
         "No backup in the last 7 days (last one 10/20/2026 9:59 AM EDT)."},
        {"ok", "yesterday", "", "", "warning",
         "No backup in the last 7 days (last one yesterday)."},
        {"ok", "2026-10-27 09:59", "", "", "ok", "Last backup 10/27/2026 9:59 AM EDT."},
        {"ok", "2026-02-30 10:00:00", "", "", "warning",
         "No backup in the last 7 days (last one 2026-02-30 10:00:00)."},
    };
    for (const auto& c : cases) {
        const backup::Status s = backup::status({{"backup_last_status", c.status},
                                                 {"backup_last_success_at", c.success},
                                                 {"backup_last_at", c.at},
                                                 {"backup_last_message", c.message}},
                                                now);
        EXPECT_EQ(s.level, c.level) << c.success;
        EXPECT_EQ(s.message, c.said) << c.success;
    }
    // The user's ISO setting keeps the date ISO, with no "T" in it.
    EXPECT_EQ(backup::status(
                  {{"backup_last_status", "ok"}, {"backup_last_success_at", "2026-10-27T09:59:00"}},
                  now, local_time::DateForm::iso)
                  .message,
              "Last backup 2026-10-27 9:59 AM EDT.");
}

// A backup is one moment for every company: written on an Eastern clock at 10:10 AM, a company
// on Central time reads 9:10 AM CST, and its age is counted on that clock.
TEST(BackupStatus, AStampWithItsOffsetIsShownOnTheReadersClock) {
    const std::map<std::string, std::string> s = {
        {"backup_last_status", "ok"}, {"backup_last_success_at", "2026-12-21T10:10:00-05:00"}};
    {
        const local_time::ZoneScope central("America/Chicago");
        EXPECT_EQ(backup::status(s, at(2026, 12, 22, 8, 0, 0)).message,
                  "Last backup 12/21/2026 9:10 AM CST.");
        // Seven days on that clock: 12/28 9:10 AM Central is the last minute of the week.
        EXPECT_EQ(backup::status(s, at(2026, 12, 28, 9, 10, 0)).level, "ok");
        EXPECT_EQ(backup::status(s, at(2026, 12, 28, 9, 10, 1)).level, "warning");
    }
    const local_time::ZoneScope eastern("America/Detroit");
    EXPECT_EQ(backup::status(s, at(2026, 12, 22, 8, 0, 0)).message,
              "Last backup 12/21/2026 10:10 AM EST.");
}

// Seven days by the wall clock across the November change of summer time (a week and an hour
// of real time) is still within the week: the fields are compared, not the moments.
TEST(BackupStatus, AWeekAcrossTheClockChangeIsAWeekOfWallClock) {
    const std::map<std::string, std::string> s = {
        {"backup_last_status", "ok"}, {"backup_last_success_at", "2026-10-29 10:00:00"}};
    EXPECT_EQ(backup::status(s, at(2026, 11, 5, 10, 0, 0)).level, "ok");
    EXPECT_EQ(backup::status(s, at(2026, 11, 5, 10, 0, 1)).level, "warning");
    const std::map<std::string, std::string> spring = {
        {"backup_last_status", "ok"}, {"backup_last_success_at", "2026-03-05 10:00:00"}};
    EXPECT_EQ(backup::status(spring, at(2026, 3, 12, 10, 0, 0)).level, "ok");
    EXPECT_EQ(backup::status(spring, at(2026, 3, 12, 10, 0, 1)).level, "warning");
}

} // namespace
} // namespace tw

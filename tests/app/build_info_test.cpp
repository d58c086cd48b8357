/*
 * Checks the text that says when the program was built, first by calling label and built directly,
 * then by loading a record file. The label cases run under a chosen time zone and move from a full
 * build time, through unusable ones, to the write time of a template file. The record cases go
 * through reload, which replaces what BUILD_KIND, BUILT_AT and is_test answer, so each expectation
 * belongs to the reload just before it.
 */
#include "core/local_time.hpp"
#include "platform/build_info.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace tw;

// The label's time is a moment shown on the page's clock with its zone named: the build record
// is Michigan's wall clock, so a Chicago company reads it an hour earlier.
TEST(BuildInfo, LabelsFromBuildTimeOrFileTimes) {
    {
        const local_time::ZoneScope michigan("America/Detroit");
        EXPECT_EQ(
            build_info::label("2026-11-10", "2026-12-01 20:31", false),
            std::make_pair(std::string("2026-12-01"), std::string("built 12/01/2026 8:31 PM EST")));
        // Hour 0 must read as 12 AM; the July case below checks noon as 12 PM and that the zone
        // name follows the date, EDT instead of EST.
        EXPECT_EQ(build_info::label("2026-11-10", "2026-12-01 00:05", false).second,
                  "built 12/01/2026 12:05 AM EST");
        EXPECT_EQ(build_info::label("2026-11-10", "2026-07-01 12:00", false).second,
                  "built 07/01/2026 12:00 PM EDT");
    }
    {
        // 20:31 in Michigan is 01:31 UTC the next day, which is 19:31 in Chicago, so the date
        // stays December 1.
        const local_time::ZoneScope chicago("America/Chicago");
        const auto b = build_info::built("2026-11-10", "2026-12-01 20:31", false);
        EXPECT_EQ(build_info::label(b), "built 12/01/2026 7:31 PM CST");
    }
    const local_time::ZoneScope michigan("America/Detroit");
    tw::testing::TempDir folder("tw-build-");
    const fs::path dir = folder.path();
    fs::create_directories(dir / "templates");
    // These lack a time, name a day or hour that doesn't exist, or have two spaces. The templates
    // folder is still empty, so no file time can step in and the plain date is used.
    for (const char* bad :
         {"2026-12-01", "2026-02-30 10:00", "2026-12-01 25:00", "2026-12-01  10:00"}) {
        EXPECT_EQ(build_info::label("2026-11-10", bad, false, dir.string()),
                  std::make_pair(std::string("2026-11-10"), std::string("built 2026-11-10")))
            << bad;
    }
    std::ofstream(dir / "templates" / "page.html") << "x";
    // 2026-11-21 08:05 UTC: 3:05 AM in Michigan.
    const std::chrono::sys_seconds moment{std::chrono::sys_days(std::chrono::year(2026) / 11 / 21) +
                                          std::chrono::hours(8) + std::chrono::minutes(5)};
    // Writing the file stamped it with the current time, so a fixed one is set to make the label
    // predictable.
    fs::last_write_time(dir / "templates" / "page.html",
                        fs::file_time_type::clock::from_sys(moment));
    EXPECT_EQ(
        build_info::label("2026-11-10", "", false, dir.string()),
        std::make_pair(std::string("2026-11-10"), std::string("updated 11/21/2026 3:05 AM EST")));
    // The dated template is still there, yet with true as the third argument its time isn't used.
    EXPECT_EQ(build_info::label("2026-11-10", "", true, dir.string()).second, "built 2026-11-10");
}

TEST(BuildInfo, RecordCountsOnlyForThisVersion) {
    tw::testing::TempDir folder("tw-record-");
    const fs::path dir = folder.path();
    fs::path record = dir / "_build_info.json";
    std::ofstream(record)
        << R"({"BUILD_KIND": "test", "FOR_VERSION": "1.10.3", "BUILT_AT": "2026-12-01 20:31"})";
    build_info::testing::reload(record.string(), "1.10.3", false);
    EXPECT_TRUE(build_info::is_test());
    EXPECT_EQ(build_info::BUILT_AT(), "2026-12-01 20:31");
    std::ofstream(record)
        << R"({"BUILD_KIND": "test", "FOR_VERSION": "1.10.2", "BUILT_AT": "2026-12-01 20:31"})";
    // A record for 1.10.2 doesn't count for 1.10.3. With true the file stays on disk, with false
    // it is deleted, so the true case has to run first.
    build_info::testing::reload(record.string(), "1.10.3", true);
    EXPECT_EQ(build_info::BUILD_KIND(), "source");
    EXPECT_TRUE(fs::exists(record));
    build_info::testing::reload(record.string(), "1.10.3", false);
    EXPECT_EQ(build_info::BUILT_AT(), "");
    EXPECT_FALSE(fs::exists(record));
}

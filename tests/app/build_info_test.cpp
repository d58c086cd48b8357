#include "platform/build_info.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace tw;

TEST(BuildInfo, LabelsFromBuildTimeOrFileTimes) {
    EXPECT_EQ(
        build_info::label("2026-11-10", "2026-12-01 20:31", false),
        std::make_pair(std::string("2026-12-01"), std::string("built 2026-12-01 8:31 PM ET")));
    EXPECT_EQ(build_info::label("2026-11-10", "2026-12-01 00:05", false).second,
              "built 2026-12-01 12:05 AM ET");
    tw::testing::TempDir folder("tw-build-");
    const fs::path dir = folder.path();
    fs::create_directories(dir / "templates");
    for (const char* bad :
         {"2026-12-01", "2026-02-30 10:00", "2026-12-01 25:00", "2026-12-01  10:00"}) {
        EXPECT_EQ(build_info::label("2026-11-10", bad, false, dir.string()),
                  std::make_pair(std::string("2026-11-10"), std::string("built 2026-11-10")))
            << bad;
    }
    std::ofstream(dir / "templates" / "page.html") << "x";
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 10;
    tm.tm_mday = 21;
    tm.tm_hour = 3;
    tm.tm_min = 5;
    tm.tm_isdst = -1;
    auto when = fs::file_time_type::clock::from_sys(
        std::chrono::system_clock::from_time_t(std::mktime(&tm)));
    fs::last_write_time(dir / "templates" / "page.html", when);
    EXPECT_EQ(build_info::label("2026-11-10", "", false, dir.string()),
              std::make_pair(std::string("2026-11-10"), std::string("updated 2026-11-21 3:05 AM")));
    EXPECT_EQ(build_info::label("2026-11-10", "", true, dir.string()).second, "built 2026-11-10");
    for (auto [in, out] : std::vector<std::pair<const char*, const char*>>{{"03:29", "3:29 AM"},
                                                                           {"00:05", "12:05 AM"},
                                                                           {"15:00", "3:00 PM"},
                                                                           {"12:00", "12:00 PM"},
                                                                           {"10:05", "10:05 AM"}})
        EXPECT_EQ(build_info::clock(in), out);
    EXPECT_THROW(build_info::clock("3:29"), std::invalid_argument);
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
    build_info::testing::reload(record.string(), "1.10.3", true);
    EXPECT_EQ(build_info::BUILD_KIND(), "source");
    EXPECT_TRUE(fs::exists(record));
    build_info::testing::reload(record.string(), "1.10.3", false);
    EXPECT_EQ(build_info::BUILT_AT(), "");
    EXPECT_FALSE(fs::exists(record));
}

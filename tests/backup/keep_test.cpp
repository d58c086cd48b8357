// Which backups the keep rule keeps, pruning a folder by it, and the folder's backups as the
// pages list them.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "backup/keep.hpp"
#include "backup/run_backup.hpp"
#include "support/temp_folder.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using Names = std::vector<std::string>;

local_seconds at(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
    return local_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

const local_seconds NOW = at(2026, 12, 16, 10);

std::string named(const std::string& stamp) {
    return "Tallyworth-backup-" + stamp + ".zip";
}

Names sorted(std::set<std::string> s) {
    return Names(s.begin(), s.end());
}

TEST(KeepCount, TheSettingReadAsAWholeNumberOfAtLeastOne) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"", 30},    {"7", 7},    {" 7 ", 7}, {"+7", 7},       {"0", 1},   {"-5", 1},
        {"abc", 30}, {"5.5", 30}, {"7x", 30}, {"1_000", 1000}, {"007", 7}, {"99999999999", 1000000},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(backup::keep_count({{"backup_keep", text}}), want) << '"' << text << '"';
    EXPECT_EQ(backup::keep_count({}), 30);
    for (const auto& [text, on] : std::vector<std::pair<std::string, bool>>{
             {"0", false}, {"", true}, {"1", true}, {"yes", true}, {" 0", true}})
        EXPECT_EQ(backup::history_on({{"backup_history", text}}), on) << '"' << text << '"';
}

TEST(KeepRule, TheNewestKeepStayWithoutHistory) {
    const Names five = {named("20261201-080000"), named("20261130-080000"),
                        named("20261202-080000"), named("20261128-080000"),
                        named("20261129-080000")};
    EXPECT_EQ(
        sorted(backup::keep_names(five, 3, false, NOW)),
        (Names{named("20261130-080000"), named("20261201-080000"), named("20261202-080000")}));
    EXPECT_EQ(backup::keep_names(five, 9, false, NOW).size(), 5u);
    EXPECT_EQ(backup::keep_names(five, 0, false, NOW).size(), 5u);
    EXPECT_EQ(backup::keep_names(five, -2, false, NOW).size(), 5u);
    EXPECT_TRUE(backup::keep_names({}, 3, true, NOW).empty());
}

// With `now` 2026-12-16 10:00 the week window starts on 2025-12-17 and the month window on
// 2020-01-01; each window keeps the newest backup of its week or month.
TEST(KeepRule, HistoryKeepsTheNewestOfEachWeekAndMonth) {
    struct Case {
        const char* what;
        Names names;
        Names kept;
    };
    const std::string newest = named("20261216-090000");
    const std::vector<Case> cases = {
        {"the week cut: the 17th is in, the 16th (same week, same month) goes",
         {named("20251216-120000"), named("20251217-080000"), newest},
         {named("20251217-080000"), newest}},
        {"two of one week inside the window: the later stays, the month keeps its newest",
         {named("20260610-080000"), named("20260612-080000"), named("20260620-080000"), newest},
         {named("20260612-080000"), named("20260620-080000"), newest}},
        {"two of one month before the week window: the later stays",
         {named("20240305-080000"), named("20240320-080000"), newest},
         {named("20240320-080000"), newest}},
        {"the month cut: 1 January 2020 is in, the last second of 2019 goes",
         {named("20191231-235959"), named("20200101-000000"), newest},
         {named("20200101-000000"), newest}},
        {"a backup dated after now is a candidate like any other",
         {named("20261201-080000"), named("20261230-080000"), named("20270105-080000")},
         {named("20261201-080000"), named("20261230-080000"), named("20270105-080000")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sorted(backup::keep_names(c.names, 1, true, NOW)), c.kept) << c.what;
}

// Backups sort by (stamp, name) as text: within one second the numbered name is the older, the
// number 10 older than 2, and the earlier product's name older than the present one.
// Made in one second, a backup is numbered after the plain name: "-2", then "-10" after "-9";
// the newest stays whatever the names' order as text. Equal stamps go by name.
TEST(KeepRule, TheNewestInTheOrderTheyWereMade) {
    const std::vector<std::pair<Names, std::string>> cases = {
        {{named("20261027-233356"), named("20261027-233356-2")}, named("20261027-233356-2")},
        {{named("20261027-233356-2"), named("20261027-233356-10")}, named("20261027-233356-10")},
        {{named("20261027-233356-10"), named("20261027-233356-9"), named("20261027-233356")},
         named("20261027-233356-10")},
        {{named("20261027-233357"), named("20261027-233356-3")}, named("20261027-233357")},
        {{"Ledgerbay-backup-20261027-233356.zip", named("20261027-233356")},
         named("20261027-233356")},
        {{named("20261027-233356"), "Ledgerbay-backup-20261028-000000.zip"},
         "Ledgerbay-backup-20261028-000000.zip"},
    };
    for (const auto& [names, newest] : cases)
        EXPECT_EQ(sorted(backup::keep_names(names, 1, false, NOW)), Names{newest}) << newest;
}

TEST(KeepRule, OnlyTheProgramsOwnBackupsAreEverPruned) {
    const std::string undated = named("20261399-000000");
    const Names others = {
        "Tallyworth-before-restore-20200101-000000.zip",
        "Ledgerbay-before-restore-20200101-000000.zip",
        "before-deleting-company-Tallyworth-backup-20200101-000000.zip",
        "before-deleting-payroll-7-Tallyworth-backup-20200101-000000.zip",
        named("20200101-000000") + ".part",
        "TALLYWORTH-backup-20200101-000000.zip",
        "tallyworth-backup-20200101-000000.zip",
        "Tallyworth-backup-20200101-000000.ZIP",
        "notes.zip",
    };
    Names all = others;
    all.push_back(undated);
    all.push_back(named("20261215-080000"));
    all.push_back(named("20261216-080000"));
    // Undated: no rule can call it old, with or without history.
    for (const bool history : {false, true})
        EXPECT_EQ(sorted(backup::keep_names(all, 1, history, NOW)),
                  (Names{named("20261216-080000"), undated}))
            << history;

    testing::TempDir dir("tw-keep-");
    const fs::path folder = dir.path() / "b";
    fs::create_directories(folder);
    for (const auto& n : all)
        std::ofstream(folder / n) << "x";
    EXPECT_EQ(backup::prune_local(folder.string(), 1, true, NOW),
              (Names{named("20261215-080000")}));
    for (const auto& n : others)
        EXPECT_TRUE(fs::exists(folder / n)) << n;
    EXPECT_TRUE(fs::exists(folder / undated));
}

TEST(PruneLocal, DeletesTheOldestFirstAndAnswersThem) {
    testing::TempDir dir("tw-prune-");
    const fs::path folder = dir.path() / "b";
    fs::create_directories(folder);
    const Names five = {named("20261128-080000"), named("20261129-080000"),
                        named("20261130-080000"), named("20261201-080000"),
                        named("20261202-080000")};
    for (const auto& n : five)
        std::ofstream(folder / n) << n;
    // A folder named like a backup is no backup file: neither counted nor touched.
    fs::create_directory(folder / named("20261203-080000"));
    EXPECT_EQ(backup::prune_local(folder.string(), 3, false, NOW), (Names{five[0], five[1]}));
    Names left;
    for (const auto& e : fs::directory_iterator(folder))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (Names{five[2], five[3], five[4], named("20261203-080000")}));
    EXPECT_TRUE(backup::prune_local(folder.string(), 9, false, NOW).empty());
    EXPECT_TRUE(backup::prune_local((dir.path() / "missing").string(), 1).empty());
}

std::string local_minutes(fs::file_time_type t) {
    const std::time_t secs = system_clock::to_time_t(
        time_point_cast<system_clock::duration>(fs::file_time_type::clock::to_sys(t)));
    std::tm tm{};
    ::localtime_r(&secs, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%d %H:%M", &tm);
    return out;
}

TEST(ListLocal, BackupsAndRestoreAndCompanySafetyCopiesNewestByTheTimeInTheirNames) {
    testing::TempDir dir("tw-list-");
    const fs::path folder = dir.path() / "b";
    fs::create_directories(folder);
    const Names listed = {
        "before-deleting-company-by-hand.zip", // no stamp: sorted by its whole name, first
        // Three of one second: the numbered names came after the plain one, the tenth last.
        "Tallyworth-backup-20261027-233356-10.zip",
        "Tallyworth-backup-20261027-233356-2.zip",
        named("20261027-233356"),
        "Tallyworth-before-restore-20261027-233000.zip",
        "before-deleting-company-Tallyworth-backup-20261027-120000.zip",
        "Ledgerbay-backup-20261026-080000.zip",
        "Ledgerbay-before-restore-20251231-235959.zip",
    };
    const Names unlisted = {
        "before-deleting-payroll-12-Tallyworth-backup-20261027-233357.zip",
        named("20261027-233358") + ".part",
        "notes.txt",
        "Tallyworth-before-restore-20261027-233359.txt",
    };
    // Modification times in the opposite order, so only the names can give the order.
    auto when = fs::file_time_type::clock::now() - hours(24);
    for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
        std::ofstream(folder / *it) << std::string(it->size(), 'z');
        fs::last_write_time(folder / *it, when);
        when -= minutes(7);
    }
    for (const auto& n : unlisted)
        std::ofstream(folder / n) << "x";
    // A link named like a backup would hand a restore a file from elsewhere: not listed.
    fs::create_symlink(folder / "notes.txt", folder / named("20261027-233359"));

    const auto files = backup::list_local(folder.string());
    Names names;
    for (const auto& f : files)
        names.push_back(f.name);
    EXPECT_EQ(names, listed);
    for (const auto& f : files) {
        EXPECT_EQ(f.size, f.name.size()) << f.name;
        EXPECT_EQ(f.modified, local_minutes(fs::last_write_time(folder / f.name))) << f.name;
        EXPECT_EQ(f.modified.size(), 16u);
    }
    EXPECT_TRUE(backup::list_local((dir.path() / "missing").string()).empty());
}

} // namespace
} // namespace tw

// Where a safety backup goes and what its file is called.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>

#include <thread>
#include <unistd.h>

#include "backup/backup.hpp"
#include "backup/safety.hpp"
#include "backup_run_fixture.hpp"
#include "core/atomic_file.hpp"
#include "support/temp_folder.hpp"
#include "support/test_thread.hpp"

namespace tw {
namespace {

TEST(SafetyBackupName, LabelBecomesAFileNamePart) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"before-deleting-payroll-41", "before-deleting-payroll-41"},
        {"Before deleting: Company #5!", "Before-deleting-Company-5"},
        {"  !!  ", "safety"},
        {"", "safety"},
        {"--a__b--", "a__b"},
        {std::string(39, 'x') + " yz", std::string(39, 'x') + "-"},
    };
    for (const auto& [label, want] : cases)
        EXPECT_EQ(backup::label_part(label), want) << label;
}

TEST(SafetyBackupFolder, ChosenFolderTrimmedElseTheDefault) {
    ::setenv("PAYROLL_BACKUP_DIR", "/tmp/tw backups ", 1);
    EXPECT_EQ(backup::default_dir(), "/tmp/tw backups ");
    EXPECT_EQ(backup::local_dir({{"backup_local_dir", "  /data/bk \n"}}), "/data/bk");
    EXPECT_EQ(backup::local_dir({{"backup_local_dir", "   "}}), "/tmp/tw backups ");
    EXPECT_EQ(backup::local_dir({}), "/tmp/tw backups ");
    ::setenv("PAYROLL_BACKUP_DIR", "", 1);
    const char* home = std::getenv("HOME");
    const std::string old_home = home ? home : "";
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(backup::default_dir(),
              (std::filesystem::path("/home/someone/Documents") / backup::DEFAULT_FOLDER).string());
    ::unsetenv("PAYROLL_BACKUP_DIR");
    if (home)
        ::setenv("HOME", old_home.c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST(SafetyBackupFolder, AFolderInTheHomeFolderIsShownFromATilde) {
    const char* was = std::getenv("HOME");
    const std::string old_home = was ? was : "";
    struct Case {
        const char* home;
        const char* folder;
        const char* shown;
    };
    for (const Case& c : {
             Case{"/home/ann", "/home/ann/Documents/Tallyworth Backups",
                  "~/Documents/Tallyworth Backups"},
             Case{"/home/ann/", "/home/ann/Backups", "~/Backups"},
             Case{"/home/ann", "/home/ann", "~"},
             Case{"/home/ann", "/home/anne/Backups", "/home/anne/Backups"}, // another's home
             Case{"/home/ann", "/media/usb/Backups", "/media/usb/Backups"},
             Case{"/", "/Backups", "/Backups"},
             Case{"", "/home/ann/Backups", "/home/ann/Backups"},
         }) {
        ::setenv("HOME", c.home, 1);
        EXPECT_EQ(backup::shown_dir(c.folder), c.shown) << c.home << " " << c.folder;
    }
    if (was)
        ::setenv("HOME", old_home.c_str(), 1);
    else
        ::unsetenv("HOME");
}

// A process stopped while it writes a backup leaves "<name>.zip.part" beside the finished ones;
// removing the half-written ones takes those and nothing else: not a finished backup, another
// file, a link of that name, or a folder.
TEST(SafetyBackupFolder, RemovesOnlyTheBackupsAStopLeftHalfWritten) {
    namespace fs = std::filesystem;
    testing::TempDir tmp("tw-unfinished-");
    const fs::path folder = tmp.path() / "backups";
    fs::create_directories(folder);
    const auto put = [&](const std::string& name) { std::ofstream(folder / name) << "PK"; };
    put("Tallyworth-backup-2026-03-02.zip");
    put("notes.txt");
    put("after-payroll-7-Tallyworth-backup-2026-03-01.zip.part");
    fs::create_directory(folder / "kept.zip.part");
    fs::create_symlink(folder / "notes.txt", folder / "link.zip.part");
    // The leftover a stop makes: a backup's writer that never got to commit or clean up.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        atomic_file::Writer w(folder / "Tallyworth-backup-2026-03-03.zip", 0600,
                              atomic_file::Sync::forced, ".part");
        w.write(std::string(4096, 'x'));
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(fs::exists(folder / "Tallyworth-backup-2026-03-03.zip.part"));

    EXPECT_EQ(backup::remove_unfinished(folder.string()), 2);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Tallyworth-backup-2026-03-02.zip", "kept.zip.part",
                                              "link.zip.part", "notes.txt"}));
    EXPECT_EQ(backup::remove_unfinished((tmp.path() / "none").string()), 0);
}

// Before each local write the ".part" files of backups and safety backups that a stop left more
// than an hour ago go; a younger one may be another run's write under way, and nothing else in
// the folder is touched, a link of such a name included (nor what it points to).
TEST(SafetyBackupFolder, UnfinishedFilesOlderThanAnHourGo) {
    namespace fs = std::filesystem;
    testing::TempDir tmp("tw-stale-");
    const fs::path folder = tmp.path() / "backups";
    fs::create_directories(folder);
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(61);
    struct Case {
        std::string name;
        bool old;
        bool goes;
    };
    const std::vector<Case> cases = {
        {"Tallyworth-backup-20260101-080000.zip.part", true, true},
        {"Ledgerbay-backup-20260101-080000-2.zip.part", true, true},
        {"before-deleting-payroll-7-Tallyworth-backup-20260101-080000.zip.part", true, true},
        {"Tallyworth-before-restore-20260101-080000.zip.part", true, true},
        {"Tallyworth-backup-20260101-080001.zip.part", false, false},
        {"notes.zip.part", true, false},
        {"Tallyworth-backup-20260101-080000.zip", true, false},
        {"report.pdf.part", true, false},
    };
    for (const auto& c : cases) {
        std::ofstream(folder / c.name) << "x";
        if (c.old)
            fs::last_write_time(folder / c.name, old);
    }
    const fs::path target = tmp.path() / "elsewhere.txt";
    std::ofstream(target) << "kept";
    fs::last_write_time(target, old);
    fs::create_symlink(target, folder / "Tallyworth-backup-20260101-090000.zip.part");
    fs::create_directory(folder / "Tallyworth-backup-20260101-100000.zip.part");
    fs::last_write_time(folder / "Tallyworth-backup-20260101-100000.zip.part", old);

    EXPECT_EQ(backup::remove_stale_parts(folder.string()), 4);
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(folder / c.name), !c.goes) << c.name;
    EXPECT_TRUE(fs::is_symlink(folder / "Tallyworth-backup-20260101-090000.zip.part"));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::is_directory(folder / "Tallyworth-backup-20260101-100000.zip.part"));
    EXPECT_EQ(backup::remove_stale_parts((tmp.path() / "none").string()), 0);
}

// The sentence inside "couldn't make a backup first (...)": a backup error's own, else the
// system's reason and the folder, never libstdc++'s "filesystem error: ..." text.
TEST(SafetyBackupFailure, TheReasonIsTheSystemsWithTheFolder) {
    namespace fs = std::filesystem;
    const std::error_code denied(EACCES, std::generic_category());
    EXPECT_EQ(backup::failure_reason(backup::BackupError("Tallyworth is locked.")),
              "Tallyworth is locked.");
    EXPECT_EQ(backup::failure_reason(fs::filesystem_error("cannot create directories",
                                                          fs::path("/media/usb/b"), denied)),
              "Permission denied (/media/usb/b)");
    EXPECT_EQ(backup::failure_reason(std::system_error(denied, "Could not write /x")),
              "Permission denied");
}

class SafetyBackupRun : public testing_backup::BackupDb {};

// Every safety backup gets a name of its own: one of the same label in the same second is
// numbered, never replaced. A folder that can't be made names the folder in its reason.
TEST_F(SafetyBackupRun, ATakenNameIsNumberedAndAFolderThatCantBeMadeIsNamed) {
    std::vector<std::string> written;
    for (int i = 0; i < 3; ++i) {
        auto c = conn();
        written.push_back(std::filesystem::path(backup::safety_backup(c, db_path, "before x"))
                              .filename()
                              .string());
    }
    for (const auto& name : written)
        EXPECT_EQ(name.rfind("before-x-Tallyworth-backup-", 0), 0u) << name;
    EXPECT_EQ(files().size(), 3u);
    std::sort(written.begin(), written.end());
    EXPECT_EQ(std::unique(written.begin(), written.end()), written.end());

    const std::string blocked = dir.file("a-file");
    std::ofstream(blocked) << "x";
    set("backup_local_dir", blocked + "/inside");
    auto c = conn();
    try {
        backup::safety_backup(c, db_path, "before x");
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(backup::failure_reason(e), "Not a directory (" + blocked + "/inside)");
    }
}

// Safety backups made at once (two tabs deleting two companies) each keep a file of their own.
TEST_F(SafetyBackupRun, BackupsMadeAtOnceNeverReplaceEachOther) {
    std::vector<std::string> written(4);
    std::vector<tw::testing::TestThread> threads;
    for (std::size_t i = 0; i < written.size(); ++i)
        threads.emplace_back([&, i] {
            auto c = conn();
            written[i] = backup::safety_backup(c, db_path, "before-deleting-company");
        });
    for (auto& t : threads)
        t.join();
    std::sort(written.begin(), written.end());
    EXPECT_EQ(std::unique(written.begin(), written.end()), written.end());
    EXPECT_EQ(files().size(), 4u);
}

} // namespace
} // namespace tw

// Moving and importing data files: nothing lost, nothing half-copied left, whatever step fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/data_location.hpp"
#include "platform/paths.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
using namespace tw;

namespace {

// A file that can't be opened gives an empty string, the same as an empty file, so where absence
// matters the tests ask fs::exists.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates missing parent folders and replaces a file that already has this name.
void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Every regular file under a folder with its contents.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    // Looks at the top level only and leaves folders out. A missing folder gives an empty map, the
    // same as a folder without files.
    std::map<std::string, std::string> files;
    if (!fs::exists(dir))
        return files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file())
            files[e.path().filename().string()] = slurp(e.path());
    return files;
}

// Each test starts with a filled old folder and a new folder that doesn't exist yet; a test that
// needs files there puts them in itself.
class DataFilesTest : public ::testing::Test {
protected:
    // Six of these are data files. run.sh is not, and has to be left out of the lists and stay
    // where it is.
    void SetUp() override {
        dir = folder_.path();
        src = dir / "old";
        dest = dir / "new";
        put(src / "payroll.db", std::string(300000, 'd'));
        put(src / "payroll.db-wal", "wal");
        put(src / "payroll.vault", "vault");
        put(src / "agreement_accepted.json", "{}");
        put(src / "payroll.db.before-1.9.0.bak", "old9");
        put(src / "payroll.db.before-1.10.2.bak", "old10");
        put(src / "run.sh", "#!/bin/sh");
    }
    // The planned failure lives outside the fixture, so it is cleared even after a test that
    // stopped early; otherwise it could hit an import in the next test.
    void TearDown() override { paths::testing::fail_import_op(0); }
    tw::testing::TempDir folder_{"tw-files-"};
    fs::path dir, src, dest;
    data_location::IsRunning idle = [](const std::string&) { return false; };
    std::vector<std::string> said;
    data_location::Say say = [this](const std::string& l) { said.push_back(l); };
};

TEST_F(DataFilesTest, DataNamesFollowTheFixedOrder) {
    fs::create_directories(src / "payroll.key"); // a folder never counts
    // The order isn't alphabetical: the database and its companion come first, the agreement
    // follows the vault, and the backup from 1.10.2 stands before the one from 1.9.0.
    EXPECT_EQ(data_location::data_names(src.string()),
              (std::vector<std::string>{"payroll.db", "payroll.db-wal", "payroll.vault",
                                        "agreement_accepted.json", "payroll.db.before-1.10.2.bak",
                                        "payroll.db.before-1.9.0.bak"}));
    EXPECT_TRUE(data_location::data_names((dir / "none").string()).empty());
}

TEST_F(DataFilesTest, MoveCopiesChecksAndKeepsOriginalsAsMoved) {
    // The name the original is about to take is already in use. After the move it must hold the
    // new original, not this older text.
    put(src / "payroll.db.moved", "from an earlier move");
    auto before = snapshot(src);
    bool recorded = false;
    // The empty copy function leaves the copying to move_data itself. The callback sees payroll.db
    // in both folders, which shows it runs after the copy and before the originals are renamed.
    auto names = data_location::move_data(src.string(), dest.string(), {}, idle, say, [&] {
        recorded = fs::exists(dest / "payroll.db") && fs::exists(src / "payroll.db");
    });
    EXPECT_TRUE(recorded);
    // The source had eight files; run.sh and the earlier .moved file don't count as data, which
    // leaves six.
    EXPECT_EQ(names.size(), 6u);
    for (const auto& n : names) {
        EXPECT_EQ(slurp(dest / n), before[n]) << n;
        EXPECT_EQ(slurp(src / (n + ".moved")), before[n]) << n;
        EXPECT_FALSE(fs::exists(src / n));
    }
    // Stops the test here if the count is wrong, because the lines below index into the list.
    ASSERT_EQ(said.size(), 3u);
    EXPECT_EQ(said[0], "Your payroll data was moved to " + dest.string() +
                           " and checked (same size and SHA-256 checksum).");
    EXPECT_EQ(
        said[1].rfind("The originals are kept in " + src.string() + " as: payroll.db.moved, ", 0),
        0u);
}

TEST_F(DataFilesTest, MoveFailingAtAnyStepLeavesBothFoldersAsTheyWere) {
    auto before = snapshot(src);
    // Put there before the snapshot, so a failed move must also leave this journal under its own
    // name.
    put(dest / "payroll.db-journal", "stale journal");
    auto dest_before = snapshot(dest);
    // Copy failures at each file, a copy that differs, and a failing after_copy.
    for (int fail_at = 1; fail_at <= 7; ++fail_at) {
        // Counting starts again each round. Rounds 1 to 6 fail at that copy, so round 3 makes two
        // copies and fails on the third; in round 7 all six succeed and the callback throws.
        int calls = 0;
        data_location::Copy copy = [&](const std::string& a, const std::string& b) {
            if (++calls == fail_at)
                throw fs::filesystem_error("disk full",
                                           std::error_code(ENOSPC, std::generic_category()));
            paths::copy2(a, b);
        };
        std::function<void()> after = [&] {
            if (fail_at == 7)
                throw fs::filesystem_error("no record",
                                           std::error_code(EACCES, std::generic_category()));
        };
        // Only MoveError is caught, so a file system error that got out unconverted would fail the
        // test too.
        try {
            data_location::move_data(src.string(), dest.string(), copy, idle, say, after);
            FAIL() << "the move went through at step " << fail_at;
        } catch (const data_location::MoveError& e) {
            EXPECT_NE(std::string(e.what()).find("Nothing was moved; your data is still in"),
                      std::string::npos);
        }
        // Checked in every round, which also means the next round starts from the same files.
        EXPECT_EQ(snapshot(src), before) << fail_at;
        EXPECT_EQ(snapshot(dest), dest_before) << fail_at;
    }
    // The copy succeeds but ends up one byte longer, so only the comparison with the original can
    // notice it.
    data_location::Copy corrupt = [](const std::string& a, const std::string& b) {
        paths::copy2(a, b);
        std::ofstream(b, std::ios::app) << "x";
    };
    try {
        data_location::move_data(src.string(), dest.string(), corrupt, idle, say);
        FAIL();
    } catch (const data_location::MoveError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The copy of payroll.db in " + dest.string() +
                      " is not the same as the original (size or checksum). Nothing was moved.");
    }
    EXPECT_EQ(snapshot(src), before);
    EXPECT_EQ(snapshot(dest), dest_before);
}

TEST_F(DataFilesTest, MoveSetsAsideAStaleJournalInTheTarget) {
    put(dest / "payroll.db-journal", "stale journal");
    data_location::move_data(src.string(), dest.string(), {}, idle, say);
    EXPECT_FALSE(fs::exists(dest / "payroll.db-journal"));
    // The end of the new name isn't fixed here, so the file is found by its prefix and counted;
    // the journal has to survive exactly once.
    int aside = 0;
    for (const auto& [name, text] : snapshot(dest))
        if (name.starts_with("payroll.db-journal.not-used-")) {
            ++aside;
            EXPECT_EQ(text, "stale journal");
        }
    EXPECT_EQ(aside, 1);
}

TEST_F(DataFilesTest, MoveRefusals) {
    auto before = snapshot(src);
    // Turns the outcome into text whose prefix tells which exception came out, so type and message
    // are checked together.
    auto refused = [&](const std::string& from, const std::string& to,
                       const data_location::IsRunning& r) {
        try {
            data_location::move_data(from, to, {}, r, say);
        } catch (const data_location::Conflict& e) {
            return "conflict: " + std::string(e.what());
        } catch (const data_location::Running& e) {
            return "running: " + std::string(e.what());
        } catch (const data_location::MoveError& e) {
            return "move: " + std::string(e.what());
        }
        // Spelled out as a string because all returns of a lambda without a declared type must
        // have the same type.
        return std::string("moved");
    };
    EXPECT_EQ(refused((dir / "none").string(), dest.string(), idle),
              "move: There is no payroll.db in " + (dir / "none").string() +
                  ". Nothing was moved.");
    EXPECT_EQ(refused(src.string(), dest.string(),
                      [&](const std::string& f) { return f == src.string(); })
                  .substr(0, 9),
              "running: ");
    // Now the target is both in use and already has a database. Running is reported first; the
    // same files with nothing running give a conflict.
    put(dest / "payroll.db", "other");
    EXPECT_EQ(refused(src.string(), dest.string(),
                      [&](const std::string& f) { return f == dest.string(); })
                  .substr(0, 9),
              "running: ");
    EXPECT_EQ(refused(src.string(), dest.string(), idle).substr(0, 10), "conflict: ");
    // With the database gone, the vault alone must still be enough to refuse the move.
    fs::remove(dest / "payroll.db");
    put(dest / "payroll.vault", "other vault");
    EXPECT_EQ(refused(src.string(), dest.string(), idle), "conflict: payroll.vault is already in " +
                                                              dest.string() +
                                                              ". Nothing was moved or replaced.");
    EXPECT_EQ(snapshot(dest),
              (std::map<std::string, std::string>{{"payroll.vault", "other vault"}}));
    // The target still has the other vault, yet the interrupted step is what gets reported, so it
    // is checked before the conflict. The message lists the two names in alphabetical order, not
    // in the order they were made.
    put(src / "payroll.vault.new", "x");
    put(src / "payroll.db.pre-rekey", "x");
    EXPECT_EQ(refused(src.string(), dest.string(), idle),
              "move: Sign in once first so Tallyworth can finish an interrupted step, then move "
              "the data. "
              "(payroll.db.pre-rekey, payroll.vault.new found in " +
                  src.string() + ".) Nothing was moved.");
}

TEST_F(DataFilesTest, ImportCopiesInOrderAndWritesTheMarker) {
    // The source has no payroll.key or payroll.db-shm, so these two would be left beside the
    // imported database if the import handled only the names it copies.
    put(dest / "import_declined.txt", "declined");
    put(dest / "payroll.key", "stale key");
    put(dest / "payroll.db-shm", "stale shm");
    auto names = paths::import_legacy(src.string(), dest.string());
    // The agreement and the backups are not imported, although a move takes them along.
    EXPECT_EQ(names, (std::vector<std::string>{"payroll.db", "payroll.db-wal", "payroll.vault"}));
    EXPECT_EQ(slurp(dest / "payroll.db"), slurp(src / "payroll.db"));
    EXPECT_EQ(fs::last_write_time(dest / "payroll.db"), fs::last_write_time(src / "payroll.db"));
    EXPECT_FALSE(fs::exists(dest / "import_declined.txt"));
    EXPECT_FALSE(fs::exists(dest / "payroll.key"));
    EXPECT_FALSE(fs::exists(dest / "payroll.db-shm"));
    // Files set aside keep their name in front, so payroll.key.before-import- and what follows is
    // cut back to payroll.key.
    std::set<std::string> aside;
    for (const auto& [name, text] : snapshot(dest))
        if (name.find(".before-import-") != std::string::npos)
            aside.insert(name.substr(0, name.find(".before")));
    EXPECT_EQ(aside, (std::set<std::string>{"payroll.key", "payroll.db-shm"}));
    std::string marker = slurp(dest / "imported_from.txt");
    // The text between "Imported " and " from " isn't checked, so the marker is tested in two
    // pieces.
    EXPECT_EQ(marker.rfind("Imported ", 0), 0u);
    EXPECT_NE(marker.find(" from " + src.string() +
                          "\nFiles: payroll.db, payroll.db-wal, payroll.vault\n"),
              std::string::npos);
    // The marker takes over from the declined note removed above, so the question still counts as
    // answered.
    EXPECT_TRUE(paths::import_already_decided(dest.string()));
}

TEST_F(DataFilesTest, ImportFailingAtAnyStepLosesNothingAndLeavesNoPartialCopy) {
    auto before = snapshot(src);
    put(dest / "payroll.vault", "dest vault");
    put(dest / "payroll.key", "dest key");
    // Fails the first operation, then the second, and so on. Once op is past the last operation
    // nothing fails and the import succeeds, which is accepted only from round 9 on.
    for (int op = 1; op <= 12; ++op) {
        // Built anew each round, since the round before may have set files aside or finished the
        // import.
        fs::remove_all(dest);
        put(dest / "payroll.vault", "dest vault");
        put(dest / "payroll.key", "dest key");
        paths::testing::fail_import_op(op);
        try {
            paths::import_legacy(src.string(), dest.string());
            // Needed here as well, because continue skips the reset after the catch.
            paths::testing::fail_import_op(0);
            EXPECT_GT(op, 8) << "import ran with fewer operations than expected";
            continue;
        } catch (const paths::ImportError_& e) {
            EXPECT_NE(std::string(e.what()).find("Could not copy the files ("), std::string::npos);
        }
        paths::testing::fail_import_op(0);
        EXPECT_EQ(snapshot(src), before);
        auto left = snapshot(dest);
        // A payroll.db left behind would make the next try be refused as a folder that already has
        // data.
        EXPECT_FALSE(left.count("payroll.db")) << op;
        EXPECT_FALSE(left.count("imported_from.txt")) << op;
        // Compared by content, since a file may now have another name. A count of one shows it was
        // neither lost nor left twice.
        std::multiset<std::string> contents;
        for (const auto& [name, text] : left) {
            EXPECT_EQ(name.find(".importing"), std::string::npos) << op << " " << name;
            contents.insert(text);
        }
        // The folder's own files survive, under their names or set aside.
        EXPECT_EQ(contents.count("dest vault"), 1u) << op;
        EXPECT_EQ(contents.count("dest key"), 1u) << op;
    }
}

TEST_F(DataFilesTest, ImportRefusals) {
    auto refusal = [](const std::string& from, const std::string& to) {
        try {
            paths::import_legacy(from, to);
        } catch (const paths::ImportError_& e) {
            return std::string(e.what());
        }
        return std::string("imported");
    };
    EXPECT_EQ(refusal("", dest.string()), "That folder doesn't exist: ");
    fs::create_directories(dir / "empty");
    EXPECT_EQ(refusal((dir / "empty").string(), dest.string()),
              "There is no payroll.db in " + (dir / "empty").string() +
                  ". Choose the folder that has run.bat and payroll.db in it.");
    // The added dot spells the same folder differently, so comparing the two paths as plain text
    // wouldn't catch this.
    EXPECT_EQ(refusal(src.string(), (src / ".").string()),
              "That is already the folder Tallyworth uses.");
    put(dest / "payroll.db", "mine");
    EXPECT_EQ(refusal(src.string(), dest.string()),
              "Tallyworth already has data in " + dest.string() + ". It was not replaced.");
    EXPECT_EQ(slurp(dest / "payroll.db"), "mine");
}

TEST_F(DataFilesTest, LegacyFoldersFoundNewestFirstAndDescribed) {
    fs::path home = dir / "home";
    // This folder is recognized with run.bat and the nested one below with payroll_app. The
    // Tallyworth folder has a database but neither sign, so it must not be listed.
    put(home / "payroll" / "payroll.db", "a");
    put(home / "payroll" / "run.bat", "");
    put(home / "Downloads" / "payroll" / "payroll" / "payroll.db", "b");
    fs::create_directories(home / "Downloads" / "payroll" / "payroll" / "payroll_app");
    put(home / "Tallyworth" / "payroll.db", "no sign of an old copy");
    // The link offers a second way to a folder already found, which must still be listed once,
    // under its real path.
    fs::create_directory_symlink(home / "payroll", home / "Desktop");
    // Makes this database two days older than the one under Downloads, so the nested folder has to
    // come first.
    fs::last_write_time(home / "payroll" / "payroll.db",
                        fs::file_time_type::clock::now() - std::chrono::hours(48));
    paths::Environ env;
    auto found = paths::find_legacy_folders(home.string(), &env);
    EXPECT_EQ(found,
              (std::vector<std::string>{(home / "Downloads" / "payroll" / "payroll").string(),
                                        (home / "payroll").string()}));
    auto d = paths::describe((home / "payroll").string());
    EXPECT_EQ(d.rfind((home / "payroll").string() + " (last changed ", 0), 0u);
    // A space followed by a zero would mean a padded day, month or hour, such as 05 for 5.
    EXPECT_EQ(d.find(" 0"), std::string::npos);
    // Without a database there is no change time to show, so the path comes back alone.
    EXPECT_EQ(paths::describe((dir / "nothing").string()), (dir / "nothing").string());
    EXPECT_FALSE(paths::import_already_decided((dir / "fresh").string()));
    // The folder doesn't exist yet, so declining has to work on a first start and be remembered
    // there.
    paths::decline_import((dir / "fresh").string());
    EXPECT_TRUE(paths::import_already_decided((dir / "fresh").string()));
}

} // namespace

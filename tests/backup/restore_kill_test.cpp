// A restore on a new computer killed at each of its steps, as a power cut would stop it: the next
// start finds either the whole installation or none of it, and no clear copy of the data. And a
// restore into the running program killed at each of its points: the live data opens with its
// key, whole, holding exactly the old data or exactly the backup's.
#include "backup/safety.hpp"
#include "live_fixture.hpp"
#include "restore_fixture.hpp"
#include "web/restore_gate.hpp"

#include <algorithm>
#include <cerrno>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tw::testing_backup {
namespace {

class KilledRestore : public Computers {
protected:
    // Runs the restore in a child that kills itself right after `step`; answers whether it died
    // so.
    bool restore_killed_after(int step, std::optional<std::string> password,
                              std::optional<std::string> recovery,
                              std::optional<std::string> new_password) {
        const pid_t child = ::fork();
        if (child < 0)
            return false;
        if (child == 0) {
            // The child only restores: whatever it does after the kill point is never reached.
            backup::testing::kill_after(step);
            try {
                backup::restore_new_install(new_db_, backup_, password, recovery, new_password);
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(2);
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // The restore writes nothing of its own into the temporary folder, so a kill leaves nothing
    // there: not a clear copy, not even an encrypted one.
    void no_clear_scratch() {
        for (const auto& e : fs::directory_iterator(root_ / "scratch")) {
            ADD_FAILURE() << "left in the temporary folder: " << e.path();
            EXPECT_FALSE(db::is_plaintext_file(e.path().string())) << e.path();
            fs::remove(e.path());
        }
    }

    void expect_whole(const std::string& password) {
        vault::forget(new_db_);
        ASSERT_NO_THROW(vault::unlock(new_db_, password));
        auto c = db::connect(new_db_);
        auto row = c.query_one("PRAGMA integrity_check");
        ASSERT_TRUE(row);
        EXPECT_EQ(db::value_text((*row)[0]), "ok");
        EXPECT_EQ(db::get_setting(c, "test_marker"), MARKER);
        c.close();
        vault::forget(new_db_);
    }
};

// Steps: 1 marker, 2 part file written, 3 in place, 4 key file, 5 key in memory, 6 new password,
// 7 schema.
// Up to the key file the next start removes what was made and the restore can run again; from
// the key file on the installation is whole and opens with the password of the backup's time
// (until the new password is written) or the new one.
TEST_F(KilledRestore, TheNextStartFindsAllOrNothing) {
    for (int step = 1; step <= 7; ++step) {
        SCOPED_TRACE("killed after step " + std::to_string(step));
        ASSERT_TRUE(restore_killed_after(step, std::nullopt, recovery_, NEW_PASSWORD));
        no_clear_scratch();
        protect::resume(new_db_); // the next start
        EXPECT_FALSE(fs::exists(new_db_ + ".restore-pending"));
        EXPECT_FALSE(fs::exists(new_db_ + ".restoring"));
        if (step <= 3) {
            EXPECT_TRUE(leftovers().empty());
            EXPECT_TRUE(protect::needs_setup(new_db_));
            // The restore runs again from the start.
            EXPECT_NO_THROW(backup::restore_new_install(new_db_, backup_, OLD_PASSWORD));
            expect_whole(OLD_PASSWORD);
        } else {
            EXPECT_FALSE(protect::needs_setup(new_db_));
            expect_whole(step >= 6 ? NEW_PASSWORD : OLD_PASSWORD);
            // The Recovery Key opens it either way.
            EXPECT_NO_THROW(vault::unwrap_with_recovery(vault::load(new_db_), recovery_));
            EXPECT_THROW(backup::restore_new_install(new_db_, backup_, OLD_PASSWORD),
                         backup::BackupError);
        }
        // Start over on an empty folder for the next step.
        for (const auto& name : leftovers())
            fs::remove(root_ / "new" / name);
        vault::forget(new_db_);
    }
}

// Between putting the database in place and writing its key file, the folder held a database no
// key opens: set-up refused it and the restore refused to replace it. Both now clear it away
// themselves, with no start in between.
TEST_F(KilledRestore, DatabaseWithoutItsKeyFileNoLongerBlocksSetUpOrTheRestore) {
    ASSERT_TRUE(restore_killed_after(3, OLD_PASSWORD, std::nullopt, std::nullopt));
    no_clear_scratch();
    ASSERT_TRUE(fs::exists(new_db_));
    ASSERT_TRUE(fs::exists(new_db_ + ".restore-pending"));
    ASSERT_FALSE(vault::exists(new_db_));
    EXPECT_NO_THROW(backup::restore_new_install(new_db_, backup_, OLD_PASSWORD));
    EXPECT_FALSE(fs::exists(new_db_ + ".restore-pending"));
    expect_whole(OLD_PASSWORD);

    for (const auto& name : leftovers())
        fs::remove(root_ / "new" / name);
    ASSERT_TRUE(restore_killed_after(3, OLD_PASSWORD, std::nullopt, std::nullopt));
    no_clear_scratch();
    protect::SetupResult made;
    ASSERT_NO_THROW(made = protect::setup(new_db_, NEW_PASSWORD));
    EXPECT_FALSE(fs::exists(new_db_ + ".restore-pending"));
    // A new, empty installation: the backup's data is not in it.
    auto c = db::connect(new_db_);
    EXPECT_EQ(db::get_setting(c, "test_marker"), "");
}

// Without a marker the "key file missing" refusal stands: an encrypted database whose key file
// went missing is someone's data and is never deleted.
TEST_F(KilledRestore, AnEncryptedDatabaseWithoutAMarkerIsNeverDeleted) {
    ASSERT_TRUE(restore_killed_after(3, OLD_PASSWORD, std::nullopt, std::nullopt));
    no_clear_scratch();
    fs::remove(new_db_ + ".restore-pending");
    const std::string before = read_file(new_db_);
    protect::resume(new_db_);
    EXPECT_THROW(protect::setup(new_db_, NEW_PASSWORD), protect::MigrationError);
    EXPECT_THROW(backup::restore_new_install(new_db_, backup_, OLD_PASSWORD), backup::BackupError);
    EXPECT_EQ(read_file(new_db_), before);
    EXPECT_FALSE(protect::undo_unfinished_restore(new_db_));
    EXPECT_EQ(read_file(new_db_), before);
}

// What the next start removes, by what a stop left in the folder.
TEST_F(KilledRestore, WhatTheNextStartRemovesByWhatWasLeft) {
    const std::string db = new_db_, key = vault::vault_path_for_db(new_db_);
    const std::string marker = db + ".restore-pending", part = db + ".restoring";
    const struct {
        const char* name;
        std::vector<std::string> made;
        std::vector<std::string> kept;
        bool undone;
    } cases[] = {
        {"only the marker's temporary", {marker + ".tmp"}, {}, false},
        {"marker and part file", {marker, part, part + "-journal"}, {}, true},
        {"marker, database and a half-written key file",
         {marker, db, db + "-journal", key + ".tmp"},
         {},
         true},
        {"marker beside a key file", {marker, db, key}, {db, key}, false},
        {"no marker", {db, part}, {db, part}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& p : c.made)
            write_file(p, "bytes of " + p);
        EXPECT_EQ(protect::undo_unfinished_restore(db), c.undone);
        std::vector<std::string> left;
        for (const auto& name : leftovers())
            left.push_back((root_ / "new" / name).string());
        std::sort(left.begin(), left.end());
        std::vector<std::string> want = c.kept;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(left, want);
        for (const auto& p : left)
            fs::remove(p);
    }
}

} // namespace
} // namespace tw::testing_backup

namespace tw::testing_backup {
namespace {

class KilledLiveRestore : public Live {
protected:
    // Runs the restore in a child that kills itself at the named point; answers whether it died
    // so. `parts`: the copy's pages at a time (0: all at once).
    bool restore_killed_at(const std::string& point, const std::string& bytes, int parts) {
        const pid_t child = ::fork();
        if (child < 0)
            return false;
        if (child == 0) {
            backup::testing::copy_in_parts(parts);
            backup::testing::on_restore_step([point](std::string_view at) {
                if (at == point)
                    ::raise(SIGKILL);
            });
            try {
                backup::restore(live_, bytes, std::nullopt, std::nullopt, std::nullopt,
                                web::restore_gate::exclusive);
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(2);
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // What a stop may leave in the temporary folder is the staging file, which holds only pages
    // encrypted with the data key; it goes, so the next point starts clean. Answers how many.
    int encrypted_scratch_only() {
        int left = 0;
        for (const auto& e : fs::directory_iterator(root_ / "scratch")) {
            EXPECT_FALSE(db::is_plaintext_file(e.path().string())) << e.path();
            fs::remove(e.path());
            ++left;
        }
        return left;
    }

    // Every file in the backup folder named like a backup opens; a half-written one has its
    // ".part" name.
    void every_backup_named_file_opens() {
        for (const auto& name : backup_files()) {
            const bool named = backup::is_backup_name(name) ||
                               (name.starts_with(backup::SAFETY_PREFIX) && name.ends_with(".zip"));
            if (!named) {
                EXPECT_TRUE(name.ends_with(".part")) << name;
                continue;
            }
            EXPECT_NO_THROW(backup::open_backup(testing::read_file(fs::path(backups_) / name),
                                                std::nullopt, std::nullopt, std::nullopt, key()))
                << name;
        }
    }
};

// The points, in order: the gates held (nothing written yet), the safety backup being written,
// the safety backup on the disk, the staging written, the middle of the copy into the live file,
// the copy done before the schema update, the end. Up to the middle of the copy the live data is
// the old data (a copy cut short leaves a hot journal that puts it back at the next open); from the
// copy on it is the backup's.
TEST_F(KilledLiveRestore, TheLiveDataIsTheOldOrTheNewWhole) {
    // Enough pages that the copy has a middle.
    {
        auto c = db::connect(live_);
        for (int i = 0; i < 200; ++i)
            c.execute("INSERT INTO app_settings (key, value) VALUES (?, ?)",
                      {"filler_" + std::to_string(i), std::string(2000, char('a' + i % 26))});
        c.commit();
    }
    const std::string then = backup::build(live_).bytes;
    const std::string key_before = key_file();
    const struct {
        const char* point;
        int parts;
        bool restored;
        bool safety;
    } cases[] = {
        {"held", 0, false, false},          {"writing the safety backup", 0, false, false},
        {"safety written", 0, false, true}, {"staged", 0, false, true},
        {"copying", 4, false, true},        {"copied", 0, true, true},
        {"schema", 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        set("test_marker", "now");
        const std::size_t before = backup_files().size();
        if (std::string(c.point) == "writing the safety backup") {
            // While its bytes go to the disk, under their ".part" name.
            ASSERT_TRUE(killed_when(backups_, IN_MODIFY, backup::SAFETY_PREFIX, ".zip.part", [&] {
                backup::restore(live_, then, std::nullopt, std::nullopt, std::nullopt,
                                web::restore_gate::exclusive);
            }));
        } else {
            ASSERT_TRUE(restore_killed_at(c.point, then, c.parts));
        }
        if (std::string(c.point) == "copying") {
            EXPECT_TRUE(fs::exists(live_ + "-journal")) << "the copy was not under way";
        }
        encrypted_scratch_only();
        every_backup_named_file_opens();
        // A safety backup cut short keeps its ".part" name, which the next unlock removes.
        backup::remove_unfinished(backups_);
        const std::size_t now = backup_files().size();
        if (std::string(c.point) == "writing the safety backup") {
            EXPECT_LE(now, before + 1); // a kill that came late finds it whole, and it opens
        } else {
            EXPECT_EQ(now, before + (c.safety ? 1 : 0));
        }
        // The next start: the key file as it was, the password opens the data, whole.
        EXPECT_EQ(key_file(), key_before);
        vault::forget(live_);
        ASSERT_NO_THROW(vault::unlock(live_, PASSWORD));
        expect_whole();
        EXPECT_EQ(setting("test_marker"), c.restored ? "then" : "now");
        EXPECT_FALSE(fs::exists(live_ + "-journal"));
        // The schema update the stop skipped runs at the sign-in; a restore runs again.
        {
            auto conn = db::connect(live_);
            db::init_db(conn);
            EXPECT_EQ(db::get_setting(conn, "schema_version"), db::SCHEMA_VERSION);
        }
        set("test_marker", "now");
        backup::restore(live_, then);
        EXPECT_EQ(setting("test_marker"), "then");
    }
}

} // namespace
} // namespace tw::testing_backup

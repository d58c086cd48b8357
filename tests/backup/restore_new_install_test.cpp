// Restoring a backup into an empty installation on a new computer.
#include "restore_fixture.hpp"

#include "backup/restored.hpp"
#include "core/clock.hpp"
#include "store/crypto.hpp"
#include "tw/version.hpp"

namespace tw::testing_backup {
namespace {

using backup::BackupError;

// Runs `f` and hands back the text of the exception it throws. E is named by the caller and F
// deduced. An exception that is not an E passes through and fails the test, so each use checks the
// type as well as the wording. If nothing is thrown the answer is "(nothing raised)", which equals
// none of the expected messages.
template <class E, class F> std::string message_of(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(nothing raised)";
}

TEST_F(Computers, PasswordOfTheBackupKeepsWorking) {
    // The restore returns the backup's manifest, whose "vault" entry is compared below with the
    // key file now on the disk.
    json m = backup::restore_new_install(new_db_, backup_, OLD_PASSWORD);
    EXPECT_TRUE(m["created_at"].is_string());
    EXPECT_TRUE(vault::is_unlocked(new_db_));
    EXPECT_EQ(marker_in_new(), MARKER);
    // The key file is the backup's own: the old password and Recovery Key open it.
    EXPECT_EQ(vault::load(new_db_), m["vault"]);
    // The restore left the key in memory, so the marker read above proves nothing about the key
    // file. Forgetting the key makes the unlock below work from the file alone.
    vault::forget(new_db_);
    EXPECT_NO_THROW(vault::unlock(new_db_, OLD_PASSWORD));
    EXPECT_EQ(marker_in_new(), MARKER);
    EXPECT_NO_THROW(vault::unwrap_with_recovery(vault::load(new_db_), recovery_));
    EXPECT_FALSE(fs::exists(new_db_ + ".restoring"));
}

// The old computer's settings said when its run before this backup ended; the new one says when
// the backup it was restored from was made, and that its backup places wait for an answer.
TEST_F(Computers, TheRestoredBackupIsTheLastBackupAndItsPlacesWaitForAnAnswer) {
    // SetUp ends by forgetting the old computer's key, so it has to be unlocked again before its
    // settings can be changed and a second backup built.
    vault::unlock(old_db_, OLD_PASSWORD);
    {
        auto c = db::connect(old_db_);
        // This time is deliberately not the one the backup is made at: if the restore merely
        // carried the old row over, 13:38:31 would show up below instead of 13:47:28.
        db::set_setting(c, "backup_last_success_at", "2026-12-17 13:38:31");
        db::set_setting(c, "backup_remote_url", "https://dav.example.com/old-office/");
    }
    std::string made;
    {
        // The clock is fixed only while the backup is built, and the restore runs after this
        // block. The 13:47:28 expected below must therefore come from the backup, not from the
        // moment of restoring. It is given with a "T" and stored with a blank.
        const tw::clock::testing::Scope at{"2026-12-17T13:47:28"};
        made = backup::build(old_db_).bytes;
    }
    vault::forget(old_db_);
    backup::restore_new_install(new_db_, made, OLD_PASSWORD);
    auto c = db::connect(new_db_);
    EXPECT_EQ(db::get_setting(c, "backup_last_success_at"), "2026-12-17 13:47:28");
    EXPECT_EQ(db::get_setting(c, "backup_last_at"), "2026-12-17 13:47:28");
    EXPECT_EQ(db::get_setting(c, "backup_last_status"), "ok");
    EXPECT_TRUE(backup::places_to_confirm(db::all_settings(c)));
}

TEST_F(Computers, RecoveryKeyWithANewPasswordReplacesTheOldOne) {
    backup::restore_new_install(new_db_, backup_, std::nullopt, recovery_, NEW_PASSWORD);
    EXPECT_TRUE(vault::is_unlocked(new_db_));
    vault::forget(new_db_);
    // The new password replaces the old one in the key file, not beside it, while the Recovery Key
    // goes on opening that same file.
    EXPECT_THROW(vault::unlock(new_db_, OLD_PASSWORD), vault::WrongPassword);
    EXPECT_NO_THROW(vault::unlock(new_db_, NEW_PASSWORD));
    EXPECT_EQ(marker_in_new(), MARKER);
    EXPECT_NO_THROW(vault::unwrap_with_recovery(vault::load(new_db_), recovery_));
}

TEST_F(Computers, BothCredentialsKeepThePasswordAndIgnoreTheNewOne) {
    backup::restore_new_install(new_db_, backup_, OLD_PASSWORD, recovery_, NEW_PASSWORD);
    vault::forget(new_db_);
    EXPECT_NO_THROW(vault::unlock(new_db_, OLD_PASSWORD));
    // The unlock above put the key back in memory. It is dropped again so that the new password is
    // tried against the key file.
    vault::forget(new_db_);
    EXPECT_THROW(vault::unlock(new_db_, NEW_PASSWORD), vault::WrongPassword);
}

TEST_F(Computers, PasswordTypedWithBlanksOpensThroughItsTrimmedForm) {
    EXPECT_NO_THROW(backup::restore_new_install(new_db_, backup_, " " + OLD_PASSWORD + " "));
}

TEST_F(Computers, WrongPasswordLeavesNothingBehind) {
    // A wrong credential is reported as vault::WrongPassword, while a bad file or an occupied
    // folder gives BackupError; the type asked for here keeps the two apart.
    EXPECT_EQ(message_of<vault::WrongPassword>(
                  [&] { backup::restore_new_install(new_db_, backup_, "Not-The-Password-99"); }),
              "Wrong password or Recovery Key for this backup.");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_FALSE(vault::is_unlocked(new_db_));
}

TEST_F(Computers, NoCredentialAsksForOne) {
    EXPECT_EQ(message_of<backup::NeedsCredentials>(
                  [&] { backup::restore_new_install(new_db_, backup_); }),
              "This backup was made with a different Tallyworth password. Enter the password you "
              "had when it was made, or your Recovery Key.");
    // Empty strings, as blank form fields would give, count as no credential at all: the answer is
    // the request for one, not "Wrong password".
    EXPECT_EQ(message_of<backup::NeedsCredentials>(
                  [&] { backup::restore_new_install(new_db_, backup_, "", ""); }),
              "This backup was made with a different Tallyworth password. Enter the password you "
              "had when it was made, or your Recovery Key.");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Computers, RefusedInstallationsAndBackups) {
    const std::string installed =
        "This installation already has a password; restore from the Backup page instead.";
    const std::string old_format = "This backup was made by version 1.4 or earlier. Set a "
                                   "password first, then restore it on the Backup page.";
    const std::string not_backup = "This is not a Tallyworth backup file (no valid manifest).";
    const std::string other =
        "This backup was made by a different program or an unsupported version.";
    const std::string damaged = "Checksum mismatch: the backup file is damaged.";
    std::string flipped = with_manifest([](json&) {});
    {
        zip_memory::Reader zip(backup_);
        std::string payload = *zip.read("payload.enc", 1u << 30);
        // Flipping the lowest bit of one byte is sure to change the payload and keeps its length.
        payload[40] = char(payload[40] ^ 1);
        // The archive is written anew around the changed payload, so it is a well-formed zip. Only
        // the manifest, copied unchanged, still describes the old bytes, and that disagreement is
        // what must be noticed.
        flipped = zip_memory::write(
            {{"payload.enc", payload}, {"manifest.json", *zip.read("manifest.json", 1 << 20)}},
            zip_memory::Method::deflated);
    }
    struct Case {
        std::string name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"not a zip", "PK\3\4 nothing like an archive", not_backup},
        {"no manifest", zip_memory::write({{"payroll.db", "x"}}, zip_memory::Method::stored),
         not_backup},
        {"manifest not JSON",
         zip_memory::write({{"manifest.json", "{app"}}, zip_memory::Method::stored), not_backup},
        {"manifest a list",
         zip_memory::write({{"manifest.json", "[1]"}}, zip_memory::Method::stored), not_backup},
        {"foreign app", with_manifest([](json& m) { m["app"] = "Other Payroll"; }), other},
        {"format 3", with_manifest([](json& m) { m["format"] = 3; }), other},
        {"newer schema", with_manifest([](json& m) {
             // The two versions differ so that the message shows which is used where: 1.11.4 names
             // the program that made the backup, 1.11.0 is the version to install first.
             m["schema_version"] = "1.11.0";
             m["app_version"] = "1.11.4";
         }),
         "This backup was made by Tallyworth 1.11.4, which is newer than this copy (" +
             std::string(kVersion) +
             "). Install version 1.11.0 or later first, then restore the backup. Your current data "
             "was not changed."},
        {"payload missing", with_manifest([](json& m) { m["payload_file"] = "other.enc"; }),
         "The backup is incomplete (encrypted data missing)."},
        {"payload changed", flipped, damaged},
        {"old format",
         zip_memory::write(
             {{"manifest.json", R"({"app": "Ledger Bay", "format": 1, "encrypted": false})"}},
             zip_memory::Method::deflated),
         old_format},
        {"old format, key as float", with_manifest([](json& m) { m["format"] = 1.0; }), old_format},
    };
    // Every case gets the right password, so a refusal can only be about the file. The cases share
    // one folder, which must be empty after each. The key file is written only after the loop,
    // because with it in place every case would get the "already has a password" answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(message_of<BackupError>(
                      [&] { backup::restore_new_install(new_db_, c.bytes, OLD_PASSWORD); }),
                  c.message);
        EXPECT_TRUE(leftovers().empty());
    }
    // A key file without a database is refused before the file is even read.
    write_file(vault::vault_path_for_db(new_db_), "{}");
    EXPECT_EQ(message_of<BackupError>(
                  [&] { backup::restore_new_install(new_db_, "not even a zip", OLD_PASSWORD); }),
              installed);
}

TEST_F(Computers, AcceptedVersionsOfTheManifest) {
    // Besides plain versions, a fourth part and a part with a letter must not get a backup
    // refused.
    for (const char* version : {"1.10.2", "1.10.2.7", "1.10b", "1.9.99"}) {
        SCOPED_TRACE(version);
        std::string bytes = with_manifest([&](json& m) { m["schema_version"] = version; });
        EXPECT_NO_THROW(backup::read_manifest(bytes));
    }
    // At most three parts are kept, and blanks around a number are ignored. One part that is not a
    // number, or is empty, makes the whole result empty rather than shorter.
    EXPECT_EQ(backup::vtuple("3.10.1.7"), (std::vector<std::int64_t>{3, 10, 1}));
    EXPECT_EQ(backup::vtuple(" 3 . 10"), (std::vector<std::int64_t>{3, 10}));
    EXPECT_TRUE(backup::vtuple("3.10b").empty());
    EXPECT_TRUE(backup::vtuple("3..1").empty());
    // Vectors compare element by element, and a longer one wins when the shorter is its beginning:
    // {3, 10, 0} is above {3, 10}. Parts compare as numbers, so 10 is above 9, where text would
    // put "3.10.1" before "3.9.8".
    EXPECT_GT(backup::vtuple("3.10.0"), backup::vtuple("3.10"));
    EXPECT_GT(backup::vtuple("3.10.1"), backup::vtuple("3.9.8"));
    // Without a schema version the program version judges; the message repeats it.
    std::string bytes = with_manifest([](json& m) {
        m.erase("schema_version");
        m.erase("app_version");
        m["app_version"] = "9.0";
    });
    EXPECT_EQ(message_of<BackupError>([&] { backup::read_manifest(bytes); }),
              "This backup was made by Tallyworth 9.0, which is newer than this copy (" +
                  std::string(kVersion) +
                  "). Install version 9.0 or later first, then restore the backup. Your current "
                  "data was not changed.");
}

TEST_F(Computers, DatabaseAlreadyThereStopsButEmptyLeftoversGo) {
    // A database file of zero length holds no data, so it may be replaced, along with its empty
    // journal.
    write_file(new_db_, "");
    write_file(new_db_ + "-journal", "");
    EXPECT_NO_THROW(backup::restore_new_install(new_db_, backup_, OLD_PASSWORD));
    EXPECT_FALSE(fs::exists(new_db_ + "-journal"));
    vault::forget(new_db_);
    // With the key file gone but the restored database still there, the refusal has to come from
    // the database's own check, not from the one for an existing password.
    fs::remove(vault::vault_path_for_db(new_db_));

    EXPECT_EQ(message_of<BackupError>(
                  [&] { backup::restore_new_install(new_db_, backup_, OLD_PASSWORD); }),
              "A database already exists here; restore from the Backup page instead.");
    EXPECT_GT(fs::file_size(new_db_), 0u); // the file with content stays
    // The refused restore must not write the backup's key file beside a database that it left
    // alone.
    EXPECT_FALSE(fs::exists(vault::vault_path_for_db(new_db_)));
}

TEST_F(Computers, RecoveryKeyNeedsAnAcceptableNewPasswordBeforeAnythingIsOpened) {
    // A wrong Recovery Key: the rule is checked first, so no wrong try is reported.
    EXPECT_EQ(message_of<BackupError>([&] {
                  // "Short-9ch" has nine characters, one below the minimum of ten.
                  backup::restore_new_install(new_db_, backup_, std::nullopt,
                                              "AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA",
                                              "Short-9ch");
              }),
              "To restore with your Recovery Key, also choose a new password. Use at least 10 "
              "characters. A few random words, like the suggested password, are easy to type.");
    // Here the Recovery Key is right and the new password is absent, which gets the same answer as
    // one that is too short.
    EXPECT_EQ(message_of<BackupError>(
                  [&] { backup::restore_new_install(new_db_, backup_, std::nullopt, recovery_); }),
              "To restore with your Recovery Key, also choose a new password. Use at least 10 "
              "characters. A few random words, like the suggested password, are easy to type.");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Computers, InterruptedRestoreLeavesAnEmptyInstallation) {
    for (int step = 1; step <= 7; ++step) {
        SCOPED_TRACE(step);
        // Unlike a kill, this stop is an exception inside the running program, so the restore can
        // clean up before the error reaches the caller. That is why the folder must be empty even
        // after steps 4 to 7, where a killed restore leaves a whole installation.
        backup::testing::stop_after(step);
        EXPECT_THROW(
            backup::restore_new_install(new_db_, backup_, std::nullopt, recovery_, NEW_PASSWORD),
            std::runtime_error);
        EXPECT_TRUE(leftovers().empty());
        // From step 5 on the key was already in memory, so undoing the restore has to drop it as
        // well as delete the files.
        EXPECT_FALSE(vault::is_unlocked(new_db_));
    }
    // Set-up can start over.
    EXPECT_NO_THROW(backup::restore_new_install(new_db_, backup_, OLD_PASSWORD));
}

} // namespace
} // namespace tw::testing_backup

namespace tw::testing_backup {
namespace {

TEST_F(Computers, PartFileOfAKilledRestoreDoesNotBlockTheNext) {
    // No ".restore-pending" marker is written here, and without one
    // protect::undo_unfinished_restore deletes nothing. The restore itself has to get past the old
    // part file.
    write_file(new_db_ + ".restoring", std::string(3000, '\x5a'));
    // SQLite ties a journal to a database by its name, so a stale one must not be left to be taken
    // for the new part file's.
    write_file(new_db_ + ".restoring-journal", "stale");
    EXPECT_NO_THROW(backup::restore_new_install(new_db_, backup_, OLD_PASSWORD));
    EXPECT_EQ(marker_in_new(), MARKER);
    EXPECT_FALSE(fs::exists(new_db_ + ".restoring"));
}

} // namespace
} // namespace tw::testing_backup

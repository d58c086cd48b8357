// Restoring a backup into the running program: the backup's data under this installation's own
// key (the key file untouched, so today's password and Recovery Key still open it), a safety
// backup of the data as it was written first, and every refusal before anything is written.
#include "core/clock.hpp"
#include "live_fixture.hpp"

#include <chrono>
#include <ctime>
#include <thread>

#include "backup/backup_status.hpp"
#include "backup/restored.hpp"
#include "core/local_time.hpp"
#include "output/figures/totals.hpp"
#include "store/rekey.hpp"
#include "store/secretbox.hpp"
#include "support/hostile_backups.hpp"
#include "tw/version.hpp"

namespace tw::testing_backup {
namespace {

const std::string DIFFERENT =
    "This backup was made with a different Tallyworth password. Enter the password you had when "
    "it was made, or your Recovery Key.";

std::string journal_mode(const std::string& db) {
    auto c = db::connect(db);
    return db::value_text((*c.query_one("PRAGMA journal_mode"))[0]);
}

TEST_F(Live, ABackupOfThisInstallationRestoresWithoutACredential) {
    const std::string then = backup::build(live_).bytes;
    const std::string made_at = backup::read_manifest(then)["created_at"].get<std::string>();
    set("test_marker", "now");
    // A password changed since the backup: the restore needs none, and the new one stays.
    const std::string changed = "Harbor-Maple-Signal-17";
    vault::change_password(live_, PASSWORD, changed);
    const std::string key_before = key_file(), dk = key();

    const backup::Restored r = backup::restore(live_, then);

    EXPECT_EQ(setting("test_marker"), "then");
    EXPECT_EQ(r.manifest["created_at"].get<std::string>(), made_at);
    EXPECT_EQ(setting("schema_version"), db::SCHEMA_VERSION);
    expect_whole();
    // The key file is the very same file content; the data key in memory is too.
    EXPECT_EQ(key_file(), key_before);
    EXPECT_EQ(key(), dk);
    EXPECT_EQ(journal_mode(live_), "delete");

    // The safety backup: named by the time of its making, in the backup folder, holding the data
    // as it was just before, and opening on this installation without a credential.
    const std::string name = fs::path(r.safety_file).filename().string();
    EXPECT_EQ(fs::path(r.safety_file).parent_path(), fs::path(backups_));
    EXPECT_EQ(name.rfind(backup::SAFETY_PREFIX, 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string(backup::SAFETY_PREFIX).size() + 15 + 4) << name;
    EXPECT_TRUE(backup::when("x-backup-" + name.substr(std::string(backup::SAFETY_PREFIX).size())))
        << name;
    EXPECT_EQ(backup_files(), std::vector<std::string>{name});
    EXPECT_EQ(in_backup(testing::read_file(r.safety_file)), "now");

    // Signed out and in again: the password of now opens it, and so does the Recovery Key.
    vault::forget(live_);
    EXPECT_NO_THROW(vault::unlock(live_, changed));
    EXPECT_EQ(key(), dk);
    EXPECT_EQ(vault::unwrap_with_recovery(vault::load(live_), recovery_), dk);
    EXPECT_EQ(setting("test_marker"), "then");

    // The safety backup can itself be restored.
    backup::restore(live_, testing::read_file(r.safety_file));
    EXPECT_EQ(setting("test_marker"), "now");
}

// What the reports keep summed of a finished payroll's lines while they stand follows a restore,
// which puts the backup's pages in place under the same payroll and line numbers.
TEST_F(Live, FiguresKeptOfAFinishedPayrollFollowARestore) {
    std::int64_t cid = 0;
    {
        auto c = db::connect(live_);
        c.execute("INSERT INTO companies (name) VALUES ('Acme')");
        cid = c.last_insert_rowid();
        c.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ada', "
                  "'Lee')",
                  {cid});
        const auto emp = c.last_insert_rowid();
        c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status) VALUES (?, '2026-05-01', '2026-05-01', '2026-05-01', 'final')",
                  {cid});
        c.execute("INSERT INTO pay_lines (run_id, employee_id, gross) VALUES (?, ?, 1000)",
                  {c.last_insert_rowid(), emp});
        c.commit();
    }
    const auto gross = [&] {
        auto c = db::connect(live_);
        return reports::totals(c, cid, "2026-01-01", "2026-12-31", {"gross"}).get("gross");
    };
    const std::string then = backup::build(live_).bytes;
    {
        auto c = db::connect(live_);
        c.execute("UPDATE pay_lines SET gross = 1500");
        c.commit();
    }
    EXPECT_DOUBLE_EQ(gross(), 1500.0);
    EXPECT_DOUBLE_EQ(gross(), 1500.0); // kept
    backup::restore(live_, then);
    EXPECT_DOUBLE_EQ(gross(), 1000.0);
}

TEST_F(Live, AnotherInstallationsBackupOpensWithThePasswordOfThen) {
    const std::string other_recovery = install(other_, OTHER_PASSWORD);
    std::string sealed;
    {
        auto c = db::connect(other_);
        db::set_setting(c, "test_marker", "other");
        sealed = secretbox::encrypt(c, "mail-server-secret");
        // Another computer's key file was made at another moment than this one's.
        json doc = vault::load(other_);
        doc["created_at"] = "2025-02-03T04:05:06";
        vault::save(other_, doc);
        db::set_setting(c, "test_sealed_enc", sealed);
    }
    const std::string theirs = backup::build(other_).bytes;
    vault::forget(other_);
    set("test_marker", "now");
    const std::string key_before = key_file(), dk = key();

    // No credential, then a wrong one: refused with the backup reader's own sentences, and
    // nothing written anywhere.
    try {
        backup::restore(live_, theirs);
        ADD_FAILURE() << "restored without a credential";
    } catch (const backup::NeedsCredentials& e) {
        EXPECT_EQ(std::string(e.what()), DIFFERENT);
    }
    EXPECT_THROW(backup::restore(live_, theirs, std::nullopt, std::string("Wrong-Password-000")),
                 backup::WrongCredentials);
    EXPECT_TRUE(backup_files().empty());
    EXPECT_EQ(setting("test_marker"), "now");

    // The password of then opens it; the data is now under this installation's key, its sealed
    // values sealed again to it, and this installation's passwords open it.
    backup::restore(live_, theirs, std::nullopt, OTHER_PASSWORD);
    EXPECT_EQ(setting("test_marker"), "other");
    EXPECT_EQ(key_file(), key_before);
    EXPECT_EQ(key(), dk);
    {
        auto c = db::connect(live_);
        const std::string resealed = db::get_setting(c, "test_sealed_enc");
        EXPECT_NE(resealed, sealed);
        EXPECT_EQ(secretbox::decrypt(c, resealed), "mail-server-secret");
    }
    expect_whole();
    vault::forget(live_);
    EXPECT_FALSE(vault::verify_password(live_, OTHER_PASSWORD));
    EXPECT_NO_THROW(vault::unlock(live_, PASSWORD));

    // The Recovery Key of then, typed with blanks around it, opens it too.
    set("test_marker", "now");
    backup::restore(live_, theirs, std::nullopt, std::nullopt, "  " + other_recovery + " ");
    EXPECT_EQ(setting("test_marker"), "other");
    EXPECT_EQ(backup_files().size(), 2u);
}

TEST_F(Live, ABackupFromBeforeANewRecoveryKeySaysWhatOpensIt) {
    const std::string plain = backup::build(live_).bytes;
    const std::string with_phrase = backup::build(live_, std::string("a long backup phrase")).bytes;
    const std::string old_recovery = recovery_;
    const std::string fresh = rekey::new_recovery(rekey::vault_key_file(), live_, PASSWORD);
    ASSERT_NE(fresh, old_recovery);
    set("test_marker", "now");

    const std::string head = "This backup was made before you made a new Recovery Key, so it is "
                             "locked with the data key you had then. Enter ";
    auto refusal = [&](const std::string& bytes) -> std::string {
        try {
            backup::restore(live_, bytes);
        } catch (const backup::NeedsCredentials& e) {
            return e.what();
        }
        return "restored";
    };
    EXPECT_EQ(refusal(plain), head + "your Tallyworth password (the same as now), or the Recovery "
                                     "Key you had then.");
    EXPECT_EQ(refusal(with_phrase), head + "your Tallyworth password (the same as now), or the "
                                           "Recovery Key you had then, or the backup passphrase.");
    const std::string changed = "Lantern-Quarry-Velvet-64";
    // The key file stamps a change to the second of the program's clock: on a fast run the backup
    // and the change could share one, and then the change couldn't be told from no change.
    const auto at = tw::clock::now();
    std::this_thread::sleep_for(std::chrono::ceil<std::chrono::seconds>(at) - at +
                                std::chrono::milliseconds(20));
    vault::change_password(live_, PASSWORD, changed);
    EXPECT_EQ(refusal(plain), head + "the Tallyworth password you had when it was made, or the "
                                     "Recovery Key you had then.");

    // Without a readable key file of its own there is nothing to compare: the plain sentence.
    const std::string key_path = vault::vault_path_for_db(live_), kept = key_file();
    testing::write_file(key_path, "{ not a key file");
    EXPECT_EQ(refusal(plain), DIFFERENT);
    testing::write_file(key_path, kept);
    EXPECT_TRUE(backup_files().empty());
    EXPECT_EQ(setting("test_marker"), "now");

    // The password of then opens it, and afterwards the password and Recovery Key of now do.
    backup::restore(live_, plain, std::nullopt, PASSWORD);
    EXPECT_EQ(setting("test_marker"), "then");
    vault::forget(live_);
    EXPECT_NO_THROW(vault::unlock(live_, changed));
    EXPECT_NO_THROW(vault::unwrap_with_recovery(vault::load(live_), fresh));
    EXPECT_EQ(key_file(), kept);
    backup::restore(live_, with_phrase, std::string("a long backup phrase"));
    EXPECT_EQ(setting("test_marker"), "then");
}

// A backup of this installation whose own key id was changed is no backup from before a new
// Recovery Key: the key file shows no re-key, so no hint says one was made.
TEST_F(Live, AnAlteredKeyIdGetsNoNewRecoveryKeyHint) {
    const std::string plain = backup::build(live_).bytes;
    const std::string altered =
        with_manifest(plain, [](json& m) { m["key_id"] = std::string(24, 'a'); });
    std::string said;
    try {
        backup::restore(live_, altered);
    } catch (const backup::NeedsCredentials& e) {
        said = e.what();
    }
    EXPECT_EQ(said, DIFFERENT);
    // Nor when its key file copy carries the key of now.
    const std::string copied = with_manifest(plain, [](json& m) {
        m["key_id"] = std::string(24, 'a');
        m["vault"]["key_id"] = std::string(24, 'a');
    });
    said.clear();
    try {
        backup::restore(live_, copied);
    } catch (const backup::NeedsCredentials& e) {
        said = e.what();
    }
    EXPECT_EQ(said, DIFFERENT);
    EXPECT_TRUE(backup_files().empty());
}

// After a restore the last backup is the restored one, at its own time, and the folder and
// server its settings name wait for the owner's answer on the Backup page.
TEST_F(Live, TheRestoredBackupIsTheLastBackupAndItsPlacesWaitForAnAnswer) {
    set("backup_last_success_at", "2026-12-17 13:38:31");
    std::string then;
    {
        const tw::clock::testing::Scope at{"2026-12-17T13:47:28"};
        then = backup::build(live_).bytes;
    }
    set("backup_last_success_at", "2026-12-18 09:00:00");
    // This computer has moved its server on since: the restored data's places are not its own.
    set("backup_remote_url", "https://dav.example.com/new-office/");
    backup::restore(live_, then);
    EXPECT_EQ(setting("backup_last_success_at"), "2026-12-17 13:47:28");
    EXPECT_EQ(setting("backup_last_status"), "ok");
    {
        auto c = db::connect(live_);
        const auto s = db::all_settings(c);
        const local_time::ZoneScope michigan("America/Detroit");
        EXPECT_EQ(backup::status(s, *local_time::wall_time("2026-12-18 10:00:00")).message,
                  "Last backup 12/17/2026 1:47 PM EST.");
        EXPECT_TRUE(backup::places_to_confirm(s)) << "the folder the restored data names";
        backup::answer_places(c, true);
        EXPECT_FALSE(backup::places_to_confirm(db::all_settings(c)));
        EXPECT_EQ(db::get_setting(c, "backup_local_dir"), backups_);
    }

    // A backup of this computer's data as it is names the places it has: nothing to ask.
    backup::restore(live_, backup::build(live_).bytes);
    {
        auto c = db::connect(live_);
        EXPECT_FALSE(backup::places_to_confirm(db::all_settings(c)));
    }

    // Data that sends its backups nowhere but this computer's usual folder: nothing to ask.
    set("backup_local_dir", "");
    const std::string plain = backup::build(live_).bytes;
    set("backup_local_dir", backups_); // the safety backup's folder
    backup::restore(live_, plain);
    auto c = db::connect(live_);
    EXPECT_FALSE(backup::places_to_confirm(db::all_settings(c)));
}

// Choosing new places forgets the restored server with its login and turns it off.
TEST_F(Live, ChoosingNewPlacesForgetsTheRestoredServer) {
    set("backup_remote_enabled", "1");
    set("backup_remote_url", "https://dav.example.com/old-office/");
    set("backup_remote_user", "old-office");
    set("backup_remote_password_enc", "dk1:sealed");
    const std::string then = backup::build(live_).bytes;
    set("backup_remote_url", "https://dav.example.com/new-office/");
    backup::restore(live_, then);
    auto c = db::connect(live_);
    ASSERT_TRUE(backup::places_to_confirm(db::all_settings(c)));
    backup::answer_places(c, false);
    const auto s = db::all_settings(c);
    EXPECT_FALSE(backup::places_to_confirm(s));
    for (const char* key : {"backup_local_dir", "backup_remote_url", "backup_remote_user",
                            "backup_remote_password_enc"})
        EXPECT_EQ(s.at(key), "") << key;
    EXPECT_EQ(s.at("backup_remote_enabled"), "0");
}

TEST_F(Live, RefusalsWriteNothing) {
    const std::string then = backup::build(live_).bytes;
    set("test_marker", "now");
    const std::string key_before = key_file();
    std::string damaged = then;
    {
        zip_memory::Reader zip(then);
        std::string payload = *zip.read("payload.enc", 1u << 30);
        payload[payload.size() / 2] ^= 0x20;
        damaged = zip_memory::write(
            {{"payload.enc", payload}, {"manifest.json", *zip.read("manifest.json", 1 << 20)}},
            zip_memory::Method::deflated);
    }
    const std::string newer = with_manifest(then, [](json& m) {
        m["app_version"] = "1.11.0";
        m["schema_version"] = "1.11.0";
    });
    const struct {
        const char* name;
        std::string bytes;
        bool locked;
        std::string sentence;
    } cases[] = {
        {"locked", then, true, "Sign in before restoring a backup."},
        {"made by a newer version", newer, false,
         std::string("This backup was made by Tallyworth 1.11.0, which is newer than this copy (") +
             tw::kVersion +
             "). Install version 1.11.0 or later first, then restore the backup. Your current "
             "data was not changed."},
        {"damaged", damaged, false, backup::DAMAGED},
        {"not a backup", "PK but nothing of a zip", false, ""},
    };
    ASSERT_STREQ(db::SCHEMA_VERSION, "1.10.2");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.locked)
            vault::forget(live_);
        try {
            backup::restore(live_, c.bytes);
            ADD_FAILURE() << "restored";
        } catch (const backup::BackupError& e) {
            if (!c.sentence.empty()) {
                EXPECT_EQ(std::string(e.what()), c.sentence);
            }
        }
        if (c.locked)
            vault::unlock(live_, PASSWORD);
        EXPECT_TRUE(backup_files().empty());
        EXPECT_EQ(setting("test_marker"), "now");
        EXPECT_EQ(key_file(), key_before);
    }
    // Not newer: an older version, and one that differs only past its third number.
    for (const char* version : {"1.10", "1.10.2.9"}) {
        SCOPED_TRACE(version);
        set("test_marker", "now");
        backup::restore(live_, with_manifest(then, [&](json& m) {
                            m["app_version"] = version;
                            m["schema_version"] = version;
                        }));
        EXPECT_EQ(setting("test_marker"), "then");
        EXPECT_EQ(setting("schema_version"), db::SCHEMA_VERSION);
    }
}

// A backup of version 1.4 or earlier (its database in clear inside the zip) is imported into this
// version's schema under the live key: its rows, this version's defaults for what it lacked, and
// never a clear copy of it on the disk.
TEST_F(Live, AnOldUnencryptedBackupIsImportedUnderTheLiveKey) {
    const fs::path made = root_ / "old-version.db";
    {
        db::Connection c = db::sqlc_connect(made.string());
        c.execute_script("CREATE TABLE companies (id INTEGER PRIMARY KEY, name TEXT);"
                         "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT);"
                         "INSERT INTO companies (id, name) VALUES (1, 'Harbor Bakery');"
                         "INSERT INTO app_settings VALUES ('test_marker', 'old version');");
        c.close();
    }
    const std::string image = testing::read_file(made);
    fs::remove(made);
    const std::string old = testing::unencrypted_backup(image);
    const std::string key_before = key_file();

    const backup::Restored r = backup::restore(live_, old);
    EXPECT_EQ(setting("test_marker"), "old version");
    EXPECT_EQ(setting("schema_version"), db::SCHEMA_VERSION);
    EXPECT_EQ(key_file(), key_before);
    expect_whole();
    {
        auto c = db::connect(live_);
        const auto row = c.query_one("SELECT name, gl_accounts FROM companies WHERE id = 1");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->text("name"), "Harbor Bakery");
        EXPECT_EQ(row->text("gl_accounts"), ""); // this version's column, at its default
    }
    EXPECT_EQ(in_backup(testing::read_file(r.safety_file)), "then");
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
        if (e.is_regular_file()) {
            EXPECT_FALSE(db::is_plaintext_file(e.path().string())) << e.path();
        }
    }
}

// Two restores in one second: the second safety backup takes a numbered name, and the first
// stays as it was.
TEST_F(Live, ASafetyBackupNeverReplacesAnother) {
    const std::string then = backup::build(live_).bytes;
    set("test_marker", "first");
    const backup::Restored one = backup::restore(live_, then);
    const std::string first = testing::read_file(one.safety_file);
    // Every name the next restore could take in the coming seconds is taken already.
    const std::string stem = fs::path(one.safety_file).stem().string();
    const std::string prefix = backup::SAFETY_PREFIX;
    const auto when = backup::when("x-backup-" + stem.substr(prefix.size()) + ".zip");
    ASSERT_TRUE(when);
    for (int s = 1; s <= 30; ++s) {
        const auto t = *when + std::chrono::seconds(s);
        const auto day = std::chrono::floor<std::chrono::days>(t);
        const std::chrono::year_month_day ymd{day};
        const std::chrono::hh_mm_ss hms{t - day};
        // Room for every field at its widest, so an optimised build sees no cut.
        char buf[96];
        std::snprintf(buf, sizeof buf, "%04d%02u%02u-%02ld%02ld%02ld", int(ymd.year()),
                      unsigned(ymd.month()), unsigned(ymd.day()), long(hms.hours().count()),
                      long(hms.minutes().count()), long(hms.seconds().count()));
        testing::write_file(fs::path(backups_) / (prefix + buf + ".zip"), first);
    }
    set("test_marker", "second");
    const backup::Restored two = backup::restore(live_, then);
    EXPECT_NE(two.safety_file, one.safety_file);
    EXPECT_TRUE(two.safety_file.ends_with("-2.zip")) << two.safety_file;
    EXPECT_EQ(testing::read_file(one.safety_file), first);
    EXPECT_EQ(in_backup(first), "first");
    EXPECT_EQ(in_backup(testing::read_file(two.safety_file)), "second");
}

TEST_F(Live, TheSafetyBackupCarriesTheSavedPassphraseWhenItOpens) {
    const std::string then = backup::build(live_).bytes;
    auto has_passphrase = [](const std::string& path) {
        return backup::read_manifest(testing::read_file(path))["has_passphrase"].get<bool>();
    };
    {
        auto c = db::connect(live_);
        db::set_setting(c, "backup_passphrase_enc", secretbox::encrypt(c, "a saved phrase"));
    }
    const backup::Restored good = backup::restore(live_, then);
    EXPECT_TRUE(has_passphrase(good.safety_file));
    EXPECT_NO_THROW(backup::open_backup(testing::read_file(good.safety_file),
                                        std::string_view("a saved phrase")));
    // One that no longer opens is left out, and the restore goes on.
    set("backup_passphrase_enc", "dk1:not-a-token-this-key-opens");
    set("test_marker", "now");
    const backup::Restored bad = backup::restore(live_, then);
    EXPECT_FALSE(has_passphrase(bad.safety_file));
    EXPECT_EQ(setting("test_marker"), "then");
}

// A restore that fails after its safety backup leaves the live data as it was, the safety
// backup in its place and no staging file (the fixture checks the scratch folder).
TEST_F(Live, AFailureAfterTheSafetyBackupLeavesTheDataAsItWas) {
    const std::string then = backup::build(live_).bytes;
    for (const char* step : {"staged", "safety written"}) {
        SCOPED_TRACE(step);
        set("test_marker", "now");
        const std::size_t before = backup_files().size();
        backup::testing::on_restore_step([step](std::string_view at) {
            if (at == step)
                throw std::runtime_error("stopped for a test");
        });
        EXPECT_THROW(backup::restore(live_, then), std::runtime_error);
        backup::testing::on_restore_step(nullptr);
        EXPECT_EQ(setting("test_marker"), "now");
        EXPECT_EQ(backup_files().size(), before + 1);
        expect_whole();
    }
}

// Another connection that holds the write lock for good: the copy gives up after its bound with
// a sentence, nothing restored and no staging file left.
TEST_F(Live, ADatabaseThatStaysBusyIsToldInASentence) {
    const std::string then = backup::build(live_).bytes;
    set("test_marker", "now");
    db::Connection holder = db::sqlc_connect(live_);
    {
        std::string pragma = vault::sqlcipher_key_pragma(key());
        ASSERT_EQ(sqlite3_exec(holder.handle(), pragma.c_str(), nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    // Straight through the engine, past this process's writer gate, as another program would.
    ASSERT_EQ(sqlite3_exec(holder.handle(),
                           "BEGIN IMMEDIATE; UPDATE app_settings SET value = "
                           "'held' WHERE key = 'test_marker'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const db::testing::BusyWait short_wait(std::chrono::milliseconds(100));
    backup::testing::busy_bound(std::chrono::milliseconds(600));
    try {
        backup::restore(live_, then);
        ADD_FAILURE() << "restored while busy";
    } catch (const backup::BackupError& e) {
        EXPECT_EQ(std::string(e.what()), backup::BUSY_RESTORE);
    }
    backup::testing::busy_bound(std::chrono::milliseconds(0));
    sqlite3_exec(holder.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    holder.close();
    EXPECT_EQ(setting("test_marker"), "now");
    expect_whole();
}

} // namespace
} // namespace tw::testing_backup

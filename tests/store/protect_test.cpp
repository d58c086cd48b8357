// First-run set-up and the crash-safe encryption of an old plain database: interrupted at every
// step, started again and signed in, the data ends encrypted, whole, with no plain copy left.
#include "store/protect.hpp"

#include "store/crypto.hpp"
#include "store/fieldcrypt.hpp"
#include "store/secretbox.hpp"
#include "support/test_db.hpp"

#include <gmock/gmock.h>

using namespace tw;

namespace {

const char* kPassword = "correct horse battery";
// Also the needle for the leak checks: tests search raw file bytes for it, so it must be stored in
// exactly this form.
const char* kSsn = "123-45-6789";

// Gives each test a temporary folder, a builder for an old plain database and one shared check of
// the end state. Tests call make_old_database, run or interrupt protect::setup, then pass the
// resulting data key to expect_finished, so each route is held to the same result.
class Protect : public tw::testing::TempFolder {
protected:
    void TearDown() override {
        // The stop point outlives a single test, so it is cleared even when an assertion ends a
        // test early; otherwise a later set-up could be interrupted too.
        protect::testing::stop_after(0);
        TempFolder::TearDown();
    }

    // An unencrypted database of an earlier version with its legacy key file.
    void make_old_database() {
        std::string legacy = crypto::urlsafe_b64encode(crypto::random_bytes(32));
        // The trailing newline makes the key's reader cope with one; the tests that expect two
        // rewrapped secrets depend on that.
        write_file(path("payroll.key"), legacy + "\n");
        auto f = *crypto::Fernet::from_text(legacy);
        auto conn = db::connect(db_path_);
        conn.execute_script("CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT);"
                            "CREATE TABLE companies (id INTEGER PRIMARY KEY, name TEXT, "
                            "email_password_enc TEXT DEFAULT '');"
                            "CREATE TABLE employees (id INTEGER PRIMARY KEY, company_id INTEGER, "
                            "ssn TEXT, ssn_last4 TEXT);"
                            "CREATE TABLE \"we\"\"ird\" (x);"
                            "PRAGMA user_version = 7;");
        // The two secrets, here and in app_settings, are tokens under the legacy key. Set-up must
        // encrypt them again under the new data key, because payroll.key is gone at the end.
        conn.execute("INSERT INTO companies (id, name, email_password_enc) VALUES (1, 'Acme', ?)",
                     {"fernet1:" + f.encrypt("smtp-secret")});
        conn.execute("INSERT INTO app_settings VALUES ('backup_passphrase_enc', ?)",
                     {"fernet1:" + f.encrypt("backup-words")});
        for (int i = 0; i < 50; ++i)
            conn.execute("INSERT INTO employees (company_id, ssn) VALUES (1, ?)",
                         {std::string(kSsn)});
        conn.execute("INSERT INTO \"we\"\"ird\" VALUES (1)");
        conn.commit();
    }

    // The data folder as it must end: encrypted, complete, and nothing readable left behind.
    void expect_finished(const std::string& dk) {
        EXPECT_FALSE(db::is_plaintext_file(db_path_));
        for (const char* gone :
             {"payroll.db.plaintext-old", "payroll.db.encrypting", "payroll.key"})
            EXPECT_FALSE(exists(path(gone))) << gone;
        // Searches the raw bytes of what is left in the folder rather than known names only, so a
        // leftover under an unexpected name fails too.
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            std::string bytes = read_file(entry.path().string());
            EXPECT_EQ(bytes.find(kSsn), std::string::npos) << entry.path();
            EXPECT_EQ(bytes.find("smtp-secret"), std::string::npos) << entry.path();
        }
        // The key is passed explicitly, so this check does not depend on the vault being unlocked.
        auto conn = db::connect(db_path_, dk);
        EXPECT_EQ(conn.query_one("SELECT COUNT(*) AS n FROM employees")->integer("n"), 50);
        EXPECT_EQ(conn.query_one("SELECT x FROM \"we\"\"ird\"")->integer("x"), 1);
        EXPECT_EQ(conn.query_one("PRAGMA user_version")->integer("user_version"), 7);
        auto token =
            conn.query_one("SELECT email_password_enc FROM companies")->text("email_password_enc");
        // Opening the stored token with the new data key proves it was rewrapped, not just copied
        // across with its row.
        EXPECT_EQ(secretbox::decrypt(conn, token, dk), "smtp-secret");
        EXPECT_EQ(secretbox::decrypt(conn, db::get_setting(conn, "backup_passphrase_enc"), dk),
                  "backup-words");
    }
};

} // namespace

TEST_F(Protect, NewDatabaseSetUp) {
    EXPECT_TRUE(protect::needs_setup(db_path_));
    EXPECT_TRUE(protect::needs_setup(":memory:"));
    // An empty database file with an empty journal counts as no data, so set-up treats the folder
    // as new and reports no migration.
    write_file(db_path_, "");
    write_file(db_path_ + "-journal", "");
    EXPECT_FALSE(protect::has_plaintext_data(db_path_));
    // A rejected password must leave no key file behind, or the folder would look set up with no
    // usable database.
    EXPECT_THROW(protect::setup(db_path_, "short"), vault::VaultError);
    EXPECT_FALSE(exists(path("payroll.vault")));

    auto r = protect::setup(db_path_, kPassword, true);
    EXPECT_FALSE(r.info.migrated);
    EXPECT_FALSE(r.info.rows);
    EXPECT_TRUE(vault::is_unlocked(db_path_));
    EXPECT_EQ(vault::pending_recovery_key(db_path_, r.dk), r.recovery_key);
    EXPECT_FALSE(exists(db_path_ + "-journal"));
    {
        // No key is passed: set-up left the vault unlocked for this path, and connect relies on
        // that. The inner block closes the connection before the raw file is read.
        auto conn = db::connect(db_path_);
        EXPECT_EQ(db::get_setting(conn, "schema_version"), "1.10.2");
        conn.execute("INSERT INTO companies (id, name) VALUES (1, 'Acme')");
        conn.execute("INSERT INTO employees (first_name, last_name, company_id, ssn) VALUES "
                     "('Pat', 'Doe', 1, ?)",
                     {fieldcrypt::seal(conn, std::string(kSsn))});
        conn.execute("INSERT INTO employees (first_name, last_name, company_id, ssn) VALUES "
                     "('Pat', 'Doe', 1, ?)",
                     {std::string("987-65-4320")});
        conn.commit();
        // The first row was sealed on insert and only the second went in plain, so one row is
        // converted. Sealing again must skip values already sealed, and row 1 still reads back as
        // the original number.
        EXPECT_EQ(fieldcrypt::seal_all(conn), 1);
        EXPECT_EQ(conn.query_one("SELECT ssn FROM employees WHERE id=1")->text("ssn"), kSsn);
    }
    std::string raw = read_file(db_path_);
    EXPECT_EQ(raw.find(kSsn), std::string::npos);
    EXPECT_EQ(raw.find("987-65-4320"), std::string::npos);
    EXPECT_THROW(protect::setup(db_path_, "x"), protect::MigrationError); // before the rules

    // A key file gone missing beside encrypted data: set-up refuses to make data no key opens.
    std::string before = read_file(db_path_);
    std::filesystem::remove(path("payroll.vault"));
    // Drops the unlocked key held in memory, so that set-up sees only what is on disk.
    vault::forget(db_path_);
    EXPECT_THROW(protect::setup(db_path_, kPassword), protect::MigrationError);
    EXPECT_FALSE(exists(path("payroll.vault")));
    EXPECT_EQ(read_file(db_path_), before);
}

TEST_F(Protect, OldPlainDatabaseEncryptedInOneGo) {
    make_old_database();
    // A work copy left by an earlier attempt must not be reused or block the run; this one is not
    // even a database.
    write_file(db_path_ + ".encrypting", "stale work copy");
    EXPECT_TRUE(protect::has_plaintext_data(db_path_));
    auto r = protect::setup(db_path_, kPassword, false);
    EXPECT_TRUE(r.info.migrated);
    // 50 employees, one company, one setting and one row in the oddly named table make 53 rows in
    // 4 tables.
    EXPECT_EQ(r.info.rows, 53);
    EXPECT_EQ(r.info.tables, 4);
    EXPECT_EQ(r.info.secrets_rewrapped, 2);
    EXPECT_EQ(r.info.secrets_cleared, 0);
    EXPECT_TRUE(r.recovery_key);
    EXPECT_TRUE(vault::is_unlocked(db_path_));
    expect_finished(r.dk);
    // Nothing is left to clean up after an uninterrupted run, so no messages come back.
    EXPECT_TRUE(protect::finish_after_unlock(db_path_, r.dk).empty());
}

TEST_F(Protect, EveryInterruptedStepIsCompletedLater) {
    // Each stop leaves one of the folder states; a restart and a sign-in must complete it.
    struct Case {
        // Up to step 7 no key file exists and the database is still plain, so set-up simply runs
        // again. From step 8 the key file exists, so the password must unlock it and
        // finish_after_unlock does the rest, reporting what it completed. At 13 the plain copy is
        // already gone and only the old key file remains.
        int step;
        bool key_file_written;
        std::vector<std::string> messages;
    } cases[] = {
        {4, false, {}},
        {7, false, {}},
        {8, true, {"Finished encrypting your data."}},
        {9,
         true,
         {"The unencrypted copy of your data was overwritten and deleted.",
          "The old key file payroll.key is no longer needed and was deleted."}},
        {10,
         true,
         {"The unencrypted copy of your data was overwritten and deleted.",
          "The old key file payroll.key is no longer needed and was deleted."}},
        {13, true, {"The old key file payroll.key is no longer needed and was deleted."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("stop after step " + std::to_string(c.step));
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            std::filesystem::remove(entry.path());
        // Cases share one database path, so a key remembered from the previous case would
        // otherwise carry over.
        vault::forget(db_path_);
        make_old_database();
        protect::testing::stop_after(c.step);
        EXPECT_ANY_THROW(protect::setup(db_path_, kPassword));
        vault::forget(db_path_); // the program stops

        protect::resume(db_path_); // next start
        EXPECT_EQ(protect::needs_setup(db_path_), !c.key_file_written);
        std::string dk;
        if (!c.key_file_written) {
            EXPECT_TRUE(db::is_plaintext_file(db_path_));
            // The stop point is not cleared before this second run, so the test relies on it not
            // firing again.
            dk = protect::setup(db_path_, kPassword).dk;
        } else {
            dk = vault::unlock(db_path_, kPassword);
            EXPECT_EQ(protect::finish_after_unlock(db_path_, dk), c.messages);
        }
        expect_finished(dk);
        // A second call must find nothing to do, which shows the clean-up can be repeated
        // harmlessly.
        EXPECT_TRUE(protect::finish_after_unlock(db_path_, dk).empty());
    }
}

TEST_F(Protect, OnlyThePlainCopyLeft) {
    make_old_database();
    // Leaves no file under the database's own name, only the plain copy. Resume must drop the
    // stale work copy yet keep this one, as it holds the only data.
    std::filesystem::rename(db_path_, db_path_ + ".plaintext-old");
    write_file(db_path_ + ".encrypting", "stale");
    protect::resume(db_path_);
    EXPECT_FALSE(exists(db_path_ + ".encrypting"));
    EXPECT_TRUE(protect::has_plaintext_data(db_path_));
    auto r = protect::setup(db_path_, kPassword);
    expect_finished(r.dk);

    // With no legacy key file, every old token is emptied and counted.
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        std::filesystem::remove(entry.path());
    vault::forget(db_path_);
    make_old_database();
    // Without the legacy key the two tokens cannot be opened, so set-up clears them and still
    // succeeds: 0 rewrapped, 2 cleared.
    std::filesystem::remove(path("payroll.key"));
    auto r2 = protect::setup(db_path_, kPassword);
    EXPECT_EQ(r2.info.secrets_rewrapped, 0);
    EXPECT_EQ(r2.info.secrets_cleared, 2);
    EXPECT_EQ(protect::sql_str("it's"), "'it''s'");
}

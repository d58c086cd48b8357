// Backups of the older format made here as the earlier versions made them: opening them with and
// without their passphrase, the refusals of a damaged one, staging their plain database under a
// data key without a clear file anywhere (a kill included), and the old unencrypted backups of
// the backup folder found and destroyed.
#include "backup/backup.hpp"
#include "backup/legacy.hpp"
#include "backup/plain_db.hpp"

#include "core/zip_memory.hpp"
#include "store/crypto.hpp"
#include "store/db.hpp"
#include "store/secretbox.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tw::backup {
namespace {

namespace fs = std::filesystem;

// It has no blank at either end, so the tests can add one blank and get a different passphrase.
const std::string PASSPHRASE = "correct horse battery staple";
// The bytes 0 to 15 are appended one by one because a string made from a literal would end at the
// first byte, which is zero. A fixed salt makes derive() give the same key at each run, which the
// known answer below relies on.
const std::string SALT = [] {
    std::string s;
    for (int i = 0; i < 16; ++i)
        s += char(i);
    return s;
}();
// The wanted data key is 32 bytes of 0x42. The staging test also tries 32 bytes of 0x43, a key of
// the right length but the wrong value.
const std::string DK(32, '\x42');
// Payroll data that must never be found in clear on the disk.
const std::string MARKER = "Zebediah Quillfeather";
// SetUp seals this under the old key file's key, and a staged database has to give it back when
// its token is decrypted under DK.
const std::string MAIL_PASSWORD = "smtp-secret-77";

// The refusals are compared as whole sentences, so a changed wording fails the tests. This one
// also answers for a key file that is promised but absent, although it speaks of the database.
const char* INCOMPLETE = "The backup is incomplete (database missing).";
const char* DAMAGED = "Checksum mismatch: the backup file is damaged.";
const char* FAILED_CHECK = "The database inside the backup failed its integrity check.";

// The schema of an earlier version: fewer columns and tables than today's, one table and column
// today's schema doesn't have, a view in the place of a table, and a trigger.
const char* OLD_SCHEMA = R"sql(
CREATE TABLE companies (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL DEFAULT 'My Company',
    ein TEXT DEFAULT '', feature_direct_deposit INTEGER DEFAULT 0, feature_checks INTEGER DEFAULT 0,
    email_password_enc TEXT DEFAULT '', old_only TEXT DEFAULT 'old');
CREATE TABLE employees (id INTEGER PRIMARY KEY AUTOINCREMENT, company_id INTEGER NOT NULL,
    first_name TEXT, last_name TEXT NOT NULL, ssn TEXT DEFAULT '', active INTEGER DEFAULT 1);
CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE gone_table (x TEXT);
)sql";

// The view and the trigger come after the inserts, so the trigger doesn't fire while the fixture
// is made. A 'trigger_fired' row in a staged file would thus mean the import ran it. In the same
// way, payroll_runs answers with one row as a view, so a count of 0 later shows that the view
// wasn't read.
const char* OLD_ROWS = R"sql(
INSERT INTO companies (id, name, ein, feature_direct_deposit, feature_checks, email_password_enc)
    VALUES (1, 'Harbor Bakery', '38-1234567', 1, 0, '%TOKEN%');
INSERT INTO employees (company_id, first_name, last_name, ssn)
    VALUES (1, 'Zebediah', 'Quillfeather', '123-45-6789');
INSERT INTO app_settings VALUES ('test_marker', 'from the old version');
INSERT INTO app_settings VALUES ('raw_bytes', X'00FF10');
INSERT INTO gone_table VALUES ('never copied');
CREATE VIEW payroll_runs AS SELECT 1 AS id, 1 AS company_id, '2024-01-05' AS pay_date,
    'final' AS status;
CREATE VIEW everything AS SELECT * FROM companies;
CREATE TRIGGER old_trigger AFTER INSERT ON companies BEGIN
    INSERT INTO app_settings (key, value) VALUES ('trigger_fired', 'yes'); END;
)sql";

// The search goes on after the inserted text, so a replacement that contains the searched text
// isn't replaced again. `what` must not be empty: an empty text is found at each position and the
// loop would not end.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Views carry their length, so the search goes on past the zero bytes a database file is full of.
bool contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

// The kind and sentence of a refusal: "needs", "wrong", "backup", or "" when nothing was raised.
std::pair<std::string, std::string> refusal(const std::function<void()>& work) {
    // The two credential refusals are caught ahead of BackupError, so each keeps its own label
    // even where it is a kind of BackupError. An exception of another type, such as
    // db::DatabaseError, passes through and fails the calling test.
    try {
        work();
    } catch (const NeedsCredentials& e) {
        return {"needs", e.what()};
    } catch (const WrongCredentials& e) {
        return {"wrong", e.what()};
    } catch (const BackupError& e) {
        return {"backup", e.what()};
    }
    return {"", ""};
}

// Lists one level, with folders and links counted as well as files. The names are sorted because a
// directory is read in no promised order, and the callers compare whole lists.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Files below the folder that hold a plain SQLite database or the payroll data in clear.
std::vector<std::string> clear_files(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file())
            continue;
        const std::string bytes = tw::testing::read_file(e.path());
        // The header is 16 bytes with its closing zero, so the length is given; rfind at position
        // 0 matches only at the start. The surname is searched alone too, because a database row
        // keeps first and last name as separate values, without the blank that MARKER has between
        // them.
        if (bytes.rfind(std::string("SQLite format 3\0", 16), 0) == 0 || contains(bytes, MARKER) ||
            contains(bytes, "Quillfeather"))
            out.push_back(e.path().string());
    }
    return out;
}

// Gives each test its own folder tree and points TMPDIR at its scratch part, which must be empty
// again when the test ends. A test that stages a database therefore has to remove the staged file
// itself. The fixture's plain databases lie outside scratch, so they don't disturb the searches
// for clear files.
class OldBackups : public ::testing::Test {
protected:
    // The order matters: the key text is needed to seal the token, and the token goes into the
    // rows of the plain database. The old TMPDIR is copied into a string before setenv, which may
    // make the pointer from getenv invalid.
    void SetUp() override {
        folder_.emplace("tw-legacy-");
        root_ = folder_->path();
        for (const char* sub : {"fixture", "scratch", "data", "backups"})
            fs::create_directories(root_ / sub);
        // A Fernet key is 32 bytes written as URL-safe base64, 44 characters here. This text
        // serves both as the content of payroll.key and as the key that sealed the mail password.
        key_text_ = crypto::urlsafe_b64encode(std::string(32, '\x07'));
        // The prefix marks a password sealed under the old key file. After staging the stored
        // value starts with "dk1:" instead.
        token_ = "fernet1:" + crypto::Fernet::from_text(key_text_)->encrypt(MAIL_PASSWORD);
        plain_ = make_plain("old.db", OLD_SCHEMA, replaced(OLD_ROWS, "%TOKEN%", token_));
        // Every scratch file goes to a folder of this test.
        if (const char* t = std::getenv("TMPDIR"))
            saved_tmpdir_ = t;
        ::setenv("TMPDIR", scratch().c_str(), 1);
    }
    // The hook is cleared first because a test's callback refers to that test's local variables,
    // and a failed ASSERT can leave the test before it clears the hook itself. The scratch folder
    // is checked while it still exists, and TMPDIR stops pointing into the tree before the tree is
    // deleted.
    void TearDown() override {
        backup::testing::on_table_copied(nullptr);
        EXPECT_EQ(names_in(scratch()), std::vector<std::string>{}) << "a scratch file was left";
        if (saved_tmpdir_)
            ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        folder_.reset();
    }

    fs::path scratch() const { return root_ / "scratch"; }

    // A plain database made by the linked engine without a key; its file stays in the fixture.
    std::string make_plain(const std::string& name, const std::string& schema,
                           const std::string& rows) {
        const fs::path path = root_ / "fixture" / name;
        // Each name may be used once in a test: the schemas use a plain CREATE TABLE, which fails
        // on a file that already has the table.
        db::Connection c = db::sqlc_connect(path.string());
        c.execute_script(schema + rows);
        // Closed before the bytes are read, so the file holds all that was written and no open
        // connection still works on it.
        c.close();
        return tw::testing::read_file(path);
    }

    // The digest is taken from whatever bytes are given. A damaged database described by its own
    // manifest thus passes the checksum and must be stopped by the integrity check, while one put
    // beside the manifest of plain_ fails at the checksum. Without a key the manifest says
    // key_file false and has no key digest.
    json manifest(const std::string& db, const std::optional<std::string>& key) const {
        json m = {{"app", "Ledger Bay"},       {"format", 1},        {"app_version", "1.4.0"},
                  {"schema_version", "1.4.0"}, {"encrypted", false}, {"key_file", key.has_value()},
                  {"db_sha256", sha(db)}};
        if (key)
            m["key_sha256"] = sha(*key);
        return m;
    }
    static std::string zip(const json& m,
                           std::vector<std::pair<std::string, std::string>> members) {
        // `members` is the function's own copy, so the manifest can be put in front without
        // changing the caller's list.
        members.insert(members.begin(), {"manifest.json", m.dump(1)});
        return zip_memory::write(members, zip_memory::Method::deflated);
    }
    std::string unencrypted() const {
        return zip(manifest(plain_, key_text_),
                   {{"payroll.db", plain_}, {"payroll.key", key_text_}});
    }
    // The backup sealed as the earlier versions sealed it; `inner` replaces the sealed archive.
    // `spoil` changes the token, before its digest is taken or, with `after_digest`, after.
    std::string encrypted(std::optional<std::string> inner = std::nullopt,
                          std::function<void(std::string&)> spoil = nullptr,
                          bool after_digest = false) const {
        // A caller's own archive takes this one's place inside the seal, which lets a test damage
        // what only shows after decryption.
        if (!inner)
            inner = zip_memory::write({{"payroll.db", plain_}, {"payroll.key", key_text_}},
                                      zip_memory::Method::deflated);
        // The sealing path is passphrase and salt to derive(), its text to a Fernet key, and that
        // key over the inner archive. Opening has to repeat the same derivation.
        std::string token = crypto::Fernet::from_text(derive(PASSPHRASE, SALT))->encrypt(*inner);
        // Spoiled here, the token still matches the digest taken below, so only Fernet's own
        // authentication can notice the change.
        if (spoil && !after_digest)
            spoil(token);
        // The database and key digests describe plain_ and key_text_ even when `inner` replaced
        // them; the fields set below turn the unencrypted manifest into one for a sealed payload.
        json m = manifest(plain_, key_text_);
        m["encrypted"] = true;
        m["payload_file"] = "payload.enc";
        m["payload_sha256"] = sha(token);
        // Spoiled here, the token no longer matches payload_sha256, so the checksum refuses it
        // before decryption.
        if (spoil && after_digest)
            spoil(token);
        // The salt travels unsealed in the manifest because the key can't be derived again without
        // it.
        m["salt"] = crypto::b64encode(SALT);
        return zip(m, {{"payload.enc", token}});
    }

    // Optional, so that SetUp decides when the folder is made and TearDown when it is deleted.
    std::optional<tw::testing::TempDir> folder_;
    fs::path root_;
    // Empty when TMPDIR wasn't set, so that TearDown unsets the variable again and doesn't leave
    // it set to an empty text.
    std::optional<std::string> saved_tmpdir_;
    std::string key_text_, token_, plain_;
};

TEST(OldBackupKey, PassphraseKeyKnownAnswer) {
    EXPECT_EQ(crypto::b64encode(SALT), "AAECAwQFBgcICQoLDA0ODw==");
    // Pins the derivation itself. The other tests seal and open with the same derive(), so a
    // change to it would go unnoticed there while backups made earlier stopped opening.
    EXPECT_EQ(derive(PASSPHRASE, SALT), "eo15AY35bCXGfkcQB1lKfAbjdz_lgAzJWoIlfTBLpHi=");
    // The passphrase counts exactly as typed.
    EXPECT_NE(derive(PASSPHRASE + " ", SALT), derive(PASSPHRASE, SALT));
}

TEST_F(OldBackups, AnUnencryptedOneOpensWhateverCredentialsAreGiven) {
    const std::string file = unencrypted();
    struct Case {
        // These are views, which is fine because they point at literals and at DK, all of which
        // outlive the loop.
        std::optional<std::string_view> passphrase, password, recovery, dk;
    };
    // The cases are no credentials, a passphrase alone, and the other three together without a
    // passphrase.
    for (const Case& c : std::vector<Case>{{},
                                           {"anything", std::nullopt, std::nullopt, std::nullopt},
                                           {std::nullopt, "a password", "AAAA-BBBB", DK}}) {
        Opened o = open_backup(file, c.passphrase, c.password, c.recovery, c.dk);
        EXPECT_TRUE(o.legacy);
        // The data key stays empty even in the case that passes DK in: the result tells what the
        // backup held, and this format has no data key.
        EXPECT_FALSE(o.dk.has_value());
        EXPECT_EQ(o.db, plain_);
        EXPECT_EQ(o.legacy_key, key_text_);
        EXPECT_EQ(o.manifest["format"], 1);
        EXPECT_EQ(names_in(scratch()), std::vector<std::string>{});
    }
}

TEST_F(OldBackups, AnEncryptedOneOpensWithItsPassphraseExactlyAsTyped) {
    const std::string file = encrypted();
    Opened o = open_backup(file, PASSPHRASE);
    EXPECT_TRUE(o.legacy);
    EXPECT_EQ(o.db, plain_);
    EXPECT_EQ(o.legacy_key, key_text_);

    // An empty passphrase counts as none given, so it asks for one and doesn't report a wrong one.
    const std::pair<std::string, std::string> needs{
        "needs", "This older backup is encrypted. Enter its backup passphrase."};
    // One sentence covers both causes because a failed Fernet authentication can't tell a wrong
    // key from a changed token.
    const std::pair<std::string, std::string> wrong{"wrong",
                                                    "Wrong passphrase (or the backup is damaged)."};
    struct Case {
        std::optional<std::string> passphrase, password;
        std::pair<std::string, std::string> expected;
    };
    for (const Case& c : std::vector<Case>{
             {std::nullopt, std::nullopt, needs},
             {"", std::nullopt, needs},
             {std::nullopt, PASSPHRASE, needs}, // a password is never tried on it
             {"correct horse battery stapl", std::nullopt, wrong},
             {PASSPHRASE + " ", std::nullopt, wrong},
             {" " + PASSPHRASE, std::nullopt, wrong},
             {"CORRECT HORSE BATTERY STAPLE", std::nullopt, wrong},
         }) {
        // The returned view points into the case, which lives until the call is over.
        auto opt = [](const std::optional<std::string>& s) {
            return s ? std::optional<std::string_view>(*s) : std::nullopt;
        };
        EXPECT_EQ(refusal([&] { open_backup(file, opt(c.passphrase), opt(c.password)); }),
                  c.expected)
            << c.passphrase.value_or("(none)");
    }
    // The opened backup `o` is still alive here, so its database is held without a scratch file.
    EXPECT_EQ(names_in(scratch()), std::vector<std::string>{});
}

TEST_F(OldBackups, DamageIsRefusedWithItsSentence) {
    const std::string no_companies = make_plain("nocompanies.db", "CREATE TABLE other (a);", "");
    std::string broken = plain_;
    // The first 4096 bytes stay, and with them the file header, so the file still looks like a
    // database and the damage lies further in. Each byte gets the low eight bits of i * 31: at i =
    // 4112 that is 127472, or 0xF0. The bound by size keeps a file shorter than 12288 bytes from
    // being written past its end.
    for (std::size_t i = 4096 + 16; i < std::min<std::size_t>(broken.size(), 4096 * 3); ++i)
        broken[i] = char(i * 31);
    const std::string text = "payroll, but in a text file\n";
    json upper = manifest(plain_, std::nullopt);
    std::string up = sha(plain_);
    // The cast is needed because toupper is undefined for a negative char.
    for (char& ch : up)
        ch = char(std::toupper((unsigned char)ch));
    // The value is the right digest, only in capitals: digests are compared as text, and this
    // spelling is refused.
    upper["db_sha256"] = up;
    json no_key_digest = manifest(plain_, key_text_);
    no_key_digest.erase("key_sha256");
    json no_db_digest = manifest(plain_, std::nullopt);
    no_db_digest.erase("db_sha256");
    json key_promised = manifest(plain_, std::nullopt);
    // The manifest promises a key file but names no digest for it. The archive made from it lacks
    // the file as well, and the refusal is for the missing file.
    key_promised["key_file"] = true;

    struct Case {
        const char* name;
        std::string file;
        std::pair<std::string, std::string> expected;
    };
    // `broken` appears twice on purpose. With the digest of plain_ it is refused as damaged; with
    // its own digest it gets past that and fails the integrity check. The spoiled token likewise
    // has a digest that matches, so it ends as a wrong passphrase.
    const std::vector<Case> cases = {
        {"key file promised, not there",
         zip(key_promised, {{"payroll.db", plain_}}),
         {"backup", INCOMPLETE}},
        {"no database",
         zip(manifest(plain_, std::nullopt), {{"other.db", plain_}}),
         {"backup", INCOMPLETE}},
        {"database in capitals",
         zip(manifest(plain_, std::nullopt), {{"PAYROLL.DB", plain_}}),
         {"backup", INCOMPLETE}},
        {"key file of other bytes",
         zip(manifest(plain_, key_text_), {{"payroll.db", plain_}, {"payroll.key", "other"}}),
         {"backup", DAMAGED}},
        {"key file without its digest",
         zip(no_key_digest, {{"payroll.db", plain_}, {"payroll.key", key_text_}}),
         {"backup", DAMAGED}},
        {"digest in capitals", zip(upper, {{"payroll.db", plain_}}), {"backup", DAMAGED}},
        {"no database digest", zip(no_db_digest, {{"payroll.db", plain_}}), {"backup", DAMAGED}},
        {"database changed",
         zip(manifest(plain_, std::nullopt), {{"payroll.db", broken}}),
         {"backup", DAMAGED}},
        {"no companies",
         zip(manifest(no_companies, std::nullopt), {{"payroll.db", no_companies}}),
         {"backup", FAILED_CHECK}},
        {"a text file",
         zip(manifest(text, std::nullopt), {{"payroll.db", text}}),
         {"backup", FAILED_CHECK}},
        {"damaged pages",
         zip(manifest(broken, std::nullopt), {{"payroll.db", broken}}),
         {"backup", FAILED_CHECK}},
        {"token changed, digest made again",
         encrypted(std::nullopt, [](std::string& t) { t[t.size() / 2] ^= 0x01; }),
         {"wrong", "Wrong passphrase (or the backup is damaged)."}},
        {"sealed archive no zip", encrypted(std::string("not a zip archive")), {"backup", DAMAGED}},
        {"sealed archive without its database",
         encrypted(zip_memory::write({{"payroll.key", key_text_}}, zip_memory::Method::stored)),
         {"backup", INCOMPLETE}},
    };
    // The passphrase is passed in all cases; the unencrypted ones have no use for it and are
    // refused for their content.
    for (const Case& c : cases) {
        EXPECT_EQ(refusal([&] { open_backup(c.file, PASSPHRASE); }), c.expected) << c.name;
        EXPECT_EQ(names_in(scratch()), std::vector<std::string>{}) << c.name;
    }
    // A key file member the manifest doesn't name is not taken.
    Opened o = open_backup(
        zip(manifest(plain_, std::nullopt), {{"payroll.db", plain_}, {"payroll.key", key_text_}}));
    EXPECT_FALSE(o.legacy_key.has_value());
    // A changed token whose digest was left is refused before any passphrase is tried.
    const std::string file = encrypted(
        std::nullopt, [](std::string& t) { t[t.size() / 2] ^= 0x01; }, true);
    // The same changed byte was answered as a wrong passphrase above, where the digest had been
    // taken after the change.
    EXPECT_EQ(refusal([&] { open_backup(file, PASSPHRASE); }),
              std::make_pair(std::string("backup"), std::string(DAMAGED)));
}

// Reads a staged file with the data key: (column value as text) of one query.
std::string one(db::Connection& c, const std::string& sql) {
    // Takes the first column of the first row. A query without a row gives "(no row)", which a
    // test can tell from a row whose value is empty.
    auto row = c.query_one(sql);
    return row && row->size() ? db::value_text((*row)[0]) : "(no row)";
}

TEST_F(OldBackups, StagingImportsTheColumnsBothSchemasKnowUnderTheWantedKey) {
    // Both kinds of backup must end in the same staged database, so all the checks run on each.
    for (const bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "encrypted" : "unencrypted");
        Opened o = sealed ? open_backup(encrypted(), PASSPHRASE) : open_backup(unencrypted());
        std::vector<std::string> during;
        // staged_db calls this hook with the name of a table it has copied. By the time employees
        // is reported the payroll names have been written, so that is the moment to look for them
        // in clear on the disk.
        backup::testing::on_table_copied([&](const std::string& table) {
            if (table == "employees") {
                during = names_in(scratch());
                EXPECT_EQ(clear_files(scratch()), std::vector<std::string>{});
            }
        });
        const std::string path = staged_db(o, DK);
        backup::testing::on_table_copied(nullptr);
        // An empty list would mean the hook wasn't reached for employees and the search inside it
        // was not made.
        ASSERT_FALSE(during.empty());
        for (const auto& n : during)
            EXPECT_EQ(n.rfind("lb-", 0), 0u) << n;
        // Journals and other helpers are gone once staged_db returns; the staged file alone is
        // left, and the caller has to remove it.
        EXPECT_EQ(names_in(scratch()),
                  std::vector<std::string>{fs::path(path).filename().string()});
        EXPECT_EQ(clear_files(scratch()), std::vector<std::string>{});
        {
            db::Connection c = db::connect(path, DK);
            EXPECT_EQ(one(c, "PRAGMA integrity_check"), "ok");
            EXPECT_EQ(one(c, "SELECT name || '/' || ein FROM companies"),
                      "Harbor Bakery/38-1234567");
            EXPECT_EQ(one(c, "SELECT first_name || ' ' || last_name FROM employees"), MARKER);
            EXPECT_EQ(one(c, "SELECT value FROM app_settings WHERE key='test_marker'"),
                      "from the old version");
            // The type is asked for along with the bytes, since a blob copied as text could change
            // its type or be cut at its leading zero byte.
            EXPECT_EQ(one(c, "SELECT typeof(value) || hex(value) FROM app_settings WHERE "
                             "key='raw_bytes'"),
                      "blob00FF10");
            // Columns the old data lacked: the schema's default, then the upgrade's move.
            EXPECT_EQ(one(c, "SELECT pay_method FROM companies"), "direct_deposit");
            EXPECT_EQ(one(c, "SELECT check_method FROM companies"), "printed");
            EXPECT_EQ(one(c, "SELECT w4_version FROM employees"), "2020");
            // Neither the old view in a table's place nor its trigger came along or ran.
            EXPECT_EQ(one(c, "SELECT count(*) FROM payroll_runs"), "0");
            EXPECT_EQ(one(c, "SELECT type FROM sqlite_master WHERE name='payroll_runs'"), "table");
            EXPECT_EQ(one(c, "SELECT count(*) FROM app_settings WHERE key='trigger_fired'"), "0");
            EXPECT_EQ(one(c, "SELECT count(*) FROM sqlite_master WHERE name IN ('old_trigger', "
                             "'everything', 'gone_table')"),
                      "0");
            // table_info gives one row for each column, so old_only would show here if the old
            // table's definition had been taken over.
            auto cols = c.query("PRAGMA table_info(companies)");
            EXPECT_TRUE(std::none_of(cols.begin(), cols.end(), [](const db::Row& r) {
                return r.text("name") == "old_only";
            }));
            // The old key file's stored password is sealed again under the wanted key.
            const std::string token = one(c, "SELECT email_password_enc FROM companies");
            // The prefix is checked apart from the decryption below: it shows the token was really
            // made anew and not carried over.
            EXPECT_EQ(token.rfind("dk1:", 0), 0u) << token;
            EXPECT_EQ(secretbox::decrypt(c, token, DK), MAIL_PASSWORD);
            c.close();
        }
        // Opening and the first read are both inside the expression, so the refusal counts at
        // whichever of the two the wrong key shows.
        EXPECT_THROW(db::connect(path, std::string(32, '\x43'))
                         .query_one("SELECT count(*) FROM sqlite_master"),
                     db::DatabaseError);
        remove(path);
    }
}

TEST_F(OldBackups, ARestoredOldBackupEndsAsAnUpgradedOldDatabaseDoes) {
    // The three companies take the flag pairs 1/0, 1/1 and 0/0, so several outcomes of the upgrade
    // are compared. No mail password is stored, which keeps the resealing of passwords out of the
    // comparison.
    const std::string rows = R"sql(
INSERT INTO companies (id, name, ein, feature_direct_deposit, feature_checks)
    VALUES (1, 'Harbor Bakery', '38-1234567', 1, 0), (2, 'Cedar Mill', '', 1, 1), (3, 'Elm', '', 0, 0);
INSERT INTO employees (company_id, first_name, last_name, ssn)
    VALUES (1, 'Zebediah', 'Quillfeather', '123-45-6789'), (2, 'Anna', 'Lee', '');
INSERT INTO app_settings VALUES ('test_marker', 'from the old version');
)sql";
    const std::string image = make_plain("upgrade.db", OLD_SCHEMA, rows);
    // The same old data as an installation of that version kept it, encrypted, then upgraded.
    const std::string upgraded = (root_ / "data" / "payroll.db").string();
    {
        db::Connection c = db::connect(upgraded, DK);
        c.execute_script(std::string(OLD_SCHEMA) + rows);
        // Upgrades the old tables in place, whereas staging copies rows into another file. The two
        // paths have to agree in every compared value.
        db::init_db(c);
        c.close();
    }
    const std::string staged =
        staged_db(open_backup(zip(manifest(image, std::nullopt), {{"payroll.db", image}})), DK);
    db::Connection a = db::connect(upgraded, DK);
    db::Connection b = db::connect(staged, DK);
    for (const char* sql :
         {"SELECT * FROM companies ORDER BY id", "SELECT * FROM employees ORDER BY id"}) {
        const db::Rows ra = a.query(sql), rb = b.query(sql);
        // The loop below uses one index for both results, so a difference in length has to end the
        // test here.
        ASSERT_EQ(ra.size(), rb.size()) << sql;
        for (std::size_t i = 0; i < ra.size(); ++i)
            for (const std::string& column : rb[i].columns()) {
                if (column == "created_at")
                    continue; // the moment each was made
                // The columns are those of the staged table: one that only the upgraded table has,
                // such as old_only, isn't compared, while one that it lacks shows up as
                // "(missing)".
                EXPECT_EQ(ra[i].has(column) ? db::value_text(ra[i][column]) : "(missing)",
                          db::value_text(rb[i][column]))
                    << sql << " row " << i << " column " << column;
            }
    }
    a.close();
    b.close();
    remove(staged);
}

TEST_F(OldBackups, OnlyAnOrdinaryTableOfOurNameIsRead) {
    struct Case {
        const char* name;
        const char* employees; // the old file's statement that makes employees
        const char* count;     // employees in the staged file
    };
    // Only the first case brings its employee over: table and column names match whatever their
    // letter case. The view and the virtual table each have one row too, so a count of 0 shows
    // they were passed over.
    for (const Case& c : std::vector<Case>{
             {"its name in other letters",
              "CREATE TABLE EMPLOYEES (ID INTEGER PRIMARY KEY, Company_Id INTEGER, First_Name "
              "TEXT, "
              "Last_Name TEXT); INSERT INTO EMPLOYEES VALUES (1, 1, 'Anna', 'Lee');",
              "1"},
             {"a view",
              "CREATE VIEW employees AS SELECT 1 AS id, 1 AS company_id, 'Anna' AS "
              "first_name, 'Lee' AS last_name;",
              "0"},
             {"a virtual table",
              "CREATE VIRTUAL TABLE employees USING fts4(company_id, first_name, last_name);"
              "INSERT INTO employees VALUES (1, 'Anna', 'Lee');",
              "0"},
         }) {
        std::string image;
        // An engine built without the virtual table's module can't make that fixture; this is
        // reported as a failure and the remaining cases still run.
        try {
            image = make_plain(std::string(c.name) + ".db",
                               "CREATE TABLE companies (id INTEGER PRIMARY KEY, name TEXT);",
                               std::string("INSERT INTO companies VALUES (1, 'A');") + c.employees);
        } catch (const db::DatabaseError& e) {
            ADD_FAILURE() << c.name << ": the engine can't make the fixture: " << e.what();
            continue;
        }
        const std::string path =
            staged_db(open_backup(zip(manifest(image, std::nullopt), {{"payroll.db", image}})), DK);
        {
            db::Connection conn = db::connect(path, DK);
            EXPECT_EQ(one(conn, "SELECT count(*) FROM employees"), c.count) << c.name;
            EXPECT_EQ(one(conn, "SELECT type FROM sqlite_master WHERE name='employees'"), "table");
            conn.close();
        }
        remove(path);
    }
}

TEST_F(OldBackups, WithoutTheOldKeyFileItsStoredPasswordsAreCleared) {
    // The key is in the archive but the manifest says there is none, so it isn't taken, and the
    // stored token can't be opened again under DK.
    const std::string file =
        zip(manifest(plain_, std::nullopt), {{"payroll.db", plain_}, {"payroll.key", key_text_}});
    const std::string path = staged_db(open_backup(file), DK);
    db::Connection c = db::connect(path, DK);
    // An empty text and not "(no row)": the company came through and only its password was
    // cleared.
    EXPECT_EQ(one(c, "SELECT email_password_enc FROM companies"), "");
    c.close();
    remove(path);
}

TEST_F(OldBackups, ARefusedImportLeavesNoFileBehind) {
    struct Case {
        const char* name;
        const char* rows;
    };
    // Both row sets fit the old schema, which checks no company reference and lets first_name be
    // null. In the first the employee belongs to company 9 while only company 1 exists; in the
    // second the first name is null.
    for (const Case& c : std::vector<Case>{
             {"an employee of no company",
              "INSERT INTO companies (id, name) VALUES (1, 'A');"
              "INSERT INTO employees (company_id, first_name, last_name) VALUES (9, 'Zebediah', "
              "'Quillfeather');"},
             {"a name today's schema requires",
              "INSERT INTO companies (id, name) VALUES (1, 'A');"
              "INSERT INTO employees (company_id, first_name, last_name) VALUES (1, NULL, "
              "'Quillfeather');"},
         }) {
        const std::string image = make_plain(std::string(c.name) + ".db", OLD_SCHEMA, c.rows);
        // Opening succeeds, because the file is an intact database with a matching digest. The
        // refusal comes later, when the rows meet today's schema.
        Opened o = open_backup(zip(manifest(image, std::nullopt), {{"payroll.db", image}}));
        EXPECT_THROW(staged_db(o, DK), db::DatabaseError) << c.name;
        // A throwing staged_db returns no path, so it must remove its own file: the caller has no
        // name to delete.
        EXPECT_EQ(names_in(scratch()), std::vector<std::string>{}) << c.name;
    }
}

TEST_F(OldBackups, AKillMidImportLeavesNoClearFileAnywhere) {
    // Opened before the fork, so the child has the decrypted database in its memory and begins
    // directly with staging.
    Opened o = open_backup(encrypted(), PASSPHRASE);
    // The child writes one byte here when it reaches its stop, which tells the parent that the
    // import is under way without waiting a guessed time.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // Set in the child only. It reports and then doesn't return, so staging is held with the
        // employees copied and its transaction and files as they are.
        backup::testing::on_table_copied([&](const std::string& table) {
            if (table != "employees")
                return;
            const char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            // pause() returns after a handled signal, so the loop keeps the child here until it is
            // killed.
            for (;;)
                ::pause();
        });
        // Reached past the stop only if staging ended or failed without it. The child then leaves
        // by _exit, so it doesn't run the fixture's TearDown or the rest of the tests.
        try {
            staged_db(o, DK);
        } catch (...) {
        }
        ::_exit(3);
    }
    ::close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    // Waits for up to 60 seconds. A child that ended early also wakes the poll, since its end of
    // the pipe closes; the read below then gets 0 bytes and fails the test.
    ASSERT_EQ(::poll(&p, 1, 60000), 1) << "the import never reached its stop";
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // Mid-import: the scratch folder holds the encrypted staging file and its journal at most.
    EXPECT_FALSE(names_in(scratch()).empty());
    // SIGKILL can't be caught, so no destructor or cleanup of the child runs, much as in a power
    // cut or a forced stop.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    // Waiting makes sure the child is gone before its files are looked at, and the status tells a
    // death by signal from the exit with 3.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(clear_files(scratch()), std::vector<std::string>{});
    EXPECT_EQ(clear_files(root_ / "data"), std::vector<std::string>{});
    for (const auto& n : names_in(scratch()))
        EXPECT_EQ(n.rfind("lb-", 0), 0u) << n;
    // What the kill left is the encrypted scratch a later sweep removes.
    for (auto& e : fs::directory_iterator(scratch()))
        fs::remove(e.path());
}

TEST_F(OldBackups, OnlyTheFoldersOldUnencryptedBackupsAreFoundAndDestroyed) {
    const fs::path folder = root_ / "backups";
    const std::string plain = unencrypted();
    // A manifest without the flag counts as unencrypted, so the file made from it is expected
    // among those found.
    json no_flag = manifest(plain_, std::nullopt);
    no_flag.erase("encrypted");
    // Unencrypted by its flag but not of format 1, so it must be left alone.
    json format2 = manifest(plain_, std::nullopt);
    format2["format"] = 2;
    const std::string outside = (root_ / "fixture" / "outside.zip").string();
    tw::testing::write_file(outside, plain);
    // A file is found only when both its name and its content fit. notes-20240105.zip and the one
    // ending in .ZIP hold the right content under a name that doesn't count; others have a fitting
    // name but are encrypted, of another format, damaged, or have a manifest that is a list or no
    // JSON at all.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Tallyworth-backup-20240105-101010.zip", plain},
        {"notes-20240105.zip", plain},
        {"Tallyworth-backup-20240106-101010.zip", encrypted()},
        {"Tallyworth-backup-20240107-101010.zip", zip(format2, {{"payroll.db", plain_}})},
        {"Tallyworth-backup-20240108-101010.zip", "PK\x03\x04 damaged"},
        {"before-deleting-company-5-Tallyworth-backup-20240109-101010.zip", plain},
        {"Ledgerbay-backup-20240110-101010.zip", zip(no_flag, {{"payroll.db", plain_}})},
        {"Tallyworth-before-restore-20240111-101010.zip", plain},
        {"Tallyworth-backup-20240112-101010.ZIP", plain},
        {"Tallyworth-backup-20240114-101010.zip",
         zip_memory::write({{"manifest.json", "[1]"}}, zip_memory::Method::stored)},
        {"Tallyworth-backup-20240115-101010.zip",
         zip_memory::write({{"manifest.json", "{not json"}}, zip_memory::Method::stored)},
    };
    for (const auto& [name, bytes] : files)
        tw::testing::write_file(folder / name, bytes);
    // The link points at a real unencrypted backup, so following it would find one, and deleting
    // through it would destroy a file outside the folder.
    fs::create_symlink(outside, folder / "Tallyworth-backup-20240113-101010.zip");
    fs::create_directory(folder / "Tallyworth-backup-20240116-101010.zip");

    // In byte order, the order the finder answers in: capitals come before small letters, so
    // "before-" is last, and "Tallyworth-ba" comes before "Tallyworth-be".
    const std::vector<std::string> expected = {
        "Ledgerbay-backup-20240110-101010.zip", "Tallyworth-backup-20240105-101010.zip",
        "Tallyworth-before-restore-20240111-101010.zip",
        "before-deleting-company-5-Tallyworth-backup-20240109-101010.zip"};
    EXPECT_EQ(legacy_plain_backups(folder.string()), expected);
    // A folder that doesn't exist gives an empty list, not an exception.
    EXPECT_EQ(legacy_plain_backups((root_ / "missing").string()), std::vector<std::string>{});

    PlainDeletion gone = delete_legacy_plain(folder.string());
    EXPECT_EQ(gone.deleted, expected);
    EXPECT_TRUE(gone.failed.empty());
    for (const auto& name : expected)
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / name))) << name;
    // There are 11 files plus the link and the folder, less the 4 deleted, so 9 entries stay. A
    // file deleted by mistake would make the count smaller.
    EXPECT_EQ(names_in(folder).size(), files.size() + 2 - expected.size());
    // The link named like a backup stays, and so does the file it points to, unchanged.
    EXPECT_TRUE(fs::is_symlink(folder / "Tallyworth-backup-20240113-101010.zip"));
    EXPECT_EQ(tw::testing::read_file(outside), plain);
    EXPECT_EQ(legacy_plain_backups(folder.string()), std::vector<std::string>{});
    EXPECT_TRUE(delete_legacy_plain(folder.string()).deleted.empty());
}

TEST_F(OldBackups, DeletingGoesOnPastAFileThatCannotBeDeleted) {
    const fs::path folder = root_ / "backups";
    // The file that can't be deleted has the earlier name, so with the names taken in order the
    // failure comes first and the second deletion shows that the work went on.
    const std::string first = "Tallyworth-backup-20240105-101010.zip";
    const std::string second = "Tallyworth-backup-20240106-101010.zip";
    tw::testing::write_file(folder / first, unencrypted());
    tw::testing::write_file(folder / second, unencrypted());
    // An immutable file can't be deleted, not even by root.
    const int fd = ::open((folder / first).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    // The flags are read first and the immutable one added to them, so the file's other flags are
    // kept. The setting is tried only when the reading succeeded.
    const bool pinned = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                        (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (!pinned) {
        ::close(fd);
        GTEST_SKIP() << "this file system or user can't make a file immutable";
    }
    PlainDeletion gone = delete_legacy_plain(folder.string());
    // Cleared before any of the checks: an ASSERT that ends the test early would otherwise leave a
    // file that TearDown can't delete with the folder.
    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    EXPECT_EQ(gone.deleted, std::vector<std::string>{second});
    ASSERT_EQ(gone.failed.size(), 1u);
    EXPECT_EQ(gone.failed[0].first, first);
    // Only the start is compared, because the rest is the reason for the failure and can differ
    // between systems.
    EXPECT_EQ(gone.failed[0].second.rfind("Could not delete it: ", 0), 0u) << gone.failed[0].second;
    EXPECT_TRUE(fs::exists(folder / first));
    EXPECT_FALSE(fs::exists(folder / second));
}

} // namespace
} // namespace tw::backup

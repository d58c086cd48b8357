// The key file, its slots and the Recovery Key, unlocking and locking, password rules and the
// pending Recovery Key.
#include "store/vault.hpp"

#include "core/atomic_file.hpp"
#include "core/clock.hpp"
#include "core/local_time.hpp"
#include "store/crypto.hpp"
#include "store/db.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <thread>

using namespace tw;
using ::testing::HasSubstr;

namespace {

// Drives the key vault through files in a temporary folder and judges it by three things: the
// bytes on disk, the key that comes back and the text of the error raised. A test commonly begins
// with vault::create, which writes the key file and returns the data key and the Recovery Key that
// later calls must agree with. The tests that damage the key file keep its good text first and
// derive each bad variant from that. Creating a key file doesn't unlock it: a database opens
// without an explicit key only while its key is held, until vault::forget drops it.
class Vault : public tw::testing::TempFolder {};

// Runs the call and returns the message of the VaultError it raised, so that exact wording can be
// compared. WrongPassword is caught here as well; an exception of a foreign type passes through
// and fails the test. A call that raises nothing yields "(no error)", which matches none of the
// expected messages.
std::string vault_error(const std::function<void()>& f) {
    try {
        f();
    } catch (const vault::VaultError& e) {
        return e.what();
    }
    return "(no error)";
}

// At 21 characters it clears the minimum of 10, so vault::create accepts it.
const char* kPassword = "correct horse battery";

} // namespace

TEST_F(Vault, KeyFileRoundTripAndItsThreeRefusals) {
    EXPECT_EQ(vault::vault_path_for_db(db_path_), path("payroll.vault"));
    // Only the last extension is replaced, so the inner dot of my.data.db stays; a name without an
    // extension gains .vault.
    EXPECT_EQ(vault::vault_path_for_db(path("my.data.db")), path("my.data.vault"));
    EXPECT_EQ(vault::vault_path_for_db(path("plain")), path("plain.vault"));

    EXPECT_EQ(vault_error([&] { vault::load(db_path_); }), "No password has been set up yet.");

    // The nested object must come back whole from load, and the accented letter shows how the
    // writer treats text outside ASCII.
    vault::json doc = {{"format", 1}, {"user", "Zo\u00eb"}, {"extra", {{"kept", true}}}};
    vault::save(db_path_, doc);
    std::string text = read_file(path("payroll.vault"));
    // Pins the written form, which a round trip alone would not: the accented letter becomes an
    // escape, the indent is one space and no newline follows the closing brace.
    EXPECT_THAT(text, HasSubstr("Zo\\u00eb"));
    EXPECT_EQ(text.back(), '}');
    EXPECT_THAT(text, HasSubstr("{\n \"format\": 1,\n"));
    EXPECT_EQ(vault::load(db_path_), doc);
    EXPECT_FALSE(exists(path("payroll.vault.tmp")));

    const std::string damaged =
        "The key file payroll.vault is damaged. Restore it (and the database) from a backup.";
    // In turn: empty, cut in half, a byte order mark before good JSON, valid JSON that is a list,
    // and bytes that aren't UTF-8. All must end in the one message that tells the user what to do,
    // not in a parser's own error.
    for (std::string bad : {std::string(), text.substr(0, text.size() / 2), "\xEF\xBB\xBF" + text,
                            std::string("[1, 2]"), std::string("\xff\xfe")}) {
        write_file(path("payroll.vault"), bad);
        EXPECT_EQ(vault_error([&] { vault::load(db_path_); }), damaged) << bad;
    }
    // Both are well-formed objects, so they don't count as damage. Format 2, and equally no format
    // at all, is refused as newer.
    for (std::string newer : {"{\"format\": 2}", "{\"app\": \"x\"}"}) {
        write_file(path("payroll.vault"), newer);
        EXPECT_EQ(vault_error([&] { vault::load(db_path_); }),
                  "The key file was made by a newer version of Tallyworth.");
    }
}

// The disk gives out while the key file is saved: the old key file stays whole and opens, and
// neither a half-written key file nor its temporary is left.
TEST_F(Vault, AKeyFileSaveThatFailsMidwayLeavesTheOldKeyFileOpening) {
    auto c = vault::create(db_path_, kPassword, true, false);
    const std::string before = read_file(path("payroll.vault"));
    // The budgets stop the save at once, a little way in, and about half the old file's length in.
    // The clerk's slot makes the new text longer than the old, so each budget runs out before the
    // save can finish.
    for (std::size_t budget : {std::size_t(0), std::size_t(40), before.size() / 2}) {
        atomic_file::testing::fail_after(budget);
        EXPECT_THROW(vault::set_user_password(db_path_, c.dk, "clerk", "another long password"),
                     std::system_error)
            << "budget " << budget;
        // Lifts the limit, so that the save after the loop can go through.
        atomic_file::testing::fail_after(std::string::npos);
        EXPECT_EQ(read_file(path("payroll.vault")), before);
        EXPECT_FALSE(exists(path("payroll.vault.tmp")));
        EXPECT_EQ(vault::unwrap_with_password(vault::load(db_path_), kPassword), c.dk);
    }
    // The call that failed three times now succeeds: the failed attempts left nothing behind that
    // blocks a later save.
    vault::set_user_password(db_path_, c.dk, "clerk", "another long password");
    EXPECT_EQ(vault::password_users(db_path_), (std::vector<std::string>{"owner", "clerk"}));
}

// A key made at set-up on a computer set to UTC, read later on a page on the company's clock:
// the stamps carry their offset, so the page names the moment they were made.
TEST_F(Vault, StampsKeepTheirMomentOnAnotherClock) {
    // The clock stands at 09:05 UTC. Detroit is five hours behind in January, so the same moment
    // is shown as 4:05 AM there.
    const tw::clock::testing::Scope at{"2027-01-02T09:05:00Z"};
    {
        // This zone ends with the inner block, before the company's is set: the key file is
        // written under UTC and read under Detroit time.
        const local_time::ZoneScope computer("Etc/UTC");
        vault::create(db_path_, kPassword, true, false);
    }
    const vault::json doc = vault::load(db_path_);
    EXPECT_EQ(doc["recovery_created_at"], "2027-01-02T09:05:00+00:00");
    const local_time::ZoneScope company("America/Detroit");
    for (const char* k : {"created_at", "password_changed_at", "recovery_created_at"})
        EXPECT_EQ(local_time::shown_local_stamp(doc[k].get<std::string>()),
                  "01/02/2027 4:05 AM EST")
            << k;
    // A stamp made now carries the company's offset instead: 09:05 less five hours, with -05:00,
    // is still the same moment.
    EXPECT_EQ(vault::local_iso_now(), "2027-01-02T04:05:00-05:00");
}

TEST_F(Vault, SlotsOpenByPasswordAndByRecoveryKeyAsTyped) {
    auto c = vault::create(db_path_, kPassword, true, false);
    vault::json doc = vault::load(db_path_);
    ASSERT_EQ(doc["slots"].size(), 2u);
    EXPECT_EQ(doc["slots"][0]["type"], "password");
    EXPECT_EQ(doc["slots"][1]["type"], "recovery");
    EXPECT_EQ(doc["created_at"], doc["recovery_created_at"]);
    EXPECT_EQ(doc["cipher"], "sqlcipher3-raw-aes256");
    EXPECT_EQ(doc["key_id"], vault::key_id(c.dk));
    // The last argument of create was false, so the key file keeps no copy of the Recovery Key to
    // show later. UsersSlotsResetAndPendingRecoveryKey passes true and finds one.
    EXPECT_FALSE(doc.contains("pending_recovery"));
    EXPECT_EQ(c.dk.size(), 32u);

    EXPECT_EQ(vault::unwrap_with_password(doc, kPassword), c.dk);
    EXPECT_EQ(vault_error([&] { vault::unwrap_with_password(doc, "wrong password!"); }),
              "Wrong password.");
    // A name without a slot, here the owner's with a capital, gets the same answer as a wrong
    // password, so the message doesn't reveal which users exist.
    EXPECT_EQ(vault_error([&] { vault::unwrap_with_password(doc, kPassword, "Owner"); }),
              "Wrong password.");

    // The Recovery Key as a person types it.
    std::string rk = c.recovery_key;
    // Eight groups of four characters and the seven hyphens between them: 32 + 7 = 39.
    ASSERT_EQ(rk.size(), 39u);
    std::string lower, spaced, bare;
    for (char ch : rk) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        spaced += ch == '-' ? ' ' : ch;
        if (ch != '-')
            bare += ch;
    }
    std::string zeros = bare;
    for (char& ch : zeros)
        ch = ch == 'O' ? '0' : ch == 'I' ? '1' : ch == 'B' ? '8' : ch;
    for (const std::string& typed : {rk, lower, spaced, bare, zeros})
        EXPECT_EQ(vault::unwrap_with_recovery(doc, typed), c.dk) << typed;

    const std::string malformed =
        "A Recovery Key has 32 letters and digits (8 groups of 4). Check what you typed.";
    // 31 characters, 33 characters, and 32 with a 9, which stands for no letter of the key. These
    // are typing mistakes and get their own message; the fresh key tried after them is well formed
    // but fits no slot, so it is told apart.
    EXPECT_EQ(vault_error([&] { vault::unwrap_with_recovery(doc, bare.substr(1)); }), malformed);
    EXPECT_EQ(vault_error([&] { vault::unwrap_with_recovery(doc, bare + "A"); }), malformed);
    EXPECT_EQ(vault_error([&] { vault::unwrap_with_recovery(doc, "9" + bare.substr(1)); }),
              malformed);
    EXPECT_EQ(vault_error([&] { vault::unwrap_with_recovery(doc, vault::new_recovery_key()); }),
              "That Recovery Key does not match this data.");

    // A slot renamed to another user no longer opens; a slot without r and p opens with 8 and 1.
    vault::json renamed = doc;
    // The slot is found under the new name and the password is right, so the refusal comes from
    // the wrapped key being tied to the user it was made for.
    renamed["slots"][0]["user"] = "mallory";
    EXPECT_THROW(vault::unwrap_with_password(renamed, kPassword, "mallory"), vault::WrongPassword);
    vault::json bare_kdf = doc;
    bare_kdf["slots"][0]["kdf"].erase("r");
    bare_kdf["slots"][0]["kdf"].erase("p");
    // With the name gone as well, the slot still opens for the default user: a slot without a user
    // is read as the owner's.
    bare_kdf["slots"][0].erase("user");
    EXPECT_EQ(vault::unwrap_with_password(bare_kdf, kPassword), c.dk);
}

TEST_F(Vault, PasswordRulesCountCharactersNotBytes) {
    // A password and the answer expected for it. No password at all is answered like one that is
    // too short.
    struct Case {
        std::optional<std::string> password;
        // Used directly as an index into the expected array in the loop, so the order of the
        // messages there must match these numbers.
        int rule; // 0 accepted, 1 length, 2 too easy
    } cases[] = {
        {std::nullopt, 1},
        {"abcdefgh9", 1},                                              // 9 characters
        {"abcdefgh9x", 0},                                             // 10
        {"\u00e9\u00e8\u00ea\u00eb\u00e0\u00e2\u00e4\u00f4\u00f6", 1}, // 9 characters, 18 bytes
        {"\u00e9\u00e8\u00ea\u00eb\u00e0\u00e2\u00e4\u00f4\u00f6\u00fc", 0},
        {"ababab1ab1", 2},    // three different characters
        {"ababab1aB1", 0},    // a capital makes four
        {"Password123", 2},   // common, any case
        {"password1234x", 0}, // longer than the entry: judged by the rest
        {"TallyWorth", 2},
    };
    // The last entry has exactly 10 letters, so it passes the length rule and only the rule
    // against easy passwords can refuse it.
    for (const auto& c : cases) {
        const std::optional<std::string> expected[] = {
            std::nullopt,
            "Use at least 10 characters. A few random words, like the suggested password, are easy "
            "to type.",
            "That password is too easy to guess. Try the Suggest a strong password button."};
        EXPECT_EQ(vault::check_password_rules(c.password), expected[c.rule])
            << c.password.value_or("(none)");
    }
    // The rules are applied before anything is written, so a refused password leaves no key file
    // that would make the database look set up.
    EXPECT_THROW(vault::create(db_path_, "short", true, false), vault::VaultError);
    EXPECT_FALSE(exists(path("payroll.vault")));
}

TEST_F(Vault, UnlockLockAndConnect) {
    EXPECT_EQ(vault_error([&] { vault::unlock(db_path_, kPassword); }),
              "No password has been set up yet.");
    auto c = vault::create(db_path_, kPassword, true, true);
    EXPECT_THROW(vault::unlock(db_path_, "wrong password!"), vault::WrongPassword);
    // Neither create nor the failed sign-in leaves a key held, so connecting without a key must
    // still be refused.
    EXPECT_FALSE(vault::is_unlocked(db_path_));
    EXPECT_EQ(vault_error([&] { db::connect(db_path_); }),
              "Tallyworth is locked. Sign in to open your data.");

    EXPECT_EQ(vault::unlock(db_path_, kPassword), c.dk);
    // Same file by another spelling of its path.
    EXPECT_TRUE(vault::is_unlocked(dir_.string() + "/./sub/../payroll.db"));
    // Neither of these names a file with a key, so they count as locked even while payroll.db is
    // unlocked.
    EXPECT_FALSE(vault::is_unlocked(":memory:"));
    EXPECT_FALSE(vault::is_unlocked(""));
    {
        // Connects with the key that unlock has just stored. The row written here is read back
        // further down with the key passed by hand, which shows that both are the same.
        auto conn = db::connect(db_path_);
        conn.execute("CREATE TABLE t (x)");
        conn.execute("INSERT INTO t VALUES (1)");
        conn.commit();
    }
    // Answers yes or no where unlock would throw.
    EXPECT_TRUE(vault::verify_password(db_path_, kPassword));
    EXPECT_FALSE(vault::verify_password(db_path_, "wrong password!"));

    vault::forget(db_path_);
    vault::forget(db_path_); // twice is no error
    EXPECT_FALSE(vault::is_unlocked(db_path_));
    EXPECT_THROW(db::connect(db_path_), vault::Locked);
    // A memory database needs no key, so a locked file doesn't stand in its way.
    EXPECT_NO_THROW(db::connect(":memory:"));
    // An explicit key never asks the key store; a wrong one shows as SQLITE_NOTADB.
    EXPECT_EQ(db::connect(db_path_, c.dk).query_one("SELECT x FROM t")->integer("x"), 1);
    // Reports the outcome instead of throwing. SQLCipher can't tell a wrong key from a file that
    // is no database, hence NotDatabase for the second key.
    EXPECT_EQ(vault::opens(db_path_, c.dk), db::OpenStatus::Ok);
    EXPECT_EQ(vault::opens(db_path_, std::string(32, 'z')), db::OpenStatus::NotDatabase);
    // Shows that the row went into an encrypted file, not into a plain one on which the key had no
    // effect.
    EXPECT_FALSE(db::is_plaintext_file(db_path_));
}

TEST_F(Vault, UsersSlotsResetAndPendingRecoveryKey) {
    auto c = vault::create(db_path_, kPassword, true, true);
    EXPECT_EQ(vault::pending_recovery_key(db_path_, c.dk), c.recovery_key);
    // The pending copy can be read only with the right data key; another key, or none, yields
    // nothing and raises no error.
    EXPECT_FALSE(vault::pending_recovery_key(db_path_, std::string(32, 'x')));
    EXPECT_FALSE(vault::pending_recovery_key(db_path_, std::nullopt));

    vault::set_user_password(db_path_, c.dk, "zed", "zed's own pass");
    vault::set_user_password(db_path_, c.dk, "amy", "amy's own pass");
    // zed was added before amy, so the list is not in order of adding: the owner comes first, then
    // the others by name.
    EXPECT_EQ(vault::password_users(db_path_), (std::vector<std::string>{"owner", "amy", "zed"}));
    // The key passed in is the one the new slot would wrap. Were a foreign key accepted, amy would
    // get a password that doesn't open the data.
    EXPECT_EQ(vault_error([&] {
                  vault::set_user_password(db_path_, std::string(32, 'q'), "amy", "amy's new pass");
              }),
              "The key file doesn't match the data that is open; sign out and in again first.");
    // set_user_password needs only the data key, while change_password also asks for the current
    // password; the owner's password may go only the second way.
    EXPECT_EQ(
        vault_error([&] { vault::set_user_password(db_path_, c.dk, "owner", "whatever pass"); }),
        "Change the owner's password under Password & security.");

    // A password change wraps the same data key anew, so the database and the other users' slots
    // stay valid.
    EXPECT_EQ(vault::change_password(db_path_, "amy's own pass", "amy's newer pass", "amy"), c.dk);
    vault::json doc = vault::load(db_path_);
    // The changed slot moves to the front of the file, yet password_users still names the owner
    // first, as the check after zed's removal shows.
    EXPECT_EQ(doc["slots"][0]["user"], "amy");
    EXPECT_EQ(vault::unwrap_with_password(doc, kPassword), c.dk);
    EXPECT_EQ(vault::pending_recovery_key(db_path_, c.dk), c.recovery_key); // left alone

    vault::remove_user_password(db_path_, "zed");
    EXPECT_EQ(vault::password_users(db_path_), (std::vector<std::string>{"owner", "amy"}));
    EXPECT_EQ(vault_error([&] { vault::remove_user_password(db_path_, "owner"); }),
              "The owner's password can't be removed.");

    // A well-formed key that fits no slot is refused, and the refusal must not spoil the reset
    // with the right key that follows.
    EXPECT_THROW(
        vault::reset_with_recovery(db_path_, vault::new_recovery_key(), "brand new owner pw"),
        vault::WrongPassword);
    // The reset replaces the owner's password alone: the data key stays the same, amy's password
    // still works and the database is left unlocked.
    EXPECT_EQ(vault::reset_with_recovery(db_path_, c.recovery_key, "brand new owner pw"), c.dk);
    EXPECT_TRUE(vault::is_unlocked(db_path_));
    EXPECT_TRUE(vault::verify_password(db_path_, "brand new owner pw"));
    EXPECT_TRUE(vault::verify_password(db_path_, "amy's newer pass", "amy"));

    // Confirming removes the pending copy from the key file. The repeat finds nothing to remove
    // and raises no error.
    vault::confirm_recovery(db_path_);
    EXPECT_FALSE(vault::load(db_path_).contains("pending_recovery"));
    vault::confirm_recovery(db_path_);
    vault::confirm_recovery(path("other.db")); // no key file: nothing happens
}

TEST_F(Vault, ConcurrentSlotChangesAreNotLost) {
    auto c = vault::create(db_path_, kPassword, true, false);
    std::vector<tw::testing::TestThread> threads;
    // Each call reads the key file, adds a slot and writes the whole file back. Unless one waits
    // for another across all three steps, two threads could start from the same text and the later
    // save would drop the earlier slot.
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] {
            vault::set_user_password(db_path_, c.dk, "user" + std::to_string(i),
                                     "a good password " + std::to_string(i));
        });
    for (auto& t : threads)
        t.join();
    // Six added users and the owner; a smaller count means a lost slot.
    EXPECT_EQ(vault::password_users(db_path_).size(), 7u);
}

TEST_F(Vault, SecureDeleteOverwritesThenRemoves) {
    std::string p = path("plain.bin");
    // 1,048,577 bytes, one more than a mebibyte, so overwriting in round blocks also has to deal
    // with a short last one.
    write_file(p, std::string((1 << 20) + 1, 'S'));
    vault::secure_delete(p);
    EXPECT_FALSE(exists(p));
    EXPECT_NO_THROW(vault::secure_delete(p));
    std::string hex01;
    for (int i = 0; i < 32; ++i)
        hex01 += "01";
    // 32 bytes of 0x01 become 64 hex digits, each byte keeping its leading zero. SQLCipher takes a
    // key in this form as it is and derives nothing from it, so a dropped digit would change how
    // the key is read.
    EXPECT_EQ(vault::sqlcipher_key_pragma(std::string(32, '\x01')),
              "PRAGMA key = \"x'" + hex01 + "'\"");
    EXPECT_EQ(vault::key_id(std::string(32, 'a')).size(), 24u);
    EXPECT_NE(vault::key_id(std::string(32, 'a')), vault::key_id(std::string(32, 'b')));
}

// Overwriting went through a link to whatever it led to: a link named like a backup in a shared
// folder had a file elsewhere overwritten. Now only the link goes, and only a regular file of the
// name itself is overwritten.
TEST_F(Vault, SecureDeleteRemovesALinkAndLeavesItsTargetAlone) {
    namespace fs = std::filesystem;
    tw::testing::TempDir outside("tw-store-outside-");
    const std::string target = (outside.path() / "kept.zip").string();
    const std::string kept(3 << 19, 'K');
    write_file(target, kept);

    const std::string link = path("Tallyworth-backup-20261027-233356.zip");
    fs::create_symlink(target, link);
    vault::secure_delete(link);
    // symlink_status looks at the link itself. A check that follows links would report a dangling
    // link as missing although it is still there.
    EXPECT_EQ(fs::symlink_status(link).type(), fs::file_type::not_found);
    EXPECT_EQ(read_file(target), kept);

    // A link that leads nowhere, and one to a folder, go as links too.
    fs::create_symlink(path("nowhere"), link);
    vault::secure_delete(link);
    EXPECT_EQ(fs::symlink_status(link).type(), fs::file_type::not_found);
    fs::create_symlink(outside.path(), link);
    // Removal must not reach into the folder behind the link; the file inside is compared again
    // below.
    vault::secure_delete(link);
    EXPECT_EQ(fs::symlink_status(link).type(), fs::file_type::not_found);
    EXPECT_EQ(read_file(target), kept);

    // A regular file is overwritten in place before it goes: a second name of the same file
    // sees the noise.
    const std::string file = path("plain.db");
    write_file(file, kept);
    const std::string second = (outside.path() / "second-name.db").string();
    // A hard link needs both folders on one file system; where it can't be made, this check is
    // passed over.
    if (::link(file.c_str(), second.c_str()) == 0) {
        vault::secure_delete(file);
        EXPECT_FALSE(exists(file));
        const std::string after = read_file(second);
        EXPECT_EQ(after.size(), kept.size());
        // In random noise a given byte turns up about once in 256, here some 6,144 times in
        // 1,572,864 bytes. The limit is 15,728, so noise passes and a file left as it was does
        // not.
        EXPECT_LT(std::count(after.begin(), after.end(), 'K'), std::ptrdiff_t(kept.size() / 100));
    }

    // A pipe of the name is removed, never opened (opening one for writing would wait forever).
    const std::string pipe = path("pipe.zip");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    vault::secure_delete(pipe);
    EXPECT_EQ(fs::symlink_status(pipe).type(), fs::file_type::not_found);
}

TEST_F(Vault, DamagedKeyFilesFailOnlyWithVaultErrors) {
    // Altered bytes anywhere in the key file: reading and opening end in the vault's own errors
    // (or, for untouched slots, the key), never in a crash or a foreign exception.
    auto c = vault::create(db_path_, kPassword, true, false);
    const std::string good = read_file(path("payroll.vault"));
    // The fixed seed repeats the same sequence of random numbers on each run.
    std::mt19937 rng(12345);
    for (int i = 0; i < 300; ++i) {
        std::string bad = good;
        // One to three edits, as rng() % 3 gives 0, 1 or 2. An edit may happen to write the byte
        // already there.
        int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits; ++e)
            bad[rng() % bad.size()] = static_cast<char>(rng() % 256);
        write_file(path("payroll.vault"), bad);
        try {
            vault::json doc = vault::load(db_path_);
            std::string dk = vault::unwrap_with_password(doc, kPassword);
            // Damage may miss what the owner's slot depends on. If a key does come back it must be
            // the exact one, since a silently different key would not open the data.
            EXPECT_EQ(dk, c.dk);
        } catch (const vault::VaultError&) {
        } catch (const std::exception& e) {
            // VaultError is caught first, so what arrives here has escaped from a library
            // underneath.
            ADD_FAILURE() << "foreign error: " << e.what();
        }
    }
}

TEST_F(Vault, ScryptCostsThatAreNoWholeNumberAreDamage) {
    // Read leniently, "8x" would open the slot as 8; too large, it would end in a foreign error.
    vault::create(db_path_, kPassword, true, false);
    const std::string good = read_file(path("payroll.vault"));
    // A number with a letter after it, one too large for 32 bits, and no number at all; each goes
    // in as a JSON string.
    for (const char* cost : {"8x", "99999999999", "abc"}) {
        vault::json doc = vault::json::parse(good);
        // Slots without a kdf are passed over, because assigning through the brackets would add
        // one to them.
        for (auto& slot : doc["slots"])
            if (slot.contains("kdf"))
                slot["kdf"]["r"] = cost;
        write_file(path("payroll.vault"), doc.dump());
        try {
            vault::unwrap_with_password(vault::load(db_path_), kPassword);
            ADD_FAILURE() << cost << " opened the slot";
        } catch (const vault::VaultError& e) {
            // WrongPassword is a VaultError too, but it would send the user off to retype a
            // password that is right, so the message itself has to speak of damage.
            EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << cost;
        } catch (const std::exception& e) {
            ADD_FAILURE() << cost << ": foreign error: " << e.what();
        }
    }
}

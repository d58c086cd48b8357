// Recovery Key renewal on real encrypted files: success, refusal, undo at every step, and the
// repair at the next sign-in after a stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/atomic_file.hpp"
#include "store/rekey.hpp"
#include "support/temp_folder.hpp"

using namespace tw;
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// Two lower-case digits for each byte, high half first: 'A' (0x41) gives "41". An empty string
// gives an empty string.
std::string hex(const std::string& b) {
    static const char* d = "0123456789abcdef";
    std::string o;
    // The byte is taken as unsigned because a negative char would make c >> 4 a negative index
    // into the digits.
    for (unsigned char c : b)
        o += d[c >> 4], o += d[c & 15];
    return o;
}
// The inverse of hex: takes two digits at a time, so "41" gives 'A'. The input must have an even
// number of digits; std::stoi throws on a pair that starts with no hex digit.
std::string unhex(const std::string& h) {
    std::string o;
    for (std::size_t i = 0; i < h.size(); i += 2)
        o += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return o;
}
// Marks a value with the first four bytes of its key and leaves the value readable. With K, which
// is 32 times 'A', seal(K, "mailpw") is "dk1:41414141:mailpw", so a test can tell from the prefix
// which key a value is sealed under.
std::string seal(const std::string& dk, const std::string& v) {
    return "dk1:" + hex(dk).substr(0, 8) + ":" + v;
}

// Sets up an encrypted database and a key file in a folder of its own, and fills the KeyFile hooks
// with lambdas that work on plain JSON. The member order matters: dir is initialised from folder,
// so folder must be declared first.
struct Fixture : ::testing::Test {
    tw::testing::TempDir folder{"tw-rekey-"};
    fs::path dir = folder.path();
    std::string db, vault;
    std::string K = std::string(32, 'A');
    // Filled by the set_key hook alone, so an empty map after a failed renewal shows that no new
    // key was handed over.
    std::map<std::string, std::string> keystore;
    rekey::KeyFile kf;

    void SetUp() override {
        db = (dir / "payroll.db").string();
        vault = (dir / "payroll.vault").string();
        {
            // The inner block ends this connection before a test copies, re-keys or removes the
            // file.
            auto c = db::connect(db, K);
            c.execute("CREATE TABLE t (n INTEGER)");
            c.execute("CREATE TABLE secrets (v TEXT)");
            for (int i = 0; i < 50; ++i)
                c.execute("INSERT INTO t VALUES (?)", {std::int64_t(i)});
            c.execute("INSERT INTO secrets VALUES (?)", {seal(K, "mailpw")});
            c.commit();
        }
        // This created_at differs from the "now" that kf.build writes, so a test can see whether a
        // renewal carries the old date over.
        write_vault(vault,
                    {{"key", hex(K)}, {"password", "pw"}, {"created_at", "2026-01-02T03:04:05"}});
        // Accepts the path of the database or of the key file: replacing the extension of either
        // payroll.db or payroll.vault gives payroll.vault.
        kf.load = [](const std::string& p) {
            std::ifstream in(fs::path(p).replace_extension(".vault"));
            return json::parse(in);
        };
        // Throws on a wrong password before any key is returned, which is what the refusal test
        // relies on.
        kf.unwrap_with_password = [](const json& doc, const std::string& pw) {
            if (doc["password"] != pw)
                throw std::runtime_error("Wrong password.");
            return unhex(doc["key"].get<std::string>());
        };
        kf.new_recovery_key = [] { return std::string("ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567"); };
        kf.build = [](const std::string& dk, const std::string& pw, const std::string& rk) {
            return json{
                {"key", hex(dk)}, {"password", pw}, {"recovery", rk}, {"created_at", "now"}};
        };
        kf.seal_pending = [](const std::string&, const std::string& rk) {
            return json{{"rk", rk}};
        };
        kf.write_vault_side = [](const std::string& p, const json& doc) { write_vault(p, doc); };
        kf.vault_path_for_db = [](const std::string& p) {
            return fs::path(p).replace_extension(".vault").string();
        };
        kf.set_key = [this](const std::string& p, const std::string& dk) { keystore[p] = dk; };
        // Moves each stored value from the old key's prefix to the new one's. A value without the
        // old prefix can't be opened, so it is stored as an empty string. With commit false the
        // changes stay in the caller's open transaction.
        kf.reseal = [](db::Connection& c, const std::string& old_dk, const std::string& new_dk,
                       bool commit) {
            for (auto& row : c.query("SELECT rowid, v FROM secrets")) {
                std::string v = std::get<std::string>(row[1]);
                // rfind with position 0 matches at the start only. For "dk1:41414141:mailpw" the
                // prefix is 13 characters long, so substr(13) leaves "mailpw".
                std::string plain =
                    v.rfind(seal(old_dk, ""), 0) == 0 ? v.substr(seal(old_dk, "").size()) : "";
                c.execute("UPDATE secrets SET v = ? WHERE rowid = ?",
                          {plain.empty() ? "" : seal(new_dk, plain), row[0]});
            }
            if (commit)
                c.commit();
        };
        // Returns how many stored values carry this key's prefix and how many don't. Empty values
        // are left out, so a value that reseal blanked counts on neither side.
        kf.readable = [](db::Connection& c, const std::string& dk) {
            int ok = 0, bad = 0;
            for (auto& row : c.query("SELECT v FROM secrets WHERE v <> ''"))
                (std::get<std::string>(row[0]).rfind(seal(dk, ""), 0) == 0 ? ok : bad)++;
            return std::make_pair(ok, bad);
        };
    }
    // Clears the step chosen with fail_at after each test, so that it can't make a renewal in the
    // next test fail.
    void TearDown() override { rekey::testing::fail_at(""); }
    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is written out before the next line reads it.
    static void write_vault(const std::string& p, const json& doc) {
        std::ofstream(p, std::ios::trunc) << doc.dump(1);
    }
    std::string vault_key() {
        std::ifstream in(vault);
        return unhex(json::parse(in)["key"].get<std::string>());
    }
    // Opens the file anew with the given key on each call, so the count comes from what is stored
    // and not from a connection a test still holds.
    std::int64_t rows(const std::string& path, const std::string& key) {
        auto c = db::connect(path, key);
        return std::get<std::int64_t>(c.query("SELECT count(*) FROM t")[0][0]);
    }
    std::string secret(const std::string& path, const std::string& key) {
        auto c = db::connect(path, key);
        return std::get<std::string>(c.query("SELECT v FROM secrets")[0][0]);
    }
    // Searches names for the endings of work files: "payroll.vault.new" matches ".new". The safety
    // copies themselves, such as payroll.db.before-7.bak, match none of them and may stay.
    bool leftovers() {
        for (auto& e : fs::directory_iterator(dir)) {
            std::string n = e.path().filename().string();
            if (n.find(".pre-rekey") != std::string::npos || n.find(".new") != std::string::npos ||
                n.find(".rekey-tmp") != std::string::npos ||
                n.find(".restore-tmp") != std::string::npos)
                return true;
        }
        return false;
    }
    // Makes two unlike safety copies: before-7 is a byte copy and opens with K, before-3 is
    // created without a key. Call it once per test, since copy_file throws when the target exists.
    void make_copies() {
        fs::copy_file(db, db + ".before-7.bak");
        auto plain = db::connect(db + ".before-3.bak", std::nullopt);
        plain.execute("CREATE TABLE x (a)");
    }
};

} // namespace

TEST_F(Fixture, RenewalMovesDatabaseAndCopiesToANewKey) {
    make_copies();
    json report = json::object();
    std::string shown;
    std::string text = rekey::new_recovery(
        kf, db, "pw", [&](const std::string& k) { shown = k; }, &report);
    EXPECT_EQ(text, shown);
    // The renewal picks the new key itself, so the test learns it from the key file and then holds
    // the database, the keystore and the copies to it.
    const std::string N = vault_key();
    EXPECT_NE(N, K);
    EXPECT_EQ(keystore[db], N);
    EXPECT_EQ(rekey::opens(db, K), db::OpenStatus::NotDatabase);
    EXPECT_EQ(rekey::opens(db, N), db::OpenStatus::Ok);
    EXPECT_EQ(rows(db, N), 50);
    EXPECT_EQ(secret(db, N), seal(N, "mailpw"));
    EXPECT_EQ(rekey::opens(db + ".before-7.bak", N), db::OpenStatus::Ok);
    // Copies are reported by file name without the folder. The copy without a key appears in
    // neither list.
    EXPECT_EQ(report["copies_rekeyed"], json::array({"payroll.db.before-7.bak"}));
    EXPECT_EQ(report["copies_not_opening"], json::array());
    std::ifstream in(vault);
    EXPECT_EQ(json::parse(in)["created_at"], "2026-01-02T03:04:05");
    EXPECT_FALSE(leftovers());
}

TEST_F(Fixture, WrongPasswordChangesNothing) {
    bool called = false;
    EXPECT_THROW(rekey::new_recovery(kf, db, "nope", [&](const std::string&) { called = true; }),
                 std::runtime_error);
    EXPECT_FALSE(called);
    EXPECT_EQ(vault_key(), K);
    EXPECT_EQ(rekey::opens(db, K), db::OpenStatus::Ok);
}

TEST_F(Fixture, FailureAtEveryStepLeavesTheOldKeyAndAllData) {
    make_copies();
    // The rounds share one folder, so each one also shows that the failure before it left a state
    // from which a renewal can start again.
    for (const char* step : {"copy", "rekey", "stage", "replace"}) {
        rekey::testing::fail_at(step);
        EXPECT_THROW(rekey::new_recovery(kf, db, "pw"), std::runtime_error) << step;
        EXPECT_EQ(vault_key(), K) << step;
        EXPECT_EQ(rekey::opens(db, K), db::OpenStatus::Ok) << step;
        EXPECT_EQ(rows(db, K), 50) << step;
        EXPECT_EQ(secret(db, K), seal(K, "mailpw")) << step;
        EXPECT_EQ(rekey::opens(db + ".before-7.bak", K), db::OpenStatus::Ok) << step;
        EXPECT_FALSE(leftovers()) << step;
        EXPECT_TRUE(keystore.empty()) << step;
    }
}

// The copy the re-key is undone from goes to disk through the crash-safe writer: a disk that
// gives out while it is written stops the renewal before the key changes, and leaves no part.
TEST_F(Fixture, ACopyTheDiskCannotTakeStopsTheRenewalBeforeTheKeyChanges) {
    const auto size = fs::file_size(db);
    // The budgets stop the write at its start, after 100 bytes and one byte short of the full
    // size, so even a nearly whole copy must be refused.
    for (std::size_t budget : {std::size_t(0), std::size_t(100), std::size_t(size - 1)}) {
        atomic_file::testing::fail_after(budget);
        EXPECT_THROW(rekey::new_recovery(kf, db, "pw"), std::exception) << budget;
        // The limit is lifted before the checks, so that it affects the renewal alone.
        atomic_file::testing::fail_after(std::string::npos);
        EXPECT_EQ(vault_key(), K) << budget;
        EXPECT_EQ(rekey::opens(db, K), db::OpenStatus::Ok) << budget;
        EXPECT_EQ(rows(db, K), 50) << budget;
        EXPECT_EQ(secret(db, K), seal(K, "mailpw")) << budget;
        EXPECT_FALSE(leftovers()) << budget;
        EXPECT_TRUE(keystore.empty()) << budget;
    }
    // A part left by a stop while copying is cleared at the next sign-in.
    std::ofstream(db + ".pre-rekey.tmp") << "half a copy";
    // The database still opens with K, so nothing is put back and no name is returned; only the
    // partial copy goes.
    EXPECT_FALSE(rekey::repair_pre_rekey(kf, db, K));
    EXPECT_FALSE(fs::exists(db + ".pre-rekey.tmp"));
    // A copy the disk took in full is the data as it was under the old key.
    rekey::rekey(kf, db, K, std::string(32, 'N'));
    EXPECT_EQ(rekey::opens(db + ".pre-rekey", K), db::OpenStatus::Ok);
    EXPECT_EQ(rows(db + ".pre-rekey", K), 50);
}

TEST_F(Fixture, StopAfterTheReKeyIsPutBackAtSignIn) {
    // The program stopped after the re-key was committed, before the new key file replaced the old.
    const std::string N(32, 'N');
    rekey::rekey(kf, db, K, N);
    // After the re-key the database opens with N while the key file still holds K. With this
    // ".new" file beside it, the folder looks as it does between the two steps.
    write_vault(vault + ".new", {{"key", hex(N)}});
    std::ofstream(db + "-journal") << "stale journal of the unreadable file";
    auto kept = rekey::repair_pre_rekey(kf, db, K);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->rfind("payroll-replaced-", 0), 0u);
    EXPECT_EQ(rekey::opens(db, K), db::OpenStatus::Ok);
    EXPECT_EQ(rows(db, K), 50);
    EXPECT_TRUE(fs::exists(dir / *kept));
    EXPECT_FALSE(fs::exists(db + "-journal")); // no journal of the old file meets the restored one
    // The key file is kept under the same name as the replaced database: dropping the three
    // characters of ".db" and adding ".vault" turns payroll-replaced-X.db into
    // payroll-replaced-X.vault.
    EXPECT_TRUE(fs::exists(dir / (kept->substr(0, kept->size() - 3) + ".vault")));
    EXPECT_FALSE(leftovers());
    // The name is handed out once: the first call returns it and the second returns nothing.
    EXPECT_EQ(rekey::take_repaired(db), kept);
    EXPECT_FALSE(rekey::take_repaired(db));
    EXPECT_FALSE(rekey::repair_pre_rekey(kf, db, K)); // nothing more to do
}

// The copy put back in the database's place is whole on the disk before it takes the name: a disk
// that gives out while it is written leaves the unreadable file where it was, for the next try.
TEST_F(Fixture, ACopyPutBackTheDiskCannotTakeLeavesTheFileAndTriesAgain) {
    const std::string N(32, 'N');
    rekey::rekey(kf, db, K, N);
    write_vault(vault + ".new", {{"key", hex(N)}});
    const auto size = fs::file_size(db + ".pre-rekey");
    for (std::size_t budget : {std::size_t(0), std::size_t(100), std::size_t(size - 1)}) {
        atomic_file::testing::fail_after(budget);
        EXPECT_THROW(rekey::repair_pre_rekey(kf, db, K), std::exception) << budget;
        atomic_file::testing::fail_after(std::string::npos);
        // Opening with N shows that the database is still the re-keyed file, untouched by the
        // failed try. The copy must also survive each round, as the last repair needs it.
        EXPECT_EQ(rekey::opens(db, N), db::OpenStatus::Ok) << budget;
        EXPECT_FALSE(fs::exists(db + ".restore-tmp")) << budget;
        EXPECT_TRUE(fs::exists(db + ".pre-rekey")) << budget;
    }
    auto kept = rekey::repair_pre_rekey(kf, db, K);
    ASSERT_TRUE(kept);
    EXPECT_EQ(rekey::opens(db, K), db::OpenStatus::Ok);
    EXPECT_EQ(rows(db, K), 50);
}

TEST_F(Fixture, LostSealedPasswordsBringTheCopyBack) {
    // The stored passwords were re-sealed under a new key while the file stayed under the old one.
    fs::copy_file(db, db + ".pre-rekey");
    {
        // After this the file opens with K, but its one secret carries N's prefix, so kf.readable
        // with K gives (0, 1). That the file opens is therefore not enough to drop the copy.
        auto c = db::connect(db, K);
        kf.reseal(c, K, std::string(32, 'N'), true);
    }
    auto kept = rekey::repair_pre_rekey(kf, db, K);
    ASSERT_TRUE(kept);
    EXPECT_EQ(secret(db, K), seal(K, "mailpw"));
}

TEST_F(Fixture, SafetyCopiesFinishAfterAStopBetweenKeyFileAndInstall) {
    make_copies();
    const std::string N(32, 'N');
    auto staged = rekey::stage_safety_copies(kf, db, K, N);
    // Only before-7 is staged: the copy without a key does not open with K, so it has no old key
    // to move from.
    ASSERT_EQ(staged.staged.size(), 1u);
    EXPECT_TRUE(fs::exists(db + ".before-7.bak.rekey-tmp"));
    // Key file never saved: the side copy is thrown away and the copy still opens with K.
    EXPECT_TRUE(rekey::finish_safety_copies(db, K).empty());
    EXPECT_FALSE(fs::exists(db + ".before-7.bak.rekey-tmp"));
    // Key file saved with N: the side copy replaces the copy.
    staged = rekey::stage_safety_copies(kf, db, K, N);
    EXPECT_TRUE(rekey::finish_safety_copies(db, N).empty());
    EXPECT_EQ(rekey::opens(db + ".before-7.bak", N), db::OpenStatus::Ok);
    // A copy no other key opens is reported by name.
    EXPECT_EQ(rekey::finish_safety_copies(db, K),
              std::vector<std::string>{"payroll.db.before-7.bak"});
}

TEST_F(Fixture, WithoutADatabaseOnlyTheKeyFileIsRenewed) {
    fs::remove(db);
    json report = json::object();
    rekey::new_recovery(kf, db, "pw", nullptr, &report);
    // With no database there is nothing to re-key: the key stays K, and the new recovery key is
    // stored under pending_recovery as kf.seal_pending returned it.
    EXPECT_EQ(vault_key(), K);
    std::ifstream in(vault);
    EXPECT_EQ(json::parse(in)["pending_recovery"]["rk"], "ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567");
    EXPECT_EQ(report["copies_rekeyed"], json::array());
    EXPECT_EQ(report["copies_not_opening"], json::array());
}

TEST_F(Fixture, LeftoversOfARenewalThatNeverStartedAreCleared) {
    // Here the database opens with K and its secret carries K's prefix, so the copy is not needed
    // and is deleted, unlike in the test where the sealed passwords were lost.
    fs::copy_file(db, db + ".pre-rekey");
    write_vault(vault + ".new", {{"key", hex(std::string(32, 'N'))}});
    std::ofstream(vault + ".tmp") << "{";
    EXPECT_FALSE(rekey::repair_pre_rekey(kf, db, K));
    EXPECT_FALSE(fs::exists(db + ".pre-rekey"));
    EXPECT_FALSE(fs::exists(vault + ".new"));
    EXPECT_FALSE(fs::exists(vault + ".tmp"));
    EXPECT_EQ(rows(db, K), 50);
    // A file the key doesn't fit, with no copy to put back, is left alone.
    auto other = db::connect((dir / "other.db").string(), std::string(32, 'Z'));
    other.execute("CREATE TABLE q (a)");
    // Closed first, so that the repair meets a file no connection of this test holds.
    other.close();
    EXPECT_FALSE(rekey::repair_pre_rekey(kf, (dir / "other.db").string(), K));
    EXPECT_TRUE(fs::exists(dir / "other.db"));
}

// The backup file's layout, its credentials and the database checks of opening it.
#include "restore_fixture.hpp"

#include "backup/safety.hpp"
#include "core/atomic_file.hpp"
#include "store/crypto.hpp"
#include "store/rekey.hpp"
#include "tw/version.hpp"

#include <algorithm>
#include <random>

namespace tw::testing_backup {
namespace {

template <class E, class F> std::string message_of(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(nothing raised)";
}

std::vector<std::string> keys_of(const json& obj) {
    std::vector<std::string> out;
    for (auto& [k, v] : obj.items())
        out.push_back(k);
    return out;
}

TEST_F(Computers, LayoutOfABackup) {
    auto key = vault::unlock(old_db_, OLD_PASSWORD);
    const auto moment =
        std::chrono::system_clock::from_time_t(1793140436) + std::chrono::milliseconds(700);
    auto built = backup::build(old_db_, std::nullopt, moment);
    vault::forget(old_db_);

    std::time_t secs = 1793140436;
    std::tm tm{};
    localtime_r(&secs, &tm);
    char name[64], created[32];
    std::strftime(name, sizeof name, "Tallyworth-backup-%Y%m%d-%H%M%S.zip", &tm);
    std::strftime(created, sizeof created, "%Y-%m-%dT%H:%M:%S", &tm);
    EXPECT_EQ(built.file_name, name);

    zip_memory::Reader zip(built.bytes);
    EXPECT_EQ(zip.names(), (std::vector<std::string>{"payload.enc", "manifest.json"}));
    json m = stored_json::loads(*zip.read("manifest.json", 1 << 20));
    EXPECT_EQ(m, built.manifest);
    EXPECT_EQ(keys_of(m),
              (std::vector<std::string>{
                  "app", "format", "app_version", "app_build_date", "schema_version", "created_at",
                  "created_zone", "encrypted", "cipher", "db_cipher", "key_id", "vault", "wraps",
                  "has_passphrase", "payload_file", "payload_sha256", "payload_size"}));
    EXPECT_EQ(m["app"], "Ledger Bay");
    EXPECT_EQ(m["format"], 2);
    EXPECT_EQ(m["created_at"], created);
    EXPECT_FALSE(m["created_zone"].get<std::string>().empty()); // the zone of that wall clock
    EXPECT_EQ(m["schema_version"], db::SCHEMA_VERSION);
    EXPECT_EQ(m["key_id"], vault::key_id(key));
    EXPECT_EQ(m["db_cipher"], vault::CIPHER);
    EXPECT_EQ(m["vault"], vault::load(old_db_));
    EXPECT_EQ(m["has_passphrase"], false);
    EXPECT_EQ(keys_of(m["wraps"]), (std::vector<std::string>{"backup_key"}));
    EXPECT_EQ(keys_of(m["wraps"]["backup_key"]), (std::vector<std::string>{"nonce", "wrapped"}));
    EXPECT_EQ(crypto::b64decode(m["wraps"]["backup_key"]["nonce"].get<std::string>())->size(), 12u);
    EXPECT_EQ(crypto::b64decode(m["wraps"]["backup_key"]["wrapped"].get<std::string>())->size(),
              48u);

    const std::string payload = *zip.read("payload.enc", 1u << 30);
    EXPECT_EQ(m["payload_sha256"], backup::sha(payload));
    EXPECT_EQ(m["payload_size"], payload.size());
    // Opening by hand: the sealed backup key, then the payload under the key id.
    auto backup_key =
        backup::open_seal(backup::bk_kek(key), m["wraps"]["backup_key"], "bk-wrap-v1");
    ASSERT_TRUE(backup_key);
    auto inner = crypto::gcm_open(*backup_key, payload.substr(0, 12), payload.substr(12),
                                  std::string(backup::AAD) + m["key_id"].get<std::string>());
    ASSERT_TRUE(inner);
    EXPECT_EQ(payload.size(), inner->size() + 28);
    EXPECT_FALSE(crypto::gcm_open(*backup_key, payload.substr(0, 12), payload.substr(12),
                                  std::string(backup::AAD) + std::string(24, '0')));
    zip_memory::Reader inner_zip(*inner);
    EXPECT_EQ(inner_zip.names(), (std::vector<std::string>{"payroll.db", "inner.json"}));
    const std::string image = *inner_zip.read("payroll.db", 1u << 30);
    EXPECT_EQ(*inner_zip.read("inner.json", 1 << 20),
              "{\"db_sha256\": \"" + backup::sha(image) +
                  "\", \"db_size\": " + std::to_string(image.size()) + "}");
    EXPECT_NO_THROW(backup::integrity(image, key));
}

// The disk gives out while a backup is written: the earlier backup of that name stays whole and
// opens, and neither a partial backup nor its ".part" file is left; taken names are not replaced.
TEST_F(Computers, ABackupWriteThatFailsMidwayLeavesTheEarlierBackupOpening) {
    const fs::path folder = root_ / "backups";
    fs::create_directories(folder);
    const std::string name = "Tallyworth-backup-20260102-030405.zip";
    const backup::Built built{name, backup_, json::object()};
    const std::string first = backup::save_file(built, folder.string());
    EXPECT_EQ(first, (folder / name).string());
    auto names = [&] {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(folder))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    for (std::size_t budget : {std::size_t(0), std::size_t(1000), backup_.size() / 2}) {
        atomic_file::testing::fail_after(budget);
        EXPECT_THROW(backup::save_file(built, folder.string()), std::system_error)
            << "budget " << budget;
        atomic_file::testing::fail_after(std::string::npos);
        EXPECT_EQ(names(), std::vector<std::string>{name});
        EXPECT_EQ(read_file(first), backup_);
        EXPECT_NO_THROW(backup::open_backup(read_file(first), std::nullopt, OLD_PASSWORD));
    }
    EXPECT_EQ(backup::save_file(built, folder.string()),
              (folder / "Tallyworth-backup-20260102-030405-2.zip").string());
    EXPECT_EQ(backup::save_file(built, folder.string()),
              (folder / "Tallyworth-backup-20260102-030405-3.zip").string());
    EXPECT_EQ(read_file(folder / "Tallyworth-backup-20260102-030405-3.zip"), backup_);
    EXPECT_EQ(fs::status(first).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Computers, PassphraseSealsTheDataKey) {
    auto key = vault::unlock(old_db_, OLD_PASSWORD);
    auto built = backup::build(old_db_, "river stones and moss");
    vault::forget(old_db_);
    const json& wrap = built.manifest["wraps"]["passphrase"];
    EXPECT_EQ(keys_of(wrap),
              (std::vector<std::string>{"nonce", "wrapped", "kdf", "log_n", "r", "p", "salt"}));
    EXPECT_EQ(wrap["log_n"], vault::scrypt_log_n());
    EXPECT_EQ(wrap["kdf"], "scrypt");
    EXPECT_EQ(wrap["r"], 8);
    EXPECT_EQ(wrap["p"], 1);
    EXPECT_EQ(crypto::b64decode(wrap["nonce"].get<std::string>())->size(), 12u);
    EXPECT_EQ(crypto::b64decode(wrap["wrapped"].get<std::string>())->size(), 48u);
    EXPECT_EQ(crypto::b64decode(wrap["salt"].get<std::string>())->size(), 16u);
    EXPECT_EQ(built.manifest["has_passphrase"], true);
    auto salt = crypto::b64decode(wrap["salt"].get<std::string>());
    ASSERT_TRUE(salt);
    EXPECT_EQ(
        backup::open_seal(backup::pp_kek("river stones and moss", *salt, wrap["log_n"].get<int>()),
                          wrap, "pp-wrap-v1"),
        key);

    auto opened = backup::open_backup(built.bytes, "river stones and moss");
    EXPECT_EQ(opened.dk, key);
    EXPECT_FALSE(opened.legacy);
    EXPECT_EQ(message_of<backup::WrongCredentials>(
                  [&] { backup::open_backup(built.bytes, "river stones and mud"); }),
              "Wrong password, Recovery Key or passphrase for this backup.");
    EXPECT_EQ(message_of<backup::NeedsCredentials>([&] { backup::open_backup(built.bytes); }),
              "This backup was made with a different Tallyworth password. Enter the password you "
              "had when it was made, or your Recovery Key or the backup passphrase.");
    // A passphrase for a backup without a passphrase wrap is not a try.
    EXPECT_EQ(message_of<backup::NeedsCredentials>(
                  [&] { backup::open_backup(backup_, "river stones and moss"); }),
              "This backup was made with a different Tallyworth password. Enter the password you "
              "had when it was made, or your Recovery Key.");
}

TEST_F(Computers, CredentialsInTheirOrder) {
    auto key = vault::unlock(old_db_, OLD_PASSWORD);
    vault::forget(old_db_);
    const json m = backup::read_manifest(backup_);
    // The running key opens it whatever else is given.
    EXPECT_EQ(backup::backup_dk(m, key, "wrong one here"), key);
    // A wrong password with the right Recovery Key.
    EXPECT_EQ(backup::backup_dk(m, std::nullopt, "wrong one here", recovery_), key);
    // Another running key does not count as a try.
    EXPECT_THROW(backup::backup_dk(m, std::string(32, 'k')), backup::NeedsCredentials);
    EXPECT_THROW(backup::backup_dk(m, std::string(32, 'k'), "   "), backup::WrongCredentials);
}

TEST_F(Computers, DamagedInsidesAreNamed) {
    // The sealed backup key replaced by one of another backup.
    std::string other_seal = with_manifest([](json& m) {
        m["wraps"]["backup_key"] =
            backup::seal(backup::bk_kek(std::string(32, 'z')), std::string(32, 'b'), "bk-wrap-v1");
    });
    EXPECT_EQ(message_of<backup::BackupError>(
                  [&] { backup::open_backup(other_seal, std::nullopt, OLD_PASSWORD); }),
              "The backup's key doesn't match its data (damaged backup).");
    // The payload altered together with its checksum.
    zip_memory::Reader zip(backup_);
    std::string payload = *zip.read("payload.enc", 1u << 30);
    payload[payload.size() - 1] ^= 1;
    json m = stored_json::loads(*zip.read("manifest.json", 1 << 20));
    m["payload_sha256"] = backup::sha(payload);
    std::string altered = zip_memory::write({{"payload.enc", payload}, {"manifest.json", m.dump()}},
                                            zip_memory::Method::deflated);
    EXPECT_EQ(message_of<backup::BackupError>(
                  [&] { backup::open_backup(altered, std::nullopt, OLD_PASSWORD); }),
              "Checksum mismatch: the backup file is damaged.");
    // A key file copy that asks for 128 GiB of scrypt memory is refused before any work.
    for (const char* field : {"log_n", "r"}) {
        std::string costly = with_manifest([&](json& doc) {
            for (auto& slot : doc["vault"]["slots"])
                if (slot["kdf"].contains("log_n"))
                    slot["kdf"][field] = std::string(field) == "r" ? 1 << 20 : 30;
        });
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(message_of<backup::BackupError>(
                      [&] { backup::open_backup(costly, std::nullopt, OLD_PASSWORD); }),
                  "The backup's key doesn't match its data (damaged backup).");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
    // The key id changed: the payload no longer opens.
    std::string other_id = with_manifest([](json& doc) { doc["key_id"] = std::string(24, 'a'); });
    EXPECT_EQ(message_of<backup::BackupError>(
                  [&] { backup::open_backup(other_id, std::nullopt, OLD_PASSWORD); }),
              "Checksum mismatch: the backup file is damaged.");
}

TEST_F(Computers, IntegrityRefusesWrongKeysAndForeignDatabases) {
    auto key = vault::unlock(old_db_, OLD_PASSWORD);
    const std::string image = backup::snapshot(old_db_, key);
    vault::forget(old_db_);
    const std::string refused = "The database inside the backup failed its integrity check.";
    EXPECT_NO_THROW(backup::integrity(image, key));
    EXPECT_EQ(
        message_of<backup::BackupError>([&] { backup::integrity(image, std::string(32, 'w')); }),
        refused);
    EXPECT_EQ(message_of<backup::BackupError>([&] { backup::integrity("plain text", key); }),
              refused);
    // A sound database without a companies table.
    const std::string bare = (root_ / "bare.db").string();
    {
        auto c = db::connect(bare, key);
        c.execute("CREATE TABLE t (x)");
        c.commit();
    }
    EXPECT_EQ(message_of<backup::BackupError>([&] { backup::integrity(read_file(bare), key); }),
              refused);
}

TEST_F(Computers, StagingUnderAnotherKeyReEncryptsTheCopy) {
    auto opened = backup::open_backup(backup_, std::nullopt, OLD_PASSWORD);
    const std::string same = backup::staged_db(opened, *opened.dk);
    EXPECT_EQ(read_file(same), read_file(opened.db_file->path()));
    backup::remove(same);
    EXPECT_FALSE(fs::exists(same));

    const std::string other_key = crypto::random_bytes(32);
    const std::string moved = backup::staged_db(opened, other_key);
    EXPECT_EQ(vault::opens(moved, other_key), db::OpenStatus::Ok);
    EXPECT_EQ(vault::opens(moved, *opened.dk), db::OpenStatus::NotDatabase);
    {
        auto c = db::connect(moved, other_key);
        EXPECT_EQ(db::get_setting(c, "test_marker"), MARKER);
    }
    backup::remove(moved);
}

TEST(BackupKeys, DerivationsAndSeals) {
    const std::string a(32, 'a'), b(32, 'b');
    EXPECT_EQ(backup::bk_kek(a), backup::bk_kek(a));
    EXPECT_NE(backup::bk_kek(a), backup::bk_kek(b));
    EXPECT_EQ(backup::bk_kek(a).size(), 32u);
    EXPECT_NE(backup::pp_kek("word", "0123456789abcdef", 10),
              backup::pp_kek("word", "0123456789abcdef", 11));
    // Non-ASCII letters count as their UTF-8 bytes.
    EXPECT_EQ(backup::pp_kek("caf\xc3\xa9", "salt", 10),
              crypto::scrypt("caf\xc3\xa9", "salt", 1024, 8, 1));

    json sealed = backup::seal(a, "secret", "bk-wrap-v1");
    EXPECT_EQ(backup::open_seal(a, sealed, "bk-wrap-v1"), "secret");
    EXPECT_FALSE(backup::open_seal(a, sealed, "pp-wrap-v1"));
    EXPECT_FALSE(backup::open_seal(b, sealed, "bk-wrap-v1"));
    json broken = sealed;
    broken["wrapped"] = "not base64 !";
    EXPECT_FALSE(backup::open_seal(a, broken, "bk-wrap-v1"));
    broken = sealed;
    broken.erase("nonce");
    EXPECT_FALSE(backup::open_seal(a, broken, "bk-wrap-v1"));
    EXPECT_FALSE(backup::open_seal(a, json("text"), "bk-wrap-v1"));
    // A nonce of another length, a cut or empty wrapped value, or members of another type open
    // nothing and raise nothing.
    for (const json& nonce :
         {json(crypto::b64encode(std::string(11, 'n'))),
          json(crypto::b64encode(std::string(13, 'n'))), json(""), json(12), json(nullptr)}) {
        broken = sealed;
        broken["nonce"] = nonce;
        EXPECT_FALSE(backup::open_seal(a, broken, "bk-wrap-v1")) << nonce.dump();
    }
    for (const json& wrapped :
         {json(""), json(crypto::b64encode("short")), json(json::array()), json("====")}) {
        broken = sealed;
        broken["wrapped"] = wrapped;
        EXPECT_FALSE(backup::open_seal(a, broken, "bk-wrap-v1")) << wrapped.dump();
    }
    EXPECT_FALSE(backup::open_seal("too short a key", sealed, "bk-wrap-v1"));
}

// The fixed labels of the format, pinned by their known answers: a label changed by a slip would
// make every earlier backup unreadable.
TEST(BackupKeys, KnownAnswersOfTheWrappingKeys) {
    EXPECT_EQ(crypto::hex(backup::bk_kek(std::string(32, '\x11'))),
              "c0a093a7b13de9225e5030b4f59840ab7ae4fe396325fd29ddcfeb340f53074b");
    std::string salt;
    for (int i = 0; i < 16; ++i)
        salt += char(i);
    // "ä" counts as its two UTF-8 bytes; 15 is the cost a wrap without log_n is read with.
    EXPECT_EQ(crypto::hex(backup::pp_kek("p\xc3\xa4ssphrase-10", salt, 15)),
              "6fa9fef7f5a44a0a5600d86c645c570750ea102865d2dba5c81ef09c38918faf");
    EXPECT_EQ(crypto::hex(backup::pp_kek("p\xc3\xa4ssphrase-10", salt)),
              crypto::hex(backup::pp_kek("p\xc3\xa4ssphrase-10", salt, 15)));
}

// Which version a manifest is judged by, and the refusal's three places.
TEST(BackupVersions, ANewerProgramsBackupIsRefusedByItsVersion) {
    const auto refusal = [](const json& manifest) -> std::string {
        try {
            backup::refuse_newer(manifest);
        } catch (const backup::BackupError& e) {
            return e.what();
        }
        return "";
    };
    const auto newer = [](const std::string& made_by, const std::string& version) {
        return "This backup was made by Tallyworth " + made_by +
               ", which is newer than this copy (" + std::string(kVersion) + "). Install version " +
               version +
               " or later first, then restore the backup. Your current data was not "
               "changed.";
    };
    const struct {
        const char* name;
        json manifest;
        std::string want;
    } cases[] = {
        {"schema judges",
         {{"schema_version", "99.1.0"}, {"app_version", "1.0"}},
         newer("1.0", "99.1.0")},
        {"blanks around the parts",
         {{"schema_version", " 99 . 10 .1"}, {"app_version", "99.10"}},
         newer("99.10", " 99 . 10 .1")},
        {"no program version: the schema twice",
         {{"schema_version", "99.0"}},
         newer("99.0", "99.0")},
        {"empty program version",
         {{"schema_version", "99.0"}, {"app_version", ""}},
         newer("99.0", "99.0")},
        {"empty schema: the program version judges",
         {{"schema_version", ""}, {"app_version", "99.2"}},
         newer("99.2", "99.2")},
        {"a number, not a text", {{"schema_version", 99}}, newer("99", "99")},
        {"neither", json::object(), ""},
        {"older", {{"schema_version", "0.9.99"}, {"app_version", "99.0"}}, ""},
        {"the same", {{"schema_version", db::SCHEMA_VERSION}}, ""},
        {"letters in a part", {{"schema_version", "99.10b"}}, ""},
        {"an empty part", {{"schema_version", "99..1"}}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.manifest), c.want) << c.name;

    const struct {
        const char* version;
        std::vector<std::int64_t> tuple;
    } tuples[] = {
        {"3.10.1", {3, 10, 1}},
        {"3.10.1.7", {3, 10, 1}},
        {" 3 . 10 .1", {3, 10, 1}},
        {"3.10", {3, 10}},
        {"+3.-1", {3, -1}},
        {"3.10b", {}},
        {"", {}},
        {"3..1", {}},
        {"3.1.x", {}},
    };
    for (const auto& t : tuples)
        EXPECT_EQ(backup::vtuple(t.version), t.tuple) << t.version;
    EXPECT_GT(backup::vtuple("3.10.1"), backup::vtuple("3.9.8"));
    EXPECT_GT(backup::vtuple("3.10.0"), backup::vtuple("3.10"));
    EXPECT_EQ(backup::vtuple("3.10.1.7"), backup::vtuple("3.10.1"));
}

TEST(BackupScratch, PathsAreFreshAndRemovalTakesTheSideFiles) {
    const std::string p1 = backup::tmp_path(), p2 = backup::tmp_path();
    EXPECT_NE(p1, p2);
    EXPECT_FALSE(fs::exists(p1));
    EXPECT_EQ(fs::path(p1).filename().string().rfind("lb-", 0), 0u);
    EXPECT_EQ(fs::path(p1).extension(), ".db");
    std::ofstream(p1 + "-wal") << "x";
    EXPECT_NO_THROW(backup::remove(p1));
    EXPECT_FALSE(fs::exists(p1 + "-wal"));
    EXPECT_NO_THROW(backup::remove(p2));
}

TEST(BackupBuild, RefusedWhileLocked) {
    EXPECT_EQ(message_of<backup::BackupError>([] { backup::build("/tmp/tw-nowhere/payroll.db"); }),
              "Tallyworth is locked or no password is set up, so a backup can't be made.");
}

// A key file copy's scrypt cost was cut to a whole number before it was weighed: a fractional
// cost passed under the memory limit, and a cost outside int's range was undefined behaviour.
TEST(BackupKeyCost, CostIsWeighedAsTheNumberItIs) {
    const std::string forged = "The backup's key doesn't match its data (damaged backup).";
    const std::string needs = "(needs a credential)";
    const struct {
        json log_n;
        std::string want;
    } cases[] = {
        {20, needs},     // 128 B x 8 x 2^20 is exactly the limit
        {20.5, forged},  // above it, though its whole part is not
        {"nan", forged}, // not a number: never affordable
        {-1e300, needs}, // 2^-1e300 is no memory at all
        {1e300, forged},
    };
    for (const auto& c : cases) {
        json manifest = {
            {"app", "Tallyworth"},
            {"format", 2},
            {"vault", {{"slots", {{{"kdf", {{"log_n", c.log_n}, {"r", 8}, {"p", 1}}}}}}}}};
        std::string got = needs;
        try {
            backup::backup_dk(manifest);
        } catch (const backup::NeedsCredentials&) {
        } catch (const backup::BackupError& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.want) << c.log_n.dump();
    }
}

} // namespace
} // namespace tw::testing_backup

namespace tw::testing_backup {
namespace {

// Damaged files of every kind end in an exception, never in a crash or a wrong success.
TEST_F(Computers, RandomDamageIsRefusedCleanly) {
    std::mt19937 rng(20261217);
    const auto key = backup::open_backup(backup_, std::nullopt, OLD_PASSWORD).dk;
    int opened = 0;
    for (int round = 0; round < 150; ++round) {
        std::string bytes = backup_;
        const int flips = 1 + int(rng() % 4);
        for (int i = 0; i < flips; ++i)
            bytes[rng() % bytes.size()] ^= char(1 + rng() % 255);
        if (round % 10 == 0)
            bytes.resize(rng() % bytes.size());
        try {
            auto o = backup::open_backup(bytes, std::nullopt, OLD_PASSWORD);
            // Only damage outside what is checked (zip metadata, the manifest's unchecked
            // fields) may still open, and then to the very same data.
            EXPECT_EQ(o.dk, key);
            ++opened;
        } catch (const std::exception&) {
        }
    }
    EXPECT_LT(opened, 150);
}

// The screening names every damage it finds as a backup error, the sentence a page can show: a
// payload whose deflated stream was damaged came out as the zip reader's own error.
TEST_F(Computers, ScreeningAnswersDamageWithABackupError) {
    zip_memory::Reader zip(backup_);
    const std::string payload = *zip.read("payload.enc", 1u << 30);
    // The payload entry comes first: its stored stream starts after its local header.
    std::mt19937 rng(20261231);
    int screened = 0;
    for (int round = 0; round < 200; ++round) {
        std::string bytes = backup_;
        const std::size_t span = std::min<std::size_t>(bytes.size() / 2, payload.size());
        for (int i = 0; i < 1 + int(rng() % 3); ++i)
            bytes[40 + rng() % span] ^= char(1 + rng() % 255);
        try {
            backup::read_manifest(bytes);
        } catch (const backup::BackupError&) {
            ++screened;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "round " << round << ": " << e.what();
        }
    }
    EXPECT_GT(screened, 150);
}

} // namespace
} // namespace tw::testing_backup

namespace tw::testing_backup {
namespace {

// The checksum is the first thing checked: a changed byte of the payload is named as damage with
// no credential given, never answered by asking for one.
TEST_F(Computers, AChangedPayloadByteIsDamageBeforeAnyCredential) {
    zip_memory::Reader zip(backup_);
    const std::string manifest = *zip.read("manifest.json", 1 << 20);
    const std::string payload = *zip.read("payload.enc", 1u << 30);
    for (std::size_t at : {std::size_t(0), std::size_t(11), std::size_t(12), payload.size() / 2,
                           payload.size() - 1}) {
        SCOPED_TRACE(at);
        std::string changed = payload;
        changed[at] = char(changed[at] ^ 0x40);
        const std::string bytes = zip_memory::write(
            {{"payload.enc", changed}, {"manifest.json", manifest}}, zip_memory::Method::deflated);
        EXPECT_EQ(message_of<backup::BackupError>([&] { backup::read_manifest(bytes); }),
                  "Checksum mismatch: the backup file is damaged.");
        EXPECT_EQ(message_of<backup::BackupError>([&] { backup::open_backup(bytes); }),
                  "Checksum mismatch: the backup file is damaged.");
    }
    // The manifest of either product name and format passes the screening.
    for (const char* app : {"Ledger Bay", "Tallyworth"})
        for (int format : {1, 2}) {
            const std::string bytes = with_manifest([&](json& m) {
                m["app"] = app;
                m["format"] = format;
            });
            EXPECT_NO_THROW(backup::read_manifest(bytes)) << app << " " << format;
        }
    const std::string old_plain = zip_memory::write(
        {{"manifest.json", R"({"app": "Tallyworth", "format": 1, "encrypted": false})"}},
        zip_memory::Method::deflated);
    EXPECT_NO_THROW(backup::read_manifest(old_plain));
}

// A new Recovery Key made while a backup was under way moved the data to a new key: the backup
// carried the new key file with a payload for the old key, and opened for no one but a
// passphrase holder. Now the key file must be the key's own, or no backup is made.
TEST_F(Computers, ABackupOfDataReKeyedMeanwhileIsRefused) {
    const std::string rekeyed =
        "The data was re-keyed while the backup was being made; make the backup again.";
    for (const char* between : {"key taken", "key file read"}) {
        SCOPED_TRACE(between);
        vault::unlock(old_db_, OLD_PASSWORD);
        const std::string before = *vault::get_key(old_db_);
        backup::testing::on_build_step([&](std::string_view step) {
            if (step == between)
                rekey::new_recovery(rekey::vault_key_file(), old_db_, OLD_PASSWORD);
        });
        EXPECT_EQ(message_of<backup::BackupError>([&] { backup::build(old_db_); }), rekeyed);
        backup::testing::on_build_step(nullptr);
        ASSERT_NE(*vault::get_key(old_db_), before) << "the data was not re-keyed";

        // Made again, the backup holds the new key file and opens with the password on a new
        // computer.
        const auto again = backup::build(old_db_);
        EXPECT_EQ(again.manifest["vault"]["key_id"], vault::key_id(*vault::get_key(old_db_)));
        vault::forget(old_db_);
        EXPECT_NO_THROW(backup::restore_new_install(new_db_, again.bytes, OLD_PASSWORD));
        EXPECT_EQ(marker_in_new(), MARKER);
        vault::forget(new_db_);
        for (auto& e : fs::directory_iterator(root_ / "new"))
            fs::remove(e.path());
    }
    // A key file of another key altogether is refused the same way.
    const std::string key = vault::unlock(old_db_, OLD_PASSWORD);
    const json kept = vault::load(old_db_);
    json other = kept;
    other["key_id"] = vault::key_id(std::string(32, 'o'));
    vault::save(old_db_, other);
    EXPECT_EQ(message_of<backup::BackupError>(
                  [&] { backup::build(old_db_, std::nullopt, std::nullopt, key); }),
              rekeyed);
    other.erase("key_id");
    vault::save(old_db_, other);
    EXPECT_EQ(message_of<backup::BackupError>([&] { backup::build(old_db_); }), rekeyed);
    vault::save(old_db_, kept);
    EXPECT_NO_THROW(backup::build(old_db_));
    vault::forget(old_db_);
}

// A payload above what a restore reads would be a backup that never opens; GCM over more than an
// int's length would not even seal it all. Such a database is refused before it is copied.
TEST_F(Computers, ADatabaseTooLargeForABackupIsRefusedWithASentence) {
    vault::unlock(old_db_, OLD_PASSWORD);
    const auto size = fs::file_size(old_db_);
    backup::testing::largest_payload(size);
    EXPECT_EQ(message_of<backup::BackupError>([&] { backup::build(old_db_); }),
              "The database is too large for a backup (more than 2 GB), so no backup was made.");
    backup::testing::largest_payload(size + (1u << 17));
    EXPECT_NO_THROW(backup::build(old_db_));
    backup::testing::largest_payload(0);
    EXPECT_NO_THROW(backup::build(old_db_));
    vault::forget(old_db_);
}

} // namespace
} // namespace tw::testing_backup

namespace tw::testing_backup {
namespace {

// Two safety backups with one label in the same second had one name, and the second replaced
// the first: each is now kept, the later ones numbered.
TEST_F(Computers, SafetyBackupsOfOneLabelNeverReplaceEachOther) {
    vault::unlock(old_db_, OLD_PASSWORD);
    const fs::path folder = root_ / "safety";
    std::vector<std::string> written;
    {
        auto c = db::connect(old_db_);
        db::set_setting(c, "backup_local_dir", folder.string());
        for (int i = 0; i < 3; ++i)
            written.push_back(backup::safety_backup(c, old_db_, "before deleting payroll 7"));
    }
    vault::forget(old_db_);
    std::sort(written.begin(), written.end());
    EXPECT_EQ(std::unique(written.begin(), written.end()), written.end());
    int files = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        ++files;
        const std::string name = e.path().filename().string();
        EXPECT_EQ(name.rfind("before-deleting-payroll-7-Tallyworth-backup-", 0), 0u) << name;
        EXPECT_TRUE(name.ends_with(".zip")) << name;
        EXPECT_NO_THROW(backup::open_backup(read_file(e.path()), std::nullopt, OLD_PASSWORD));
    }
    EXPECT_EQ(files, 3);
}

} // namespace
} // namespace tw::testing_backup

namespace tw::testing_backup {
namespace {

// A passphrase wrap that doesn't say its cost is derived at 15; the passphrase is tried as typed
// and then trimmed.
TEST_F(Computers, APassphraseWrapWithoutItsCostIsReadAtFifteen) {
    const std::string key = vault::unlock(old_db_, OLD_PASSWORD);
    vault::forget(old_db_);
    std::string salt;
    for (int i = 0; i < 16; ++i)
        salt += char(0xf0 + i);
    json m = backup::read_manifest(backup_);
    json wrap = backup::seal(backup::pp_kek("a long passphrase", salt, 15), key, "pp-wrap-v1");
    wrap["kdf"] = "scrypt";
    wrap["r"] = 8;
    wrap["p"] = 1;
    wrap["salt"] = crypto::b64encode(salt);
    m["wraps"]["passphrase"] = wrap;
    m["has_passphrase"] = true;
    const auto by = [&](const json& manifest, const std::string& typed) {
        return backup::backup_dk(manifest, std::nullopt, std::nullopt, std::nullopt, typed);
    };
    EXPECT_EQ(by(m, "a long passphrase"), key);
    EXPECT_EQ(by(m, "  a long passphrase "), key);
    EXPECT_THROW(by(m, "a long passphrase!"), backup::WrongCredentials);
    json stated = m;
    stated["wraps"]["passphrase"]["log_n"] = 15;
    EXPECT_EQ(by(stated, "a long passphrase"), key);
    stated["wraps"]["passphrase"]["log_n"] = 14;
    EXPECT_THROW(by(stated, "a long passphrase"), backup::WrongCredentials);
    // A cost or salt that can't be read opens nothing and raises only the credential error.
    for (const auto& [field, value] : std::vector<std::pair<std::string, json>>{
             {"log_n", "15"}, {"log_n", 15.5}, {"salt", "not base64!"}, {"salt", 16}}) {
        json odd = m;
        odd["wraps"]["passphrase"][field] = value;
        EXPECT_THROW(by(odd, "a long passphrase"), backup::WrongCredentials) << field;
    }
}

} // namespace
} // namespace tw::testing_backup

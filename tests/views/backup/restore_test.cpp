// The restore steps of the Backup page: a backup fetched, checked and staged under a token, the
// confirmation's refusals (token, expiry, the box, the current password and its limiter), and
// the staging folder's clean-up, and one confirmation sent twice restoring once.
#include "support/real_app.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "backup/backup.hpp"
#include "backup/staging.hpp"
#include "core/atomic_file.hpp"
#include "core/staged_bytes.hpp"
#include "files/emp_import.hpp"
#include "security/throttle.hpp"
#include "store/setting_keys.hpp"
#include "support/hostile_backups.hpp"
#include "support/peak_memory.hpp"
#include "support/temp_folder.hpp"
#include "support/test_thread.hpp"
#include "views/backup/backup.hpp"
#include "views/backup/restore.hpp"
#include "web/security.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

namespace fs = std::filesystem;
using Flashes = std::vector<std::pair<std::string, std::string>>;
using json = nlohmann::ordered_json;
namespace bv = views::backup_views;

// The limiter's clock held still for a test, the real one given back after it.
struct ClockAt {
    explicit ClockAt(double seconds) { security::testing::set_clock(seconds); }
    ~ClockAt() { security::testing::set_clock(-1); }
};

struct RestorePages : ::testing::Test {
    RealApp real;
    fs::path folder = real.dir.path() / "backups";
    fs::path staging = real.dir.path() / "data" / backup::STAGING_FOLDER;

    void SetUp() override {
        fs::create_directories(folder);
        auto c = db::connect(real.db_path);
        db::set_setting(c, "backup_local_dir", db::Value(folder.string()));
    }
    std::vector<std::string> staged() {
        std::vector<std::string> out;
        std::error_code ec;
        for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec))
            out.push_back(it->path().filename().string());
        return out;
    }
    // Step 1 with a real backup of this installation uploaded; answers the page and its token.
    std::pair<Reply, std::string> start(Browser& b) {
        b.get("/backup/");
        const auto built = backup::build(real.db_path);
        auto r = b.post_file("/backup/restore", "file", "mine.zip", built.bytes, "application/zip");
        const auto at = r.body.find("name=\"token\" value=\"");
        std::string token;
        if (at != std::string::npos)
            token = r.body.substr(at + 20, bv::TOKEN_LENGTH);
        return {r, token};
    }
    Reply confirm(Browser& b, const std::string& fields) {
        return b.post("/backup/restore/confirm", fields);
    }
    std::string confirmed(const std::string& token) {
        return "token=" + token + "&confirm=1&current_password=" + web::url_quote(OWNER_PASSWORD);
    }
    std::set<std::string> safety_copies() {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().starts_with(backup::SAFETY_PREFIX))
                out.insert(e.path().filename().string());
        return out;
    }
    // A setting as the backup file holds it, opened under this installation's key.
    std::string setting_in(const std::string& file, const std::string& key) {
        const auto dk = vault::get_key(real.db_path);
        const auto opened = backup::open_backup(tw::testing::read_file(folder / file), std::nullopt,
                                                std::nullopt, std::nullopt, *dk);
        const std::string scratch = backup::staged_db(opened, *dk);
        std::string value;
        {
            auto c = db::connect(scratch, *dk);
            value = db::get_setting(c, key);
        }
        backup::remove(scratch);
        return value;
    }
};

TEST(RestorableServerName, OnlyAZipNameWithoutAFolder) {
    struct Case {
        const char* name;
        bool ok;
    };
    for (const auto& c : std::vector<Case>{{"Tallyworth-backup-20261027-120000.zip", true},
                                           {"any.zip", true},
                                           {".zip", false},
                                           {"..", false},
                                           {".", false},
                                           {"notes.txt", false},
                                           {"a/b.zip", false},
                                           {"..\\b.zip", false},
                                           {"backup.ZIP", false},
                                           {"", false}})
        EXPECT_EQ(bv::restorable_server_name(c.name), c.ok) << c.name;
}

TEST_F(RestorePages, StepOneRefusesWhatIsNoBackupAndStagesNothing) {
    auto b = real.as();
    b.get("/backup/");
    struct Case {
        std::string fields;
        std::string said;
    };
    const std::string db_file = (real.dir.path() / "data" / "payroll.db").string();
    for (const auto& c :
         std::vector<Case>{{"x=1", "Cannot restore: Choose a backup file."},
                           {"local=" + web::url_quote("../data/payroll.db"),
                            "Cannot restore: Backup file not found in the backup folder."},
                           {"local=" + web::url_quote(db_file),
                            "Cannot restore: Backup file not found in the backup folder."},
                           {"local=Tallyworth-backup-20261027-120000.zip",
                            "Cannot restore: Backup file not found in the backup folder."}}) {
        auto r = b.post("/backup/restore", c.fields);
        EXPECT_EQ(r.status, 302) << c.fields;
        EXPECT_EQ(r.location(), "/backup/");
        EXPECT_EQ(real.flashes(b), (Flashes{{c.said, "error"}})) << c.fields;
    }
    auto r =
        b.post_file("/backup/restore", "file", "notes.zip", "not a zip at all", "application/zip");
    EXPECT_EQ(r.status, 302);
    const auto flashes = real.flashes(b);
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_TRUE(flashes[0].first.starts_with("Cannot restore: ")) << flashes[0].first;
    EXPECT_TRUE(staged().empty());
}

TEST_F(RestorePages, AServerNameThatIsNoZipFileIsNeverFetched) {
    auto c = db::connect(real.db_path);
    db::set_setting(c, "backup_remote_url", db::Value("https://127.0.0.1:1/none/"));
    auto b = real.as();
    b.get("/backup/");
    b.post("/backup/restore", "remote=" + web::url_quote("x/.."));
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"Cannot restore: Backup file not found on the server.", "error"}}));
}

TEST_F(RestorePages, StepOneShowsWhatTheBackupHoldsAndStagesItUnderAToken) {
    auto b = real.as();
    auto [r, token] = start(b);
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "Restore this backup?"));
    EXPECT_TRUE(has(r.body, "<dd>mine.zip</dd>"));
    EXPECT_TRUE(has(r.body, "This backup was made with this installation's key"));
    ASSERT_EQ(token.size(), bv::TOKEN_LENGTH);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    EXPECT_EQ(staged(), (std::vector<std::string>{token + ".zip"}));
    EXPECT_EQ(fs::status(staging / (token + ".zip")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A backup picked from the folder by its name.
    const auto built = backup::build(real.db_path);
    backup::save_file(built, folder.string());
    b.get("/backup/");
    auto picked = b.post("/backup/restore", "local=" + web::url_quote(built.file_name));
    ASSERT_EQ(picked.status, 200);
    EXPECT_TRUE(has(picked.body, "<dd>" + built.file_name + "</dd>"));
    EXPECT_EQ(staged().size(), 2u);
}

// A disk that takes no more while the upload is sealed for its wait: the page says so, and
// nothing waits, not even a part file.
TEST_F(RestorePages, AnUploadTheDiskCannotHoldIsToldAndNothingWaits) {
    auto b = real.as();
    b.get("/backup/");
    const auto built = backup::build(real.db_path);
    atomic_file::testing::fail_after(1000);
    auto r = b.post_file("/backup/restore", "file", "mine.zip", built.bytes, "application/zip");
    atomic_file::testing::fail_after(std::string::npos);
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/backup/");
    EXPECT_EQ(real.flashes(b), (Flashes{{"Cannot restore: Input/output error", "error"}}));
    EXPECT_TRUE(staged().empty());
}

// A backup waiting for its confirmation counts toward the one bound of what is kept between
// pages, with the imports' staged files: the oldest kept makes way for it, and its count ends
// with its copy.
TEST_F(RestorePages, AWaitingBackupCountsTowardTheOneBoundOfWhatIsKept) {
    tw::emp_import::clear_all();
    // A file in memory as large as the whole bound (its own bound for memory let out to it).
    tw::staged_bytes::testing::set_memory_bound(tw::staged_bytes::MAX_BYTES);
    tw::Grid big{{"Gross"}, {"1"}};
    big.reserve(2, 2, tw::staged_bytes::MAX_BYTES - 4096 - 1024);
    const std::string pay = tw::emp_import::stage(1, "pay.csv", std::move(big));
    ASSERT_TRUE(tw::emp_import::get(pay, 1));
    auto b = real.as();
    auto [r, token] = start(b);
    ASSERT_EQ(r.status, 200);
    EXPECT_FALSE(tw::emp_import::get(pay, 1)); // the earlier-pay file made way
    const std::uint64_t waiting = tw::staged_bytes::held();
    EXPECT_LE(waiting, tw::staged_bytes::MAX_BYTES);
    backup::purge_staging(real.db_path);
    EXPECT_LT(tw::staged_bytes::held(), waiting);
    tw::staged_bytes::testing::set_memory_bound(0);
}

TEST_F(RestorePages, StepTwoRefusesABadTokenAnExpiredOneAndAnUntickedBox) {
    auto b = real.as();
    auto [r, token] = start(b);
    ASSERT_EQ(token.size(), bv::TOKEN_LENGTH);
    for (const std::string bad : {"", "..", "abc.zip", "../payroll", "a%2Fb"}) {
        auto refused = confirm(b, "token=" + web::url_quote(bad) + "&confirm=1");
        EXPECT_EQ(refused.status, 302) << bad;
        EXPECT_EQ(refused.location(), "/backup/") << bad;
        EXPECT_TRUE(real.flashes(b).empty()) << bad;
    }
    auto unticked = confirm(b, "token=" + token + "&current_password=x");
    EXPECT_EQ(unticked.status, 302);
    EXPECT_EQ(real.flashes(b), (Flashes{{bv::TICK_TO_CONFIRM, "error"}}));
    EXPECT_EQ(staged().size(), 1u) << "the staged copy waits for the tick";

    auto unknown = confirm(b, "token=0123456789abcdef01234567&confirm=1");
    EXPECT_EQ(unknown.status, 302);
    EXPECT_EQ(real.flashes(b), (Flashes{{bv::EXPIRED, "error"}}));

    // More than an hour after step 1 the copy is gone and the request has expired.
    const fs::path file = staging / (token + ".zip");
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(3601));
    auto late = confirm(b, "token=" + token +
                               "&confirm=1&current_password=" + web::url_quote(OWNER_PASSWORD));
    EXPECT_EQ(late.status, 302);
    EXPECT_EQ(real.flashes(b), (Flashes{{bv::EXPIRED, "error"}}));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(RestorePages, AWrongCurrentPasswordCountsWithSignInAndTheWaitComesBeforeAnyCheck) {
    const ClockAt clock(1000000.0);
    auto b = real.as();
    auto [r, token] = start(b);
    ASSERT_EQ(token.size(), bv::TOKEN_LENGTH);
    const std::string wrong = "token=" + token + "&confirm=1&current_password=wrong-password";
    for (int i = 0; i < 5; ++i) {
        auto again = confirm(b, wrong);
        ASSERT_EQ(again.status, 200) << i;
        EXPECT_TRUE(has(again.body, escaped(bv::WRONG_CURRENT))) << i;
        EXPECT_TRUE(has(again.body, "<dd>the same file</dd>")) << i;
        EXPECT_TRUE(has(again.body, "value=\"" + token + "\"")) << i;
    }
    // The fifth wrong try set a wait: even the right password is not looked at.
    auto waiting = confirm(b, "token=" + token +
                                  "&confirm=1&current_password=" + web::url_quote(OWNER_PASSWORD));
    ASSERT_EQ(waiting.status, 200);
    EXPECT_TRUE(has(waiting.body, "Too many wrong tries. Wait 30 seconds and try again."));
    EXPECT_EQ(staged().size(), 1u);
    // Sign-in from this computer waits too.
    EXPECT_GT(security::state(*real.app)->limiter.wait().count(), 0);
}

TEST_F(RestorePages, ARestoreTakesTheDataBackKeepsTheSignInAndRecordsIt) {
    auto b = real.as();
    auto [r, token] = start(b);
    ASSERT_EQ(token.size(), bv::TOKEN_LENGTH);
    // Made after the backup: gone once it is restored.
    real.insert("INSERT INTO app_settings (key, value) VALUES ('after_the_backup', '1')");
    auto done = confirm(b, "token=" + token +
                               "&confirm=1&current_password=" + web::url_quote(OWNER_PASSWORD));
    ASSERT_EQ(done.status, 302);
    EXPECT_EQ(done.location(), "/");
    const auto flashes = real.flashes(b);
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_EQ(flashes[0].second, "success");
    EXPECT_TRUE(flashes[0].first.starts_with("Restored the backup from ")) << flashes[0].first;
    EXPECT_TRUE(has(flashes[0].first, backup::SAFETY_PREFIX)) << flashes[0].first;
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM app_settings WHERE key = 'after_the_backup'"), 0);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE kind = 'restore' AND entity = "
                         "'backup' AND note LIKE 'Restored the backup made %(safety copy: "
                         "Tallyworth-before-restore-%.zip)'"),
              1);
    EXPECT_TRUE(staged().empty());
    bool safety = false;
    for (const auto& e : fs::directory_iterator(folder))
        safety = safety || e.path().filename().string().starts_with(backup::SAFETY_PREFIX);
    EXPECT_TRUE(safety);
    // Still signed in, with the same password.
    EXPECT_EQ(b.get("/backup/").status, 200);
    EXPECT_TRUE(vault::verify_password(real.db_path, OWNER_PASSWORD));
}

TEST_F(RestorePages, OneConfirmationPostedTwiceAtOnceRestoresOnceAndTellsTheOther) {
    for (int round = 0; round < 3; ++round) {
        auto b = real.as();
        auto [r, token] = start(b);
        ASSERT_EQ(token.size(), bv::TOKEN_LENGTH);
        const std::string marker = "made after the backup, round " + std::to_string(round);
        {
            auto c = db::connect(real.db_path);
            db::set_setting(c, "after_the_backup", db::Value(marker));
        }
        const auto before = safety_copies();
        std::vector<Browser> clicks = {b, b};
        std::vector<Reply> replies(2);
        std::barrier go(2);
        std::vector<tw::testing::TestThread> threads;
        for (std::size_t i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                const std::string fields = confirmed(token);
                go.arrive_and_wait();
                replies[i] = confirm(clicks[i], fields);
            });
        for (auto& t : threads)
            t.join();
        Flashes said = real.flashes(clicks[0]);
        for (auto& f : real.flashes(clicks[1]))
            said.push_back(f);
        for (const auto& reply : replies) {
            EXPECT_EQ(reply.status, 302) << "round " << round;
            EXPECT_EQ(reply.location(), "/") << "round " << round;
        }
        // One safety copy, holding the data as it was before the restore.
        std::vector<std::string> made;
        for (const auto& name : safety_copies())
            if (!before.contains(name))
                made.push_back(name);
        ASSERT_EQ(made.size(), 1u) << "round " << round;
        EXPECT_EQ(setting_in(made[0], "after_the_backup"), marker) << "round " << round;
        EXPECT_EQ(real.setting("after_the_backup"), "") << "round " << round;
        EXPECT_EQ(
            std::count(said.begin(), said.end(), Flashes::value_type{bv::JUST_RESTORED, "info"}), 1)
            << "round " << round;
        const std::string done = "Restored the backup from ";
        EXPECT_TRUE(std::all_of(said.begin(), said.end(),
                                [&](const auto& f) {
                                    return f.first == bv::JUST_RESTORED ||
                                           (f.first.starts_with(done) && has(f.first, made[0]) &&
                                            f.second == "success");
                                }))
            << "round " << round;
        // The backup holds the rows of the rounds before; this round's restore adds one.
        EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE kind = 'restore'"), round + 1)
            << "round " << round;
        EXPECT_TRUE(staged().empty()) << "round " << round;
    }
}

TEST_F(RestorePages, AConfirmationSentAgainAfterItsRestoreIsToldItWasJustDone) {
    auto b = real.as();
    auto [r, token] = start(b);
    ASSERT_EQ(token.size(), bv::TOKEN_LENGTH);
    Browser other = b; // a second window holding the same confirmation page
    ASSERT_EQ(confirm(b, confirmed(token)).location(), "/");
    const auto first = real.flashes(b);
    ASSERT_EQ(first.size(), 1u);
    const auto copies = safety_copies();
    ASSERT_EQ(copies.size(), 1u);

    const auto again = confirm(other, confirmed(token));
    EXPECT_EQ(again.status, 302);
    EXPECT_EQ(again.location(), "/");
    EXPECT_EQ(real.flashes(other), (Flashes{{bv::JUST_RESTORED, "info"}, first[0]}));
    EXPECT_EQ(safety_copies(), copies);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE kind = 'restore'"), 1);
    // A token this run never restored is still only expired.
    confirm(other, confirmed("0123456789abcdef01234567"));
    EXPECT_EQ(real.flashes(other), (Flashes{{bv::EXPIRED, "error"}}));
}

// The system's temporary folder pointed at an empty one for a test, the old one given back.
struct TempFolderAt {
    explicit TempFolderAt(const std::string& dir) {
        if (const char* v = std::getenv("TMPDIR"))
            old = v;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TempFolderAt() {
        if (old)
            ::setenv("TMPDIR", old->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    std::optional<std::string> old;
};

TEST_F(RestorePages, ScratchCopiesStayInTheDataFoldersOwnFolderAndAStartSweepsIt) {
    const fs::path scratch = backup::scratch_dir(real.db_path);
    ASSERT_TRUE(fs::is_directory(scratch)) << "made at start";
    // A leftover of a stop, in a folder someone opened to others.
    std::ofstream(scratch / "lb-0123456789abcdef.db") << "encrypted pages";
    fs::create_directory(scratch / "lb-left");
    ::chmod(scratch.c_str(), 0755);
    real.app->services.resume(real.db_path);
    EXPECT_TRUE(fs::is_empty(scratch));
    struct stat st {};
    ASSERT_EQ(::stat(scratch.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    tw::testing::TempDir system_temp{"tw-systemp-"};
    const TempFolderAt at(system_temp.path().string());
    ASSERT_EQ(fs::temp_directory_path(), system_temp.path());
    // A copy made and deleted again leaves nothing to see afterwards: its making is watched.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, system_temp.path().c_str(), IN_CREATE), 0);
    auto b = real.as();
    b.get("/backup/");
    b.post("/backup/", "action=now&backup_local_enabled=1&backup_local_dir=" +
                           web::url_quote(folder.string()) + "&backup_keep=30");
    EXPECT_FALSE(fs::is_empty(folder)) << "a backup was made";
    auto [r, token] = start(b);
    ASSERT_EQ(token.size(), bv::TOKEN_LENGTH);
    auto done = confirm(b, "token=" + token +
                               "&confirm=1&current_password=" + web::url_quote(OWNER_PASSWORD));
    ASSERT_EQ(done.status, 302);
    EXPECT_EQ(done.location(), "/");
    std::vector<std::string> made;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
        for (ssize_t off = 0; off < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + off);
            made.push_back(e->len ? e->name : "?");
            off += ssize_t(sizeof(inotify_event) + e->len);
        }
    ::close(watch);
    EXPECT_EQ(made, std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(system_temp.path()));
    EXPECT_TRUE(fs::is_empty(scratch));
}

TEST_F(RestorePages, AnotherInstallationsBackupOpensWithThePasswordItWasMadeWith) {
    const std::string other =
        tw::testing::read_file(fs::path(TW_SOURCE_DIR) / "tests" / "backup" / "data" /
                               "Tallyworth-backup-20261217-220644.zip");
    auto b = real.as();
    b.get("/backup/");
    auto r = b.post_file("/backup/restore", "file", "other.zip", other, "application/zip");
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "This backup was made with another key"));
    const auto at = r.body.find("name=\"token\" value=\"");
    ASSERT_NE(at, std::string::npos);
    const std::string token = r.body.substr(at + 20, bv::TOKEN_LENGTH);
    const std::string sure =
        "token=" + token + "&confirm=1&current_password=" + web::url_quote(OWNER_PASSWORD);
    // Without that installation's password: refused, and the same confirmation again.
    auto again = confirm(b, sure);
    ASSERT_EQ(again.status, 200);
    EXPECT_TRUE(has(again.body, "Restore failed, nothing was changed: ")) << again.body.size();
    EXPECT_TRUE(has(again.body, "value=\"" + token + "\""));
    EXPECT_EQ(staged().size(), 1u);
    auto done = confirm(b, sure + "&backup_password=" + web::url_quote("Cedar-Lantern-Harbor-71"));
    ASSERT_EQ(done.status, 302);
    EXPECT_EQ(done.location(), "/");
    const auto flashes = real.flashes(b);
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_TRUE(flashes[0].first.starts_with("Restored the backup from 12/17/2026 10:06 PM EST."))
        << flashes[0].first;
    // Still signed in, and this installation's password still opens the data.
    auto page = b.get("/backup/");
    EXPECT_TRUE(real.flashes(b).empty());
    EXPECT_EQ(page.status, 200) << page.location();
    EXPECT_TRUE(vault::verify_password(real.db_path, OWNER_PASSWORD));
}

TEST_F(RestorePages, TheStagingFolderLosesHourOldCopiesAndPurgeEmptiesIt) {
    fs::create_directories(staging);
    const auto now = fs::file_time_type::clock::now();
    for (const auto& [name, age] : std::vector<std::pair<std::string, int>>{
             {"old.zip", 3601}, {"fresh.zip", 3500}, {"new.zip", 0}}) {
        tw::testing::write_file(staging / name, "staged bytes");
        fs::last_write_time(staging / name, now - std::chrono::seconds(age));
    }
    EXPECT_EQ(bv::staging_dir(real.db_path), staging);
    auto left = staged();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"fresh.zip", "new.zip"}));
    backup::purge_staging(real.db_path);
    EXPECT_TRUE(staged().empty());
    EXPECT_TRUE(fs::is_directory(staging));
}

TEST_F(RestorePages, SameKeyOnlyForACurrentFormatBackupOfTheKeyHeldNow) {
    const auto built = backup::build(real.db_path);
    EXPECT_TRUE(bv::same_key(built.manifest, real.db_path));
    auto other = built.manifest;
    other["key_id"] = "0000";
    EXPECT_FALSE(bv::same_key(other, real.db_path));
    auto older = built.manifest;
    older["format"] = backup::LEGACY_FORMAT;
    EXPECT_FALSE(bv::same_key(older, real.db_path));
    EXPECT_FALSE(bv::same_key(built.manifest, real.db_path + ".elsewhere"));
}

// An older backup with its database in clear, uploaded: it waits sealed, so nothing under the
// program's folders reads as a database or holds the SSN it carries, and it still restores.
TEST_F(RestorePages, AnOldUnencryptedUploadNeverWaitsInTheClear) {
    const std::string ssn = "321-54-9876";
    const fs::path made = real.dir.path() / "made-elsewhere" / "old.db";
    fs::create_directories(made.parent_path());
    {
        db::Connection c = db::sqlc_connect(made.string());
        c.execute_script("CREATE TABLE companies (id INTEGER PRIMARY KEY, name TEXT);"
                         "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT);"
                         "INSERT INTO companies (id, name) VALUES (1, 'Harbor Bakery');"
                         "INSERT INTO app_settings VALUES ('test_marker', '" +
                         ssn + "');");
        c.close();
    }
    const std::string image = tw::testing::read_file(made);
    fs::remove_all(made.parent_path());
    ASSERT_NE(image.find(ssn), std::string::npos);
    // Stored, not deflated: the upload itself holds the database's bytes as they are.
    const std::string upload = tw::testing::unencrypted_backup(image, zip_memory::Method::stored);
    const std::string header("SQLite format 3\0", 16);
    ASSERT_NE(upload.find(header), std::string::npos);

    auto in_the_clear = [&] {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(real.dir.path()))
            if (e.is_regular_file()) {
                const std::string bytes = tw::testing::read_file(e.path());
                if (bytes.find(header) != std::string::npos || bytes.find(ssn) != std::string::npos)
                    found.push_back(e.path().string());
            }
        return found;
    };
    auto b = real.as();
    b.get("/backup/");
    auto r = b.post_file("/backup/restore", "file", "old.zip", upload, "application/zip");
    ASSERT_EQ(r.status, 200);
    const auto at = r.body.find("name=\"token\" value=\"");
    ASSERT_NE(at, std::string::npos);
    const std::string token = r.body.substr(at + 20, bv::TOKEN_LENGTH);
    EXPECT_EQ(staged(), (std::vector<std::string>{token + ".zip"}));
    EXPECT_EQ(in_the_clear(), std::vector<std::string>{});

    auto done = confirm(b, confirmed(token));
    ASSERT_EQ(done.status, 302);
    EXPECT_EQ(done.location(), "/");
    EXPECT_EQ(
        real.count("SELECT COUNT(*) FROM app_settings WHERE key = 'test_marker' AND value = '" +
                   ssn + "'"),
        1);
    EXPECT_EQ(in_the_clear(), std::vector<std::string>{});
}

// A staged upload sealed under a data key the data no longer has can't be restored: it is said
// to have expired, and it goes.
TEST_F(RestorePages, AStagedUploadThatNoLongerOpensHasExpired) {
    auto b = real.as();
    auto [r, token] = start(b);
    ASSERT_EQ(token.size(), bv::TOKEN_LENGTH);
    backup::stage((staging / (token + ".zip")).string(), "a backup", std::string(32, 'x'), token);
    auto refused = confirm(b, confirmed(token));
    EXPECT_EQ(refused.status, 302);
    EXPECT_EQ(real.flashes(b), (Flashes{{bv::EXPIRED, "error"}}));
    EXPECT_TRUE(staged().empty());
}

// Crafted uploads that claim a gigabyte are refused by the real pages within a small bound of
// memory, the live heap counted at every allocation.
TEST_F(RestorePages, HostileUploadsAreRefusedWithinASmallBoundOfMemory) {
    auto b = real.as();
    b.get("/backup/");
    const std::string payload = tw::testing::payload_claiming_a_gigabyte();
    const std::string database = tw::testing::database_claiming_a_gigabyte();
    const auto growth = tw::testing::peak_heap_growth([&] {
        b.post_file("/backup/restore", "file", "claims.zip", payload, "application/zip");
        auto r = b.post_file("/backup/restore", "file", "old.zip", database, "application/zip");
        const auto at = r.body.find("name=\"token\" value=\"");
        if (at != std::string::npos)
            confirm(b, confirmed(r.body.substr(at + 20, bv::TOKEN_LENGTH)));
    });
    ASSERT_TRUE(growth);
    EXPECT_LT(*growth, std::uint64_t(48) << 20) << (*growth >> 20) << " MB";
    // the first refusal was shown on the confirmation page the second upload opened
    EXPECT_EQ(real.flashes(b),
              (Flashes{{std::string("Restore failed, nothing was changed: ") + backup::DAMAGED,
                        "error"}}));

    // What the pages say, each one alone.
    b.post_file("/backup/restore", "file", "claims.zip", payload, "application/zip");
    EXPECT_EQ(real.flashes(b),
              (Flashes{{std::string("Cannot restore: ") + backup::DAMAGED, "error"}}));
    auto r = b.post_file("/backup/restore", "file", "old.zip", database, "application/zip");
    const auto at = r.body.find("name=\"token\" value=\"");
    ASSERT_NE(at, std::string::npos);
    confirm(b, confirmed(r.body.substr(at + 20, bv::TOKEN_LENGTH)));
    EXPECT_EQ(real.flashes(b),
              (Flashes{{std::string("Restore failed, nothing was changed: ") + backup::DAMAGED,
                        "error"}}));
}

// After a restore the Backup page says when the restored backup was made, as a date and time
// people read, and asks once whether its backup folder stays, new places being the default.
TEST_F(RestorePages, AfterARestoreThePageSaysTheRestoredBackupsTimeAndAsksAboutItsPlaces) {
    {
        auto c = db::connect(real.db_path);
        db::set_setting(c, "backup_last_success_at", "2026-12-17 13:38:31");
    }
    const auto built = backup::build(real.db_path);
    const std::string made = built.manifest["created_at"].get<std::string>();
    ASSERT_EQ(made.size(), 19u);
    // On a 12-hour clock to the minute, Michigan's zone named (the company's; EST or EDT).
    const int hour = std::stoi(made.substr(11, 2));
    const std::string shown = made.substr(5, 2) + "/" + made.substr(8, 2) + "/" +
                              made.substr(0, 4) + " " +
                              std::to_string(hour % 12 == 0 ? 12 : hour % 12) + ":" +
                              made.substr(14, 2) + (hour < 12 ? " AM E" : " PM E");
    {
        // This computer's server since: the restored data's places are not its own.
        auto c = db::connect(real.db_path);
        db::set_setting(c, "backup_remote_url", db::Value("https://dav.example.com/new-office/"));
    }
    auto b = real.as();
    b.get("/backup/");
    auto r = b.post_file("/backup/restore", "file", "mine.zip", built.bytes, "application/zip");
    const auto at = r.body.find("name=\"token\" value=\"");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(confirm(b, confirmed(r.body.substr(at + 20, bv::TOKEN_LENGTH))).status, 302);
    real.flashes(b);

    auto page = b.get("/backup/");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "Last backup " + shown)) << shown;
    EXPECT_FALSE(has(page.body, "13:38:31"));
    EXPECT_FALSE(has(page.body, made.substr(11))) << "no seconds, no 24-hour clock";
    EXPECT_TRUE(has(page.body, "id=\"backup-places\""));
    EXPECT_TRUE(has(page.body, "id=\"f_places_new\" name=\"places\" value=\"new\" checked"));
    EXPECT_FALSE(has(page.body, "value=\"keep\" checked"));

    // A post without a choice changes nothing and says so.
    b.post("/backup/", "action=places");
    EXPECT_EQ(real.flashes(b), (Flashes{{bv::PLACES_UNCHOSEN, "error"}}));
    EXPECT_TRUE(has(b.get("/backup/").body, "id=\"backup-places\""));

    b.post("/backup/", "action=places&places=keep");
    EXPECT_EQ(real.flashes(b), (Flashes{{bv::PLACES_KEPT, "success"}}));
    EXPECT_FALSE(has(b.get("/backup/").body, "id=\"backup-places\""));
    auto c = db::connect(real.db_path);
    EXPECT_EQ(db::get_setting(c, "backup_local_dir"), folder.string());
}

// The question is answered once: a second window still showing it, or the answer posted again,
// never wipes the places the owner has set since.
TEST_F(RestorePages, AnAnswerToTheRestoredPlacesAfterTheFirstChangesNothing) {
    {
        auto c = db::connect(real.db_path);
        db::set_setting(c, "backup_remote_url", db::Value("https://dav.example.com/old-office/"));
        db::set_setting(c, setting_keys::BACKUP_PLACES_TO_CONFIRM, db::Value("1"));
    }
    auto b = real.as();
    ASSERT_TRUE(has(b.get("/backup/").body, "id=\"backup-places\""));
    b.post("/backup/", "action=places&places=keep");
    EXPECT_EQ(real.flashes(b), (Flashes{{bv::PLACES_KEPT, "success"}}));
    {
        // The owner moves the backups meanwhile, in this window.
        auto c = db::connect(real.db_path);
        db::set_setting(c, "backup_remote_url", db::Value("https://dav.example.com/new-office/"));
    }

    // The other window's "Choose new places", posted after the first answer.
    b.post("/backup/", "action=places&places=new");
    EXPECT_EQ(real.flashes(b), (Flashes{{bv::PLACES_ANSWERED, "warning"}}));
    auto c = db::connect(real.db_path);
    EXPECT_EQ(db::get_setting(c, "backup_remote_url"), "https://dav.example.com/new-office/");
    EXPECT_EQ(db::get_setting(c, "backup_local_dir"), folder.string());
    EXPECT_EQ(db::get_setting(c, setting_keys::BACKUP_PLACES_TO_CONFIRM), "");
}

// The same uploads again and again, real and crafted: once the first passes have filled the
// caches a page keeps, a pass leaves no more live heap than the one before it.
TEST_F(RestorePages, RepeatedUploadsHoldNoMoreLiveHeapPassAfterPass) {
    Browser b = real.as();
    b.get("/backup/");
    const std::vector<std::string> files = {
        backup::build(real.db_path).bytes,
        tw::testing::payload_claiming_packed_gigabyte(),
        tw::testing::database_claiming_packed(std::string(12000, 'd')),
        tw::testing::manifest_of_brackets(900000),
        tw::testing::database_bomb(96),
        "not a zip at all",
    };
    std::vector<std::size_t> after;
    for (int pass = 0; pass < 4; ++pass) {
        for (int i = 0; i < 24; ++i) {
            const auto r = b.post_file("/backup/restore", "file", "mine.zip",
                                       files[std::size_t(i) % files.size()], "application/zip");
            ASSERT_TRUE(r.status == 200 || r.status == 302) << r.status;
        }
        after.push_back(tw::testing::live_heap_bytes());
    }
    std::printf("[ restore uploads ] live heap after each pass of 24: %.2f %.2f %.2f %.2f MB\n",
                double(after[0]) / 1e6, double(after[1]) / 1e6, double(after[2]) / 1e6,
                double(after[3]) / 1e6);
    EXPECT_LT(after[3], after[1] + (std::size_t(1) << 20));
}

} // namespace

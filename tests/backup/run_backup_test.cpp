// A backup run: each outcome with its log row and the backup_last_* settings, over a temporary
// local folder and loopback servers of the test's own (servers/dav_server.py for WebDAV,
// servers/ftp_server.py for FTPS); numbered names, pruning after the save, the log's cut, a
// locked program, and a database that stays busy.
#include "backup_run_fixture.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "backup/backup.hpp"
#include "backup/remote.hpp"
#include "backup/run_backup.hpp"
#include "core/atomic_file.hpp"
#include "store/secretbox.hpp"
#include "support/child_process.hpp"
#include "support/free_port.hpp"
#include "support/test_thread.hpp"

namespace tw {
namespace {

using testing::read_file;
using testing::write_file;
using testing_backup::BackupDb;
namespace fs = std::filesystem;

// servers/dav_server.py over plain HTTP on loopback, its folder /dav/b/.
class DavServer {
public:
    DavServer() {
        fs::create_directories(folder());
        fs::create_directories(dir_.path() / "state");
        pid_ = testing::spawn_logged(
            {"/usr/bin/python3", TW_SOURCE_DIR "/tests/backup/servers/dav_server.py", "--root",
             (dir_.path() / "root").string(), "--state", (dir_.path() / "state").string()},
            dir_.path() / "server.log");
        const auto port_file = dir_.path() / "state" / "port";
        tw::testing::wait_until_ready(pid_, port_file, dir_.path() / "server.log",
                                      "the test WebDAV server");
        port_ = std::stoi(read_file(port_file));
    }
    ~DavServer() { testing::stop_child(pid_); }
    DavServer(const DavServer&) = delete;
    DavServer& operator=(const DavServer&) = delete;

    fs::path folder() const { return dir_.path() / "root" / "dav" / "b"; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/dav/b/"; }
    void faults(const nlohmann::json& f) const {
        write_file(dir_.path() / "state" / "faults.part",
                   f.is_null() ? std::string("{}") : f.dump());
        fs::rename(dir_.path() / "state" / "faults.part", dir_.path() / "state" / "faults.json");
    }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder()))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    testing::TempDir dir_{"tw-run-dav-"};
    pid_t pid_ = -1;
    int port_ = 0;
};

struct Row {
    std::string destination, status, message, file_name, reason;
    std::int64_t size = 0;
};

class BackupRun : public BackupDb {
protected:
    std::int64_t seen = 0;

    // The log rows added since the last call, oldest first.
    std::vector<Row> new_rows() {
        auto c = conn();
        std::vector<Row> out;
        for (const auto& r : c.query("SELECT id, destination, status, message, file_name, "
                                     "reason, size FROM backup_log WHERE id > ? ORDER BY id",
                                     {seen})) {
            out.push_back({r.text("destination"), r.text("status"), r.text("message"),
                           r.text("file_name"), r.text("reason"), r.integer("size")});
            seen = r.integer("id");
        }
        return out;
    }
    backup::RunResult run(const std::string& reason = "manual",
                          std::optional<std::chrono::system_clock::time_point> now = {}) {
        auto c = conn();
        return backup::run_backup(c, db_path, reason, now);
    }
    void seal(const std::string& key, const std::string& secret) {
        auto c = conn();
        db::set_setting(c, key, secretbox::encrypt(c, secret));
    }
};

std::chrono::system_clock::time_point moment(int y, unsigned m, unsigned d, int hh, int mm) {
    using namespace std::chrono;
    // A moment whose local reading is the same calendar day: the name's stamp is read back.
    return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm};
}

// One table over a temporary folder and a loopback WebDAV server: which outcomes a run has, in
// which order, whether it is ok, and whether backup_last_success_at moves.
TEST_F(BackupRun, EachOutcomeIsLoggedAndTheLastSuccessMovesOnlyWhenACopyIsSomewhere) {
    DavServer dav;
    const std::string blocked = dir.file("a-file");
    std::ofstream(blocked) << "not a folder";
    struct Case {
        const char* what;
        std::map<std::string, std::string> settings;
        nlohmann::json faults;
        std::vector<std::pair<std::string, std::string>> rows; // destination, status
        bool ok;
        bool success_moves;
        std::vector<std::string> message_starts;
    };
    const std::string here = folder.string();
    // An old backup on the server that the keep rule of one would remove.
    write_file(dav.folder() / "Tallyworth-backup-20200101-000000.zip", "old");
    const std::vector<Case> cases = {
        {"both off",
         {{"backup_local_enabled", "0"}, {"backup_remote_enabled", "0"}},
         {},
         {{"none", "failed"}},
         false,
         false,
         {"No backup destination is turned on."}},
        {"a passphrase that won't open; both copies made",
         {{"backup_local_enabled", "1"},
          {"backup_remote_enabled", "1"},
          {"backup_remote_url", dav.url()},
          {"backup_passphrase_enc", "dk1:not-a-sealed-value"}},
         {},
         {{"encryption", "failed"}, {"local", "ok"}, {"server", "ok"}},
         false,
         true,
         {"", "Saved Tallyworth-backup-", "Uploaded Tallyworth-backup-"}},
        {"the local folder can't be made; the server still takes it",
         {{"backup_local_dir", blocked + "/inside"}, {"backup_passphrase_enc", ""}},
         {},
         {{"local", "failed"}, {"server", "ok"}},
         false,
         true,
         {"Could not write to " + blocked + "/inside (Not a directory)",
          "Uploaded Tallyworth-backup-"}},
        {"pruning the server fails: the upload still counts",
         {{"backup_local_dir", here}, {"backup_keep", "1"}, {"backup_history", "0"}},
         {{"status", {{"DELETE", 403}}}},
         {{"local", "ok"}, {"server", "ok"}},
         true,
         true,
         {"Saved Tallyworth-backup-", "Uploaded Tallyworth-backup-"}},
        {"the server turned on without an address",
         {{"backup_remote_url", ""}, {"backup_keep", "30"}},
         {},
         {{"local", "ok"}, {"server", "failed"}},
         false,
         true,
         {"Saved Tallyworth-backup-", "Enter the online server address first."}},
    };
    for (const auto& c : cases) {
        for (const auto& [k, v] : c.settings)
            set(k, v);
        dav.faults(c.faults);
        set("backup_last_success_at", "2020-01-01 00:00:00");
        const auto result = run();
        const auto rows = new_rows();
        ASSERT_EQ(rows.size(), c.rows.size()) << c.what;
        ASSERT_EQ(result.results.size(), c.rows.size()) << c.what;
        std::string joined;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].destination, c.rows[i].first) << c.what;
            EXPECT_EQ(rows[i].status, c.rows[i].second) << c.what;
            EXPECT_EQ(result.results[i].destination, c.rows[i].first) << c.what;
            EXPECT_EQ(rows[i].message, result.results[i].message) << c.what;
            EXPECT_EQ(rows[i].message.rfind(c.message_starts[i], 0), 0u)
                << c.what << ": " << rows[i].message;
            EXPECT_EQ(rows[i].file_name, result.file_name) << c.what;
            EXPECT_EQ(rows[i].reason, "manual");
            joined += (i ? "; " : "") + rows[i].message;
        }
        EXPECT_EQ(result.ok, c.ok) << c.what;
        EXPECT_EQ(setting("backup_last_status"), c.ok ? "ok" : "failed") << c.what;
        EXPECT_EQ(setting("backup_last_message"), joined) << c.what;
        EXPECT_EQ(setting("backup_last_success_at") != "2020-01-01 00:00:00", c.success_moves)
            << c.what;
        // The moment with its offset: "2026-06-15T12:00:00-04:00".
        EXPECT_EQ(setting("backup_last_at").size(), 25u) << c.what;
        EXPECT_EQ(setting("backup_last_at")[10], 'T') << c.what;
        EXPECT_EQ(result.manifest.value("format", 0), backup::FORMAT) << c.what;
    }
    // The passphrase row says why, in the opener's own sentence.
    auto c = conn();
    const auto why = c.query_one(
        "SELECT message FROM backup_log WHERE destination='encryption' ORDER BY id LIMIT 1");
    ASSERT_TRUE(why);
    EXPECT_FALSE(why->text("message").empty());
    // Pruning that failed is said after the upload.
    const auto pruned = c.query_one(
        "SELECT message FROM backup_log WHERE destination='server' AND status='ok' ORDER BY id "
        "DESC LIMIT 1");
    ASSERT_TRUE(pruned);
    EXPECT_NE(pruned->text("message").find(" to WebDAV (old backups not pruned: "),
              std::string::npos)
        << pruned->text("message");
}

// A name already taken in the folder gets "-2", then "-3"; the log and the server keep the
// built name, and each row carries the file's real size.
TEST_F(BackupRun, ATakenNameIsNumberedAndTheRowsKeepTheBuiltNameAndSize) {
    DavServer dav;
    set("backup_remote_enabled", "1");
    set("backup_remote_url", dav.url());
    const auto when = moment(2026, 10, 27, 12, 0);
    std::string built;
    for (const std::string want : {"", "-2", "-3"}) {
        const auto result = run("manual", when);
        built = result.file_name;
        ASSERT_EQ(built.substr(0, 27), "Tallyworth-backup-20261027-");
        const std::string saved = built.substr(0, built.size() - 4) + want + ".zip";
        ASSERT_EQ(result.results.size(), 2u);
        EXPECT_EQ(result.results[0].message, "Saved " + saved + " in " + folder.string());
        EXPECT_EQ(result.results[1].message, "Uploaded " + built + " to WebDAV");
        const auto rows = new_rows();
        ASSERT_EQ(rows.size(), 2u);
        const auto size = std::int64_t(fs::file_size(folder / saved));
        for (const auto& r : rows) {
            EXPECT_EQ(r.file_name, built);
            EXPECT_EQ(r.size, size);
        }
        EXPECT_TRUE(result.ok);
    }
    EXPECT_EQ(dav.files(), std::vector<std::string>{built});
    EXPECT_EQ(files().size(), 3u);
}

// The keep rule runs on each destination once the new copy is in place, and says how many went.
TEST_F(BackupRun, EachDestinationIsPrunedAfterTheNewCopyIsIn) {
    DavServer dav;
    set("backup_remote_enabled", "1");
    set("backup_remote_url", dav.url());
    set("backup_keep", "2");
    set("backup_history", "0");
    fs::create_directories(folder);
    const std::vector<std::string> old = {"Tallyworth-backup-20250101-080000.zip",
                                          "Tallyworth-backup-20250102-080000.zip",
                                          "Ledgerbay-backup-20250103-080000.zip"};
    for (const auto& n : old) {
        write_file(folder / n, "old");
        write_file(dav.folder() / n, "old");
    }
    write_file(folder / "before-deleting-company-Tallyworth-backup-20240101-080000.zip", "kept");
    const auto result = run("manual", moment(2026, 10, 27, 12, 0));
    ASSERT_EQ(result.results.size(), 2u);
    EXPECT_EQ(result.results[0].message,
              "Saved " + result.file_name + " in " + folder.string() + "; removed 2 old");
    EXPECT_EQ(result.results[1].message,
              "Uploaded " + result.file_name + " to WebDAV; removed 2 old");
    EXPECT_EQ(files(), (std::vector<std::string>{
                           "Ledgerbay-backup-20250103-080000.zip", result.file_name,
                           "before-deleting-company-Tallyworth-backup-20240101-080000.zip"}));
    EXPECT_EQ(dav.files(),
              (std::vector<std::string>{"Ledgerbay-backup-20250103-080000.zip", result.file_name}));
}

TEST_F(BackupRun, AMessageOverFiveHundredCharactersIsCutInItsRowOnly) {
    const std::string blocked = dir.file("a-file");
    std::ofstream(blocked) << "x";
    const std::string deep = blocked + "/" + std::string(200, 'a') + "/" + std::string(200, 'b') +
                             "/" + std::string(200, 'c');
    set("backup_local_dir", deep);
    const auto result = run();
    ASSERT_EQ(result.results.size(), 1u);
    const std::string whole = result.results[0].message;
    ASSERT_GT(whole.size(), 600u);
    const auto rows = new_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].message, whole.substr(0, 500));
    EXPECT_EQ(setting("backup_last_message"), whole);
}

TEST_F(BackupRun, WhileLockedNothingIsLoggedOrSet) {
    auto c = conn();
    vault::forget(db_path);
    EXPECT_THROW(backup::run_backup(c, db_path, "manual"), backup::BackupError);
    EXPECT_TRUE(c.query("SELECT id FROM backup_log").empty());
    EXPECT_EQ(db::get_setting(c, "backup_last_at"), "");
    EXPECT_EQ(db::get_setting(c, "backup_last_status"), "");
    EXPECT_TRUE(files().empty());
}

// A writer that never ends its transaction holds the online copy up only so long: the copy
// then gives up with the caller's sentence. Its source is held by a write that locks readers out
// (a commit under way); its destination, as a restore's is, by a write merely begun.
TEST_F(BackupRun, AWriteLeftOpenEndsTheCopysWaitWithASentence) {
    db::testing::BusyWait short_wait(std::chrono::milliseconds(50));
    backup::testing::busy_bound(std::chrono::milliseconds(400));
    const std::string dk = vault::get_key(db_path).value_or("");
    ASSERT_FALSE(dk.empty());
    const std::string copy = dir.file("copy.db");
    struct Case {
        const char* begin;
        bool hold_source;
        const char* sentence;
    };
    for (const Case& k : {Case{"BEGIN EXCLUSIVE", true, backup::BUSY_BACKUP},
                          Case{"BEGIN IMMEDIATE", false, backup::BUSY_RESTORE}}) {
        auto src = db::connect(db_path, dk);
        auto dst = db::connect(copy, dk);
        dst.query("SELECT count(*) FROM sqlite_master");
        auto holder = db::connect(k.hold_source ? db_path : copy, dk);
        holder.execute(k.begin);
        const auto started = std::chrono::steady_clock::now();
        std::string said;
        try {
            backup::copy_pages(src, dst, k.sentence);
        } catch (const backup::BackupError& e) {
            said = e.what();
        }
        const auto took = std::chrono::steady_clock::now() - started;
        holder.rollback();
        EXPECT_EQ(said, k.sentence) << k.begin;
        EXPECT_GE(took, std::chrono::milliseconds(400)) << k.begin;
        EXPECT_LT(took, std::chrono::seconds(10)) << k.begin;
        // Once the writer is gone the copy goes through.
        EXPECT_NO_THROW(backup::copy_pages(src, dst, k.sentence)) << k.begin;
    }
    backup::testing::busy_bound(std::chrono::milliseconds(0));
    // A backup's snapshot reads past a write merely begun.
    auto holder = conn();
    holder.execute("BEGIN IMMEDIATE");
    EXPECT_NO_THROW(backup::build(db_path));
    holder.rollback();
}

// A server that takes the sign-in and then refuses the file is a failed, logged outcome: the
// Dashboard's state turns to the failure though the local copy was made.
TEST_F(BackupRun, AStoreTheFtpServerRefusesIsAFailedLoggedOutcome) {
    testing::TempDir ftp("tw-run-ftp-");
    const int port = testing::free_port();
    pid_t pid = testing::spawn_logged(
        {"/usr/bin/python3", TW_SOURCE_DIR "/tests/backup/servers/ftp_server.py", "--folder",
         ftp.path().string(), "--port", std::to_string(port), "--user", "backups", "--password",
         "Ftp-Pa55word-9", "--names", "localhost,127.0.0.1", "--fault", "stor550"},
        ftp.path() / "server.log");
    for (int i = 0; i < 1200 && !fs::exists(ftp.path() / "ready"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(fs::exists(ftp.path() / "ready")) << read_file(ftp.path() / "server.log");
    fs::create_directories(ftp.path() / "root" / "backups");
    backup::testing::trust_ca_file((ftp.path() / "ca.pem").string());

    set("backup_remote_enabled", "1");
    set("backup_remote_url", "ftps://localhost:" + std::to_string(port) + "/backups");
    set("backup_remote_user", "backups");
    seal("backup_remote_password_enc", "Ftp-Pa55word-9");
    const auto result = run("daily");
    backup::testing::trust_ca_file("");
    testing::stop_child(pid);

    ASSERT_EQ(result.results.size(), 2u);
    EXPECT_FALSE(result.ok);
    const auto rows = new_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].destination, "local");
    EXPECT_EQ(rows[0].status, "ok");
    EXPECT_EQ(rows[1].destination, "server");
    EXPECT_EQ(rows[1].status, "failed");
    EXPECT_EQ(rows[1].message, "550 Not allowed to store files here.");
    EXPECT_EQ(rows[1].reason, "daily");
    EXPECT_EQ(setting("backup_last_status"), "failed");
    EXPECT_FALSE(setting("backup_last_success_at").empty());
    EXPECT_TRUE(fs::is_empty(ftp.path() / "root" / "backups"));
}

// A ".part" a stop left more than an hour ago goes before the next local write; a fresh one,
// which may be another run's write under way, stays.
TEST_F(BackupRun, OldUnfinishedFilesGoBeforeTheLocalWrite) {
    fs::create_directories(folder);
    const std::string stale = "Tallyworth-backup-20250101-080000.zip.part";
    const std::string fresh = "Tallyworth-backup-20250102-080000.zip.part";
    write_file(folder / stale, "half");
    write_file(folder / fresh, "half");
    fs::last_write_time(folder / stale,
                        fs::file_time_type::clock::now() - std::chrono::minutes(61));
    EXPECT_TRUE(run().ok);
    EXPECT_FALSE(fs::exists(folder / stale));
    EXPECT_TRUE(fs::exists(folder / fresh));
}

// Old backups go only once the new one is whole in its place: a write that fails prunes nothing
// and leaves no part of itself behind.
TEST_F(BackupRun, AFailedWritePrunesNothing) {
    set("backup_keep", "1");
    set("backup_history", "0");
    fs::create_directories(folder);
    const std::vector<std::string> old = {"Tallyworth-backup-20250101-080000.zip",
                                          "Tallyworth-backup-20250102-080000.zip"};
    for (const auto& n : old)
        write_file(folder / n, "old");
    atomic_file::testing::fail_after(1000);
    const auto result = run();
    atomic_file::testing::fail_after(std::string::npos);
    ASSERT_EQ(result.results.size(), 1u);
    EXPECT_FALSE(result.results[0].ok);
    EXPECT_EQ(result.results[0].message.rfind("Could not write to " + folder.string() + " (", 0),
              0u)
        << result.results[0].message;
    EXPECT_EQ(files(), old);
    EXPECT_EQ(setting("backup_last_status"), "failed");
    EXPECT_EQ(setting("backup_last_success_at"), "");
}

// Runs are not kept apart (a page, the daily thread and a finished payroll may each make one):
// three at once, named for the same second, each keep a file of their own and a row each.
TEST_F(BackupRun, RunsAtOnceEachKeepTheirOwnFile) {
    const auto when = moment(2026, 10, 27, 12, 0);
    std::vector<tw::testing::TestThread> threads;
    std::vector<int> ok(3, 0);
    for (std::size_t i = 0; i < ok.size(); ++i)
        threads.emplace_back([&, i] {
            auto c = conn();
            ok[i] = backup::run_backup(c, db_path, "manual", when).ok ? 1 : 0;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok, std::vector<int>(3, 1));
    EXPECT_EQ(files().size(), 3u);
    EXPECT_EQ(new_rows().size(), 3u);
}

} // namespace
} // namespace tw

// A running installation, signed in, with its own backup folder, and a second installation of
// its own password whose backups come "from another computer"; scratch files go to a folder of
// the test, which must be empty again at the end.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup.hpp"
#include "backup/names.hpp"
#include "backup/restore.hpp"
#include "core/stored_json.hpp"
#include "core/zip_memory.hpp"
#include "store/db.hpp"
#include "store/protect.hpp"
#include "store/vault.hpp"
#include "support/temp_folder.hpp"
#include "taxes/tables/store.hpp"

namespace tw::testing_backup {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

inline const std::string PASSWORD = "Birch-Window-Tunnel-42";
inline const std::string OTHER_PASSWORD = "Amber-Falcon-Ridge-93";

// Runs `work` in a child process that is killed (SIGKILL, as a power cut stops it) as soon as
// `folder` sees a file whose name starts with `prefix` and ends with `suffix` `happen` (inotify's
// IN_MODIFY, IN_MOVED_TO, ...); a child that finished first waits for its kill all the same.
// Answers whether the child died by the kill; a point never reached is a test failure.
inline bool killed_when(const fs::path& folder, std::uint32_t happen, const std::string& prefix,
                        const std::string& suffix, const std::function<void()>& work) {
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), happen) < 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        try {
            work();
        } catch (...) {
            ::_exit(3);
        }
        for (;;)
            ::pause();
    }
    bool seen = false;
    alignas(inotify_event) char buf[8192];
    while (!seen) {
        pollfd p{watch, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0)
            break;
        const ssize_t n = ::read(watch, buf, sizeof buf);
        for (ssize_t at = 0; n > 0 && at < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
            const std::string name = ev->len ? ev->name : "";
            if (name.starts_with(prefix) && name.ends_with(suffix))
                seen = true;
            at += ssize_t(sizeof(inotify_event) + ev->len);
        }
    }
    ::kill(child, SIGKILL);
    ::close(watch);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(seen) << "the work never reached the point";
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class Live : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("PAYROLL_KDF_LOG_N", "10", 1);
        folder_.emplace("tw-restore-");
        root_ = folder_->path();
        for (const char* sub : {"live", "other", "backups", "scratch"})
            fs::create_directories(root_ / sub);
        if (const char* t = std::getenv("TMPDIR"))
            saved_tmpdir_ = t;
        ::setenv("TMPDIR", (root_ / "scratch").c_str(), 1);
        live_ = (root_ / "live" / "payroll.db").string();
        other_ = (root_ / "other" / "payroll.db").string();
        backups_ = (root_ / "backups").string();
        recovery_ = install(live_, PASSWORD);
        set("test_marker", "then");
    }
    void TearDown() override {
        backup::testing::on_restore_step(nullptr);
        backup::testing::copy_in_parts(0);
        EXPECT_TRUE(fs::is_empty(root_ / "scratch")) << "a scratch file was left behind";
        if (saved_tmpdir_)
            ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        vault::forget(live_);
        vault::forget(other_);
        folder_.reset();
    }

    // A new installation at `db` with its owner's password, unlocked, its backups going to the
    // test's folder; answers its Recovery Key.
    std::string install(const std::string& db, const std::string& password) {
        auto made = protect::setup(db, password);
        auto c = db::connect(db);
        db::init_db(c);
        taxtables::after_schema(c);
        db::set_setting(c, "backup_local_dir", backups_);
        return made.recovery_key.value_or("");
    }
    void set(const std::string& key, const std::string& value, const std::string& db = "") {
        auto c = db::connect(db.empty() ? live_ : db);
        db::set_setting(c, key, value);
    }
    std::string setting(const std::string& key, const std::string& db = "") {
        auto c = db::connect(db.empty() ? live_ : db);
        return db::get_setting(c, key);
    }
    std::string key() const { return vault::get_key(live_).value_or(""); }
    std::string key_file() const { return testing::read_file(vault::vault_path_for_db(live_)); }

    // Names in the backup folder, sorted.
    std::vector<std::string> backup_files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(backups_))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The first column of the first row `sql` answers inside a backup file, opened with the
    // live data key ("" for none).
    std::string query_backup(const std::string& bytes, const std::string& sql) {
        const auto opened =
            backup::open_backup(bytes, std::nullopt, std::nullopt, std::nullopt, key());
        const std::string path = backup::staged_db(opened, *opened.dk);
        std::string value;
        {
            auto c = db::connect(path, *opened.dk);
            if (const auto row = c.query_one(sql); row && row->size() > 0)
                value = db::value_text((*row)[0]);
        }
        backup::remove(path);
        return value;
    }
    // The setting `key` inside a backup file.
    std::string in_backup(const std::string& bytes, const std::string& key_name = "test_marker") {
        return query_backup(bytes, "SELECT value FROM app_settings WHERE key = '" + key_name + "'");
    }
    // The live database opens with its key and passes the engine's integrity check.
    void expect_whole() {
        auto c = db::connect(live_);
        const auto row = c.query_one("PRAGMA integrity_check");
        ASSERT_TRUE(row);
        EXPECT_EQ(db::value_text((*row)[0]), "ok");
    }
    // The backup with its manifest changed by `edit` (the payload kept as it is).
    static std::string with_manifest(const std::string& bytes,
                                     const std::function<void(json&)>& edit) {
        zip_memory::Reader zip(bytes);
        json m = stored_json::loads(*zip.read("manifest.json", 1 << 20));
        edit(m);
        return zip_memory::write(
            {{"payload.enc", *zip.read("payload.enc", 1u << 30)}, {"manifest.json", m.dump(1)}},
            zip_memory::Method::deflated);
    }

    std::optional<testing::TempDir> folder_;
    fs::path root_;
    std::optional<std::string> saved_tmpdir_;
    std::string live_, other_, backups_, recovery_;
};

} // namespace tw::testing_backup

// An encrypted database of a test's own, unlocked, with its local backup folder inside the
// test's temporary folder, for the tests of backup runs, the daily backup and safety backups.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "store/db.hpp"
#include "store/protect.hpp"
#include "store/vault.hpp"
#include "support/temp_folder.hpp"

namespace tw::testing_backup {

namespace fs = std::filesystem;

class BackupDb : public ::testing::Test {
protected:
    testing::TempDir dir{"tw-backup-run-"};
    std::string db_path;
    fs::path folder;

    void SetUp() override {
        ::setenv("PAYROLL_KDF_LOG_N", "10", 1);
        db_path = dir.file("payroll.db");
        folder = dir.path() / "backups";
        protect::setup(db_path, "Cedar-Lantern-Harbor-71");
        auto c = db::connect(db_path);
        db::init_db(c);
        db::set_setting(c, "backup_local_dir", folder.string());
    }
    void TearDown() override { vault::forget(db_path); }

    db::Connection conn() { return db::connect(db_path); }
    void set(const std::string& key, const std::string& value) {
        auto c = conn();
        db::set_setting(c, key, value);
    }
    std::string setting(const std::string& key) {
        auto c = conn();
        return db::get_setting(c, key);
    }
    // The names in the backup folder, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            out.push_back(it->path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

} // namespace tw::testing_backup

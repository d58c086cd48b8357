// An "old computer" with an encrypted data folder and its backup, and an empty "new computer"
// folder to restore into; both live in one temporary folder removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "backup/backup.hpp"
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

inline const std::string OLD_PASSWORD = "Cedar-Lantern-Harbor-71";
inline const std::string NEW_PASSWORD = "Quiet-Meadow-Copper-58";
inline const std::string MARKER = "made on the old computer";

class Computers : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("PAYROLL_KDF_LOG_N", "10", 1);
        folder_.emplace("tw-backup-");
        root_ = folder_->path();
        fs::create_directories(root_ / "old");
        fs::create_directories(root_ / "new");
        // Scratch files go to a folder of this test, which must be empty again at the end.
        fs::create_directories(root_ / "scratch");
        if (const char* t = std::getenv("TMPDIR"))
            saved_tmpdir_ = t;
        ::setenv("TMPDIR", (root_ / "scratch").c_str(), 1);
        old_db_ = (root_ / "old" / "payroll.db").string();
        new_db_ = (root_ / "new" / "payroll.db").string();
        auto made = protect::setup(old_db_, OLD_PASSWORD);
        recovery_ = made.recovery_key.value_or("");
        {
            auto c = db::connect(old_db_);
            db::init_db(c);
            taxtables::after_schema(c);
            db::set_setting(c, "test_marker", MARKER);
        }
        backup_ = backup::build(old_db_).bytes;
        vault::forget(old_db_);
    }
    void TearDown() override {
        backup::testing::stop_after(0);
        EXPECT_TRUE(fs::is_empty(root_ / "scratch")) << "a scratch file was left behind";
        if (saved_tmpdir_)
            ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        vault::forget(old_db_);
        vault::forget(new_db_);
        folder_.reset();
    }

    // Every file the restore could leave in the new folder.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(root_ / "new"))
            out.push_back(e.path().filename().string());
        return out;
    }
    std::string marker_in_new() {
        auto c = db::connect(new_db_);
        return db::get_setting(c, "test_marker");
    }
    static std::string read_file(const fs::path& p) { return testing::read_file(p); }
    static void write_file(const fs::path& p, const std::string& bytes) {
        testing::write_file(p, bytes);
    }
    // The backup with its manifest changed by `edit` (the payload kept as it is).
    std::string with_manifest(const std::function<void(json&)>& edit) const {
        zip_memory::Reader zip(backup_);
        json m = stored_json::loads(*zip.read("manifest.json", 1 << 20));
        edit(m);
        return zip_memory::write(
            {{"payload.enc", *zip.read("payload.enc", 1u << 30)}, {"manifest.json", m.dump(1)}},
            zip_memory::Method::deflated);
    }

    std::optional<testing::TempDir> folder_;
    fs::path root_;
    std::optional<std::string> saved_tmpdir_;
    std::string old_db_, new_db_, recovery_, backup_;
};

} // namespace tw::testing_backup

// A data folder per test with the path of its database, the key store's entry for it forgotten
// afterwards (TempFolder); and an open encrypted database with the full schema in it (EncryptedDb).
#pragma once

#include "store/db.hpp"
#include "store/vault.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tw::testing {

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.emplace("tw-store-");
        dir_ = folder_->path();
        db_path_ = (dir_ / "payroll.db").string();
    }
    void TearDown() override {
        tw::vault::forget(db_path_);
        folder_.reset();
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    static std::string read_file(const std::string& p) { return testing::read_file(p); }
    static void write_file(const std::string& p, const std::string& bytes) {
        testing::write_file(p, bytes);
    }
    static bool exists(const std::string& p) { return std::filesystem::exists(p); }

    std::optional<TempDir> folder_;
    std::filesystem::path dir_;
    std::string db_path_;
};

// The data key of every test database: fixed, so a failing test's file can be opened by hand.
inline const std::string TEST_DB_KEY(32, '\x5a');

class EncryptedDb : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        conn_ = db::connect(db_path_, TEST_DB_KEY);
        db::init_db(conn_);
    }
    void TearDown() override {
        conn_.close();
        TempFolder::TearDown();
    }
    db::Connection conn_;
};

} // namespace tw::testing

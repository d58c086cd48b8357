// A temporary data folder per test, removed afterwards; the key store and field keys start empty.
#pragma once

#include "store/db.hpp"
#include "store/vault.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tw::testing {

// A fixture with its own SetUp must call this one first, since db_path_ is empty until then.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/tw-store-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        // Only the path is made here; no database file exists until a test connects.
        db_path_ = (dir_ / "payroll.db").string();
    }
    void TearDown() override {
        tw::vault::forget(db_path_);
        // With an error code, remove_all reports a failed clean-up here instead of throwing out of
        // TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    static std::string read_file(const std::string& p) {
        // Binary mode keeps the bytes exact. A file that can't be opened reads as an empty string.
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void write_file(const std::string& p, const std::string& bytes) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static bool exists(const std::string& p) { return std::filesystem::exists(p); }

    std::filesystem::path dir_;
    std::string db_path_;
};

}  // namespace tw::testing

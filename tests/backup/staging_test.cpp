// The clean-up of uploaded backups that wait for a restore confirmation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "backup/staging.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
using tw::testing::TempDir;

namespace {

void put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(PurgeStaging, OverwritesThenDeletesEveryFile) {
    TempDir dir;
    const std::string db = (dir.path() / "payroll.db").string();
    EXPECT_NO_THROW(tw::backup::purge_staging(db)); // no folder: nothing
    const fs::path staging = dir.path() / "restore_staging";
    const std::string secret(5000, 'S');
    put(staging / "upload-1.zip", secret);
    put(staging / "upload-2.zip", "second");
    // A second name of the first file shows what was written over it before the deletion.
    fs::create_hard_link(staging / "upload-1.zip", dir.path() / "witness");
    put(dir.path() / "outside.txt", "keep me");
    fs::create_symlink(dir.path() / "outside.txt", staging / "link.zip");

    tw::backup::purge_staging(db);
    EXPECT_TRUE(fs::is_empty(staging));
    const std::string after = contents(dir.path() / "witness");
    EXPECT_EQ(after.size(), secret.size());
    EXPECT_EQ(after.find("SSSSSSSS"), std::string::npos);
    EXPECT_EQ(contents(dir.path() / "outside.txt"), "keep me"); // a link's target is left alone
}

} // namespace

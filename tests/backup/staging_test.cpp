// The clean-up of uploaded backups that wait for a restore confirmation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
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

// What unstage opens of a staged file holding `sealed`, read back from its scratch file.
std::optional<std::string> unstaged(const TempDir& dir, const std::string& sealed,
                                    const std::string& dk, const std::string& token) {
    const fs::path file = dir.path() / "staged.zip";
    put(file, sealed);
    const auto out = tw::backup::unstage(file.string(), dk, token, dir.path().string());
    if (!out)
        return std::nullopt;
    EXPECT_EQ(out->size(), fs::file_size(out->path()));
    return contents(out->path());
}

// An upload waits sealed under the data key: nothing of it reads in the file, and it opens only
// whole, in its order, under the same key and token. An upload read from its file seals alike.
TEST(StagedUpload, IsSealedAndOpensOnlyWholeUnderItsKeyAndToken) {
    TempDir dir;
    const std::string path = (dir.path() / "0123.zip").string();
    const std::string dk(32, 'k'), other_dk(32, 'o');
    // An older backup holds its database in clear: three parts' worth of it.
    std::string upload = "SQLite format 3";
    upload.push_back('\0');
    while (upload.size() < (std::size_t(40) << 20))
        upload += "Ada Quill 123-45-6789 ";
    tw::backup::stage(path, upload, dk, "0123");
    const std::string sealed = contents(path);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(sealed.find("SQLite format 3"), std::string::npos);
    EXPECT_EQ(sealed.find("123-45-6789"), std::string::npos);
    EXPECT_FALSE(fs::exists(path + ".part"));

    EXPECT_EQ(unstaged(dir, sealed, dk, "0123"), upload);
    EXPECT_FALSE(unstaged(dir, sealed, other_dk, "0123")) << "a new data key since";
    EXPECT_FALSE(unstaged(dir, sealed, dk, "0124")) << "another token's file";
    // Cut at a part's end (the first part: magic, length, nonce, 16 MiB and its tag).
    const std::size_t first = 8 + 4 + 12 + (std::size_t(16) << 20) + 16;
    EXPECT_FALSE(unstaged(dir, sealed.substr(0, first), dk, "0123")) << "cut short";
    EXPECT_FALSE(unstaged(dir, sealed.substr(0, sealed.size() - 1), dk, "0123"));
    std::string flipped = sealed;
    flipped[first + 100] ^= 1;
    EXPECT_FALSE(unstaged(dir, flipped, dk, "0123")) << "damaged";
    EXPECT_FALSE(unstaged(dir, upload, dk, "0123")) << "a file staged in clear";

    const fs::path upload_file = dir.path() / "upload.zip";
    put(upload_file, upload);
    const std::string from_file = (dir.path() / "4567.zip").string();
    tw::backup::stage(from_file, tw::backup::Source::of_file(upload_file.string()), dk, "4567");
    EXPECT_EQ(unstaged(dir, contents(from_file), dk, "4567"), upload);

    tw::backup::stage(path, "", dk, "0123");
    EXPECT_EQ(unstaged(dir, contents(path), dk, "0123"), std::string());
}

} // namespace

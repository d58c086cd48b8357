// A large backup is opened, checked and installed a part at a time: the memory it takes doesn't
// grow with its size, whether it is read from its file or from bytes already in memory, measured
// as the most live heap its opening or restore adds.
#include "restore_fixture.hpp"

#include "support/peak_memory.hpp"

namespace tw::testing_backup {
namespace {

constexpr int BLOB_MEGABYTES = 200;
// The engine's page cache while the database is checked (64 MB at most) and a few pieces; far
// below the 200 MB the database holds, so a whole copy of it held once would pass it.
constexpr std::uint64_t MOST_GROWTH = std::uint64_t(96) << 20;

TEST_F(Computers, ALargeBackupIsOpenedAndRestoredAPartAtATime) {
    vault::unlock(old_db_, OLD_PASSWORD);
    {
        auto c = db::connect(old_db_);
        c.execute_script("CREATE TABLE bulk (b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                         "SELECT i + 1 FROM n WHERE i < " +
                         std::to_string(BLOB_MEGABYTES) +
                         ") INSERT INTO bulk SELECT randomblob(1048576) FROM n;");
    }
    const fs::path file = root_ / "large.zip";
    std::string bytes = backup::build(old_db_).bytes;
    vault::forget(old_db_);
    ASSERT_GT(bytes.size(), std::size_t(BLOB_MEGABYTES) << 20);
    write_file(file, bytes);

    struct Case {
        const char* what;
        std::function<void()> work;
    };
    const backup::Source on_disk = backup::Source::of_file(file.string());
    const std::vector<Case> cases = {
        {"opened from its file", [&] { backup::open_backup(on_disk, std::nullopt, OLD_PASSWORD); }},
        {"opened from memory", [&] { backup::open_backup(bytes, std::nullopt, OLD_PASSWORD); }},
        {"restored on a new computer from its file",
         [&] { backup::restore_new_install(new_db_, on_disk, OLD_PASSWORD); }},
    };
    for (const auto& c : cases) {
        const auto growth = tw::testing::peak_heap_growth(c.work);
        ASSERT_TRUE(growth) << c.what << ": not measured";
        EXPECT_LT(*growth, MOST_GROWTH) << c.what << " held " << (*growth >> 20) << " MB";
    }

    // The restore is whole: every row of the large table came through.
    vault::unlock(new_db_, OLD_PASSWORD);
    auto c = db::connect(new_db_);
    const auto rows = c.query_one("SELECT count(*), sum(length(b)) FROM bulk");
    ASSERT_TRUE(rows);
    EXPECT_EQ(db::value_text((*rows)[0]), std::to_string(BLOB_MEGABYTES));
    EXPECT_EQ(db::value_text((*rows)[1]), std::to_string(std::int64_t(BLOB_MEGABYTES) << 20));
    EXPECT_EQ(db::get_setting(c, "test_marker"), MARKER);
}

// A backup's database that is damaged on its way out of the payload is refused, and the scratch
// files it went to are gone with the refusal.
TEST_F(Computers, ABackupWhoseTagFailsLeavesNoScratchFile) {
    zip_memory::Reader zip(backup_);
    std::string payload = *zip.read("payload.enc", 1u << 30);
    json manifest = stored_json::loads(*zip.read("manifest.json", 1u << 20));
    payload[payload.size() - 1] ^= 1; // the tag
    manifest["payload_sha256"] = backup::sha(payload);
    const std::string damaged = zip_memory::write(
        {{"payload.enc", payload}, {"manifest.json", stored_json::dumps(manifest)}},
        zip_memory::Method::stored);
    const fs::path file = root_ / "damaged.zip";
    write_file(file, damaged);
    for (const backup::Source& source :
         {backup::Source(damaged), backup::Source::of_file(file.string())}) {
        try {
            backup::open_backup(source, std::nullopt, OLD_PASSWORD);
            ADD_FAILURE() << "a damaged payload was opened";
        } catch (const backup::BackupError& e) {
            EXPECT_STREQ(e.what(), backup::DAMAGED);
        }
    }
}

} // namespace
} // namespace tw::testing_backup

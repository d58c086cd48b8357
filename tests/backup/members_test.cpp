// A backup file's declared sizes bound what reading it may hold: crafted files that claim a
// gigabyte, or truly unpack to one from a few kilobytes, are refused before anything that large
// is allocated, measured as the peak memory of a child process that opens them.
#include <gtest/gtest.h>

#include "backup/backup.hpp"
#include "backup/members.hpp"
#include "store/db.hpp"
#include "support/hostile_backups.hpp"
#include "support/peak_memory.hpp"
#include "support/temp_folder.hpp"

namespace tw {
namespace {

using namespace tw::testing;

// Far below the gigabyte the crafted files claim; room for the sanitizer's own bookkeeping.
constexpr std::uint64_t MOST_GROWTH = std::uint64_t(48) << 20;

// An old backup's database whose header claims four billion pages of 64 KB, its checksum true.
std::string database_claiming_pages() {
    TempDir dir{"tw-pages-"};
    const auto path = dir.path() / "old.db";
    {
        db::Connection c = db::sqlc_connect(path.string());
        c.execute_script("PRAGMA page_size = 65536; CREATE TABLE companies (id INTEGER PRIMARY "
                         "KEY, name TEXT); INSERT INTO companies VALUES (1, 'Harbor Bakery');");
        c.close();
    }
    std::string image = read_file(path);
    // The page count (offset 28) counts while the version-valid-for number (92) matches the
    // change counter (24).
    for (int i = 0; i < 4; ++i)
        image[28 + i] = char(0xff), image[92 + i] = image[24 + i];
    return testing::unencrypted_backup(image);
}

TEST(BackupMembers, HostileFilesAreRefusedWithinASmallBoundOfMemory) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"a payload claiming a gigabyte", payload_claiming_a_gigabyte(), backup::DAMAGED},
        {"an old backup's database claiming a gigabyte", database_claiming_a_gigabyte(),
         backup::DAMAGED},
        {"an old backup's database unpacking to 96 MB of zeros", database_bomb(96),
         backup::DAMAGED},
        {"a manifest claiming 15 MB", manifest_claiming(15u << 20),
         "This is not a Tallyworth backup file (no valid manifest)."},
        {"an old backup's database claiming four billion pages", database_claiming_pages(),
         backup::FAILED_CHECK},
        {"an archive of 5000 members", many_members(5000),
         "This is not a Tallyworth backup file (no valid manifest)."},
        {"a payload claiming a gigabyte packed", payload_claiming_packed_gigabyte(),
         backup::DAMAGED},
        {"an old backup's database claiming 100 MB packed",
         database_claiming_packed(std::string(12000, 'd')), backup::DAMAGED},
        {"a manifest of 900,000 open brackets", manifest_of_brackets(900000),
         "This is not a Tallyworth backup file (no valid manifest)."},
    };
    for (const auto& c : cases) {
        std::string said;
        try {
            backup::open_backup(c.bytes);
        } catch (const backup::BackupError& e) {
            said = e.what();
        }
        EXPECT_EQ(said, c.said) << c.what;
        const auto growth = peak_growth([&] {
            try {
                backup::open_backup(c.bytes);
            } catch (const backup::BackupError&) {
                // refused, as above
            }
        });
        ASSERT_TRUE(growth) << c.what;
        EXPECT_LT(*growth, MOST_GROWTH)
            << c.what << ": " << c.bytes.size() << " bytes held " << (*growth >> 20) << " MB";
    }
}

TEST(BackupMembers, AMemberMayUnpackToAFewTimesItsPackedSizeOrAFloor) {
    using backup::members::allowed;
    struct Case {
        backup::members::Bound bound;
        std::uint64_t packed, most;
    };
    const std::uint64_t MB = 1u << 20;
    for (const auto& c : std::vector<Case>{
             {backup::members::sealed(backup::MAX_MEMBER), 100 * MB, 200 * MB},
             {backup::members::sealed(backup::MAX_MEMBER), 1000, 64 * 1024},
             {backup::members::sealed(backup::MAX_MEMBER), 1500 * MB, backup::MAX_MEMBER},
             {backup::members::database(backup::MAX_MEMBER), 10 * MB, 160 * MB},
             {backup::members::database(backup::MAX_MEMBER), 10 * 1024, 16 * MB},
             {backup::members::small(), 10, MB},
             {backup::members::small(), 100 * MB, MB},
             {backup::members::database(backup::MAX_MEMBER), ~std::uint64_t(0), backup::MAX_MEMBER},
         })
        EXPECT_EQ(allowed(c.bound, c.packed), c.most) << c.packed;
}

} // namespace
} // namespace tw

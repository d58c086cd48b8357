// The snapshot of the live database: a committed state of one moment, taken while another
// connection is in the middle of a change, still under the data key, and nothing of it left in
// the temporary folder.
#include "live_fixture.hpp"
#include "store/transaction.hpp"

namespace tw::testing_backup {
namespace {

TEST_F(Live, TheSnapshotIsACommittedStateUnderTheDataKey) {
    db::Connection other = db::connect(live_);
    other.execute("UPDATE app_settings SET value = 'uncommitted' WHERE key = 'test_marker'");
    ASSERT_TRUE(other.in_transaction());

    const std::string image = backup::snapshot(live_, key());
    other.rollback();
    other.close();
    EXPECT_TRUE(fs::is_empty(root_ / "scratch"));

    // The image opens with the key alone, whole, holding the committed rows.
    EXPECT_NO_THROW(backup::integrity(image, key()));
    EXPECT_THROW(backup::integrity(image, std::string(32, 'x')), backup::BackupError);
    EXPECT_NE(image.substr(0, 16), std::string("SQLite format 3\0", 16));
    const std::string path = (root_ / "scratch" / "image.db").string();
    testing::write_file(path, image);
    {
        auto c = db::connect(path, key());
        EXPECT_EQ(db::get_setting(c, "test_marker"), "then");
        EXPECT_EQ(db::get_setting(c, "backup_local_dir"), backups_);
    }
    backup::remove(path);
}

// With no write under way, the snapshot is the file's own sealed pages, byte for byte: a copy
// page by page seals each page anew (another file), and costs most of a backup's time. The
// file is made several times larger than one piece of the copy, and not a multiple of it.
TEST_F(Live, ASnapshotOfAFileAtRestIsItsOwnBytesInEverySize) {
    {
        db::Connection c = db::connect(live_, key());
        db::Transaction tx(c);
        const std::string filler(3000, 'f');
        for (int i = 0; i < 1700; ++i)
            c.execute("INSERT INTO app_settings (key, value) VALUES (?, ?)",
                      {"filler_" + std::to_string(i), filler});
        tx.commit();
        c.close();
    }
    const auto size = fs::file_size(live_);
    ASSERT_GT(size, std::uintmax_t(5) << 20);
    const std::string image = backup::snapshot(live_, key());
    EXPECT_EQ(image.size(), size);
    EXPECT_TRUE(image == testing::read_file(live_)) << "the snapshot was sealed page by page";
    EXPECT_NO_THROW(backup::integrity(image, key()));
    EXPECT_TRUE(fs::is_empty(root_ / "scratch"));
}

TEST_F(Live, RemovingAScratchPathTakesWhateverOfItExists) {
    const std::string path = backup::tmp_path();
    EXPECT_NO_THROW(backup::remove(path)); // nothing there
    for (const char* side : {"-journal", "-shm"})
        testing::write_file(path + side, "x");
    EXPECT_NO_THROW(backup::remove(path));
    EXPECT_TRUE(fs::is_empty(root_ / "scratch"));
}

} // namespace
} // namespace tw::testing_backup

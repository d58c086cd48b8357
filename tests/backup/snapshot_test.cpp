// The snapshot of the live database: a committed state of one moment, taken while another
// connection is in the middle of a change, still under the data key, and nothing of it left in
// the temporary folder.
#include "live_fixture.hpp"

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

// A backup run killed while it takes the snapshot, while it writes the local file and once the file
// is in place (before its log rows), as a power cut would stop it: the live data opens whole and
// unchanged, no clear copy is left in the temporary folder, and every file named like a backup
// opens.
#include "live_fixture.hpp"

#include <random>

#include "backup/run_backup.hpp"
#include "backup/safety.hpp"

namespace tw::testing_backup {
namespace {

class KilledRun : public Live {
protected:
    void SetUp() override {
        Live::SetUp();
        // Random bytes (no zip shrinks them) make a snapshot and a file write that take a while.
        std::mt19937_64 bytes(7);
        std::string filler(12 << 20, '\0');
        for (auto& ch : filler)
            ch = char(bytes() & 0x7f) | 0x20;
        auto c = db::connect(live_);
        db::set_setting(c, "test_filler", filler);
    }

    // Runs a backup in a child, killed at the point the folder sees.
    bool run_killed_when(const fs::path& folder, std::uint32_t happen, const std::string& prefix,
                         const std::string& suffix) {
        return killed_when(folder, happen, prefix, suffix, [this] {
            auto c = db::connect(live_);
            backup::run_backup(c, live_, "test run");
        });
    }

    int log_rows() {
        auto c = db::connect(live_);
        return int(c.query_one("SELECT COUNT(*) AS n FROM backup_log")->integer("n"));
    }
};

TEST_F(KilledRun, TheDataStaysWholeAndEveryBackupOpens) {
    // The snapshot is made in the data folder's own scratch folder.
    const fs::path scratch = backup::scratch_dir(live_);
    fs::create_directories(scratch);
    const struct {
        const char* point;
        fs::path folder;
        std::uint32_t happen;
        std::string prefix, suffix;
    } cases[] = {
        {"snapshot", scratch, IN_MODIFY, "lb-", ".db"},
        {"local write", backups_, IN_MODIFY, backup::PREFIX, ".zip.part"},
        {"file in place, before the log rows", backups_, IN_MOVED_TO, backup::PREFIX, ".zip"},
    };
    const std::string key_before = key_file();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        const int rows = log_rows();
        ASSERT_TRUE(run_killed_when(c.folder, c.happen, c.prefix, c.suffix));

        // Only encrypted pages are ever in the scratch folder; the snapshot's scratch file a
        // kill leaves is removed here, as a start-up sweep would.
        for (const auto& e : fs::directory_iterator(scratch)) {
            EXPECT_FALSE(db::is_plaintext_file(e.path().string())) << e.path();
            fs::remove(e.path());
        }
        // Every file named like a backup opens; a half-written one keeps its ".part" name, and
        // the first unlock after a stop removes it.
        for (const auto& name : backup_files()) {
            if (!backup::is_backup_name(name)) {
                EXPECT_TRUE(name.ends_with(".zip.part")) << name;
                continue;
            }
            EXPECT_NO_THROW(backup::open_backup(testing::read_file(fs::path(backups_) / name),
                                                std::nullopt, std::nullopt, std::nullopt, key()))
                << name;
        }
        backup::remove_unfinished(backups_);

        EXPECT_EQ(key_file(), key_before);
        vault::forget(live_);
        ASSERT_NO_THROW(vault::unlock(live_, PASSWORD));
        expect_whole();
        EXPECT_EQ(setting("test_marker"), "then");
        // The log rows and their settings are written together or not at all.
        const int after = log_rows();
        EXPECT_TRUE(after == rows || after == rows + 1) << after;
        EXPECT_EQ(setting("backup_last_at").empty(), after == 0);
    }
    // Whatever was left, the next run makes a whole backup.
    auto conn = db::connect(live_);
    EXPECT_TRUE(backup::run_backup(conn, live_, "after the stops").ok);
}

} // namespace
} // namespace tw::testing_backup

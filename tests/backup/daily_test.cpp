// The daily backup: none when turned off or when a backup already succeeded that day, else one
// "daily" run on a connection of its own.
#include "backup_run_fixture.hpp"

#include "app/app_factory.hpp"
#include "backup/backup.hpp"
#include "backup/daily.hpp"
#include "web/application.hpp"

namespace tw {
namespace {

using testing_backup::BackupDb;
using namespace std::chrono;

const dates::Date OCT_27 = sys_days{year{2026} / 10 / 27};
const dates::Date OCT_28 = sys_days{year{2026} / 10 / 28};

class DailyBackup : public BackupDb {
protected:
    std::int64_t rows(const std::string& reason) {
        auto c = conn();
        return c.query("SELECT id FROM backup_log WHERE reason=?", {reason}).size();
    }
};

TEST_F(DailyBackup, OnlyWhenTurnedOnAndNoBackupSucceededThatDay) {
    struct Case {
        const char* what;
        std::string auto_daily, last_success, last_status;
        dates::Date today;
        bool runs;
    };
    const std::vector<Case> cases = {
        {"turned off", "0", "", "", OCT_28, false},
        {"turned off by any other text", "yes", "", "", OCT_28, false},
        {"a success today", "1", "2026-10-27 08:15:00", "ok", OCT_27, false},
        {"the last success yesterday", "1", "2026-10-27 08:15:00", "ok", OCT_28, true},
        {"none yet", "1", "", "", OCT_28, true},
        // Only a success counts: a failed run earlier today leaves the day to try again.
        {"a failure today after yesterday's success", "1", "2026-10-27 08:15:00", "failed", OCT_28,
         true},
    };
    for (const auto& c : cases) {
        set("backup_auto_daily", c.auto_daily);
        set("backup_last_success_at", c.last_success);
        set("backup_last_status", c.last_status);
        const auto before = rows("daily");
        const auto made = backup::maybe_daily(db_path, c.today);
        EXPECT_EQ(made.has_value(), c.runs) << c.what;
        EXPECT_EQ(rows("daily") - before, c.runs ? 1 : 0) << c.what;
        if (made) {
            ASSERT_EQ(made->results.size(), 1u) << c.what;
            EXPECT_EQ(made->results[0].destination, "local");
            EXPECT_TRUE(made->ok) << made->results[0].message;
            EXPECT_EQ(setting("backup_last_status"), "ok");
        }
    }
    EXPECT_EQ(files().size(), 3u);
}

// The thread the first unlock starts calls the program's binding: it makes the run and hands
// back its messages for the log line.
TEST_F(DailyBackup, TheProgramsBindingMakesTheRun) {
    ::setenv("PAYROLL_DB", db_path.c_str(), 1);
    const auto app = app_factory::create_app();
    ASSERT_TRUE(app->services.maybe_daily);
    const auto said = app->services.maybe_daily(db_path);
    ::unsetenv("PAYROLL_DB");
    ASSERT_TRUE(said);
    ASSERT_EQ(said->size(), 1u);
    EXPECT_EQ((*said)[0].rfind("Saved Tallyworth-backup-", 0), 0u) << (*said)[0];
    EXPECT_EQ(rows("daily"), 1);
    EXPECT_EQ(files().size(), 1u);
    // A second start the same day has nothing to do.
    EXPECT_FALSE(app->services.maybe_daily(db_path));
}

TEST_F(DailyBackup, LockedReachesTheCaller) {
    vault::forget(db_path);
    EXPECT_ANY_THROW(backup::maybe_daily(db_path, OCT_28));
    EXPECT_TRUE(files().empty());
}

} // namespace
} // namespace tw

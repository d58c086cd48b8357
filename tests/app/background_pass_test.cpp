// The background pass takes the clock's waiting punches in while the program is unlocked, and
// leaves them waiting while it is locked.
#include <gtest/gtest.h>

#include "app/background_pass.hpp"
#include "store/vault.hpp"
#include "support/test_db.hpp"
#include "timekeeping/punchclock_folder.hpp"
#include "timekeeping/punchclock_seal.hpp"

namespace pc = tw::punchclock;

namespace {

class BackgroundPass : public tw::testing::EncryptedDb {};

TEST_F(BackgroundPass, TakesWaitingPunchesInOnlyWhileUnlocked) {
    conn_.execute("INSERT INTO companies (name, clock_on) VALUES ('Acme', 1)");
    const auto co = conn_.last_insert_rowid();
    conn_.execute(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ann', 'Baker')",
        {co});
    const auto ann = conn_.last_insert_rowid();
    conn_.commit();
    const pc::json r = {{"e", ann},  {"c", co}, {"k", "in"}, {"at", "2026-11-24T08:05:13-05:00"},
                        {"dev", ""}, {"ip", ""}};
    const auto log = pc::folder(db_path_) / "punches.log";
    write_file(log.string(), pc::seal(pc::public_b64(tw::testing::TEST_DB_KEY), r) + "\n");
    tw::background_pass::run_once(db_path_); // locked
    EXPECT_TRUE(exists(log.string()));
    tw::vault::set_key(db_path_, tw::testing::TEST_DB_KEY);
    tw::background_pass::run_once(db_path_);
    EXPECT_FALSE(exists(log.string()));
    EXPECT_EQ(conn_.query_one("SELECT COUNT(*) AS n FROM clock_punches")->integer("n"), 1);
}

} // namespace

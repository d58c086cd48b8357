// The background pass takes the clock's waiting punches in while the program is unlocked, and
// leaves them waiting while it is locked; it checks the agencies' forms once the check is due.
#include <gtest/gtest.h>

#include "app/background_pass.hpp"
#include "output/official/form_updates.hpp"
#include "store/vault.hpp"
#include "support/smtp_server.hpp"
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

TEST_F(BackgroundPass, ChecksTheFormsWhenDueAndNotAgainUntilTheNextDay) {
    // The agencies' sites are a closed port here: the check is offline at once.
    tw::official_sources::FetchOptions closed;
    for (const char* host : {"www.irs.gov", "www.michigan.gov"})
        closed.connect_to.push_back(std::string(host) +
                                    ":443:127.0.0.1:" + std::to_string(tw::testing::closed_port()));
    tw::form_updates::testing::fetch_options() = closed;
    tw::background_pass::check_forms(db_path_); // locked: nothing
    EXPECT_EQ(tw::db::get_setting(conn_, "forms_auto_last_run"), "");
    tw::vault::set_key(db_path_, tw::testing::TEST_DB_KEY);
    tw::background_pass::check_forms(db_path_);
    const std::string ran = tw::db::get_setting(conn_, "forms_auto_last_run");
    EXPECT_NE(ran, "");
    EXPECT_EQ(tw::form_updates::load_result(conn_)->at("status"), "offline");
    tw::background_pass::check_forms(db_path_); // not due again within the day
    EXPECT_EQ(tw::db::get_setting(conn_, "forms_auto_last_run"), ran);
    tw::form_updates::testing::fetch_options().reset();
}

} // namespace

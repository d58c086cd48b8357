// Every stamp written where no company's clock is set (start-up, the background checks) shows the
// moment it was written, on the clock it is written on and on another company's clock later.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/data_location.hpp"
#include "core/clock.hpp"
#include "core/local_time.hpp"
#include "core/stored_json.hpp"
#include "output/official/form_updates.hpp"
#include "store/db.hpp"
#include "support/smtp_server.hpp"
#include "support/test_db.hpp"
#include "taxes/autoupdate/autoupdate.hpp"
#include "taxes/autoupdate/newversion.hpp"

namespace tw {
namespace {

namespace nv = newversion;

class WrittenStamps : public testing::EncryptedDb {
protected:
    // No check here reaches a real site: every agency's address goes to a closed port.
    void SetUp() override {
        EncryptedDb::SetUp();
        official_sources::FetchOptions closed;
        for (const char* h : {"www.irs.gov", "www.ssa.gov", "oui.doleta.gov", "www.michigan.gov"})
            closed.connect_to.push_back(std::string(h) +
                                        ":443:127.0.0.1:" + std::to_string(testing::closed_port()));
        autoupdate::testing::fetch_options() = closed;
        form_updates::testing::fetch_options() = closed;
    }
    void TearDown() override {
        autoupdate::testing::fetch_options().reset();
        form_updates::testing::fetch_options().reset();
        EncryptedDb::TearDown();
    }
    std::string setting(const char* key) { return db::get_setting(conn_, key); }
};

TEST_F(WrittenStamps, ShowTheMomentTheyWereWrittenAfterTheZoneChanges) {
    // 18:00 UTC is 2:00 PM in New York (EDT, four hours behind) and 1:00 PM in Chicago (CDT).
    const clock::testing::Scope at{"2026-03-19T18:00:00Z"};
    struct Case {
        const char* what;
        std::function<std::string()> write; // writes the stamp and gives it back as stored
    };
    const std::string prog = path("prog");
    std::filesystem::create_directories(prog);
    const Case cases[] = {
        {"the data folder choice",
         [&] {
             data_location::save_choice("use_real", "/a", "/b", prog);
             return data_location::pending_choice(prog)->value("chosen_at", std::string());
         }},
        {"the tax-table check's last run",
         [&] {
             autoupdate::RunOptions o;
             o.today = std::chrono::year(2026) / std::chrono::March / 19;
             o.manual = true;
             try {
                 autoupdate::run_check(conn_, o);
             } catch (const std::exception&) {
                 // no tables to check: the run is still on record from its start
             }
             return setting("tt_auto_last_run");
         }},
        {"the tax-table check's result",
         [&] {
             const auto r = autoupdate::load_result(conn_);
             return r ? r->value("checked_at", std::string()) : std::string();
         }},
        {"the form check's last run",
         [&] {
             form_updates::RunOptions o;
             o.manual = true;
             form_updates::run_check(conn_, dir_.string(), o);
             return setting("forms_auto_last_run");
         }},
        {"the version check's try",
         [&] {
             nv::run_check(conn_, std::nullopt, [](const nv::Request&, std::chrono::seconds) {
                 return nv::Answer{404, "Not Found", ""};
             });
             return stored_json::loads(setting(nv::S_TRIED)).value("at", std::string());
         }},
    };
    for (const auto& c : cases) {
        std::string stamp;
        {
            // Written before any company's clock is set: the program's zone is New York's.
            const local_time::ZoneScope setup("America/New_York");
            stamp = c.write();
            EXPECT_EQ(local_time::shown_local_stamp(stamp), "03/19/2026 2:00 PM EDT")
                << c.what << ": " << stamp;
        }
        const local_time::ZoneScope company("America/Chicago");
        EXPECT_EQ(local_time::shown_local_stamp(stamp), "03/19/2026 1:00 PM CDT")
            << c.what << ": " << stamp;
    }
}

// Records written before stamps carried their offset read on the clock they were written on (the
// thread's, as local_time::now wrote them), not the computer's.
TEST_F(WrittenStamps, AZoneLessStampOfBeforeReadsOnTheClockAsItDid) {
    const clock::testing::Scope at{"2026-03-19T18:00:00Z"};
    const local_time::ZoneScope setup("America/New_York");
    const data_location::json old{{"action", "move"}, {"chosen_at", "2026-03-19T13:30:00"}};
    const std::time_t now = clock::seconds_now();
    EXPECT_TRUE(data_location::choice_is_fresh(old, now));
    EXPECT_FALSE(data_location::choice_is_fresh(old, now - 3600)) << "written after that moment";
    db::set_setting(conn_, "tt_auto_last_run", db::Value(std::string("2026-03-19T13:30:00")));
    // The local wall clock reads 14:00; half an hour is less than any check's interval.
    EXPECT_FALSE(autoupdate::is_due(conn_));
    db::set_setting(conn_, nv::S_TRIED,
                    std::string(R"({"at":"2026-03-19T13:30:00","ok":true,"error":""})"));
    EXPECT_FALSE(nv::is_due(conn_));
    db::set_setting(conn_, "forms_auto_last_run", db::Value(std::string("2026-03-19T13:30:00")));
    EXPECT_FALSE(form_updates::is_due(conn_));
    // One written with its offset is that moment: 13:30 in Chicago is 14:30 here, still ahead.
    db::set_setting(conn_, "forms_auto_last_run",
                    db::Value(std::string("2026-03-19T13:30:00-05:00")));
    EXPECT_FALSE(form_updates::is_due(conn_));
    db::set_setting(conn_, "forms_auto_last_run",
                    db::Value(std::string("2026-03-18T02:00:00-05:00")));
    EXPECT_TRUE(form_updates::is_due(conn_)) << "35 hours before";
}

} // namespace
} // namespace tw

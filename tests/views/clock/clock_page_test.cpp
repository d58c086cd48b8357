// The clock page through the real application: what it shows and to whom, punching while the
// program is locked without a database connection, the expired form, the body ceiling, the
// error page, and a new Recovery Key with punches waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/digest.hpp"
#include "store/db.hpp"
#include "store/rekey.hpp"
#include "store/vault.hpp"
#include "support/real_app.hpp"
#include "support/test_thread.hpp"
#include "timekeeping/punchclock/folder.hpp"
#include "timekeeping/punchclock/pins.hpp"
#include "timekeeping/punchclock/record.hpp"
#include "timekeeping/punchclock/takein.hpp"
#include "views/clock/clock.hpp"

using namespace tw;
using namespace tw::testing_views;
namespace pc = tw::punchclock;
namespace fs = std::filesystem;

namespace {

class ClockPage : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t co = 0, ann = 0;
    std::string dk;

    void SetUp() override {
        pc::fail_table().clear();
        co = real.insert("INSERT INTO companies (name, clock_on) VALUES ('Acme', 1)");
        ann = real.insert("INSERT INTO employees (company_id, first_name, last_name, active) "
                          "VALUES (?, 'Ann', 'Baker', 1)",
                          {co});
        dk = *vault::get_key(real.db_path);
        auto c = db::connect(real.db_path);
        pc::set_pin(c, real.db_path, ann, "0412", "owner");
    }
    void TearDown() override { pc::fail_table().clear(); }
    void lock() { vault::forget(real.db_path); }
    Browser clock_browser() {
        Browser b;
        b.app = real.app;
        b.get("/clock/"); // the page gives the session its form token
        return b;
    }
    fs::path folder() { return pc::folder(real.db_path); }
    std::int64_t log_lines() {
        std::ifstream in(folder() / "punches.log");
        std::int64_t n = 0;
        for (std::string l; std::getline(in, l);)
            n += !l.empty();
        return n;
    }
    // The connections the frame opens, counted.
    std::shared_ptr<int> count_connections() {
        auto opened = std::make_shared<int>(0);
        auto original = real.app->services.connect;
        real.app->services.connect = [opened, original](const std::string& p) {
            ++*opened;
            return original(p);
        };
        return opened;
    }
};

TEST_F(ClockPage, PunchesWhileLockedWithoutOpeningTheDatabase) {
    lock();
    auto opened = count_connections();
    Browser b = clock_browser();
    auto page = b.get("/clock/");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "Acme"));
    EXPECT_TRUE(has(page.body, "name=\"pin\""));
    // Nothing of the people or the folder is on the page.
    EXPECT_FALSE(has(page.body, "Baker"));
    EXPECT_FALSE(has(page.body, real.db_path));
    EXPECT_FALSE(has(page.body, pc::config(real.db_path)["secret"].get<std::string>()));
    auto r = b.post("/clock/punch", form({{"pin", "0412"}, {"kind", "in"}}));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/clock/");
    auto flashed = real.flashes(b);
    ASSERT_EQ(flashed.size(), 1u);
    EXPECT_EQ(flashed[0].second, "success");
    EXPECT_TRUE(flashed[0].first.starts_with("Ann B. clocked in at ")) << flashed[0].first;
    EXPECT_EQ(*opened, 0);
    EXPECT_EQ(log_lines(), 1);
    // At the next unlock the punch reaches the database.
    vault::set_key(real.db_path, dk);
    auto c = db::connect(real.db_path);
    EXPECT_EQ(pc::take_in(c, real.db_path).added, 1);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM clock_punches WHERE kind = 'in'"), 1);
}

// A power cut tore the clock-in's line in the log. The clock-out after it is confirmed on the
// clock page and reaches the office page's list; the torn line is set aside alone and counted
// there.
TEST_F(ClockPage, APunchAfterATornLineArrivesAndTheOfficePageCountsTheTornLine) {
    lock();
    Browser b = clock_browser();
    b.post("/clock/punch", form({{"pin", "0412"}, {"kind", "in"}}));
    real.flashes(b);
    const fs::path log = folder() / "punches.log";
    fs::resize_file(log, fs::file_size(log) - 20); // the line end and the line's last bytes
    b.post("/clock/punch", form({{"pin", "0412"}, {"kind", "out"}}));
    auto flashed = real.flashes(b);
    ASSERT_EQ(flashed.size(), 1u);
    EXPECT_TRUE(flashed[0].first.starts_with("Ann B. clocked out at ")) << flashed[0].first;
    vault::set_key(real.db_path, dk);
    Browser owner = real.as();
    const auto office = owner.get("/timeclock/builtin");
    ASSERT_EQ(office.status, 200);
    EXPECT_TRUE(has(office.body, "1 punch line could not be read and was set aside"))
        << office.body;
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM clock_punches WHERE kind = 'out'"), 1);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM clock_punches"), 1);
}

// Wrong PINs from many addresses at once lock the whole clock; a right PIN typed on the clock
// page afterwards, by someone not signed in, still punches.
TEST_F(ClockPage, ARightPinPunchesAfterARaceOfWrongPinsFromManyAddresses) {
    constexpr int ADDRESSES = 40;
    std::atomic<int> go{0};
    std::vector<tw::testing::TestThread> threads;
    for (int a = 0; a < ADDRESSES; ++a)
        threads.emplace_back([&, a] {
            ++go;
            while (go < ADDRESSES) {
            }
            for (int i = 0; i < pc::MAX_FAILS; ++i) {
                try {
                    pc::punch(real.db_path, "9999", "in", "192.168.7." + std::to_string(a + 1));
                } catch (const pc::ClockError&) {
                }
            }
        });
    for (auto& th : threads)
        th.join();
    ASSERT_GT(pc::fail_status().locked_for, 0);
    Browser b = clock_browser();
    b.post("/clock/punch", form({{"pin", "0412"}, {"kind", "in"}}));
    auto flashed = real.flashes(b);
    ASSERT_EQ(flashed.size(), 1u);
    EXPECT_TRUE(flashed[0].first.starts_with("Ann B. clocked in at ")) << flashed[0].first;
    EXPECT_EQ(log_lines(), 1);
}

TEST_F(ClockPage, SignedInOwnerOpensNoConnectionEither) {
    auto opened = count_connections();
    Browser owner = real.as("owner", "owner");
    EXPECT_EQ(owner.get("/clock/").status, 200);
    EXPECT_EQ(*opened, 0);
}

TEST_F(ClockPage, NoClockFileShowsTheClockOff) {
    fs::remove(folder() / "clock.json");
    lock();
    Browser b = clock_browser();
    auto page = b.get("/clock/");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "The time clock is off"));
    EXPECT_FALSE(has(page.body, "name=\"pin\""));
}

TEST_F(ClockPage, CompanyNamesInCharacterCodeOrderAndOnlyToDevicesThatMayPunch) {
    const std::string token = "front-desk-token";
    pc::json cfg = pc::config(real.db_path);
    cfg["companies"] = {{"1", {{"name", "acme"}, {"tz", "America/Detroit"}}},
                        {"2", {{"name", "Zeta"}, {"tz", "America/Detroit"}}},
                        {"3", {{"name", "Birch"}, {"tz", "America/Detroit"}}}};
    EXPECT_EQ(views::clock_views::company_names(cfg),
              (std::vector<std::string>{"Birch", "Zeta", "acme"}));
    cfg["devices_only"] = true;
    cfg["devices"] = {{digest::sha256_hex(token), "Front desk"}};
    pc::write_json(folder() / "clock.json", cfg);
    Browser stranger = clock_browser();
    auto page = stranger.get("/clock/");
    EXPECT_TRUE(has(page.body, "isn't set up as a time clock"));
    EXPECT_FALSE(has(page.body, "Birch"));
    EXPECT_FALSE(has(page.body, "Front desk"));
    Browser desk; // no session cookie of its own: the device cookie is the only one
    desk.app = real.app;
    page = desk.get("/clock/", {{"Cookie", "tw_clock_device=" + token}});
    EXPECT_TRUE(has(page.body, "Front desk"));
    const auto birch = page.body.find("Birch"), zeta = page.body.find("Zeta"),
               acme = page.body.find("acme");
    ASSERT_NE(birch, std::string::npos);
    EXPECT_LT(birch, zeta);
    EXPECT_LT(zeta, acme);
}

TEST_F(ClockPage, EmptyPostIsRefusedAndComesBack) {
    Browser b = clock_browser();
    auto r = b.post("/clock/punch");
    EXPECT_EQ(r.location(), "/clock/");
    auto flashed = real.flashes(b);
    ASSERT_EQ(flashed.size(), 1u);
    EXPECT_EQ(flashed[0],
              std::make_pair(std::string("Choose Clock in or Clock out."), std::string("error")));
}

TEST_F(ClockPage, PunchAnswersOnlyPost) {
    Browser b = clock_browser();
    EXPECT_EQ(b.get("/clock/punch").status, 405);
}

TEST_F(ClockPage, ExpiredFormComesBackToTheClock) {
    lock();
    Browser b = clock_browser();
    auto r = b.post("/clock/punch", form({{"pin", "0412"}, {"kind", "in"}}), {{"no-token", ""}});
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/clock/");
    auto flashed = real.flashes(b);
    ASSERT_EQ(flashed.size(), 1u);
    EXPECT_EQ(flashed[0].first,
              "That form had expired (for example after a restart or sign-in). Please try again.");
    EXPECT_EQ(log_lines(), 0);
    // The page it lands on takes the punch.
    EXPECT_EQ(b.get("/clock/").status, 200);
    b.post("/clock/punch", form({{"pin", "0412"}, {"kind", "in"}}));
    EXPECT_EQ(log_lines(), 1);
}

TEST_F(ClockPage, LargeBodyIsRefusedAndRecordsNothing) {
    Browser b = clock_browser();
    auto r = b.post("/clock/punch",
                    form({{"pin", "0412"}, {"kind", "in"}, {"x", std::string(5000, '1')}}));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/clock/");
    EXPECT_EQ(log_lines(), 0);
    auto flashed = real.flashes(b);
    ASSERT_EQ(flashed.size(), 1u);
    EXPECT_EQ(flashed[0].second, "error");
}

TEST_F(ClockPage, FailurePageNamesNoFolderAndClaimsNothingUnchecked) {
    fs::create_directory(folder() / "punches.log"); // the log can't be written
    lock();
    Browser b = clock_browser();
    auto r = b.post("/clock/punch", form({{"pin", "0412"}, {"kind", "in"}}));
    EXPECT_EQ(r.status, 500);
    EXPECT_TRUE(has(r.body, "may not have been recorded")) << r.body;
    EXPECT_FALSE(has(r.body, "Nothing was saved"));
    EXPECT_FALSE(has(r.body, real.db_path));
    EXPECT_FALSE(has(r.body, folder().parent_path().string()));
    EXPECT_FALSE(has(r.body, "error_log"));
}

TEST_F(ClockPage, PunchWhoseStateCantBeWrittenSaysItWasRecorded) {
    fs::create_directory(folder() / "state.json");
    lock();
    Browser b = clock_browser();
    auto r = b.post("/clock/punch", form({{"pin", "0412"}, {"kind", "in"}}));
    EXPECT_EQ(r.status, 500);
    EXPECT_TRUE(has(r.body, "Your punch was recorded at ")) << r.body;
    EXPECT_TRUE(has(r.body, "tell the office"));
    EXPECT_FALSE(has(r.body, folder().string()));
    EXPECT_EQ(log_lines(), 1);
}

// A new Recovery Key moves the data to a new key. The punch waiting in the log, and one sealed
// to the old key after the renewal (a clock page that read the old clock file), both arrive.
TEST_F(ClockPage, NewRecoveryKeyStrandsNoWaitingPunch) {
    Browser b = clock_browser();
    b.post("/clock/punch", form({{"pin", "0412"}, {"kind", "in"}}));
    const pc::json old_cfg = pc::config(real.db_path);
    rekey::new_recovery(rekey::vault_key_file(), real.db_path, OWNER_PASSWORD);
    const std::string new_dk = *vault::get_key(real.db_path);
    ASSERT_NE(new_dk, dk);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM clock_punches"), 1);
    // The clock file already carries the new key.
    EXPECT_NE(pc::config(real.db_path)["pub"], old_cfg["pub"]);
    const pc::json new_cfg = pc::config(real.db_path);
    pc::write_json(folder() / "clock.json", old_cfg);
    b.post("/clock/punch", form({{"pin", "0412"}, {"kind", "out"}}));
    pc::write_json(folder() / "clock.json", new_cfg);
    b.post("/clock/punch", form({{"pin", "0412"}, {"kind", "in"}}));
    auto c = db::connect(real.db_path);
    auto taken = pc::take_in(c, real.db_path);
    EXPECT_EQ(taken.added, 2);
    EXPECT_EQ(taken.unreadable, 0);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM clock_punches"), 3);
}

} // namespace

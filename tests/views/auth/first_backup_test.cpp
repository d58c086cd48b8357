// The first day's backup against the owner's first set-up: the set-up in one window and a sign-in
// in a second window, released together on a new data folder with the demo company and the daily
// backup on. The daily backup the first unlock starts runs once every set-up is over, and holds
// the data as set up: one demo company, whole.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <latch>
#include <thread>

#include "app/app_factory.hpp"
#include "backup/backup.hpp"
#include "store/db.hpp"
#include "store/vault.hpp"
#include "support/pages.hpp"
#include "support/test_thread.hpp"
#include "web/application.hpp"
#include "web/security.hpp"

namespace fs = std::filesystem;
using tw::testing_frame::Browser;
using tw::testing_frame::Reply;
using tw::testing_frame::TempDir;

namespace {

const std::string PASSWORD = "Maple-Harbor-Quiet-Lantern-42";

const bool cheap_kdf = [] {
    ::setenv("PAYROLL_KDF_LOG_N", "10", 1);
    return true;
}();

// What the daily backup met: the text of the error it ended with, or its destinations' messages.
struct Outcome {
    bool failed = false;
    std::string text;
};

struct Counts {
    std::int64_t companies = 0, demo = 0, runs = 0, lines = 0, employees = 0;
    bool operator==(const Counts&) const = default;
};

Counts counts(tw::db::Connection& c) {
    auto one = [&](const char* sql) { return std::get<std::int64_t>(c.query(sql)[0][0]); };
    return {one("SELECT COUNT(*) FROM companies"),
            one("SELECT COUNT(*) FROM companies WHERE is_demo = 1"),
            one("SELECT COUNT(*) FROM payroll_runs"), one("SELECT COUNT(*) FROM pay_lines"),
            one("SELECT COUNT(*) FROM employees")};
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FirstDayBackup, WaitsForTheSetUpAndASecondWindowsSignInAndHoldsTheWholeDemoCompany) {
    TempDir dir;
    const fs::path backups = dir.path() / "backups";
    ::setenv("PAYROLL_BACKUP_DIR", backups.c_str(), 1);
    ::setenv("PAYROLL_DB", (dir.path() / "payroll.db").c_str(), 1);
    auto app = tw::app_factory::create_app();
    ::unsetenv("PAYROLL_DB");
    app->template_folder = std::string(TW_SOURCE_DIR) + "/payroll_app/templates";
    app->static_folder = std::string(TW_SOURCE_DIR) + "/payroll_app/static";
    app->config.testing = true;
    app->config.agreement_required = false;
    app->config.seed_demo = true;
    app->config.daily_backup = true;
    const std::string path = app->db_path();

    std::promise<Outcome> ran;
    auto ended = ran.get_future();
    const auto daily = app->services.maybe_daily;
    ASSERT_TRUE(daily);
    app->services.maybe_daily = [&](const std::string& p) {
        try {
            auto made = daily(p);
            std::string text;
            for (const auto& m : made.value_or(std::vector<std::string>{}))
                text += m + "\n";
            ran.set_value({!made, made ? text : "no backup was needed"});
            return made;
        } catch (const std::exception& e) {
            ran.set_value({true, e.what()});
            throw;
        }
    };

    auto browser = [&] {
        Browser b;
        b.app = app;
        for (Reply r = b.get("/login"); r.status == 302;)
            r = b.get(r.location());
        return b;
    };
    Browser owner = browser(), second = browser();
    Reply setup, signin;
    std::latch go(2);
    tw::testing::TestThread one([&] {
        go.arrive_and_wait();
        setup = owner.post("/setup", "password=" + tw::web::url_quote(PASSWORD) + "&password2=" +
                                         tw::web::url_quote(PASSWORD) + "&understand=1");
    });
    tw::testing::TestThread two([&] {
        go.arrive_and_wait();
        // The second window signs in as soon as the password exists; until then the sign-in
        // page sends it to the set-up.
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        do
            signin = second.post("/login", "password=" + tw::web::url_quote(PASSWORD));
        while (signin.status == 302 && signin.location() == "/setup" &&
               std::chrono::steady_clock::now() < until);
    });
    one.join();
    two.join();
    ASSERT_EQ(setup.status, 302);
    EXPECT_EQ(setup.location(), "/recovery-key");
    ASSERT_EQ(signin.status, 302) << signin.body.substr(0, 2000);
    EXPECT_NE(signin.location(), "/setup");
    EXPECT_NE(signin.location(), "/login");

    ASSERT_EQ(ended.wait_for(std::chrono::minutes(5)), std::future_status::ready);
    const Outcome outcome = ended.get();
    ASSERT_FALSE(outcome.failed) << outcome.text;
    EXPECT_NE(outcome.text.find("Saved "), std::string::npos) << outcome.text;

    auto live = tw::db::connect(path);
    const Counts now = counts(live);
    // One demo company, however many windows unlocked at once.
    EXPECT_EQ(now.companies, 1);
    EXPECT_EQ(now.demo, 1);
    EXPECT_GT(now.runs, 0);

    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(backups))
        if (e.path().extension() == ".zip")
            files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    const auto dk = tw::vault::get_key(path);
    ASSERT_TRUE(dk);
    const auto opened = tw::backup::open_backup(read_all(files.front()), std::nullopt, PASSWORD);
    const std::string staged = tw::backup::staged_db(opened, *dk);
    {
        auto copy = tw::db::connect(staged, *dk);
        // The backup holds the set-up's data as it ended, not a company half made.
        EXPECT_EQ(counts(copy), now);
    }
    tw::backup::remove(staged);
    tw::vault::forget(path);
    ::unsetenv("PAYROLL_BACKUP_DIR");
}

} // namespace

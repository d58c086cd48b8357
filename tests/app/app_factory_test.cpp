// The composition root: the real application binds the frame's neighbour hooks of every module
// that exists, registers the page modules, and its start-up step brings the data up to date.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app_factory.hpp"
#include "store/db.hpp"
#include "taxes/tables/store.hpp"

namespace fs = std::filesystem;
using namespace tw;

namespace {

// Each test gets an application of its own over a fresh folder. create_app takes the database path
// from PAYROLL_DB, and the application keeps it in its configuration, so the variable is needed
// only around that one call.
class AppFactory : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's in place, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tw-factory-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        db_path_ = (dir_ / "payroll.db").string();
        ::setenv("PAYROLL_DB", db_path_.c_str(), 1);
        // PAYROLL_DB must be set before this call. It is removed straight after, so that a later
        // test in the same process doesn't open this test's file.
        app_ = app_factory::create_app();
        ::unsetenv("PAYROLL_DB");
    }
    // The application is still alive here: app_ is released with the fixture, after TearDown has
    // run.
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    std::string db_path_;
    std::shared_ptr<web::Application> app_;
};

TEST_F(AppFactory, BindsTheHookOfEveryModuleThatExists) {
    const web::Services& sv = app_->services;
    // Converting a hook to bool asks only whether a function is bound and runs none of them.
    const struct {
        const char* name;
        bool bound;
    } hooks[] = {
        {"connect", bool(sv.connect)},
        {"init_db", bool(sv.init_db)},
        {"ensure_owner", bool(sv.ensure_owner)},
        {"remove_orphan_slots", bool(sv.remove_orphan_slots)},
        {"user_role", bool(sv.user_role)},
        {"seal_all", bool(sv.seal_all)},
        {"taxtable_notices", bool(sv.taxtable_notices)},
        {"autoupdate_notices", bool(sv.autoupdate_notices)},
        {"form_notices", bool(sv.form_notices)},
        {"folder_notice", bool(sv.folder_notice)},
        {"location_warning", bool(sv.location_warning)},
        {"save_location_choice", bool(sv.save_location_choice)},
        {"newversion_notices", bool(sv.newversion_notices)},
        {"remember_other", bool(sv.remember_other)},
        {"close_windows", bool(sv.close_windows)},
        {"remove_unfinished_backups", bool(sv.remove_unfinished_backups)},
    };
    // EXPECT and not ASSERT, so that one run names every hook that is unbound instead of stopping
    // at the first.
    for (const auto& h : hooks)
        EXPECT_TRUE(h.bound) << h.name;
    for (const char* endpoint : {"main.dashboard", "auth.login", "users.index", "taxtables.index"})
        EXPECT_TRUE(app_->router.has_endpoint(endpoint)) << endpoint;
}

// The desktop program's settings: its own cookie, kept to this site, and the upload ceilings.
TEST_F(AppFactory, SetsTheDesktopProgramsConfiguration) {
    const web::Config& c = app_->config;
    EXPECT_EQ(c.db_path, db_path_);
    EXPECT_EQ(app_->db_path(), db_path_);
    EXPECT_FALSE(c.testing);
    EXPECT_TRUE(c.agreement_required);
    EXPECT_TRUE(c.seed_demo); // a first sign-in finds a DEMO company to try things on
    EXPECT_EQ(c.session_cookie_name, "ledgerbay_session");
    EXPECT_EQ(c.session_cookie_samesite, "Strict");
    EXPECT_FALSE(c.session_cookie_secure);
    // 50 * 1024 * 1024 is 52,428,800 bytes. The ceiling for restoring, on the next line, is ten
    // times that, and both products still fit a 32-bit int.
    EXPECT_EQ(c.max_content_length, 50 * 1024 * 1024);
    EXPECT_EQ(c.restore_content_length, 500 * 1024 * 1024);
    EXPECT_FALSE(c.build_label.empty());
    EXPECT_TRUE(c.startup_notices.is_array());
    EXPECT_NE(app_->extensions.security.get(), nullptr);
    EXPECT_NE(app_->extensions.static_versions.get(), nullptr);
}

TEST_F(AppFactory, StartUpInstallsTheShippedTaxTablesAfterTheSchema) {
    // A second file beside the application's own, opened without a key: init_db works on the
    // connection it is handed, so no sign-in or request is needed.
    auto conn = db::connect((dir_ / "plain.db").string());
    app_->services.init_db(conn);
    // The version stamp and the tax tables are both checked after the one call, since a stamped
    // file with no tables would look up to date and yet have nothing to calculate with.
    EXPECT_EQ(db::get_setting(conn, "schema_version"), db::SCHEMA_VERSION);
    EXPECT_FALSE(taxtables::list_tables(conn).empty());
    conn.close();
}

// An older data file without stored weeks: the upgrade gives each employee the week their older
// columns say exactly, and leaves the others on those columns.
TEST_F(AppFactory, AnUpgradeStoresTheWeekTheOlderColumnsSay) {
    // Asserted first, so that an unbound converter stops the test here and doesn't show up further
    // down as a wrong week.
    ASSERT_TRUE(db::hooks().schedule_convert_all);
    auto conn = db::connect((dir_ / "old.db").string());
    // The old layout is written by hand and has no week_schedule column. init_db has to add it, or
    // the query below fails.
    conn.execute_script(R"(
        CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT);
        INSERT INTO app_settings VALUES ('schema_version', '1.10.1');
        CREATE TABLE companies (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL);
        INSERT INTO companies (name) VALUES ('Acme');
        CREATE TABLE employees (id INTEGER PRIMARY KEY AUTOINCREMENT, company_id INTEGER NOT NULL,
                                active INTEGER DEFAULT 1,
                                first_name TEXT NOT NULL, last_name TEXT NOT NULL,
                                work_days TEXT DEFAULT '', scheduled_hours_day REAL,
                                scheduled_hours_week REAL DEFAULT 0,
                                scheduled_days_week REAL DEFAULT 0);
        INSERT INTO employees (company_id, first_name, last_name, work_days,
                               scheduled_hours_day, scheduled_hours_week, scheduled_days_week)
            VALUES (1, 'Pat', 'Lee', '0,2,4', 8, 24, 3), (1, 'Sam', 'Ray', '0,1,2,3,4', NULL, 40, 3);
    )");
    app_->services.init_db(conn);
    // Ordering by id keeps the order of insertion, so rows[0] is Pat and rows[1] is Sam.
    const auto rows = conn.query("SELECT week_schedule FROM employees ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    // Pat's days 0, 2 and 4 count from Monday, giving mon, wed and fri at 8 hours, and 3 * 8
    // agrees with the 24 hours a week. The text is compared whole, so the alphabetical order of
    // the keys and the spacing are part of what is checked.
    EXPECT_EQ(rows[0].text("week_schedule"),
              R"({"fri": {"hours": 8.0, "kind": "fixed"}, "mon": {"hours": 8.0, "kind": "fixed"}, )"
              R"("sat": {"kind": "off"}, "sun": {"kind": "off"}, "thu": {"kind": "off"}, )"
              R"("tue": {"kind": "off"}, "wed": {"hours": 8.0, "kind": "fixed"}})");
    EXPECT_EQ(rows[1].text("week_schedule"), ""); // 40 hours over 3 days: 13.3333 a day
    EXPECT_TRUE(db::moves_waiting(conn).empty());
    conn.close();
}

} // namespace

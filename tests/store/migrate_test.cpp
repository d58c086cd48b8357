// Migration of an older database: missing columns added with their migration defaults, data kept,
// a second run changing nothing, a failed run rolled back whole, and the upgrade safety copy.
#include "core/atomic_file.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"
#include "support/test_db.hpp"

#include <gmock/gmock.h>

#include <tuple>
#include <vector>

using namespace tw;
using ::testing::Contains;

namespace {

// Runs the schema migration on databases built by hand in earlier shapes, then reads back what it
// changed. Each test creates its old tables with plain SQL, calls db::init_db or db::migrate, and
// checks three things: the rows, the settings that record the run, and the returned list of what
// was added. Most then migrate again, because a step must not repeat itself on data it has already
// moved. The hooks and the write-failure switch are shared by the whole process, so TearDown puts
// both back before the next test.
class Migrate : public tw::testing::TempFolder {
protected:
    void TearDown() override {
        // The hooks a test installs capture its local counters by reference, so none may outlive
        // the test.
        db::hooks() = {};
        atomic_file::testing::fail_after(std::string::npos);
        TempFolder::TearDown();
    }
    // A database as an earlier version left it.
    db::Connection old_database() {
        auto conn = db::connect(db_path_);
        // The rows are chosen as cases: a PIN length equal to the old default and one that
        // differs, a demo company with its own check account, a changed program name, and a user
        // whose role comes from the default. The stored version is one step behind.
        conn.execute_script(R"(
            CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT);
            CREATE TABLE app_users (username TEXT PRIMARY KEY, role TEXT DEFAULT 'payroll');
            CREATE TABLE companies (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
                                    is_demo INTEGER DEFAULT 0, check_account TEXT DEFAULT '',
                                    email_pin_length INTEGER DEFAULT '8');
            INSERT INTO app_settings VALUES ('schema_version', '1.10.1');
            INSERT INTO app_settings VALUES ('app_name', 'Ledger Bay');
            INSERT INTO app_users (username) VALUES ('owner');
            INSERT INTO companies (name, email_pin_length) VALUES ('Eight', 8);
            INSERT INTO companies (name, email_pin_length) VALUES ('Six', 6);
            INSERT INTO companies (name, is_demo, check_account) VALUES ('Demo', 1, '999');
        )");
        return conn;
    }
};

} // namespace

TEST_F(Migrate, AddsColumnsKeepsDataAndIsANoOpTheSecondTime) {
    auto conn = old_database();
    db::init_db(conn);
    auto eight = *conn.query_one("SELECT * FROM companies WHERE name='Eight'");
    EXPECT_EQ(eight.text("sick_midyear_mode"), "full"); // the migration default, not the schema's
    // 8 was the old column default and is raised to 12, while the 6 of the next company is taken
    // as it stands.
    EXPECT_EQ(eight.integer("email_pin_length"), 12);
    // A company from before the choice moves a pay date off a bank holiday to the day before.
    EXPECT_EQ(eight.text("payday_closed_rule"), "earlier");
    EXPECT_EQ(conn.query_one("SELECT email_pin_length FROM companies WHERE name='Six'")
                  ->integer("email_pin_length"),
              6);
    // The demo company's account was 999 before the run and is replaced.
    EXPECT_EQ(conn.query_one("SELECT check_account FROM companies WHERE is_demo=1")
                  ->text("check_account"),
              "123456789");
    // A column whose schema default is CURRENT_TIMESTAMP is added and filled, not refused.
    EXPECT_FALSE(conn.query_one("SELECT created_at FROM app_users")->is_null("created_at"));
    EXPECT_EQ(conn.query_one("SELECT role FROM app_users")->text("role"), "payroll");
    EXPECT_EQ(db::get_setting(conn, "schema_version"), "1.10.2");
    // These 16 characters end before the last part of the version, so the check doesn't depend on
    // it or on the wording that follows.
    EXPECT_EQ(db::get_setting(conn, "stub_pin_length_notice").substr(0, 16), "Tallyworth 1.10.");
    EXPECT_THAT(db::get_setting(conn, "last_migration"),
                ::testing::HasSubstr("companies.sick_midyear_mode"));
    EXPECT_EQ(db::get_setting(conn, "suta_rates_seeded"), "1");
    // The stored name was different; the migration overwrites it rather than keeping the old
    // value.
    EXPECT_EQ(conn.query_one("SELECT value FROM app_settings WHERE key='app_name'")->text("value"),
              "Tallyworth");
    // A row inserted after the migration takes the schema's default, prorate, where the rows that
    // were there before got full. The two defaults must stay apart, or existing companies would
    // change how they reckon or new ones would start with the old rule.
    conn.execute("INSERT INTO companies (name) VALUES ('New')");
    EXPECT_EQ(conn.query_one("SELECT sick_midyear_mode FROM companies WHERE name='New'")
                  ->text("sick_midyear_mode"),
              "prorate");
    conn.commit();

    std::string last = db::get_setting(conn, "last_migration");
    // With the notice removed, a second run that repeated the PIN step would show itself by
    // writing it again.
    conn.execute("DELETE FROM app_settings WHERE key='stub_pin_length_notice'");
    conn.commit();
    // An empty list means nothing was added, and last_migration below must then keep the text of
    // the run that did the work.
    EXPECT_TRUE(db::migrate(conn).empty());
    EXPECT_EQ(db::get_setting(conn, "last_migration"), last);
    EXPECT_EQ(db::get_setting(conn, "stub_pin_length_notice"), "");
    // Three companies from the old database and the one inserted above; none was copied twice or
    // lost.
    EXPECT_EQ(conn.query("SELECT * FROM companies").size(), 4u);

    // A brand-new database migrates to the full schema with nothing added.
    auto fresh = db::connect(path("fresh.db"));
    // Asked before init_db, while the database is still empty: there is nothing to keep, so no
    // copy is made.
    EXPECT_FALSE(db::backup_before_upgrade(fresh, path("fresh.db")));
    db::init_db(fresh);
    // The tables were created whole, so no column counts as added and the record stays empty.
    EXPECT_EQ(db::get_setting(fresh, "last_migration"), "");
    EXPECT_EQ(db::get_setting(fresh, "schema_version"), "1.10.2");
    EXPECT_NE(db::get_setting(fresh, "ret_other_year_set"), "");
}

TEST_F(Migrate, AFailedStepRollsBackTheWholeMigration) {
    // The failure has to come late enough to have something to undo. The trigger fires when the
    // PIN length of 8 is rewritten, and the checks after it look for traces of the other steps.
    auto conn = old_database();
    // A stored table that still holds a program-owned section, and a company row that refuses
    // the migration's rewrite.
    conn.execute_script(R"(
        CREATE TABLE tax_tables (id INTEGER PRIMARY KEY AUTOINCREMENT, year INTEGER NOT NULL,
            version TEXT NOT NULL, effective_date TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'active',
            origin TEXT DEFAULT 'bundled', source_notes TEXT DEFAULT '',
            installed_at TEXT DEFAULT CURRENT_TIMESTAMP, data TEXT NOT NULL);
        INSERT INTO tax_tables (year, version, effective_date, data)
            VALUES (2026, '2026.0', '2026-01-01', '{"year": 2026, "tips": {"suta_subject": true}}');
        CREATE TRIGGER co_frozen BEFORE UPDATE OF email_pin_length ON companies
            BEGIN SELECT RAISE(ABORT, 'companies broke'); END;
    )");
    EXPECT_THROW(db::init_db(conn), std::runtime_error);
    // The error leaves no transaction open, so the same connection can be used for the retry
    // further down.
    EXPECT_FALSE(conn.in_transaction());
    EXPECT_EQ(db::get_setting(conn, "schema_version"), "1.10.1");
    // The five columns of the old table: id, name, is_demo, check_account and email_pin_length.
    // SQLite rolls back ALTER TABLE with the rest of a transaction, so added columns go too.
    EXPECT_EQ(conn.query_stored("PRAGMA table_info(companies)").size(), 5u);
    EXPECT_EQ(conn.query_one("SELECT email_pin_length FROM companies WHERE name='Eight'")
                  ->integer("email_pin_length"),
              8);
    // The markers of one-time steps must vanish with the steps they stand for; one left behind
    // would make the next run skip work that was undone.
    EXPECT_EQ(db::get_setting(conn, "ret_other_year_set"), "");
    EXPECT_EQ(db::get_setting(conn, db::TAX_TABLES_CLEANUP_DUE), "");

    conn.execute("DROP TRIGGER co_frozen");
    // With the trigger gone, the same database migrates in full, which shows that the failed run
    // left nothing in its way.
    auto added = db::migrate(conn);
    EXPECT_THAT(added, Contains("companies.sick_midyear_mode"));
    // A changed setting is listed as table, key and new value, beside the added columns.
    EXPECT_THAT(added, Contains("app_settings.app_name=Tallyworth"));
    // The tax tables' clean-up is left to their own step, marked due.
    EXPECT_EQ(db::get_setting(conn, db::TAX_TABLES_CLEANUP_DUE), "1");
    // The section is still in the stored data: migrate only marks the clean-up and doesn't do it.
    EXPECT_NE(conn.query_one("SELECT data FROM tax_tables")->text("data").find("tips"),
              std::string::npos);
}

TEST_F(Migrate, VersionKeys) {
    using K = db::VersionKey;
    EXPECT_EQ(db::version_key("1.10.1"), (K{1, 10, 1}));
    // Parts compare as numbers from the left, and a key that runs out first is the smaller one.
    EXPECT_LT(db::version_key("1.10"), (K{1, 10, 1}));
    // A missing version and an empty one give the same lowest key, so a database that never stored
    // one counts as older than any numbered release.
    EXPECT_EQ(db::version_key(std::nullopt), (K{0}));
    EXPECT_EQ(db::version_key(""), (K{0}));
    // A suffix doesn't make a version older: the beta is not ranked below its release.
    EXPECT_FALSE(db::version_key("1.10.2-beta3") < (K{1, 10, 2}));
}

TEST_F(Migrate, SafetyCopyOncePerVersionAndNeverHalfMade) {
    auto conn = old_database();
    // The name carries the version being upgraded to, which gives one copy for each upgrade.
    const std::string copy = db_path_ + ".before-1.10.2.bak";
    atomic_file::testing::fail_after(100);
    // The copy is written before the migration starts, so a failure there stops the upgrade with
    // the old database untouched.
    EXPECT_ANY_THROW(db::backup_and_init_db(conn, db_path_));
    atomic_file::testing::fail_after(std::string::npos);
    EXPECT_FALSE(exists(copy));                                   // no partial copy blocks the next
    EXPECT_EQ(db::get_setting(conn, "schema_version"), "1.10.1"); // and nothing was migrated

    // The second try succeeds and returns the path of the copy it made.
    EXPECT_EQ(db::backup_and_init_db(conn, db_path_), copy);
    // The database was opened without a key, so its copy starts with the ordinary SQLite header.
    EXPECT_EQ(read_file(copy).substr(0, 15), "SQLite format 3");
    EXPECT_FALSE(db::backup_before_upgrade(conn, db_path_)); // version now current
    // Set back so that the version again calls for a copy; the next refusal can then come only
    // from the file already there. The stored version stays behind for the in-memory check too.
    conn.execute("UPDATE app_settings SET value='1.10.1' WHERE key='schema_version'");
    conn.commit();
    EXPECT_FALSE(db::backup_before_upgrade(conn, db_path_)); // copy already there
    EXPECT_FALSE(db::backup_before_upgrade(conn, ":memory:"));
}

TEST_F(Migrate, EarlierPayGetsTheMonthlyKeyWithoutItsOrphans) {
    auto conn = db::connect(db_path_);
    // Rows 10 and 11 belong to employees who exist. Row 12 names employee 3, who doesn't, and is
    // the one orphan to be left out. The old key has no month, so it allows one row per employee
    // and quarter.
    conn.execute_script(R"(
        CREATE TABLE companies (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL);
        CREATE TABLE employees (id INTEGER PRIMARY KEY AUTOINCREMENT, company_id INTEGER);
        CREATE TABLE prior_wages (id INTEGER PRIMARY KEY AUTOINCREMENT, company_id INTEGER NOT NULL,
            employee_id INTEGER NOT NULL, year INTEGER NOT NULL, quarter INTEGER NOT NULL,
            through_date TEXT NOT NULL, gross REAL DEFAULT 0,
            UNIQUE (employee_id, year, quarter));
        INSERT INTO companies (id, name) VALUES (1, 'A');
        INSERT INTO employees (id, company_id) VALUES (1, 1), (2, 1);
        INSERT INTO prior_wages VALUES (10, 1, 1, 2025, 1, '2025-03-31', 100.5);
        INSERT INTO prior_wages VALUES (11, 1, 2, 2025, 1, '2025-03-31', 200.25);
        INSERT INTO prior_wages VALUES (12, 1, 3, 2025, 2, '2025-06-30', 300);
    )");
    // SQLite can't change a UNIQUE constraint in place, so the wider key means making the table
    // again and copying its rows.
    auto added = db::migrate(conn);
    EXPECT_THAT(added, Contains("prior_wages.orphans_skipped=1"));
    EXPECT_THAT(added, Contains("prior_wages.monthly_key"));
    auto rows = conn.query("SELECT id, gross, month FROM prior_wages ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    // The copied rows keep their ids as well as their amounts.
    EXPECT_EQ(rows[1].integer("id"), 11);
    EXPECT_DOUBLE_EQ(rows[1].real("gross"), 200.25);
    // Month 0 stands for a row that covers the whole quarter, which is what the old rows were.
    EXPECT_EQ(rows[0].integer("month"), 0);
    EXPECT_THAT(
        conn.query_one("SELECT sql FROM sqlite_master WHERE name='prior_wages'")->text("sql"),
        ::testing::HasSubstr("quarter, month)"));
    // Indexes go when a table is dropped, so a rebuild must also leave this one in place.
    EXPECT_TRUE(conn.query_one("SELECT 1 FROM sqlite_master WHERE name='ix_prior_emp'"));
    EXPECT_TRUE(db::migrate(conn).empty()); // already rebuilt: untouched
}

// A schedule or Michigan frequency changed in a company whose sister of the EIN marked the
// returns filed keeps its history, in a database whose triggers read the company's own marks.
TEST_F(Migrate, SettingHistoryTriggersMadeAgainReadTheEmployersMarks) {
    auto conn = db::connect(db_path_);
    // Builds the full current schema first; only the two triggers are then put back to the older
    // form.
    db::init_db(conn);
    // Without the drops, CREATE TRIGGER IF NOT EXISTS below would keep the current triggers and
    // the test would prove nothing.
    conn.execute("DROP TRIGGER setting_history_schedule");
    conn.execute("DROP TRIGGER setting_history_mi_frequency");
    // In both triggers the new value starts on the first day after the latest quarter filed:
    // quarter 1 gives April 1, and quarter 4 gives January 1 of the next year. A monthly key is
    // turned into its quarter by (month + 2) / 3 in whole numbers, so month 2 gives 4 / 3 = 1.
    // Each looks only at filings of the company being updated, and that is what the migration has
    // to replace.
    conn.execute_script(R"sql(
CREATE TRIGGER IF NOT EXISTS setting_history_schedule AFTER UPDATE OF depositor_schedule
ON companies WHEN COALESCE(OLD.depositor_schedule, '') <> COALESCE(NEW.depositor_schedule, '')
AND EXISTS (SELECT 1 FROM filings WHERE company_id = NEW.id AND form = '941')
BEGIN
    INSERT OR IGNORE INTO setting_history (company_id, name, from_day, value)
        VALUES (OLD.id, 'depositor_schedule', '0000-01-01', OLD.depositor_schedule);
    DELETE FROM setting_history WHERE company_id = NEW.id AND name = 'depositor_schedule'
        AND from_day > (SELECT CASE substr(MAX(period_key), 7, 1) WHEN '4' THEN
            (CAST(substr(MAX(period_key), 1, 4) AS INTEGER) + 1) || '-01-01' ELSE
            substr(MAX(period_key), 1, 4) || CASE substr(MAX(period_key), 7, 1) WHEN '1' THEN
            '-04-01' WHEN '2' THEN '-07-01' ELSE '-10-01' END END FROM filings WHERE company_id = NEW.id AND form = '941');
    INSERT OR REPLACE INTO setting_history (company_id, name, from_day, value)
        SELECT NEW.id, 'depositor_schedule', CASE substr(MAX(period_key), 7, 1) WHEN '4' THEN
            (CAST(substr(MAX(period_key), 1, 4) AS INTEGER) + 1) || '-01-01' ELSE
            substr(MAX(period_key), 1, 4) || CASE substr(MAX(period_key), 7, 1) WHEN '1' THEN
            '-04-01' WHEN '2' THEN '-07-01' ELSE '-10-01' END END, NEW.depositor_schedule
        FROM filings WHERE company_id = NEW.id AND form = '941';
END;
CREATE TRIGGER IF NOT EXISTS setting_history_mi_frequency AFTER UPDATE OF mi_filing_frequency
ON companies WHEN COALESCE(OLD.mi_filing_frequency, '') <> COALESCE(NEW.mi_filing_frequency, '')
AND EXISTS (SELECT 1 FROM filings WHERE company_id = NEW.id AND form = 'mi5080')
BEGIN
    INSERT OR IGNORE INTO setting_history (company_id, name, from_day, value)
        VALUES (OLD.id, 'mi_filing_frequency', '0000-01-01', OLD.mi_filing_frequency);
    DELETE FROM setting_history WHERE company_id = NEW.id AND name = 'mi_filing_frequency'
        AND from_day > (SELECT CASE WHEN q = 4 THEN (y + 1) || '-01-01'
            ELSE y || CASE q WHEN 1 THEN '-04-01' WHEN 2 THEN '-07-01' ELSE '-10-01' END END FROM (SELECT
            CAST(substr(k, 1, 4) AS INTEGER) AS y, CAST(substr(k, 6, 1) AS INTEGER) AS q FROM
            (SELECT MAX(substr(period_key, 1, 4) || '-' || CASE WHEN substr(period_key, 6, 1) =
            'Q' THEN substr(period_key, 7, 1) ELSE (CAST(substr(period_key, 6, 2) AS INTEGER) +
            2) / 3 END) AS k FROM filings WHERE company_id = NEW.id AND form = 'mi5080')));
    INSERT OR REPLACE INTO setting_history (company_id, name, from_day, value)
        SELECT NEW.id, 'mi_filing_frequency', CASE WHEN q = 4 THEN (y + 1) || '-01-01'
            ELSE y || CASE q WHEN 1 THEN '-04-01' WHEN 2 THEN '-07-01' ELSE '-10-01' END END, NEW.mi_filing_frequency
        FROM (SELECT CAST(substr(k, 1, 4) AS INTEGER) AS y, CAST(substr(k, 6, 1) AS INTEGER) AS q
            FROM (SELECT MAX(substr(period_key, 1, 4) || '-' || CASE WHEN substr(period_key, 6,
            1) = 'Q' THEN substr(period_key, 7, 1) ELSE (CAST(substr(period_key, 6, 2) AS
            INTEGER) + 2) / 3 END) AS k FROM filings WHERE company_id = NEW.id AND
            form = 'mi5080'));
END;
)sql");
    // Companies 1 and 2 have the same nine digits, one with a hyphen and one without, and must
    // count as one employer. Only company 1 has filings. Company 3 has no number and none of its
    // own filings.
    conn.execute_script(R"sql(
        INSERT INTO companies (id, name, ein, depositor_schedule, mi_filing_frequency)
            VALUES (1, 'Marks', '38-1234567', 'monthly', 'monthly'),
                   (2, 'Sister', '381234567', 'monthly', 'monthly'),
                   (3, 'Alone', '', 'monthly', 'monthly');
        INSERT INTO filings (company_id, form, period_key) VALUES (1, '941', '2026-Q1'),
                                                               (1, 'mi5080', '2026-02');
    )sql");
    conn.commit();
    auto added = db::migrate(conn);
    // The triggers already exist by name, so the migration has to notice that their text differs.
    EXPECT_THAT(added, Contains("trigger setting_history_schedule"));
    EXPECT_THAT(added, Contains("trigger setting_history_mi_frequency"));
    // One statement changes both columns and so fires both triggers, for the sister company and
    // for the one that stands alone.
    conn.execute("UPDATE companies SET depositor_schedule='semiweekly', "
                 "mi_filing_frequency='quarterly' WHERE id IN (2, 3)");
    auto history = conn.query("SELECT name, from_day, value FROM setting_history WHERE "
                              "company_id=2 ORDER BY name, from_day");
    // Two rows for each setting: the old value from the beginning of time, and the new one from
    // the day after the filed quarter. Sorting by name and then day puts the schedule in rows 0
    // and 1 and the frequency in rows 2 and 3.
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history[0].text("value"), "monthly");
    EXPECT_EQ(history[1].text("from_day"), "2026-04-01");
    EXPECT_EQ(history[1].text("value"), "semiweekly");
    EXPECT_EQ(history[2].text("name"), "mi_filing_frequency");
    EXPECT_EQ(history[2].text("value"), "monthly");
    // The filing was for month 2, which falls in quarter 1, so the frequency changes on the same
    // day as the schedule.
    EXPECT_EQ(history[3].text("from_day"), "2026-04-01");
    EXPECT_EQ(history[3].text("value"), "quarterly");
    // A company of no EIN is only itself: nothing filed, no history.
    EXPECT_FALSE(conn.query_one("SELECT 1 FROM setting_history WHERE company_id=3"));
    EXPECT_TRUE(db::migrate(conn).empty()); // made again once
}

// Earlier pay kept before its tips were asked for gets the two tip columns, and its rows read
// them as 0; a second run adds nothing.
TEST_F(Migrate, EarlierPayKeptBeforeItsTipsReadsNoTips) {
    auto conn = db::connect(db_path_);
    // This table already has the month and the wider key, so the two tip columns are what is under
    // test here.
    conn.execute_script(R"(
        CREATE TABLE companies (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL);
        CREATE TABLE employees (id INTEGER PRIMARY KEY AUTOINCREMENT, company_id INTEGER);
        CREATE TABLE prior_wages (id INTEGER PRIMARY KEY AUTOINCREMENT, company_id INTEGER NOT NULL,
            employee_id INTEGER NOT NULL, year INTEGER NOT NULL, quarter INTEGER NOT NULL,
            through_date TEXT NOT NULL, gross REAL DEFAULT 0, ss_wages REAL DEFAULT 0,
            month INTEGER DEFAULT 0, UNIQUE (employee_id, year, quarter, month));
        INSERT INTO companies (id, name) VALUES (1, 'A');
        INSERT INTO employees (id, company_id) VALUES (1, 1);
        INSERT INTO prior_wages (id, company_id, employee_id, year, quarter, through_date, gross,
            ss_wages) VALUES (10, 1, 1, 2026, 1, '2026-03-27', 13000, 13000);
    )");
    auto added = db::migrate(conn);
    EXPECT_THAT(added, Contains("prior_wages.ss_tips"));
    EXPECT_THAT(added, Contains("prior_wages.tips_cash"));
    const auto row = conn.query_one("SELECT gross, ss_tips, tips_cash FROM prior_wages");
    ASSERT_TRUE(row);
    EXPECT_DOUBLE_EQ(row->real("gross"), 13000);
    // Null is ruled out separately, so the 0 read next is known to be a stored value.
    EXPECT_FALSE(row->is_null("ss_tips"));
    EXPECT_DOUBLE_EQ(row->real("ss_tips"), 0);
    EXPECT_FALSE(row->is_null("tips_cash"));
    EXPECT_DOUBLE_EQ(row->real("tips_cash"), 0);
    EXPECT_THAT(db::migrate(conn), ::testing::Not(Contains("prior_wages.ss_tips")));
}

// Earlier pay kept while one box held cash and charged tips together: they are the tips its
// checks paid, as they were read (take-home pay, W-2 box 12 TP), now in the charged box; its
// after-tax deductions of no kind read 0. A row without tips, and a row saved since with cash
// tips of its own, stay as they are.
TEST_F(Migrate, EarlierTipsInOneBoxAreTheTipsTheChecksPaid) {
    auto conn = db::connect(db_path_);
    // Row 10 holds 1600 both as social security tips and in the one tip box; row 11 has no tips.
    // The charged column doesn't exist yet, and its absence marks the amounts as typed the old
    // way.
    conn.execute_script(R"(
        CREATE TABLE companies (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL);
        CREATE TABLE employees (id INTEGER PRIMARY KEY AUTOINCREMENT, company_id INTEGER);
        CREATE TABLE prior_wages (id INTEGER PRIMARY KEY AUTOINCREMENT, company_id INTEGER NOT NULL,
            employee_id INTEGER NOT NULL, year INTEGER NOT NULL, quarter INTEGER NOT NULL,
            through_date TEXT NOT NULL, gross REAL DEFAULT 0, ss_tips REAL DEFAULT 0,
            tips_cash REAL DEFAULT 0, month INTEGER DEFAULT 0,
            UNIQUE (employee_id, year, quarter, month));
        INSERT INTO companies (id, name) VALUES (1, 'A');
        INSERT INTO employees (id, company_id) VALUES (1, 1);
        INSERT INTO prior_wages (id, company_id, employee_id, year, quarter, through_date, gross,
            ss_tips, tips_cash) VALUES (10, 1, 1, 2026, 1, '2026-03-27', 2039.20, 1600, 1600),
            (11, 1, 1, 2026, 2, '2026-06-26', 900, 0, 0);
    )");
    const auto added = db::migrate(conn);
    EXPECT_THAT(added, Contains("prior_wages.tips_charged"));
    EXPECT_THAT(added, Contains("prior_wages.ded_post"));
    // Reads the four amounts in a fixed order: cash tips, charged tips, social security tips, and
    // after-tax deductions of no kind. The row must exist, as the result is used without a check.
    const auto tips = [&](std::int64_t id) {
        const auto r = conn.query_one(
            "SELECT tips_cash, tips_charged, ss_tips, ded_post FROM prior_wages WHERE id=?", {id});
        return std::vector<double>{r->real("tips_cash"), r->real("tips_charged"),
                                   r->real("ss_tips"), r->real("ded_post")};
    };
    // The 1600 moves from cash to charged, and the social security tips keep their amount. Were it
    // copied instead, the tips would count twice.
    EXPECT_EQ(tips(10), (std::vector<double>{0, 1600, 1600, 0}));
    EXPECT_EQ(tips(11), (std::vector<double>{0, 0, 0, 0}));
    // Gives row 11 the same look row 10 had before the move: cash tips equal to the social
    // security tips. Only the column being there already tells the next run to leave it alone.
    conn.execute("UPDATE prior_wages SET tips_cash=300, ss_tips=300 WHERE id=11");
    EXPECT_THAT(db::migrate(conn), ::testing::Not(Contains("prior_wages.tips_charged")));
    EXPECT_EQ(tips(11), (std::vector<double>{300, 0, 300, 0}));
}

// Earlier pay kept before its rows said how they were typed: a whole-quarter row, and month rows
// that are a quarter total spread by calendar days, are marked as typed by quarter; months typed
// one by one are not. The spreads, worked by hand:
// - Ann, no hire date, through 03/31 over 31 + 28 + 31 = 90 days: gross 1,000.00 gives 344.44,
//   311.11 and 1,000.00 - 655.55 = 344.45; Michigan tax 40.00 gives 13.78, 12.44 and 13.78.
//   Her social security wages of March were capped to 200.00, typed 344.45 (ss_subject).
// - Bo, hired 02/10, through 03/20 over 19 + 20 = 39 days: 1,000.00 gives 487.18 and 512.82.
// - Cy typed 400.00, 250.00 and 300.00 by month: 950.00 x 31/90 = 327.22, not 400.00.
// - Di's spread whose January was typed over by hand, 350.00: 1,005.56 x 31/90 = 346.36.
// - Ed's second quarter is one row.
TEST_F(Migrate, EarlierPayTypedByQuarterIsMarkedSo) {
    auto conn = db::connect(db_path_);
    // The hire date comes as null, as empty text and as a real date; the first two both mean that
    // the spread starts with the quarter. Employee 4's social security wages still follow the
    // spread exactly and only the gross of month 1 is off, so one amount out of line is enough to
    // leave all three rows unmarked.
    conn.execute_script(R"(
        CREATE TABLE companies (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL);
        CREATE TABLE employees (id INTEGER PRIMARY KEY AUTOINCREMENT, company_id INTEGER,
            hire_date TEXT);
        CREATE TABLE prior_wages (id INTEGER PRIMARY KEY AUTOINCREMENT, company_id INTEGER NOT NULL,
            employee_id INTEGER NOT NULL, year INTEGER NOT NULL, quarter INTEGER NOT NULL,
            through_date TEXT NOT NULL, city_name TEXT DEFAULT '', note TEXT DEFAULT '',
            gross REAL DEFAULT 0, ss_wages REAL DEFAULT 0, mi_tax REAL DEFAULT 0,
            month INTEGER DEFAULT 0, ss_subject REAL, UNIQUE (employee_id, year, quarter, month));
        INSERT INTO companies (id, name) VALUES (1, 'A');
        INSERT INTO employees (id, company_id, hire_date) VALUES (1, 1, NULL), (2, 1, '2026-02-10'),
            (3, 1, ''), (4, 1, NULL), (5, 1, NULL);
        INSERT INTO prior_wages (employee_id, company_id, year, quarter, month, through_date,
            gross, ss_wages, ss_subject, mi_tax) VALUES
            (1, 1, 2026, 1, 1, '2026-01-31', 344.44, 344.44, NULL, 13.78),
            (1, 1, 2026, 1, 2, '2026-02-28', 311.11, 311.11, NULL, 12.44),
            (1, 1, 2026, 1, 3, '2026-03-31', 344.45, 200.00, 344.45, 13.78),
            (2, 1, 2026, 1, 2, '2026-02-28', 487.18, 487.18, NULL, 0),
            (2, 1, 2026, 1, 3, '2026-03-20', 512.82, 512.82, NULL, 0),
            (3, 1, 2026, 1, 1, '2026-01-31', 400, 400, NULL, 0),
            (3, 1, 2026, 1, 2, '2026-02-28', 250, 250, NULL, 0),
            (3, 1, 2026, 1, 3, '2026-03-27', 300, 300, NULL, 0),
            (4, 1, 2026, 1, 1, '2026-01-31', 350.00, 344.44, NULL, 0),
            (4, 1, 2026, 1, 2, '2026-02-28', 311.11, 311.11, NULL, 0),
            (4, 1, 2026, 1, 3, '2026-03-31', 344.45, 344.45, NULL, 0),
            (5, 1, 2026, 2, 0, '2026-06-30', 900, 900, NULL, 0);
    )");
    EXPECT_THAT(db::migrate(conn), Contains("prior_wages.by_quarter"));
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> got;
    // The order is part of the comparison with the list below.
    for (const auto& r : conn.query("SELECT employee_id, month, by_quarter FROM prior_wages "
                                    "ORDER BY employee_id, quarter, month"))
        got.emplace_back(r.integer("employee_id"), r.integer("month"), r.integer("by_quarter"));
    // Each entry is employee, month and mark. The rows of one employee and quarter are judged
    // together, so their marks agree; the last entry is a whole-quarter row, marked by its month
    // of 0 alone.
    EXPECT_EQ(got, (std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>>{{1, 1, 1},
                                                                                      {1, 2, 1},
                                                                                      {1, 3, 1},
                                                                                      {2, 2, 1},
                                                                                      {2, 3, 1},
                                                                                      {3, 1, 0},
                                                                                      {3, 2, 0},
                                                                                      {3, 3, 0},
                                                                                      {4, 1, 0},
                                                                                      {4, 2, 0},
                                                                                      {4, 3, 0},
                                                                                      {5, 0, 1}}));
    // A row saved later says for itself how it was typed.
    conn.execute("INSERT INTO prior_wages (employee_id, company_id, year, quarter, month, "
                 "through_date) VALUES (3, 1, 2026, 2, 0, '2026-06-30')");
    // This is a whole-quarter row too, yet it reads 0: the marking belongs to the run that adds
    // the column, and later rows take the column's default.
    EXPECT_EQ(conn.query_one("SELECT by_quarter FROM prior_wages WHERE employee_id=3 AND "
                             "quarter=2")
                  ->integer("by_quarter"),
              0);
    EXPECT_THAT(db::migrate(conn), ::testing::Not(Contains("prior_wages.by_quarter")));
}

TEST_F(Migrate, MovesKeyedByAddedColumns) {
    auto conn = db::connect(db_path_);
    // The columns are all here from the start, so nothing is added. The test calls the moves
    // directly and names the columns it wants treated as new.
    conn.execute_script(R"(
        CREATE TABLE companies (id INTEGER PRIMARY KEY, feature_direct_deposit INTEGER,
            feature_checks INTEGER, check_method TEXT, pay_method TEXT,
            employer_size_override INTEGER, esta_force_large INTEGER DEFAULT 0);
        CREATE TABLE employees (id INTEGER PRIMARY KEY, w4_version TEXT, step3 REAL,
            w4_other_credits REAL, w4_step3_migrated REAL, fit_exempt INTEGER, fit_exempt_year INTEGER);
        INSERT INTO companies (id, feature_direct_deposit, feature_checks, check_method, employer_size_override)
            VALUES (1, 1, 1, NULL, 25), (2, 0, 0, 'handwritten', 5), (3, 0, 0, 'printed', NULL),
                   (4, 1, 1, 'handwritten', NULL), (5, 1, 0, NULL, NULL), (6, NULL, 1, NULL, NULL);
        INSERT INTO employees (id, step3, fit_exempt) VALUES (1, 2000, 1), (2, NULL, NULL);
    )");
    // Just one column is named, so its move alone may run: the missing W-4 version is filled in
    // and the pay method stays null.
    db::added_column_moves(conn, {"employees.w4_version"});
    EXPECT_EQ(conn.query_one("SELECT w4_version FROM employees WHERE id=2")->text("w4_version"),
              "2020");
    EXPECT_TRUE(
        conn.query_one("SELECT pay_method FROM companies WHERE id=1")->is_null("pay_method"));

    db::added_column_moves(conn, {"companies.pay_method", "companies.esta_force_large",
                                  "employees.w4_other_credits", "employees.fit_exempt_year"});
    std::vector<std::string> methods;
    for (const auto& r : conn.query("SELECT pay_method FROM companies ORDER BY id"))
        methods.push_back(r.text("pay_method"));
    // The method is worked out from the two feature flags and the check method. Direct deposit
    // with checks gives a dd_ value, printed when no method was stored, as for company 1. Company
    // 2 has both flags off but handwritten checks and keeps handwritten, while company 3 with
    // printed ones becomes other. A null flag, as for company 6, counts as off.
    EXPECT_EQ(methods, (std::vector<std::string>{"dd_printed", "handwritten", "other",
                                                 "dd_handwritten", "direct_deposit", "printed"}));
    // An override of 25 employees becomes the large-employer flag, and one of 5 doesn't.
    EXPECT_EQ(conn.query_one("SELECT esta_force_large FROM companies WHERE id=1")
                  ->integer("esta_force_large"),
              1);
    EXPECT_EQ(conn.query_one("SELECT esta_force_large FROM companies WHERE id=2")
                  ->integer("esta_force_large"),
              0);
    // The old override is cleared once it has been turned into the flag, for small numbers as
    // well.
    EXPECT_EQ(conn.query("SELECT 1 FROM companies WHERE employer_size_override IS NOT NULL").size(),
              0u);
    auto e1 = *conn.query_one("SELECT * FROM employees WHERE id=1");
    EXPECT_DOUBLE_EQ(e1.real("w4_other_credits"), 2000);
    // The amount moved is also kept on its own, so the 2000 that came from step 3 can still be
    // told apart from credits entered later.
    EXPECT_DOUBLE_EQ(e1.real("w4_step3_migrated"), 2000);
    // A lower bound, so the check also holds when the test runs in a later year.
    EXPECT_GE(e1.integer("fit_exempt_year"), 2026);
    auto e2 = *conn.query_one("SELECT * FROM employees WHERE id=2");
    EXPECT_DOUBLE_EQ(e2.real("w4_other_credits"), 0);
    // Null here says nothing was moved, which differs from a move of 0.
    EXPECT_TRUE(e2.is_null("w4_step3_migrated"));
    EXPECT_TRUE(e2.is_null("fit_exempt_year"));
}

TEST_F(Migrate, OneTimeMovesWaitForTheirHookAndRunOnce) {
    auto conn = old_database();
    conn.execute_script(R"(
        CREATE TABLE employees (id INTEGER PRIMARY KEY AUTOINCREMENT, company_id INTEGER,
                                active INTEGER DEFAULT 1, last_name TEXT DEFAULT '');
        INSERT INTO employees (company_id) VALUES (1);
    )");
    // adds employees.week_schedule and the weeks' rows while neither filler is installed
    db::init_db(conn);
    // Both the names and their order are compared, in the order the moves were put on the waiting
    // list.
    const std::vector<std::string> both{db::WEEK_SCHEDULE_MOVE, db::WEEK_PAY_MOVE};
    EXPECT_EQ(db::moves_waiting(conn), both);
    // Waiting moves don't count as something added, so the list is empty although work is still
    // due.
    EXPECT_TRUE(db::migrate(conn).empty()); // still nothing to run them with: they wait on
    EXPECT_EQ(db::moves_waiting(conn), both);

    // A UIA rate saved while the earlier pay can't be refigured waits the same way.
    db::set_suta_rate(conn, *db::get_company(conn, 1), 0.031, std::int64_t(2026));
    conn.commit();
    // The rate change joins the end of the list under a name that carries the company's id, so
    // each company waits on its own.
    EXPECT_EQ(db::moves_waiting(conn),
              (std::vector<std::string>{db::WEEK_SCHEDULE_MOVE, db::WEEK_PAY_MOVE,
                                        db::refigure_move(1)}));

    int converted = 0;
    std::vector<std::pair<std::int64_t, double>> refigured; // company and its rate then
    // Stands in for the real converter: it fills only blank schedules and returns how many rows it
    // changed, and the counter shows how often it was called.
    db::hooks().schedule_convert_all = [&](db::Connection& c) {
        ++converted;
        c.execute("UPDATE employees SET week_schedule='{}' WHERE COALESCE(week_schedule,'')=''");
        return c.changes();
    };
    int filled = 0;
    db::hooks().fill_week_pay = [&](db::Connection&) { ++filled; };
    db::migrate(conn); // the converter and the filler exist now: each move runs, once
    EXPECT_EQ(converted, 1);
    EXPECT_EQ(filled, 1);
    EXPECT_EQ(conn.query_one("SELECT week_schedule FROM employees")->text("week_schedule"), "{}");
    // Two hooks are installed and their moves are gone from the list; the third has no hook yet
    // and stays.
    EXPECT_EQ(db::moves_waiting(conn), std::vector<std::string>{db::refigure_move(1)});

    // Records the rate in the company row it is handed, which shows whether the saved rate is
    // already in place when the hook runs.
    db::hooks().refigure_company = [&](db::Connection&, const db::Row& company) {
        refigured.emplace_back(company.integer("id"), company.real("suta_rate"));
    };
    // Run twice on purpose: the first run does the waiting work, and the second must find nothing
    // left.
    db::migrate(conn);
    db::migrate(conn);
    EXPECT_EQ(converted, 1);
    EXPECT_EQ(filled, 1);
    // One call for company 1, with the rate saved while no hook was there.
    EXPECT_EQ(refigured, (std::vector<std::pair<std::int64_t, double>>{{1, 0.031}}));
    EXPECT_TRUE(db::moves_waiting(conn).empty());
    // The setting's row itself is gone, not merely emptied.
    EXPECT_EQ(conn.query("SELECT 1 FROM app_settings WHERE key=?", {std::string(db::MOVES_WAITING)})
                  .size(),
              0u);

    // With its hook in place a rate change refigures at once and leaves nothing waiting.
    db::set_suta_rate(conn, *db::get_company(conn, 1), 0.029, std::int64_t(2026));
    // The second entry comes from the rate change alone, with no migration run in between.
    EXPECT_EQ(refigured, (std::vector<std::pair<std::int64_t, double>>{{1, 0.031}, {1, 0.029}}));
    EXPECT_TRUE(db::moves_waiting(conn).empty());
}

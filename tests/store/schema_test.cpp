// The schema script on a bare engine connection: what it creates, what it refuses, what deleting a
// parent takes with it, and that the change history cannot be edited.
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/schema.hpp"

namespace {

using Cell = std::optional<std::string>;
using Table = std::vector<std::vector<Cell>>;

// A ":memory:" database with foreign keys on, as every connection of the program has them.
class Db {
public:
    // SQLite sets foreign_keys per connection, so it is switched on here before any table exists;
    // without it the cascade and missing-parent tests would not hold. EXPECT is used because a
    // constructor can't contain ASSERT, which returns from its function.
    Db() {
        EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        EXPECT_EQ(exec("PRAGMA foreign_keys = ON;"), SQLITE_OK);
    }
    // sqlite3_close refuses while a prepared statement is open, so rows() and the tests that
    // prepare their own must finalize them first.
    ~Db() { sqlite3_close(db_); }
    // The object owns the handle; a copy would close the same handle a second time.
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Runs one or more statements; returns the engine's result code and keeps its message.
    int exec(const std::string& sql) {
        char* err = nullptr;
        int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
        // Copied before the engine's buffer is freed. On success err stays null and the message of
        // an earlier failure is cleared; sqlite3_free accepts null.
        error = err ? err : "";
        sqlite3_free(err);
        return rc;
    }
    // For statements that have to succeed. ASSERT returns from must() alone, so a failure is
    // recorded but the calling test runs on.
    void must(const std::string& sql) { ASSERT_EQ(exec(sql), SQLITE_OK) << sql << ": " << error; }

    // Returns each cell as text, with NULL as an empty Cell, so numbers are compared as strings
    // such as "0.027". It runs the first statement in sql only, because the tail that prepare
    // leaves over is not used.
    Table rows(const std::string& sql) {
        Table out;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
            << sql << ": " << sqlite3_errmsg(db_);
        // After a failed prepare st is null, so the loop is skipped and the result is empty, with
        // the failure already recorded.
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::vector<Cell> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                auto* text = sqlite3_column_text(st, i);
                // The text pointer is valid only until the next step or finalize, so the bytes are
                // copied into the Cell at once.
                row.push_back(text ? Cell(reinterpret_cast<const char*>(text)) : std::nullopt);
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(st);
        return out;
    }
    // The first cell of the first row. No row and a NULL cell give the same empty result, so use
    // rows() where the difference matters.
    Cell value(const std::string& sql) {
        auto r = rows(sql);
        return r.empty() || r[0].empty() ? std::nullopt : r[0][0];
    }
    // An unreadable count becomes -1, which equals none of the expected counts; 0 would pass for
    // an empty table.
    long long count(const std::string& table) {
        return std::stoll(value("SELECT COUNT(*) FROM " + table).value_or("-1"));
    }
    std::vector<std::string> names(const std::string& type) {
        std::vector<std::string> out;
        // Leaves out the engine's own objects, such as sqlite_sequence, which SQLite creates for
        // AUTOINCREMENT. The result is sorted by name, so expected lists must be too.
        for (auto& r : rows("SELECT name FROM sqlite_master WHERE type='" + type +
                            "' AND name NOT LIKE 'sqlite_%' ORDER BY name"))
            out.push_back(*r[0]);
        return out;
    }
    std::vector<std::string> columns(const std::string& table) {
        std::vector<std::string> out;
        for (auto& r : rows("PRAGMA table_info(" + table + ")"))
            out.push_back(*r[1]);
        return out;
    }
    // The PRAGMA table_info row of one column (cid, name, type, notnull, dflt_value, pk), or none.
    std::vector<Cell> column_info(const std::string& table, const std::string& column) {
        // An unknown table or column gives an empty vector, so callers check for six cells before
        // they index into it.
        for (auto& r : rows("PRAGMA table_info(" + table + ")"))
            if (r[1] == column)
                return r;
        return {};
    }
    // For what exec() and rows() don't offer: binding a blob, reading the autocommit state and the
    // last error text. The handle stays owned by this object.
    sqlite3* handle() { return db_; }

    std::string error;

private:
    sqlite3* db_ = nullptr;
};

// A new table in the script has to be added here, given exactly one row in kOneOfEverything, and
// placed in the expected creation order. The delete cases then also expect a decision on whether
// it goes or stays. Being a set, it is walked by name and not in script order.
const std::set<std::string> kAllTables = {
    "change_log",
    "app_settings",
    "app_users",
    "backup_log",
    "companies",
    "pay_groups",
    "employees",
    "deductions",
    "bank_accounts",
    "garnishments",
    "leave_adjustments",
    "leave_adjustment_history",
    "payroll_runs",
    "run_inputs",
    "pay_lines",
    "pay_deposits",
    "checks",
    "garnish_lines",
    "email_log",
    "ach_files",
    "funding_transfers",
    "deleted_payrolls",
    "esta_weeks",
    "esta_years",
    "timesheet_days",
    "time_mappings",
    "time_imports",
    "time_entries",
    "clock_punches",
    "time_off_requests",
    "time_off_applied",
    "company_holidays",
    "custom_holidays",
    "holiday_overrides",
    "holiday_decisions",
    "holiday_pay",
    "tax_tables",
    "tax_table_history",
    "tax_bank_accounts",
    "tax_payments",
    "filings",
    "w2_sent_log",
    "prior_wages",
    "prior_quarters",
    "prior_mi_paid",
    "setting_history",
    "suta_rates",
    "import_mappings",
    "pay_corrections",
    "overpayments",
    "overpayment_cash",
    "correction_letters",
    "correction_lines",
    "contractors",
    "contractor_payments",
    "owners",
    "owner_entries",
    "owner_payments",
    "form_claims",
    "cp_projects",
    "cp_classes",
    "cp_plans",
    "cp_credits",
    "cp_hours",
    "cp_weeks",
    "acct_exports",
    "acct_export_runs",
    "filed_forms",
    "week_pay",
};

// One row in every table, all hanging off company 1, employee 1, payroll 1 and pay line 1.
const char* const kOneOfEverything = R"sql(
INSERT INTO app_settings (key, value) VALUES ('auto_lock_minutes', '15');
INSERT INTO app_users (username) VALUES ('owner');
INSERT INTO backup_log (reason) VALUES ('daily');
INSERT INTO companies (id, name) VALUES (1, 'Acme Tool');
INSERT INTO pay_groups (company_id, name) VALUES (1, 'Hourly weekly');
INSERT INTO employees (id, company_id, first_name, last_name) VALUES (1, 1, 'Ann', 'Lee');
INSERT INTO deductions (employee_id, name, type) VALUES (1, '401(k)', 'pretax_401k');
INSERT INTO bank_accounts (employee_id, routing, account) VALUES (1, 'fv1:r', 'fv1:a');
INSERT INTO garnishments (id, employee_id) VALUES (1, 1);
INSERT INTO leave_adjustments (id, employee_id, kind, adj_date, hours) VALUES (1, 1, 'sick', '2026-01-01', 8);
INSERT INTO leave_adjustment_history (adjustment_id, employee_id, action) VALUES (1, 1, 'add');
INSERT INTO payroll_runs (id, company_id, period_start, period_end, pay_date)
    VALUES (1, 1, '2026-01-01', '2026-01-07', '2026-01-09');
INSERT INTO run_inputs (run_id, employee_id) VALUES (1, 1);
INSERT INTO pay_lines (id, run_id, employee_id) VALUES (1, 1, 1);
INSERT INTO pay_deposits (line_id, run_id) VALUES (1, 1);
INSERT INTO checks (company_id, run_id, line_id, employee_id, check_number, amount)
    VALUES (1, 1, 1, 1, 1001, 512.34);
INSERT INTO garnish_lines (pay_line_id, garnishment_id) VALUES (1, 1);
INSERT INTO email_log (company_id, run_id, employee_id) VALUES (1, 1, 1);
INSERT INTO ach_files (company_id, run_id) VALUES (1, 1);
INSERT INTO funding_transfers (company_id, run_id) VALUES (1, 1);
INSERT INTO deleted_payrolls (run_id, company_id) VALUES (99, 1);
INSERT INTO esta_weeks (company_id, week_start) VALUES (1, '2026-01-04');
INSERT INTO esta_years (company_id, year) VALUES (1, 2026);
INSERT INTO timesheet_days (company_id, employee_id, work_date) VALUES (1, 1, '2026-01-05');
INSERT INTO time_mappings (company_id, name) VALUES (1, 'Wall clock');
INSERT INTO time_imports (id, company_id) VALUES (1, 1);
INSERT INTO time_entries (import_id, employee_id) VALUES (1, 1);
INSERT INTO clock_punches (company_id, employee_id, punch_at, kind, line_hash)
    VALUES (1, 1, '2026-01-05T08:00:00-05:00', 'in', 'h1');
INSERT INTO time_off_requests (id, company_id, employee_id, kind, start_date, end_date, amount)
    VALUES (1, 1, 1, 'vacation', '2026-02-02', '2026-02-02', 8);
INSERT INTO time_off_applied (request_id, run_id, amount) VALUES (1, 1, 8);
INSERT INTO company_holidays (company_id, hkey) VALUES (1, 'new_year');
INSERT INTO custom_holidays (company_id, name) VALUES (1, 'Founders Day');
INSERT INTO holiday_overrides (company_id, hkey, year) VALUES (1, 'new_year', 2026);
INSERT INTO holiday_decisions (company_id, hkey, actual, decision) VALUES (1, 'new_year', '2026-01-01', 'prev');
INSERT INTO holiday_pay (run_id, employee_id, hkey, kind) VALUES (1, 1, 'new_year', 'off');
INSERT INTO tax_tables (year, version, effective_date, data) VALUES (2026, '2026.1', '2026-01-01', '{}');
INSERT INTO tax_table_history (action, table_id) VALUES ('install', 1);
INSERT INTO tax_bank_accounts (company_id) VALUES (1);
INSERT INTO tax_payments (company_id, kind, period_key) VALUES (1, '941', '2026-Q1');
INSERT INTO filings (company_id, form, period_key) VALUES (1, '941', '2026-Q1');
INSERT INTO w2_sent_log (company_id, year, employee_id) VALUES (1, 2026, 1);
INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date)
    VALUES (1, 1, 2026, 1, '2026-03-27');
INSERT INTO prior_quarters (company_id, year, quarter) VALUES (1, 2026, 1);
INSERT INTO prior_mi_paid (company_id, year, period_key) VALUES (1, 2026, '2026-01');
INSERT INTO suta_rates (company_id, year, rate) VALUES (1, 2026, 0.027);
INSERT INTO import_mappings (company_id, name) VALUES (1, 'Old program');
INSERT INTO pay_corrections (id, company_id, employee_id, line_id, orig_pay_date) VALUES (1, 1, 1, 1, '2026-01-09');
INSERT INTO overpayments (id, correction_id, company_id, employee_id) VALUES (1, 1, 1, 1);
INSERT INTO overpayment_cash (overpayment_id, paid_date) VALUES (1, '2026-02-01');
INSERT INTO correction_letters (overpayment_id) VALUES (1);
INSERT INTO correction_lines (pay_line_id, run_id, employee_id, kind, correction_id) VALUES (1, 1, 1, 'correction', 1);
INSERT INTO contractors (id, company_id, name) VALUES (1, 1, 'Bob Builder');
INSERT INTO contractor_payments (company_id, contractor_id, pay_date, amount) VALUES (1, 1, '2026-01-15', 500);
INSERT INTO owners (id, company_id, tax_year) VALUES (1, 1, 2026);
INSERT INTO owner_entries (owner_id, entry_date, kind) VALUES (1, '2026-01-02', 'income');
INSERT INTO owner_payments (owner_id, agency, tax_year, quarter, paid_date) VALUES (1, 'irs', 2026, 1, '2026-04-15');
INSERT INTO form_claims (form, token) VALUES ('employee', '0123456789abcdef0123456789abcdef');
INSERT INTO cp_projects (id, company_id, name) VALUES (1, 1, 'School wing');
INSERT INTO cp_classes (id, project_id, name, base_rate) VALUES (1, 1, 'Carpenter', 38.5);
INSERT INTO cp_plans (id, company_id, name) VALUES (1, 1, 'Health plan');
INSERT INTO cp_credits (plan_id, employee_id) VALUES (1, 1);
INSERT INTO cp_hours (project_id, employee_id, class_id, work_date) VALUES (1, 1, 1, '2026-01-05');
INSERT INTO cp_weeks (project_id, week_end) VALUES (1, '2026-01-10');
INSERT INTO acct_exports (id, company_id, made_at) VALUES (1, 1, '2026-01-10 10:00:00');
INSERT INTO acct_export_runs (export_id, run_id) VALUES (1, 1);
INSERT INTO change_log (at, company_id, employee_id, kind) VALUES ('2026-01-01 09:00:00', 1, 1, 'company');
INSERT INTO setting_history (company_id, name, from_day, value) VALUES (1, 'depositor_schedule', '0000-01-01', 'monthly');
INSERT INTO filed_forms (employer, form, period_key, company_id) VALUES ('123456789', '941', '2026-Q1', 1);
INSERT INTO week_pay (run_id, company_id, employee_id, week) VALUES (1, 1, 1, '2026-01-01');
)sql";

// GoogleTest builds a new fixture for each test, so each one gets its own in-memory database with
// the script already run. The member db hides any namespace of that name inside the tests, which
// is why they write tw::db in full.
class Schema : public ::testing::Test {
protected:
    void SetUp() override { db.must(tw::schema::script()); }
    void populate() {
        db.must(kOneOfEverything);
        // Exactly one row per table also shows that no trigger added a row of its own while the
        // inserts ran. Later tests rely on this when they read a column without a WHERE.
        for (const auto& t : kAllTables)
            ASSERT_EQ(db.count(t), 1) << t;
    }
    Db db;
};

TEST_F(Schema, CreatesEveryTableIndexAndTrigger) {
    // Each column and index of these tables is held to an older database upgraded (see
    // upgrade_equivalence_test.cpp); here, that the script makes every table and trigger.
    auto tables = db.names("table");
    // Turned into a set only to match the type of kAllTables; names() already returns the tables
    // sorted.
    EXPECT_EQ(std::set<std::string>(tables.begin(), tables.end()), kAllTables);
    EXPECT_EQ(
        db.names("trigger"),
        (std::vector<std::string>{"change_log_keep_1", "change_log_keep_2",
                                  "filed_forms_follow_ein", "filed_forms_handed_on",
                                  "setting_history_mi_frequency", "setting_history_schedule"}));
}

// The migration walks the tables in the order the script creates them.
TEST_F(Schema, CreatesTablesInScriptOrder) {
    std::vector<std::string> created;
    // In a new database the rowids of sqlite_master rise as objects are created, so this order is
    // that of the CREATE statements. Sorting by name, as names() does, would hide a table that
    // moved.
    for (auto& r : db.rows("SELECT name FROM sqlite_master WHERE type='table' "
                           "AND name NOT LIKE 'sqlite_%' ORDER BY rowid"))
        created.push_back(*r[0]);
    const std::vector<std::string> expected = {
        "app_settings",
        "app_users",
        "companies",
        "employees",
        "deductions",
        "leave_adjustments",
        "timesheet_days",
        "leave_adjustment_history",
        "payroll_runs",
        "pay_groups",
        "run_inputs",
        "pay_lines",
        "bank_accounts",
        "pay_deposits",
        "checks",
        "email_log",
        "backup_log",
        "ach_files",
        "esta_weeks",
        "esta_years",
        "tax_tables",
        "tax_bank_accounts",
        "tax_payments",
        "time_mappings",
        "clock_punches",
        "cp_projects",
        "cp_classes",
        "cp_plans",
        "cp_credits",
        "cp_hours",
        "cp_weeks",
        "time_imports",
        "time_entries",
        "time_off_requests",
        "time_off_applied",
        "company_holidays",
        "custom_holidays",
        "holiday_overrides",
        "holiday_decisions",
        "holiday_pay",
        "tax_table_history",
        "prior_wages",
        "prior_quarters",
        "filings",
        "garnishments",
        "garnish_lines",
        "owners",
        "owner_entries",
        "owner_payments",
        "change_log",
        "w2_sent_log",
        "prior_mi_paid",
        "suta_rates",
        "import_mappings",
        "acct_exports",
        "acct_export_runs",
        "funding_transfers",
        "deleted_payrolls",
        "pay_corrections",
        "overpayments",
        "overpayment_cash",
        "correction_letters",
        "correction_lines",
        "contractors",
        "contractor_payments",
        "setting_history",
        "filed_forms",
        "week_pay",
        "form_claims",
    };
    EXPECT_EQ(created, expected);
}

TEST_F(Schema, RunningTheScriptAgainChangesNothing) {
    populate();
    // The stored sql text is compared as well as the names, so a second run that dropped and
    // rebuilt an object differently would show.
    const std::string objects =
        "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid";
    auto before = db.rows(objects);
    db.must(tw::schema::script());
    EXPECT_EQ(db.rows(objects), before);
    for (const auto& t : kAllTables)
        EXPECT_EQ(db.count(t), 1) << t;
}

TEST_F(Schema, LeavesAnOlderTableAsItIs) {
    // A separate database is needed because the fixture's own already has the full companies
    // table.
    Db old;
    old.must("CREATE TABLE companies (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT);"
             "INSERT INTO companies (name) VALUES ('Old Co');");
    old.must(tw::schema::script());
    // The existing table gains no column from the script. Adding missing columns to an older
    // database is not something running the script does.
    EXPECT_EQ(old.columns("companies"), (std::vector<std::string>{"id", "name"}));
    EXPECT_EQ(old.value("SELECT name FROM companies"), "Old Co");
    auto tables = old.names("table");
    EXPECT_EQ(std::set<std::string>(tables.begin(), tables.end()), kAllTables);
}

TEST_F(Schema, FigureColumnsFollowTheirListsAsRealZero) {
    auto pay_lines = db.rows("PRAGMA table_info(pay_lines)");
    // Seven columns (0 to 6) come before the figures and two after them, so a figure added to the
    // list without a column, or the reverse, changes this sum.
    ASSERT_EQ(pay_lines.size(), 7 + tw::db::PAY_LINE_NUM_FIELDS.size() + 2);
    EXPECT_EQ(*pay_lines[6][1], "detail");
    // after the figures, what the line was paid with and what its stub prints
    EXPECT_EQ(*pay_lines[pay_lines.size() - 2][1], "paid_with");
    EXPECT_EQ(*pay_lines.back()[1], "printed");
    for (size_t i = 0; i < tw::db::PAY_LINE_NUM_FIELDS.size(); ++i) {
        // Figure i sits at column 7 + i, so the first of the list is column 7, right after detail.
        // The order is checked as well as the names.
        const auto& col = pay_lines[7 + i];
        EXPECT_EQ(*col[1], tw::db::PAY_LINE_NUM_FIELDS[i]);
        EXPECT_EQ(*col[2], "REAL");
        // The default is kept as it was written, "0". The column type REAL turns it into 0.0 when
        // a row is stored, which another test checks with quote().
        EXPECT_EQ(col[4], "0");
    }

    // The stored fields begin with the input fields in the same order, so index i means the same
    // figure in both lists.
    for (size_t i = 0; i < tw::db::PRIOR_INPUTS.size(); ++i)
        EXPECT_EQ(tw::db::PRIOR_STORED[i], tw::db::PRIOR_INPUTS[i]);
    auto prior = db.rows("PRAGMA table_info(prior_wages)");
    // 47 columns are indexes 0 to 46. note is at 7, the figures start at 8 and created_at is at
    // 42, which leaves room for 34 figures in 8 to 41. Adding one moves the fixed positions
    // checked below.
    ASSERT_EQ(prior.size(), 47u);
    EXPECT_EQ(*prior[7][1], "note");
    for (size_t i = 0; i < tw::db::PRIOR_STORED.size(); ++i) {
        EXPECT_EQ(*prior[8 + i][1], tw::db::PRIOR_STORED[i]);
        EXPECT_EQ(*prior[8 + i][2], "REAL");
        EXPECT_EQ(prior[8 + i][4], "0");
    }
    EXPECT_EQ(*prior[42][1], "created_at");
    EXPECT_EQ(*prior[45][1], "ss_subject");
    EXPECT_EQ(*prior[46][1], "by_quarter");
}

TEST_F(Schema, DeclaresColumnsAsWritten) {
    // All expected values are text because rows() returns text. dflt is empty when the column
    // declares no default. pk is the column's place in the primary key counted from 1, and "0"
    // when it is not part of the key.
    struct Case {
        const char* table;
        const char* column;
        const char* type;
        const char* notnull;
        Cell dflt;
        const char* pk;
    };
    // Defaults are compared as SQL source, so a text default keeps its quotes: 'My Company' and
    // not My Company. In esta_weeks the key is company_id then week_start, shown by pk "1" and
    // "2".
    const Case cases[] = {
        {"companies", "name", "TEXT", "1", "'My Company'", "0"},
        {"companies", "suta_rate", "REAL", "0", "0.027", "0"},
        {"companies", "workweek_start_day", "INTEGER", "0", std::nullopt, "0"},
        {"companies", "created_at", "TEXT", "0", "CURRENT_TIMESTAMP", "0"},
        {"companies", "sick_midyear_mode", "TEXT", "0", "'prorate'", "0"},
        {"companies", "esta_increase_timing", "TEXT", "0", "'law'", "0"},
        {"companies", "email_pin_length", "INTEGER", "0", "12", "0"},
        {"pay_groups", "pay_frequency", "TEXT", "1", "'weekly'", "0"},
        {"esta_weeks", "headcount", "INTEGER", "1", "0", "0"},
        {"esta_weeks", "company_id", "INTEGER", "1", std::nullopt, "1"},
        {"esta_weeks", "week_start", "TEXT", "1", std::nullopt, "2"},
        {"run_inputs", "employee_id", "INTEGER", "1", std::nullopt, "2"},
        {"company_holidays", "premium", "REAL", "0", "1.0", "0"},
        {"correction_letters", "pdf", "BLOB", "0", std::nullopt, "0"},
        {"deleted_payrolls", "run_id", "INTEGER", "0", std::nullopt, "1"},
        {"owners", "city_due_dates", "TEXT", "0", "'04-15,06-15,09-15,01-15'", "0"},
        {"time_imports", "raw", "TEXT", "0", "'[]'", "0"},
        {"acct_export_runs", "entry", "TEXT", "0", "'{}'", "0"},
        {"prior_mi_paid", "amount", "REAL", "1", "0", "0"},
        {"change_log", "at", "TEXT", "1", std::nullopt, "0"},
    };
    for (const auto& c : cases) {
        auto r = db.column_info(c.table, c.column);
        // Must stop the test: for a missing column the vector is empty and the indexes below would
        // run past its end.
        ASSERT_EQ(r.size(), 6u) << c.table << "." << c.column;
        EXPECT_EQ(r[2], c.type) << c.table << "." << c.column;
        EXPECT_EQ(r[3], c.notnull) << c.table << "." << c.column;
        EXPECT_EQ(r[4], c.dflt) << c.table << "." << c.column;
        EXPECT_EQ(r[5], c.pk) << c.table << "." << c.column;
    }
}

TEST_F(Schema, NewRowsTakeTheirDefaults) {
    // The inserts leave out the columns listed below, so what is read back is what the schema
    // filled in.
    populate();
    struct Case {
        const char* table;
        const char* column;
        const char* quoted; // quote() of the stored value: text in quotes, REAL with a point
    };
    // quote() shows the storage type as well as the value. A REAL 6 reads "6.0" and an INTEGER 1
    // reads "1", so a column declared with the wrong type fails even where the number is equal.
    const Case cases[] = {
        {"companies", "state", "'MI'"},
        {"companies", "pay_frequency", "'weekly'"},
        {"companies", "check_next_number", "1001"},
        {"companies", "email_smtp_port", "587"},
        {"companies", "tz_name", "'America/Detroit'"},
        {"companies", "fund_sec", "'CCD'"},
        {"companies", "payday_closed_rule", "'earlier'"},
        {"companies", "suta_rate", "0.027"},
        {"companies", "workweek_start_day", "NULL"},
        {"companies", "hol_normal_day_only", "0"},
        {"companies", "ret_limit_stop", "1"},
        {"companies", "tor_weekdays", "'0,1,2,3,4'"},
        {"companies", "tc_break_after_hours", "6.0"},
        {"companies", "efw2_preparer", "'L'"},
        {"employees", "active", "1"},
        {"employees", "hourly_rate", "0.0"},
        {"employees", "pay_type", "'hourly'"},
        {"employees", "filing_status", "'single'"},
        {"employees", "mi_exemptions", "1"},
        {"employees", "city_exemptions", "1"},
        {"employees", "w4_version", "'2020'"},
        {"employees", "vac_method", "'none'"},
        {"employees", "pay_group_id", "NULL"},
        {"employees", "stub_pin_kind", "''"},
        {"run_inputs", "include", "1"},
        {"run_inputs", "vacation_unit", "'hours'"},
        {"run_inputs", "ot_hours", "NULL"},
        {"pay_lines", "detail", "'{}'"},
        {"prior_wages", "month", "0"},
        {"prior_wages", "ss_subject", "NULL"},
        {"prior_wages", "by_quarter", "0"},
        {"payroll_runs", "status", "'draft'"},
        {"payroll_runs", "run_type", "'regular'"},
        {"checks", "status", "'issued'"},
        {"garnishments", "kind", "'creditor'"},
        {"garnishments", "supporting_other", "1"},
        {"holiday_pay", "multiplier", "1.0"},
        {"company_holidays", "weekend", "'company'"},
        {"tax_tables", "status", "'active'"},
        {"tax_tables", "origin", "'bundled'"},
        {"owners", "ownership_pct", "100.0"},
        {"overpayments", "mail_days", "3"},
        {"contractors", "tin_type", "'SSN'"},
        {"app_users", "role", "'payroll'"},
        {"acct_exports", "scope", "'range'"},
        {"acct_export_runs", "action", "'book'"},
    };
    // No WHERE is needed, since populate() left one row in each table.
    for (const auto& c : cases)
        EXPECT_EQ(db.value(std::string("SELECT quote(") + c.column + ") FROM " + c.table), c.quoted)
            << c.table << "." << c.column;

    // A company made with no values at all takes id 2 after Acme Tool, and its required name comes
    // from the default. This adds a second row to companies only, so the single-row reads that
    // follow still hold.
    db.must("INSERT INTO companies DEFAULT VALUES;");
    EXPECT_EQ(db.value("SELECT name FROM companies WHERE id = 2"), "My Company");

    // Every figure of a new pay line and of new earlier pay is a REAL zero.
    for (auto [table, fields] :
         {std::pair{"pay_lines", std::vector<std::string_view>(tw::db::PAY_LINE_NUM_FIELDS.begin(),
                                                               tw::db::PAY_LINE_NUM_FIELDS.end())},
          std::pair{"prior_wages", std::vector<std::string_view>(tw::db::PRIOR_STORED.begin(),
                                                                 tw::db::PRIOR_STORED.end())}}) {
        // Both field lists are copied into vectors of string_view so that one loop can walk them
        // although they belong to different tables.
        for (auto f : fields)
            EXPECT_EQ(db.value("SELECT quote(" + std::string(f) + ") FROM " + table), "0.0")
                << table << "." << f;
    }
}

TEST_F(Schema, TimestampDefaultsStampEveryNewRow) {
    populate();
    int stamped = 0;
    for (const auto& table : kAllTables) {
        for (auto& col : db.rows("PRAGMA table_info(" + table + ")")) {
            // A column with no default has an empty Cell, which differs from the text and is
            // skipped too.
            if (col[4] != "CURRENT_TIMESTAMP")
                continue;
            ++stamped;
            // Counts the rows whose stamp has the form 2026-01-05 09:30:00. With one row per table
            // the answer is "1", and "0" if the stamp is missing or written in another form. The
            // pattern checks the form and not whether the time is right.
            EXPECT_EQ(db.value("SELECT COUNT(*) FROM " + table + " WHERE " + *col[1] +
                               " GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9] "
                               "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]'"),
                      "1")
                << table << "." << *col[1];
        }
    }
    // Without this the test would pass with nothing checked if no column had such a default.
    EXPECT_GT(stamped, 0);
}

TEST_F(Schema, KeysAndNotNullRefuseBadRows) {
    populate();
    struct Case {
        const char* what;
        const char* sql;
    };
    // Each insert breaks one rule of a filled database: a required column left out, a parent that
    // does not exist, or a key that is already taken. A refused insert stores nothing, so the
    // cases don't depend on their order.
    const Case refused[] = {
        {"employee without a first name",
         "INSERT INTO employees (company_id, last_name) VALUES (1, 'Lee')"},
        {"employee of a missing company",
         "INSERT INTO employees (company_id, first_name, last_name) VALUES (42, 'A', 'B')"},
        {"pay group without a name", "INSERT INTO pay_groups (company_id) VALUES (1)"},
        {"second run input of one employee",
         "INSERT INTO run_inputs (run_id, employee_id) VALUES (1, 1)"},
        {"second timesheet day", "INSERT INTO timesheet_days (company_id, employee_id, work_date) "
                                 "VALUES (1, 1, '2026-01-05')"},
        {"punch line taken in twice",
         "INSERT INTO clock_punches (company_id, employee_id, punch_at, kind, line_hash) "
         "VALUES (1, 1, 'x', 'out', 'h1')"},
        {"second quarter row of earlier pay",
         "INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date) "
         "VALUES (1, 1, 2026, 1, '2026-03-31')"},
        {"second filing without replace",
         "INSERT INTO filings (company_id, form, period_key) VALUES (1, '941', '2026-Q1')"},
        {"second certified hours row", "INSERT INTO cp_hours (project_id, employee_id, class_id, "
                                       "work_date) VALUES (1, 1, 1, '2026-01-05')"},
        {"second workweek count",
         "INSERT INTO esta_weeks (company_id, week_start) VALUES (1, '2026-01-04')"},
        {"tax table without its document",
         "INSERT INTO tax_tables (year, version, effective_date) VALUES (2027, '1', '2027-01-01')"},
        {"pay line of a missing payroll",
         "INSERT INTO pay_lines (run_id, employee_id) VALUES (7, 1)"},
        {"deduction without a type", "INSERT INTO deductions (employee_id, name) VALUES (1, 'x')"},
    };
    for (const auto& c : refused) {
        // The low byte is the primary result code. An extended code such as
        // SQLITE_CONSTRAINT_UNIQUE, 2067, becomes 2067 & 0xff = 19, which is SQLITE_CONSTRAINT.
        EXPECT_EQ(db.exec(c.sql) & 0xff, SQLITE_CONSTRAINT) << c.what;
    }

    // A month row may stand beside the whole-quarter row of the same quarter.
    db.must("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, through_date) "
            "VALUES (1, 1, 2026, 1, 2, '2026-02-27')");
    // The month is part of what makes a row unique. The first row took the default month 0, so a
    // row for month 2 of the same quarter does not clash with it.
    EXPECT_EQ(db.count("prior_wages"), 2);

    // The insert-or-ignore and insert-or-replace writers keep one row.
    db.must(
        "INSERT OR IGNORE INTO clock_punches (company_id, employee_id, punch_at, kind, line_hash) "
        "VALUES (1, 1, 'x', 'out', 'h1')");
    // The new punch has another time and kind but the same line_hash, 'h1', and that alone is
    // enough for it to be ignored.
    EXPECT_EQ(db.count("clock_punches"), 1);
    db.must("INSERT OR REPLACE INTO filings (company_id, form, period_key, confirmation) "
            "VALUES (1, '941', '2026-Q1', 'later')");
    // The clashing row is removed and the new one stored in its place, so the count stays 1 and
    // the later confirmation is the one found.
    EXPECT_EQ(db.count("filings"), 1);
    EXPECT_EQ(db.value("SELECT confirmation FROM filings"), "later");
}

TEST_F(Schema, EveryReferenceCascadesAndPlainIntegersHaveNone) {
    int references = 0;
    for (const auto& table : kAllTables) {
        for (auto& fk : db.rows("PRAGMA foreign_key_list(" + table + ")")) {
            ++references;
            // In a foreign_key_list row, cell 2 is the parent table, 3 the column that refers, 4
            // the parent's column and 6 the action on delete.
            EXPECT_TRUE(kAllTables.count(*fk[2])) << table << " -> " << *fk[2];
            // SQLite reports NULL here when a reference names no parent column, so the schema has
            // to write the id out for this to pass.
            EXPECT_EQ(fk[4], "id") << table << "." << *fk[3];
            EXPECT_EQ(fk[6], "CASCADE") << table << "." << *fk[3];
        }
    }
    // Guards against a pass in which no reference was found and nothing in the loop ran.
    EXPECT_GT(references, 0);
    // These tables must have no reference at all, because a cascade would take their rows along
    // with the company or employee they mention.
    for (const char* plain :
         {"email_log", "w2_sent_log", "deleted_payrolls", "leave_adjustment_history", "change_log",
          "tax_table_history", "app_users"})
        EXPECT_TRUE(db.rows(std::string("PRAGMA foreign_key_list(") + plain + ")").empty())
            << plain;
    // Plain-integer columns beside real references.
    for (auto [table, column] : {std::pair{"overpayments", "company_id"},
                                 {"correction_lines", "run_id"},
                                 {"acct_export_runs", "run_id"},
                                 {"pay_corrections", "line_id"},
                                 {"checks", "employee_id"},
                                 {"pay_lines", "tax_table_id"}}) {
        // Shows first that the column exists. A misspelt or renamed column would otherwise pass
        // the check below, as nothing refers from it.
        ASSERT_EQ(db.column_info(table, column).size(), 6u) << table << "." << column;
        for (auto& fk : db.rows(std::string("PRAGMA foreign_key_list(") + table + ")"))
            EXPECT_NE(fk[3], column) << table << "." << column;
    }
}

TEST_F(Schema, DeletingAParentTakesItsDependants) {
    struct Case {
        const char* what;
        const char* sql;
        // Write every table the cascade reaches, not just the direct children: deleting a
        // correction also empties overpayment_cash, which hangs off overpayments.
        std::set<std::string> gone; // tables left empty; every other table keeps its one row
    };
    // A case may hold two statements. The payroll case first clears the links of the check, so
    // checks is not in its list and must keep its row, while deleting a pay line with the link
    // still in place takes the check along.
    const Case cases[] = {
        {"a company", "DELETE FROM companies WHERE id = 1",
         [] {
             // Starts from all tables and removes those that stay, so a table added later is
             // expected to go with the company unless it is named here.
             std::set<std::string> gone = kAllTables;
             for (const char* kept :
                  {"app_settings", "app_users", "backup_log", "tax_tables", "tax_table_history",
                   "email_log", "w2_sent_log", "deleted_payrolls", "leave_adjustment_history",
                   "change_log", "form_claims"})
                 gone.erase(kept);
             return gone;
         }()},
        {"an employee",
         "DELETE FROM employees WHERE id = 1",
         {"employees",     "deductions",        "bank_accounts",
          "garnishments",  "leave_adjustments", "run_inputs",
          "pay_lines",     "pay_deposits",      "checks",
          "garnish_lines", "correction_lines",  "timesheet_days",
          "clock_punches", "time_off_requests", "time_off_applied",
          "holiday_pay",   "prior_wages",       "pay_corrections",
          "overpayments",  "overpayment_cash",  "correction_letters",
          "cp_credits",    "cp_hours"}},
        {"a payroll whose checks were unlinked first",
         "UPDATE checks SET run_id = NULL, line_id = NULL, status = 'deleted';"
         "DELETE FROM payroll_runs WHERE id = 1",
         {"payroll_runs", "run_inputs", "pay_lines", "pay_deposits", "garnish_lines",
          "correction_lines", "time_off_applied", "holiday_pay", "week_pay"}},
        {"a correction",
         "DELETE FROM pay_corrections WHERE id = 1",
         {"pay_corrections", "overpayments", "overpayment_cash", "correction_letters"}},
        {"a certified-payroll classification",
         "DELETE FROM cp_classes WHERE id = 1",
         {"cp_classes", "cp_hours"}},
        {"a certified-payroll job",
         "DELETE FROM cp_projects WHERE id = 1",
         {"cp_projects", "cp_classes", "cp_hours", "cp_weeks"}},
        {"a benefit plan", "DELETE FROM cp_plans WHERE id = 1", {"cp_plans", "cp_credits"}},
        {"a contractor",
         "DELETE FROM contractors WHERE id = 1",
         {"contractors", "contractor_payments"}},
        {"an owner's year",
         "DELETE FROM owners WHERE id = 1",
         {"owners", "owner_entries", "owner_payments"}},
        {"an export",
         "DELETE FROM acct_exports WHERE id = 1",
         {"acct_exports", "acct_export_runs"}},
        {"a time clock import",
         "DELETE FROM time_imports WHERE id = 1",
         {"time_imports", "time_entries"}},
        {"a time-off request",
         "DELETE FROM time_off_requests WHERE id = 1",
         {"time_off_requests", "time_off_applied"}},
        {"a pay line",
         "DELETE FROM pay_lines WHERE id = 1",
         {"pay_lines", "pay_deposits", "checks", "garnish_lines", "correction_lines"}},
    };
    for (const auto& c : cases) {
        // Each case gets a new database, since a delete empties tables that the next case needs
        // filled.
        Db fresh;
        fresh.must(tw::schema::script());
        fresh.must(kOneOfEverything);
        fresh.must(c.sql);
        // Both directions are checked: a table missing from the list fails if its row disappears,
        // and a listed one fails if its row survives.
        for (const auto& t : kAllTables)
            EXPECT_EQ(fresh.count(t), c.gone.count(t) ? 0 : 1)
                << "deleting " << c.what << ": " << t;
        // Returns a row for each reference whose parent is gone, so an empty result shows that the
        // delete left no orphans.
        EXPECT_TRUE(fresh.rows("PRAGMA foreign_key_check").empty()) << c.what;
    }
}

TEST_F(Schema, ForeignKeyCheckIsClean) {
    populate();
    EXPECT_TRUE(db.rows("PRAGMA foreign_key_check").empty());
    EXPECT_EQ(db.value("PRAGMA integrity_check"), "ok");
}

TEST_F(Schema, ChangeHistoryRefusesUpdateAndDelete) {
    populate();
    // The transaction is left open on purpose, and its insert takes id 2. The refused statements
    // then run against one committed row and one that is not committed yet.
    db.must("BEGIN; INSERT INTO change_log (at, kind, note) VALUES ('2026-01-02 10:00:00', 'pay', "
            "'kept');");
    const std::string message(tw::schema::CHANGE_LOG_REFUSAL);
    // Tries both statements on the whole table and on a single row, with the delete aimed at the
    // older row and the update at the new one.
    for (const char* sql :
         {"UPDATE change_log SET note = 'edited'", "DELETE FROM change_log",
          "DELETE FROM change_log WHERE id = 1", "UPDATE change_log SET kind = 'x' WHERE id = 2"}) {
        // The loop compares the code and then the text, which must be exactly CHANGE_LOG_REFUSAL
        // with nothing added around it, both from exec() and from the connection itself.
        EXPECT_EQ(db.exec(sql), SQLITE_CONSTRAINT) << sql;
        EXPECT_EQ(db.error, message) << sql;
        EXPECT_EQ(std::string(sqlite3_errmsg(db.handle())), message) << sql;
    }
    // Only the refused statement is undone: the transaction and its insert go on.
    EXPECT_FALSE(sqlite3_get_autocommit(db.handle()));
    // COMMIT needs an open transaction, so it would fail here if a refusal had rolled the whole
    // transaction back.
    db.must("COMMIT");
    // One row from populate() and the one inserted above. Neither a delete nor an edit has taken
    // hold.
    EXPECT_EQ(db.count("change_log"), 2);
    EXPECT_EQ(db.value("SELECT note FROM change_log WHERE id = 2"), "kept");
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM change_log WHERE note = 'edited'"), "0");

    // Deleting the company leaves its history rows alone rather than tripping the triggers.
    db.must("DELETE FROM companies WHERE id = 1");
    // change_log keeps company_id as a plain integer, so no cascade tries to delete from it and
    // its rows still name company 1 afterwards.
    EXPECT_EQ(db.count("change_log"), 2);
}

TEST_F(Schema, LetterPdfAndIdsBehave) {
    populate();
    // Holds a zero byte and a byte that is not valid UTF-8. The length 17 must be given: 8 for
    // "%PDF-1.4", 4 for the next bytes and 5 for "%%EOF". Without it the string would stop at the
    // zero, after 8.
    const std::string pdf("%PDF-1.4\0\x01\xff\n%%EOF", 17);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.handle(), "UPDATE correction_letters SET pdf = ? WHERE id = 1",
                                 -1, &st, nullptr),
              SQLITE_OK);
    // Parameters are counted from 1. SQLITE_TRANSIENT makes SQLite copy the bytes during the call,
    // so the statement doesn't depend on the buffer afterwards.
    sqlite3_bind_blob(st, 1, pdf.data(), static_cast<int>(pdf.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    // Finalized before st is used again; otherwise the first statement would be lost and the
    // connection could not be closed.
    sqlite3_finalize(st);
    ASSERT_EQ(sqlite3_prepare_v2(db.handle(), "SELECT pdf FROM correction_letters WHERE id = 1", -1,
                                 &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // The type is read before the value, because fetching a column in another form may convert it.
    // BLOB shows that the bytes were not stored as text.
    EXPECT_EQ(sqlite3_column_type(st, 0), SQLITE_BLOB);
    // The blob belongs to the statement, so it is copied with its length before the finalize
    // below. The pointer is fetched first and the size after it, in separate lines of one
    // expression, and the zero byte survives because the length is passed.
    std::string back(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                     static_cast<size_t>(sqlite3_column_bytes(st, 0)));
    sqlite3_finalize(st);
    EXPECT_EQ(back, pdf);

    // An id is never handed out twice, even after the highest row is deleted.
    db.must(
        "INSERT INTO backup_log (reason) VALUES ('manual'); DELETE FROM backup_log WHERE id = 2;"
        "INSERT INTO backup_log (reason) VALUES ('manual');");
    // populate() made id 1, the first manual backup got 2 and was deleted, and the next gets 3. A
    // plain INTEGER PRIMARY KEY would hand out 2 again, since it counts from the highest row still
    // there.
    EXPECT_EQ(db.value("SELECT MAX(id) FROM backup_log"), "3");
}

TEST(SchemaBlocks, NamedBlocksArePartOfTheScriptAndRunAlone) {
    const std::string& script = tw::schema::script();
    for (std::string_view block : {tw::db::NEW_TABLES_1102, tw::db::CORRECTION_TABLES,
                                   tw::db::CONTRACTOR_TABLES, tw::schema::CHANGE_LOG_SCHEMA}) {
        // The block must appear in the script character for character, so the text run alone and
        // the text in the full script can't drift apart.
        EXPECT_NE(script.find(block), std::string::npos);
    }
    // Holds for the whole text, SQL comments included, so a LIKE pattern with a percent sign can't
    // be added to the script without changing this check.
    EXPECT_EQ(script.find('%'), std::string::npos);

    Db db;
    db.must(std::string(tw::db::NEW_TABLES_1102));
    // The second run must succeed as well, so the block has to tolerate tables that are already
    // there.
    db.must(std::string(tw::db::NEW_TABLES_1102));
    // The block makes these tables and no others. There is no companies table here: SQLite does
    // not look for the parent when a table with a reference is created, only when rows are
    // written.
    EXPECT_EQ(db.names("table"),
              (std::vector<std::string>{"import_mappings", "prior_mi_paid", "suta_rates"}));
}

TEST(SchemaBlocks, NewCompanyDefaultsNameRealColumns) {
    Db db;
    db.must(tw::schema::script());
    auto columns = db.columns("companies");
    // The defaults name their columns as text, which the compiler can't check, so a column renamed
    // in the script alone is caught here.
    for (const auto& entry : tw::db::NEW_COMPANY_DEFAULTS)
        EXPECT_NE(std::find(columns.begin(), columns.end(), entry.column), columns.end())
            << entry.column;
}

} // namespace

// A small stand-in for the full schema script: the tables the database layer itself needs.
#include "store/schema.hpp"

namespace tw::schema {

const std::string& script() {
    static const std::string text = R"SQL(
CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS app_users (
    username TEXT PRIMARY KEY,
    display_name TEXT DEFAULT '',
    role TEXT DEFAULT 'payroll',
    locations TEXT DEFAULT '',
    active INTEGER DEFAULT 1,
    needs_password INTEGER DEFAULT 0,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    created_by TEXT DEFAULT '',
    last_sign_in TEXT,
    employee_id INTEGER
);
CREATE TABLE IF NOT EXISTS companies (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    ein TEXT DEFAULT '',
    mi_withholding_acct TEXT DEFAULT '',
    mi_uia_acct TEXT DEFAULT '',
    forms_legal_name TEXT DEFAULT '',
    suta_rate REAL DEFAULT 0.027,
    sick_midyear_mode TEXT DEFAULT 'prorate',
    is_demo INTEGER DEFAULT 0,
    check_routing TEXT DEFAULT '',
    check_account TEXT DEFAULT '',
    email_pin_length INTEGER DEFAULT 12,
    email_password_enc TEXT DEFAULT '',
    acct_password_enc TEXT DEFAULT '',
    org_501c3 INTEGER DEFAULT 0,
    org_501c3_year INTEGER,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS employees (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    first_name TEXT DEFAULT '',
    last_name TEXT DEFAULT '',
    ssn TEXT DEFAULT '',
    ssn_last4 TEXT DEFAULT '',
    photo TEXT DEFAULT '',
    stub_pin_enc TEXT DEFAULT '',
    active INTEGER DEFAULT 1
);
CREATE INDEX IF NOT EXISTS ix_emp_company ON employees(company_id);
CREATE TABLE IF NOT EXISTS payroll_runs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    pay_date TEXT,
    status TEXT DEFAULT 'draft',
    finalized_at TEXT
);
CREATE TABLE IF NOT EXISTS pay_lines (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id INTEGER NOT NULL REFERENCES payroll_runs(id) ON DELETE CASCADE,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    gross REAL DEFAULT 0,
    detail TEXT DEFAULT '{}'
);
CREATE TABLE IF NOT EXISTS prior_wages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    year INTEGER NOT NULL,
    quarter INTEGER NOT NULL,
    through_date TEXT NOT NULL,
    gross REAL DEFAULT 0,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    month INTEGER DEFAULT 0,
    UNIQUE (employee_id, year, quarter, month)
);
CREATE INDEX IF NOT EXISTS ix_prior_emp ON prior_wages(employee_id, year);
CREATE TABLE IF NOT EXISTS bank_accounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    routing TEXT DEFAULT '',
    account TEXT DEFAULT '',
    account_type TEXT DEFAULT 'checking'
);
CREATE INDEX IF NOT EXISTS ix_bank_emp ON bank_accounts(employee_id);

CREATE TABLE IF NOT EXISTS change_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    at TEXT NOT NULL,
    company_id INTEGER,
    who TEXT DEFAULT '',
    win_user TEXT DEFAULT '',
    kind TEXT NOT NULL,
    entity TEXT DEFAULT '',
    entity_id INTEGER,
    employee_id INTEGER,
    field TEXT DEFAULT '',
    old_value TEXT DEFAULT '',
    new_value TEXT DEFAULT '',
    note TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS ix_change_log ON change_log(company_id, at);
CREATE INDEX IF NOT EXISTS ix_change_log_emp ON change_log(employee_id, at);
CREATE TRIGGER IF NOT EXISTS change_log_keep_1 BEFORE UPDATE ON change_log
BEGIN SELECT RAISE(ABORT, 'The change history can only be added to.'); END;
CREATE TRIGGER IF NOT EXISTS change_log_keep_2 BEFORE DELETE ON change_log
BEGIN SELECT RAISE(ABORT, 'The change history can only be added to.'); END;

CREATE TABLE IF NOT EXISTS suta_rates (
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    year INTEGER NOT NULL,
    rate REAL NOT NULL,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (company_id, year)
);
)SQL";
    return text;
}

}  // namespace tw::schema

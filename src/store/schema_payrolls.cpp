// The schema's blocks of payrolls: the runs, their pay lines, how the pay went out (deposits,
// checks, e-mails, bank files, funding), corrections of finished paychecks and overpayments,
// and the lookups by payroll and by pay line.
#include "store/schema.hpp"
#include "store/schema_blocks.hpp"

namespace tw::schema {
namespace {

// Payrolls, pay lines and how the pay went out.
constexpr std::string_view payroll_runs = R"sql(
CREATE TABLE IF NOT EXISTS payroll_runs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    period_start TEXT NOT NULL,
    period_end TEXT NOT NULL,
    pay_date TEXT NOT NULL,
    status TEXT DEFAULT 'draft',
    note TEXT DEFAULT '',
    replaces_run_id INTEGER,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    finalized_at TEXT,
    voided_at TEXT,
    tt_confirmed TEXT DEFAULT '',
    prepared_by TEXT DEFAULT '',
    finalized_by TEXT DEFAULT '',
    run_type TEXT DEFAULT 'regular',
    pay_group_id INTEGER,
    hol_settings TEXT DEFAULT ''
);
)sql";

constexpr std::string_view ix_runs_company = R"sql(
CREATE INDEX IF NOT EXISTS ix_runs_company ON payroll_runs(company_id, status, pay_date);
CREATE INDEX IF NOT EXISTS ix_runs_company_paid ON payroll_runs(company_id, pay_date);
CREATE INDEX IF NOT EXISTS ix_runs_company_end ON payroll_runs(company_id, period_end);
CREATE INDEX IF NOT EXISTS ix_runs_company_start ON payroll_runs(company_id, period_start);
)sql";

constexpr std::string_view run_inputs = R"sql(
CREATE TABLE IF NOT EXISTS run_inputs (
    run_id INTEGER NOT NULL REFERENCES payroll_runs(id) ON DELETE CASCADE,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    hours_wk1 REAL DEFAULT 0,
    hours_wk2 REAL DEFAULT 0,
    sick_hours REAL DEFAULT 0,
    vacation_hours REAL DEFAULT 0,
    holiday_hours REAL DEFAULT 0,
    bonus REAL DEFAULT 0,
    include INTEGER DEFAULT 1,
    vacation_weeks REAL DEFAULT 0,
    vacation_days REAL DEFAULT 0,
    vacation_unit TEXT DEFAULT 'hours',
    ot_hours REAL,
    ot_weeks TEXT DEFAULT '',
    week_hours TEXT DEFAULT '',
    bonus_nd REAL DEFAULT 0,
    sched_base TEXT DEFAULT '',
    sched_last TEXT DEFAULT '',
    hol_auto REAL,
    tips_cash REAL DEFAULT 0,
    tips_charged REAL DEFAULT 0,
    week_tips TEXT DEFAULT '',
    sick_unit TEXT DEFAULT 'hours',
    sick_days REAL DEFAULT 0,
    paid_note TEXT DEFAULT '',
    leave_over_holiday_ok INTEGER DEFAULT 0,
    salary_full_ok INTEGER DEFAULT 0,
    review_ok TEXT DEFAULT '',
    copied TEXT DEFAULT '',
    ts_used INTEGER DEFAULT 0,
    ts_fields TEXT DEFAULT '',
    reimb_miles REAL DEFAULT 0,
    reimb_other REAL DEFAULT 0,
    reimb_note TEXT DEFAULT '',
    tb_take_hours REAL DEFAULT 0,
    tb_take_amount REAL DEFAULT 0,
    tb_take_all INTEGER DEFAULT 0,
    paid_with TEXT DEFAULT '',
    PRIMARY KEY (run_id, employee_id)
);
)sql";

constexpr std::string_view pay_lines = R"sql(
CREATE TABLE IF NOT EXISTS pay_lines (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id INTEGER NOT NULL REFERENCES payroll_runs(id) ON DELETE CASCADE,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    city_name TEXT DEFAULT '',
    tax_table_id INTEGER,
    tax_table_version TEXT,
    detail TEXT DEFAULT '{}',
    %s,
    paid_with TEXT DEFAULT '',
    printed TEXT DEFAULT ''
);
)sql";

constexpr std::string_view ix_lines_run = R"sql(
CREATE INDEX IF NOT EXISTS ix_lines_run ON pay_lines(run_id);
)sql";

constexpr std::string_view ix_lines_emp = R"sql(
CREATE INDEX IF NOT EXISTS ix_lines_emp ON pay_lines(employee_id);
)sql";

constexpr std::string_view pay_deposits = R"sql(
CREATE TABLE IF NOT EXISTS pay_deposits (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    line_id INTEGER NOT NULL REFERENCES pay_lines(id) ON DELETE CASCADE,
    run_id INTEGER NOT NULL REFERENCES payroll_runs(id) ON DELETE CASCADE,
    bank_account_id INTEGER,
    routing TEXT,
    account TEXT,
    acct_type TEXT,
    amount REAL
);
)sql";

constexpr std::string_view ix_dep_run = R"sql(
CREATE INDEX IF NOT EXISTS ix_dep_run ON pay_deposits(run_id);
)sql";

constexpr std::string_view checks = R"sql(
CREATE TABLE IF NOT EXISTS checks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    run_id INTEGER REFERENCES payroll_runs(id) ON DELETE CASCADE,
    line_id INTEGER REFERENCES pay_lines(id) ON DELETE CASCADE,
    employee_id INTEGER,
    check_number INTEGER NOT NULL,
    amount REAL NOT NULL,
    payee TEXT,
    handwritten INTEGER DEFAULT 0,
    issue_date TEXT,
    memo TEXT DEFAULT '',
    status TEXT DEFAULT 'issued',
    void_reason TEXT DEFAULT '',
    voided_at TEXT,
    reprint_of INTEGER,
    print_count INTEGER DEFAULT 0,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
);
)sql";

constexpr std::string_view ix_checks = R"sql(
CREATE INDEX IF NOT EXISTS ix_checks ON checks(company_id, check_number);
)sql";

constexpr std::string_view garnish_lines = R"sql(
CREATE TABLE IF NOT EXISTS garnish_lines (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    pay_line_id INTEGER NOT NULL REFERENCES pay_lines(id) ON DELETE CASCADE,
    garnishment_id INTEGER NOT NULL REFERENCES garnishments(id) ON DELETE CASCADE,
    wanted REAL DEFAULT 0,
    amount REAL DEFAULT 0,
    disposable REAL DEFAULT 0,
    cap REAL DEFAULT 0,
    note TEXT DEFAULT ''
);
)sql";

constexpr std::string_view ix_garnish_lines = R"sql(
CREATE INDEX IF NOT EXISTS ix_garnish_lines ON garnish_lines(pay_line_id);
)sql";

constexpr std::string_view email_log = R"sql(
CREATE TABLE IF NOT EXISTS email_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER,
    run_id INTEGER,
    employee_id INTEGER,
    to_address TEXT,
    status TEXT,
    error TEXT DEFAULT '',
    protected INTEGER DEFAULT 0,
    sent_at TEXT DEFAULT CURRENT_TIMESTAMP,
    corrected INTEGER DEFAULT 0
);
)sql";

constexpr std::string_view ach_files = R"sql(
CREATE TABLE IF NOT EXISTS ach_files (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    run_id INTEGER,
    kind TEXT DEFAULT 'payroll',
    file_name TEXT,
    content TEXT,
    entry_count INTEGER,
    total_credit REAL,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    items TEXT DEFAULT '',
    status TEXT DEFAULT 'current',
    paid TEXT DEFAULT ''
);
)sql";

constexpr std::string_view funding_block = R"sql(
CREATE TABLE IF NOT EXISTS funding_transfers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    run_id INTEGER,
    method TEXT NOT NULL DEFAULT 'check',
    check_number INTEGER,
    issue_date TEXT,
    amount REAL NOT NULL DEFAULT 0,
    basis TEXT DEFAULT '',
    payee TEXT DEFAULT '',
    ach_file_id INTEGER,
    status TEXT DEFAULT 'issued',
    void_reason TEXT DEFAULT '',
    voided_at TEXT,
    print_count INTEGER DEFAULT 0,
    note TEXT DEFAULT '',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS ix_funding_run ON funding_transfers(company_id, run_id);
CREATE TABLE IF NOT EXISTS deleted_payrolls (
    run_id INTEGER PRIMARY KEY,
    company_id INTEGER NOT NULL,
    period_start TEXT,
    period_end TEXT,
    pay_date TEXT,
    reason TEXT DEFAULT '',
    check_numbers TEXT DEFAULT '',
    backup_file TEXT DEFAULT '',
    employees TEXT DEFAULT '',
    deleted_at TEXT DEFAULT CURRENT_TIMESTAMP
);
)sql";

// Corrections of finished paychecks and overpayments.
constexpr std::string_view correction_tables = R"sql(
CREATE TABLE IF NOT EXISTS pay_corrections (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    line_id INTEGER,
    orig_run_id INTEGER,
    orig_pay_date TEXT NOT NULL,
    check_label TEXT DEFAULT '',
    kind TEXT NOT NULL DEFAULT 'hours',
    reason TEXT DEFAULT '',
    paid TEXT DEFAULT '{}',
    fixed TEXT DEFAULT '{}',
    diff TEXT DEFAULT '{}',
    amount REAL DEFAULT 0,
    ot_premium REAL DEFAULT 0,
    sick_hours REAL DEFAULT 0,
    vac_hours REAL DEFAULT 0,
    hol_hours REAL DEFAULT 0,
    status TEXT DEFAULT 'open',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    created_by TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS ix_corr_emp ON pay_corrections(company_id, employee_id, status);
CREATE TABLE IF NOT EXISTS overpayments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    correction_id INTEGER NOT NULL REFERENCES pay_corrections(id) ON DELETE CASCADE,
    company_id INTEGER NOT NULL,
    employee_id INTEGER NOT NULL,
    amount REAL NOT NULL DEFAULT 0,
    ot_premium REAL DEFAULT 0,
    orig_pay_date TEXT,
    deadline TEXT,
    notice_method TEXT DEFAULT '',
    notice_given TEXT DEFAULT '',
    notice_received TEXT DEFAULT '',
    mail_days INTEGER DEFAULT 3,
    consent_date TEXT DEFAULT '',
    consent_amount REAL,
    disputed_at TEXT DEFAULT '',
    notes TEXT DEFAULT '',
    decision TEXT DEFAULT '',
    decision_reason TEXT DEFAULT '',
    decided_at TEXT DEFAULT '',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    clerical INTEGER DEFAULT 1
);
CREATE INDEX IF NOT EXISTS ix_overpay_emp ON overpayments(company_id, employee_id);
CREATE TABLE IF NOT EXISTS overpayment_cash (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    overpayment_id INTEGER NOT NULL REFERENCES overpayments(id) ON DELETE CASCADE,
    amount REAL NOT NULL DEFAULT 0,
    paid_date TEXT NOT NULL,
    method TEXT DEFAULT '',
    note TEXT DEFAULT '',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    created_by TEXT DEFAULT ''
);
CREATE TABLE IF NOT EXISTS correction_letters (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    overpayment_id INTEGER NOT NULL REFERENCES overpayments(id) ON DELETE CASCADE,
    kind TEXT NOT NULL DEFAULT 'notice',
    method TEXT DEFAULT '',
    made_at TEXT DEFAULT CURRENT_TIMESTAMP,
    pdf BLOB,
    sent_to TEXT DEFAULT '',
    status TEXT DEFAULT 'made',
    note TEXT DEFAULT ''
);
CREATE TABLE IF NOT EXISTS correction_lines (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    pay_line_id INTEGER NOT NULL REFERENCES pay_lines(id) ON DELETE CASCADE,
    run_id INTEGER NOT NULL,
    employee_id INTEGER NOT NULL,
    kind TEXT NOT NULL,
    correction_id INTEGER,
    overpayment_id INTEGER,
    amount REAL DEFAULT 0,
    ot_premium REAL DEFAULT 0,
    sick_hours REAL DEFAULT 0,
    vac_hours REAL DEFAULT 0,
    hol_hours REAL DEFAULT 0,
    used_date TEXT,
    text TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS ix_corr_lines_run ON correction_lines(run_id);
CREATE INDEX IF NOT EXISTS ix_corr_lines_emp ON correction_lines(employee_id, kind);
-- whether a correction was paid: the week's reckoning asks for every open one of a person
CREATE INDEX IF NOT EXISTS ix_corr_lines_corr ON correction_lines(correction_id, kind);
)sql";

// What each finished check paid in each workweek it touches, written when it is finished: the
// hours worked on each day (whatever their source), their straight-time pay (the earned bonus and
// holiday premium of the week with them) and the overtime hours and premium it paid there. Every
// later reckoning of a week reads these, never the payroll's inputs as they stand.
constexpr std::string_view week_pay = R"sql(
CREATE TABLE IF NOT EXISTS week_pay (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id INTEGER NOT NULL REFERENCES payroll_runs(id) ON DELETE CASCADE,
    company_id INTEGER NOT NULL,
    employee_id INTEGER NOT NULL,
    week TEXT NOT NULL,
    days TEXT NOT NULL DEFAULT '{}',
    hours REAL NOT NULL DEFAULT 0,
    straight_pay REAL NOT NULL DEFAULT 0,
    ot_hours REAL NOT NULL DEFAULT 0,
    ot_premium REAL NOT NULL DEFAULT 0,
    source TEXT NOT NULL DEFAULT 'typed'
);
CREATE INDEX IF NOT EXISTS ix_week_pay_emp ON week_pay(employee_id, week);
CREATE INDEX IF NOT EXISTS ix_week_pay_run ON week_pay(run_id);
CREATE INDEX IF NOT EXISTS ix_week_pay_company ON week_pay(company_id, week);
)sql";

// Lookups of a payroll's rows by pay line: the deposits and correction rows a deleted line takes
// with it, and the rows shown with each line.
constexpr std::string_view line_lookups = R"sql(
CREATE INDEX IF NOT EXISTS ix_dep_line ON pay_deposits(line_id);
CREATE INDEX IF NOT EXISTS ix_corr_lines_line ON correction_lines(pay_line_id);
)sql";

// Lookups of what hangs off a payroll, read each time a payroll's page is shown: its time clock
// files and time off, the company's own holidays, and the tax owed on the quarters before it.
constexpr std::string_view run_lookups = R"sql(
CREATE INDEX IF NOT EXISTS ix_checks_run ON checks(run_id);
CREATE INDEX IF NOT EXISTS ix_email_log_run ON email_log(run_id);
CREATE INDEX IF NOT EXISTS ix_ach_files_run ON ach_files(run_id);
CREATE INDEX IF NOT EXISTS ix_time_imports_run ON time_imports(run_id);
CREATE INDEX IF NOT EXISTS ix_time_imports_company ON time_imports(company_id);
CREATE INDEX IF NOT EXISTS ix_time_off_applied_run ON time_off_applied(run_id);
CREATE INDEX IF NOT EXISTS ix_tor_employee ON time_off_requests(employee_id, status, start_date);
CREATE INDEX IF NOT EXISTS ix_custom_holidays_company ON custom_holidays(company_id);
CREATE INDEX IF NOT EXISTS ix_prior_company_quarter ON prior_wages(company_id, year, quarter);
)sql";

// Lookups of the report pages: one employee's lines of each payroll (their own W-2 reads no one
// else's), each payroll's pay and Form 941 liability read from the index alone (a line's stored
// detail comes before its figures, so reading them from the table reads the detail's pages too:
// the payroll list and a quarter's liability), and a company's pay from before this program
// over a span of dates.
constexpr std::string_view report_lookups = R"sql(
CREATE INDEX IF NOT EXISTS ix_lines_run_emp ON pay_lines(run_id, employee_id);
CREATE INDEX IF NOT EXISTS ix_lines_run_pay ON pay_lines(run_id, gross, net, fit, ss, er_ss,
    medicare, er_medicare, addl_medicare);
CREATE INDEX IF NOT EXISTS ix_prior_company ON prior_wages(company_id, through_date);
)sql";

// What a payroll reads of every earlier paycheck of its people (the leave balances, each one's
// latest line, the wages already paid, by person and by payroll): those figures carried in the
// index itself, so the
// year's lines are read from a few small pages and never through their wide detail. Only columns
// among the table's first 63 can be read from an index alone; the later ones a payroll asks
// about (tip tax held back, a time bank) have partial indexes of the few lines that hold them,
// which the questions' own words pick. Made after the columns are added
// (`migrate`): an older database has some of them only then.
constexpr std::string_view year_lookups = R"sql(
CREATE INDEX IF NOT EXISTS ix_lines_year ON pay_lines(employee_id, run_id, sick_accrued,
    sick_used, vac_accrued, vac_used, gross, net, fit_wages, ss_wages, med_wages, state_wages,
    city_wages, futa_subject, futa_wages, suta_subject, suta_wages, ss, ded_401k, ded_403b,
    ded_simple, city_name);
CREATE INDEX IF NOT EXISTS ix_lines_run_year ON pay_lines(run_id, employee_id, gross, fit_wages,
    ss_wages, med_wages, state_wages, city_wages, futa_subject, futa_wages, suta_subject,
    suta_wages, ss, ded_401k, ded_403b, ded_simple, city_name);
CREATE INDEX IF NOT EXISTS ix_lines_late_ded ON pay_lines(run_id) WHERE
    ded_roth401k <> 0 OR ded_roth403b <> 0 OR ded_hsa <> 0 OR er_hsa <> 0;
CREATE INDEX IF NOT EXISTS ix_lines_tip_held ON pay_lines(employee_id) WHERE
    tip_fit_held > 0.004 OR tip_mi_held > 0.004 OR tip_city_held > 0.004;
CREATE INDEX IF NOT EXISTS ix_lines_time_bank ON pay_lines(employee_id) WHERE
    COALESCE(tb_in, 0) <> 0 OR COALESCE(tb_out, 0) <> 0;
)sql";

} // namespace

namespace blocks {

std::string_view payroll_runs() {
    return schema::payroll_runs;
}
std::string_view ix_runs_company() {
    return schema::ix_runs_company;
}
std::string_view run_inputs() {
    return schema::run_inputs;
}
std::string_view pay_lines() {
    return schema::pay_lines;
}
std::string_view ix_lines_run() {
    return schema::ix_lines_run;
}
std::string_view ix_lines_emp() {
    return schema::ix_lines_emp;
}
std::string_view pay_deposits() {
    return schema::pay_deposits;
}
std::string_view ix_dep_run() {
    return schema::ix_dep_run;
}
std::string_view checks() {
    return schema::checks;
}
std::string_view ix_checks() {
    return schema::ix_checks;
}
std::string_view garnish_lines() {
    return schema::garnish_lines;
}
std::string_view ix_garnish_lines() {
    return schema::ix_garnish_lines;
}
std::string_view email_log() {
    return schema::email_log;
}
std::string_view ach_files() {
    return schema::ach_files;
}
std::string_view funding_block() {
    return schema::funding_block;
}
std::string_view correction_tables() {
    return schema::correction_tables;
}
std::string_view line_lookups() {
    return schema::line_lookups;
}
std::string_view report_lookups() {
    return schema::report_lookups;
}
std::string_view run_lookups() {
    return schema::run_lookups;
}
std::string_view year_lookups() {
    return schema::year_lookups;
}
std::string_view week_pay() {
    return schema::week_pay;
}

} // namespace blocks
} // namespace tw::schema

namespace tw::db {

// Made from its block at compile time, so it is whole even if read while the program starts.
const std::string_view CORRECTION_TABLES = schema::correction_tables;

} // namespace tw::db

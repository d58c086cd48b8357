// The schema's blocks of what every company shares (the change history, settings, sign-ins,
// the backup log), the companies and their pay groups, and the employees with their standing
// records.
#include "store/schema.hpp"
#include "store/schema_blocks.hpp"

namespace tw::schema {
namespace {

// The change history: rows are only ever added, and the triggers make sure of it.
constexpr std::string_view change_log_block = R"sql(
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
CREATE INDEX IF NOT EXISTS ix_change_log_field ON change_log(entity, field);
CREATE TRIGGER IF NOT EXISTS change_log_keep_1 BEFORE UPDATE ON change_log
BEGIN
    SELECT RAISE(ABORT, 'The change history can only be added to.');
END;
CREATE TRIGGER IF NOT EXISTS change_log_keep_2 BEFORE DELETE ON change_log
BEGIN
    SELECT RAISE(ABORT, 'The change history can only be added to.');
END;
)sql";

// Settings, sign-ins and the backup log, shared by every company.
constexpr std::string_view app_settings = R"sql(
CREATE TABLE IF NOT EXISTS app_settings (
    key TEXT PRIMARY KEY,
    value TEXT
);
)sql";

// Usernames are matched exactly, since a TEXT key compares byte by byte by default: 'Ann' and
// 'ann' would be two sign-ins. A row written with the name alone comes out active, with the role
// 'payroll' and needs_password 0, so a writer who wants anything else must say so. last_sign_in
// stays NULL until something fills it. employee_id carries no REFERENCES, so deleting an employee
// leaves both the sign-in and the number in place.
constexpr std::string_view app_users = R"sql(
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
)sql";

// One row per logged backup, tied to no company, so deleting a company leaves the log whole.
// created_at is filled in UTC, to the second, and must be converted before it is shown as local
// time. A writer who leaves out reason, file_name, destination or status stores NULL there, while
// message falls back to '' and size to 0, so readers have to allow for both kinds of blank.
constexpr std::string_view backup_log = R"sql(
CREATE TABLE IF NOT EXISTS backup_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    reason TEXT,
    file_name TEXT,
    destination TEXT,
    status TEXT,
    message TEXT DEFAULT '',
    size INTEGER DEFAULT 0
);
)sql";

// Companies and their further pay schedules.
constexpr std::string_view companies = R"sql(
CREATE TABLE IF NOT EXISTS companies (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL DEFAULT 'My Company',
    address TEXT DEFAULT '',
    city TEXT DEFAULT '',
    state TEXT DEFAULT 'MI',
    zip TEXT DEFAULT '',
    phone TEXT DEFAULT '',
    ein TEXT DEFAULT '',
    mi_withholding_acct TEXT DEFAULT '',
    mi_uia_acct TEXT DEFAULT '',
    forms_legal_name TEXT DEFAULT '',
    business_type TEXT DEFAULT '',
    ein_shared_ok INTEGER DEFAULT 0,
    suta_rate REAL DEFAULT 0.027,
    suta_wage_base_mode TEXT DEFAULT 'qualified',
    pay_frequency TEXT DEFAULT 'weekly',
    pay_group_name TEXT DEFAULT '',
    pg_default_hourly INTEGER DEFAULT 0,
    pg_default_salary INTEGER DEFAULT 0,
    depositor_schedule TEXT DEFAULT 'monthly',
    mi_filing_frequency TEXT DEFAULT 'monthly',
    sick_method TEXT DEFAULT 'accrue',
    sick_frontload_hours REAL DEFAULT 40,
    sick_small_frontload INTEGER DEFAULT 0,
    sick_accrual_rate REAL,
    sick_midyear_mode TEXT DEFAULT 'prorate',
    sick_prorate_method TEXT DEFAULT 'days',
    employer_size_override INTEGER,
    is_demo INTEGER DEFAULT 0,
    esta_additional_employees INTEGER DEFAULT 0,
    esta_force_large INTEGER DEFAULT 0,
    esta_increase_timing TEXT DEFAULT 'law',
    esta_decrease_policy TEXT DEFAULT 'keep',
    esta_large_since TEXT,
    esta_reduced_on TEXT,
    esta_preapp_year INTEGER,
    esta_preapp_weeks_cur INTEGER DEFAULT 0,
    esta_preapp_weeks_prev INTEGER DEFAULT 0,
    feature_city_tax INTEGER DEFAULT 0,
    feature_direct_deposit INTEGER DEFAULT 0,
    feature_checks INTEGER DEFAULT 0,
    ach_immediate_destination TEXT DEFAULT '',
    ach_destination_name TEXT DEFAULT '',
    ach_immediate_origin TEXT DEFAULT '',
    ach_origin_name TEXT DEFAULT '',
    ach_company_id TEXT DEFAULT '',
    ach_odfi_routing TEXT DEFAULT '',
    ach_entry_description TEXT DEFAULT 'PAYROLL',
    ach_balanced INTEGER DEFAULT 0,
    ach_offset_routing TEXT DEFAULT '',
    ach_offset_account TEXT DEFAULT '',
    ach_offset_type TEXT DEFAULT 'checking',
    check_next_number INTEGER DEFAULT 1001,
    check_bank_name TEXT DEFAULT '',
    check_bank_address TEXT DEFAULT '',
    check_routing TEXT DEFAULT '',
    check_account TEXT DEFAULT '',
    check_fraction TEXT DEFAULT '',
    check_micr_enabled INTEGER DEFAULT 0,
    check_micr_font_path TEXT DEFAULT '',
    check_offset_x REAL DEFAULT 0,
    check_offset_y REAL DEFAULT 0,
    check_signature_text TEXT DEFAULT '',
    check_preprinted INTEGER DEFAULT 0,
    check_method TEXT DEFAULT 'printed',
    check_style TEXT DEFAULT 'top',
    email_smtp_host TEXT DEFAULT '',
    email_smtp_port INTEGER DEFAULT 587,
    email_security TEXT DEFAULT 'starttls',
    email_username TEXT DEFAULT '',
    email_password_enc TEXT DEFAULT '',
    email_from_name TEXT DEFAULT '',
    email_from_address TEXT DEFAULT '',
    email_reply_to TEXT DEFAULT '',
    email_subject_tpl TEXT DEFAULT '',
    email_body_tpl TEXT DEFAULT '',
    email_protect_pdf INTEGER DEFAULT 1,
    email_pin_kind TEXT DEFAULT 'ssn_zip',
    email_pin_length INTEGER DEFAULT 12,
    ret_limit_stop INTEGER DEFAULT 1,
    simple_plan_kind TEXT DEFAULT 'standard',
    min_wage_check INTEGER DEFAULT 1,
    feature_tips INTEGER DEFAULT 0,
    tip_topup INTEGER DEFAULT 1,
    bso_user_id TEXT DEFAULT '',
    efw2_contact_name TEXT DEFAULT '',
    efw2_contact_phone TEXT DEFAULT '',
    efw2_contact_email TEXT DEFAULT '',
    efw2_vendor_code TEXT DEFAULT '',
    w2_offset_x REAL DEFAULT 0,
    w2_offset_y REAL DEFAULT 0,
    email_auto_send INTEGER DEFAULT 0,
    nonprofit INTEGER DEFAULT 0,
    efw2_employer_pin TEXT DEFAULT '',
    org_501c3 INTEGER DEFAULT 0,
    org_501c3_year INTEGER,
    efw2_kind TEXT DEFAULT '',
    efw2_preparer TEXT DEFAULT 'L',
    vac_divisor_default REAL,
    vac_avg_basis_default TEXT DEFAULT 'prev_year',
    vac_steps TEXT DEFAULT '',
    vac_step_mode TEXT DEFAULT 'anniversary',
    vac_allow_negative INTEGER DEFAULT 0,
    default_w4_children INTEGER DEFAULT 0,
    default_w4_other_deps INTEGER DEFAULT 0,
    default_mi_exemptions INTEGER DEFAULT 1,
    taxpay_bank_id INTEGER,
    taxpay_method_irs TEXT DEFAULT 'electronic',
    taxpay_method_mi TEXT DEFAULT 'electronic',
    taxpay_method_uia TEXT DEFAULT 'electronic',
    taxpay_mi_taxpayer_id TEXT DEFAULT '',
    taxpay_lead_days INTEGER DEFAULT 2,
    taxpay_reminder_days INTEGER DEFAULT 14,
    clock_on INTEGER DEFAULT 0,
    clock_devices_only INTEGER DEFAULT 0,
    feature_certified INTEGER DEFAULT 0,
    tz_name TEXT DEFAULT 'America/Detroit',
    workweek_start_day INTEGER,
    workweek_start_time TEXT DEFAULT '00:00',
    payday_day INTEGER,
    pay_in_arrears INTEGER DEFAULT 0,
    feature_reimburse INTEGER DEFAULT 0,
    mileage_rate REAL,
    feature_time_bank INTEGER DEFAULT 0,
    wc_classes TEXT DEFAULT '',
    wc_policy_start TEXT DEFAULT '',
    tc_round_minutes INTEGER DEFAULT 0,
    tc_break_minutes INTEGER DEFAULT 0,
    tc_break_after_hours REAL DEFAULT 6,
    tc_max_shift_hours REAL DEFAULT 14,
    tc_high_day_hours REAL DEFAULT 12,
    tc_low_day_hours REAL DEFAULT 1,
    tc_ot_week_hours REAL DEFAULT 40,
    tc_high_week_hours REAL DEFAULT 50,
    tc_low_week_pct REAL DEFAULT 50,
    tor_weekdays TEXT DEFAULT '0,1,2,3,4',
    tor_allow_over_balance INTEGER DEFAULT 0,
    tor_auto_apply INTEGER DEFAULT 1,
    tor_email_employee INTEGER DEFAULT 1,
    whosoff_email TEXT DEFAULT '',
    whosoff_weekly INTEGER DEFAULT 0,
    whosoff_on_request INTEGER DEFAULT 0,
    whosoff_sent TEXT DEFAULT '',
    whosoff_tried TEXT DEFAULT '',
    hol_weekend TEXT DEFAULT 'fri_mon',
    hol_collision TEXT DEFAULT 'ask',
    hol_workdays TEXT DEFAULT '0,1,2,3,4',
    hol_jewish_day TEXT DEFAULT 'first_full_day',
    hol_hours_basis TEXT DEFAULT 'scheduled',
    hol_avg_weeks INTEGER DEFAULT 13,
    hol_normal_day_only INTEGER DEFAULT 0,
    hol_waiting_days INTEGER DEFAULT 0,
    hol_require_adjacent INTEGER DEFAULT 0,
    hol_adjacent_excused INTEGER DEFAULT 1,
    hol_premium_day TEXT DEFAULT 'observed',
    hol_credit_method TEXT DEFAULT 'hours',
    hol_auto_apply INTEGER DEFAULT 1,
    float_days REAL DEFAULT 0,
    float_prorate INTEGER DEFAULT 0,
    float_birthday INTEGER DEFAULT 0,
    float_birthday_rule TEXT DEFAULT 'auto',
    float_birthday_window INTEGER DEFAULT 7,
    float_birthday_wait INTEGER DEFAULT 90,
    float_carryover TEXT DEFAULT 'expire',
    float_carry_cap REAL,
    float_payout INTEGER DEFAULT 0,
    float_since INTEGER,
    float_by_hour INTEGER DEFAULT 0,
    paid_before_app TEXT DEFAULT '',
    pay_method TEXT DEFAULT '',
    setup_step INTEGER DEFAULT 0,
    filing_reminders INTEGER DEFAULT 1,
    gl_accounts TEXT DEFAULT '',
    salary_full_partial INTEGER DEFAULT 0,
    acct_email TEXT DEFAULT '',
    acct_password_enc TEXT DEFAULT '',
    acct_password_set TEXT DEFAULT '',
    acct_zip INTEGER DEFAULT 0,
    acct_zip_remind INTEGER DEFAULT 1,
    fund_gen_name TEXT DEFAULT '',
    fund_gen_bank TEXT DEFAULT '',
    fund_gen_routing TEXT DEFAULT '',
    fund_gen_account TEXT DEFAULT '',
    fund_gen_type TEXT DEFAULT 'checking',
    fund_pay_name TEXT DEFAULT '',
    fund_pay_routing TEXT DEFAULT '',
    fund_pay_account TEXT DEFAULT '',
    fund_pay_type TEXT DEFAULT 'checking',
    fund_default TEXT DEFAULT 'payday',
    fund_by_file INTEGER DEFAULT 0,
    fund_sec TEXT DEFAULT 'CCD',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    payday_closed_rule TEXT DEFAULT 'earlier'
);
)sql";

// Deleting a company takes its groups with it, but only on a connection where SQLite's foreign
// keys are switched on. The pay_group_id of an employee or a payroll has no REFERENCES, so
// deleting a group leaves those numbers behind. AUTOINCREMENT matters for that reason: a deleted
// group's id is not handed out again, so a leftover 7 cannot come to mean a newer group. Setting
// active to 0 retires a group and keeps its row.
constexpr std::string_view pay_groups = R"sql(
CREATE TABLE IF NOT EXISTS pay_groups (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    pay_frequency TEXT NOT NULL DEFAULT 'weekly',
    active INTEGER DEFAULT 1,
    sort INTEGER DEFAULT 0,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
);
)sql";

// Serves a search by company, or by company and active together, but not by active alone, because
// an index is searched from its leftmost column. The sort column is not in it, so listing groups
// in that order still takes a sorting step.
constexpr std::string_view ix_pay_groups_company = R"sql(
CREATE INDEX IF NOT EXISTS ix_pay_groups_company ON pay_groups(company_id, active);
)sql";

// Employees and their standing records.
constexpr std::string_view employees = R"sql(
CREATE TABLE IF NOT EXISTS employees (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    first_name TEXT NOT NULL,
    last_name TEXT NOT NULL,
    address TEXT DEFAULT '',
    city TEXT DEFAULT '',
    state TEXT DEFAULT 'MI',
    zip TEXT DEFAULT '',
    ssn TEXT DEFAULT '',
    email TEXT DEFAULT '',
    email_stubs INTEGER DEFAULT 0,
    stub_pin_enc TEXT DEFAULT '',
    stub_pin_set TEXT DEFAULT '',
    stub_pin_slip TEXT DEFAULT '',
    stub_pin_kind TEXT DEFAULT '',
    employee_number TEXT DEFAULT '',
    hire_date TEXT,
    term_date TEXT,
    active INTEGER DEFAULT 1,
    hourly_rate REAL DEFAULT 0,
    filing_status TEXT DEFAULT 'single',
    step2 INTEGER DEFAULT 0,
    step3 REAL DEFAULT 0,
    w4_children INTEGER DEFAULT 0,
    w4_other_deps INTEGER DEFAULT 0,
    w4_other_credits REAL DEFAULT 0,
    w4_step3_migrated REAL,
    step4a REAL DEFAULT 0,
    step4b REAL DEFAULT 0,
    step4c REAL DEFAULT 0,
    fit_extra_pct REAL DEFAULT 0,
    fit_exempt INTEGER DEFAULT 0,
    fit_exempt_year INTEGER,
    mi_exemptions INTEGER DEFAULT 1,
    mi_additional REAL DEFAULT 0,
    mi_extra_pct REAL DEFAULT 0,
    mi_exempt INTEGER DEFAULT 0,
    city_name TEXT DEFAULT '',
    city_resident INTEGER DEFAULT 0,
    city_exemptions INTEGER DEFAULT 1,
    vac_method TEXT DEFAULT 'none',
    vac_rate REAL DEFAULT 0,
    vac_max_balance REAL,
    vac_carryover_cap REAL,
    vac_weeks_per_year REAL DEFAULT 0,
    vac_weeks_grant TEXT DEFAULT 'annual',
    vac_divisor REAL,
    vac_avg_basis TEXT DEFAULT '',
    vac_avg_include_paid INTEGER DEFAULT 0,
    scheduled_hours_week REAL DEFAULT 0,
    vac_opening_hours REAL,
    vac_steps TEXT DEFAULT '',
    scheduled_days_week REAL DEFAULT 0,
    scheduled_hours_day REAL,
    timeclock_id TEXT DEFAULT '',
    pay_type TEXT DEFAULT 'hourly',
    salary_per_period REAL DEFAULT 0,
    work_days TEXT DEFAULT '',
    week_schedule TEXT DEFAULT '',
    pay_group_id INTEGER,
    birth_date TEXT,
    float_days_own REAL,
    tb_mode TEXT DEFAULT '',
    tb_per_check REAL DEFAULT 0,
    tb_consent_date TEXT,
    location TEXT DEFAULT '',
    w4_version TEXT DEFAULT '2020',
    w4_allowances INTEGER DEFAULT 0,
    w4_old_status TEXT DEFAULT 'single',
    nra INTEGER DEFAULT 0,
    salary_per_year REAL,
    vac_opening_set INTEGER DEFAULT 0,
    min_wage_class TEXT DEFAULT 'regular',
    ret_catchup TEXT DEFAULT 'auto',
    ret_other_ytd REAL DEFAULT 0,
    ret_other_year INTEGER DEFAULT 0,
    ret_prior_fica REAL,
    ret_prior_fica_year INTEGER DEFAULT 0,
    hsa_coverage TEXT DEFAULT '',
    er_hsa_per_period REAL DEFAULT 0,
    w2_retirement_plan TEXT DEFAULT 'auto',
    salary_hours_week REAL DEFAULT 40,
    salary_method TEXT DEFAULT 'fixed',
    tip_occupation_code1 TEXT DEFAULT '',
    tip_occupation_code2 TEXT DEFAULT '',
    middle_name TEXT DEFAULT '',
    w2_consent_date TEXT DEFAULT '',
    w2_consent_how TEXT DEFAULT '',
    w2_consent_by TEXT DEFAULT '',
    w2_consent_withdrawn TEXT DEFAULT '',
    ssn_last4 TEXT DEFAULT '',
    photo TEXT DEFAULT '',
    photo_set TEXT DEFAULT '',
    sick_opening_set INTEGER DEFAULT 0,
    sick_opening_grant REAL DEFAULT 0,
    sick_used_before REAL DEFAULT 0,
    notice_method TEXT DEFAULT 'hand',
    wc_code TEXT DEFAULT '',
    family_relation TEXT DEFAULT '',
    family_partners INTEGER DEFAULT 0,
    nonres_signed TEXT DEFAULT '',
    clock_pin TEXT DEFAULT '',
    cp_worker_no TEXT DEFAULT '',
    cp_apprentice INTEGER DEFAULT 0,
    cp_appr_program TEXT DEFAULT '',
    cp_appr_reg TEXT DEFAULT '',
    cp_appr_level TEXT DEFAULT '',
    cp_ot_agreed TEXT DEFAULT ''
);
)sql";

// The column order is chosen for a list such as company_id = 3 AND active = 1 ORDER BY last_name:
// both equalities narrow the search to one stretch of the index, where the names already stand in
// order. Without the test on active, the names come in separate runs, one for each active value,
// and must be sorted again. The order is by bytes, so capitals come before small letters.
constexpr std::string_view ix_emp_company = R"sql(
CREATE INDEX IF NOT EXISTS ix_emp_company ON employees(company_id, active, last_name);
)sql";

// name and type have no default, so an insert without them fails, while amount and percent both
// start at 0 and the table does not say which of the two applies. form_token is NULL, not '', on a
// row written without one. A column added to this text reaches new databases only: IF NOT EXISTS
// skips a table already there, so an older database needs the column added separately.
constexpr std::string_view deductions = R"sql(
CREATE TABLE IF NOT EXISTS deductions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    type TEXT NOT NULL,
    amount REAL DEFAULT 0,
    percent REAL DEFAULT 0,
    on_bonus INTEGER DEFAULT 0,
    form_token TEXT
);
)sql";

// SQLite makes no index for a REFERENCES column by itself. Without this one, reading one person's
// deductions, or deleting an employee and cascading to them, would scan the whole table.
constexpr std::string_view ix_ded_emp = R"sql(
CREATE INDEX IF NOT EXISTS ix_ded_emp ON deductions(employee_id);
)sql";

// Past deposits do not depend on these rows: pay_deposits has its own routing, account and
// acct_type, and its bank_account_id has no REFERENCES, so deleting an account here leaves them
// standing. Two accounts written with the defaults alone are both 'remainder' with split_value 0
// and tie at priority 1. The table accepts that, so code that needs a fixed order must break the
// tie itself, for example by id.
constexpr std::string_view bank_accounts = R"sql(
CREATE TABLE IF NOT EXISTS bank_accounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    routing TEXT NOT NULL,
    account TEXT NOT NULL,
    acct_type TEXT DEFAULT 'checking',
    split_type TEXT DEFAULT 'remainder',
    split_value REAL DEFAULT 0,
    priority INTEGER DEFAULT 1,
    prenote_status TEXT DEFAULT 'pending',
    prenote_sent_date TEXT,
    active INTEGER DEFAULT 1
);
)sql";

// Covers the search by employee only. Rows for one employee come out in id order, not by priority,
// so a reader who wants the accounts in priority order has to ask for it.
constexpr std::string_view ix_bank_emp = R"sql(
CREATE INDEX IF NOT EXISTS ix_bank_emp ON bank_accounts(employee_id);
)sql";

// Deleting an order also deletes its garnish_lines, the record of what was withheld on each pay
// line, because they reference it with a cascade; setting active to 0 keeps them. max_pct and
// balance may be NULL, which differs from a stored 0. The dates default to '' instead, and ''
// sorts before any date: with no end date, end_date >= '2025-01-01' is false, so an open-ended
// order needs its own test for ''.
constexpr std::string_view garnishments = R"sql(
CREATE TABLE IF NOT EXISTS garnishments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    kind TEXT NOT NULL DEFAULT 'creditor',
    name TEXT DEFAULT '',
    case_number TEXT DEFAULT '',
    payee TEXT DEFAULT '',
    amount REAL DEFAULT 0,
    percent REAL DEFAULT 0,
    max_pct REAL,
    supporting_other INTEGER DEFAULT 1,
    arrears_12wk INTEGER DEFAULT 0,
    levy_exempt REAL DEFAULT 0,
    balance REAL,
    start_date TEXT DEFAULT '',
    end_date TEXT DEFAULT '',
    priority INTEGER DEFAULT 0,
    active INTEGER DEFAULT 1,
    notes TEXT DEFAULT '',
    created TEXT DEFAULT '',
    form_token TEXT
);
)sql";

// hours has no default and no range check, so a row can add time (8) or take it away (-8), and the
// sum of the two is 0. For someone with no rows SUM(hours) gives NULL, not 0, so a balance must
// turn that into a number. adj_date is plain text: comparing it as a date works only while each
// value is written year first, as in 2025-03-09.
constexpr std::string_view leave_adjustments = R"sql(
CREATE TABLE IF NOT EXISTS leave_adjustments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    adj_date TEXT NOT NULL,
    hours REAL NOT NULL,
    note TEXT DEFAULT ''
);
)sql";

// Fits adding up one kind of leave for one person, and its leading employee_id also serves the
// cascade when an employee is deleted.
constexpr std::string_view ix_adj_emp = R"sql(
CREATE INDEX IF NOT EXISTS ix_adj_emp ON leave_adjustments(employee_id, kind);
)sql";

// Neither id has a REFERENCES, on purpose of the layout: a cascade would erase the history
// together with the adjustment or employee it describes. leave_adjustments uses AUTOINCREMENT, so
// a deleted adjustment's id is not given to a later one and adjustment_id stays unambiguous. The
// old_ and new_ columns all accept NULL, which leaves room for a change that has only one side.
// Unlike change_log, this block has no triggers to refuse updates or deletes.
constexpr std::string_view leave_adjustment_history = R"sql(
CREATE TABLE IF NOT EXISTS leave_adjustment_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    adjustment_id INTEGER NOT NULL,
    employee_id INTEGER NOT NULL,
    action TEXT NOT NULL,
    changed_at TEXT DEFAULT CURRENT_TIMESTAMP,
    old_kind TEXT,
    old_adj_date TEXT,
    old_hours REAL,
    old_note TEXT,
    new_kind TEXT,
    new_adj_date TEXT,
    new_hours REAL,
    new_note TEXT
);
)sql";

// Ends in id so that one person's changes read in the order written, or newest first by walking
// the index backwards. changed_at would not settle that order, as it counts whole seconds and two
// changes within one second get the same value.
constexpr std::string_view ix_adjhist_emp = R"sql(
CREATE INDEX IF NOT EXISTS ix_adjhist_emp ON leave_adjustment_history(employee_id, id);
)sql";

// An employee's garnishment orders and what each withheld, read by the employee page's card
// and by deleting an order.
constexpr std::string_view garnish_lookups = R"sql(
CREATE INDEX IF NOT EXISTS ix_garnish_emp ON garnishments(employee_id);
CREATE INDEX IF NOT EXISTS ix_garnish_lines_order ON garnish_lines(garnishment_id);
)sql";

} // namespace

// Made from its block at compile time, so it is whole even if read while the program starts.
const std::string_view CHANGE_LOG_SCHEMA = change_log_block;

namespace blocks {

// The text holds several statements, and the trigger bodies have semicolons of their own. Run it
// with a call that takes a whole script; cutting it at each semicolon would break the triggers
// apart.
std::string_view change_log_block() {
    // The schema:: prefix is needed here and in the functions below: a bare name would find the
    // function itself, not the constant. The view points at a string literal, so it stays valid
    // for the whole run and nobody has to free it.
    return schema::change_log_block;
}
// key is the primary key, so a plain second INSERT of the same key fails; saving a setting again
// takes an update or an upsert. A missing row and a row whose value is NULL are different cases
// for a reader.
std::string_view app_settings() {
    return schema::app_settings;
}
std::string_view app_users() {
    return schema::app_users;
}
std::string_view backup_log() {
    return schema::backup_log;
}
// Pay groups, employees, payrolls and other tables reference companies(id). SQLite lets those
// tables be created first, but with foreign keys on, a row naming a company needs that company to
// exist.
std::string_view companies() {
    return schema::companies;
}
std::string_view pay_groups() {
    return schema::pay_groups;
}
std::string_view ix_pay_groups_company() {
    return schema::ix_pay_groups_company;
}
std::string_view employees() {
    return schema::employees;
}
// Must run after the employees block, since an index cannot be made on a table that is not there.
// Changing its columns under the same name does nothing to a database that already has it: IF NOT
// EXISTS looks at the name alone.
std::string_view ix_emp_company() {
    return schema::ix_emp_company;
}
std::string_view deductions() {
    return schema::deductions;
}
std::string_view ix_ded_emp() {
    return schema::ix_ded_emp;
}
std::string_view bank_accounts() {
    return schema::bank_accounts;
}
std::string_view ix_bank_emp() {
    return schema::ix_bank_emp;
}
std::string_view garnishments() {
    return schema::garnishments;
}
std::string_view leave_adjustments() {
    return schema::leave_adjustments;
}
std::string_view ix_adj_emp() {
    return schema::ix_adj_emp;
}
std::string_view leave_adjustment_history() {
    return schema::leave_adjustment_history;
}
std::string_view ix_adjhist_emp() {
    return schema::ix_adjhist_emp;
}
// Needs two tables from different blocks, garnishments and garnish_lines, to exist first. IF NOT
// EXISTS forgives an index that is already there, not a missing table, so running this too early
// fails.
std::string_view garnish_lookups() {
    return schema::garnish_lookups;
}

} // namespace blocks
} // namespace tw::schema

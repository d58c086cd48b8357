// The schema script. Every statement creates its object only when it is missing, so the same text
// builds a new database, completes an old one and serves the migration as its model.
#include "store/schema.hpp"

#include <initializer_list>
#include <string>
#include <utility>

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
    cp_appr_level TEXT DEFAULT ''
);
)sql";

constexpr std::string_view ix_emp_company = R"sql(
CREATE INDEX IF NOT EXISTS ix_emp_company ON employees(company_id, active, last_name);
)sql";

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

constexpr std::string_view ix_ded_emp = R"sql(
CREATE INDEX IF NOT EXISTS ix_ded_emp ON deductions(employee_id);
)sql";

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

constexpr std::string_view ix_bank_emp = R"sql(
CREATE INDEX IF NOT EXISTS ix_bank_emp ON bank_accounts(employee_id);
)sql";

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

constexpr std::string_view ix_adj_emp = R"sql(
CREATE INDEX IF NOT EXISTS ix_adj_emp ON leave_adjustments(employee_id, kind);
)sql";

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

constexpr std::string_view ix_adjhist_emp = R"sql(
CREATE INDEX IF NOT EXISTS ix_adjhist_emp ON leave_adjustment_history(employee_id, id);
)sql";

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
    %s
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
    status TEXT DEFAULT 'current'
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

// Time, leave and holidays.
constexpr std::string_view esta_weeks = R"sql(
CREATE TABLE IF NOT EXISTS esta_weeks (
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    week_start TEXT NOT NULL,
    headcount INTEGER NOT NULL DEFAULT 0,
    paid INTEGER NOT NULL DEFAULT 0,
    additional INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (company_id, week_start)
);
)sql";

constexpr std::string_view esta_years = R"sql(
CREATE TABLE IF NOT EXISTS esta_years (
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    year INTEGER NOT NULL,
    large INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (company_id, year)
);
)sql";

constexpr std::string_view timesheet_days = R"sql(
CREATE TABLE IF NOT EXISTS timesheet_days (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    work_date TEXT NOT NULL,
    worked REAL DEFAULT 0,
    sick REAL DEFAULT 0,
    vacation REAL DEFAULT 0,
    note TEXT DEFAULT '',
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (employee_id, work_date)
);
)sql";

constexpr std::string_view ix_ts_co_date = R"sql(
CREATE INDEX IF NOT EXISTS ix_ts_co_date ON timesheet_days(company_id, work_date);
)sql";

constexpr std::string_view time_mappings = R"sql(
CREATE TABLE IF NOT EXISTS time_mappings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    settings TEXT DEFAULT '{}',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT
);
)sql";

constexpr std::string_view time_imports = R"sql(
CREATE TABLE IF NOT EXISTS time_imports (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    mapping_id INTEGER,
    source_name TEXT DEFAULT '',
    file_name TEXT DEFAULT '',
    raw TEXT DEFAULT '[]',
    run_id INTEGER,
    period_start TEXT,
    period_end TEXT,
    status TEXT DEFAULT 'mapping',
    approvals TEXT DEFAULT '{}',
    applied_at TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
);
)sql";

constexpr std::string_view time_entries = R"sql(
CREATE TABLE IF NOT EXISTS time_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    import_id INTEGER NOT NULL REFERENCES time_imports(id) ON DELETE CASCADE,
    row_no INTEGER,
    employee_id INTEGER,
    raw_employee TEXT DEFAULT '',
    raw_text TEXT DEFAULT '',
    work_date TEXT,
    time_in TEXT,
    time_out TEXT,
    hours REAL,
    problem TEXT DEFAULT '',
    excluded INTEGER DEFAULT 0,
    fixed INTEGER DEFAULT 0,
    note TEXT DEFAULT '',
    src TEXT DEFAULT '',
    dst TEXT DEFAULT '',
    hours_alt TEXT DEFAULT '',
    start_at TEXT,
    end_at TEXT,
    fixed_by TEXT DEFAULT '',
    fixed_at TEXT DEFAULT ''
);
)sql";

constexpr std::string_view ix_time_entries = R"sql(
CREATE INDEX IF NOT EXISTS ix_time_entries ON time_entries(import_id, employee_id, work_date);
)sql";

constexpr std::string_view clock_punches = R"sql(
CREATE TABLE IF NOT EXISTS clock_punches (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    punch_at TEXT NOT NULL,
    kind TEXT NOT NULL,
    device TEXT DEFAULT '',
    ip TEXT DEFAULT '',
    line_hash TEXT UNIQUE,
    source TEXT DEFAULT 'clock',
    note TEXT DEFAULT '',
    added_by TEXT DEFAULT '',
    removed INTEGER DEFAULT 0,
    removed_by TEXT DEFAULT '',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
);
)sql";

constexpr std::string_view ix_clock_emp = R"sql(
CREATE INDEX IF NOT EXISTS ix_clock_emp ON clock_punches(company_id, punch_at);
)sql";

constexpr std::string_view time_off_requests = R"sql(
CREATE TABLE IF NOT EXISTS time_off_requests (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    start_date TEXT NOT NULL,
    end_date TEXT NOT NULL,
    amount REAL NOT NULL,
    unit TEXT DEFAULT 'hours',
    note TEXT DEFAULT '',
    status TEXT DEFAULT 'pending',
    decision_note TEXT DEFAULT '',
    decided_at TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    requested_amount REAL,
    notify_status TEXT DEFAULT '',
    notify_detail TEXT DEFAULT '',
    notified_at TEXT,
    source TEXT DEFAULT '',
    recorded_by TEXT DEFAULT '',
    hours_typed INTEGER DEFAULT 1,
    pay_anyway INTEGER DEFAULT 0
);
)sql";

constexpr std::string_view ix_tor = R"sql(
CREATE INDEX IF NOT EXISTS ix_tor ON time_off_requests(company_id, status, start_date);
)sql";

constexpr std::string_view time_off_applied = R"sql(
CREATE TABLE IF NOT EXISTS time_off_applied (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    request_id INTEGER NOT NULL REFERENCES time_off_requests(id) ON DELETE CASCADE,
    run_id INTEGER NOT NULL REFERENCES payroll_runs(id) ON DELETE CASCADE,
    amount REAL NOT NULL,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    hours REAL
);
)sql";

constexpr std::string_view company_holidays = R"sql(
CREATE TABLE IF NOT EXISTS company_holidays (
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    hkey TEXT NOT NULL,
    paid INTEGER DEFAULT 0,
    premium REAL DEFAULT 1.0,
    weekend TEXT DEFAULT 'company',
    PRIMARY KEY (company_id, hkey)
);
)sql";

constexpr std::string_view custom_holidays = R"sql(
CREATE TABLE IF NOT EXISTS custom_holidays (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    rule TEXT DEFAULT 'fixed',
    month INTEGER,
    day INTEGER,
    nth INTEGER,
    weekday INTEGER,
    once_date TEXT,
    paid INTEGER DEFAULT 1,
    premium REAL DEFAULT 1.0,
    weekend TEXT DEFAULT 'company',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
);
)sql";

constexpr std::string_view holiday_overrides = R"sql(
CREATE TABLE IF NOT EXISTS holiday_overrides (
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    hkey TEXT NOT NULL,
    year INTEGER NOT NULL,
    odate TEXT,
    skip INTEGER DEFAULT 0,
    note TEXT DEFAULT '',
    PRIMARY KEY (company_id, hkey, year)
);
)sql";

constexpr std::string_view holiday_decisions = R"sql(
CREATE TABLE IF NOT EXISTS holiday_decisions (
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    hkey TEXT NOT NULL,
    actual TEXT NOT NULL,
    decision TEXT NOT NULL,
    decided_at TEXT DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (company_id, hkey, actual)
);
)sql";

constexpr std::string_view holiday_pay = R"sql(
CREATE TABLE IF NOT EXISTS holiday_pay (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id INTEGER NOT NULL REFERENCES payroll_runs(id) ON DELETE CASCADE,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    hkey TEXT NOT NULL,
    name TEXT DEFAULT '',
    hdate TEXT,
    kind TEXT NOT NULL,
    hours REAL DEFAULT 0,
    applied REAL DEFAULT 0,
    multiplier REAL DEFAULT 1.0,
    source TEXT DEFAULT 'auto',
    eligible INTEGER DEFAULT 1,
    reason TEXT DEFAULT '',
    flag TEXT DEFAULT '',
    days REAL DEFAULT 0
);
)sql";

constexpr std::string_view ix_holpay = R"sql(
CREATE INDEX IF NOT EXISTS ix_holpay ON holiday_pay(run_id, employee_id);
)sql";

// Tax tables, tax payments, filings and pay from before this program.
constexpr std::string_view tax_tables = R"sql(
CREATE TABLE IF NOT EXISTS tax_tables (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    year INTEGER NOT NULL,
    version TEXT NOT NULL,
    effective_date TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'active',
    origin TEXT DEFAULT 'bundled',
    source_notes TEXT DEFAULT '',
    installed_at TEXT DEFAULT CURRENT_TIMESTAMP,
    data TEXT NOT NULL
);
)sql";

constexpr std::string_view ix_tt = R"sql(
CREATE INDEX IF NOT EXISTS ix_tt ON tax_tables(status, effective_date);
)sql";

constexpr std::string_view tax_table_history = R"sql(
CREATE TABLE IF NOT EXISTS tax_table_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    ts TEXT DEFAULT CURRENT_TIMESTAMP,
    action TEXT,
    table_id INTEGER,
    year INTEGER,
    version TEXT,
    effective_date TEXT,
    detail TEXT
);
)sql";

constexpr std::string_view tax_bank_accounts = R"sql(
CREATE TABLE IF NOT EXISTS tax_bank_accounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    nickname TEXT DEFAULT '',
    bank_name TEXT DEFAULT '',
    bank_phone TEXT DEFAULT '',
    bank_contact TEXT DEFAULT '',
    routing TEXT DEFAULT '',
    account TEXT DEFAULT '',
    acct_type TEXT DEFAULT 'checking',
    ach_immediate_destination TEXT DEFAULT '',
    ach_destination_name TEXT DEFAULT '',
    ach_immediate_origin TEXT DEFAULT '',
    ach_origin_name TEXT DEFAULT '',
    ach_company_id TEXT DEFAULT '',
    notes TEXT DEFAULT '',
    active INTEGER DEFAULT 1,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    ach_balanced INTEGER DEFAULT 0
);
)sql";

constexpr std::string_view tax_payments = R"sql(
CREATE TABLE IF NOT EXISTS tax_payments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    period_key TEXT NOT NULL,
    period_label TEXT DEFAULT '',
    due_date TEXT DEFAULT '',
    amount REAL DEFAULT 0,
    method TEXT DEFAULT '',
    paid_date TEXT DEFAULT '',
    confirmation TEXT DEFAULT '',
    note TEXT DEFAULT '',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT,
    with_return INTEGER DEFAULT 0
);
)sql";

constexpr std::string_view ix_taxpay = R"sql(
CREATE INDEX IF NOT EXISTS ix_taxpay ON tax_payments(company_id, kind, period_key);
)sql";

constexpr std::string_view filings = R"sql(
CREATE TABLE IF NOT EXISTS filings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    form TEXT NOT NULL,
    period_key TEXT NOT NULL,
    filed_date TEXT DEFAULT '',
    confirmation TEXT DEFAULT '',
    note TEXT DEFAULT '',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (company_id, form, period_key)
);
)sql";

constexpr std::string_view prior_wages = R"sql(
CREATE TABLE IF NOT EXISTS prior_wages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    year INTEGER NOT NULL,
    quarter INTEGER NOT NULL,
    through_date TEXT NOT NULL,
    city_name TEXT DEFAULT '',
    note TEXT DEFAULT '',
    %s,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT,
    month INTEGER DEFAULT 0,
    ss_subject REAL,
    UNIQUE (employee_id, year, quarter, month)
);
)sql";

constexpr std::string_view ix_prior_emp = R"sql(
CREATE INDEX IF NOT EXISTS ix_prior_emp ON prior_wages(employee_id, year);
)sql";

constexpr std::string_view prior_quarters = R"sql(
CREATE TABLE IF NOT EXISTS prior_quarters (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    year INTEGER NOT NULL,
    quarter INTEGER NOT NULL,
    liability_941 REAL,
    deposits_941 REAL DEFAULT 0,
    deposits_940 REAL DEFAULT 0,
    note TEXT DEFAULT '',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT,
    UNIQUE (company_id, year, quarter)
);
)sql";

constexpr std::string_view w2_mail_block = R"sql(
CREATE TABLE IF NOT EXISTS w2_sent_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER,
    year INTEGER,
    employee_id INTEGER,
    to_address TEXT,
    status TEXT,
    error TEXT DEFAULT '',
    protected INTEGER DEFAULT 0,
    sent_at TEXT DEFAULT CURRENT_TIMESTAMP,
    boxes TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS ix_w2mail ON w2_sent_log(company_id, year, employee_id);
)sql";

// The migration also runs this block by itself.
constexpr std::string_view new_tables_1102 = R"sql(
CREATE TABLE IF NOT EXISTS prior_mi_paid (
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    year INTEGER NOT NULL,
    period_key TEXT NOT NULL,
    amount REAL NOT NULL DEFAULT 0,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (company_id, period_key)
);
CREATE TABLE IF NOT EXISTS suta_rates (
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    year INTEGER NOT NULL,
    rate REAL NOT NULL,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (company_id, year)
);
CREATE TABLE IF NOT EXISTS import_mappings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    kind TEXT NOT NULL DEFAULT 'prior',
    name TEXT NOT NULL,
    settings TEXT DEFAULT '{}',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT
);
)sql";

// Corrections of finished paychecks, overpayments and contractors.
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
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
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
)sql";

constexpr std::string_view contractor_tables = R"sql(
CREATE TABLE IF NOT EXISTS contractors (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    business_name TEXT DEFAULT '',
    kind TEXT DEFAULT 'individual',
    tin_type TEXT DEFAULT 'SSN',
    tin TEXT DEFAULT '',
    tin_last4 TEXT DEFAULT '',
    address TEXT DEFAULT '',
    city TEXT DEFAULT '',
    state TEXT DEFAULT 'MI',
    zip TEXT DEFAULT '',
    email TEXT DEFAULT '',
    w9_date TEXT DEFAULT '',
    note TEXT DEFAULT '',
    active INTEGER DEFAULT 1,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS ix_contractors_co ON contractors(company_id, active, name);
CREATE TABLE IF NOT EXISTS contractor_payments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    contractor_id INTEGER NOT NULL REFERENCES contractors(id) ON DELETE CASCADE,
    pay_date TEXT NOT NULL,
    amount REAL NOT NULL,
    method TEXT DEFAULT 'check',
    check_number TEXT DEFAULT '',
    memo TEXT DEFAULT '',
    fed_withheld REAL DEFAULT 0,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS ix_contractor_pay ON contractor_payments(company_id, pay_date);
)sql";

// Self-employed owners, certified payroll and the accountant's exports.
constexpr std::string_view owners = R"sql(
CREATE TABLE IF NOT EXISTS owners (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    owner_name TEXT NOT NULL DEFAULT '',
    tax_year INTEGER NOT NULL,
    active INTEGER DEFAULT 1,
    filing_status TEXT DEFAULT 'single',
    profit_basis TEXT DEFAULT 'books',
    projection TEXT DEFAULT 'annualize',
    expected_profit REAL DEFAULT 0,
    ownership_pct REAL DEFAULT 100,
    w2_ss_wages REAL DEFAULT 0,
    w2_medicare_wages REAL DEFAULT 0,
    other_income REAL DEFAULT 0,
    adjustments REAL DEFAULT 0,
    deduction_mode TEXT DEFAULT 'standard',
    itemized_amount REAL DEFAULT 0,
    aged_blind_count INTEGER DEFAULT 0,
    use_qbi INTEGER DEFAULT 0,
    qbi_sstb INTEGER DEFAULT 0,
    qbi_ubia REAL DEFAULT 0,
    qbi_adjustments REAL DEFAULT 0,
    credits REAL DEFAULT 0,
    other_taxes REAL DEFAULT 0,
    fed_withholding REAL DEFAULT 0,
    prior_year_tax REAL,
    prior_year_agi REAL DEFAULT 0,
    safe_harbor TEXT DEFAULT 'lesser',
    senior_count INTEGER DEFAULT 0,
    mi_exemptions INTEGER DEFAULT 1,
    mi_additions REAL DEFAULT 0,
    mi_subtractions REAL DEFAULT 0,
    mi_credits REAL DEFAULT 0,
    mi_withholding REAL DEFAULT 0,
    mi_prior_year_tax REAL,
    city_name TEXT DEFAULT '',
    city_resident INTEGER DEFAULT 1,
    city_exemptions INTEGER DEFAULT 1,
    city_withholding REAL DEFAULT 0,
    city_due_dates TEXT DEFAULT '04-15,06-15,09-15,01-15',
    remind_days INTEGER DEFAULT 30,
    note TEXT DEFAULT '',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT
);
)sql";

constexpr std::string_view owner_entries = R"sql(
CREATE TABLE IF NOT EXISTS owner_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner_id INTEGER NOT NULL REFERENCES owners(id) ON DELETE CASCADE,
    entry_date TEXT NOT NULL,
    kind TEXT NOT NULL,
    amount REAL NOT NULL DEFAULT 0,
    note TEXT DEFAULT '',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
);
)sql";

constexpr std::string_view ix_owner_entries = R"sql(
CREATE INDEX IF NOT EXISTS ix_owner_entries ON owner_entries(owner_id, entry_date);
)sql";

constexpr std::string_view owner_payments = R"sql(
CREATE TABLE IF NOT EXISTS owner_payments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner_id INTEGER NOT NULL REFERENCES owners(id) ON DELETE CASCADE,
    agency TEXT NOT NULL,
    tax_year INTEGER NOT NULL,
    quarter INTEGER NOT NULL,
    paid_date TEXT NOT NULL,
    amount REAL NOT NULL DEFAULT 0,
    method TEXT DEFAULT '',
    confirmation TEXT DEFAULT '',
    note TEXT DEFAULT '',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
);
)sql";

constexpr std::string_view cp_projects = R"sql(
CREATE TABLE IF NOT EXISTS cp_projects (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    project_no TEXT DEFAULT '',
    location TEXT DEFAULT '',
    wage_det TEXT DEFAULT '',
    role TEXT DEFAULT 'prime',
    prime_name TEXT DEFAULT '',
    cert_name TEXT DEFAULT '',
    cert_title TEXT DEFAULT '',
    cert_phone TEXT DEFAULT '',
    cert_email TEXT DEFAULT '',
    active INTEGER DEFAULT 1,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
);
)sql";

constexpr std::string_view cp_classes = R"sql(
CREATE TABLE IF NOT EXISTS cp_classes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL REFERENCES cp_projects(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    base_rate REAL NOT NULL,
    fringe_rate REAL DEFAULT 0,
    active INTEGER DEFAULT 1
);
)sql";

constexpr std::string_view cp_plans = R"sql(
CREATE TABLE IF NOT EXISTS cp_plans (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    kind TEXT DEFAULT '',
    plan_no TEXT DEFAULT '',
    funded INTEGER DEFAULT 1,
    active INTEGER DEFAULT 1
);
)sql";

constexpr std::string_view cp_credits = R"sql(
CREATE TABLE IF NOT EXISTS cp_credits (
    plan_id INTEGER NOT NULL REFERENCES cp_plans(id) ON DELETE CASCADE,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    hourly REAL DEFAULT 0,
    PRIMARY KEY (plan_id, employee_id)
);
)sql";

constexpr std::string_view cp_hours = R"sql(
CREATE TABLE IF NOT EXISTS cp_hours (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL REFERENCES cp_projects(id) ON DELETE CASCADE,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    class_id INTEGER NOT NULL REFERENCES cp_classes(id) ON DELETE CASCADE,
    work_date TEXT NOT NULL,
    st REAL DEFAULT 0,
    ot REAL DEFAULT 0,
    UNIQUE (project_id, employee_id, class_id, work_date)
);
)sql";

constexpr std::string_view ix_cp_hours_emp = R"sql(
CREATE INDEX IF NOT EXISTS ix_cp_hours_emp ON cp_hours(employee_id, work_date);
)sql";

constexpr std::string_view cp_weeks = R"sql(
CREATE TABLE IF NOT EXISTS cp_weeks (
    project_id INTEGER NOT NULL REFERENCES cp_projects(id) ON DELETE CASCADE,
    week_end TEXT NOT NULL,
    payroll_no INTEGER,
    remarks TEXT DEFAULT '',
    final INTEGER DEFAULT 0,
    PRIMARY KEY (project_id, week_end)
);
)sql";

constexpr std::string_view acct_export_block = R"sql(
CREATE TABLE IF NOT EXISTS acct_exports (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    made_at TEXT NOT NULL,
    scope TEXT NOT NULL DEFAULT 'range',
    what TEXT NOT NULL DEFAULT '',
    label TEXT DEFAULT '',
    period_start TEXT,
    period_end TEXT,
    entry_count INTEGER DEFAULT 0
);
CREATE TABLE IF NOT EXISTS acct_export_runs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    export_id INTEGER NOT NULL REFERENCES acct_exports(id) ON DELETE CASCADE,
    run_id INTEGER NOT NULL,
    action TEXT NOT NULL DEFAULT 'book',
    reason TEXT DEFAULT '',
    totals_hash TEXT DEFAULT '',
    entry TEXT DEFAULT '{}'
);
CREATE INDEX IF NOT EXISTS ix_acct_export_runs ON acct_export_runs(run_id, export_id);
)sql";

// One "<name> REAL DEFAULT 0" clause per figure, joined like the table's other columns.
template <std::size_t N> std::string real_columns(const std::array<std::string_view, N>& names) {
    std::string out;
    for (std::string_view name : names) {
        if (!out.empty())
            out += ",\n    ";
        out += name;
        out += " REAL DEFAULT 0";
    }
    return out;
}

// Fills the next "%s" placeholder of `text` at or after `from`; returns where the filling ends.
std::size_t fill_placeholder(std::string& text, std::size_t from, const std::string& columns) {
    const std::size_t at = text.find("%s", from);
    text.replace(at, 2, columns);
    return at + columns.size();
}

// Lookups of a payroll's rows by pay line: the deposits and correction rows a deleted line takes
// with it, and the rows shown with each line.
constexpr std::string_view line_lookups = R"sql(
CREATE INDEX IF NOT EXISTS ix_dep_line ON pay_deposits(line_id);
CREATE INDEX IF NOT EXISTS ix_corr_lines_line ON correction_lines(pay_line_id);
)sql";

// Lookups of what hangs off a payroll, read each time a finished payroll's page is shown.
constexpr std::string_view run_lookups = R"sql(
CREATE INDEX IF NOT EXISTS ix_checks_run ON checks(run_id);
CREATE INDEX IF NOT EXISTS ix_email_log_run ON email_log(run_id);
CREATE INDEX IF NOT EXISTS ix_ach_files_run ON ach_files(run_id);
CREATE INDEX IF NOT EXISTS ix_time_imports_run ON time_imports(run_id);
)sql";

// An employee's garnishment orders and what each withheld, read by the employee page's card
// and by deleting an order.
constexpr std::string_view garnish_lookups = R"sql(
CREATE INDEX IF NOT EXISTS ix_garnish_emp ON garnishments(employee_id);
CREATE INDEX IF NOT EXISTS ix_garnish_lines_order ON garnish_lines(garnishment_id);
)sql";

std::string build_script() {
    // The base text, in creation order; its two placeholders stand for the figure columns of
    // pay_lines and of prior_wages, in that order.
    std::string base;
    // clang-format off
    for (std::string_view statement : {
             app_settings, app_users, companies, employees, ix_emp_company, deductions, ix_ded_emp,
             leave_adjustments, ix_adj_emp, timesheet_days, ix_ts_co_date, leave_adjustment_history,
             ix_adjhist_emp, payroll_runs, ix_runs_company, pay_groups, ix_pay_groups_company,
             run_inputs, pay_lines, ix_lines_run, ix_lines_emp, bank_accounts, ix_bank_emp,
             pay_deposits, ix_dep_run, checks, email_log, backup_log, ix_checks, ach_files,
             esta_weeks, esta_years, tax_tables, ix_tt, tax_bank_accounts, tax_payments, ix_taxpay,
             time_mappings, clock_punches, ix_clock_emp, cp_projects, cp_classes, cp_plans,
             cp_credits, cp_hours, ix_cp_hours_emp, cp_weeks, time_imports, time_entries,
             ix_time_entries, time_off_requests, ix_tor, time_off_applied, company_holidays,
             custom_holidays, holiday_overrides, holiday_decisions, holiday_pay, ix_holpay,
             tax_table_history, prior_wages, ix_prior_emp, prior_quarters, filings, garnishments,
             garnish_lines, ix_garnish_lines, owners, owner_entries, ix_owner_entries,
             owner_payments,
         }) {
        base += statement;
    }
    // clang-format on
    std::size_t pos = fill_placeholder(base, 0, real_columns(db::PAY_LINE_NUM_FIELDS));
    fill_placeholder(base, pos, real_columns(db::PRIOR_STORED));

    std::string script = std::move(base);
    for (std::string_view block :
         {change_log_block, w2_mail_block, new_tables_1102, acct_export_block, funding_block,
          correction_tables, contractor_tables, line_lookups, run_lookups, garnish_lookups}) {
        script += block;
    }
    return script;
}

} // namespace

const std::string_view CHANGE_LOG_SCHEMA = change_log_block;

const std::string& script() {
    static const std::string text = build_script();
    return text;
}

} // namespace tw::schema

namespace tw::db {

const std::string_view NEW_TABLES_1102 = schema::new_tables_1102;
const std::string_view CORRECTION_TABLES = schema::correction_tables;
const std::string_view CONTRACTOR_TABLES = schema::contractor_tables;

} // namespace tw::db

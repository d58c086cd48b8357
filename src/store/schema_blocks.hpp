// The blocks of the schema script, each kept in the file of its area; schema.cpp puts them
// together in creation order. Functions rather than globals, so no file can read another's
// block before that block is made. Private to the schema's files.
#pragma once

#include <string_view>

namespace tw::schema::blocks {

// What every company shares, the companies and the employees (schema_people.cpp).
std::string_view change_log_block();
std::string_view app_settings();
std::string_view app_users();
std::string_view backup_log();
std::string_view companies();
std::string_view pay_groups();
std::string_view ix_pay_groups_company();
std::string_view employees();
std::string_view ix_emp_company();
std::string_view deductions();
std::string_view ix_ded_emp();
std::string_view bank_accounts();
std::string_view ix_bank_emp();
std::string_view garnishments();
std::string_view leave_adjustments();
std::string_view ix_adj_emp();
std::string_view leave_adjustment_history();
std::string_view ix_adjhist_emp();
std::string_view garnish_lookups();

// Payrolls, how the pay went out and corrections (schema_payrolls.cpp).
std::string_view payroll_runs();
std::string_view ix_runs_company();
std::string_view run_inputs();
std::string_view pay_lines();
std::string_view ix_lines_run();
std::string_view ix_lines_emp();
std::string_view pay_deposits();
std::string_view ix_dep_run();
std::string_view checks();
std::string_view ix_checks();
std::string_view garnish_lines();
std::string_view ix_garnish_lines();
std::string_view email_log();
std::string_view ach_files();
std::string_view funding_block();
std::string_view correction_tables();
std::string_view line_lookups();
std::string_view report_lookups();
std::string_view run_lookups();
std::string_view year_lookups();
std::string_view week_pay();

// Time, leave and holidays (schema_time.cpp).
std::string_view esta_weeks();
std::string_view esta_years();
std::string_view timesheet_days();
std::string_view ix_ts_co_date();
std::string_view time_mappings();
std::string_view time_imports();
std::string_view time_entries();
std::string_view ix_time_entries();
std::string_view clock_punches();
std::string_view ix_clock_emp();
std::string_view time_off_requests();
std::string_view ix_tor();
std::string_view time_off_applied();
std::string_view company_holidays();
std::string_view custom_holidays();
std::string_view holiday_overrides();
std::string_view holiday_decisions();
std::string_view holiday_pay();
std::string_view ix_holpay();

// Taxes, filings, pay before this program, contractors, owners, certified payroll and the
// accountant's exports (schema_filings.cpp).
std::string_view tax_tables();
std::string_view ix_tt();
std::string_view tax_table_history();
std::string_view tax_bank_accounts();
std::string_view tax_payments();
std::string_view ix_taxpay();
std::string_view filings();
std::string_view prior_wages();
std::string_view ix_prior_emp();
std::string_view prior_quarters();
std::string_view w2_mail_block();
std::string_view new_tables_1102();
std::string_view setting_history_block();
std::string_view contractor_tables();
std::string_view owners();
std::string_view owner_entries();
std::string_view ix_owner_entries();
std::string_view owner_payments();
std::string_view cp_projects();
std::string_view cp_classes();
std::string_view cp_plans();
std::string_view cp_credits();
std::string_view cp_hours();
std::string_view ix_cp_hours_emp();
std::string_view cp_weeks();
std::string_view acct_export_block();

} // namespace tw::schema::blocks

// The written help entries, kept beside the pages they explain. help_text.cpp joins the runs in the
// order they are declared here, which is the table's order. Private to help_text.
#pragma once

#include "web/help_text.hpp"

#include <string>
#include <utility>
#include <vector>

namespace tw::help_text::entries {

using Entries = std::vector<std::pair<std::string, Entry>>;

// Company Setup (help_text_company.cpp).
Entries company();
// A deduction's name, the import of pay from before Tallyworth and leave adjustments
// (help_text_employees.cpp).
Entries employee_records();
// The application settings, signing in, the users and the tax tables (help_text_settings.cpp).
Entries settings_and_sign_in();
// The employee's name, number, SSN, address, e-mail and dates (help_text_employees.cpp).
Entries employee_details();
// The time clock's settings, an employee's clock number and location, the holiday calculator and
// the Timesheet (help_text_time.cpp).
Entries time_keeping();
// The employee page's cards (pay, W-4, deductions, bank accounts, leave, garnishments, ...) and
// the employee list (help_text_employees.cpp).
Entries employee_cards();
// The main pages: companies, Help, support, pay groups and e-mail settings
// (help_text_settings.cpp).
Entries main_pages();
// The holiday rules and the Holidays pages (help_text_time.cpp).
Entries holidays();
// The accountant's page and its account names (help_text_accountant.cpp).
Entries accountant();
// The owners' estimated tax pages (help_text_owners.cpp).
Entries owners();
// The certified payroll pages: jobs, classifications, plans and credits
// (help_text_certified.cpp).
Entries certified();
// The contractors' page, their payments and their Form W-9 details (help_text_contractors.cpp).
Entries contractors();
// A payroll's dates, boxes and ticks on the New payroll and payroll pages
// (help_text_payroll.cpp).
Entries payroll();
// The tax payments, their ACH file, the payment setup and the tax bank accounts
// (help_text_taxpay.cpp).
Entries tax_payments();
// The W-2 file page: the electronic file for SSA and the printed copies (help_text_w2.cpp).
Entries w2_filing();
// The Backup page and restoring a backup (help_text_backup.cpp).
Entries backups();
// Time off, call-ins, the time-off settings, personal days and the payroll's time bank
// (help_text_timeoff.cpp).
Entries time_off();
// The time clock import, its columns and review, and the built-in time clock
// (help_text_timeclock.cpp).
Entries time_clock();
// Pay before Tallyworth, checking earlier pay and the employee import (help_text_earlier.cpp).
Entries earlier_pay();
// Correcting a finished paycheck and its overpayment record (help_text_corrections.cpp).
Entries corrections();
// The Reports page, the paycheck calculator, the change history, the Dashboard's snapshot and
// marking returns filed (help_text_reports.cpp).
Entries reports();
// A payroll's lines, its handwritten checks, funding, deleting and e-mailed stubs, and the
// photo, accountant and password buttons (help_text_running.cpp).
Entries running_payroll();

} // namespace tw::help_text::entries

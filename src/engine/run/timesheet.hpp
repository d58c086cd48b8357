// Timesheet days into draft payrolls: the engine cuts each payroll's period the way its hours are
// typed (its pay group's frequency, the company's workweek) and hands it to the Timesheet.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::engine {

// Puts the Timesheet into a draft regular payroll in one write transaction (a savepoint inside a
// caller's) that reads the payroll under the write lock, so a payroll being finished meanwhile is
// never written. The company record is the current one; the pay group's frequency is applied
// here. Answers the employees whose lines now use the Timesheet; nothing for a payroll that is
// missing, finished, being finished or a bonus. When the boxes already hold what the Timesheet
// gives (a page shown again) it only reads: no write lock is taken and nothing is written.
std::vector<std::int64_t> apply_timesheet(db::Connection& conn, const db::Row& company,
                                          std::int64_t run_id);

// What putting the Timesheet into a draft did.
struct TimesheetApplied {
    std::vector<std::int64_t> used; // as apply_timesheet answers
    bool changed = false;           // the boxes differ from what they held when the call began
};

// apply_timesheet, also saying whether the boxes changed under it: a preview figured before then
// no longer matches them.
TimesheetApplied timesheet_into_draft(db::Connection& conn, const db::Row& company,
                                      std::int64_t run_id);

// Brings every draft regular payroll of every company up to date with the Timesheet, earliest
// pay date first, each as timesheet_into_draft does: a payroll whose boxes already hold the
// Timesheet is only read. Called after whatever may change what a draft takes from it, so that
// showing a payroll never has to write. Answers the payrolls whose boxes changed.
std::vector<std::int64_t> timesheet_into_drafts(db::Connection& conn);

// Brings the Timesheet into a payroll this caller has just claimed for finalizing, before its
// lines are figured: a day saved just before the claim, whose draft update came too late, is
// still paid. Commits its work.
void apply_timesheet_claimed(db::Connection& conn, std::int64_t run_id);

// For a payroll being finalized: the sentence refusing it when a line's boxes filled from the
// Timesheet hold more than the days still to be paid give, that is, hours of days another pay
// group's finished payroll already paid; empty when no line would pay a day twice.
std::string timesheet_paid_twice(db::Connection& conn, std::int64_t run_id);

// After Timesheet days from first to last changed: brings every draft regular payroll of the
// company whose period shares a day with them up to date, each in its own transaction, earliest
// pay date first. Answers the payrolls that were still drafts when their turn came. The text
// form takes YYYY-MM-DD and throws std::invalid_argument for anything else.
std::vector<std::int64_t> apply_timesheet_to_drafts(db::Connection& conn, const db::Row& company,
                                                    dates::Date first, dates::Date last);
std::vector<std::int64_t> apply_timesheet_to_drafts(db::Connection& conn, const db::Row& company,
                                                    std::string_view first, std::string_view last);

// One piece of a finished regular payroll's period (the way its hours were typed: the whole week
// for weekly pay, week 1 or week 2 for biweekly pay, a workweek otherwise) holding days of a
// Timesheet week, with the hours worked one employee's paycheck paid for it.
struct PaidPiece {
    std::int64_t run_id = 0;
    dates::Date pay_date;
    dates::Date first, last; // the piece's days; they may reach outside the week asked about
    int number = 0, of = 0;  // the piece's place in its period (from 1) and how many it has
    double hours = 0;        // hours worked paid for the piece, rounded to the hundredth
};

// By employee, the pieces of the company's finished regular payrolls that share a day with
// `first` to `last`, earliest pay date first: hours typed on the payroll as well as those it
// took from the Timesheet. A payroll voided since pays nothing; only employees with a paycheck
// on the payroll are answered. Reads only.
std::map<std::int64_t, std::vector<PaidPiece>>
paid_hours(db::Connection& conn, const db::Row& company, dates::Date first, dates::Date last);

} // namespace tw::engine

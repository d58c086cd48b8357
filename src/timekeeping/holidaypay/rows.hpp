// A payroll's holiday rows: building them again from the calendar, the rows a person changed on
// the payroll page, and the small readers other parts of the program use.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"
#include "timekeeping/holidays/eligibility.hpp"
#include "timekeeping/holidays/holidays.hpp"
#include "timekeeping/holidays/hours.hpp"

namespace tw::holidays {

// What a holiday row is for: (employee id, hkey, hdate YYYY-MM-DD, kind). A rebuild never adds a
// row whose key a remaining row already holds.
using RowKey = std::tuple<std::int64_t, std::string, std::string, std::string>;
using RowKeys = std::set<RowKey>;

// Adds the birthday rows of the draft payroll `run_id` for `emps` (the payroll's employees with
// the line's `include`, in the rebuild's order) whose day off lies in `ps`..`pe`; `off_dates` are
// the paid days off from 14 days before `ps` to 14 days after `pe`, `kept` the rows changed by
// hand. Moves the lines' hours; does not commit. Answers the number of rows written.
int apply_birthdays(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                    const db::Rows& emps, dates::Date ps, dates::Date pe,
                    const std::set<dates::Date>& off_dates, const RowKeys& kept);

// The key of the rows that pay out unused personal days.
inline constexpr const char* PAYOUT_KEY = "float_payout";

// Moves the line's holiday hours, and its automatic part while that is set, by `delta` hours
// (never below 0, the database's ROUND to 4 places). A line that doesn't exist is left alone;
// a change below 1e-9 hours does nothing. Does not commit.
void add_hours(db::Connection& conn, std::int64_t run_id, std::int64_t employee_id, double delta);

// The same for holiday hours put on a line from outside the rebuild (a personal day or birthday
// taken as time off): on a line never rebuilt whose holiday hours were 0, the new hours become
// its automatic part, so the first rebuild doesn't take them for hours typed by hand.
void add_time_off_hours(db::Connection& conn, std::int64_t run_id, std::int64_t employee_id,
                        double delta);

// A holiday row about to be written.
struct NewRow {
    std::string hkey, name, hdate, kind;
    double hours = 0.0, applied = 0.0, multiplier = 1.0, days = 0.0;
    std::string source = "auto";
    bool eligible = true;
    std::string reason, flag;
    bool operator==(const NewRow&) const = default;
};

// The paid-day-off row of one employee for the occurrence's day off, from the eligibility answer
// and the usual hours of that day: hours count on the line only when owed, on a line paid on
// this payroll, and not on an exempt salary.
NewRow day_off_row(const Occurrence& o, const Eligibility& e, const UsualHours& usual, bool exempt,
                   bool included);
// The row paying out `days` unused personal days at the usual hours. An exempt salary is never
// paid by the hour, so for them it is a row to look at that pays and counts nothing.
NewRow payout_row(const db::Row& emp, double days, const UsualHours& usual);

// The payroll's employees of the company: every employees column with the line's `include`, by
// last name, then first name.
db::Rows emps_in_run(db::Connection& conn, const db::Row& company, std::int64_t run_id);

// Builds the draft payroll's holiday rows again for `company` (the record the payroll is figured
// with): all of them when `manual` or the company adds paid holidays automatically, else only the
// hours worked on premium holidays (from the time clock, else the Timesheet; a row of no hours
// asks for them when nothing records the day of someone paid for hours worked). Rows changed by
// hand and holiday hours typed on a line stay, except hours typed for a date that no longer earns
// a premium. One write transaction (a savepoint inside the caller's): a failure leaves the
// payroll as it was. Answers the rows made, or nothing when the payroll isn't a regular draft of
// the company, or is a correction and not `manual` (then nothing is touched).
std::optional<int> rebuild(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                           bool manual = false);
// The same answering 0 for a payroll it leaves alone.
int apply_to_run(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                 bool manual = false);

// Pays a paid-day-off row of the company's draft anyway, or with `undo` takes that back (or takes
// back hours typed as worked on a holiday): the row is deleted so that the next rebuild makes it
// as the calendar gives it. Commits (its own write transaction, or a savepoint); throws UserError
// before anything is written.
void pay_anyway(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                std::int64_t row_id, bool undo = false);
// Stores the hours (0 to 24) an employee of the draft worked on a premium holiday's date
// (YYYY-MM-DD) in place of any worked row for that day; 0 leaves none, so the time clock speaks
// again at the next rebuild, except over a row asking for the hours, which 0 answers with a typed
// row of no hours. 0 also clears a day that no longer earns a premium. Commits; throws UserError
// before anything is written.
void set_worked(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                std::int64_t employee_id, const std::string& hkey, const std::string& hdate,
                double hours);

// The payroll's holiday_pay rows, every column, with the employee's first_name and last_name, by
// date, last name, first name. Reads only.
db::Rows rows_for_run(db::Connection& conn, std::int64_t run_id);
// The employee's rows of kind "worked" on the payroll, every column, in no set order.
db::Rows worked_rows(db::Connection& conn, std::int64_t run_id, std::int64_t employee_id);

// The premium holidays of the payroll's period as (occurrence, premium date) pairs, in the
// calendar's order: the boxes for hours worked on them.
std::vector<std::pair<Occurrence, dates::Date>>
premium_slots(db::Connection& conn, const db::Row& company, const db::Row& run);

// Copies every holiday row of one payroll to another, sources and hand changes included, leaving
// the first payroll's rows in place; does not commit.
void copy_rows(db::Connection& conn, std::int64_t from_run_id, std::int64_t to_run_id);

} // namespace tw::holidays

// A certified job's own record of hours: each worker's straight-time and overtime hours on the
// job in each labor classification, day by day (cp_hours), and the job's certified weeks
// (cp_weeks): each week's certified payroll number, its remarks and the final mark. These are
// not the payroll's hours; a paycheck reads them to pay the job hours at least the prevailing
// wage.
//
// A day's job hours never change while a payroll that paid the worker for it is final or being
// finalized: save_hours runs only inside the caller's write transaction, so the lock it reads
// can't be finished by another window before its write. A week's number is given once: the
// number and the week are written in one transaction, and a unique index on (job, number) makes
// a second week with the same number impossible. No change-history row is written.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"
#include "timekeeping/certified/records.hpp"

namespace tw::certpay {

// The most hours of one value and of one day.
inline constexpr double MAX_DAY_HOURS = 24.0;
// The longest remarks kept, in characters.
inline constexpr std::size_t REMARKS_CHARS = 600;

// The names of the two hour values in their sentences.
inline constexpr std::string_view STRAIGHT_TIME = "Straight-time hours";
inline constexpr std::string_view OVERTIME = "Overtime hours";

// The week end of the company's workweek holding `any_day` (workweek_start_day 0 = Monday to
// 6 = Sunday, blank meaning Monday): the last of the Timesheet's seven days. A certified week is
// named by its last day.
dates::Date week_end_for(const db::Row& company, dates::Date any_day);
// The seven days ending on `week_end`, oldest first. Nothing checks that it ends a workweek.
std::array<dates::Date, 7> week_days(dates::Date week_end);
// The same for a week end given as YYYY-MM-DD text; std::invalid_argument on anything else
// ("2026-02-30", "20260214", a blank before it).
std::array<dates::Date, 7> week_days(std::string_view week_end);

// One cp_hours row of a job with its worker's and classification's columns.
struct HourRow {
    std::int64_t id = 0;
    std::int64_t project_id = 0;
    std::int64_t employee_id = 0;
    std::int64_t class_id = 0;
    std::string work_date; // YYYY-MM-DD
    double st = 0.0;       // straight-time hours
    double ot = 0.0;       // overtime hours
    // The worker (an inactive one too).
    std::string first_name, last_name, middle_name;
    std::string ssn;                   // opened; for its last 4 digits only, never shown whole
    std::optional<double> hourly_rate; // nothing when none is stored
    std::string pay_type;              // as stored ("" counts as hourly)
    std::string cp_worker_no;          // the identifying number on the form, when one is set
    bool cp_apprentice = false;
    std::string cp_appr_program, cp_appr_reg, cp_appr_level;
    std::string cp_ot_agreed; // the date of the agreement on overtime at the work's rate, or ""
    // The classification (one no longer in use too).
    std::string class_name;
    double base_rate = 0.0;
    double fringe_rate = 0.0;
};

// The job's hours from `start` to `end` (both included), by the worker's last name, first name,
// the classification's name, then the day.
std::vector<HourRow> hours(db::Connection& conn, std::int64_t pid, dates::Date start,
                           dates::Date end);

// Typed hours of one value, read as every box of hours is (quantity::read_box): empty read as 0,
// from 0 to 24 with at most two places after the point, never rounded. CertError naming `what`
// (STRAIGHT_TIME or OVERTIME) otherwise.
double read_hours(std::string_view typed, std::string_view what);

// Stores one worker's straight-time and overtime hours on job `pid` in classification
// `class_id` on `day`; 0 and 0 removes the day's row. CertError, before anything is written, for
// a worker of another company, a classification of another job, a value that isn't 0 to 24
// hours, more than 24 hours in the two values, and any change of hours on a day that a regular
// payroll paid the worker for while that payroll is final or being finalized (the same hours
// saved again pass). That the job is the company's is the caller's check. Runs only inside the
// caller's write transaction (std::logic_error otherwise) and never commits. With
// `check_whole_day`, CertError after the write (the caller rolls it back) when the worker's
// hours that day, over every job and classification, pass 24.
void save_hours(db::Connection& conn, const db::Row& company, std::int64_t pid,
                std::int64_t employee_id, std::int64_t class_id, dates::Date day,
                std::string_view st, std::string_view ot, bool check_whole_day = true);

// CertError when the worker's stored job hours on `day`, over every job and classification,
// pass 24. A post that saves many cells saves them all first and checks each day it touched
// once, so hours moved from one row to another in one post are judged as they end.
void check_day(db::Connection& conn, std::int64_t employee_id, dates::Date day);

// One certified week of a job as stored.
struct Week {
    std::int64_t project_id = 0;
    std::string week_end; // YYYY-MM-DD
    std::int64_t payroll_no = 0;
    std::string remarks;
    bool final = false; // the job's final certified payroll
};

// The week's stored row; nothing before the week was first numbered.
std::optional<Week> week_row(db::Connection& conn, std::int64_t pid, dates::Date week_end);

// The week's certified payroll number, given now when it has none: one more than the job's
// highest, in the order weeks are first numbered (not by date). A number once given never
// changes. Commits on its own; inside the caller's transaction it is the caller's to commit.
std::int64_t payroll_no(db::Connection& conn, std::int64_t pid, dates::Date week_end);

// Why the remarks can't be kept (longer than REMARKS_CHARS characters once white space at both
// ends is dropped), or empty when they can.
std::string remarks_refusal(std::string_view remarks);

// Numbers the week when it has none and stores its remarks (white space at both ends dropped)
// and final mark, in one transaction as payroll_no() does. CertError with remarks_refusal's
// sentence for remarks too long.
void save_week(db::Connection& conn, std::int64_t pid, dates::Date week_end,
               std::string_view remarks, bool final);

} // namespace tw::certpay

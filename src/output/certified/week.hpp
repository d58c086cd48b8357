// The week's certified payroll record: everything one job's Form WH-347 shows for one workweek,
// figured afresh from the job hours, the fringe plans and the finished paychecks every time it
// is asked for, and never stored. Each worker in each classification is a row with the day's
// hours and what they must be paid; the paycheck that reports the week adds its gross,
// deductions and net on the worker's first row. What the user must fix before signing comes
// back as sentences (problems); weeks reported with another paycheck, or not paid yet, as notes
// the form prints in its remarks. Reads only: nothing here writes or commits.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"
#include "timekeeping/certified/hours.hpp"
#include "timekeeping/certified/prevailing.hpp"
#include "timekeeping/certified/records.hpp"

namespace tw::certpay {

// The form's columns for a paycheck's pay from all work: gross, deductions and net, in cents.
struct AllWork {
    double gross = 0;   // the paycheck's gross pay
    double tax = 0;     // federal, Michigan and city income tax withheld
    double fica = 0;    // social security, Medicare and additional Medicare
    double other = 0;   // the paycheck's deductions other than taxes
    double total = 0;   // tax + fica + other, each in cents first
    double net = 0;     // the paycheck's net pay
    std::string period; // "2026-03-08 to 2026-03-14", the payroll's period as stored
};

// One worker in one classification on the job that week.
struct WeekRow {
    int entry = 0; // the worker's entry number on the form, from 1; one per worker
    std::int64_t employee_id = 0;
    std::int64_t class_id = 0;
    std::string last, first;
    std::string mi;                     // the middle name's first character, or empty
    std::string worker_no;              // worker_no(): never the full SSN
    std::string status;                 // "RA" for a registered apprentice, else "J"
    std::string appr_level;             // the apprentice's level of progression, as typed
    std::string appr_program, appr_reg; // the apprenticeship program and where it is registered
    std::string cls;                    // the classification's name
    std::array<double, 7> st_days{}, ot_days{}; // each day's hours as stored, in `days` order
    double st = 0, ot = 0;                      // the week's sums, to 2 places
    RowPay pay; // what the row's hours must be paid, at the rate the paycheck used
    // The worker's hourly credit by plan id: the paycheck's that paid the week, else today's.
    std::map<std::int64_t, double> credits;
    std::optional<db::Row> line; // the paycheck that reports the week: its pay line and period
    std::string pnote;           // why there is no `line`
    std::optional<AllWork> all;  // on the worker's first row that has a `line`
};

// A registered apprentice's program and registration ("OA", "SAA", or as typed) in a
// classification, as the Statement of Compliance lists them.
struct Apprentice {
    std::string program, reg, cls;
    bool operator==(const Apprentice&) const = default;
};

struct WeekTotals {
    double st = 0, ot = 0; // hours, to 2 places
    double gross = 0;      // the rows' gross pay for this job, in cents
};

struct WeekRecord {
    Project project;
    std::array<dates::Date, 7> days{}; // oldest first; the last is the week end
    dates::Date start{}, end{};
    std::vector<WeekRow> rows;         // by last name, first name, classification (character codes)
    std::vector<std::string> problems; // to fix before the form is signed, in the order found
    std::vector<std::string> notes;    // printed in the remarks, one per worker at most
    // How each worker's overtime is paid this week, one sentence per worker in row order.
    std::vector<std::string> overtime;
    std::vector<Apprentice> apprentices; // distinct, in row order
    std::vector<Plan> plans;             // the plans in use that some row claims a credit under
    std::optional<Week> week;            // the week's stored row, when it has one
    WeekTotals totals;
};

// The paycheck that reports a worker's week. `line` is the pay line (every column) with its
// payroll's period_start, period_end and pay_date, or nothing with `note` saying why.
struct Paycheck {
    std::optional<db::Row> line;
    std::string note;
    // The periods ("2026-03-01 to 2026-03-07") of the worker's other finished regular paychecks
    // that also end in the week: the form reports only one paycheck a week.
    std::vector<std::string> others;
    // The finished paycheck that paid the week's hours: `line`, or the finished one whose
    // period holds the week and ends after it (every column of the pay line). The week's rows
    // are figured with the rate and plan credits it was paid with, not the worker's of today.
    std::optional<db::Row> paid;
};

// The identifying number a worker's row prints: the worker's own number (its first 12
// characters), else the SSN's last 4 digits, else nothing. Never the whole SSN.
std::string worker_no(const HourRow& worker);

// The worker's finished regular paycheck whose period ends within the week (the latest period
// end, then the latest payroll; its others are named); else, for a payroll of any kind, final,
// being finalized or draft, whose period holds the week end and ends after it, the note "paid
// with the paycheck for the period ending YYYY-MM-DD" (with `paid` when that payroll is final);
// else "not paid yet".
Paycheck paycheck(db::Connection& conn, std::int64_t employee_id, dates::Date week_end,
                  dates::Date week_start);

// The job's week ending `week_end` (a date, or YYYY-MM-DD text: std::invalid_argument for other
// text) for the company (its id and workweek).
WeekRecord week(db::Connection& conn, const db::Row& company, const Project& project,
                dates::Date week_end);
WeekRecord week(db::Connection& conn, const db::Row& company, const Project& project,
                std::string_view week_end);

} // namespace tw::certpay

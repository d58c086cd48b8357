// The company, employee, payroll and line facts the engine computes with, read from their
// database rows in one place. The loose readings of stored values (an empty weekday, digits
// stored as text, "a number, empty = 0") are settled here and nowhere else.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::engine {

using dates::Date;

// A company (or a pay group's view of it) as the pay schedule reads it.
struct Company {
    std::string pay_frequency;             // as stored; empty when not set
    std::optional<int> workweek_start_day; // 0 Monday to 6 Sunday; absent when not set
    std::optional<int> payday_day;         // 0 Monday to 6 Sunday; absent when not set
    bool pay_in_arrears = false;
    // What a pay date on a day the banks are closed becomes: "earlier" (the business day
    // before), "later" (the business day after) or "keep" (the date stays).
    std::string closed_day_rule = "earlier";

    // The frequency key: the stored one, else "weekly".
    std::string frequency() const;
    // Whether hours are kept piece by piece (semimonthly, monthly).
    bool multi() const;
};

// An employee as the hours prefill reads them.
struct Employee {
    std::optional<Date> hire_date, term_date; // absent when empty or not a date
    std::string pay_type;
    double scheduled_hours_week = 0;
};

// The latest payroll, from which the next period follows.
struct LastRun {
    Date period_end, pay_date;
    // (period end, pay date) of the regular payrolls before it, latest first: what tells a pay
    // date moved off a closed day from one paid as scheduled. Empty when not read.
    std::vector<std::pair<Date, Date>> before{};
};

// What was typed or filled in for one employee on one payroll (a run_inputs row).
struct RunInput {
    double hours_wk1 = 0, hours_wk2 = 0;
    std::string week_hours;             // JSON list of hours per piece; empty for none
    std::string sched_base, sched_last; // JSON lists of prefilled hours; empty for none
    std::string sick_unit = "hours", vacation_unit = "hours";
    double sick_hours = 0, sick_days = 0;
    double vacation_hours = 0, vacation_days = 0, vacation_weeks = 0;
    std::optional<double> ot_hours; // overtime from a time clock import; absent: by workweek
};

// The company facts of a companies row. A weekday column holding something other than a whole
// number is a fault of the stored data: std::invalid_argument naming the column.
Company read_company(const db::Row& company);

// The employee facts of an employees row. An hours figure that is not a number throws
// std::invalid_argument.
Employee read_employee(const db::Row& employee);

// The dates of a payroll_runs row; std::invalid_argument when one is not a YYYY-MM-DD date.
LastRun read_last_run(const db::Row& run);

// The line facts of a run_inputs row. A figure present but not a number (empty text included
// for ot_hours) throws std::invalid_argument.
RunInput read_run_input(const db::Row& input);

} // namespace tw::engine

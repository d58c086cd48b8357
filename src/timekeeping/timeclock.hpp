// The company's workweek (the weekday and time it starts) and an employee's normal workdays, as
// the time clock and the payroll's workweek pieces read them.
#pragma once

#include <cstdint>
#include <set>

#include "store/db.hpp"

namespace tw::timeclock {

struct Workweek {
    int day = 0;    // 0 = Monday to 6 = Sunday
    int hour = 0;   // start time of day
    int minute = 0; // seconds are dropped
    bool operator==(const Workweek&) const = default;
};

// The weekday on which the company's earliest finished or voided payroll period started
// (payrolls of the old program never count); Monday when there is none. Reads payroll_runs.
int learned_workweek_day(db::Connection& conn, std::int64_t company_id);

// The company's workweek: its chosen start day (taken modulo 7), else the learned one; its
// start time ("00:00" when blank or unreadable).
Workweek workweek_setting(db::Connection& conn, const db::Row& company);

// The employee's normal workdays (0 = Monday): a saved week's workdays, else their own work
// days, else the company's, else Monday to Friday.
std::set<int> workdays_for(const db::Row& company, const db::Row& emp);

} // namespace tw::timeclock

// What putting an import's hours into a payroll shares with the import's exceptions: the hours an
// entry's punches give, the company's paid days off in a period, and the pay group of the
// payroll an import is for.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"
#include "timekeeping/timeclock/imports.hpp"

namespace tw::timeclock {

// The paid hours the entry's two punches give on its work date with the company's rounding and
// unpaid break; none when a punch or the date is missing or unreadable, or the company's zone is
// unknown. Never throws.
std::optional<double> punch_hours(const db::Row& company, const Entry& e);

// The company's paid days off from `ps` to `pe` (YYYY-MM-DD), observed date to the holiday's
// name; empty when the holidays can't be read. Never throws.
std::map<std::string, std::string> paid_holidays(db::Connection& conn, const db::Row& company,
                                                 const std::string& ps, const std::string& pe);

// A stored pay group id: a whole number, else the main group (0).
std::int64_t group_id_of(const db::Value& v);

// The pay group a payroll row (pay_group_id, run_type) pays: its pay_group_id; when empty, none
// (every employee) for a bonus payroll and the main group (0) otherwise.
std::optional<std::int64_t> run_pay_group(const db::Row& run);

// The pay group of the payroll the import is for: none without a payroll, or for a payroll of
// every employee.
std::optional<std::int64_t> import_group(db::Connection& conn, const Import& imp);

// One employee's hours of an import's period: the first seven days, and every later day.
struct WeekTotals {
    std::int64_t employee_id = 0;
    double wk1 = 0, wk2 = 0; // each rounded to two places, ties to even
};

// The week totals of the rows (time_entries columns employee_id, work_date, hours, excluded)
// that count: not left out, with an employee, hours and a work date inside `ps`..`pe`.
// Employees in the order of their first counted row. Reads nothing.
std::vector<WeekTotals> totals(const std::string& ps, const std::string& pe, const db::Rows& ents);
// The same over the import's own rows, each stretch of time counted once.
std::vector<WeekTotals> totals(db::Connection& conn, const Import& imp);

// The names ("First Last") of the employees with hours in the import, rows left out not
// counted, who have no line in the payroll; by last name, then first name; a name two
// employees share is followed by each one's number. Reads only.
std::vector<std::string> not_in_run(db::Connection& conn, std::int64_t iid, std::int64_t run_id);

} // namespace tw::timeclock

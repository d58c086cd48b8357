// A payroll's holiday rows: building them again from the calendar, the rows a person changed on
// the payroll page, and the small readers other parts of the program use.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"
#include "timekeeping/holidays.hpp"

namespace tw::holidays {

// What a holiday row is for: (employee id, hkey, hdate YYYY-MM-DD, kind). A rebuild never adds a
// row whose key a remaining row already holds.
using RowKey = std::tuple<std::int64_t, std::string, std::string, std::string>;
using RowKeys = std::set<RowKey>;

// Moves the line's holiday hours, and its automatic part while that is set, by `delta` hours
// (never below 0, the database's ROUND to 4 places). A line that doesn't exist is left alone;
// a change below 1e-9 hours does nothing. Does not commit.
void add_hours(db::Connection& conn, std::int64_t run_id, std::int64_t employee_id, double delta);

// The payroll's holiday_pay rows, every column, with the employee's first_name and last_name, by
// date, last name, first name. Reads only.
db::Rows rows_for_run(db::Connection& conn, std::int64_t run_id);
// The employee's rows of kind "worked" on the payroll, every column, in no set order.
db::Rows worked_rows(db::Connection& conn, std::int64_t run_id, std::int64_t employee_id);

// The premium holidays of the payroll's period as (occurrence, premium date) pairs, in the
// calendar's order: the boxes for hours worked on them.
std::vector<std::pair<Occurrence, dates::Date>>
premium_slots(db::Connection& conn, const db::Row& company, const db::Row& run);

} // namespace tw::holidays

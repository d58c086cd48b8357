// The draft payrolls that Timesheet days go into, and what a payroll page says about the
// approved time off that a row taking its hours from the Timesheet leaves off.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"
#include "timekeeping/base/places.hpp"

namespace tw::timesheet {

// The company's draft regular payrolls (every column) whose period shares a day with first to
// last, both included, earliest pay date first. An empty payroll type counts as regular. The
// text form takes YYYY-MM-DD and throws std::invalid_argument for anything else.
db::Rows drafts_for(db::Connection& conn, const db::Row& company, dates::Date first,
                    dates::Date last);
db::Rows drafts_for(db::Connection& conn, const db::Row& company, std::string_view first,
                    std::string_view last);

// For each employee of the payroll (`run` is its payroll_runs row) whose hours come from the
// Timesheet and who has approved time off in its period that is not on it: one sentence naming
// those requests. Reads only.
std::map<std::int64_t, std::string> time_off_left_off(db::Connection& conn, const db::Row& run);

// Days of hours worked, by employee.
using WorkedDays = std::map<std::int64_t, std::vector<dates::Date>>;

// For the hours worked just saved on the Timesheet (`worked`: the days that hold some), one
// sentence for each employee and draft regular payroll of the company holding one of those days
// whose hours worked come from the time clock file sent to it: the clock's hours are paid there,
// so these are not, worded for `audience`. By employee name, then pay date. Reads only.
std::vector<std::string> kept_by_the_clock(db::Connection& conn, const db::Row& company,
                                           const WorkedDays& worked, places::Audience audience);

} // namespace tw::timesheet

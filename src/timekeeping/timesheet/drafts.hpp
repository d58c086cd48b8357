// The draft payrolls that Timesheet days go into, and what a payroll page says about the
// approved time off that a row taking its hours from the Timesheet leaves off.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/dates.hpp"
#include "store/db.hpp"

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

} // namespace tw::timesheet

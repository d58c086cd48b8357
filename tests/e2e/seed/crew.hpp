// The company of a large crew for the walks that time the Timesheet and the built-in clock page.
#pragma once

#include <string>

#include "store/db.hpp"

namespace tw::e2e_seed {

// Northshore Staffing, paid weekly on Friday (workweek from Monday), the built-in clock on: 500
// hourly employees at four locations, each with a clock PIN, Monday to Friday at 8 hours. The
// workweek holding today has typed hours on its first days, some sick hours and approved vacation
// days, Independence Day paid, and a calculated draft payroll for that week; the clock holds a
// day's punches of a hundred of them. Publishes the clock file and prints the ids as JSON.
void seed_crew(db::Connection& c, const std::string& db_path);

} // namespace tw::e2e_seed

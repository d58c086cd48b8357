// A payroll's holiday rows as its page lists them.
#pragma once

#include <cstdint>

#include "store/db.hpp"

namespace tw::holidays {

// The payroll's holiday_pay rows, every column, with the employee's first_name and last_name, by
// date, last name, first name. Reads only.
db::Rows rows_for_run(db::Connection& conn, std::int64_t run_id);

} // namespace tw::holidays

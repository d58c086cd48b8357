// The check register of one company: every paper check issued in a date range, in number order,
// whatever became of it (outstanding, voided, or left by a deleted payroll), the total still
// outstanding, the voided count, and a warning about check-paid paychecks of the range whose
// check was never recorded. Checks go by their own issue date, the warning by pay date. Reads
// only, in one state.
#pragma once

#include <string>

#include "output/figures/record.hpp"
#include "store/db.hpp"

namespace tw::reports {

// `company` is the companies row; `start` and `end` the first and last day (YYYY-MM-DD).
Report check_register(db::Connection& conn, const db::Row& company, const std::string& start,
                      const std::string& end);

} // namespace tw::reports

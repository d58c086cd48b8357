// Time-off requests: their kinds, and what of them was applied to a payroll.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace tw::timeoff {

// The kind of a request for unpaid absence.
inline const std::string UNPAID = "unpaid";

// One request's share put on a payroll, in the request's own unit ("hours", "days", "weeks").
struct Applied {
    double amount = 0.0;
    std::string unit = "hours";
};

// What of an employee's requests of one kind was applied to a payroll, in the order applied.
// An empty unit reads as "hours"; an amount that is not a finite number is left out, so one bad
// row never stops the payroll that reads it.
std::vector<Applied> applied_to_run(db::Connection& conn, std::int64_t run_id,
                                    std::int64_t employee_id, const std::string& kind);

} // namespace tw::timeoff

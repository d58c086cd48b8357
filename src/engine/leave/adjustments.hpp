// Hand adjustments of an employee's sick or vacation balance: the one writer of a new
// adjustment, with the history row that records its adding.
#pragma once

#include <cstdint>
#include <string>

#include "store/db.hpp"

namespace tw::engine {

// Adds one leave adjustment (kind "sick" or "vacation", dated YYYY-MM-DD, hours signed) and its
// "add" history row; answers the adjustment's id. Inside the caller's transaction: commits
// nothing.
std::int64_t add_leave_adjustment(db::Connection& conn, std::int64_t emp_id,
                                  const std::string& kind, const std::string& adj_date,
                                  double hours, const std::string& note);

} // namespace tw::engine

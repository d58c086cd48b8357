// Income tax on tips that a finished check held back because its own pay couldn't cover it:
// what the employee's later checks of the same calendar year still have to withhold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/line_state.hpp"
#include "store/db.hpp"

namespace tw::engine {

// The tip tax of `kind` ("fit", "mi" or "city") held back by the employee's finished checks of
// pay_date's year dated before it (or on it with a lower payroll id; without a payroll id every
// payroll of that date counts), less what finished checks of the year already withheld for
// them, set against the oldest first; only entries with more than $0.004 left. For "city" only
// checks of that city count. Reads only.
std::vector<TipOwed> tip_tax_owed(db::Connection& conn, std::int64_t employee_id,
                                  const std::string& pay_date, std::optional<std::int64_t> run_id,
                                  const std::string& kind = "fit", const std::string& city = "");

// "MM/DD" of a YYYY-MM-DD date.
std::string mmdd(const std::string& iso);

} // namespace tw::engine

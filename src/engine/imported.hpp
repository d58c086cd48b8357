// Payrolls of checks brought in from the old payroll program.
#pragma once

#include "store/db.hpp"

namespace tw::imported {

// Whether the payroll (a payroll_runs row) is one of checks paid by the old program: its run
// type, empty read as "regular", is "imported".
bool is_imported(const db::Row& run);

} // namespace tw::imported

// The payroll register of one payroll as a report: each paycheck's hours, pay, taxes withheld,
// deductions and net pay, the employer's taxes, how each paycheck was paid, the taxes the
// payroll owes, and when it has them its holiday rows, holiday premium against overtime,
// corrections of earlier checks and warnings. Any status: a draft shows its last figures. Reads
// only.
#pragma once

#include <cstdint>

#include "output/figures/record.hpp"
#include "store/db.hpp"

namespace tw::reports {

// Throws std::out_of_range when the payroll isn't one of the company's.
Report payroll_register(db::Connection& conn, const db::Row& company, std::int64_t run_id);

} // namespace tw::reports

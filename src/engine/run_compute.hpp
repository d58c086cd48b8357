// Figuring a draft payroll: every included employee's paycheck figured and stored, all replaced
// in one commit.
#pragma once

#include <cstdint>
#include <vector>

#include "store/db.hpp"

namespace tw::engine {

// Figures the run again and stores its lines; `finalizing` only when finalizing calls it.
void compute_run(db::Connection& conn, std::int64_t run_id, bool finalizing = false);

// One employee's deductions (by id) and bank accounts (by priority, then id), active or not.
struct EmpExtras {
    std::vector<db::Row> deductions;
    std::vector<db::Row> bank_accounts;
};
EmpExtras emp_extras(db::Connection& conn, std::int64_t emp_id);

} // namespace tw::engine

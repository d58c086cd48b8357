// Figuring a draft payroll: every included employee's paycheck figured and stored, all replaced
// in one commit; figuring again after a committed change, one draft or every draft that pays an
// employee, and the warning for drafts that could not be figured.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"

namespace tw::engine {

// Figures the run again and stores its lines; `finalizing` only when finalizing calls it.
void compute_run(db::Connection& conn, std::int64_t run_id, bool finalizing = false);

// Runs `work` (figuring draft `run_id` again, and what goes with it) after a change that is
// already committed and answers why it failed, or empty text: the change stands either way, so
// nothing is thrown. `after` names the change in the log line of an unexpected failure, which
// answers `unexpected`.
std::string after_commit(std::int64_t run_id, const std::function<void()>& work,
                         std::string_view after,
                         std::string_view unexpected = "it stopped on an unexpected error; press "
                                                       "Calculate on the payroll to try again");
// The same for figuring the draft alone ("adding time off").
std::string compute_after_commit(db::Connection& conn, std::int64_t run_id, std::string_view after);

// What figuring an employee's drafts again did: drafts found (the failed ones included) and how
// many of them could not be figured.
struct Recomputed {
    int found = 0;
    int failed = 0;
};
// Figures again, in full, every draft payroll that already has a pay line for the employee.
// A draft that can't be figured is left as it was and counted in `failed`.
Recomputed recompute_drafts(db::Connection& conn, std::int64_t emp_id);

// The warning that `failed` drafts could not be figured again (so a stale draft is never taken
// as figured); "" when none failed.
std::string unfigured_warning(int failed);

// One employee's deductions (by id) and bank accounts (by priority, then id), active or not.
struct EmpExtras {
    std::vector<db::Row> deductions;
    std::vector<db::Row> bank_accounts;
};
EmpExtras emp_extras(db::Connection& conn, std::int64_t emp_id);

} // namespace tw::engine

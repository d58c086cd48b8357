// People put on a draft payroll after it was made (hired since, or put back after being left out):
// their lines get what creating the payroll gives every line, so nobody added later misses a paid
// holiday or approved time off that a line made at the start would have had.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/timeoff/apply.hpp"
#include "store/db.hpp"

namespace tw::engine {

// What putting people on a draft did.
struct PeopleJoined {
    std::vector<std::int64_t> joined;     // the employees now paid on it, as asked
    std::vector<timeoff::Added> time_off; // the approved time off it took for them
    std::vector<std::string> notes;       // days paid in another pay group, as written
    bool added = false;                   // false: not a regular draft of the company
};

// Puts the employees of the company on draft `run_id` (a new line for one without, `include` 1
// for one left out) in one write transaction that holds the payroll as a regular draft, then runs
// the steps creating a payroll runs after its lines are made (days paid elsewhere, holiday rows,
// room for paid leave, the Timesheet) and adds the approved time off of the period the draft
// doesn't hold yet, as a new payroll takes it. Lines already on it and included are left as they
// are, so a caller that put them there in its own transaction hands them over the same way.
// Figures nothing: the caller figures the draft.
PeopleJoined join_draft(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                        const std::vector<std::int64_t>& employee_ids);

} // namespace tw::engine

// Time-off requests as a payroll shows them: the approved and pending requests that touch the
// payroll's period, and the call-ins it holds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::timeoff {

// An approved or pending request whose dates touch the payroll's period.
struct RunRequest {
    std::int64_t id = 0, employee_id = 0;
    std::string first_name, last_name;
    std::string kind, start_date, end_date, unit, status, note;
    double amount = 0.0;
    double in_run = 0.0; // of it applied to this payroll, to four places
};

// The company's approved and pending requests touching the period of `run` (its payroll_runs
// row), by last name then start date. Reads only.
std::vector<RunRequest> for_run(db::Connection& conn, const db::Row& company, const db::Row& run);

// The call-ins a payroll holds, as notes per employee in the order of their days: "Called in sick
// Tue 11/3 (10 h)". Reads only.
std::map<std::int64_t, std::vector<std::string>> callin_notes(db::Connection& conn,
                                                              const db::Row& run);

// The hours of a call-in (a record with `unit` and `amount`, and for weeks the employee's
// schedule columns), to 2 places.
double callin_hours(const db::Row& r);

} // namespace tw::timeoff

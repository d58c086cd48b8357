// The time-off walk's company: approved time off waiting for the next weekly payroll.
#pragma once

#include "store/db.hpp"

namespace tw::e2e_seed {

// Makes the company, its employees, last week's finished payroll and the approved requests;
// prints their ids as JSON.
void seed_time_off(db::Connection& c);

} // namespace tw::e2e_seed

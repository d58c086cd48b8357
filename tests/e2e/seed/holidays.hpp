// The holiday pay walk's seeded company and its Thanksgiving week payroll.
#pragma once

#include "store/db.hpp"

namespace tw::e2e_seed {

// Makes the company, its employees and the draft payroll; prints their ids as JSON.
void seed_holidays(db::Connection& c);

} // namespace tw::e2e_seed

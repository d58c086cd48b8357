// The My pay walk's company: an employee with a sign-in of their own, a finished payroll and the
// draft of the week they will ask a day off in.
#pragma once

#include <string>

#include "store/db.hpp"

namespace tw::e2e_seed {

// Makes the company, its employees, Ann's sign-in (password `password`), last week's finished
// payroll and the next week's draft; prints their ids and dates as JSON.
void seed_my_pay(db::Connection& c, const std::string& db_path, const std::string& password);

} // namespace tw::e2e_seed

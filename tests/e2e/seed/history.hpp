// The change history walk's company: two employees and a month of changes, among them a bank
// number (masked as the history stores it) and a note typed as a formula.
#pragma once

#include "store/db.hpp"

namespace tw::e2e_seed {

// Makes the company and its changes; prints the employees' ids as JSON.
void seed_history(db::Connection& c);

} // namespace tw::e2e_seed

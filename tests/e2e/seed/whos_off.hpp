// The who's-off walk's company: days off coming up in the next four weeks, counted from today.
#pragma once

#include "store/db.hpp"

namespace tw::e2e_seed {

// Makes the company (the birthday holiday paid by itself), its employees, a paid day off and a
// request waiting for a decision; prints their ids and dates as JSON.
void seed_whos_off(db::Connection& c);

} // namespace tw::e2e_seed

// The forms walk's data: a company, and a Form 940 for next year's filing that a monthly check
// downloaded and installed in the data folder, with the result and the Dashboard notice it left.
#pragma once

#include <string>

#include "store/db.hpp"

namespace tw::e2e_seed {

// Installs the blank in `data_dir`'s forms folder and stores the check's result and notice.
void seed_forms(db::Connection& c, const std::string& data_dir);

// Installs the tests' fixture Form 941 and Schedule B blanks for `year` as downloaded blanks, so
// the worksheet's Official form fills them; without `schedule_b`, the Form 941 blank alone.
void install_941_blanks(const std::string& data_dir, int year, bool schedule_b = true);

} // namespace tw::e2e_seed

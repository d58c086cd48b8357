// The punch clock walk's company: the clock on, and an employee with a clock PIN.
#pragma once

#include <string>

#include "store/db.hpp"

namespace tw::e2e_seed {

// Makes the company and Ann Baker with the clock PIN `pin`, publishes the clock file and prints
// the ids as JSON.
void seed_punch_clock(db::Connection& c, const std::string& db_path, const std::string& pin);

// Prints the clock punches in the database (opened with the password) as JSON.
void print_punches(const std::string& db_path, const std::string& password);

} // namespace tw::e2e_seed

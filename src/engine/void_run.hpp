// Voiding a finished payroll, or voiding it and copying it into a draft that replaces it.
#pragma once

#include <cstdint>
#include <string>

#include "store/db.hpp"

namespace tw::engine {

// Voids a finished payroll; commits.
void void_run(db::Connection& conn, std::int64_t run_id, const std::string& note = "voided");

// Voids a finished payroll "voided for correction" and makes its draft copy; answers the copy's
// id; commits.
std::int64_t correct_run(db::Connection& conn, std::int64_t run_id);

} // namespace tw::engine

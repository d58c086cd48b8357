// The location hours sheet: hours typed for every employee of one work location.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace tw::hours_sheet {

// The company's work locations: distinct locations of its active employees, trimmed, sorted.
std::vector<std::string> locations(db::Connection& conn, std::int64_t company_id);

} // namespace tw::hours_sheet

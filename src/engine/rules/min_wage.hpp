// The paycheck warning for an hourly rate below the Michigan minimum wage of the employee's
// class. Warns only; reads nothing but its arguments.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"

namespace tw::benefits {

// The warning for an hourly `rate` below the cash rate the employee's class requires on `on`, or
// none; nothing when the company turned the check off or `hours` is not above 0.
std::vector<std::string> min_wage_warnings(const nlohmann::ordered_json& tt, const db::Row& emp,
                                           const db::Row& company, std::string_view on, double rate,
                                           double hours);

} // namespace tw::benefits

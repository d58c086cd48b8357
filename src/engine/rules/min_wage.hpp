// The paycheck warning for an hourly rate below the Michigan minimum wage of the employee's
// class. Warns only; reads nothing but its arguments.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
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

// A paycheck's hours paid below the cash rate of the class: the rate, the minimum and its words,
// the hours, and what the check is short, (minimum − rate) × hours in cents.
struct BelowMinimum {
    double rate = 0, minimum = 0, hours = 0, short_by = 0;
    std::string why;
};

// The shortfall of a paycheck paid `rate` for `hours`, or none under the same conditions as the
// warning.
std::optional<BelowMinimum> below_minimum(const nlohmann::ordered_json& tt, const db::Row& emp,
                                          const db::Row& company, std::string_view on, double rate,
                                          double hours);

} // namespace tw::benefits

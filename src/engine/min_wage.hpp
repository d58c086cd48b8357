// The Michigan minimum wage of an employee's minimum-wage class on a date, from the tax table's
// min_wage section, and the paycheck warning for a rate below it. Warns only; reads nothing but
// its arguments.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"

namespace tw::benefits {

// The least an hour must pay: in wages (`cash`), in all with tips (`full`), and the words that
// name it after "below the".
struct RequiredRate {
    double cash = 0, full = 0;
    std::string why;
};

// The required rate for the employee's `min_wage_class` on `on` (ISO date).
RequiredRate required_rate(const nlohmann::ordered_json& tt, const db::Row& emp,
                           std::string_view on);

// The warning for an hourly `rate` below the cash rate required, or none; nothing when the
// company turned the check off or `hours` is not above 0.
std::vector<std::string> min_wage_warnings(const nlohmann::ordered_json& tt, const db::Row& emp,
                                           const db::Row& company, std::string_view on, double rate,
                                           double hours);

} // namespace tw::benefits

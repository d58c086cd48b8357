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

// Hours worked over days first..last (ISO dates) of a pay period.
struct WorkedPiece {
    std::string first, last;
    double hours = 0;
};

// The shortfall of a paycheck paid `rate` for each piece's hours at the minimum in force on the
// days they were worked: a piece the minimum changes within, whose hours can't be placed on
// either side, is held to the lower minimum it began with, so no shortfall is claimed that the
// hours may not have. The minimum and its words are the highest a short piece was held to.
std::optional<BelowMinimum> below_minimum_over(const nlohmann::ordered_json& tt, const db::Row& emp,
                                               const db::Row& company,
                                               const std::vector<WorkedPiece>& pieces, double rate);

// The warning of a shortfall, as min_wage_warnings words it.
std::string below_minimum_warning(const BelowMinimum& below);

} // namespace tw::benefits

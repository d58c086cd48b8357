// The W-2 items that come from an employee's deductions and tips for a tax year, beside the
// fixed columns of the W-2: box 7 (social security tips), box 12 (every code but D, which the W-2
// builders take from the 401(k) total, and TT, the qualified overtime they carry themselves, with
// the tips code TP last) and the box 13 "Retirement plan" tick. Pure: reads nothing else.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::benefits {

struct W2Extras {
    double box7 = 0;                                   // social security tips, cents
    std::vector<std::pair<std::string, double>> box12; // codes with an amount other than 0
    bool box13 = false;                                // "Retirement plan" ticked
};

// The W-2 extras of one employee's year totals (a record keyed by pay-line column; a missing,
// null or empty figure counts as 0) and the employee's `w2_retirement_plan` ("yes", "no", or
// anything else for automatic: ticked when any retirement deferral of the year is above 0).
// Amounts are rounded to cents with an exact half cent going to the even cent, as W-2 figures
// always have been.
W2Extras w2_extras(const nlohmann::ordered_json& row, std::string_view w2_retirement_plan = "auto");

} // namespace tw::benefits

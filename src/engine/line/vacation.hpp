// Vacation on one paycheck line: what is earned (hours by the employee's accrual method, or
// weeks granted once a year as a high-water mark of the year's entitlement), what is used
// against the balance, and the text that holds the payroll when the use goes over the balance
// and the company doesn't allow a negative one. Pay is not changed here.
#pragma once

#include <optional>
#include <string>

#include "engine/line/state.hpp"

namespace tw::engine {

// Weeks granted by the yearly grant on this check, as a high-water mark: the year's entitlement
// in effect less what finished paychecks (or an opening balance entered for the year) already
// hold, never below 0, held under the maximum balance when there is one; to 4 places.
struct WeeksGrant {
    double granted = 0;
    double entitled = 0;
};
WeeksGrant weeks_grant(double weeks_in_effect, double prior_entitled, bool opening_year,
                       std::optional<double> max_balance, double balance);

// The text for vacation used over the available balance; empty when it fits (1e-09 tolerance).
std::string vacation_over_text(double used, double available, const std::string& unit);

// The step: vacation earned and used on the line.
void vacation(const LineArgs& args, const RoundArgs& round, LineState& st);

} // namespace tw::engine

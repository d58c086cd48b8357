// Overtime in a workweek of mixed work: hours on certified jobs at their classifications' rates
// and other hours at the worker's own rate. Unless the worker agreed in advance to overtime at
// the rate of the work done in the overtime hours (29 CFR 778.419), the regular rate is the
// weighted average of all the week's straight-time pay over all its hours (29 CFR 778.115), and
// every overtime hour is owed half of it on top of its straight time. The job's own overtime
// hours, paid 1.5 times their classification's rate by prevailing wage pay, count toward it.
// Reads only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::certpay {

// The words of the agreement's date field on the worker's page.
inline constexpr std::string_view OT_AGREED_FIELD =
    "Date the worker agreed to overtime at the rate of the work done in it";

// Whether the worker's agreement (its date as stored, YYYY-MM-DD; empty: none) covers the
// workweek beginning on `week_start`: it must be made before the week's work, so on or before
// the week's first day.
bool rate_of_work_agreed(std::string_view agreed, std::string_view week_start);

// The sentence naming how a worker's overtime is paid in the workweek beginning `week_start`.
std::string overtime_rule(std::string_view agreed, std::string_view week_start);

// One classification's job hours in a workweek: all of them, the overtime hours among them, and
// the straight-time rate paid for them (the larger of the own rate and the basic rate).
struct JobHours {
    double hours = 0, ot = 0, rate = 0;
};

// The worker's job hours of the company from `from` to `to` (both included, YYYY-MM-DD), one
// record per job and classification, at the own rate `own`.
std::vector<JobHours> job_hours(db::Connection& conn, std::int64_t company_id,
                                std::int64_t employee_id, std::string_view from,
                                std::string_view to, double own);

// One workweek's overtime on the weighted regular rate, beyond what the payroll pays (its hours
// at `own`, the overtime hours `multiplier` times it) and prevailing wage pay adds (the job's
// overtime hours at `multiplier` times their rate).
struct WeightedWeek {
    double straight = 0; // the week's straight-time pay: other hours at own, job hours at rate
    double regular = 0;  // straight / all hours, unrounded
    double extra = 0;    // what is owed on top, unrounded; never below 0
};

// The paycheck detail's list of the workweeks whose overtime it paid on the weighted regular
// rate: one record a week, its first day `week` (YYYY-MM-DD), `regular` (unrounded) and the
// overtime `multiplier`. Every overtime hour of such a week is paid its straight-time rate and
// (multiplier - 1) times the regular rate on top.
inline constexpr const char* WEIGHTED_WEEKS = "weighted_overtime";

// `hours` all the week's hours (earlier payrolls' included), `ot` its overtime hours.
WeightedWeek weighted_week(double hours, double ot, const std::vector<JobHours>& job, double own,
                           double multiplier);

} // namespace tw::certpay

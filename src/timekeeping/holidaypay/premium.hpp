// Hours worked on a premium holiday: the premium part of their pay, and how much of it also
// pays the overtime premium owed for the same hours (29 CFR 778.203), so that overtime isn't
// paid twice; and the workweeks of one employee's holiday hours on one payroll.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::holidays {

// One workweek holding hours worked on premium holidays.
struct PremiumWeek {
    std::string week;                           // its start, YYYY-MM-DD (may be empty)
    double ot = 0;                              // overtime hours of the workweek
    std::vector<std::pair<double, double>> hol; // (hours, that holiday's multiplier)
};

struct PremiumResult {
    double hours = 0, premium = 0, credit = 0, noncreditable = 0;
    // one record per workweek with holiday hours: week, holiday_hours, ot_hours, premium, credit
    nlohmann::ordered_json detail = nlohmann::ordered_json::array();
};

// The premium of the holiday hours at `rate` and its credit against overtime by the company's
// method: "dollars", "none", anything else as "hours". Pure.
PremiumResult premium_pay(double rate, const std::vector<PremiumWeek>& weeks,
                          std::string_view credit_method = "hours", double ot_multiplier = 1.5);

// The workweeks of the employee's hours worked on holidays on the payroll (`inp` names the
// employee; its `ot_weeks`, when it has that field, gives the overtime per workweek and puts each
// holiday in the workweek holding its noon), in week order; empty without such hours. Without
// `ot_weeks` the payroll's own weeks are used: for twice-a-month and monthly pay the period cut
// where the company's workweek starts, else 7-day weeks from the period start, each week's
// overtime being its `weeks_hours` entry over `ot_threshold`. Reads only; throws UserError for
// an unknown company time zone when a split is used.
std::vector<PremiumWeek> run_premium_weeks(db::Connection& conn, const db::Row& company,
                                           const db::Row& run, const db::Row& inp,
                                           const std::vector<double>& weeks_hours,
                                           double ot_threshold);

} // namespace tw::holidays

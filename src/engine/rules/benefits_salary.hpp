// The pay rules for salaried employees: a non-exempt salary's regular rate, straight time and
// overtime premium workweek by workweek (a salary covering fixed hours, or a fluctuating
// workweek), and the weekly salary an exempt employee needs for the overtime exemption. Pure.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace tw::benefits {

// The caution shown with every fluctuating-workweek line.
inline constexpr const char* FWW_CAVEAT =
    "Fluctuating workweek: allowed only when hours really vary week to week, the salary is paid "
    "in full for every week any work is done (no deductions for short weeks), both sides clearly "
    "agreed the salary covers all hours, and the regular rate never drops below minimum wage. "
    "Some states don't allow it - check before using it.";

// One workweek of a non-exempt salary.
struct SalaryWeek {
    std::optional<std::string> week; // its start (ISO text), when given
    double hours = 0;                // on this paycheck
    double ot_hours = 0;             // over the threshold, paid on this paycheck (4 places)
    double ot_premium = 0;           // cents
    double regular_rate = 0;         // 4 places
    double coverage = 1;             // share of the week the salary covers, 0 to 1
};

struct SalaryNonexempt {
    double salary = 0, weekly = 0, regular_rate = 0, extra_straight = 0, ot_premium = 0,
           ot_hours = 0;
    std::string method;
    double fixed = 40;
    std::vector<std::string> lines; // one note per workweek with pay beyond the salary
    std::vector<SalaryWeek> weeks;

    // The record as a line's detail keeps it.
    nlohmann::ordered_json to_json() const;
};

// What the workweeks bring beside their hours; each list parallel to the hours, a missing entry
// taking its default (0 prior hours, no start, full coverage).
struct SalaryWeeks {
    std::vector<double> prior_hours; // hours of the workweek paid on earlier payrolls
    // the overtime hours the week still owes this check, what its other checks paid taken off;
    // none: the hours past the threshold beyond `prior_hours`
    std::vector<std::optional<double>> owed_ot;
    std::vector<std::string> week_starts; // ISO text
    std::vector<std::optional<double>> coverage;
    std::optional<double> salary; // the prorated salary of this paycheck; none: full
};

// The pay of a salaried non-exempt employee (`salary_per_period`, `salary_method`,
// `salary_hours_week`) for this paycheck's hours per workweek. A salary per period that is no
// number throws std::invalid_argument.
SalaryNonexempt salary_nonexempt(const db::Row& emp, const std::vector<double>& weeks, int periods,
                                 bool bonus_run = false, double multiplier = 1.5,
                                 double threshold = 40.0, const SalaryWeeks& more = {});

// The warning for an exempt salary whose weekly equivalent is above 0 and below the tax table's
// `min_wage.exempt_salary_weekly` (nothing when the table has none or the company turned the
// minimum-wage check off).
std::optional<std::string> exempt_salary_warning(const nlohmann::ordered_json& tt,
                                                 const db::Row& company, double salary_per_period,
                                                 int periods);

} // namespace tw::benefits

// The average week a vacation week is paid at when vacation is kept in weeks: the hours worked
// over a basis period divided by a divisor of weeks, from the finished paychecks the program
// holds, else the opening hours typed in, else the scheduled week, with its explanation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/leave/vacation.hpp"
#include "store/db.hpp"

namespace tw::engine {

// The divisor of weeks and the basis period that apply to an employee.
struct VacSettings {
    double divisor = 52.0;
    std::string basis;          // a key of AVG_BASES
    std::string divisor_source; // "employee", "company" or "auto"
};

// The employee's divisor, else the company's, else the automatic one of `weeks` (the employee's
// fixed weeks when not given); the employee's basis, else the company's, else "prev_year".
VacSettings vac_settings(const VacationCompany& company, const VacationEmployee& emp,
                         std::optional<double> weeks = std::nullopt);

// 52 less the vacation weeks when they are from 0 to under 52, else 52.
double auto_divisor(std::optional<double> weeks_per_year);

// The average week and how it was found.
struct VacationAverage {
    std::string basis, basis_label;
    double divisor = 52.0;
    std::string divisor_source;
    double vac_weeks = 0.0;                     // the weeks an automatic divisor follows
    std::string warning;                        // empty when there is nothing to warn about
    std::string source;                         // "app", "opening" or "scheduled"
    std::string period;                         // the basis period named
    std::optional<double> ytd_hours, ytd_weeks; // "ytd" from the program's history only
    std::optional<double> basis_hours;          // the yearly hours; none for "scheduled"
    double avg = 0.0;                           // hours paid for one vacation week
};

// The average on `pay_date` (YYYY-MM-DD) from the employee's finished paychecks, leaving out
// `exclude_run_id`; `weeks` are the weeks in effect (worked out here when not given). Reads only.
// A pay date that is no date, or stored hours that are no finite number, throw
// std::invalid_argument.
VacationAverage vacation_average(db::Connection& conn, const VacationCompany& company,
                                 const VacationEmployee& emp, std::string_view pay_date,
                                 std::optional<std::int64_t> exclude_run_id = std::nullopt,
                                 std::optional<double> weeks = std::nullopt);

// The divisor as shown: "51 (52 − 1 vacation week)" when automatic, else the number alone.
std::string divisor_text(const VacationAverage& avg);

// The one-line explanation: "1,248 hrs ÷ 51 (52 − 1 vacation week) = 24.47 hrs".
std::string vac_avg_text(const VacationAverage& avg);

} // namespace tw::engine

// Sick time left this year, as the employee page's calculator explains it step by step, and the
// sick and vacation hours each employee can use on a payroll, figured as the paycheck figures
// them. Read only.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::engine {

// Hours as short text: thousands grouped, two decimals rounded as printf rounds the binary
// value, trailing zeros and a bare point dropped (1,040; 34.67; 8; 2.5). A value that is not a
// finite number, or text that holds none, throws std::invalid_argument.
std::string hours_text(double x);
std::string hours_text(std::string_view x);

// A leave balance as it is told: taken to a balance's four places (a paycheck's accrual is kept
// finer), then cut down to the hundredth on its exact decimal value, as the stop over the balance
// offers it, so the figure stated can be used in full (1.2667 is 1.26: 1.27 would be more than
// there is; 7.99999998 is 8.00). The one way every page, stub, report and sentence states a
// sick or vacation balance (scripts/check-balances). A figure that is not finite throws.
double balance_shown(double x);
// The same as short text (hours_text): "1.26".
std::string balance_text(double x);

// A balance's parts as they are told, so they add up to the balance told: start + adjusted +
// earned - used = balance. The balances (the start and the end) are stated by balance_shown,
// what was adjusted (a correction, a hand adjustment) and used to the hundredth, and what the
// cut-downs leave over goes to what was earned (to what was used when nothing was earned, else
// to what was adjusted): 0.00 + 1.2667 earned is "0.00 + 1.26 = 1.26", never "+ 1.27 = 1.26".
struct StatedLeave {
    double start = 0, adjusted = 0, earned = 0, used = 0, balance = 0;
    bool operator==(const StatedLeave&) const = default;
};
StatedLeave stated_leave(const StatedLeave& figures);

// The answer of the "sick time left this year" calculator.
struct SickLeftCalc {
    double left = 0;  // never below 0, to the hundredth
    double grant = 0; // this year's frontload as figured; 0 when sick time accrues
    double used = 0;  // hours used this year before the program, as given
    std::string method;
    std::vector<std::string> steps; // six lines of explanation
    double usage_cap = 0;
};

// Sick hours left on `as_of` for an employee first paid by this program part way through the
// year, from the company's policy on that date (`tt`: the tax-table document in force), the
// hours worked before the program, last year's carryover and the hours already used (each
// below 0 counts as 0). Every failure reaches the caller; a figure that is not a finite number
// throws std::invalid_argument.
SickLeftCalc sick_left_calc(db::Connection& conn, const db::Row& company, const db::Row& emp,
                            const nlohmann::ordered_json& tt, dates::Date as_of,
                            double hours_worked = 0.0, double carryover = 0.0, double used = 0.0);

// What one employee can use on a payroll.
struct LeaveAvailable {
    double sick = 0;       // the sick balance before this payroll plus sick_grant
    double sick_grant = 0; // the frontload this check gives
    bool sick_accrues = false;
    double vac = 0; // the vacation balance before this payroll
    bool vac_on = false;
    bool vac_weeks = false;    // vacation kept in weeks
    std::optional<double> hpd; // hours in a day of leave; none when days are refused
    bool hpd_assumed = false;  // 8 hours assumed for want of a schedule
    bool operator==(const LeaveAvailable&) const = default;
};

// The leave each employee of `employee_ids` that exists can use on the payroll `run` (its
// payroll_runs row): balances before this payroll, counting what was finished earlier on its
// pay date, plus a frontload the check itself will give. Empty when no tax table is installed,
// the pay date is not a date or the table lacks a figure the policy reads; other failures reach
// the caller.
std::map<std::int64_t, LeaveAvailable>
leave_available(db::Connection& conn, const db::Row& company, const db::Row& run,
                const std::vector<std::int64_t>& employee_ids);
// The same from the employees' rows the caller read already (by id, every column but the photo,
// the pay stub PIN and the e-mail and W-2 consents); an id without one is passed over.
std::map<std::int64_t, LeaveAvailable>
leave_available(db::Connection& conn, const db::Row& company, const db::Row& run,
                const std::vector<std::int64_t>& employee_ids,
                const std::map<std::int64_t, const db::Row*>& employees);

} // namespace tw::engine

// The regular rate that overtime is paid on: a nondiscretionary bonus, a holiday premium under
// 1.5x and a second job at a company of the same employer each raise it, so the overtime hours
// of the check are owed the difference on top.
#pragma once

#include <string>
#include <vector>

#include "engine/line/state.hpp"

namespace tw::engine {

// What the bonus and the premium add to a line.
struct RegularRateRaise {
    double bonus_nd = 0;   // the nondiscretionary bonus, cents
    double ot_regrate = 0; // extra overtime pay from the raised regular rate, cents
    std::string warning;   // the arithmetic shown with the line; "" when nothing was added
};

// Adds the nondiscretionary bonus to `gp` (bonus and gross) and, for an employee who is owed
// overtime on it, the overtime the bonus and a premium under 1.5x (`noncred`) add, over the
// whole period's hours worked and overtime hours.
RegularRateRaise raise_regular_rate(taxcalc::GrossPay& gp, double bonus_nd_typed, double noncred,
                                    double hours_worked, bool exempt, double multiplier);

// Adds the overtime owed because of hours at a company of the same employer (already figured
// by workweek, cents) to `gp`'s gross and to ot_regrate; the explanation goes to the warnings.
void add_sister_company_overtime(taxcalc::GrossPay& gp, double& ot_regrate, double extra,
                                 const std::string& text, std::vector<std::string>& warnings);

// The round's step: bonus and premium, then the other company's hours.
void regular_rate(const LineArgs& a, const RoundArgs& round, LineState& st);

} // namespace tw::engine

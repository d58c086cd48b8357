// The regular rate that overtime is paid on, where it is not simply the hourly rate: a tipped
// employee's (cash wage plus the tip credit taken, 29 CFR 531.60) and that of a person who works
// the same workweek for another company with this EIN at another rate (one regular rate over
// both jobs, 29 CFR 778.115).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/line/state.hpp"
#include "engine/line/workweeks.hpp"
#include "engine/rules/tipped_rates.hpp"
#include "taxes/formulas/taxcalc.hpp"
#include "timekeeping/workweeks/split.hpp"

namespace tw::engine {

// The rates from the employee's hourly rate (a rate that is no number is refused) and the
// minimum wage of their class on `on`.
TippedRates tipped_rates(const json& tt, const db::Row& emp, std::string_view on,
                         double multiplier = 1.5);

// Pays the overtime of `gp` at the tipped overtime cash wage, its premium on the regular rate,
// and sums the gross again.
void tipped_overtime(taxcalc::GrossPay& gp, const TippedRates& tip, double multiplier);

// One workweek: its first day, hours counted first (both jobs), this payroll's hours and its
// overtime hours.
struct OvertimeWeek {
    std::string start;
    double prior = 0, hours = 0, ot = 0;
};

// The overtime owed on top because the other job raises the regular rate.
struct SisterAdjustment {
    double extra = 0;
    std::string text;
    std::string weeks_said;     // " (week of ...: regular rate ...)"
    json weeks = json::array(); // the weeks it was figured for, when it keeps them
};

// The adjustment from the workweeks, the other checks' hours and pay by workweek start, this
// job's rate and the overtime multiplier; `whose` ends each week's part of the text. A week in
// `rates` is figured at its own regular rate there instead (a salary's, which may differ by week).
SisterAdjustment other_company_extra(const std::vector<OvertimeWeek>& weeks,
                                     const SiblingHours& other, double rate, double multiplier,
                                     const char* whose = ", both jobs",
                                     const std::map<std::string, double>* rates = nullptr);

// The adjustment of a line: its workweeks from the time clock (`ot_wk` given) or from the typed
// hours' workweek overtime (`typed_ot`), against the week's other checks (this company's and the
// sister companies', as each stored what it paid).
// `rate` is the line's own regular rate (a tipped employee's cash wage plus the tip credit);
// none: the employee's hourly rate.
SisterAdjustment other_company_regular_rate(db::Connection& conn, const db::Row& company,
                                            const db::Row& run, const db::Row& emp,
                                            std::optional<double> ot_wk, const json* typed_ot,
                                            double multiplier, LineCache* cache = nullptr,
                                            std::optional<double> rate = std::nullopt);

// The same for workweeks already known (`weeks`: their first day, this check's hours and the
// overtime it pays there; `prior` is read from the week's other checks), each at its regular rate
// in `rates`: a salaried non-exempt line's.
SisterAdjustment week_checks_regular_rate(db::Connection& conn, const db::Row& company,
                                          const db::Row& run, const db::Row& emp,
                                          std::vector<OvertimeWeek> weeks,
                                          const std::map<std::string, double>& rates,
                                          double multiplier);

} // namespace tw::engine

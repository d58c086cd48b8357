// Overtime on the weighted regular rate of a workweek that mixes hours on certified jobs with
// other work: the half-time that the job's higher rates add to every overtime hour of the week,
// beyond what the payroll and prevailing wage pay already pay, unless the worker agreed in
// advance to overtime at the rate of the work done in it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/line/state.hpp"
#include "engine/line/tipped_rate.hpp"

namespace tw::engine {

// The owed extra of the workweeks (their first day, hours counted first, this payroll's hours
// and overtime hours) for the employee at own rate `own`, with the sentence that shows it.
SisterAdjustment weighted_job_overtime(db::Connection& conn, const db::Row& company,
                                       const db::Row& run, const db::Row& emp,
                                       const std::vector<OvertimeWeek>& weeks, double own,
                                       double multiplier);

// The line's workweeks as the regular rate reads them: the time clock's split (`ot_wk`
// given), else the typed hours' workweeks (`typed_ot`), else the typed pieces when they are
// the company's workweeks, each with its overtime over `threshold`.
std::vector<OvertimeWeek> line_workweeks(db::Connection& conn, const db::Row& company,
                                         const db::Row& run, const db::Row& emp,
                                         const std::vector<double>& weeks,
                                         std::optional<double> ot_wk, const json* typed_ot,
                                         double threshold, LineCache* cache = nullptr);

} // namespace tw::engine

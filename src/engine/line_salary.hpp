// The salaried pay steps of a round: whether this line's salary is prorated for a partial
// period, a salaried exempt employee's salary with every hour a regular hour, and a salaried
// non-exempt salary paid per workweek with its straight time and overtime premium.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "engine/line_state.hpp"
#include "engine/pay_schedule.hpp"

namespace tw::engine {

// The regular rate of a non-exempt salary at no hours worked: the hourly rate its leave and
// holiday hours are paid at.
double salary_regular_rate(const db::Row& emp, int periods);

// One salaried workweek of a line: its start (ISO text), hours already paid in it on earlier
// payrolls, and this payroll's hours in it.
using SalariedWeek = std::tuple<std::string, double, double>;

// The salaried workweeks of a line whose hours were typed: the workweeks the typed hours were
// spread over when there are such (`typed_ot`), else the payroll's own pieces paired with the
// hours typed in them.
std::vector<SalariedWeek> typed_salaried_weeks(const std::vector<Piece>& segments,
                                               const std::vector<double>& weeks,
                                               const std::optional<json>& typed_ot);

// The proration decision for every salaried line, then a salaried exempt employee's pay.
void salaried_exempt_pay(const LineArgs& a, const RoundArgs& round, LineState& st);

// A salaried non-exempt employee's pay per workweek.
void salaried_nonexempt_pay(const LineArgs& a, const RoundArgs& round, LineState& st);

} // namespace tw::engine

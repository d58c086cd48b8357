// The salaried pay steps of a round: whether this line's salary is prorated for a partial
// period, a salaried exempt employee's salary with every hour a regular hour, and a salaried
// non-exempt salary paid per workweek with its straight time and overtime premium.
#pragma once

#include "engine/line/state.hpp"

namespace tw::engine {

// The regular rate of a non-exempt salary at no hours worked: the hourly rate its leave and
// holiday hours are paid at.
double salary_regular_rate(const db::Row& emp, int periods);

// The proration decision for every salaried line, then a salaried exempt employee's pay.
void salaried_exempt_pay(const LineArgs& a, const RoundArgs& round, LineState& st);

// A salaried non-exempt employee's pay per workweek.
void salaried_nonexempt_pay(const LineArgs& a, const RoundArgs& round, LineState& st);

} // namespace tw::engine

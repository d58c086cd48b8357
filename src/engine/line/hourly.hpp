// Hourly gross pay of a line: regular and overtime hours by workweek at the hourly rate, leave
// and holiday hours at the same rate and the bonus on top; a bonus payroll pays the bonus alone,
// typed hours whose pay weeks aren't the workweeks get their overtime by workweek, paid sick time
// is never below the full Michigan minimum wage, and a tipped employee's overtime is paid at the
// tipped overtime cash wage.
#pragma once

#include <optional>

#include "engine/line/state.hpp"

namespace tw::engine {

// The overtime of a line already worked out by workweek from a time clock import: the input
// row's ot_hours, nothing when the row lacks it or it is empty (a 0 counts).
std::optional<double> clock_overtime(const db::Row& inp);

// The round's step: the gross-pay record and the flags the later steps read.
void hourly_gross(const LineArgs& args, const RoundArgs& round, LineState& st);

} // namespace tw::engine

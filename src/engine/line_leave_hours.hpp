// Leave taken on a line, as hours: vacation typed in hours, days or weeks (or, for vacation kept
// in weeks, weeks or days paid at the average week), and sick time typed in hours or days. Days
// and weeks become hours through the employee's weekly schedule; when it can't give them the
// leave is paid as 0 hours with a warning, or held back by a blocking problem.
#pragma once

#include <string>

#include "engine/line_state.hpp"
#include "engine/vacation_average.hpp"
#include "engine/vocabulary.hpp"

namespace tw::engine {

// "" for exactly 1, else "s".
std::string plural(double x);

// The average week as the line's detail keeps it.
json vac_avg_json(const VacationAverage& avg);

// The round's step: sets the vacation hours paid, the leave calculations and, for sick time
// typed in days, the input row's sick hours.
void leave_as_hours(const LineArgs& args, const RoundArgs& round, LineState& st);

} // namespace tw::engine

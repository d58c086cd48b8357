// Leave taken on a line, as hours: vacation typed in hours, days or weeks (or, for vacation kept
// in weeks, weeks or days paid at the average week), and sick time typed in hours or days. Days
// and weeks become hours through the employee's weekly schedule; when it can't give them the
// leave is paid as 0 hours with a warning, or held back by a blocking problem.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/base/vocabulary.hpp"
#include "engine/leave/vacation_average.hpp"
#include "engine/line/state.hpp"

namespace tw::engine {

// A figure of a row, empty or absent as 0. A value that is no finite number (text, "nan",
// "inf") is refused with a tw::UserError naming the figure, never paid as 0 or carried on.
double line_figure(const db::Row& row, std::string_view column);
// The same, with empty or absent as nothing.
std::optional<double> line_figure_or_none(const db::Row& row, std::string_view column);

// The average week as the line's detail keeps it.
json vac_avg_json(const VacationAverage& avg);

// The round's step: sets the vacation hours paid, the leave calculations and, for sick time
// typed in days, the input row's sick hours.
void leave_as_hours(const LineArgs& args, const RoundArgs& round, LineState& st);

} // namespace tw::engine

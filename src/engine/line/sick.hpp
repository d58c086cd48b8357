// Michigan earned sick time on one paycheck line: the hours earned (accrued, or a frontload
// granted on the year's first paycheck and topped up when the yearly target rises), the hours
// used against the balance and the yearly usage cap, the hours moved by corrections, and the
// texts for the line and the stub. Pay is not changed here: the gross steps priced the hours.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/line/state.hpp"

namespace tw::engine {

// A number of the row for a leave figure: absent, null or empty is 0; anything else must read as
// a finite number, or std::invalid_argument names the column.
double leave_number(const db::Row& row, std::string_view column);

// The hours an exempt employee is presumed to work on one check: the scheduled week when it is
// above 0 and under 40, else 40, spread over the year's paychecks and, for a prorated salary,
// cut to its share (num of den); to 4 places.
double presumed_hours(double scheduled_week, int periods, std::optional<long> num = std::nullopt,
                      std::optional<long> den = std::nullopt);

// The usage cap as the stub shows it: "40 cap (Small employer)", or "40 cap" without a size.
std::string sick_cap_label(const SickPolicy& policy);

// The step: sick time earned and used on the line.
void sick_time(const LineArgs& args, const RoundArgs& round, LineState& st);

} // namespace tw::engine

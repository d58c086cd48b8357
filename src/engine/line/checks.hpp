// The checks of a round that compare what the line is about to pay with what is known of the
// pay period: a hire or termination inside it, days already paid in another pay group, a full
// salary over those days, leave over a paid holiday, and paid hours above the schedule. They
// change no amount; each ends in a warning or a blocking problem.
#pragma once

#include <string>

#include "engine/line/state.hpp"

namespace tw::engine {

// The scheduled hours of the pre-fill (a JSON list of hours per piece) added up; 0 for text
// that is no such list.
double scheduled_base(const std::string& sched_base);

// The blocking sentence for a full salary over days another pay group already paid. `head` is
// the sentence naming those days ("Ann Lee was already paid through ..."); `tick_caused` when
// the line's 'Pay full salary this time' tick, not the company setting, pays the full salary.
std::string full_salary_block(const std::string& name, const std::string& head, bool tick_caused);

void hour_checks(const LineArgs& a, const RoundArgs& round, LineState& st);

} // namespace tw::engine

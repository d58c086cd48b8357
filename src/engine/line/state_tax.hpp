// Michigan and city income tax of one paycheck line, and the line's city: a city the tax table
// does not know blocks the line, since no city tax would be withheld.
#pragma once

#include <string>

#include "engine/line/state.hpp"

namespace tw::engine {

// The blocking sentence for a city missing from the tax table; `name` is the employee's name
// ("This employee" when it is empty).
std::string city_missing_text(const std::string& name, const std::string& city);

// The round's step: mi, city_name, city and city_fix.
void michigan_city_tax(const LineArgs& args, const RoundArgs& round, LineState& st);

} // namespace tw::engine

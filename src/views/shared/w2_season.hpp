// The W-2 year the year-end pages open on, and the weeks the Dashboard points to them: W-2s are
// made from December, when the year's last payrolls are known, and are due to the employees and
// to SSA by January 31, with corrections through February.
#pragma once

#include "core/dates.hpp"

namespace tw::views::w2_season {

// The year just ended in January and February; this year from March through December.
int w2_year(dates::Date today);

// True in December, January and February.
bool in_season(dates::Date today);

} // namespace tw::views::w2_season

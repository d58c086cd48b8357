// Time counted once: an employee can't be on two clocks at once, so of every stretch of real time
// punched on more than one clock (or exported twice) only one row keeps it.
#pragma once

#include "store/db.hpp"

namespace tw::timeclock {

// The rows with every hour counted once per employee. Rows without usable times (total hours
// only, excluded, unmatched, hours unknown, an end not after the start) come first, unchanged,
// in their order. Then each timed row, taken by (employee, start, end), keeps only the parts of
// its real time no earlier-starting row of the employee covered: one copy per part, start_at
// and end_at set to the part's bounds and hours scaled by the part's share of the row's time;
// a row wholly covered gives nothing. Reads no database.
db::Rows count_once(const db::Rows& rows);

} // namespace tw::timeclock

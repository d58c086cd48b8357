// What each finished check paid in each workweek it touches, stored with it as it is finished:
// every later reckoning of a week reads these rows (timeclock::stored_weeks), never the payroll's
// inputs, the Timesheet, the frequency or the rate as they stand then.
#pragma once

#include <cstdint>

#include "store/db.hpp"

namespace tw::engine {

// Stores the rows of finished (or finishing) payroll `run_id`, in place of any it had: for each
// line and workweek, the hours worked on each day, their straight-time pay (rate times hours,
// with the line's earned bonus and holiday premium under 1.5x shared by hours), and the
// overtime hours and premium it paid there. A bonus payroll pays no hours and stores none.
// Runs inside the caller's transaction.
void store_week_pay(db::Connection& conn, std::int64_t run_id);

// Once, for checks finished before the rows were kept: every finished payroll without rows, in
// the order they were paid, from what each paid. Answers how many payrolls got rows.
int fill_week_pay(db::Connection& conn);

} // namespace tw::engine

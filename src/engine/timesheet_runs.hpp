// The Timesheet into draft payrolls after a change of Timesheet days.
#pragma once

#include <cstdint>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::engine {

// Brings every draft regular payroll of the company whose period touches `start` to `end` up to
// date with the Timesheet; answers their ids. Commits its own work.
std::vector<std::int64_t> apply_timesheet_to_drafts(db::Connection& conn, const db::Row& company,
                                                    dates::Date start, dates::Date end);

} // namespace tw::engine

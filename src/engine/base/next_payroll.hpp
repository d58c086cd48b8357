// The next payroll of a pay group, read from the database: what New payroll, the Dashboard and
// the Timesheet all propose, so the three never show different schedules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/pay_schedule.hpp"
#include "store/db.hpp"

namespace tw::engine {

// The group's latest regular payroll (draft or finished) as the schedule reads it; nothing for
// the group's first payroll.
std::optional<LastRun> group_last_run(db::Connection& conn, std::int64_t company_id,
                                      std::int64_t group_id);

// (period end, pay date) of the group's regular payrolls, draft or finished, before the period
// end `period_end` (YYYY-MM-DD), latest first: the few the schedule reads a pay date by.
std::vector<std::pair<Date, Date>> paid_before(db::Connection& conn, std::int64_t company_id,
                                               std::int64_t group_id,
                                               const std::string& period_end);

// The company record a group is paid with: the company's own for the main group, else the
// company with the group's frequency.
db::Row group_schedule(db::Connection& conn, const db::Row& company, std::int64_t group_id);

// The last payday of the company's pay before this program (the latest through date) and of its
// finished old-program payrolls, or nothing when it has neither.
std::optional<Date> earlier_pay_through(db::Connection& conn, std::int64_t company_id);

// The next payroll of the group (the main group when `group_id` is 0), seen from `today`. The
// group's first payroll pays the period after the one the earlier pay's last payday paid, taken
// to be the one the schedule pays on that day; `assumed` says so.
Proposal next_payroll(db::Connection& conn, const db::Row& company, std::int64_t group_id,
                      Date today);

// One sentence when no tax table of the pay date's year is installed (such a payroll would be
// figured with an older year's rates); empty when one is.
std::string tax_year_note(db::Connection& conn, Date pay_date);

} // namespace tw::engine

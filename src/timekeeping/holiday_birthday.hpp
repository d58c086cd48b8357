// The automatic birthday holiday: each employee's birthday as a paid day off on the payroll
// whose period holds its day off, moved within its workweek when needed, paid once a birthday.
#pragma once

#include <cstdint>
#include <set>

#include "core/dates.hpp"
#include "store/db.hpp"
#include "timekeeping/holiday_rows.hpp"

namespace tw::holidays {

// Adds the birthday rows of the draft payroll `run_id` for `emps` (the payroll's employees with
// the line's `include`, in the rebuild's order) whose day off lies in `ps`..`pe`; `off_dates` are
// the paid days off from 14 days before `ps` to 14 days after `pe`, `kept` the rows changed by
// hand. Moves the lines' hours; does not commit. Answers the number of rows written.
int apply_birthdays(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                    const db::Rows& emps, dates::Date ps, dates::Date pe,
                    const std::set<dates::Date>& off_dates, const RowKeys& kept);

} // namespace tw::holidays

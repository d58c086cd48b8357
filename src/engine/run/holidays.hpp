// A draft payroll's holiday rows worked out again with the company its pay group gives it, and
// the payroll figured again after the rows are committed.
#pragma once

#include <cstdint>
#include <string>

#include "store/db.hpp"

namespace tw::engine {

// Rebuilds the payroll's holiday rows (a full rebuild when `manual` or the company adds paid
// holidays automatically, else only hours worked on premium holidays), commits, then figures the
// payroll when `compute`. Answers the number of rows made; 0 for a payroll that isn't a regular
// draft of the company. An error before the commit leaves the payroll as it was.
int apply_holidays(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                   bool compute = true, bool manual = false);

// Figures the draft again after a committed holiday change: the sentence of a failure (the
// change stands), empty when all went well.
std::string figure_after_holiday_change(db::Connection& conn, std::int64_t run_id);

// The hand changes of a draft's holiday rows made on the payroll page. Each refuses with a
// UserError before anything is written; once its change is committed, a rebuild or figuring that
// fails no longer undoes it, and its sentence comes back (empty when all went well).
//
// Pays a paid-day-off row anyway, or with `undo` hands it back to the rebuild.
std::string pay_holiday_anyway(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                               std::int64_t row_id, bool undo = false);
// Stores the hours an employee of the payroll worked on a premium holiday's date (YYYY-MM-DD);
// 0 removes them, so the time clock speaks again.
std::string set_holiday_worked(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                               std::int64_t employee_id, const std::string& hkey,
                               const std::string& hdate, double hours);

} // namespace tw::engine

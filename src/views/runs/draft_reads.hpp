// What a payroll's page reads of its boxes, its people's leave and its fingerprint, and for a
// draft keeps while the data stands (db::standing_state), so the page drawn again reads them
// once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/run_lifecycle.hpp"
#include "engine/leave/available.hpp"
#include "store/db.hpp"
#include "views/shared/runs_sig.hpp"

namespace tw::views::runs {

// Each line's boxes (every column of run_inputs, first) with its employee's columns, by name, in
// the order of the employees' last and first names; with `employees` (every one of the
// payroll's, by id) their columns come from those rows.
db::Rows read_inputs(db::Connection& conn, std::int64_t run_id, const db::Rows* employees);

// A draft's boxes (read_inputs), kept for the employees' rows they were put beside.
std::shared_ptr<const db::Rows> kept_inputs(db::Connection& conn, std::int64_t run_id,
                                            const std::shared_ptr<const SigEmployees>& employees);

using LeaveOf = std::map<std::int64_t, engine::LeaveAvailable>;

// The leave each of the draft's people (`ids`) can use, kept for the company's and the payroll's
// rows as read, the people and the employees' rows it was figured from.
std::shared_ptr<const LeaveOf> kept_leave(db::Connection& conn, const db::Row& company,
                                          const db::Row& run, const std::vector<std::int64_t>& ids,
                                          const std::shared_ptr<const SigEmployees>& employees,
                                          const std::map<std::int64_t, const db::Row*>& rows);

// The fingerprint of a draft as its page drew it (preview_sig_from), kept for the kept boxes,
// employees and lines it was figured from and the payroll's row as read.
std::string kept_drawn_sig(db::Connection& conn, const db::Row& run,
                           const std::shared_ptr<const db::Rows>& inputs,
                           const std::shared_ptr<const SigEmployees>& employees,
                           const std::shared_ptr<const std::vector<engine::RunLine>>& lines,
                           bool all_lines);

} // namespace tw::views::runs

// Approved time off into draft payrolls: each draft whose period meets a request's dates takes
// the request's part of that period, weighted by the employee's scheduled hours, on the
// employee's leave inputs, with one applied row per request and payroll.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::timeoff {

// The company's draft payrolls (bonus payrolls left out) whose period meets `start`..`end`
// (YYYY-MM-DD), earliest period first, with every column.
db::Rows draft_runs_for(db::Connection& conn, std::int64_t company_id, const std::string& start,
                        const std::string& end);

// One request added by a pass: the request as selected (with first_name and last_name), the part
// added in the request's unit and the payroll's pay date.
struct Added {
    db::Row request;
    double amount = 0.0;
    std::string pay_date;
};

// What a pass over one payroll did: the requests added, in order, and, when the payroll could
// not be figured again after its commit, that failure's sentence (the time off stays added).
struct Pass {
    std::vector<Added> added;
    std::string not_figured;
};

// What apply_to_run writes, without figuring: inside a caller's transaction (the caller figures
// the draft after its commit), so a decision and its time off in the drafts commit together.
std::vector<Added> add_to_run(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                              std::optional<std::int64_t> only = std::nullopt,
                              bool callins_only = false);

// Adds to draft `run_id` the company's approved time off for its period that it doesn't hold
// yet (`only`: just that request; `callins_only`: just recorded call-ins), in one write
// transaction; then figures the draft again when anything was added. Not a draft of the
// company, or a bonus payroll: nothing. A line that can't take its time off refuses with a
// UserError and the whole pass is undone. `token`, a page's form token, is claimed in that
// transaction under "timeoff_apply": the same form sent again throws form_token::SentTwice.
Pass apply_to_run(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                  std::optional<std::int64_t> only = std::nullopt, bool callins_only = false,
                  const std::optional<std::string>& token = std::nullopt);

// Whether request `r` asks for "Pay it anyway" and a paid holiday of its employee lies in its
// dates within `ps`..`pe`.
bool pay_anyway_here(db::Connection& conn, const db::Row& company, const db::Row& r, dates::Date ps,
                     dates::Date pe);

// Adds `amount` (negative to take time off back out) to the leave column of the employee's line
// on the payroll, converting the line's typed days or weeks to hours first; a UserError when
// the line's unit can't take it. Writes inside the caller's transaction; commits nothing.
void add_to_inputs(db::Connection& conn, std::int64_t run_id, std::int64_t emp_id,
                   std::string_view kind, std::string_view unit, double amount);

} // namespace tw::timeoff

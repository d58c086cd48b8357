// A payroll's printed documents read from the database: the pay stubs, the checks (which counts
// each print) and the check-writing slip; and the payrolls whose handwritten checks are still to
// be recorded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/pdf/printing.hpp"
#include "store/db.hpp"

namespace tw::services {

// The stubs of every line of the payroll, or of the one line `line_id`, the draft mark on them
// while the payroll isn't final and the demo mark for the demo company; dates printed in
// `dates`. Reads only.
std::string run_stubs_pdf(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                          std::optional<std::int64_t> line_id, pdf::DateStyle dates);

// The payroll's issued checks by number (only those in `check_ids` when given), then, when
// `include_dd_advice` is on, no ids are given and the company prints on blank stock, an advice
// for each direct deposit. Adds one to each printed check's print count and commits: opening the
// PDF is printing it. Refuses an old-program payroll with a UserError.
std::string run_checks_pdf(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                           bool include_dd_advice,
                           const std::optional<std::vector<std::int64_t>>& check_ids,
                           pdf::DateStyle dates);

// What to write on each check of a check-paid line, then the stubs. Refuses an old-program
// payroll with a UserError. Reads only.
std::string checkwriting_slip(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                              pdf::DateStyle dates);

// A finished payroll with check-paid lines whose handwritten check is not recorded yet.
struct Reminder {
    std::int64_t run_id = 0;
    std::string pay_date; // YYYY-MM-DD
    int count = 0;        // its lines still without an issued check
};

// One reminder per such payroll of the company, by pay date then payroll; none unless the
// company uses checks (feature_checks) written by hand (check_method "handwritten"). Old-program
// payrolls are left out. Reads only.
std::vector<Reminder> handwritten_reminders(db::Connection& conn, const db::Row& company);

} // namespace tw::services

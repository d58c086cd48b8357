// What a payroll's pay stubs print, read from the database for the whole payroll at once: each
// line with its employee and company as the line keeps them (engine/base/printed), the year to
// date through the check, the year's deductions by name, the masked SSN and the line's latest
// check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/stubs/pay_stub.hpp"
#include "store/db.hpp"

namespace tw::services {

// An SSN as a stub prints it: "XXX-XX-" and its last four digits, or "" with fewer than four.
std::string masked_ssn(std::string_view ssn);

// One line's stub, with the line it was read from.
struct LineStub {
    std::int64_t line_id = 0;
    stubs::StubData stub;
};

// The stub of every line of `run` (a payroll_runs row of `company`), or of the one line
// `line_id`, in the order the stubs print: by the last name and first name they print, then
// line. The employee, the W-4 and the company are those the line was figured with. The year to date
// of each is the employee's checks before it from January 1 of the pay date's year (those of
// earlier pay dates, and of its own pay date those finished before it, a correction in the place
// of the check it corrects; for a voided payroll, what stood when it was finished), pay before
// this program of that year, and the line itself, in cents: the same whenever and through
// whichever page a stub is drawn.
// Deductions and salaried parts of earlier lines are summed in pay date, payroll and line order;
// an earlier detail that can't be read adds nothing. Earlier pay's deductions, typed or the old
// program's checks kept as past payrolls, join this check's by their type, not their name. Bank
// accounts reach the stub as their last four only, the SSN as its masked last four. Reads only, in
// a few queries whatever the number of lines.
std::vector<LineStub> stub_data(db::Connection& conn, const db::Row& company, const db::Row& run,
                                std::optional<std::int64_t> line_id = std::nullopt);

} // namespace tw::services

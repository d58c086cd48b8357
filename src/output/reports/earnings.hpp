// One employee's earnings record for a calendar year: every finished paycheck in pay-date order
// with hours, gross, each tax withheld, deductions, reimbursements when the year has any, and
// net, with a totals row; the old program's checks are marked. Reads only, in one state.
#pragma once

#include <cstdint>

#include "output/figures/record.hpp"
#include "store/db.hpp"

namespace tw::reports {

// `company` is the current company's row. An employee who isn't of that company, or no
// employee at all, is UnknownReport: nobody's pay is shown under another company's heading.
Report earnings_record(db::Connection& conn, const db::Row& company, std::int64_t employee_id,
                       int year);

} // namespace tw::reports

// The withholding summary: for one company and a span of pay dates, what was withheld from each
// employee and what the employer owes, per tax with the agency it is paid to, per month, and
// paycheck by paycheck (old-program checks and pay before this program marked). Always the one
// company it is given, also when it shares its EIN: nobody is merged across companies.
#pragma once

#include <string>

#include "output/figures/record.hpp"
#include "store/db.hpp"

namespace tw::reports {

// The report "Payroll Tax Withholding Summary" of `company` (a companies row) for the pay dates
// `start` .. `end` (ISO, both included), `label` naming the period in the subtitle. Reads only;
// a fixed number of statements whatever the number of people and paychecks.
Report withholding_summary(db::Connection& conn, const db::Row& company, const std::string& start,
                           const std::string& end, const std::string& label);

// Adds to `rep` the section "Each paycheck" (every finished paycheck of the company, every run
// type, with the checks in force named, and every pay-before row, in the span) and, when any is
// an old-program check, the note saying so. A span without any leaves `rep` as it is.
void paycheck_rows(db::Connection& conn, const db::Row& company, const std::string& start,
                   const std::string& end, Report& rep);

} // namespace tw::reports

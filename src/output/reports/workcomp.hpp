// The workers' compensation payroll an employer hands to the insurer's premium audit: the
// payroll of a span of pay dates by class code and by employee, with the premium each class's
// rate gives. Payroll here is gross pay less the extra half of overtime and less tips.
#pragma once

#include <string>

#include "output/figures/record.hpp"
#include "store/db.hpp"

namespace tw::workcomp {

// The overtime figures of one pay line the extra half is made of.
struct OvertimeParts {
    double ot_premium = 0.0, ot_regrate_pay = 0.0, ot_credit = 0.0;
};

// The extra half of overtime pay on one line, in cents and never below 0: the premium and the
// regular-rate overtime, less the part of a holiday premium already credited toward it.
double ot_extra(const OvertimeParts& line);

// The last note of a report that lists anyone: each employee's class is the one on their page
// today, for every paycheck of the span.
inline constexpr const char* CLASS_TODAY_NOTE =
    "Each employee is counted in the class code on their page today, for every paycheck in these "
    "dates: if someone changed class during them, all of their pay is under the new class here.";

// The report of the company's finished payrolls paid from `start` to `end` (YYYY-MM-DD, both
// days included, start not after end): "By class code" (every class of Company Setup, whoever
// was paid) and "By employee", each with its totals. Reads only.
reports::Report report(db::Connection& conn, const db::Row& company, const std::string& start,
                       const std::string& end);

} // namespace tw::workcomp

// Pay before this program, read beside this program's paychecks: one relation that holds both,
// so totals of a year count what was paid before the first payroll here.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "store/schema.hpp"

namespace tw::prior {

// The amount columns pay before this program keeps; every year-to-date and wage-limit field is
// among them.
inline constexpr const std::array<std::string_view, 30>& STORED = db::PRIOR_STORED;

// A parenthesised sub-query, to be aliased `pl`, shaped like pay lines joined to their payrolls:
// every pay line of every payroll (every figure column, employee_id, run_id, city_name, and the
// payroll's company_id, pay_date, status, is_prior 0 and run_type with "regular" for an empty
// one), then every prior_wages row (its stored amounts, 0 in the other figure columns, run_id 0,
// through_date as pay_date, status 'final', is_prior 1, run_type 'regular'). Callers add their
// own conditions on status, company, dates and is_prior.
const std::string& lines_sql();

} // namespace tw::prior

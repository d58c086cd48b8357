// Federal income tax of one paycheck line: the percentage method on the regular wages, and the
// federal rules for supplemental wages (a bonus): the flat rate or the aggregate method on a
// bonus payroll, and the high rate on the year's supplemental wages above $1 million.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "engine/line/state.hpp"
#include "taxes/formulas/w4.hpp"

namespace tw::engine {

// The part of a regular paycheck's bonus that is wages for income tax withholding: its share of
// the federal taxable wages, so pre-tax deductions come off it pro rata.
double taxable_share(double bonus, double fit_wages, double gross);

// Supplemental wages paid to the employee earlier in the pay date's year, through the pay date,
// on the income-tax basis: a bonus payroll's whole federal taxable wages, any other check's
// taxable share of its bonus. Finished payrolls only; `run_id` left out. Reads only.
double ytd_supplemental(db::Connection& conn, std::int64_t emp_id, std::int64_t run_id,
                        std::string_view pay_date);

// Federal income tax withheld on the employee's finished regular (not bonus) paychecks with a
// pay date from `from` (inclusive) to `until` (exclusive, compared as text); `run_id` left out.
double regular_fit_between(db::Connection& conn, std::int64_t emp_id, std::int64_t run_id,
                           const std::string& from, const std::string& until);

// The last regular paycheck of the year through the pay date: (its federal taxable wages, its
// federal income tax); both 0 when there is none.
std::pair<double, double> last_regular_check(db::Connection& conn, std::int64_t emp_id,
                                             std::string_view pay_date);

// Supplemental wages `wages` withheld by the aggregate method: the tax on the last regular
// paycheck's wages plus `wages`, less the tax that paycheck withheld. (tax, worksheet).
std::pair<double, json> aggregate_on(db::Connection& conn, std::int64_t emp_id,
                                     std::string_view pay_date, double wages, int periods,
                                     const taxcalc::W4& w4, const taxtables::TaxTable& tt);

// The round's step: fit and its worksheet ws.
void federal_income_tax(const LineArgs& args, const RoundArgs& round, LineState& st);

} // namespace tw::engine

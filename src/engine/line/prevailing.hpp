// The step that closes a line's gross pay: prevailing-wage pay on certified jobs, an overpayment
// repayment taken off gross (the gross before it stays the base of percentage deductions), and
// the rate checked against the Michigan minimum wage.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/line/state.hpp"
#include "timekeeping/certified/prevailing.hpp"

namespace tw::engine {

// Puts the prevailing-wage pay of the check on the line: the salaried warning (naming the
// employee, or "This employee"), the pay and the cash into gross, and a warning when the job
// hours are more than the `worked` hours of the payroll.
void add_prevailing_wage(taxcalc::GrossPay& gp, const certpay::RequiredPay& pw,
                         const std::string& name, double worked,
                         std::vector<std::string>& warnings);

// Takes the repayment (cents; none on a bonus payroll) off gross; answers what was taken.
double take_repayment(taxcalc::GrossPay& gp, double recovery, bool bonus_run);

// The rate the minimum wage is checked against. A salaried non-exempt employee on a fluctuating
// workweek is checked at the week with the lowest regular rate: from the prorated salary's
// weeks, else the weekly salary over each week's hours; everyone else at the hourly rate.
struct MinWageBasis {
    bool sal_ne = false;
    std::string salary_method; // "fixed" when empty
    bool prorated = false;
    const json* sn_detail = nullptr; // the salary calculation of the line, or none
    double weekly_salary = 0;        // the salary a week
    double hourly_rate = 0;
};
double min_wage_rate(const MinWageBasis& b, const std::vector<double>& weeks);

// The round's step: prevailing wage, repayment, then the minimum wage.
void prevailing_wage_and_repayment(const LineArgs& a, const RoundArgs& round, LineState& st);

} // namespace tw::engine

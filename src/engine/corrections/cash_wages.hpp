// Wages paid in error and repaid by the employee outside payroll in the year they were paid:
// the repayment lowers that year's wages on the day it was repaid, as a repayment taken off a
// later check of the year would. Each wage comes down by the amount repaid, a wage with a yearly
// base only by what falls under the base once the repayment is taken off the pay it is figured
// on; the employee's share of social security and Medicare on the repaid wages is owed back to
// the employee and the employer's share falls with it. Income tax withheld on them is left as
// withheld: it is not adjusted in a later quarter, and the W-2 reports it as it was held.
// The Additional Medicare wages come down by the repaid wages that were above the threshold
// when they were repaid: min(repaid Medicare wages, max(0, the year's Medicare wages so far less
// earlier repayments - threshold)), in the quarter repaid (earlier quarters keep theirs); the
// Additional Medicare Tax on them is owed back to the employee with the rest of the Medicare.
// A repayment of an earlier year's wages changes no wage (those need a 941-X and a W-2c).
// Nothing is stored: the figures are worked out afresh from the rows each time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::corrections {

// The pay-line figures a same-year repayment lowers, each by a positive amount.
inline constexpr std::array<std::string_view, 17> CASH_WAGE_FIGURES{
    "gross",        "fit_wages",  "ss_wages",     "med_wages",     "state_wages",    "city_wages",
    "futa_subject", "futa_wages", "suta_subject", "suta_wages",    "addl_med_wages", "ss",
    "er_ss",        "medicare",   "er_medicare",  "addl_medicare", "total_taxes"};

// One repayment outside payroll of wages of its own year.
struct CashWages {
    std::int64_t cash_id = 0, overpayment_id = 0, employee_id = 0, company_id = 0;
    std::string paid_date; // YYYY-MM-DD: the day the wages come down
    std::string city_name; // the overpaid check's city, when its wages had city tax
    double amount = 0;     // repaid
    // What each figure comes down by (positive), in CASH_WAGE_FIGURES order; total_taxes by the
    // social security and Medicare (with Additional Medicare) owed back.
    std::vector<std::pair<std::string, double>> figures;

    double get(std::string_view figure) const; // 0 for a figure it doesn't lower
    // The social security and Medicare (with Additional Medicare) withheld on the repaid wages,
    // owed back to the employee.
    double fica_owed_back() const;
    // What the repayment takes off the Form 941 liability: both shares of social security and
    // Medicare and the Additional Medicare Tax.
    double liability_941() const;
};

// Whether a repayment on `paid_date` of an overpayment of the check paid on `orig_pay_date` falls
// in the same calendar year (both YYYY-MM-DD).
bool same_year(std::string_view orig_pay_date, std::string_view paid_date);

// The same-year repayments of the companies' overpayments repaid from `start` to `end`
// (YYYY-MM-DD, inclusive), by employee and then date: those of an overpayment cancelled as the
// employee was right, or whose overpaid check's payroll is no longer finished, lower nothing
// (the money goes back to the employee). With `overpayment_id`, that overpayment's alone. An
// earlier repayment of the same year is counted before a later one is figured.
std::vector<CashWages> same_year_cash(db::Connection& conn,
                                      const std::vector<std::int64_t>& company_ids,
                                      const std::string& start, const std::string& end,
                                      std::optional<std::int64_t> overpayment_id = std::nullopt);

} // namespace tw::corrections

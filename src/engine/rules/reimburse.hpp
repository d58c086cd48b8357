// Business miles and other expenses paid back with the paycheck (an accountable plan: not
// wages), at the company's mileage rate or the IRS business rate of the period's last day, and
// the record of what one line pays back.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "store/db.hpp"

namespace tw::engine {

// What one payroll line pays back: the miles and the rate a mile, the mileage, other expenses
// and the total; the rate's note and what the expenses were for.
struct Reimbursement {
    double miles = 0, rate = 0, mileage = 0, other = 0, total = 0;
    std::string note, what;
};

} // namespace tw::engine

namespace tw::reimburse {

inline constexpr double MAX_MILES = 20000.0;   // the most miles one payroll line pays back
inline constexpr double MAX_OTHER = 1000000.0; // the most dollars of other expenses

// The IRS business standard mileage rate on a date (ISO text) and whether this program knows
// that year's rate (a later year uses the latest rate, an earlier one the first).
std::pair<double, bool> irs_rate(const std::string& iso_date);

// The company's own mileage rate when it has one above 0 (held to the IRS rate of a year this
// program knows, with a note), else the IRS rate with a note when that year's rate isn't known.
std::pair<double, std::string> rate_for(const db::Row& company, const std::string& iso_date);

// A rate in cents a mile as the pages show it: 72.5 for 0.725, 70 for 0.7, 58.75 for 0.5875.
std::string cents(double rate);

// The reimbursement of one payroll line, or nothing on a bonus payroll or when neither miles
// nor other expenses were typed.
std::optional<engine::Reimbursement> for_line(const db::Row& company, const db::Row& run,
                                              const db::Row& inp);

} // namespace tw::reimburse

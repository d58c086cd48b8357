// When the taxes withheld from one payroll are due, from the rules the agencies publish, for the
// schedules a company chooses in Company Setup. Only the dates a rule fixes by the pay date
// alone: the day a weekend or a legal holiday moves a date to is left to the words beside it,
// since the program keeps no list of the District of Columbia's legal holidays.
#pragma once

#include <optional>
#include <string>

#include "core/dates.hpp"

namespace tw::taxes {

// The federal deposit (income tax withheld, Social Security and Medicare) of wages paid on
// `pay_date` (IRS Pub. 15, section 11):
// - "monthly": by the 15th of the month after the pay date;
// - "semiweekly": a pay date on Wednesday, Thursday or Friday by the Wednesday after; on
//   Saturday, Sunday, Monday or Tuesday by the Friday after;
// - a deposit of $100,000 or more (`amount`) by the next business day, whatever the schedule.
// Nothing for another schedule.
struct FederalDue {
    dates::Date date;
    bool next_day = false; // the $100,000 rule: the day after the pay date, before any weekend
};
std::optional<FederalDue> federal_deposit_due(dates::Date pay_date, const std::string& schedule,
                                              double amount);

// Michigan income tax withheld from wages paid on `pay_date`, paid with the return of its period
// (Michigan Treasury, sales, use and withholding returns): "monthly" by the 20th of the next
// month, "quarterly" by the 20th of the month after the quarter, "annual" by February 28 of the
// next year. Nothing for another frequency.
std::optional<dates::Date> michigan_withholding_due(dates::Date pay_date,
                                                    const std::string& frequency);

} // namespace tw::taxes

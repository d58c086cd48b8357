// When the taxes withheld from one payroll are due, from the rules the agencies publish, for the
// schedules a company chooses in Company Setup, on the agencies' business-day calendar
// (`calendar`): a date the rule gives on a weekend or a legal holiday moves to the next business
// day, as every other due date of the program does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/dates.hpp"

namespace tw::taxes {

// The federal deposit (income tax withheld, Social Security and Medicare) of wages paid on
// `pay_date` (IRS Pub. 15, section 11):
// - "monthly": by the 15th of the month after the pay date;
// - "semiweekly": a pay date on Wednesday, Thursday or Friday by the Wednesday after; on
//   Saturday, Sunday, Monday or Tuesday by the Friday after; three business days after the
//   semiweekly period, so a legal holiday inside them adds a day;
// - a deposit of $100,000 or more (`amount`) by the next business day, whatever the schedule.
// `extra_holidays` are the agency details' extra closed days (YYYY-MM-DD by commas). Nothing for
// another schedule.
struct FederalDue {
    dates::Date date;      // the due date on the business-day calendar
    dates::Date rule_date; // the day the rule names, before a weekend or holiday moves it
    bool next_day = false; // the $100,000 rule: the business day after the pay date
};
std::optional<FederalDue> federal_deposit_due(dates::Date pay_date, const std::string& schedule,
                                              double amount, std::string_view extra_holidays);

// Michigan income tax withheld from wages paid on `pay_date`, paid with the return of its period
// (Michigan Treasury, sales, use and withholding returns): "monthly" by the 20th of the next
// month, "quarterly" by the 20th of the month after the quarter, "annual" by February 28 of the
// next year; a weekend or holiday moves it to the next business day. Nothing for another
// frequency.
struct MichiganDue {
    dates::Date date;      // on the business-day calendar
    dates::Date rule_date; // the day the rule names
};
std::optional<MichiganDue> michigan_withholding_due(dates::Date pay_date,
                                                    const std::string& frequency,
                                                    std::string_view extra_holidays);

// The returns the federal deposits are reported on, each moved past a weekend or holiday: Form
// 941 of the quarter holding `in_quarter` by the last day of the month after the quarter, Form
// 940 of `year` by January 31 of the next year. A deposit's own due date is never these.
dates::Date form_941_due(dates::Date in_quarter, std::string_view extra_holidays);
dates::Date form_940_due(int year, std::string_view extra_holidays);

// City income tax withheld from wages paid on `pay_date`: by day `due_day` (1 to 31; the agency
// details' city due day, 15 by default) of the month after the pay date, a day past a short
// month's end being that month's last day; a weekend or holiday moves it to the next business
// day. The one date Tax Payments, Cash needed and a payroll's next steps give for a city.
struct CityDue {
    dates::Date date;      // on the business-day calendar
    dates::Date rule_date; // the day the rule names
};
CityDue city_withholding_due(dates::Date pay_date, int due_day, std::string_view extra_holidays);

} // namespace tw::taxes

// The two calendars dates are moved on: the tax agencies' business days (due dates, the day to
// hand a payment to the bank) and the Federal Reserve's bank days (ACH settlement dates). Both
// close on the user's extra holidays, a text of comma-separated YYYY-MM-DD dates. Pure date
// arithmetic: no database, no settings, no state.
#pragma once

#include <string_view>
#include <vector>

#include "core/dates.hpp"

namespace tw::taxpay {

// The dates of an extra-holidays text: each comma-separated piece, trimmed, that reads as an ISO
// date (dates::from_isoformat, the reader the list is checked with when it is saved), of any
// year; other pieces (empty ones included) are skipped without a word.
std::vector<dates::Date> extra_days(std::string_view extra);

// A Saturday gives the Friday before, a Sunday the Monday after, any other day itself.
dates::Date observed(dates::Date d);

// The n-th day of weekday number `weekday` (Monday 0 .. Sunday 6) in month m of year y, for n of
// 1 to 4; the last such day of the month for n of -1. Other n are refused with
// std::invalid_argument (a fifth weekday may not exist, and would silently land in the next
// month).
dates::Date nth_weekday(int y, unsigned m, int weekday, int n);

// The eleven federal legal holidays of year y on their observed dates (Saturday to the Friday
// before, Sunday to the Monday after), so New Year's Day may fall on December 31 of y - 1.
// April 16 is not among them.
std::vector<dates::Date> federal_holidays(int y);

// Every date on which the business-day calendar is closed that a date of year y can meet: the
// federal holidays of y and of y + 1, April 16 of y observed (DC Emancipation Day) and the extra
// holidays. Sorted, no duplicates.
std::vector<dates::Date> holidays(int y, std::string_view extra = "");

bool is_business_day(dates::Date d, std::string_view extra = "");
// d itself when it is a business day, else the first business day after it.
dates::Date next_business_day(dates::Date d, std::string_view extra = "");
// The n-th business day after d (d itself never counts); d unchanged for n of 0 or less.
dates::Date add_business_days(dates::Date d, int n, std::string_view extra = "");
// The n-th business day before d (d itself never counts); d unchanged for n of 0 or less.
dates::Date sub_business_days(dates::Date d, int n, std::string_view extra = "");

// The Federal Reserve holidays of y - 1, y and y + 1 on the days the Reserve Banks close (a
// fixed-date holiday on a Sunday is kept the Monday after; one on a Saturday is not moved, the
// Friday stays open), with the extra holidays. Sorted, no duplicates.
std::vector<dates::Date> bank_holidays(int y, std::string_view extra = "");

// Monday to Friday and not a bank holiday of the date's year.
bool is_bank_day(dates::Date d, std::string_view extra = "");
// d itself when it is a bank day, else the first bank day after it.
dates::Date next_bank_day(dates::Date d, std::string_view extra = "");

// A semiweekly depositor's due date of a payday: three business days after its period ends
// (Wednesday..Friday paydays on that Friday, the others on the first Tuesday on or after).
dates::Date semiweekly_due(dates::Date pay_date, std::string_view extra = "");
// The same for a YYYY-MM-DD text; std::invalid_argument naming any other text.
dates::Date semiweekly_due(std::string_view pay_date, std::string_view extra = "");

} // namespace tw::taxpay

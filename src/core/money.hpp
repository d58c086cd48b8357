// Amounts of money: rounded to cents by r2 (see core/rounding.hpp), counted as zero within
// rounding, and shown as cents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/rounding.hpp"

namespace tw::money {

// Cents and four places, half up on the shortest decimal text (2.675 becomes 2.68).
using rounding::r2;
using rounding::r4;

// The largest amount one paycheck, check or deposit carries: a check's MICR amount field and a
// bank file's entry amount each hold ten digits of cents, so $99,999,999.99 is the most either
// can say. A payroll line paying more is refused before it is finished.
constexpr double LARGEST_CHECK = 99'999'999.99;

// The largest check number: the check-number setting, a printed check and a recorded one all
// keep to eight digits.
constexpr std::int64_t LARGEST_CHECK_NUMBER = 99'999'999;

// A check number as typed: digits (a "+" allowed, blanks at both ends ignored), from 1 to
// LARGEST_CHECK_NUMBER; nothing on anything else.
std::optional<std::int64_t> read_check_number(std::string_view typed);

// Whether an amount is within 0.004 of zero, so counts as zero.
bool is_zero(double x);

// An amount as "%.2f" text after r2, never showing a negative zero ("-0.00" reads "0.00").
std::string format_cents(double x);
// The same with commas between thousands ("1,234.50"), for a table whose heading says the
// amounts are dollars.
std::string grouped(double x);

// How an amount is shown on every page, letter, PDF and e-mail: the one place each form is made.
// Files for banks and agencies, and the boxes of the agencies' forms, keep the forms their own
// specifications set.
// "$1,234.56"; a negative amount "-$1,234.56" (a hyphen-minus, before the dollar sign); an
// amount within half a cent of zero "$0.00", never "-$0.00".
std::string dollars(double x);
// A figure in whole dollars, for limits and estimates the law writes without cents: "$1,000",
// "-$5"; rounded once to the dollar, a tie to the even dollar ("$2.50" reads "$2", "$7.50"
// "$8"), never "-$0".
std::string whole_dollars(double x);
// A change of an amount: "+$73.00", "-$73.00", and "$0.00" for none.
std::string signed_dollars(double x);
// What stands where there is no amount at all (none applies, or none is known yet): an em dash.
// Zero is an amount and shows as one.
inline constexpr std::string_view NO_AMOUNT = "\u2014";
// An amount that may be missing: dollars(*x), or NO_AMOUNT.
std::string dollars(const std::optional<double>& x);

} // namespace tw::money

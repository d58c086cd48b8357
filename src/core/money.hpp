// Money and hours rounding of the whole program: cents and four places, half away from zero on
// the shortest decimal text of the number (so 2.675 becomes 2.68), and cents shown as text.
#pragma once

#include <string>

namespace tw::money {

// Dollars rounded to cents, half up on the shortest decimal text.
double r2(double x);

// Hours, rates and balances rounded to four places, half up on the shortest decimal text.
double r4(double x);

// Whether an amount is within 0.004 of zero, so counts as zero.
bool is_zero(double x);

// An amount as "%.2f" text after r2, never showing a negative zero ("-0.00" reads "0.00").
std::string format_cents(double x);

} // namespace tw::money

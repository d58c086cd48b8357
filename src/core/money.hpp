// Money and hours rounding of the whole program: cents and four places, half away from zero on
// the shortest decimal text of the number (so 2.675 becomes 2.68), and cents shown as text.
#pragma once

#include <string>

#include "core/rounding.hpp"

namespace tw::money {

using rounding::r2;
using rounding::r4;

// Whether an amount is within 0.004 of zero, so counts as zero.
bool is_zero(double x);

// An amount as "%.2f" text after r2, never showing a negative zero ("-0.00" reads "0.00").
std::string format_cents(double x);

} // namespace tw::money

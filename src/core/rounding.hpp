// The program's two roundings, each named for what it does. Money, hours and rates use
// half-up on the shortest text (r2, r4): 2.675 is written "2.675", so it becomes 2.68. A few
// figures must match a rounding done on the binary value with ties to even (Python's round):
// 2.675 is really 2.67499999..., so it becomes 2.67. Never round(x * 100) / 100.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tw::rounding {

// Money, hours and rates are finite: an infinity or not-a-number handed to the half-up rounding
// is refused rather than carried into a paycheck, a stored figure or a check.
class NotFinite : public std::domain_error {
public:
    using std::domain_error::domain_error;
};

// Decimal text rounded to `places` digits after the point, a tie going away from zero.
// Returns the rounded text; throws std::invalid_argument when `text` is no decimal number.
std::string half_up_digits(std::string_view text, int places);

// `x` rounded half away from zero on its shortest decimal text; NotFinite for an infinity or
// not-a-number.
double half_up_on_text(double x, int places);

// `x`'s exact binary value rounded to `places`, an exact tie going to the even digit.
double half_even_on_binary(double x, int places);

// Dollars rounded to cents, half up on the shortest decimal text; NotFinite when not finite.
double r2(double x);

// Hours, rates and balances rounded to four places, half up on the shortest decimal text;
// NotFinite when not finite.
double r4(double x);

} // namespace tw::rounding

// Amounts times rates, figured on their exact decimal values and rounded once. A double holds
// 0.015 as 0.01499999999999999944…, so 2,109.00 × 1.5% multiplied in binary is
// 31.634999999999998 and rounds to 31.63; the rule's product is exactly 31.635, which is 31.64.
// Each figure here is taken as the decimal it is written as (its shortest text, with a binary
// sum's leftovers past nine places dropped), the product or quotient is formed exactly, and the
// result is rounded once, half away from zero, like r2 and r4.
#pragma once

#include <initializer_list>
#include <vector>

namespace tw::rounding {

// The product of `factors` divided by the product of `divisors`, each on its exact decimal
// value, rounded half up to `places` (0 to 8). NotFinite (core/rounding.hpp) for an infinity or
// not-a-number; std::domain_error for a zero divisor.
double exact(int places, std::initializer_list<double> factors,
             std::initializer_list<double> divisors = {});

// Cents of an amount times a rate, a percentage as a fraction, or hours times a rate.
double r2_times(double a, double b);
// Cents of three factors (hours × rate × 1.5).
double r2_times(double a, double b, double c);
// Cents of `amount` × `part` / `whole` (a salary's share of a period, a prorated limit).
double r2_share(double amount, double part, double whole);
// `total` spread over parts in proportion to their weights (all above 0): each part but the
// last takes the cents of its share, and the last what is left, so the parts add up to the total
// exactly and every rounding leftover lands in the last.
std::vector<double> r2_spread(double total, const std::vector<double>& weights);
// Cents of `amount` / `by` (a yearly figure per pay period).
double r2_over(double amount, double by);
// Four places of a product (hours × a fraction, a balance's accrual).
double r4_times(double a, double b);

// Exact sums, differences and comparisons before one rounding, for a formula whose figures meet
// in more than one product (federal withholding's worksheet): a figure is a whole number of
// units of 10^-places, in 128 bits. Products of nanos are units of 10^-18.
using Units = __int128;
inline constexpr int NANO_PLACES = 9;
inline constexpr Units NANO = 1'000'000'000;

// `x` as the decimal it is written as (as `exact` reads it), in units of 10^-9. NotFinite for an
// infinity or not-a-number; std::overflow_error beyond 10^28.
Units nanos(double x);

// The double nearest `units` × 10^-`places` (0 to 36).
double of_units(Units units, int places);

// `x` on its exact decimal value cut down to `places` (0 to 8), for a figure offered as a limit
// that a check against `x` must take: 1.2667 gives 1.26, -0.001 gives -0.01. NotFinite for an
// infinity or not-a-number.
double down_to(double x, int places);

// `units` × 10^-`places` / `by` (by > 0), rounded half away from zero to `to` places (0 to 8,
// at most `places`).
double rounded(Units units, int places, Units by, int to);

} // namespace tw::rounding

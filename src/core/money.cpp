#include "core/money.hpp"

#include <cmath>
#include <cstdio>

#include "core/numbers.hpp"

namespace tw::money {

double r2(double x) {
    return numbers::round_half_up(x, 2);
}

double r4(double x) {
    return numbers::round_half_up(x, 4);
}

bool is_zero(double x) {
    return std::fabs(x) < 0.004 + 1e-12;
}

std::string format_cents(double x) {
    double r = r2(x);
    if (r == 0.0)
        r = 0.0; // drops the sign of a negative zero
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", r);
    return buf;
}

} // namespace tw::money

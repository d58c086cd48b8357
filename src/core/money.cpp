#include "core/money.hpp"

#include <cmath>
#include <cstdio>

namespace tw::money {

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

#include "core/rounding.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "core/numbers.hpp"
#include "core/shortest_digits.hpp"

namespace tw::rounding {

std::string half_up_digits(std::string_view text, int places) {
    bool negative;
    std::string digits;
    long exp;
    if (!numbers::split_decimal(text, negative, digits, exp))
        throw std::invalid_argument("not a decimal number: " + std::string(text));
    // Bring the digits to exactly `places` fraction digits, remembering the first dropped one.
    long shift = exp + places; // digits * 10^shift is the value in units of 10^-places
    int first_dropped = 0;
    if (shift >= 0) {
        digits.append(static_cast<size_t>(std::min<long>(shift, 400)), '0');
    } else {
        long drop = -shift;
        if (drop > static_cast<long>(digits.size())) {
            digits = "0";
        } else {
            size_t keep = digits.size() - static_cast<size_t>(drop);
            first_dropped = digits[keep] - '0';
            digits.resize(keep);
            if (digits.empty())
                digits = "0";
        }
    }
    if (first_dropped >= 5) {
        int i = static_cast<int>(digits.size()) - 1;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i < 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[i];
    }
    size_t nz = digits.find_first_not_of('0');
    bool zero = nz == std::string::npos;
    digits = zero ? "0" : digits.substr(nz);
    if (places > 0) {
        if (digits.size() <= static_cast<size_t>(places))
            digits.insert(0, static_cast<size_t>(places) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<size_t>(places), 1, '.');
    }
    return (negative ? "-" : "") + digits;
}

double half_up_on_text(double x, int places) {
    if (!std::isfinite(x))
        throw NotFinite("a figure to round is not a finite number");
    // Fast path: the shortest digits as an integer D and exponent e (x = D * 10^e), rounded in
    // integer arithmetic; N / 10^places is then the double nearest the rounded decimal, because
    // both operands are exact and IEEE division rounds correctly.
    using detail::POW10;
    if (places >= 0 && places <= 8) {
        // Away from a tie the shortest text and the binary value round alike, so plain
        // arithmetic decides; only near a tie are the decimal digits needed.
        double ay = std::fabs(x) * static_cast<double>(POW10[places]);
        if (ay < 4e15) {
            double fl = std::floor(ay);
            double frac = ay - fl;
            if (std::fabs(frac - 0.5) > 1e-9 * (ay > 1.0 ? ay : 1.0) * 1e-3) {
                double n = frac > 0.5 ? fl + 1.0 : fl;
                double v = n / static_cast<double>(POW10[places]);
                return std::signbit(x) ? -v : v;
            }
        }
        const detail::ShortestDigits sd = detail::shortest_digits(x);
        const bool negative = sd.negative;
        const std::uint64_t digits = sd.digits;
        const int ndigits = sd.ndigits;
        const int e = sd.exp;  // x = digits * 10^e
        int k = -(e + places); // digits to drop
        if (k <= 0)
            return x; // already within `places` decimals
        std::uint64_t n;
        if (k > ndigits) {
            n = 0;
        } else if (k <= 18) {
            std::uint64_t q = digits / POW10[k], r = digits % POW10[k];
            n = q + (r >= 5 * POW10[k - 1] ? 1 : 0);
        } else {
            n = 0;
            goto slow;
        }
        if (n < (1ull << 53)) {
            double v = static_cast<double>(n) / static_cast<double>(POW10[places]);
            return negative ? -v : v;
        }
    }
slow:
    std::string r = half_up_digits(numbers::shortest_text(x), places);
    return std::strtod(r.c_str(), nullptr);
}

double half_even_on_binary(double x, int places) {
    if (!std::isfinite(x))
        return x;
    // glibc prints the exact binary value and breaks exact ties to even, as Python's round does.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", places, x);
    return std::strtod(buf, nullptr);
}

double r2(double x) {
    return half_up_on_text(x, 2);
}

double r4(double x) {
    return half_up_on_text(x, 4);
}

} // namespace tw::rounding

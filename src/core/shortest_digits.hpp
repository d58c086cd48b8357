// A double's shortest decimal text as an integer and a power of ten, for the roundings that work
// on the decimal a figure is written as (core/rounding, core/decimal).
#pragma once

#include <charconv>
#include <cstdint>

namespace tw::rounding::detail {

inline constexpr std::uint64_t POW10[] = {1ull,
                                          10ull,
                                          100ull,
                                          1000ull,
                                          10000ull,
                                          100000ull,
                                          1000000ull,
                                          10000000ull,
                                          100000000ull,
                                          1000000000ull,
                                          10000000000ull,
                                          100000000000ull,
                                          1000000000000ull,
                                          10000000000000ull,
                                          100000000000000ull,
                                          1000000000000000ull,
                                          10000000000000000ull,
                                          100000000000000000ull,
                                          1000000000000000000ull,
                                          10000000000000000000ull};

// x (finite, not zero) is digits × 10^exp, digits holding ndigits (at most 17) decimal digits.
struct ShortestDigits {
    bool negative = false;
    std::uint64_t digits = 0;
    int ndigits = 0;
    int exp = 0;
};

inline ShortestDigits shortest_digits(double x) {
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    const char* p = buf;
    const char* end = res.ptr;
    ShortestDigits d;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    for (; p < end && *p != 'e'; ++p) {
        if (*p == '.')
            continue;
        d.digits = d.digits * 10 + static_cast<std::uint64_t>(*p - '0');
        ++d.ndigits;
    }
    int exp10 = 0;
    bool exp_negative = false;
    for (++p; p < end; ++p) {
        if (*p == '-')
            exp_negative = true;
        else if (*p != '+')
            exp10 = exp10 * 10 + (*p - '0');
    }
    d.exp = (exp_negative ? -exp10 : exp10) - (d.ndigits - 1);
    return d;
}

} // namespace tw::rounding::detail

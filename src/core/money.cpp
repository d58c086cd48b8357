#include "core/money.hpp"

#include "core/numbers.hpp"

#include <cmath>
#include <cstdio>

#include "core/text.hpp"

namespace tw::money {

bool is_zero(double x) {
    return std::fabs(x) < 0.004 + 1e-12;
}

std::string format_cents(double x) {
    double r = r2(x);
    if (r == 0.0)
        r = 0.0; // drops the sign of a negative zero
    // r is the double nearest a whole number of cents, so that number is exact below 2^53
    // cents and printed without printf (a report page prints tens of thousands of amounts).
    if (std::fabs(r) < 1e13) {
        const long long cents = std::llround(r * 100.0);
        const unsigned long long whole =
            static_cast<unsigned long long>(cents < 0 ? -cents : cents);
        std::string out = cents < 0 ? "-" : "";
        out += std::to_string(whole / 100);
        out += '.';
        out += static_cast<char>('0' + whole % 100 / 10);
        out += static_cast<char>('0' + whole % 10);
        return out;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", r);
    return buf;
}

std::optional<std::int64_t> read_check_number(std::string_view typed) {
    const auto n = numbers::read_typed_whole(typed, true);
    if (!n || *n < 1 || *n > LARGEST_CHECK_NUMBER)
        return std::nullopt;
    return n;
}

std::string grouped(double x) {
    return text::group_thousands(format_cents(x));
}

namespace {

// "$" and the grouped cents, with `sign` ("-" or "+") before the dollar sign. Written into one
// buffer, as a payroll page shows thousands of amounts.
std::string with_symbol(double x, bool show_plus) {
    double r = r2(x);
    if (!std::isfinite(r) || std::fabs(r) >= 1e13) // no figure is this large; shown, never hidden
        return (r < 0 ? "-$" : "$") + grouped(std::fabs(r));
    const long long cents = std::llround(r * 100.0);
    unsigned long long whole = static_cast<unsigned long long>(cents < 0 ? -cents : cents);
    char buf[32];
    char* end = buf + sizeof buf;
    char* p = end;
    *--p = static_cast<char>('0' + whole % 10);
    *--p = static_cast<char>('0' + whole / 10 % 10);
    *--p = '.';
    whole /= 100;
    int digits = 0;
    do {
        if (digits && digits % 3 == 0)
            *--p = ',';
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
        ++digits;
    } while (whole);
    *--p = '$';
    if (cents < 0)
        *--p = '-';
    else if (cents > 0 && show_plus)
        *--p = '+';
    return std::string(p, std::size_t(end - p));
}

} // namespace

std::string dollars(double x) {
    return with_symbol(x, false);
}

std::string whole_dollars(double x) {
    std::string out = with_symbol(std::nearbyint(x), false);
    out.resize(out.size() - 3); // the ".00" the rounding left
    return out;
}

std::string signed_dollars(double x) {
    return with_symbol(x, true);
}

std::string dollars(const std::optional<double>& x) {
    return x ? dollars(*x) : std::string(NO_AMOUNT);
}

} // namespace tw::money

#include "core/decimal.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/rounding.hpp"
#include "core/shortest_digits.hpp"

namespace tw::rounding {

namespace {

using u128 = unsigned __int128;

using detail::POW10;

// Places kept of a figure's shortest text: a binary sum or difference of cents (634.56 from
// 1,234.56 − 600.00 is 634.5599999999999) leaves digits past these that nobody wrote.
constexpr int KEPT_PLACES = 9;

// value = digits × 10^exp
struct Dec {
    bool negative = false;
    std::uint64_t digits = 0;
    int exp = 0;
};

Dec decimal_of(double x) {
    if (!std::isfinite(x))
        throw NotFinite("a figure to multiply is not a finite number");
    Dec d;
    if (x == 0.0)
        return d;
    const detail::ShortestDigits sd = detail::shortest_digits(x);
    d.negative = sd.negative;
    d.digits = sd.digits;
    d.exp = sd.exp;
    const int ndigits = sd.ndigits;
    if (d.exp < -KEPT_PLACES) {
        int k = -KEPT_PLACES - d.exp; // digits to drop
        if (k > ndigits) {
            d.digits = 0;
        } else {
            std::uint64_t q = d.digits / POW10[k], r = d.digits % POW10[k];
            d.digits = q + (r >= 5 * POW10[k - 1] ? 1 : 0);
        }
        d.exp = -KEPT_PLACES;
    }
    if (d.digits == 0)
        return Dec{};
    while (d.digits % 10 == 0) {
        d.digits /= 10;
        ++d.exp;
    }
    return d;
}

// The slow path's numbers: decimal digits, most significant first, no leading zeros ("0" for
// zero). Reached only when a product outgrows 128 bits.
using Digits = std::string;

Digits digits_of(u128 v) {
    if (v == 0)
        return "0";
    Digits s;
    while (v) {
        s.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    }
    std::reverse(s.begin(), s.end());
    return s;
}

Digits trimmed(Digits s) {
    size_t nz = s.find_first_not_of('0');
    return nz == Digits::npos ? "0" : s.substr(nz);
}

Digits times(const Digits& a, const Digits& b) {
    std::vector<int> acc(a.size() + b.size(), 0);
    for (size_t i = a.size(); i-- > 0;)
        for (size_t j = b.size(); j-- > 0;)
            acc[i + j + 1] += (a[i] - '0') * (b[j] - '0');
    for (size_t k = acc.size(); k-- > 1;) {
        acc[k - 1] += acc[k] / 10;
        acc[k] %= 10;
    }
    Digits s;
    for (int v : acc)
        s.push_back(static_cast<char>('0' + v));
    return trimmed(s);
}

int compare(const Digits& a, const Digits& b) {
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

Digits minus(const Digits& a, const Digits& b) { // a >= b
    Digits r = a;
    int borrow = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        size_t ia = r.size() - 1 - i;
        int v = (r[ia] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        borrow = v < 0 ? 1 : 0;
        r[ia] = static_cast<char>('0' + (v + 10) % 10);
    }
    return trimmed(r);
}

Digits plus_one(Digits s) {
    int i = static_cast<int>(s.size()) - 1;
    while (i >= 0 && s[static_cast<size_t>(i)] == '9')
        s[static_cast<size_t>(i--)] = '0';
    if (i < 0)
        s.insert(s.begin(), '1');
    else
        ++s[static_cast<size_t>(i)];
    return s;
}

// n / d rounded half up (d > 0), by long division.
Digits divided_half_up(const Digits& n, const Digits& d) {
    Digits q, r = "0";
    for (char c : n) {
        r = trimmed(r + c);
        int digit = 0;
        while (compare(r, d) >= 0) {
            r = minus(r, d);
            ++digit;
        }
        q.push_back(static_cast<char>('0' + digit));
    }
    q = trimmed(q);
    Digits twice = times(r, "2");
    return compare(twice, d) >= 0 ? plus_one(q) : q;
}

double from_units(bool negative, const Digits& units, int places) {
    Digits s = units;
    if (places > 0) {
        if (s.size() <= static_cast<size_t>(places))
            s.insert(0, static_cast<size_t>(places) + 1 - s.size(), '0');
        s.insert(s.size() - static_cast<size_t>(places), 1, '.');
    }
    double v = std::strtod(s.c_str(), nullptr);
    return negative && v != 0.0 ? -v : v;
}

double slow_exact(int places, const std::vector<Dec>& num, const std::vector<Dec>& den) {
    Digits n = "1", d = "1";
    int k = places;
    bool negative = false;
    for (const Dec& x : num) {
        n = times(n, digits_of(x.digits));
        k += x.exp;
        negative = negative != x.negative;
    }
    for (const Dec& x : den) {
        d = times(d, digits_of(x.digits));
        k -= x.exp;
        negative = negative != x.negative;
    }
    if (k >= 0)
        n = trimmed(n + Digits(static_cast<size_t>(k), '0'));
    else
        d = trimmed(d + Digits(static_cast<size_t>(-k), '0'));
    return from_units(negative, divided_half_up(n, d), places);
}

bool mul_fits(u128& acc, u128 by) {
    return !__builtin_mul_overflow(acc, by, &acc);
}

bool scale_fits(u128& acc, int k) {
    while (k > 0) {
        int step = std::min(k, 19);
        if (!mul_fits(acc, POW10[step]))
            return false;
        k -= step;
    }
    return true;
}

} // namespace

double exact(int places, std::initializer_list<double> factors,
             std::initializer_list<double> divisors) {
    if (places < 0 || places > 8)
        throw std::invalid_argument("exact rounding takes 0 to 8 places");
    std::vector<Dec> num, den;
    num.reserve(factors.size());
    den.reserve(divisors.size());
    bool zero = false;
    for (double f : factors) {
        num.push_back(decimal_of(f));
        zero = zero || num.back().digits == 0;
    }
    for (double v : divisors) {
        den.push_back(decimal_of(v));
        if (den.back().digits == 0)
            throw std::domain_error("a figure was divided by zero");
    }
    if (zero)
        return 0.0;
    // The result in units of 10^-places is n × 10^k / d.
    u128 n = 1, d = 1;
    int k = places;
    bool negative = false, fits = true;
    for (const Dec& x : num) {
        fits = fits && mul_fits(n, x.digits);
        k += x.exp;
        negative = negative != x.negative;
    }
    for (const Dec& x : den) {
        fits = fits && mul_fits(d, x.digits);
        k -= x.exp;
        negative = negative != x.negative;
    }
    if (fits)
        fits = k >= 0 ? scale_fits(n, k) : scale_fits(d, -k);
    if (!fits)
        return slow_exact(places, num, den);
    u128 q = n / d, r = n % d;
    if (r >= d - r)
        ++q; // a tie goes away from zero
    if (q < (u128{1} << 53)) {
        double v =
            static_cast<double>(static_cast<std::uint64_t>(q)) / static_cast<double>(POW10[places]);
        return negative && v != 0.0 ? -v : v;
    }
    return from_units(negative, digits_of(q), places);
}

double r2_times(double a, double b) {
    return exact(2, {a, b});
}

double r2_times(double a, double b, double c) {
    return exact(2, {a, b, c});
}

double r2_share(double amount, double part, double whole) {
    return exact(2, {amount, part}, {whole});
}

double r2_over(double amount, double by) {
    return exact(2, {amount}, {by});
}

double r4_times(double a, double b) {
    return exact(4, {a, b});
}

} // namespace tw::rounding

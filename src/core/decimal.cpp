#include "core/decimal.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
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

// Figures of at most 15 significant digits and KEPT_PLACES places (cents, rates, hours) are
// found without writing their text: when m / 10^k, both exact in a double, rounds to x, the
// decimal m × 10^-k is x's shortest text, since two decimals of 15 digits never share a double.
bool few_digits(double x, Dec& d) {
    constexpr double MAX_DIGITS = 1e15;
    const double magnitude = std::fabs(x);
    if (!(magnitude < MAX_DIGITS))
        return false;
    for (int k = 0; k <= KEPT_PLACES; ++k) {
        const double scale = static_cast<double>(POW10[k]);
        const double scaled = magnitude * scale;
        if (!(scaled < MAX_DIGITS))
            return false;
        const double m = std::nearbyint(scaled);
        if (m / scale == magnitude) {
            d.negative = x < 0;
            d.digits = static_cast<std::uint64_t>(m);
            d.exp = -k;
            return true;
        }
    }
    return false;
}

Dec decimal_of(double x) {
    if (!std::isfinite(x))
        throw NotFinite("a figure to multiply is not a finite number");
    Dec d;
    if (x == 0.0)
        return d;
    if (few_digits(x, d)) {
        while (d.digits != 0 && d.digits % 10 == 0) {
            d.digits /= 10;
            ++d.exp;
        }
        return d.digits == 0 ? Dec{} : d;
    }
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

// The decoded figures of one call: a few on the stack, more (never seen in practice) on the heap.
class Figures {
public:
    explicit Figures(std::size_t n) : n_(n) {
        if (n > INLINE)
            heap_.resize(n);
    }
    Dec& operator[](std::size_t i) { return n_ > INLINE ? heap_[i] : inline_[i]; }
    const Dec* begin() const { return n_ > INLINE ? heap_.data() : inline_; }
    const Dec* end() const { return begin() + n_; }

private:
    static constexpr std::size_t INLINE = 6;
    std::size_t n_;
    Dec inline_[INLINE];
    std::vector<Dec> heap_;
};

double slow_exact(int places, const Figures& num, const Figures& den) {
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

// The rounding done on the binary product, when that product is far enough from a tie that
// the exact decimal one, within the error bound below, rounds the same way: nearly every call.
// Each figure's decimal (its shortest text kept to nine places) is within 5e-10 + 1.2e-16 × |x|
// of the double; each binary operation adds 1.2e-16 of the result. Figures out of the range
// the bound is worked for, and products within twice the bound of a tie, answer nothing.
std::optional<double> far_from_a_tie(int places, std::initializer_list<double> factors,
                                     std::initializer_list<double> divisors) {
    constexpr double TRIMMED = 5e-10, ULP = 1.2e-16;
    double r = 1.0, bound = 0.0;
    bool zero = false, in_range = true;
    for (double f : factors) {
        const double a = std::fabs(f);
        if (!std::isfinite(a))
            return std::nullopt; // refused the long way
        zero = zero || a == 0.0;
        in_range = in_range && a >= 1e-6 && a <= 1e15;
        r *= f;
        bound += (in_range ? TRIMMED / a : 0.0) + 2 * ULP;
    }
    for (double v : divisors) {
        const double a = std::fabs(v);
        if (!std::isfinite(a) || a == 0.0)
            return std::nullopt; // refused the long way
        in_range = in_range && a >= 1e-6 && a <= 1e15;
        r /= v;
        bound += (in_range ? TRIMMED / a : 0.0) + 2 * ULP;
    }
    if (zero)
        return 0.0;
    if (!in_range)
        return std::nullopt; // tiny or huge figures: the long way decides
    const double scaled = std::fabs(r) * static_cast<double>(POW10[places]);
    bound += 2 * ULP;
    if (!(scaled < 4503599627370496.0)) // 2^52: whole and fraction parts exact
        return std::nullopt;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) <= 2 * bound * scaled + 1e-300)
        return std::nullopt;
    const double units = fraction > 0.5 ? whole + 1 : whole;
    if (units == 0.0)
        return 0.0;
    const double v = units / static_cast<double>(POW10[places]);
    return r < 0 ? -v : v;
}

} // namespace

double exact(int places, std::initializer_list<double> factors,
             std::initializer_list<double> divisors) {
    if (places < 0 || places > 8)
        throw std::invalid_argument("exact rounding takes 0 to 8 places");
    if (const auto quick = far_from_a_tie(places, factors, divisors))
        return *quick;
    Figures num(factors.size()), den(divisors.size());
    bool zero = false;
    std::size_t i = 0;
    for (double f : factors) {
        num[i] = decimal_of(f);
        zero = zero || num[i++].digits == 0;
    }
    i = 0;
    for (double v : divisors) {
        den[i] = decimal_of(v);
        if (den[i++].digits == 0)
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

std::vector<double> r2_spread(double total, const std::vector<double>& weights) {
    double whole = 0;
    for (const double w : weights)
        whole += w;
    std::vector<double> out;
    double given = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (i + 1 < weights.size()) {
            out.push_back(r2_share(total, weights[i], whole));
            given = r2(given + out.back());
        } else {
            out.push_back(r2(total - given));
        }
    }
    return out;
}

double r2_over(double amount, double by) {
    return exact(2, {amount}, {by});
}

double r4_times(double a, double b) {
    return exact(4, {a, b});
}

namespace {

Units ten_to(int k) {
    Units v = 1;
    while (k-- > 0)
        v *= 10;
    return v;
}

} // namespace

Units nanos(double x) {
    // Below a million a figure's nine places and its digits make at most 15 digits, so the
    // decimal n × 10^-9 that reads back to x is x's own (as in few_digits): nearly every call.
    if (std::fabs(x) < 1e6) {
        const double n = std::nearbyint(x * 1e9);
        if (n / 1e9 == x)
            return static_cast<Units>(static_cast<std::int64_t>(n));
    }
    const Dec d = decimal_of(x);
    Units v = static_cast<Units>(d.digits);
    const int k = d.exp + NANO_PLACES; // never below 0: decimal_of keeps nine places
    static const Units LIMIT = ten_to(36);
    for (int i = 0; i < k; ++i) {
        if (v >= LIMIT) // 10^28 and more
            throw std::overflow_error("a figure is too large to add exactly");
        v *= 10;
    }
    return d.negative ? -v : v;
}

double down_to(double x, int places) {
    if (places < 0 || places > 8)
        throw std::invalid_argument("a figure is cut to 0 to 8 places");
    const Units step = ten_to(NANO_PLACES - places);
    const Units n = nanos(x);
    Units q = n / step;
    if (n % step != 0 && n < 0)
        --q; // division cuts toward zero; down is below it
    return of_units(q, places);
}

double of_units(Units units, int places) {
    if (places < 0 || places > 36)
        throw std::invalid_argument("exact figures take 0 to 36 places");
    // most figures end in zeros: cents, or a rate's few places, held in nanos
    constexpr Units BIG = Units{1} << 62;
    while (places >= 9 && units < BIG && units > -BIG) {
        const auto small = static_cast<std::int64_t>(units); // 64-bit division is the quick one
        if (small % 1'000'000'000 != 0)
            break;
        units = small / 1'000'000'000;
        places -= 9;
    }
    while (places >= 9 && units % NANO == 0) {
        units /= NANO;
        places -= 9;
    }
    const bool negative = units < 0;
    const u128 magnitude = negative ? static_cast<u128>(-units) : static_cast<u128>(units);
    if (magnitude < (u128{1} << 53) && places <= 19) {
        // both exact in a double, and IEEE division rounds correctly
        const double v = static_cast<double>(static_cast<std::uint64_t>(magnitude)) /
                         static_cast<double>(POW10[places]);
        return negative ? -v : v;
    }
    return from_units(negative, digits_of(magnitude), places);
}

double rounded(Units units, int places, Units by, int to) {
    if (to < 0 || to > 8 || to > places || places > 36)
        throw std::invalid_argument("exact rounding takes 0 to 8 places, at most the figure's");
    if (by <= 0)
        throw std::domain_error("a figure was divided by zero or less");
    const bool negative = units < 0;
    const u128 n = negative ? static_cast<u128>(-units) : static_cast<u128>(units);
    u128 d = static_cast<u128>(by);
    if (!mul_fits(d, static_cast<u128>(ten_to(places - to))))
        throw std::overflow_error("a figure is too large to divide exactly");
    u128 q = n / d;
    const u128 r = n % d;
    if (r >= d - r)
        ++q; // a tie goes away from zero
    const Units signed_q = static_cast<Units>(q);
    return of_units(negative ? -signed_q : signed_q, to) + 0.0;
}

} // namespace tw::rounding

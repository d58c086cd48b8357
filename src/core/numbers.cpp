#include "core/numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "core/text.hpp"

namespace tw::numbers {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Splits decimal text into sign, digit string and decimal exponent so that the value is
// sign * digits * 10^exp. Returns false on anything that is not a plain decimal number.
bool parse_decimal(std::string_view s, bool &negative, std::string &digits, long &exp) {
    size_t i = 0;
    negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    digits.clear();
    exp = 0;
    bool any = false;
    while (i < s.size() && is_digit(s[i])) {
        digits += s[i++];
        any = true;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) {
            digits += s[i++];
            --exp;
            any = true;
        }
    }
    if (!any)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            eneg = s[i++] == '-';
        if (i >= s.size() || !is_digit(s[i]))
            return false;
        long e = 0;
        while (i < s.size() && is_digit(s[i])) {
            if (e < 100000)
                e = e * 10 + (s[i] - '0');
            ++i;
        }
        exp += eneg ? -e : e;
    }
    return i == s.size();
}

} // namespace

std::string shortest_text(double x) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, res.ptr);
}

std::string round_text_half_up(std::string_view text, int places) {
    bool negative;
    std::string digits;
    long exp;
    if (!parse_decimal(text, negative, digits, exp))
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

double round_half_up(double x, int places) {
    if (!std::isfinite(x))
        return x;
    // Fast path: the shortest digits as an integer D and exponent e (x = D * 10^e), rounded in
    // integer arithmetic; N / 10^places is then the double nearest the rounded decimal, because
    // both operands are exact and IEEE division rounds correctly.
    static constexpr std::uint64_t pow10[] = {1ull,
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
                                              1000000000000000000ull};
    if (places >= 0 && places <= 8) {
        // Away from a tie the shortest text and the binary value round alike, so plain
        // arithmetic decides; only near a tie are the decimal digits needed.
        double ay = std::fabs(x) * static_cast<double>(pow10[places]);
        if (ay < 4e15) {
            double fl = std::floor(ay);
            double frac = ay - fl;
            if (std::fabs(frac - 0.5) > 1e-9 * (ay > 1.0 ? ay : 1.0) * 1e-3) {
                double n = frac > 0.5 ? fl + 1.0 : fl;
                double v = n / static_cast<double>(pow10[places]);
                return std::signbit(x) ? -v : v;
            }
        }
        char buf[40];
        auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
        const char *p = buf;
        const char *end = res.ptr;
        bool negative = *p == '-';
        if (negative)
            ++p;
        std::uint64_t digits = 0;
        int ndigits = 0;
        for (; p < end && *p != 'e'; ++p) {
            if (*p == '.')
                continue;
            digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
            ++ndigits;
        }
        int exp10 = 0;
        bool exp_negative = false;
        for (++p; p < end; ++p) {
            if (*p == '-')
                exp_negative = true;
            else if (*p != '+')
                exp10 = exp10 * 10 + (*p - '0');
        }
        int e = (exp_negative ? -exp10 : exp10) - (ndigits - 1); // x = digits * 10^e
        int k = -(e + places);                                   // digits to drop
        if (k <= 0)
            return x; // already within `places` decimals
        std::uint64_t n;
        if (k > ndigits) {
            n = 0;
        } else if (k <= 18) {
            std::uint64_t q = digits / pow10[k], r = digits % pow10[k];
            n = q + (r >= 5 * pow10[k - 1] ? 1 : 0);
        } else {
            n = 0;
            goto slow;
        }
        if (n < (1ull << 53)) {
            double v = static_cast<double>(n) / static_cast<double>(pow10[places]);
            return negative ? -v : v;
        }
    }
slow:
    std::string r = round_text_half_up(shortest_text(x), places);
    return std::strtod(r.c_str(), nullptr);
}

double py_round(double x, int places) {
    if (!std::isfinite(x))
        return x;
    // glibc prints the exact binary value and breaks exact ties to even, as Python's round does.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", places, x);
    return std::strtod(buf, nullptr);
}

std::optional<double> read_number(const json &v) {
    if (v.is_boolean())
        return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_number_integer() || v.is_number_unsigned())
        return v.get<double>();
    if (v.is_number_float())
        return v.get<double>();
    if (!v.is_string())
        return std::nullopt;
    std::string s = text::strip(v.get_ref<const std::string &>());
    if (s.empty())
        return std::nullopt;
    // Python allows one underscore between two digits ("1_000.5") and nowhere else.
    if (s.find('_') != std::string::npos) {
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        for (std::size_t i = 0; i < s.size(); ++i)
            if (s[i] == '_' && (i == 0 || i + 1 == s.size() || !digit(s[i - 1]) || !digit(s[i + 1])))
                return std::nullopt;
        std::erase(s, '_');
    }
    std::string low = text::lower(s);
    std::string_view body = low;
    bool neg = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        neg = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body == "inf" || body == "infinity")
        return neg ? -HUGE_VAL : HUGE_VAL;
    if (body == "nan")
        return std::nan("");
    bool negative;
    std::string digits;
    long exp;
    if (!parse_decimal(s, negative, digits, exp))
        return std::nullopt;
    return std::strtod(s.c_str(), nullptr);
}

std::optional<double> read_float(std::string_view text) {
    return read_number(json(std::string(text)));
}

std::optional<std::int64_t> read_int(std::string_view text) {
    std::string s = text::strip(text);
    std::size_t i = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
    std::string digits;
    for (std::size_t j = i; j < s.size(); ++j) {
        if (is_digit(s[j]))
            digits += s[j];
        else if (s[j] != '_' || j == i || j + 1 == s.size() || !is_digit(s[j - 1]) ||
                 !is_digit(s[j + 1]))
            return std::nullopt;
    }
    if (digits.empty())
        return std::nullopt;
    if (s[0] == '-')
        digits.insert(digits.begin(), '-');
    std::int64_t out = 0;
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    if (res.ec != std::errc() || res.ptr != digits.data() + digits.size())
        return std::nullopt;
    return out;
}

double to_number(const json &v) {
    if (auto d = read_number(v))
        return *d;
    throw std::invalid_argument("could not convert to a number: " + v.dump());
}

double number_or_zero(const json &v) {
    if (v.is_null())
        return 0.0;
    if (v.is_string() && v.get_ref<const std::string &>().empty())
        return 0.0;
    return to_number(v);
}

std::optional<double> number_or_none(const json &v) {
    if (v.is_null() || (v.is_string() && v.get_ref<const std::string &>().empty()))
        return std::nullopt;
    return to_number(v);
}

bool is_number(const json &v) {
    return v.is_number();
}

std::int64_t whole_number(const json &v) {
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_number_unsigned())
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (!std::isfinite(d) || std::fabs(d) > 9e18)
            return 0;
        return static_cast<std::int64_t>(std::trunc(d));
    }
    if (v.is_string()) {
        std::string s = text::strip(v.get_ref<const std::string &>());
        std::int64_t out = 0;
        const char *b = s.data();
        const char *e = s.data() + s.size();
        if (b != e && *b == '+')
            ++b;
        auto res = std::from_chars(b, e, out);
        if (res.ec != std::errc() || res.ptr != e)
            return 0;
        return out;
    }
    return 0;
}

bool truthy(const json &v) {
    switch (v.type()) {
    case json::value_t::null:
        return false;
    case json::value_t::boolean:
        return v.get<bool>();
    case json::value_t::number_integer:
        return v.get<std::int64_t>() != 0;
    case json::value_t::number_unsigned:
        return v.get<std::uint64_t>() != 0;
    case json::value_t::number_float:
        return v.get<double>() != 0.0;
    case json::value_t::string:
        return !v.get_ref<const std::string &>().empty();
    case json::value_t::array:
    case json::value_t::object:
        return !v.empty();
    default:
        return true;
    }
}

} // namespace tw::numbers

/*
 * Reads and compares loosely typed JSON values by Python's rules, independent of the process
 * locale. `read_float` checks the grammar of the text itself and gives strtod only a cleaned copy,
 * so the extra forms strtod accepts never get through. `read_number` and `whole_number` build on
 * it but differ in what they accept and in how they report failure. `py_equal` first reduces
 * numbers and booleans to `Num`, then walks lists and records recursively.
 */
#include "taxes/number_text.hpp"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace tw::number_text {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Only `a` is lowered, so `b` must already be lower case.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i])
            return false;
    }
    return true;
}

// Digits with single "_" between them, appended to `out` without the underscores.
bool take_digits(std::string_view s, std::size_t& i, std::string& out) {
    // At least one digit is required; on failure neither `i` nor `out` has changed.
    if (i >= s.size() || !is_digit(s[i]))
        return false;
    while (i < s.size()) {
        if (is_digit(s[i])) {
            out += s[i++];
        } else if (s[i] == '_' && i + 1 < s.size() && is_digit(s[i + 1])) {
            ++i;
        } else {
            break;
        }
    }
    return true;
}

// strtod in the C locale whatever the process locale is (strtod is correctly rounded and
// gives infinity or zero out of range, as Python does).
double c_strtod(const std::string& s) {
    // Created once and kept for the life of the process, so the decimal point is "." under any
    // user locale.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(s.c_str(), nullptr, c_locale);
}

// A numeric value as an exact integer when it is one.
struct Num {
    // Selects the field that counts: `i` when true, `d` when false.
    bool integral;
    // Wide enough for both signed and unsigned 64-bit values, so -1 and the largest unsigned value
    // stay distinct.
    __int128 i;
    double d;
};

std::optional<Num> as_num(const json& v) {
    switch (v.type()) {
    case json::value_t::boolean:
        return Num{true, v.get<bool>() ? 1 : 0, 0};
    case json::value_t::number_integer:
        return Num{true, v.get<std::int64_t>(), 0};
    case json::value_t::number_unsigned:
        return Num{true, static_cast<__int128>(v.get<std::uint64_t>()), 0};
    case json::value_t::number_float:
        return Num{false, 0, v.get<double>()};
    default:
        return std::nullopt;
    }
}

bool num_equal(const Num& a, const Num& b) {
    if (a.integral && b.integral)
        return a.i == b.i;
    if (!a.integral && !b.integral)
        return a.d == b.d;
    const Num& in = a.integral ? a : b;
    const double d = a.integral ? b.d : a.d;
    // A fraction, infinity or NaN equals no integer, and 1.9e19 lies above the largest unsigned
    // 64-bit value (about 1.845e19). The bound also keeps the cast below in range.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 1.9e19)
        return false;
    // Compared as integers because a double cannot hold each large one: 9007199254740993 would
    // otherwise equal 9007199254740992.0.
    return static_cast<__int128>(d) == in.i;
}

}  // namespace

// Example: " -1_0.5e1 " is trimmed, cleaned to "-10.5e1" and read as -105. The result may be
// infinite or NaN, so callers that need a finite number must test for it.
std::optional<double> read_float(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && is_space(text[b]))
        ++b;
    while (e > b && is_space(text[e - 1]))
        --e;
    const std::string_view s = text.substr(b, e - b);
    std::size_t i = 0;
    std::string clean;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        clean += s[i++];
    const std::string_view rest = s.substr(i);
    if (iequals(rest, "inf") || iequals(rest, "infinity"))
        return clean == "-" ? -HUGE_VAL : HUGE_VAL;
    if (iequals(rest, "nan"))
        return std::nan("");
    const bool int_part = take_digits(s, i, clean);
    bool frac_part = false;
    if (i < s.size() && s[i] == '.') {
        clean += s[i++];
        frac_part = take_digits(s, i, clean);
    }
    // "5." and ".5" pass, but "." alone has no digits on either side.
    if (!int_part && !frac_part)
        return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        clean += s[i++];
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            clean += s[i++];
        if (!take_digits(s, i, clean))
            return std::nullopt;
    }
    // Anything left over makes the text invalid: "12abc" stops at "a" and "0x10" at "x".
    if (i != s.size())
        return std::nullopt;
    return c_strtod(clean);
}

std::optional<double> read_number(const json& value) {
    if (value.is_string())
        return read_float(std::string_view(value.get_ref<const std::string&>()));
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number())
        return value.get<double>();
    return std::nullopt;
}

// Text is judged by length alone, so "0" and "false" are true. NaN is true as well, since it
// differs from 0.
bool truthy(const json& value) {
    switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
        return false;
    case json::value_t::boolean:
        return value.get<bool>();
    case json::value_t::number_integer:
        return value.get<std::int64_t>() != 0;
    case json::value_t::number_unsigned:
        return value.get<std::uint64_t>() != 0;
    case json::value_t::number_float:
        return value.get<double>() != 0.0;
    case json::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    case json::value_t::array:
    case json::value_t::object:
        return !value.empty();
    case json::value_t::binary:
        return !value.get_binary().empty();
    }
    return false;
}

// Unlike `read_number`, a boolean gives 0 here, and failure cannot be told from a real 0. "1e3"
// gives 1000 and "-2.7" gives -2.
long long whole_number(const json& value) {
    if (value.is_number_integer())
        return value.get<long long>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<long long>(u);
    }
    std::optional<double> d;
    if (value.is_number_float())
        d = value.get<double>();
    else if (value.is_string())
        d = read_float(std::string_view(value.get_ref<const std::string&>()));
    // The limit sits just under the largest long long (about 9.223e18), as casting a double beyond
    // it is undefined.
    if (!d || !std::isfinite(*d) || std::fabs(*d) >= 9.2e18)
        return 0;
    return static_cast<long long>(std::trunc(*d));
}

bool py_equal(const json& a, const json& b) {
    const auto na = as_num(a), nb = as_num(b);
    // If either side is numeric both must be, so 1 and "1" differ. This runs before the type test,
    // which would otherwise separate 400 from 400.0.
    if (na || nb)
        return na && nb && num_equal(*na, *nb);
    if (a.type() != b.type())
        return false;
    if (a.is_object()) {
        // With equal sizes, finding each key of `a` in `b` proves the key sets are the same. The
        // ordered JSON type's own == would also compare key order.
        if (a.size() != b.size())
            return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !py_equal(it.value(), *other))
                return false;
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!py_equal(a[i], b[i]))
                return false;
        return true;
    }
    return a == b;
}

}  // namespace tw::number_text

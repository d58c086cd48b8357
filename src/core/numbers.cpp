/*
 * Turns typed text, file text and JSON values into doubles and 64-bit whole numbers, and writes a
 * double back as text. Two scanners carry most of the decimal grammar: split_decimal checks plain
 * decimals with an exponent for read_decimal and read_number, and whole_part checks digit groups
 * for read_typed and read_amount. The text readers answer nothing when they refuse a text, so a
 * refusal can't be mistaken for zero. The JSON helpers build on read_number: to_number turns its
 * refusal into an exception, and number_or_zero and number_or_none first settle what null and the
 * empty string mean. whole_number stands apart, giving 0 for whatever it can't read.
 */
#include "core/numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "core/read_probe.hpp"
#include "core/text.hpp"

namespace tw::numbers {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The whole part of a number from `i` up to a character of `stops`: plain digits, or groups of
// three after a first group of one to three, each after a comma (`commas`) or a blank (`blanks`).
// The digits go onto `plain`, and `grouped` says whether a separator was met; false when the
// groups are broken or another character stands there.
bool whole_part(std::string_view s, std::size_t& i, std::string_view stops, bool commas,
                bool blanks, std::string& plain, bool& grouped) {
    std::size_t run = 0; // digits since the start or the last separator
    grouped = false;
    for (; i < s.size() && stops.find(s[i]) == std::string_view::npos; ++i) {
        const char c = s[i];
        if (is_digit(c)) {
            plain += c;
            ++run;
            // Stops at the fourth digit of a group, as in "1,2345"; a group that ends short is
            // caught at the next separator or by the last line.
            if (grouped && run > 3)
                return false;
        } else if (((c == ',' && commas) || (c == ' ' && blanks)) && run >= 1 && run <= 3 &&
                   (!grouped || run == 3)) {
            grouped = true;
            run = 0;
        } else {
            return false;
        }
    }
    // "1,234,567" ends with a run of 3 and passes; "1,23" ends with 2 and fails. Text without a
    // separator passes at any length, even with no digits at all (".5" stops at once), so the
    // callers test for a missing whole part themselves.
    return !grouped || run == 3;
}

} // namespace

// Splits a decimal so that its value is the digits, read as one whole number, times ten to the
// `exp`: "-12.50e3" gives negative, "1250" and -2 + 3 = 1, so -12500. Leading and trailing zeros
// stay in `digits`. The outputs are filled along the way, so they mean something only when the
// result is true.
bool split_decimal(std::string_view s, bool& negative, std::string& digits, long& exp) {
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
    // "5." and ".5" have a digit and pass; "." and a lone sign don't.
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
            // Further digits are consumed but no longer counted, so `e` stays at 999999 or below
            // and a very long exponent can't overflow it.
            if (e < 100000)
                e = e * 10 + (s[i] - '0');
            ++i;
        }
        exp += eneg ? -e : e;
    }
    return i == s.size();
}

std::optional<double> read_decimal(std::string_view s, std::size_t max_length) {
    if (s.size() > max_length)
        return std::nullopt;
    bool negative = false;
    std::string digits;
    long exp = 0;
    // Passing this proves there is at least one digit, so s[0] below exists, and it keeps out
    // "inf" and "nan", which from_chars would accept.
    if (!split_decimal(s, negative, digits, exp))
        return std::nullopt;
    // from_chars reads in the C locale whatever the process's is, but takes no "+".
    if (s[0] == '+')
        s.remove_prefix(1);
    double out = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), out);
    if (res.ec == std::errc::result_out_of_range && exp < 0)
        return negative ? -0.0 : 0.0; // too small to hold: it is nothing
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(out))
        return std::nullopt;
    return out;
}

// The shortest text that reads back as the same double. to_chars picks the shorter of plain and
// scientific form, so 100000 comes out as "1e+05"; don't use it where a person expects plain
// digits.
std::string shortest_text(double x) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, res.ptr);
}

// Booleans count as 1 and 0, and text may spell infinity or "nan" in either case. A result can
// therefore be infinite or not a number, and a caller that needs a finite figure has to test for
// it.
std::optional<double> read_number(const json& v) {
    if (v.is_boolean())
        return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_number_integer() || v.is_number_unsigned())
        return v.get<double>();
    if (v.is_number_float())
        return v.get<double>();
    if (!v.is_string())
        return std::nullopt;
    std::string s = text::strip(v.get_ref<const std::string&>());
    if (s.empty())
        return std::nullopt;
    // Python allows one underscore between two digits ("1_000.5") and nowhere else.
    if (s.find('_') != std::string::npos) {
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        for (std::size_t i = 0; i < s.size(); ++i)
            if (s[i] == '_' &&
                (i == 0 || i + 1 == s.size() || !digit(s[i - 1]) || !digit(s[i + 1])))
                return std::nullopt;
        // Runs only after every underscore was checked against its neighbours in the untouched
        // text; erasing first would let "1__0" or "_5" through.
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
    // Used for its verdict alone, the parts are dropped: strtod by itself would take "0x10" as a
    // number and read "12abc" as 12.
    if (!split_decimal(s, negative, digits, exp))
        return std::nullopt;
    return std::strtod(s.c_str(), nullptr);
}

// The text is wrapped as a JSON string, not parsed as JSON, so it follows the string rules of
// read_number: "1_000" is read, "true" is refused.
std::optional<double> read_float(std::string_view text) {
    return read_number(json(std::string(text)));
}

// Underscores are allowed as in read_number, between two digits only.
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
    // from_chars takes a "-" but no "+", so only the minus is put back. Reading it together with
    // the digits lets the lowest 64-bit value through, whose positive twin wouldn't fit.
    if (s[0] == '-')
        digits.insert(digits.begin(), '-');
    std::int64_t out = 0;
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    if (res.ec != std::errc() || res.ptr != digits.data() + digits.size())
        return std::nullopt;
    return out;
}

// The sign, the commas and the number of places are each allowed or refused by `rule`; an exponent
// never is. "1,234.5" with commas allowed becomes "1234.5" in `plain` before it is converted.
std::optional<double> read_typed(std::string_view text, const TypedNumber& rule) {
    read_probe::note(text, read_probe::ANY_NUMBER, rule.sign);
    // The length is judged before stripping too, so a box of blanks is never copied whole.
    if (text.size() > rule.max_length * 4)
        return std::nullopt;
    const std::string s = text::strip(text);
    if (s.empty() || s.size() > rule.max_length)
        return std::nullopt;
    std::size_t i = 0;
    if (s[0] == '+' || s[0] == '-') {
        if (!rule.sign)
            return std::nullopt;
        ++i;
    }
    std::string plain(s.substr(0, i));
    // Marks where the digits begin after a kept sign, so that "-.5" isn't taken to have a whole
    // part.
    const std::size_t digits_from = plain.size();
    bool grouped = false;
    if (!whole_part(s, i, ".", rule.thousands, false, plain, grouped))
        return std::nullopt;
    const bool whole = plain.size() > digits_from;
    bool fraction = false;
    if (i < s.size()) { // the point
        plain += s[i++];
        int places = 0;
        for (; i < s.size(); ++i) {
            if (!is_digit(s[i]))
                return std::nullopt;
            plain += s[i];
            ++places;
            fraction = true;
        }
        // Places are counted as typed, trailing zeros included: "5.000" is refused where two are
        // allowed. A negative max_places sets no limit.
        if (rule.max_places >= 0 && places > rule.max_places)
            return std::nullopt;
    }
    if (!whole && !fraction)
        return std::nullopt;
    const double v = std::strtod(plain.c_str(), nullptr);
    if (!std::isfinite(v))
        return std::nullopt;
    return v == 0.0 ? 0.0 : v; // "-0" is zero, never a negative zero shown back
}

// Digits only, with no sign and no blanks stripped. Eighteen digits always fit in 64 bits, which
// is why the result of from_chars needs no check; raising the limit would end that.
std::optional<std::int64_t> read_id(std::string_view text) {
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    for (char c : text)
        if (!is_digit(c))
            return std::nullopt;
    std::int64_t out = 0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

std::optional<std::int64_t> read_typed_whole(std::string_view text, bool sign) {
    read_probe::note(text, read_probe::COUNT, sign);
    if (text.size() > 80)
        return std::nullopt;
    const std::string s = text::strip(text);
    std::size_t i = 0;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        if (!sign)
            return std::nullopt;
        ++i;
    }
    const std::size_t digits = s.size() - i;
    // Leading zeros count toward the eighteen digits. Within that limit the number can't overflow,
    // nor can turning it negative at the end.
    if (digits == 0 || digits > 18)
        return std::nullopt;
    for (std::size_t j = i; j < s.size(); ++j)
        if (!is_digit(s[j]))
            return std::nullopt;
    std::int64_t out = 0;
    auto res = std::from_chars(s.data() + i, s.data() + s.size(), out);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size())
        return std::nullopt;
    return s[0] == '-' ? -out : out;
}

// Peels the marks off the front and back first, remembering only whether the amount is negative,
// then reads what is left as an unsigned number. "($1,234.50)" loses its brackets and turns
// negative, loses the "$", becomes "1234.50" in `plain` and comes back as -1234.5.
std::optional<double> read_amount(std::string_view text, const AmountForm& form) {
    const bool bounded = form.max_length != std::string_view::npos;
    // The length is judged before stripping too, so a box of blanks is never copied whole.
    if (bounded && text.size() > form.max_length * 4)
        return std::nullopt;
    const std::string stripped = text::strip(text);
    if (bounded && stripped.size() > form.max_length)
        return std::nullopt;
    std::string_view t = stripped;
    auto blanks = [&t] {
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
            t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
            t.remove_suffix(1);
    };
    // Every mark of a negative turns the amount over once: "(-5.00)" is 5.00, as the file meant
    // a reversal of a reversal.
    bool negative = false;
    // A trailing minus, "5.00-", is taken only here, before the brackets are opened, so "(5.00-)"
    // and "(5.00)-" are both refused.
    if (form.accounting && t.size() > 1 && t.back() == '-' && t.front() != '(') {
        negative = true;
        t.remove_suffix(1);
    }
    bool dollar = false, sign = false, bracket = false;
    // Each kind of mark is taken once, in any order, so "-$5", "$-5" and "$(5)" all read when the
    // form allows them, while a second "$" or sign is left for whole_part to refuse. Each pass
    // uses up a mark or ends the loop.
    for (;;) {
        blanks();
        if (t.empty())
            return std::nullopt;
        const char c = t.front();
        if (c == '$' && form.dollar_sign && !dollar) {
            dollar = true;
            t.remove_prefix(1);
        } else if (((c == '-' && form.minus) || (c == '+' && form.plus)) && !sign) {
            sign = true;
            negative ^= c == '-';
            t.remove_prefix(1);
        } else if (c == '(' && form.accounting && !bracket && t.size() >= 2 && t.back() == ')') {
            bracket = true;
            negative = !negative;
            t = t.substr(1, t.size() - 2);
        } else {
            break;
        }
    }

    std::string plain;
    std::size_t i = 0;
    bool grouped = false;
    if (!whole_part(t, i, ".eE", true, form.blank_groups, plain, grouped))
        return std::nullopt;
    const bool whole = !plain.empty();
    const bool zero_whole = plain.find_first_not_of('0') == std::string::npos;
    int places = 0;
    if (i < t.size() && t[i] == '.') {
        plain += t[i++];
        for (; i < t.size() && is_digit(t[i]); ++i) {
            plain += t[i];
            ++places;
        }
    }
    if (!whole && places == 0)
        return std::nullopt;
    if (form.max_places >= 0 && places > form.max_places)
        return std::nullopt;
    bool small_exponent = false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        // Digit groups and an exponent don't mix: "1,234e3" is refused even where the form allows
        // exponents.
        if (!form.exponent || grouped)
            return std::nullopt;
        plain += 'e';
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            small_exponent = t[i] == '-';
            plain += t[i++];
        }
        const std::size_t first = i;
        for (; i < t.size() && is_digit(t[i]); ++i)
            plain += t[i];
        if (i == first)
            return std::nullopt;
    }
    if (i != t.size())
        return std::nullopt;
    // from_chars reads in the C locale whatever the process's is.
    double v = 0;
    const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), v);
    if (res.ptr != plain.data() + plain.size())
        return std::nullopt;
    if (res.ec == std::errc::result_out_of_range) {
        if (!small_exponent && !zero_whole)
            return std::nullopt; // too large for any figure
        v = 0;                   // too small to hold: it is nothing
    } else if (res.ec != std::errc() || !std::isfinite(v)) {
        return std::nullopt;
    }
    if (negative)
        v = -v;
    return v == 0.0 ? 0.0 : v; // "-0" is zero, never a negative zero shown back
}

// Tells whether a refused amount would read with its points and commas swapped. "12,50" does, as
// "12.50"; "1,234" doesn't count, since it already reads as 1234.
bool decimal_comma(std::string_view text, const AmountForm& form) {
    if (text.find(',') == std::string_view::npos || text.size() > 400 || read_amount(text, form))
        return false;
    // Points and commas swapped: "1.234,56" is "1,234.56" written the other way.
    std::string swapped(text);
    for (char& c : swapped)
        c = c == ',' ? '.' : c == '.' ? ',' : c;
    AmountForm plain = form;
    // Without this "1,5e3" would pass as "1.5e3"; only plain figures count as written with a
    // decimal comma.
    plain.exponent = false;
    return read_amount(swapped, plain).has_value();
}

double to_number(const json& v) {
    if (auto d = read_number(v))
        return *d;
    throw std::invalid_argument("could not convert to a number: " + v.dump());
}

// Only null and the empty string stand for zero. A string of blanks isn't empty, so it goes on to
// to_number and throws, as other unreadable text does.
double number_or_zero(const json& v) {
    if (v.is_null())
        return 0.0;
    if (v.is_string() && v.get_ref<const std::string&>().empty())
        return 0.0;
    return to_number(v);
}

std::optional<double> number_or_none(const json& v) {
    if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()))
        return std::nullopt;
    return to_number(v);
}

// Judges the JSON type alone: the string "5" and a boolean are no numbers here, though read_number
// converts both.
bool is_number(const json& v) {
    return v.is_number();
}

// Fractions are cut toward zero, 2.9 to 2 and -2.9 to -2, but only for JSON numbers: the string
// "2.9" gives 0. A caller can't tell an unreadable value from a real zero.
std::int64_t whole_number(const json& v) {
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_number_unsigned())
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    if (v.is_number_float()) {
        double d = v.get<double>();
        // The bound lies just under the 64-bit limit, as casting a double beyond that limit is
        // undefined; infinities and "not a number" give 0 as well.
        if (!std::isfinite(d) || std::fabs(d) > 9e18)
            return 0;
        return static_cast<std::int64_t>(std::trunc(d));
    }
    if (v.is_string()) {
        std::string s = text::strip(v.get_ref<const std::string&>());
        std::int64_t out = 0;
        const char* b = s.data();
        const char* e = s.data() + s.size();
        if (b != e && *b == '+')
            ++b;
        auto res = std::from_chars(b, e, out);
        if (res.ec != std::errc() || res.ptr != e)
            return 0;
        return out;
    }
    return 0;
}

// Zero and whatever is empty are false. Text is judged by its length, so "0" and "false" are true.
bool truthy(const json& v) {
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
        return !v.get_ref<const std::string&>().empty();
    case json::value_t::array:
    case json::value_t::object:
        return !v.empty();
    // Binary and discarded values end up here.
    default:
        return true;
    }
}

} // namespace tw::numbers

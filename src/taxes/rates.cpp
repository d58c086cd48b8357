/*
 * Converts rates between what a user types, such as 0.0417 or 1/24, and the stored decimal.
 * `parse_rate` goes inward and throws UserError with a message carrying the field's label;
 * `format_rate` and `per_hours` go outward. The outward pair and `one_over` share
 * `one_over_value`, which recognises a decimal that is nearly one over a whole number.
 */
#include "taxes/rates.hpp"

#include "core/errors.hpp"
#include "core/pyjson.hpp"
#include "core/text.hpp"
#include "taxes/number_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <regex>

namespace tw::rates {

namespace {

using json = nlohmann::ordered_json;

// Group 1 is the number and group 2 the optional denominator. Signs and exponents do not match, so
// "1e-3" is refused.
const std::regex& rate_pattern() {
    static const std::regex re(R"(^\s*(\d+(?:\.\d*)?|\.\d+)\s*(?:/\s*(\d+(?:\.\d*)?|\.\d+)\s*)?$)");
    return re;
}

const std::regex& negative_denominator() {
    static const std::regex re(R"(^[^/]*/\s*-)");
    return re;
}

// Python's round(x, n): the nearest n-place decimal of the exact value (a tie to the even
// digit), read back as the nearest float. printf rounds exactly the same way.
double round_places(double x, int places) {
    if (!std::isfinite(x))
        return x;
    const std::string text = fmt::format("{:.{}f}", x, places);
    return number_text::read_float(text).value_or(x);
}

// Python's round(x) to a whole number: ties to even.
double round_even(double x) {
    const double r = std::round(x);
    // std::round takes ties away from zero, so halves are handled apart: 2.5 gives 2 * round(1.25)
    // = 2, and 3.5 gives 2 * round(1.75) = 4.
    if (std::fabs(x - std::trunc(x)) == 0.5)
        return 2.0 * std::round(x / 2.0);
    return r;
}

std::optional<double> one_over_value(double v, double tol) {
    // Written as a negation so that NaN is refused too.
    if (!(v > 0.0) || v > 1.0)
        return std::nullopt;
    const double n = round_even(1.0 / v);
    // With a tolerance of 1e-07, 0.04166667 gives 24, being about 3e-09 from 1/24. 0.0417 also
    // rounds to 24 but is about 3e-05 away, so it gives nothing.
    if (n >= 1.0 && std::fabs(v - 1.0 / n) <= tol * std::max(1.0, v))
        return n;
    return std::nullopt;
}

// Whole numbers beyond what a long long holds are treated as no match.
std::optional<long long> as_whole(std::optional<double> n) {
    if (!n || *n >= 9.2e18)
        return std::nullopt;
    return static_cast<long long>(*n);
}

}  // namespace

std::optional<double> parse_rate(std::string_view text, std::string_view label, bool allow_blank) {
    std::string s;
    // Commas are dropped wherever they stand, so "1,000" reads as 1000.
    for (char c : text::strip(text))
        if (c != ',')
            s += c;
    const std::string name(label);
    if (s.empty()) {
        if (allow_blank)
            return std::nullopt;
        throw UserError(name + " is required. Type a number like 0.0417 or a fraction like 1/24.");
    }
    if (s.front() == '-')
        throw UserError(name + " cannot be negative.");
    const std::string not_positive =
        name + ": the number after the \"/\" must be greater than 0 (got \"" + s + "\").";
    // Must come before the full match, which allows no sign and would answer "1/-24" with the
    // general message.
    if (std::regex_search(s, negative_denominator()))
        throw UserError(not_positive);
    std::smatch m;
    if (!std::regex_match(s, m, rate_pattern()))
        throw UserError(name + " must be a number like 0.0417 or a fraction like 1/24 (got \"" +
                        s + "\").");
    // The pattern admits only text that `read_float` accepts, so the dereference always has a
    // value.
    const double num = *number_text::read_float(std::string_view(m[1].str()));
    if (!m[2].matched)
        return round_places(num, PLACES);
    const double den = *number_text::read_float(std::string_view(m[2].str()));
    // "1/0" fits the pattern, so zero has to be caught here, before the division.
    if (den <= 0.0)
        throw UserError(not_positive);
    return round_places(num / den, PLACES);
}

std::optional<long long> one_over(const json& value, double tol) {
    const auto v = number_text::read_number(value);
    if (!v)
        return std::nullopt;
    return as_whole(one_over_value(*v, tol));
}

std::string format_rate(const json& value) {
    if (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty()))
        return "";
    const auto v = number_text::read_number(value);
    // Unreadable text is shown as stored, and other non-numeric values as JSON.
    if (!v)
        return value.is_string() ? value.get<std::string>() : pyjson::dumps(value);
    const auto n = as_whole(one_over_value(*v, 1e-07));
    // Excludes 1, so a rate of 1 shows as "1" and not "1/1".
    if (n && *n > 1)
        return fmt::format("1/{}", *n);
    return fmt::format("{:.10g}", *v);
}

// The reciprocal of the rate: 0.04166667 gives "24", while 0.0417 is no close match and gives
// "23.98". Zero, negative or unreadable values give "".
std::string per_hours(const json& value) {
    const auto v = number_text::read_number(value);
    if (!v || !(*v > 0.0))
        return "";
    if (const auto n = as_whole(one_over_value(*v, 1e-07)))
        return std::to_string(*n);
    return fmt::format("{:.4g}", 1.0 / *v);
}

}  // namespace tw::rates

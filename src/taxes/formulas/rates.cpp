#include "taxes/formulas/rates.hpp"

#include "core/box_text.hpp"
#include "core/comma_rule.hpp"
#include "core/errors.hpp"
#include "core/json_value.hpp"
#include "core/numbers.hpp"
#include "core/read_probe.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tw::rates {

namespace {

using json = nlohmann::ordered_json;

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

void skip_space(std::string_view s, std::size_t& i) {
    while (i < s.size() && is_space(s[i]))
        ++i;
}

// One number of the rate grammar at s[i] ("5", "5.", "0.0417", ".5"; no sign, no exponent).
std::optional<std::string_view> take_number(std::string_view s, std::size_t& i) {
    const std::size_t start = i;
    while (i < s.size() && is_digit(s[i]))
        ++i;
    const bool whole = i > start;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const std::size_t frac = i;
        while (i < s.size() && is_digit(s[i]))
            ++i;
        if (!whole && i == frac)
            return std::nullopt;
    } else if (!whole) {
        return std::nullopt;
    }
    return s.substr(start, i - start);
}

// The numerator and, for a fraction, the denominator of a rate text; nothing when the text is
// outside the grammar. Read by hand rather than by a regular expression so that no length of
// typed text can exhaust the stack.
std::optional<std::pair<std::string_view, std::optional<std::string_view>>>
split_rate(std::string_view s) {
    std::size_t i = 0;
    skip_space(s, i);
    const auto num = take_number(s, i);
    if (!num)
        return std::nullopt;
    skip_space(s, i);
    std::optional<std::string_view> den;
    if (i < s.size() && s[i] == '/') {
        ++i;
        skip_space(s, i);
        den = take_number(s, i);
        if (!den)
            return std::nullopt;
        skip_space(s, i);
    }
    if (i != s.size())
        return std::nullopt;
    return std::make_pair(*num, den);
}

// Whether the first "/" is followed, after optional space, by a minus sign.
bool negative_denominator(std::string_view s) {
    std::size_t i = s.find('/');
    if (i == std::string_view::npos)
        return false;
    ++i;
    skip_space(s, i);
    return i < s.size() && s[i] == '-';
}

std::optional<double> one_over_value(double v, double tol) {
    if (!(v > 0.0) || v > 1.0)
        return std::nullopt;
    const double n = rounding::half_even_on_binary(1.0 / v, 0);
    if (n >= 1.0 && std::fabs(v - 1.0 / n) <= tol * std::max(1.0, v))
        return n;
    return std::nullopt;
}

// Whether every comma of the numbers of `s` stands between thousands ("1,000/24,000"): a comma
// standing for the decimal point ("12,50") would read as a hundred times the rate.
bool thousands_commas_only(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (!is_digit(s[i]) && s[i] != ',') {
            ++i;
            continue;
        }
        // One run of digits and commas: the whole part of a number.
        const std::size_t start = i;
        while (i < s.size() && (is_digit(s[i]) || s[i] == ','))
            ++i;
        const std::string_view run = s.substr(start, i - start);
        if (run.find(',') == std::string_view::npos)
            continue;
        const bool after_point = start > 0 && s[start - 1] == '.';
        const std::size_t first = run.find(',');
        if (after_point || first == 0 || first > 3)
            return false;
        for (std::size_t c = first; c < run.size(); c += 4)
            if (run[c] != ',' || c + 4 > run.size() ||
                run.substr(c + 1, 3).find(',') != std::string_view::npos)
                return false;
    }
    return true;
}

// Whole numbers beyond what a long long holds are treated as no match.
std::optional<long long> as_whole(std::optional<double> n) {
    if (!n || *n >= 9.2e18)
        return std::nullopt;
    return static_cast<long long>(*n);
}

} // namespace

std::optional<double> parse_rate(std::string_view text, std::string_view label, bool allow_blank) {
    // The reader of a typed accrual rate: the form-wide test asks which reader a box reached.
    read_probe::note(text, read_probe::ANY_NUMBER);
    const std::string name(label);
    const std::string typed = text::strip(text);
    if (!thousands_commas_only(typed))
        throw UserError(name + " must be a number like 0.0417 or a fraction like 1/24. " +
                        std::string(numbers::DECIMAL_COMMA_RULE));
    std::string s;
    for (char c : typed)
        if (c != ',')
            s += c;
    if (s.empty()) {
        if (allow_blank)
            return std::nullopt;
        throw UserError(name + " is required. Type a number like 0.0417 or a fraction like 1/24.");
    }
    if (s.front() == '-')
        throw UserError(name + " cannot be negative.");
    const std::string not_positive =
        name + ": the number after the \"/\" must be greater than 0 (got \"" + s + "\").";
    if (negative_denominator(s))
        throw UserError(not_positive);
    const auto parts = split_rate(s);
    const std::string not_a_number =
        name + " must be a number like 0.0417 or a fraction like 1/24 (got \"" + s + "\").";
    if (!parts)
        throw UserError(not_a_number);
    const auto typed_num =
        numbers::read_typed(parts->first, {.max_length = std::string_view::npos});
    if (!typed_num)
        throw UserError(not_a_number);
    const double num = *typed_num;
    double rate = num;
    if (parts->second) {
        const auto typed_den =
            numbers::read_typed(*parts->second, {.max_length = std::string_view::npos});
        if (!typed_den)
            throw UserError(not_a_number);
        const double den = *typed_den;
        if (den <= 0.0)
            throw UserError(not_positive);
        rate = num / den;
    }
    // Digits beyond a double's range read as infinity, which no stored document can hold.
    if (!std::isfinite(rate))
        throw UserError(not_a_number);
    return rounding::half_even_on_binary(rate, PLACES);
}

std::optional<long long> one_over(const json& value, double tol) {
    const auto v = numbers::read_number(value);
    if (!v)
        return std::nullopt;
    return as_whole(one_over_value(*v, tol));
}

std::string format_rate(const json& value) {
    if (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty()))
        return "";
    const auto v = numbers::read_number(value);
    if (!v)
        return value.is_string() ? value.get<std::string>() : stored_json::dumps(value);
    // "1/N" only for 1/N itself, as a fraction is read (to PLACES places) or figured, so a box
    // drawn with it and sent back keeps the rate stored; a rate merely near 1/N ("1/30" drawn
    // for 0.03333334) with every place it holds.
    const auto n = as_whole(one_over_value(*v, 1e-07));
    if (n && *n > 1 &&
        (1.0 / double(*n) == *v || rounding::half_even_on_binary(1.0 / double(*n), PLACES) == *v))
        return fmt::format("1/{}", *n);
    return box_text::figure(*v);
}

std::string per_hours(const json& value) {
    const auto v = numbers::read_number(value);
    if (!v || !(*v > 0.0))
        return "";
    if (const auto n = as_whole(one_over_value(*v, 1e-07)))
        return std::to_string(*n);
    return fmt::format("{:.4g}", 1.0 / *v);
}

} // namespace tw::rates

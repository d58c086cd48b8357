#include "core/cents.hpp"

#include <cmath>

#include "core/decimal.hpp"

namespace tw::cents {

bool whole_cents(double x) {
    if (!std::isfinite(x))
        return false;
    const std::string t = numbers::shortest_text(x);
    // The shortest text is plain digits and a point, or a number with an exponent.
    if (t.find_first_of("eE") != std::string::npos) {
        bool negative = false;
        std::string digits;
        long exp = 0;
        if (!numbers::split_decimal(t, negative, digits, exp))
            return false;
        return exp >= -2 || digits.find_first_not_of('0') == std::string::npos;
    }
    const auto dot = t.find('.');
    return dot == std::string::npos || t.size() - dot - 1 <= 2;
}

std::optional<double> file_cents(double x) {
    if (whole_cents(x))
        return x;
    if (!std::isfinite(x) || std::fabs(x) >= 1e13)
        return std::nullopt;
    // The nearest cent, on the exact decimal value; then how far the number is from it.
    const double cent = rounding::exact(2, {x}) + 0.0;
    const double ulp = std::nextafter(std::fabs(cent), HUGE_VAL) - std::fabs(cent);
    if (!whole_cents(cent) || std::fabs(x - cent) > 16 * ulp)
        return std::nullopt;
    return cent;
}

Reading read(std::string_view text, const numbers::AmountForm& form) {
    const auto x = numbers::read_amount(text, form);
    if (!x)
        return {std::nullopt,
                numbers::decimal_comma(text, form) ? Refusal::decimal_comma : Refusal::not_amount};
    if (!whole_cents(*x))
        return {std::nullopt, Refusal::finer};
    return {x, Refusal::none};
}

std::string finer_sentence(std::string_view label) {
    return std::string(label) +
           " must be in dollars and cents, at most two places after the point, like 2.68.";
}

} // namespace tw::cents

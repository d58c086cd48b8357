/*
 * Turns the text of a quantity box into a number or a refusal sentence. The sentence is built
 * first, from the box's own unit, limit and options. The stripped text is then tried as a plain
 * number, and as hours and minutes only if that fails. Limit and places are checked last, on the
 * number itself, so both readings pass the same checks.
 */
#include "core/quantity.hpp"

#include <cmath>

#include "core/comma_rule.hpp"
#include "core/numbers.hpp"
#include "core/read_probe.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"

namespace tw::quantity {

namespace {

const char* unit_words(Unit unit) {
    switch (unit) {
    case Unit::hours:
        return "a number of hours";
    case Unit::days:
        return "a number of days";
    case Unit::weeks:
        return "a number of weeks";
    case Unit::miles:
        return "a number of miles";
    }
    return "a number";
}

// "7:30": whole hours, a colon, two digits of minutes from 00 to 59.
std::optional<double> hours_and_minutes(std::string_view t) {
    const std::size_t colon = t.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || t.size() != colon + 3)
        return std::nullopt;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (i != colon && !(t[i] >= '0' && t[i] <= '9'))
            return std::nullopt;
    // With two hour digits, nine times the first is added to the one already counted, making ten:
    // "12:30" gives 1 + 9 + 2 = 12.
    const int h = t[0] - '0' + (colon == 2 ? 9 * (t[0] - '0') + (t[1] - '0') : 0);
    const int m = (t[colon + 1] - '0') * 10 + (t[colon + 2] - '0');
    if (m > 59)
        return std::nullopt;
    return h + m / 60.0;
}

} // namespace

Reading read_box(std::string_view typed, const Box& box) {
    read_probe::note(typed, read_probe::QUANTITY, true);
    const std::string why = std::string("type ") + unit_words(box.unit) + " from 0 to " +
                            text::group_thousands(numbers::shortest_text(box.most)) +
                            (box.cents ? ", with at most two places after the point" : "") +
                            (box.minutes ? ", or hours and minutes like 7:30" : "") + ".";
    const std::string t = typed.size() <= 400 ? text::strip(typed) : std::string(typed);
    if (t.empty())
        return {0.0, {}};
    auto v = numbers::read_typed(t, {.sign = true, .thousands = true});
    if (!v && box.minutes)
        v = hours_and_minutes(t);
    if (!v) {
        constexpr numbers::AmountForm comma_form{.minus = true, .plus = true, .dollar_sign = false};
        return {std::nullopt, numbers::with_comma_rule(why, t, comma_form)};
    }
    if (!std::isfinite(*v) || *v < 0.0 || *v > box.most)
        return {std::nullopt, why};
    // Places are judged on the value and not on the text: 7.500 passes as 7.5, while 7.125 rounds
    // to 7.12, differs and is refused.
    if (box.cents && rounding::half_even_on_binary(*v, 2) != *v)
        return {std::nullopt, why};
    return {*v == 0.0 ? 0.0 : *v, {}}; // "-0" is no quantity below 0
}

} // namespace tw::quantity

#include "web/fields.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "core/comma_rule.hpp"
#include "core/numbers.hpp"
#include "core/read_probe.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"
#include "engine/base/pay_schedule.hpp"

namespace tw::web::fields {

namespace {} // namespace

Field<std::int64_t> whole_number(std::string_view typed, const WholeNumberRule& rule) {
    read_probe::note(typed, read_probe::COUNT);
    std::string t(typed);
    if (t.empty() && rule.if_empty)
        t = *rule.if_empty;
    if (rule.strip)
        t = text::strip(t);
    if (!scan::all_digits(t) || t.size() > rule.max_digits)
        return Field<std::int64_t>::refused(rule.message);
    const std::string& out_of_range =
        rule.range_message.empty() ? rule.message : rule.range_message;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || v < rule.min || v > rule.max)
        return Field<std::int64_t>::refused(out_of_range);
    return {v, {}};
}

Field<double> number(std::string_view typed, const NumberRule& rule) {
    read_probe::note(typed, read_probe::ANY_NUMBER, rule.min < 0);
    std::string_view t = typed;
    const std::string stripped = t.size() <= 400 ? text::strip(t) : std::string(t);
    if (stripped.empty() && rule.if_empty)
        return {*rule.if_empty, {}};
    numbers::TypedNumber shape;
    shape.sign = rule.min < 0;
    shape.thousands = rule.thousands;
    shape.max_places = rule.max_places;
    std::string_view body = stripped;
    std::string unsigned_text;
    if (rule.dollar_sign) {
        // "$18.50" and "-$18.50": the sign stays where it was typed.
        const std::size_t at = !body.empty() && (body[0] == '-' || body[0] == '+') ? 1 : 0;
        if (body.size() > at && body[at] == '$') {
            unsigned_text = std::string(body.substr(0, at)) + std::string(body.substr(at + 1));
            body = unsigned_text;
        }
    }
    const auto v = numbers::read_typed(body, shape);
    if (!v) {
        // "12,5" is refused for its comma: the sentence says so, whatever box it was typed in.
        const numbers::AmountForm comma_form{.minus = shape.sign, .dollar_sign = rule.dollar_sign};
        return Field<double>::refused(numbers::with_comma_rule(rule.message, body, comma_form));
    }
    if (!(*v >= rule.min && *v <= rule.max))
        return Field<double>::refused(rule.range_message.empty() ? rule.message
                                                                 : rule.range_message);
    return {*v, {}};
}

Field<double> number(std::string_view typed, const std::string& message,
                     std::optional<double> if_empty) {
    NumberRule rule(-ANY_NUMBER_BOUND, ANY_NUMBER_BOUND, message);
    rule.if_empty = if_empty;
    return number(typed, rule);
}

Field<double> money(std::string_view typed, const cents::Box& box) {
    read_probe::note(typed, read_probe::DOLLARS, box.minus);
    auto read = cents::read_box(typed, box);
    if (!read)
        return Field<double>::refused(std::move(read.sentence));
    return {read.value, {}};
}

Field<engine::Date> date(std::string_view typed, const std::string& message) {
    if (typed.size() > 40)
        return Field<engine::Date>::refused(message);
    if (const auto d = dates::read_typed(text::strip(typed)))
        return {*d, {}};
    return Field<engine::Date>::refused(message);
}

Field<std::string> one_of(std::string_view typed, const Choices& choices,
                          const std::string& message) {
    for (const auto& [value, label] : choices)
        if (value == typed)
            return {value, {}};
    return Field<std::string>::refused(message);
}

} // namespace tw::web::fields

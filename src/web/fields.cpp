#include "web/fields.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <stdexcept>

#include "core/text.hpp"
#include "engine/base/pay_schedule.hpp"

namespace tw::web::fields {

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

Field<std::int64_t> whole_number(std::string_view typed, const WholeNumberRule& rule) {
    std::string t(typed);
    if (t.empty() && rule.if_empty)
        t = *rule.if_empty;
    if (rule.strip)
        t = text::strip(t);
    if (!all_digits(t) || t.size() > rule.max_digits)
        return Field<std::int64_t>::refused(rule.message);
    const std::string& out_of_range =
        rule.range_message.empty() ? rule.message : rule.range_message;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || v < rule.min || v > rule.max)
        return Field<std::int64_t>::refused(out_of_range);
    return {v, {}};
}

Field<double> number(std::string_view typed, const std::string& message,
                     std::optional<double> if_empty) {
    static const std::regex NUMBER(R"([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)");
    const std::string s = text::strip(typed);
    if (s.empty() && if_empty)
        return {*if_empty, {}};
    if (!std::regex_match(s, NUMBER))
        return Field<double>::refused(message);
    double v = std::strtod(s.c_str(), nullptr);
    if (!std::isfinite(v))
        return Field<double>::refused(message);
    return {v, {}};
}

Field<double> money(std::string_view typed, const std::string& message) {
    static const std::regex AMOUNT(R"(-?(\d+(\.\d{0,2})?|\.\d{1,2}))");
    const std::string s = text::strip(typed);
    if (!std::regex_match(s, AMOUNT))
        return Field<double>::refused(message);
    double v = std::strtod(s.c_str(), nullptr);
    if (!std::isfinite(v))
        return Field<double>::refused(message);
    return {v, {}};
}

Field<engine::Date> date(std::string_view typed, const std::string& message) {
    try {
        return {engine::parse_date(text::strip(typed)), {}};
    } catch (const std::invalid_argument&) {
        return Field<engine::Date>::refused(message);
    }
}

Field<std::string> one_of(std::string_view typed, const Choices& choices,
                          const std::string& message) {
    for (const auto& [value, label] : choices)
        if (value == typed)
            return {value, {}};
    return Field<std::string>::refused(message);
}

} // namespace tw::web::fields

/*
 * Turns numbers and JSON values into the text of a box, and percentages back into fractions.
 * Everything starts from the shortest decimal text that reads back as the same number, and
 * percentages move the point in that text instead of multiplying. That avoids binary rounding:
 * 0.07 * 100 gives 7.000000000000001, while moving the point gives "7".
 */
#include "core/box_text.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace tw::box_text {
namespace {

// The shortest plain decimal text that reads back as exactly `x`.
std::string plain(double x) {
    // Negative zero compares equal too, so it shows as "0" and not "-0".
    if (x == 0.0)
        return "0";
    // Fixed notation has no exponent: the largest double takes 309 digits and the smallest ones
    // over 320 characters.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string();
}

// `text` (plain decimals, maybe signed) with its point moved `by` places, right when positive.
std::string shifted(const std::string& text, int by) {
    std::string sign, digits = text;
    if (!digits.empty() && digits.front() == '-') {
        sign = "-";
        digits.erase(0, 1);
    }
    std::size_t point = digits.find('.');
    if (point == std::string::npos)
        point = digits.size();
    else
        digits.erase(point, 1);
    // For "0.075" moved by 2, digits are "0075" and at is 3: "007" and "5" give "7.5". For "7.5"
    // moved by -2, at is -1, two zeros go in front, and "0" and "075" give "0.075".
    long at = long(point) + by;
    while (at <= 0) {
        digits.insert(0, "0");
        ++at;
    }
    while (at > long(digits.size()))
        digits.push_back('0');
    std::string whole = digits.substr(0, std::size_t(at));
    std::string part = digits.substr(std::size_t(at));
    while (!part.empty() && part.back() == '0')
        part.pop_back();
    const std::size_t lead = whole.find_first_not_of('0');
    whole = lead == std::string::npos ? "0" : whole.substr(lead);
    const std::string out = whole + (part.empty() ? "" : "." + part);
    return out == "0" ? out : sign + out;
}

} // namespace

std::string figure(double x) {
    return plain(x);
}

std::string figure(std::optional<double> x) {
    return x ? plain(*x) : std::string();
}

std::string text(const nlohmann::ordered_json& v) {
    if (v.is_null())
        return std::string();
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_number_float()) {
        const double x = v.get<double>();
        // No plain digits hold a NaN or an infinity; what the record says is shown.
        return std::isfinite(x) ? plain(x) : v.dump();
    }
    return v.dump();
}

std::string dollars(double x) {
    std::string s = plain(x);
    const std::size_t point = s.find('.');
    if (point == std::string::npos)
        return s + ".00";
    // Exactly one decimal: "12.5" becomes "12.50". Longer ones such as "12.345" stay unrounded.
    if (s.size() - point == 2)
        s += '0';
    return s;
}

std::string percent(double fraction) {
    return shifted(plain(fraction), 2);
}

double fraction_of_percent(double percent) {
    const std::string text = shifted(plain(percent), -2);
    double out = 0.0;
    // Reads the nearest double, so 7.5 gives the same value as 0.075 written in code.
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

} // namespace tw::box_text

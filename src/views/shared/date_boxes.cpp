#include "views/shared/date_boxes.hpp"

#include "core/dates.hpp"
#include "core/scan.hpp"

namespace tw::views {

namespace {

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string two(std::string_view digits) {
    return digits.size() == 1 ? "0" + std::string(digits) : std::string(digits);
}

// The day as YYYY-MM-DD text when the box holds a date in either form, real or not.
std::optional<std::string> shaped(std::string_view typed) {
    const std::string_view s = trimmed(typed);
    if (s.size() == 10 && s[4] == '-' && s[7] == '-') {
        if (scan::all_digits(s.substr(0, 4)) && scan::all_digits(s.substr(5, 2)) &&
            scan::all_digits(s.substr(8, 2)))
            return std::string(s);
        return std::nullopt;
    }
    // MM/DD/YYYY: exactly two slashes, month, day and year each of its own count of digits.
    const auto first = s.find('/');
    if (first == std::string_view::npos)
        return std::nullopt;
    const auto second = s.find('/', first + 1);
    if (second == std::string_view::npos || s.find('/', second + 1) != std::string_view::npos)
        return std::nullopt;
    const std::string_view month = s.substr(0, first);
    const std::string_view day = s.substr(first + 1, second - first - 1);
    const std::string_view year = s.substr(second + 1);
    if (!scan::all_digits(month) || !scan::all_digits(day) || !scan::all_digits(year) ||
        month.size() > 2 || day.size() > 2 || year.size() != 4)
        return std::nullopt;
    return std::string(year) + "-" + two(month) + "-" + two(day);
}

} // namespace

std::optional<std::string> typed_date(std::string_view typed) {
    const auto iso = shaped(typed);
    if (!iso)
        return std::nullopt;
    if (auto d = dates::read_typed_date(*iso))
        return dates::iso(*d);
    return std::nullopt;
}

std::string date_refusal(const std::string& label, std::string_view typed,
                         const std::string& example) {
    const auto iso = shaped(typed);
    if (!iso)
        return label + " must look like " + example;
    if (!dates::read_date(*iso))
        return label + " is not a day on the calendar; check the month and day";
    return label + " must be a date in the years " + std::to_string(dates::FIRST_TYPED_YEAR) +
           " to " + std::to_string(dates::LAST_TYPED_YEAR);
}

std::optional<std::string> typed_date_or_blank(std::string_view typed) {
    if (trimmed(typed).empty())
        return std::string();
    return typed_date(typed);
}

} // namespace tw::views

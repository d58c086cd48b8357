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

} // namespace

std::optional<std::string> typed_date(std::string_view typed) {
    const std::string_view s = trimmed(typed);
    if (s.size() == 10 && s[4] == '-' && s[7] == '-') {
        if (auto d = dates::read_date(s))
            return dates::iso(*d);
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
    const std::string iso = std::string(year) + "-" + two(month) + "-" + two(day);
    if (auto d = dates::read_date(iso))
        return dates::iso(*d);
    return std::nullopt;
}

std::optional<std::string> typed_date_or_blank(std::string_view typed) {
    if (trimmed(typed).empty())
        return std::string();
    return typed_date(typed);
}

} // namespace tw::views

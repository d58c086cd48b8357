// Readers of the company and employee columns the personal-day and birthday rules use. They tell
// a blank value (NULL or empty text: "not set") from 0, and refuse a value that can't be read
// rather than guess: a birthday paid on a wrong day is worse than a payroll that stops and says
// why.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "core/dates.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "store/db.hpp"

namespace tw::holidays::fields {

// NULL, empty text or a column the row doesn't have.
inline bool blank(const db::Row& row, std::string_view column) {
    if (!row.has(column) || row.is_null(column))
        return true;
    const auto& v = row[column];
    return std::holds_alternative<std::string>(v) && std::get<std::string>(v).empty();
}

// A number; blank reads as 0. Text that is no finite number is an error.
inline double number(const db::Row& row, std::string_view column) {
    if (blank(row, column))
        return 0.0;
    const double v = numbers::to_number(db::value_json(row[column]));
    if (!std::isfinite(v))
        throw std::invalid_argument("The " + std::string(column) + " is not a number.");
    return v;
}

// A whole number as Python's int() reads a stored value: a real is cut toward zero, text must be
// written as a whole number; blank gives `fallback`.
inline std::int64_t whole(const db::Row& row, std::string_view column, std::int64_t fallback) {
    if (blank(row, column))
        return fallback;
    const auto& v = row[column];
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    if (const auto* d = std::get_if<double>(&v)) {
        if (!std::isfinite(*d))
            throw std::invalid_argument("The " + std::string(column) + " is not a whole number.");
        return static_cast<std::int64_t>(std::trunc(*d));
    }
    if (auto n = numbers::read_int(db::value_text(v)))
        return *n;
    throw std::invalid_argument("The " + std::string(column) + " is not a whole number.");
}

// Python's truth of the value (NULL, 0 and empty text are false).
inline bool on(const db::Row& row, std::string_view column) {
    return !blank(row, column) && numbers::truthy(db::value_json(row[column]));
}

inline std::string text(const db::Row& row, std::string_view column) {
    return blank(row, column) ? std::string() : text::strip(db::value_text(row[column]));
}

// A YYYY-MM-DD date, a time after it ignored (dates kept by earlier software carry one); blank
// gives nothing, anything else must be such a date.
inline std::optional<dates::Date> date(const db::Row& row, std::string_view column) {
    const std::string t = text(row, column);
    if (t.empty())
        return std::nullopt;
    if (t.size() > 10 && (t[10] == ' ' || t[10] == 'T'))
        return dates::parse_date(t.substr(0, 10));
    return dates::parse_date(t);
}

inline int year_of(dates::Date d) {
    return static_cast<int>(std::chrono::year_month_day(d).year());
}

} // namespace tw::holidays::fields

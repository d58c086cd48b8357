// Typed readers for what a person types into a form box: each gives the value, or the one
// sentence the page shows for that box, so pages never parse text by hand.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/facts.hpp"

namespace tw::web::fields {

// One box read: the value, or the sentence naming what is wrong with it.
template <class T> struct Field {
    std::optional<T> value;
    std::string error; // empty when the value was read

    bool ok() const { return value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& operator*() const { return *value; }

    static Field refused(std::string why) { return Field{std::nullopt, std::move(why)}; }
};

struct WholeNumberRule {
    std::int64_t min = 0;
    std::int64_t max = std::numeric_limits<std::int64_t>::max();
    std::string message;       // not digits (and out of range, unless range_message is given)
    std::string range_message; // empty: `message`
    bool strip = true;         // white space at both ends ignored
    // Longer digit runs read as "not a whole number", however many leading zeros they carry.
    std::size_t max_digits = std::numeric_limits<std::size_t>::max();
    std::optional<std::string> if_empty; // the text an empty box stands for

    WholeNumberRule(std::int64_t min_value, std::int64_t max_value, std::string not_whole)
        : min(min_value), max(max_value), message(std::move(not_whole)) {}
    WholeNumberRule& out_of_range(std::string sentence) {
        range_message = std::move(sentence);
        return *this;
    }
    WholeNumberRule& as_typed() {
        strip = false;
        return *this;
    }
    WholeNumberRule& digits_at_most(std::size_t n) {
        max_digits = n;
        return *this;
    }
    WholeNumberRule& empty_means(std::string text) {
        if_empty = std::move(text);
        return *this;
    }
};

// Digits only (no sign), within [min, max].
Field<std::int64_t> whole_number(std::string_view typed, const WholeNumberRule& rule);

// Finite decimal text ("12", "-0.5", ".5", "1e3"), white space at both ends ignored;
// `if_empty` stands for a blank box when given.
Field<double> number(std::string_view typed, const std::string& message,
                     std::optional<double> if_empty = std::nullopt);

// An amount of dollars and cents: optional minus, digits, at most two after the point.
Field<double> money(std::string_view typed, const std::string& message);

// A YYYY-MM-DD calendar date, white space at both ends ignored.
Field<engine::Date> date(std::string_view typed, const std::string& message);

using Choices = std::vector<std::pair<std::string, std::string>>; // value, label

// One of the listed values, compared exactly.
Field<std::string> one_of(std::string_view typed, const Choices& choices,
                          const std::string& message);

} // namespace tw::web::fields

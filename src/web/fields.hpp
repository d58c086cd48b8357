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

#include "core/cents.hpp"
#include "core/dates.hpp"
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

// The bound of a number box no rule of its own bounds yet: larger than any hours, rate or
// amount a paycheck holds, small enough that no product of two such figures is infinite.
constexpr double ANY_NUMBER_BOUND = 999'999'999.0;

// What one number box accepts: the range its meaning gives, and the sentences it answers. A sign
// may be typed only when the range reaches below zero.
struct NumberRule {
    double min = -ANY_NUMBER_BOUND;
    double max = ANY_NUMBER_BOUND;
    std::string message;       // not a number (and out of range, unless range_message is given)
    std::string range_message; // empty: `message`
    std::optional<double> if_empty; // the value a blank box stands for
    bool thousands = false;         // "1,000.50" reads as 1000.5
    bool dollar_sign = false;       // "$18.50" reads as 18.5
    int max_places = -1;            // digits after the point; -1: any

    NumberRule(double min_value, double max_value, std::string not_a_number)
        : min(min_value), max(max_value), message(std::move(not_a_number)) {}
    NumberRule& out_of_range(std::string sentence) {
        range_message = std::move(sentence);
        return *this;
    }
    NumberRule& empty_means(double value) {
        if_empty = value;
        return *this;
    }
    NumberRule& with_thousands() {
        thousands = true;
        return *this;
    }
    NumberRule& with_dollar_sign() {
        dollar_sign = true;
        return *this;
    }
    NumberRule& places_at_most(int places) {
        max_places = places;
        return *this;
    }
};

// Decimal text ("12", "-0.5", ".5", "5.") within the rule's range, white space at both ends
// ignored. No exponent, underscore, "inf" or "nan": the value is always finite.
Field<double> number(std::string_view typed, const NumberRule& rule);

// The same within +/- ANY_NUMBER_BOUND, one sentence for every refusal.
Field<double> number(std::string_view typed, const std::string& message,
                     std::optional<double> if_empty = std::nullopt);

// An amount of dollars and cents in `box`, read as every box of dollars is (cents::read_box):
// "$1,234.50" taken, "2.675", "12,50", "1.5E+3" or other digits than 0 to 9 refused with the
// sentence that says what is wrong with what was typed, naming the box by its label.
Field<double> money(std::string_view typed, const cents::Box& box);

// The years a typed date may fall in.
constexpr int FIRST_YEAR = dates::FIRST_TYPED_YEAR;
constexpr int LAST_YEAR = dates::LAST_TYPED_YEAR;

// A YYYY-MM-DD calendar date from FIRST_YEAR to LAST_YEAR, white space at both ends ignored.
Field<engine::Date> date(std::string_view typed, const std::string& message);

using Choices = std::vector<std::pair<std::string, std::string>>; // value, label

// One of the listed values, compared exactly.
Field<std::string> one_of(std::string_view typed, const Choices& choices,
                          const std::string& message);

} // namespace tw::web::fields

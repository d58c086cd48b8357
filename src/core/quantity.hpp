// The one reader of a typed quantity that is no money: hours, days, weeks or miles. Every box of
// hours reads alike, so the same text gets the same reading and the same sentence wherever it is
// typed: the payroll grid, the paycheck calculator, a time-off request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::quantity {

enum class Unit { hours, days, weeks, miles };

// One box as a page reads it: its unit and the most its meaning gives.
struct Box {
    Unit unit = Unit::hours;
    double most = 0;      // the most it takes
    bool cents = false;   // at most two places after the point
    bool minutes = false; // "7:30" also read, as hours and two digits of minutes
};

struct Reading {
    std::optional<double> value;
    std::string sentence; // empty when the value was read: "type a number of hours from 0 to 168."

    explicit operator bool() const { return value.has_value(); }
};

// The box's quantity: blank is 0; a number from 0 to the box's most, a sign allowed ("-0" is 0),
// thousands commas in threes ("1,000"); anything else (an exponent, "$", other digits, a decimal
// comma, more places than the box takes) refused with the sentence saying what to type, and the
// comma rule after it where a comma stood for the point. A box of `minutes` also takes hours and
// minutes, "7:30" (minutes 00 to 59), as a clock's time is written. The sentence starts in lower
// case, for the page to put its label before it.
Reading read_box(std::string_view typed, const Box& box);

} // namespace tw::quantity

// The one reader of a typed amount of money: dollars and cents, never a fraction of a cent, and
// of a rate of dollars an hour, to four places. A typed value is read or refused, never rounded,
// so every box and every file cell that holds dollars takes "2.68" and refuses "2.675" with the
// same sentence.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/numbers.hpp"

namespace tw::cents {

// Why a typed amount was not read.
enum class Refusal {
    none,
    not_amount,    // not an amount in the form the box takes
    decimal_comma, // "12,5": its comma taken for the decimal point would read
    finer,         // an amount, but with more than two places after the point
};

struct Reading {
    std::optional<double> value;
    Refusal refusal = Refusal::none;

    explicit operator bool() const { return value.has_value(); }
};

// Whether `x` is a whole number of cents: its shortest decimal text has at most two places, so
// a spreadsheet's 2.6800000000000002 (the number 2.68 as the file stores it) is one.
bool whole_cents(double x);

// The whole cents a file's stored number holds: `x` itself when it is whole cents, else the
// nearest cent when `x` lies within a few units of its last binary place of it (a spreadsheet's
// sum 0.1 + 0.2, written 0.30000000000000004, is the 0.30 it shows); none otherwise.
std::optional<double> file_cents(double x);

// An amount written in `form` (numbers::read_amount) that is a whole number of cents.
Reading read(std::string_view text, const numbers::AmountForm& form = numbers::TYPED_AMOUNT);

// The sentence that refuses an amount with more than two places, `label` its box or column:
// "Amount must be in dollars and cents, at most two places after the point, like 2.68."
std::string finer_sentence(std::string_view label);

// The sentence that refuses `typed`, which read() in `form` refused: what is wrong with it in
// words a person can act on (a decimal comma, more than two places, digits other than 0 to 9,
// an exponent, a sign the box takes none of, more digits than any amount), `label` the box.
std::string refusal_sentence(std::string_view label, std::string_view typed,
                             const numbers::AmountForm& form = numbers::TYPED_AMOUNT);

// One box of dollars and cents as a page reads it: what it is called, and the range its
// meaning gives.
struct Box {
    std::string label{};              // "Amount per check", as its sentences name it
    double max = 0;                   // the most it takes
    double min = 0;                   // the least it takes (below zero only with `minus`)
    bool above_min = false;           // `min` itself refused too: "more than $0.00"
    bool minus = false;               // a "-" may be typed
    std::optional<double> if_empty{}; // what a blank box stands for; none: a blank is refused
    std::optional<double> stored{};   // the box's stored figure, taken back whatever its places
};

struct BoxReading {
    std::optional<double> value;
    std::string sentence; // empty when the value was read

    explicit operator bool() const { return value.has_value(); }
};

// The box's amount, or the one sentence refusing it: every box of dollars reads alike, so the
// same text gets the same reading and the same sentence wherever it is typed.
BoxReading read_box(std::string_view typed, const Box& box);

// A rate of dollars an hour in `box`, read as a box of dollars is ("$18.50", "1,250.00") but
// kept to four places after the point, as the pay figures read a rate: "15.1250" taken,
// "15.12345" refused; every other refusal says what is wrong with what was typed.
BoxReading read_rate_box(std::string_view typed, const Box& box);

} // namespace tw::cents

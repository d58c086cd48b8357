// Number helpers: the shortest text of a number, decimal text split into digits, Python's
// float()/int() readings of loose values, and a modulo whose result takes the divisor's sign.
// Rounding lives in core/rounding.hpp.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::numbers {

using json = nlohmann::ordered_json;

// The shortest decimal text that reads back as exactly `x` (std::to_chars form).
std::string shortest_text(double x);

// Splits decimal text into sign, digit string and decimal exponent so that the value is
// sign * digits * 10^exp. False on anything that is not a plain decimal number.
bool split_decimal(std::string_view s, bool& negative, std::string& digits, long& exp);

// A decimal number read strictly from text exactly as given: an optional sign, digits with at
// most one point, an optional exponent; no blanks, hex, "inf", "nan", underscores or locale
// marks. Empty when the text is longer than `max_length`, is no such number, or its value is
// not finite, so a reading can always be carried into a figure.
std::optional<double> read_decimal(std::string_view text, std::size_t max_length = 64);
// Python's float() of a loose value: numbers, true/false (1/0) and numeric text (surrounding
// whitespace allowed). Empty optional when it cannot be read.
std::optional<double> read_number(const json& v);

// Python's float() of text (surrounding whitespace allowed); empty optional when it cannot be read.
std::optional<double> read_float(std::string_view text);

// Python's int() of text: optional sign and decimal digits (one underscore allowed between two
// digits), surrounding whitespace allowed. Empty optional when it cannot be read or does not fit
// 64 bits, so a typed or stored value never throws on its way in.
std::optional<std::int64_t> read_int(std::string_view text);

// What a person may type for one number. Typed text is read strictly, unlike the stored
// values above: digits, at most one decimal point and, where allowed, a sign and commas
// between thousands. No exponent, underscore, "inf" or "nan", so every reading is finite.
struct TypedNumber {
    bool sign = false;      // a leading "-" or "+"
    bool thousands = false; // "1,000.50": commas exactly between groups of three digits
    int max_places = -1;    // digits after the point; -1: any
    // Longer text is no number anyone types: it is refused before it is read.
    std::size_t max_length = 40;
};

// A number as a person types it (white space at both ends ignored); empty when it isn't one.
std::optional<double> read_typed(std::string_view text, const TypedNumber& rule = {});

// A record's id as a page sends it (a list's choice, a hidden box, a part of an address): ASCII
// digits only, at most 18 of them, nothing around them; empty otherwise. An id is chosen, never
// typed as a figure, so it reports to no probe.
std::optional<std::int64_t> read_id(std::string_view text);

// A whole number as a person types it: digits only (a sign when `sign`), at most 18 of them,
// white space at both ends ignored; empty when it isn't one.
std::optional<std::int64_t> read_typed_whole(std::string_view text, bool sign = false);

// Where an amount of money is read and what may be written around it. Commas (and, in a
// file's cells, blanks) stand only between thousands, before groups of three digits of the
// whole part: "1,234.56" reads, "12,5", "100,00", "1.234,56" and "1,23,456" don't, as no
// comma is ever dropped or taken for a decimal point.
struct AmountForm {
    bool minus = false;        // a leading "-" (also after the "$")
    bool plus = false;         // a leading "+"
    bool dollar_sign = true;   // "$12.50", "$ 1,234", "-$5"
    bool accounting = false;   // "(12.00)" and "12.00-": an old program's negative
    bool blank_groups = false; // "1 234.50": a blank between thousands
    bool exponent = false;     // "1.5E+3", as a spreadsheet may write a figure
    int max_places = -1;       // digits after the point; -1: any
    // Longer text is no amount anyone types: it is refused before it is read.
    std::size_t max_length = 40;
};

// What a box of dollars takes: "$1,234.56" and no sign.
inline constexpr AmountForm TYPED_AMOUNT{};
// What a cell of an uploaded table takes: signs, "$", parentheses and a trailing minus, blanks
// between thousands, an exponent, any length.
inline constexpr AmountForm FILE_AMOUNT{.minus = true,
                                        .plus = true,
                                        .dollar_sign = true,
                                        .accounting = true,
                                        .blank_groups = true,
                                        .exponent = true,
                                        .max_length = std::string_view::npos};

// An amount written in `form` (white space at both ends ignored): always finite, never a
// negative zero; empty when the text isn't one.
std::optional<double> read_amount(std::string_view text, const AmountForm& form = TYPED_AMOUNT);

// Whether text refused as an amount would read as one with its comma taken as the decimal
// point ("12,5", "100,00", "1.234,56"): the sentence that refuses it can say why.
bool decimal_comma(std::string_view text, const AmountForm& form = TYPED_AMOUNT);

// Like read_number but throws std::invalid_argument naming the value when it cannot be read.
double to_number(const json& v);

// "A number, empty = 0": null, absent or empty text reads as 0; anything else must read.
double number_or_zero(const json& v);

// "A number, empty = none": null, absent or empty text gives nothing (no limit, no rate);
// anything else must read, so 0 stays a value of its own.
std::optional<double> number_or_none(const json& v);

// Whether `v` is a JSON number (integer or float), not a boolean.
bool is_number(const json& v);

// The whole-number reading of a year-like value: an integer, a float cut toward zero, numeric
// text; 0 when missing, empty or unreadable.
std::int64_t whole_number(const json& v);

// Python's truthiness of a JSON value (null, false, 0, 0.0, "", [] and {} are false).
bool truthy(const json& v);

// x mod m with the result between 0 and m-1 also for negative x (m > 0).
inline std::int64_t pymod(std::int64_t x, std::int64_t m) {
    std::int64_t r = x % m;
    return r < 0 ? r + m : r;
}

} // namespace tw::numbers

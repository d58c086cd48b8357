// Numbers read from tax-table values and typed text the way the stored documents were made:
// Python's float() for text, truthiness, and whole-number years. Shared by the tax-table
// helpers until the core number module offers the same readers.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace tw::number_text {

using json = nlohmann::ordered_json;

// Text read as Python's float() reads it (surrounding space, sign, "_" between digits,
// exponent, inf/nan); nothing when it is not a number. Never reads hexadecimal.
std::optional<double> read_float(std::string_view text);

// A document value read as a float: numbers, booleans (0/1) and numeric text; else nothing.
std::optional<double> read_number(const json& value);

// Python truthiness of a document value (null, false, 0, "", [] and {} are false).
bool truthy(const json& value);

// A value as a whole number: integers as they are, floats cut to their whole part, numeric
// text converted; 0 for anything else (missing, null, boolean, unreadable, out of range).
long long whole_number(const json& value);

// Document values compared as Python compares them: numbers by value (400 == 400.0, true == 1),
// records whatever their key order, lists element by element.
bool py_equal(const json& a, const json& b);

}  // namespace tw::number_text

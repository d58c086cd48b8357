// JSON text exactly as the stored files and records expect it: Python's json.dumps forms
// (", " and ": " separators, ASCII-only output, floats in their shortest form keeping ".0"),
// and a reader that refuses what the stored files never hold.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "core/grid.hpp"

namespace tw::stored_json {

using json = nlohmann::ordered_json;

struct DumpOptions {
    int indent = -1;          // -1: one line; 0 or more: one member per line, indented that far
    bool ensure_ascii = true; // escape every non-ASCII character as \uXXXX
    bool sort_keys = false;
};

// The text Python's json.dumps would give for `value`.
std::string dumps(const json& value, const DumpOptions& options = {});
// A string as dumps writes it, appended to `out`: for writers of large arrays of text that
// write them piece by piece instead of building the whole value first.
void append_string(std::string& out, std::string_view text, bool ensure_ascii = true);

// A float as Python's repr writes it ("1.0", "0.1", "1e+16", "1e-05", "inf", "nan").
std::string float_repr(double value);

// Parses JSON text; refuses a leading byte-order mark, non-finite numbers and nesting deeper
// than `max_depth`, each with std::invalid_argument.
json loads(std::string_view text, int max_depth = 512);

// The rows of an array of arrays of strings (what a writer of append_string makes of a table),
// read straight into a grid: never a value of millions of strings. None when the text is any
// other JSON, or none.
std::optional<Grid> string_rows(std::string_view text);

} // namespace tw::stored_json

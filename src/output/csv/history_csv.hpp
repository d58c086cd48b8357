// The change history as a CSV file: ten columns under a fixed header, each text guarded so that
// no spreadsheet reads it as a formula.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tw::csv {

// One record's ten fields, in the order of the header.
using HistoryRecord = std::array<std::string, 10>;

// The header record, CRLF included.
std::string history_header();
// One record, CRLF included.
std::string history_record(const HistoryRecord& fields);

// A text as a history cell holds it: a leading apostrophe when it begins with "=", "+", "-",
// "@", a tab or a carriage return, except a plain negative amount ("-12.50", "-7").
std::string history_cell(std::string_view text);

} // namespace tw::csv

// A report (company, title, subtitle, sections, notes) as an Excel workbook of one sheet, laid out
// row for row as its CSV: numbers stay numbers so the sheet can add them up, and a text that looks
// like a formula ("=HYPERLINK(...)") is a text cell in the Text format, which no spreadsheet runs.
//
// A report with `raw_rows` is a sheet to fill in and read back instead: exactly those rows from
// the first row down (numbers as number cells with two decimals, empty text and null as empty
// cells, anything else as text), nothing added, on a sheet named after the title, columns sized
// to their contents, printed landscape one page wide.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tw::xlsx {

// The .xlsx bytes. The workbook's creation time is fixed so the same report gives the same file.
std::string report_workbook(const nlohmann::ordered_json& report);

} // namespace tw::xlsx

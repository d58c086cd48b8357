// A report (company, title, subtitle, sections, notes) as CSV text, laid out row for row as its
// workbook: numbers as numbers, text fields quoted where they hold a comma, quote or line end,
// and text that looks like a formula written so no spreadsheet runs it (csv/cells).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tw::csv {

// The CSV bytes, lines ended by CR LF.
std::string report_text(const nlohmann::ordered_json& report);

} // namespace tw::csv

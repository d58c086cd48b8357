// A report (company, title, subtitle, sections, notes) as an Excel workbook of one sheet, laid out
// row for row as its CSV: numbers stay numbers so the sheet can add them up.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tw::xlsx {

// The .xlsx bytes. The workbook's creation time is fixed so the same report gives the same file.
std::string report_workbook(const nlohmann::ordered_json& report);

} // namespace tw::xlsx

// A report as the bytes of a one-sheet Excel workbook: the name the report downloads, the hours
// sheet and the timeclock pages call the workbook writer by.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tw::xlsx {

// The same as xlsx_export::build (output/xlsx/xlsx_export.hpp).
std::string report_workbook(const nlohmann::ordered_json& report);

} // namespace tw::xlsx

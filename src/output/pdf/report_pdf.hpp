// A report (the dict the report pages and the CSV and Excel files share) drawn as a PDF.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tw::pdf {

// Letter paper, landscape when a table has more than six columns; the program's name in the
// foot of each page. No draft mark of its own.
std::string render_report(const nlohmann::ordered_json& report, const std::string& program_name);

} // namespace tw::pdf

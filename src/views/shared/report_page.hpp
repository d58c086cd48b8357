// A report record as the report page shows it: each section's header, rows and totals as cells
// of shown text, amounts with thousands commas; and the program's name the report PDFs print.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "output/reports/filings.hpp"
#include "web/application.hpp"

namespace tw::views {

// The sections of `rep` (a report record as reports::to_json makes it) for report.html.
nlohmann::ordered_json report_sections(const nlohmann::ordered_json& rep);

// The program's name the report PDFs print: the setting, or the product's own name.
std::string program_name(const web::Request& rq);

// The report page's arguments for a tax return's worksheet (kind, year and its period).
nlohmann::ordered_json worksheet_args(const filings::Link& link);

} // namespace tw::views

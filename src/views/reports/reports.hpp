// The report pages: the Reports index, where a report and its period are chosen, and one report
// by its kind as a page, a PDF, a CSV file or an Excel workbook.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "output/figures/record.hpp"
#include "web/application.hpp"

namespace tw::views::reports_pages {

// The download name's stem of a report: the kind, then the request's values sorted by name and
// joined by "_", leaving out format, sales_tax, full_ssn and now. Each value keeps only letters,
// digits and hyphens (at most 40 of them), so a name never carries a quote, a slash or a break.
std::string file_stem(const std::string& kind, const std::map<std::string, std::string>& args);

// One value as it may stand in a download name.
std::string file_stem_value(const std::string& value);

// A report's sections as report.html draws them (the same cells views::report_sections makes of
// the record's document), read straight from the typed record.
nlohmann::ordered_json page_sections(const tw::reports::Report& rep);

// What report.html shows of a report around its sections: title, subtitle, company, demo, notes,
// time made and the employer's companies, as reports::to_json writes them.
nlohmann::ordered_json page_heading(const tw::reports::Report& rep);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::reports_pages

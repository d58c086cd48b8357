// A report (the dict the report pages and the CSV and Excel files share) drawn as a PDF.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "output/pdf/printing.hpp"

namespace tw::pdf {

// Letter paper, landscape throughout when a column table has more than eight columns: the
// company and its address line, the title, the sentences of "lead" when there are any, each
// section, the notes and a closing line naming when and by which program the report was made; "Page
// N" at the foot of each page and, for the demo company, its mark across every page. Dates inside
// the texts print in `dates`. Fails (std::exception) on a report without its title, company name,
// sections or a section's heading, kind, rows or columns. The record handed in is not changed.
std::string render_report(const nlohmann::ordered_json& report, const std::string& program_name,
                          DateStyle dates = DateStyle::iso);

} // namespace tw::pdf

// A report record as the report page shows it: each section's header, rows and totals as cells
// of shown text, amounts with thousands commas; and the program's name the report PDFs print.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "output/reports/filings.hpp"
#include "web/application.hpp"

namespace tw::views {

// The sections of `rep` (a report record as reports::to_json makes it) for report.html: each
// section's heading, columns, and its rows and totals already drawn (rows_html, totals_html).
nlohmann::ordered_json report_sections(const nlohmann::ordered_json& rep);

// A report table's cell as report.html draws it: the text escaped as the templates escape it,
// an amount set right, an SSN kept on one line (class "ssn"), a cell of the totals a header cell.
// A year of paychecks is thousands of rows of ten cells, so the rows are drawn here rather than
// one template value at a time.
void append_cell_html(std::string& out, std::string_view text, bool num, bool total);
// The row markup around a row's cells: `<tr>`, or `<tfoot><tr>` for the totals.
void open_row_html(std::string& out, bool total);
void close_row_html(std::string& out, bool total);

// The columns of a report table of `count` columns, by position, in the tables the page draws
// it as: one table, or two for a table too wide for a laptop's window, each beginning with the
// first column (whose line it is) and the second holding the last columns, so none of them is
// out of view. The second table's heading is the first's with CONTINUED after it.
std::vector<std::vector<std::size_t>> page_column_parts(std::size_t count);
inline constexpr std::string_view CONTINUED = " (continued)";

// The program's name the report PDFs print: the setting, or the product's own name.
std::string program_name(const web::Request& rq);

// The report page's arguments for a tax return's worksheet (kind, year and its period).
nlohmann::ordered_json worksheet_args(const filings::Link& link);

} // namespace tw::views

// Text put in a spreadsheet cell (a CSV field or a workbook's text cell) so that no spreadsheet
// runs it: a text that begins as a formula would (=, +, -, @, a tab or a carriage return) is a
// live formula when the file is opened ("=HYPERLINK(...)" as an employee's name). Every CSV and
// workbook writer passes its text cells through here; numbers are written as numbers and never
// pass through, so an amount below zero stays a number.
#pragma once

#include <string>
#include <string_view>

namespace tw::cells {

// Whether a spreadsheet would read this text as the start of a formula.
bool looks_like_formula(std::string_view text);

// The text as a CSV field holds it (before quoting): one that looks like a formula gets a leading
// apostrophe, which spreadsheets read as "this is text" and don't show; any other as it stands.
std::string csv_text(std::string_view text);

// The field as a CSV line carries it: in double quotes, its own doubled, when it holds a comma, a
// quote or a line end; as it stands otherwise.
std::string csv_quoted(std::string_view field);

} // namespace tw::cells

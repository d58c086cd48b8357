// The hours grid and the preview of a payroll page drawn straight from its view record: two
// hundred lines drawn through the template engine cost more than the rest of the page together.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tw::views::runs {

// The rows of the hours grid (view["rows"]) as run_edit.html drew them from its {{#rows}}
// section, byte for byte: every value read as the templates read it (empty text, null, false and
// an empty list are false; a name a row lacks is looked up in the page's record), text escaped as
// the templates escape it.
std::string hours_rows_html(const nlohmann::ordered_json& view);

// The lines of a draft's preview table (view["preview"]) as run_edit.html drew them from its
// {{#preview}} section, read and escaped as hours_rows_html reads and escapes the grid.
std::string preview_rows_html(const nlohmann::ordered_json& view);

} // namespace tw::views::runs

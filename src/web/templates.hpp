// Page templates: logic-free mustache files rendered from a view record; every value is
// HTML-escaped unless the template uses triple braces for markup the frame made itself.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tw::web {

// Renders template text with the values of a JSON record.
std::string render_text(const std::string& source, const nlohmann::ordered_json& view);

// HTML-escapes text as MarkupSafe does (&, <, >, double and single quote).
std::string escape_html(const std::string& text);

} // namespace tw::web

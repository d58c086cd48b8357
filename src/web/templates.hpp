// Page templates: logic-free mustache files rendered from a view record; every value is
// HTML-escaped unless the template uses triple braces for markup the frame made itself.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tw::web {

struct Application;

// A template's text with each "{{> name.html}}" replaced by that template's own text (nested a
// few levels), so a card kept in a file of its own draws from the page's context.
std::string with_partials(Application& app, const std::string& source, int depth = 0);

// Renders template text with the values of a JSON record.
std::string render_text(const std::string& source, const nlohmann::ordered_json& view);

// Whether template text names a value (in any tag: `{{name}}`, `{{#name}}`, `{{name.part}}`, …).
bool names_value(const std::string& source, const std::string& name);

// HTML-escapes text as MarkupSafe does (&, <, >, double and single quote).
std::string escape_html(const std::string& text);

} // namespace tw::web

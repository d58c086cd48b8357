// Short help for form fields (the "?" popovers): the help table, the manual's sections, and the
// rules that find a field's help from its form name on a page.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw::help_text {

struct Entry {
    std::string label;
    std::string text;
    std::string anchor;  // the User's Manual section
};

// Help key to entry, in table order.
const std::vector<std::pair<std::string, Entry>>& HELP();
// Manual sections (anchor, title).
const std::vector<std::pair<std::string, std::string>>& SECTIONS();
extern const std::vector<std::pair<std::string, std::string>> ENDPOINT_CTX;

// The base help key of a form field name.
std::string field_key(const std::string& name);
// The help key and entry of a field on a page context, or nothing.
std::optional<std::pair<std::string, const Entry*>> lookup(const std::string& name, const std::string& ctx);
// The page context of an endpoint name ("global" when none fits).
std::string ctx_for_endpoint(const std::string& endpoint);

}  // namespace tw::help_text

// Short help for form fields (the "?" popovers): the help table, the manual's sections, and the
// rules that find a field's help from its form name on a page.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::help_text {

struct Entry {
    std::string label;
    std::string text;
    std::string anchor;       // the User's Manual section
    bool manual_only = false; // the text only names the section: nothing without the manual
};

// A help key with the manual section that explains its field.
struct KeyAnchor {
    const char* key;
    const char* anchor;
};
// One row of the tax payments' agency-detail table: key, default value, label, official source.
struct Fact {
    std::string key, default_value, label, source;
};

// Every help key in table order.
const std::vector<KeyAnchor>& help_keys();
// Hands over the agency-detail rows; call before the first page is served.
void set_facts(std::vector<Fact> facts);
// The agency-detail entries made from those rows ("taxpay.fact_<key>").
std::vector<std::pair<std::string, Entry>> fact_help(const std::vector<Fact>& facts);

// Help key to entry, in table order.
const std::vector<std::pair<std::string, Entry>>& HELP();
// Manual sections (anchor, title).
const std::vector<std::pair<std::string, std::string>>& SECTIONS();
extern const std::vector<std::pair<std::string, std::string>> ENDPOINT_CTX;

// The base help key of a form field name.
std::string field_key(const std::string& name);

// A field name without the row numbers at its end ("pay_3_1" is "pay"), as its help key reads it.
std::string_view without_row_numbers(std::string_view name);
// The help key and entry of a field on a page context, or nothing.
std::optional<std::pair<std::string, const Entry*>> lookup(const std::string& name,
                                                           const std::string& ctx);
// The page context of an endpoint name ("global" when none fits).
std::string ctx_for_endpoint(const std::string& endpoint);

} // namespace tw::help_text

// The manual's source made finished manual text: its version and build-date marks, the settings
// tables and the field index made from the on-screen field help, and its references to sections
// by number and title; and the Startup Guide's references to the manual's sections and pages.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::guide {

// One entry of the field help table, in the table's order: the label shown on screen, its help
// text and the anchor of the manual section that explains the field.
struct FieldHelp {
    std::string label;
    std::string help;
    std::string anchor;
};

// A manual section the field help links to.
struct SectionTitle {
    std::string anchor;
    std::string title;
};

// What the marks of the source are filled with; the callers above bind the real help table.
struct Marks {
    std::string version;
    std::string build_date; // YYYY-MM-DD
    std::vector<FieldHelp> fields;
    std::vector<SectionTitle> sections;
};

// A reference to a section that has no number (or, in the Startup Guide, no page).
class UnknownSection : public std::runtime_error {
public:
    UnknownSection(std::string anchor, const std::string& message)
        : std::runtime_error(message), anchor_(std::move(anchor)) {}
    const std::string& anchor() const { return anchor_; }

private:
    std::string anchor_;
};

// "{{VERSION}}", "{{BUILD_DATE}}", then "<!-- FIELDS:anchor -->" (the section's settings table,
// "INDEX" the field index), then "{{ref:anchor}}" as "see [section N, *Title*](#anchor)".
// Throws UnknownSection for a reference to a section without a number.
std::string expand(std::string_view src, const Marks& marks);

// The (label, help) rows of a section's settings table, in help-table order, each pair once.
std::vector<std::pair<std::string, std::string>> field_rows(const Marks& marks,
                                                            std::string_view anchor);
// The text with every "|" written "\|", so it stays inside its table cell.
std::string cell(std::string_view s);
// The title the section list gives the anchor (a later pair wins), else the anchor itself.
std::string section_title(const Marks& marks, std::string_view anchor);

// One section of the manual's page index, as the Startup Guide cites it.
struct IndexEntry {
    std::string num;  // "21.1"
    std::string page; // "32"
};
using PageIndex = std::map<std::string, IndexEntry>;

// Each "{{see:anchor}}" made "see section N, page P", a link to the manual page's heading of
// that anchor with `html_links`, else "see *User's Manual* section N, page P". Throws
// UnknownSection for an anchor the index doesn't hold.
std::string expand_refs(std::string_view text, const PageIndex& index, bool html_links = false);

} // namespace tw::guide

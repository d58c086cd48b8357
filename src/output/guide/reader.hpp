// The one reader of the manual's small Markdown dialect: a whole text into its block list, a
// heading title into its anchor, and one block text's inline marks into an HTML fragment. The
// manual page, the text expansion and the PDF builder all read the manual through it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tw::guide {

// One block of a manual text. `kind` says which fields are filled:
//   "h"      level (1 to 4), title, anchor (either may be empty)
//   "p"      text          "quote"  text (a note)
//   "ul"     items         "ol"     items         "check"  items (check-box mark removed)
//   "table"  rows (source order; the first row is the header row; rows may differ in width)
//   "img"    alt, src (src never empty)
// Texts hold the source unchanged: inline marks are converted by whoever prints them.
struct Block {
    std::string kind;
    int level = 0;
    std::string title;
    std::string anchor;
    std::string text;
    std::vector<std::string> items;
    std::vector<std::vector<std::string>> rows;
    std::string alt;
    std::string src;
};

// The block list of a whole manual text, in the text's order. Never refuses a line.
std::vector<Block> parse(std::string_view text);
// The anchor a heading gets when it names none: letters a-z, digits and hyphens; may be empty.
std::string slug(std::string_view title);
// One block text's inline marks (code, bold, italic, links) as an HTML fragment, every other
// character escaped; a link to anything but http(s), "#..." or this program's pages is plain text.
std::string inline_html(std::string_view text);

} // namespace tw::guide

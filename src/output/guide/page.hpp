// The manual as the Help page shows it: its blocks written out as HTML with numbered headings and
// a contents list, and the one numbering of its sections that the page, the PDF and every
// reference to a section share.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tw::guide {

// One line of the contents list: a level 1 or 2 heading, its title with its number in front
// (inline marks as written, nothing escaped) and its anchor.
struct TocEntry {
    int level = 0;
    std::string title;
    std::string anchor;
};

struct Page {
    std::string html; // one fragment per block, joined by line feeds
    std::vector<TocEntry> toc;
};

// A heading's anchor -> its section number: "21" for a "##" section, "21.1" for a "###" one.
using Numbers = std::map<std::string, std::string>;

// The text's blocks as page HTML. Image sources that begin "images/" get `img_prefix` in place of
// that folder; headings whose anchor has an entry in `numbers` show their number.
Page to_html(std::string_view text, std::string_view img_prefix = "images/",
             const Numbers& numbers = {});

// The numbers of the text's "##" sections and "###" subsections, counted through the whole text;
// "#" and "####" headings neither count nor reset, and a subsection before the first section
// has none. A later heading with the same anchor wins.
Numbers section_numbers(std::string_view text);

// The title with its number in front: "21. Paper checks", "21.1 Which checks to buy"; the title
// alone without a number.
std::string numbered(std::string_view title, std::string_view num);

// Every heading's anchor, at all four levels.
std::set<std::string> anchors(std::string_view text);

} // namespace tw::guide

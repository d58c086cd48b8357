// The short table of sections at the top of a long page (<nav class="on-this-page">): where its
// links go, which of them lead nowhere on the page, and the cards the table leaves out.
#pragma once

#include <string>
#include <vector>

namespace tw::testing_views {

struct SectionTable {
    bool found = false;
    std::vector<std::string> targets;  // the ids linked, in order
    std::vector<std::string> dangling; // linked ids no element of the page carries
    std::vector<std::string> left_out; // ids of cards (<section class="card ...">) not linked
    std::vector<std::string> untitled; // cards without an id or without a heading of their own
};

inline SectionTable section_table(const std::string& page) {
    SectionTable out;
    const std::size_t nav = page.find("<nav class=\"on-this-page\"");
    if (nav == std::string::npos)
        return out;
    out.found = true;
    const std::size_t nav_end = page.find("</nav>", nav);
    const std::string links = page.substr(nav, nav_end - nav);
    for (std::size_t at = links.find("href=\"#"); at != std::string::npos;
         at = links.find("href=\"#", at + 1)) {
        const std::size_t from = at + 7;
        out.targets.push_back(links.substr(from, links.find('"', from) - from));
    }
    for (const auto& id : out.targets)
        if (page.find(" id=\"" + id + "\"") == std::string::npos)
            out.dangling.push_back(id);

    // Every card after the page's own heading card is a section the table lists.
    bool first = true;
    for (std::size_t at = page.find("<section class=\"card"); at != std::string::npos;
         at = page.find("<section class=\"card", at + 1)) {
        const std::size_t tag_end = page.find('>', at);
        const std::string tag = page.substr(at, tag_end - at);
        const std::size_t close = page.find("</section>", tag_end);
        const std::string body = page.substr(tag_end, close - tag_end);
        const bool titled =
            body.find("<h1") != std::string::npos || body.find("<h2") != std::string::npos;
        const std::size_t id_at = tag.find(" id=\"");
        if (first) {
            first = false;
            if (!titled)
                out.untitled.push_back("(the first card)");
            continue;
        }
        if (id_at == std::string::npos || !titled) {
            out.untitled.push_back(tag);
            continue;
        }
        const std::string id = tag.substr(id_at + 5, tag.find('"', id_at + 5) - id_at - 5);
        bool linked = false;
        for (const auto& t : out.targets)
            linked = linked || t == id;
        if (!linked)
            out.left_out.push_back(id);
    }
    return out;
}

} // namespace tw::testing_views

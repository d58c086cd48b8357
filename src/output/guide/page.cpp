/*
 * Turns the manual's parsed blocks into one HTML fragment and counts the section numbers shown in
 * its headings. section_numbers and to_html each parse the text anew and meet only through the
 * heading anchors: the map from the first is what the second looks titles up in. Headings,
 * paragraphs, list items and table cells pass through inline_html, while an image's source and alt
 * text are escaped directly.
 */
#include "output/guide/page.hpp"

#include <string>

#include "core/text.hpp"
#include "output/guide/reader.hpp"

namespace tw::guide {

namespace {

// The caller's `open` holds the item's start tag and whatever leads its text, which is how a
// checklist item gets its box; only the end tag is fixed here.
std::string items_html(const std::vector<std::string>& items, std::string_view open) {
    std::string out;
    for (const auto& item : items) {
        out += open;
        out += inline_html(item);
        out += "</li>";
    }
    return out;
}

std::string cells_html(const std::vector<std::string>& row, std::string_view tag) {
    std::string out;
    for (const auto& cell : row) {
        out += "<";
        out += tag;
        out += ">";
        out += inline_html(cell);
        out += "</";
        out += tag;
        out += ">";
    }
    return out;
}

std::string lookup(const Numbers& numbers, const std::string& anchor) {
    const auto it = numbers.find(anchor);
    return it == numbers.end() ? std::string() : it->second;
}

} // namespace

std::string numbered(std::string_view title, std::string_view num) {
    if (num.empty())
        return std::string(title);
    // A dot inside the number is the sole sign of a subsection, so the numbers must keep the form
    // section_numbers gives them.
    const bool sub = num.find('.') != std::string_view::npos;
    return std::string(num) + (sub ? " " : ". ") + std::string(title);
}

Page to_html(std::string_view text, std::string_view img_prefix, const Numbers& numbers) {
    Page page;
    std::vector<std::string> parts;
    for (const Block& b : parse(text)) {
        if (b.kind == "h") {
            const std::string title = numbered(b.title, lookup(numbers, b.anchor));
            const std::string tag = "h" + std::to_string(b.level > 4 ? 4 : b.level);
            parts.push_back("<" + tag + " id=\"" + b.anchor + "\">" + inline_html(title) + "</" +
                            tag + ">");
            if (b.level == 1 || b.level == 2)
                page.toc.push_back({b.level, title, b.anchor});
        } else if (b.kind == "p") {
            parts.push_back("<p>" + inline_html(b.text) + "</p>");
        } else if (b.kind == "quote") {
            parts.push_back("<div class=\"flash warning\">" + inline_html(b.text) + "</div>");
        } else if (b.kind == "ul" || b.kind == "ol") {
            parts.push_back("<" + b.kind + ">" + items_html(b.items, "<li>") + "</" + b.kind + ">");
        } else if (b.kind == "check") {
            parts.push_back("<ul class=\"checklist\">" + items_html(b.items, "<li>&#9744; ") +
                            "</ul>");
        } else if (b.kind == "table") {
            if (b.rows.empty())
                continue; // no row to make the header of: nothing to show
            std::string body;
            // Row 0 has gone into the header, so a table of one row shows its header and no body.
            for (std::size_t r = 1; r < b.rows.size(); ++r)
                body += "<tr>" + cells_html(b.rows[r], "td") + "</tr>";
            parts.push_back("<table class=\"t\"><tr>" + cells_html(b.rows[0], "th") + "</tr>" +
                            body + "</table>");
        } else if (b.kind == "img") {
            // 7 is the length of "images/": with the prefix "/pics/", "images/a.png" becomes
            // "/pics/a.png". Another source goes out unchanged.
            const std::string src =
                b.src.starts_with("images/") ? std::string(img_prefix) + b.src.substr(7) : b.src;
            parts.push_back("<p><img src=\"" + text::escape_html(src) + "\" alt=\"" +
                            text::escape_html(b.alt) +
                            "\" style=\"max-width:100%;border:1px solid #dde3ea;"
                            "border-radius:6px\"></p>");
        }
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            page.html += "\n";
        page.html += parts[i];
    }
    return page;
}

Numbers section_numbers(std::string_view text) {
    Numbers out;
    // Headings at levels 2, 3, 3, 2, 3 get 1, 1.1, 1.2, 2, 2.1: `sub` starts over with each
    // section, and `n` at 0 means no section has begun, which keeps "0.1" from being given out.
    int n = 0, sub = 0;
    for (const Block& b : parse(text)) {
        if (b.kind != "h")
            continue;
        if (b.level == 2) {
            ++n;
            sub = 0;
            out[b.anchor] = std::to_string(n);
        } else if (b.level == 3 && n != 0) {
            ++sub;
            out[b.anchor] = std::to_string(n) + "." + std::to_string(sub);
        }
    }
    return out;
}

std::set<std::string> anchors(std::string_view text) {
    std::set<std::string> out;
    for (const Block& b : parse(text))
        if (b.kind == "h")
            out.insert(b.anchor);
    return out;
}

} // namespace tw::guide

/*
 * Fills the marks in Markdown source with finished text. One scanner, each_mark, finds an opening
 * text, an anchor and a closing text, and takes a function that makes the replacement. expand
 * works in passes, each over the result of the one before: plain values, then tables built from
 * the field help, then references, which need the finished headings. expand_refs needs a single
 * pass and takes its numbers and pages from a ready index. A reference that can't be resolved
 * throws, so the caller never gets half-filled text.
 */
#include "output/guide/expand.hpp"

#include <algorithm>
#include <functional>
#include <set>

#include "core/text.hpp"
#include "output/guide/page.hpp"
#include "output/guide/reader.hpp"

namespace tw::guide {

namespace {

// A blank, a dot or an accented letter ends the anchor; unless the closing text follows right
// there, each_mark doesn't take the place for a mark.
bool anchor_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Every `open` + anchor + `close` in the text, left to right, replaced by what `fill` makes of
// its anchor; a replacement is never read again.
std::string each_mark(std::string_view s, std::string_view open, std::string_view close,
                      const std::function<std::string(const std::string&)>& fill) {
    // `from` is where the uncopied text begins, `at` the mark being tried. `from` moves only past
    // a completed mark, so a failed try needs no copying of its own: the next piece copied, or the
    // tail, includes it.
    std::string out;
    std::size_t from = 0;
    std::size_t at = s.find(open);
    while (at != std::string_view::npos) {
        std::size_t end = at + open.size();
        while (end < s.size() && anchor_char(s[end]))
            ++end;
        // An empty anchor doesn't count: "{{ref:}}" stays in the text as written, without an
        // error.
        if (end > at + open.size() && s.substr(end).starts_with(close)) {
            out += s.substr(from, at - from);
            out += fill(std::string(s.substr(at + open.size(), end - at - open.size())));
            from = end + close.size();
            at = s.find(open, from);
        } else {
            at = s.find(open, at + 1);
        }
    }
    out += s.substr(from);
    return out;
}

// Lower case for ordering labels as people read them: ASCII and the accented Latin, Greek and
// Cyrillic capitals.
std::string folded(std::string_view s) {
    // The result serves only as a sort key, never as shown text. Bytes that don't form a UTF-8
    // sequence are copied unchanged, so odd input still gets a key.
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
            ++i;
            continue;
        }
        // The lead byte gives the length, and the bits left in it start the code point. É is C3
        // 89: two bytes, 0x03 shifted by six plus 0x09 gives 0xC9, which becomes 0xE9, é.
        std::size_t n = (b & 0xE0) == 0xC0   ? 2
                        : (b & 0xF0) == 0xE0 ? 3
                        : (b & 0xF8) == 0xF0 ? 4
                                             : 1;
        // A sequence cut off by the end of the text counts as one byte, which keeps the loop below
        // inside `s`.
        if (i + n > s.size())
            n = 1;
        char32_t c = n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : n == 4 ? b & 0x07 : b;
        bool ok = n > 1;
        for (std::size_t k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            ok = ok && (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3F);
        }
        // Only the first byte is passed on; the next one is tried afresh as the start of a
        // character.
        if (!ok) {
            out += s[i++];
            continue;
        }
        // Capitals lie a fixed distance below their small letters in the first blocks; in Latin
        // Extended-A the two alternate, with the capital even in some stretches and odd in others
        // (0x100 to 0x101, but 0x139 to 0x13A). The exceptions are 0xD7, the multiplication sign,
        // 0x178, whose small letter is back at 0xFF, and 0x130, whose neighbour 0x131 is a
        // different letter.
        if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB) ||
            (c >= 0x410 && c <= 0x42F))
            c += 0x20;
        else if (c >= 0x400 && c <= 0x40F)
            c += 0x50;
        else if (c == 0x178)
            c = 0xFF;
        else if (((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) && c % 2 == 0 &&
                 c != 0x130)
            c += 1;
        else if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && c % 2 == 1)
            c += 1;
        text::append_utf8(out, c);
        i += n;
    }
    return out;
}

// A section without field help gives an empty text, so its mark vanishes instead of leaving a
// table with no rows.
std::string settings_table(const Marks& marks, const std::string& anchor) {
    const auto rows = field_rows(marks, anchor);
    if (rows.empty())
        return "";
    std::string out =
        "**Settings in this section**\n\n| Setting | What it does, example and default "
        "|\n|---|---|";
    for (const auto& [label, help] : rows)
        out += "\n| **" + cell(label) + "** | " + cell(help) + " |";
    return out;
}

// One row for each distinct label, however many fields share it, with a link to each section that
// explains it. The set keeps a section from being linked twice and puts the links in anchor order.
std::string field_index(const Marks& marks) {
    std::vector<std::string> labels;
    std::map<std::string, std::set<std::string>> where;
    for (const auto& f : marks.fields) {
        auto [it, fresh] = where.try_emplace(f.label);
        if (fresh)
            labels.push_back(f.label);
        it->second.insert(f.anchor);
    }
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(labels.size());
    for (const auto& label : labels)
        keyed.emplace_back(folded(label), label);
    // Only the folded keys are compared, and the sort is stable: "Name" and "name" have equal keys
    // and keep the order of the help table.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out = "| Field | Explained in |\n|---|---|";
    for (const auto& [key, label] : keyed) {
        std::string links;
        for (const auto& anchor : where[label]) {
            if (!links.empty())
                links += ", ";
            links += "[" + section_title(marks, anchor) + "](#" + anchor + ")";
        }
        out += "\n| " + cell(label) + " | " + links + " |";
    }
    return out;
}

} // namespace

std::string cell(std::string_view s) {
    return text::replace_all(std::string(s), "|", "\\|");
}

std::vector<std::pair<std::string, std::string>> field_rows(const Marks& marks,
                                                            std::string_view anchor) {
    std::vector<std::pair<std::string, std::string>> out;
    // The pair is the key, not the label alone: one label with two different help texts keeps both
    // rows.
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& f : marks.fields)
        if (f.anchor == anchor && seen.insert({f.label, f.help}).second)
            out.emplace_back(f.label, f.help);
    return out;
}

std::string section_title(const Marks& marks, std::string_view anchor) {
    // Searched from the back, so the first match is the later entry.
    for (auto it = marks.sections.rbegin(); it != marks.sections.rend(); ++it)
        if (it->anchor == anchor)
            return it->title;
    return std::string(anchor);
}

std::string expand(std::string_view src, const Marks& marks) {
    std::string text =
        text::replace_all(text::replace_all(std::string(src), "{{VERSION}}", marks.version),
                          "{{BUILD_DATE}}", marks.build_date);
    // The tables go in before headings are read and references filled, so a "{{ref:...}}" inside a
    // help text is resolved too.
    text = each_mark(text, "<!-- FIELDS:", " -->", [&](const std::string& anchor) {
        return anchor == "INDEX" ? field_index(marks) : settings_table(marks, anchor);
    });
    // Numbers and titles are read from the same text, after the tables are in, so both describe
    // the headings the reader will see.
    const Numbers numbers = section_numbers(text);
    std::map<std::string, std::string> titles;
    for (const Block& b : parse(text))
        if (b.kind == "h")
            titles[b.anchor] = b.title;
    return each_mark(text, "{{ref:", "}}", [&](const std::string& anchor) {
        const auto n = numbers.find(anchor);
        if (n == numbers.end())
            throw UnknownSection(anchor, "The manual refers to the section \"" + anchor +
                                             "\", but no numbered heading has that anchor.");
        return "see [section " + n->second + ", *" + titles[anchor] + "*](#" + anchor + ")";
    });
}

// With the index entry 21.1 and 32 the words are "section 21.1, page 32"; `html_links` decides
// whether they become a link or plain text that names the manual.
std::string expand_refs(std::string_view text, const PageIndex& index, bool html_links) {
    return each_mark(text, "{{see:", "}}", [&](const std::string& anchor) {
        const auto e = index.find(anchor);
        if (e == index.end())
            throw UnknownSection(anchor, "The Startup Guide refers to the manual's section \"" +
                                             anchor +
                                             "\", but the manual's page index doesn't hold it.");
        const std::string words = "section " + e->second.num + ", page " + e->second.page;
        return html_links ? "[see " + words + "](/help/guide#" + anchor + ")"
                          : "see *User's Manual* " + words;
    });
}

} // namespace tw::guide

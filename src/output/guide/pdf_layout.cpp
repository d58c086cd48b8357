// The manual PDF's flow layout: paragraphs of mixed fonts broken into lines with the standard
// fonts' own widths, then every flowable of the story placed on letter pages.
#include "output/guide/pdf_layout.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "output/guide/reader.hpp"
#include "output/pdf/page_writer.hpp"

namespace tw::guide_pdf {

namespace {

// The order is fixed by face_of(), which computes an index into this table: +1 for bold, +2 for
// italic, +4 for Courier. Moving an entry would make both measuring and drawing pick the wrong
// font.
constexpr const char* FACE_NAMES[] = {
    "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier",   "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique"};

// The search resumes after the inserted text, not at it, so a replacement that itself contains
// `from` isn't replaced again and the loop ends.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// The value of attribute `name` in a tag's text, or nothing.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
    const std::string key = std::string(name) + "=\"";
    // A match counts only at the start of the tag text or after a blank, so asking for `name`
    // skips over data-name="x" and goes on looking. The value comes back with its entities still
    // encoded, and a missing closing quote gives nothing.
    for (std::size_t at = tag.find(key); at != std::string_view::npos; at = tag.find(key, at + 1)) {
        if (at > 0 && tag[at - 1] != ' ')
            continue;
        const std::size_t start = at + key.size();
        const std::size_t end = tag.find('"', start);
        if (end == std::string_view::npos)
            return std::nullopt;
        return std::string(tag.substr(start, end - start));
    }
    return std::nullopt;
}

// The character an entity stands for (UTF-8), or nothing for one this reader doesn't know.
std::optional<std::string> entity(std::string_view name) {
    if (name == "amp")
        return "&";
    if (name == "lt")
        return "<";
    if (name == "gt")
        return ">";
    if (name == "quot")
        return "\"";
    if (name == "#39" || name == "#x27" || name == "apos")
        return "'";
    if (name == "nbsp")
        return "\xC2\xA0";
    return std::nullopt;
}

// Goes through the text once and never rescans what it has written, so "&amp;lt;" becomes "&lt;"
// and not "<". An ampersand that starts no known entity stays as it is.
std::string decode_entities(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            const std::size_t semi = s.find(';', i);
            // The semicolon must come within 8 characters of the ampersand, so a stray "&" in
            // running text isn't paired with a semicolon far along the sentence.
            if (semi != std::string_view::npos && semi - i <= 8)
                if (auto e = entity(s.substr(i + 1, semi - i - 1))) {
                    out += *e;
                    i = semi;
                    continue;
                }
        }
        out += s[i];
    }
    return out;
}

// Takes exactly "#" and six hex digits of either case, so "#1f5f8b" gives 0x1f5f8b. Other lengths,
// such as the three-digit short form, and bad digits give `fallback` instead of a half-read
// colour.
Colour hex_colour(const std::string& s, Colour fallback) {
    if (s.size() != 7 || s[0] != '#')
        return fallback;
    Colour c = 0;
    for (std::size_t i = 1; i < 7; ++i) {
        const char ch = s[i];
        int v = 0;
        if (ch >= '0' && ch <= '9')
            v = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            v = ch - 'A' + 10;
        else
            return fallback;
        c = c * 16 + static_cast<Colour>(v);
    }
    return c;
}

Face face_of(bool bold, bool italic, bool mono) {
    // Bold italic Courier, for example, is 4 + 1 + 2 = 7, the last entry of FACE_NAMES.
    const int base = mono ? 4 : 0;
    return static_cast<Face>(base + (bold ? 1 : 0) + (italic ? 2 : 0));
}

// A word: pieces of one or more spans with no blank between them.
struct Word {
    std::vector<Piece> pieces;
    double width = 0.0;
};

} // namespace

// Keeps the document handle and asks it for fonts on demand. The document owns those fonts, so it
// has to outlive this object.
Fonts::Fonts(HPDF_Doc doc) : doc_(doc) {}

HPDF_Font Fonts::font(Face face) {
    // Each face is fetched from the document on first use and kept in its slot. The encoding is
    // WinAnsi, which is why text has to go through pdf::win_ansi before it is measured or drawn.
    auto& f = fonts_[static_cast<std::size_t>(face)];
    if (!f)
        f = HPDF_GetFont(doc_, FACE_NAMES[static_cast<std::size_t>(face)], "WinAnsiEncoding");
    return f;
}

// Measures bytes that are already WinAnsi, one byte per character; UTF-8 passed here would be
// measured as several wrong characters.
double Fonts::width(Face face, const std::string& bytes, double size) {
    if (bytes.empty())
        return 0.0;
    const HPDF_TextWidth tw =
        HPDF_Font_TextWidth(font(face), reinterpret_cast<const HPDF_BYTE*>(bytes.data()),
                            static_cast<HPDF_UINT>(bytes.size()));
    // The library gives the width in thousandths of the font size, so a total of 5000 at size 10
    // is 50 points.
    return static_cast<double>(tw.width) * size / 1000.0;
}

// Later styles start as copies of earlier ones, so order matters: small and note take whatever
// body has, and title takes h1's weight and colour before its own size and spacing are set. A
// change to body or h1 carries over to them.
Styles make_styles() {
    Styles s;
    s.body = Style{};
    s.small = s.body;
    s.small.size = 8.5;
    s.small.leading = 11.0;
    s.small.space_after = 0.0;
    auto style = [](bool bold, double size, double leading, Colour colour, double before,
                    double after) {
        Style st;
        st.bold = bold;
        st.size = size;
        st.leading = leading;
        st.colour = colour;
        st.space_before = before;
        st.space_after = after;
        return st;
    };
    s.h1 = style(true, 18.0, 22.0, 0x1f5f8b, 6.0, 10.0);
    s.h2 = style(true, 13.5, 17.0, 0x1f2933, 12.0, 6.0);
    s.note = s.body;
    s.note.space_before = 6.0;
    s.note.space_after = 12.0;
    // Having a background does more than colour the note: place_para() then tries to keep the
    // paragraph whole on one page, and draw_lines() puts a box around it.
    s.note.background = 0xfff4e5;
    s.note.border = 0xf0b35b;
    s.note.border_width = 0.7;
    s.note.padding = 7.0;
    s.title = s.h1;
    s.title.size = 28.0;
    s.title.leading = 34.0;
    s.title.space_after = 18.0;
    s.title.centred = true;
    s.toc0 = style(true, 10.5, 15.0, 0x000000, 0.0, 0.0);
    s.toc1 = style(false, 9.5, 13.0, 0x000000, 0.0, 0.0);
    s.toc1.indent = 16.0;
    return s;
}

// Turns the manual's inline text into the small tag set read_markup() understands. It starts from
// the HTML made by guide::inline_html, so the replacements below depend on the exact spelling of
// the tags it writes.
std::string inline_markup(const std::string& text) {
    std::string s = guide::inline_html(text);
    replace_all(s, "<code>", "<font face=\"Courier\">");
    replace_all(s, "</code>", "</font>");
    // Has to run before the link scan, which only colours an anchor whose tag closes right after
    // the href value. With these attributes left in, links to the web would stay uncoloured.
    replace_all(s, " target=\"_blank\" rel=\"noopener\">", ">");
    // links inside the manual and out to the web are coloured; a page of the program is not
    std::string out;
    const std::string_view open = "<a href=\"";
    std::size_t i = 0;
    while (true) {
        const std::size_t at = s.find(open, i);
        if (at == std::string::npos)
            break;
        const std::size_t start = at + open.size();
        const std::size_t end = s.find('"', start);
        // An anchor with more attributes after its href, or with no closing quote, is copied
        // unchanged. Only the text up to the value is taken here, and the search goes on from
        // there so that later links are still found.
        if (end == std::string::npos || end + 1 >= s.size() || s[end + 1] != '>') {
            out.append(s, i, start - i);
            i = start;
            continue;
        }
        const std::string href = s.substr(start, end - start);
        // Copies through the closing quote of the href and leaves the ">" for the next copy, so
        // the colour attribute lands inside the tag: <a href="#x"> becomes <a href="#x"
        // color="#1f5f8b">.
        out.append(s, i, end + 1 - i);
        if (!href.empty() && (href[0] == '#' || href.rfind("http", 0) == 0))
            out += " color=\"#1f5f8b\"";
        i = end + 1;
    }
    out.append(s, i, std::string::npos);
    // These characters are swapped for plain ASCII while the text is still UTF-8; after
    // read_markup() has converted it to WinAnsi these patterns would no longer match.
    replace_all(out, "\u2212", "-");
    replace_all(out, "\u2248", "~");
    replace_all(out, "\u2014", "-");
    replace_all(out, "\u2019", "'");
    replace_all(out, "\u2026", "...");
    return out;
}

// Reads the markup into spans, each with a single face, colour and link. Tags change the running
// state and text gathers in between. Unknown tags are dropped and their contents kept. If `name`
// is given and empty, it receives the first anchor name met, which later becomes a named
// destination.
std::vector<Span> read_markup(const std::string& markup, const Style& style, std::string* name) {
    std::vector<Span> spans;
    // Counters rather than flags, so nested tags of one kind end at the outermost close. A stray
    // closing tag stops at zero, and a style that is bold itself stays bold whatever the tags say.
    int bold = 0, italic = 0, mono = 0;
    std::vector<std::pair<std::string, Colour>> links;
    std::string pending; // UTF-8 text not yet converted
    Span cur;
    auto state_face = [&] { return face_of(style.bold || bold > 0, italic > 0, mono > 0); };
    auto start = [&] {
        cur = Span{};
        cur.face = state_face();
        cur.colour = links.empty() ? style.colour : links.back().second;
        cur.link = links.empty() ? std::string() : links.back().first;
    };
    // Ends the current span with the state it began with, drops it if it has no text, and begins
    // another. It has to run before a tag changes the counters or the link stack.
    auto flush = [&] {
        cur.bytes += pdf::win_ansi(pending);
        pending.clear();
        if (!cur.bytes.empty())
            spans.push_back(cur);
        start();
    };
    start();
    for (std::size_t i = 0; i < markup.size(); ++i) {
        const char c = markup[i];
        if (c == '<') {
            const std::size_t end = markup.find('>', i);
            // A "<" with no ">" after it is ordinary text, not a tag.
            if (end == std::string::npos) {
                pending += c;
                continue;
            }
            std::string_view tag(markup.data() + i + 1, end - i - 1);
            i = end;
            flush();
            auto is = [&](std::string_view t) { return tag == t; };
            auto starts = [&](std::string_view t) {
                return tag.size() > t.size() && tag.substr(0, t.size()) == t;
            };
            if (is("b") || is("strong"))
                ++bold;
            else if (is("/b") || is("/strong"))
                bold = std::max(0, bold - 1);
            else if (is("i") || is("em"))
                ++italic;
            else if (is("/i") || is("/em"))
                italic = std::max(0, italic - 1);
            else if (starts("font ") || is("code"))
                ++mono;
            else if (is("/font") || is("/code"))
                mono = std::max(0, mono - 1);
            else if (starts("a ")) {
                if (auto n = attribute(tag, "name"); n && name && name->empty())
                    *name = *n;
                if (auto href = attribute(tag, "href")) {
                    const std::string target = decode_entities(*href);
                    // Only targets inside the manual or starting with "http" become clickable.
                    // Others are pushed with an empty target, so their text is still drawn and
                    // their closing tag still has an entry to pop.
                    const bool live =
                        !target.empty() && (target[0] == '#' || target.rfind("http", 0) == 0);
                    const auto colour = attribute(tag, "color");
                    links.emplace_back(live ? target : std::string(),
                                       colour ? hex_colour(*colour, style.colour) : style.colour);
                } else if (tag.back() != '/') {
                    links.emplace_back(std::string(), style.colour);
                }
            } else if (is("/a")) {
                if (!links.empty())
                    links.pop_back();
            }
            // flush() already began a span, but with the state from before the tag; this begins it
            // again with the new face, colour and link.
            start();
            continue;
        }
        if (c == '&') {
            const std::size_t semi = markup.find(';', i);
            if (semi != std::string::npos && semi - i <= 8) {
                const std::string_view nm(markup.data() + i + 1, semi - i - 1);
                if (nm == "nbsp") {
                    // The waiting text is converted first to keep the order, then the blank goes
                    // in as its WinAnsi byte. break_lines() doesn't split at that byte, so the
                    // words on both sides stay on one line.
                    cur.bytes += pdf::win_ansi(pending);
                    pending.clear();
                    cur.bytes += '\xA0';
                    i = semi;
                    continue;
                }
                if (auto e = entity(nm)) {
                    pending += *e;
                    i = semi;
                    continue;
                }
            }
        }
        pending += c;
    }
    flush();
    return spans;
}

// Works in two steps: the spans are cut into words at blanks, then words fill each line until the
// next one no longer fits. Runs of blanks count as one, and text with no words gives no lines.
// `size` must be the size the lines are later drawn at, or the positions stored in the pieces
// won't match.
std::vector<Line> break_lines(Fonts& fonts, const std::vector<Span>& spans, double size,
                              double width) {
    std::vector<Word> words;
    // Kept across spans on purpose: a bold "foo" followed directly by a plain "bar" is one word of
    // two pieces and can't be split at the change of font.
    bool open = false; // the last word still takes pieces
    for (const Span& sp : spans) {
        std::size_t i = 0;
        while (i < sp.bytes.size()) {
            const char c = sp.bytes[i];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                open = false;
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < sp.bytes.size() && sp.bytes[j] != ' ' && sp.bytes[j] != '\t' &&
                   sp.bytes[j] != '\n' && sp.bytes[j] != '\r')
                ++j;
            if (!open) {
                words.emplace_back();
                open = true;
            }
            Piece p{sp.bytes.substr(i, j - i), sp.face, sp.colour, sp.link, 0.0, 0.0};
            p.width = fonts.width(p.face, p.bytes, size);
            words.back().width += p.width;
            words.back().pieces.push_back(std::move(p));
            i = j;
        }
    }
    std::vector<Line> lines;
    auto add_piece = [&](Line& line, Piece p) {
        // A piece's x is counted from the start of its line; draw_line() adds the position of the
        // line itself.
        p.x = line.width;
        line.width += p.width;
        // pieces of one span side by side are one piece, so a word isn't drawn in bits
        if (!line.pieces.empty()) {
            Piece& last = line.pieces.back();
            if (last.face == p.face && last.colour == p.colour && last.link == p.link &&
                std::abs(last.x + last.width - p.x) < 1e-9) {
                last.bytes += p.bytes;
                last.width += p.width;
                return;
            }
        }
        line.pieces.push_back(std::move(p));
    };
    for (Word& w : words) {
        if (!lines.empty() && !lines.back().pieces.empty()) {
            Line& line = lines.back();
            const Piece& last = line.pieces.back();
            const double space = fonts.width(last.face, " ", size);
            // The small allowance keeps rounding in the summed widths from pushing out a word that
            // fits exactly.
            if (line.width + space + w.width <= width + 1e-6) {
                // the blank is drawn with the piece before it, inside its link
                Piece blank{" ", last.face, last.colour, last.link, 0.0, space};
                // When the next word belongs to a different link or to none, the blank drops its
                // link too, so the clickable area ends with the last linked word.
                if (w.pieces.front().link != last.link)
                    blank.link.clear();
                add_piece(line, blank);
                for (Piece& p : w.pieces)
                    add_piece(line, std::move(p));
                continue;
            }
        }
        lines.emplace_back();
        if (w.width <= width + 1e-6) {
            for (Piece& p : w.pieces)
                add_piece(lines.back(), std::move(p));
            continue;
        }
        // a word wider than the line (a long address in a narrow column) breaks where it must
        for (Piece& p : w.pieces) {
            std::size_t from = 0;
            while (from < p.bytes.size()) {
                std::size_t to = from;
                double used = lines.back().width;
                while (to < p.bytes.size()) {
                    const double cw = fonts.width(p.face, p.bytes.substr(to, 1), size);
                    // At least one character goes on an empty line even if it is wider than the
                    // column, otherwise the loop would never advance. With a width of 10 and
                    // characters 4 wide, each line takes two: 4 + 4 fits and 12 doesn't.
                    if (used + cw > width + 1e-6 && (to > from || lines.back().width > 0.0))
                        break;
                    used += cw;
                    ++to;
                }
                // Nothing more fits behind the pieces already on this line, so the same character
                // is tried again on a new one.
                if (to == from) {
                    lines.emplace_back();
                    continue;
                }
                Piece part{p.bytes.substr(from, to - from), p.face, p.colour, p.link, 0.0, 0.0};
                part.width = fonts.width(part.face, part.bytes, size);
                add_piece(lines.back(), std::move(part));
                from = to;
                // A new line is opened only while part of this piece is left. The next piece of
                // the word, or the next word, can then carry on behind the final part.
                if (from < p.bytes.size())
                    lines.emplace_back();
            }
        }
    }
    // a blank at a line's end is never drawn
    for (Line& line : lines)
        while (!line.pieces.empty() && line.pieces.back().bytes == " ") {
            line.width -= line.pieces.back().width;
            line.pieces.pop_back();
        }
    return lines;
}

// Widths add up to 7 inches, 504 points, for any count above zero. Two columns get 151.2 and
// 352.8, a narrow one and a wide one; three get 168 each.
std::vector<double> column_widths(std::size_t columns) {
    if (columns == 0)
        return {};
    if (columns == 2)
        return {2.1 * 72.0, 4.9 * 72.0};
    return std::vector<double>(columns, 7.0 * 72.0 / static_cast<double>(columns));
}

std::pair<double, double> screenshot_size(double w, double h) {
    double dw = 7.0 * 72.0;
    double dh = dw * h / w;
    if (dh > 5.6 * 72.0) {
        dh = 5.6 * 72.0;
        dw = dh * w / h;
    }
    return {dw, dh};
}

// ----------------------------------------------------------------------------------------------

namespace {

constexpr double CELL_PAD_X = 6.0;
constexpr double CELL_PAD_Y = 3.0;
constexpr double CELL_LEADING = 11.0;
constexpr Colour HEADER_BACKGROUND = 0xeef2f6;
constexpr Colour GRID_COLOUR = 0xc9d2dc;
constexpr double GRID_WIDTH = 0.4;
// The page-number column of a contents line.
constexpr double TOC_NUMBER_W = 36.0;

// Where a line's baseline sits in its line box of `leading`.
double baseline_drop(double leading, double size) {
    // Splits the spare leading evenly above and below the text and puts the baseline 0.8 of the
    // size below the upper part. Size 8.5 in a leading of 11 gives 1.25 + 6.8 = 8.05 points below
    // the top of the line box.
    return (leading - size) / 2.0 + 0.8 * size;
}

// Walks the story once, from top to bottom, and records drawing operations page by page without
// drawing anything. Coordinates are PDF ones, growing upwards: y_ starts at TOP and falls as
// things are placed, and nothing should go below BOTTOM. Each place function must leave y_,
// prev_after_ and at_top_ right for the next one. The fonts, styles and contents are held by
// reference and must outlive the object.
class Paginator {
public:
    Paginator(Fonts& fonts, const Styles& styles, const std::vector<Heading>& contents)
        : fonts_(fonts), styles_(styles), contents_(contents) {
        // Opens the first page at once, since ops() and page() rely on there being one.
        new_page();
    }

    void place_all(const std::vector<Flow>& story) {
        // Each flowable is told how much room the start of the next one needs. Only a heading uses
        // this, so that it isn't left alone at the foot of a page.
        for (std::size_t i = 0; i < story.size(); ++i)
            place(story[i], i + 1 < story.size() ? first_need(story[i + 1]) : 0.0);
    }

    // Moves the result out, so this is the last call to make on the object.
    Laid done() { return std::move(out_); }

private:
    void new_page() {
        out_.pages.emplace_back();
        y_ = TOP;
        prev_after_ = 0.0;
        at_top_ = true;
    }
    std::vector<Op>& ops() { return out_.pages.back(); }
    int page() const { return static_cast<int>(out_.pages.size()); }

    // The space between two blocks is the larger of the space after the first and the space before
    // the second, not their sum: 10 after h1 and 12 before h2 give 12. At the top of a page there
    // is none.
    double gap(double before) const { return at_top_ ? 0.0 : std::max(prev_after_, before); }

    static double para_height(const Para& p, std::size_t lines) {
        return static_cast<double>(lines) * p.style.leading + 2.0 * p.style.padding;
    }

    // How much of a flowable must fit below a heading for the heading to stay on its page.
    double first_need(const Flow& f) const {
        switch (f.kind) {
        case Flow::Kind::para:
            // A paragraph with a background is kept whole, so all of it has to fit below the
            // heading; a plain one may split, so its first line is enough.
            if (f.para.style.background)
                return para_height(f.para, f.para.lines.size()) + f.para.style.space_before;
            return f.para.lines.empty() ? 0.0 : f.para.style.leading + f.para.style.space_before;
        case Flow::Kind::table:
            // The header row and the first row below it, the same pair place_table() wants
            // together before it starts a table.
            return row_height(f.table, 0) +
                   (f.table.rows.size() > 1 ? row_height(f.table, 1) : 0.0);
        case Flow::Kind::image:
            return f.image.h;
        case Flow::Kind::keep:
            return keep_height(f);
        default:
            return 0.0;
        }
    }

    // Adds up the group as place() will lay it out, with gaps between paragraphs merged the way
    // gap() does. The gap before the first item is left out, since the caller allows for it. A
    // change to the spacing in place() has to be made here too.
    double keep_height(const Flow& f) const {
        double h = 0.0, after = 0.0;
        bool first = true;
        for (const Flow& in : f.inner) {
            if (in.kind == Flow::Kind::para) {
                h += (first ? 0.0 : std::max(after, in.para.style.space_before)) +
                     para_height(in.para, in.para.lines.size());
                after = in.para.style.space_after;
            } else if (in.kind == Flow::Kind::image) {
                h += in.image.h;
                after = 0.0;
            } else if (in.kind == Flow::Kind::spacer) {
                h += in.height;
                after = 0.0;
            }
            first = false;
        }
        return h;
    }

    static double row_height(const TableBlock& t, std::size_t r) {
        // The tallest cell sets the height, and an empty row still counts as one line: three lines
        // give 3 * 11 + 2 * 3 = 39 points.
        std::size_t most = 1;
        for (const auto& cell : t.rows[r])
            most = std::max(most, cell.size());
        return static_cast<double>(most) * CELL_LEADING + 2.0 * CELL_PAD_Y;
    }

    void place(const Flow& f, double next_need) {
        switch (f.kind) {
        case Flow::Kind::spacer:
            // A spacer that doesn't fit ends the page and is then dropped, so the next page
            // doesn't begin with a blank strip.
            if (y_ - f.height < BOTTOM) {
                new_page();
                return;
            }
            y_ -= f.height;
            prev_after_ = 0.0;
            // A spacer counts as content even at the top of a page, so space above a title is kept
            // and a page break after it does turn the page.
            at_top_ = false;
            return;
        case Flow::Kind::page_break:
            // A break on a fresh page does nothing, so two in a row, or one just after a page
            // filled up, leave no empty page.
            if (!at_top_)
                new_page();
            return;
        case Flow::Kind::para:
            place_para(f.para, next_need);
            return;
        case Flow::Kind::table:
            place_table(f.table);
            return;
        case Flow::Kind::image:
            if (!at_top_ && y_ - gap(0.0) - f.image.h < BOTTOM)
                new_page();
            place_image(f.image);
            return;
        case Flow::Kind::keep:
            // The whole group moves to a new page if it doesn't fit here. One taller than a page
            // isn't refused: its items are then placed one by one and may still run onto the next
            // page.
            if (!at_top_ && y_ - gap(6.0) - keep_height(f) < BOTTOM)
                new_page();
            for (const Flow& in : f.inner)
                place(in, 0.0);
            return;
        case Flow::Kind::contents:
            place_contents();
            return;
        }
    }

    void place_image(const ImageBlock& im) {
        y_ -= gap(0.0);
        Op op;
        op.kind = Op::Kind::image;
        op.image = im.image;
        op.x = LEFT + (BODY_W - im.w) / 2.0;
        // Images are positioned by their lower left corner, so the height comes off first.
        op.y = y_ - im.h;
        op.w = im.w;
        op.h = im.h;
        ops().push_back(op);
        y_ -= im.h;
        prev_after_ = 0.0;
        at_top_ = false;
    }

    // Notes where a paragraph landed: an operation for its named destination, and for a heading
    // its page number, counted from 1. It must run after any page change for the paragraph's first
    // line, or the bookmark and contents entry would point to the page before.
    void record(const Para& p, double top) {
        if (!p.name.empty()) {
            Op op;
            op.kind = Op::Kind::name;
            op.bytes = p.name;
            op.x = LEFT;
            op.y = top;
            ops().push_back(op);
        }
        if (p.heading) {
            Heading h = *p.heading;
            h.page = page();
            out_.pages_of[h.key] = h.page;
            out_.headings.push_back(h);
        }
    }

    // Draws lines `from` up to but not including `to`, with `top` as the upper edge of their box.
    // The background and its border come first so that the text lies over them. When a boxed
    // paragraph is split, each part gets a complete box of its own height.
    void draw_lines(const Para& p, std::size_t from, std::size_t to, double top) {
        const Style& st = p.style;
        const double x0 = LEFT + st.indent;
        const double box_w = BODY_W - st.indent;
        const double h = para_height(p, to - from);
        if (st.background) {
            Op bg;
            bg.kind = Op::Kind::fill;
            bg.x = x0;
            bg.y = top - h;
            bg.w = box_w;
            bg.h = h;
            bg.colour = *st.background;
            ops().push_back(bg);
            const double x1 = x0 + box_w, y0 = top - h;
            for (const auto& [ax, ay, bx, by] : {std::array<double, 4>{x0, y0, x1, y0},
                                                 {x0, top, x1, top},
                                                 {x0, y0, x0, top},
                                                 {x1, y0, x1, top}})
                rule(ax, ay, bx, by, st.border_width, st.border);
        }
        for (std::size_t i = from; i < to; ++i) {
            const Line& line = p.lines[i];
            const double base = top - st.padding - static_cast<double>(i - from) * st.leading -
                                baseline_drop(st.leading, st.size);
            double x = x0 + st.padding;
            if (st.centred)
                x += (p.text_width - line.width) / 2.0;
            // `i` counts from the start of the paragraph, so the bullet isn't repeated when a list
            // item carries on at the top of the next page.
            if (i == 0 && !p.bullet.empty()) {
                Op b;
                b.kind = Op::Kind::text;
                b.x = LEFT + 4.0;
                b.y = base;
                b.bytes = p.bullet;
                b.face = Face::regular;
                b.size = 9.0;
                b.colour = st.colour;
                ops().push_back(b);
            }
            draw_line(line, x, base, st.size, st.leading);
        }
    }

    void draw_line(const Line& line, double x, double base, double size, double leading) {
        std::vector<Op> links;
        for (const Piece& pc : line.pieces) {
            Op t;
            t.kind = Op::Kind::text;
            t.x = x + pc.x;
            t.y = base;
            t.bytes = pc.bytes;
            t.face = pc.face;
            t.size = size;
            t.colour = pc.colour;
            ops().push_back(t);
            if (pc.link.empty())
                continue;
            // pieces of one link side by side (a word in bold inside it) make one rectangle
            if (!links.empty() && links.back().bytes == pc.link &&
                std::abs(links.back().x + links.back().w - (x + pc.x)) < 1e-6) {
                links.back().w += pc.width;
                continue;
            }
            Op l;
            l.kind = Op::Kind::link;
            l.bytes = pc.link;
            l.x = x + pc.x;
            // The bottom of the line box: this takes off exactly what baseline_drop() left below
            // the baseline. With size 8.5 and leading 11 that is 2.95 points, and 8.05 + 2.95 =
            // 11, so the link areas of neighbouring lines meet without overlapping.
            l.y = base - (leading - size) / 2.0 - 0.2 * size;
            l.w = pc.width;
            l.h = leading;
            links.push_back(l);
        }
        for (Op& l : links)
            ops().push_back(std::move(l));
    }

    void rule(double x1, double y1, double x2, double y2, double width, Colour colour) {
        Op r;
        r.kind = Op::Kind::rule;
        r.x = x1;
        r.y = y1;
        // A rule carries the offset to its end point in `w` and `h`, not a size, and its thickness
        // in `size`.
        r.w = x2 - x1;
        r.h = y2 - y1;
        r.size = width;
        r.colour = colour;
        ops().push_back(r);
    }

    // Places a paragraph and splits it between lines where the page ends. A paragraph with no
    // lines draws no text but still has its name and heading recorded.
    void place_para(const Para& p, double next_need) {
        const Style& st = p.style;
        const std::size_t n = p.lines.size();
        const double whole = para_height(p, n);
        const bool keep = st.background.has_value() || p.heading.has_value();
        const double need = whole + (p.heading ? next_need : 0.0);
        // Headings and boxed paragraphs move on when they don't fit whole, a heading also when the
        // start of what follows doesn't fit. Plain text moves only if not even one line fits;
        // otherwise the loop below splits it. On a fresh page nothing moves, since another page
        // would offer no more room.
        if (!at_top_ && y_ - gap(st.space_before) - need < BOTTOM &&
            (keep || y_ - gap(st.space_before) - para_height(p, 1) < BOTTOM)) {
            new_page();
        }
        std::size_t from = 0;
        while (true) {
            const double top = y_ - gap(st.space_before);
            const double room = top - BOTTOM - 2.0 * st.padding;
            // Whole lines that fit, with a tiny allowance so an exact fit isn't rounded down. With
            // 100 points of room and a leading of 13, seven lines go here; a paragraph of ten
            // leaves three for the next page.
            std::size_t fit =
                room <= 0 ? 0 : static_cast<std::size_t>(std::floor(room / st.leading + 1e-9));
            fit = std::min(fit, n - from);
            if (fit == 0 && n > from) {
                // A fresh page is the most room there can be, so if not one line fits there,
                // starting another would repeat for ever.
                if (at_top_)
                    throw std::runtime_error("A paragraph of the manual is taller than a page.");
                new_page();
                continue;
            }
            if (from == 0)
                record(p, top);
            draw_lines(p, from, from + fit, top);
            y_ = top - para_height(p, fit);
            prev_after_ = st.space_after;
            at_top_ = false;
            from += fit;
            if (from >= n)
                return;
            new_page();
        }
    }

    void place_table(const TableBlock& t) {
        if (t.rows.empty())
            return;
        const double header_h = row_height(t, 0);
        const double room_page = TOP - BOTTOM;
        // Checked before anything is drawn. It also makes the loop below end: since each row fits
        // on an empty page together with the header, every new page takes at least one more row.
        for (std::size_t r = 0; r < t.rows.size(); ++r)
            if (row_height(t, r) + (r ? header_h : 0.0) > room_page)
                throw std::runtime_error("A table row of the manual is taller than a page.");
        std::size_t r = 1;
        while (true) {
            double top = y_ - gap(0.0);
            const double need = header_h + (r < t.rows.size() ? row_height(t, r) : 0.0);
            // Moves on unless the header and the next row both fit, so a header never stands alone
            // at the foot of a page with its rows on the next.
            if (top - need < BOTTOM && !at_top_) {
                new_page();
                top = y_;
            }
            // the header row starts every page the table runs onto
            std::vector<std::size_t> chunk{0};
            double used = header_h;
            while (r < t.rows.size() && top - used - row_height(t, r) >= BOTTOM - 1e-6) {
                used += row_height(t, r);
                chunk.push_back(r++);
            }
            draw_rows(t, chunk, top);
            y_ = top - used;
            prev_after_ = 0.0;
            at_top_ = false;
            if (r >= t.rows.size())
                return;
            new_page();
        }
    }

    // Draws one page's part of a table; `rows` starts with the header, row 0, whose shading covers
    // the first strip. The grid comes last so the shading doesn't cover its lines. A row with
    // fewer cells than there are columns leaves the rest blank.
    void draw_rows(const TableBlock& t, const std::vector<std::size_t>& rows, double top) {
        double total_w = 0.0;
        for (double w : t.widths)
            total_w += w;
        const double header_h = row_height(t, 0);
        Op bg;
        bg.kind = Op::Kind::fill;
        bg.x = LEFT;
        bg.y = top - header_h;
        bg.w = total_w;
        bg.h = header_h;
        bg.colour = HEADER_BACKGROUND;
        ops().push_back(bg);
        double y = top;
        std::vector<double> edges{top};
        for (std::size_t r : rows) {
            const double h = row_height(t, r);
            double x = LEFT;
            for (std::size_t c = 0; c < t.widths.size(); ++c) {
                if (c < t.rows[r].size()) {
                    const auto& lines = t.rows[r][c];
                    for (std::size_t i = 0; i < lines.size(); ++i)
                        draw_line(lines[i], x + CELL_PAD_X,
                                  y - CELL_PAD_Y - static_cast<double>(i) * CELL_LEADING -
                                      baseline_drop(CELL_LEADING, 8.5),
                                  8.5, CELL_LEADING);
                }
                x += t.widths[c];
            }
            y -= h;
            edges.push_back(y);
        }
        for (double e : edges)
            rule(LEFT, e, LEFT + total_w, e, GRID_WIDTH, GRID_COLOUR);
        double x = LEFT;
        rule(x, top, x, y, GRID_WIDTH, GRID_COLOUR);
        for (double w : t.widths) {
            x += w;
            rule(x, top, x, y, GRID_WIDTH, GRID_COLOUR);
        }
    }

    // Writes one entry per heading, in the order given, breaking to a new page between entries but
    // not inside one. An entry with page 0 gets no number but takes the same room, since its text
    // width is fixed. Laying out with and without page numbers therefore puts everything on the
    // same pages.
    void place_contents() {
        for (const Heading& h : contents_) {
            const Style& st = h.level == 0 ? styles_.toc0 : styles_.toc1;
            Para p;
            p.style = st;
            p.text_width = BODY_W - st.indent - TOC_NUMBER_W;
            p.lines =
                break_lines(fonts_, read_markup(inline_markup(h.text), st), st.size, p.text_width);
            // An entry with no text still gets one empty line; the code below reads the last line
            // and subtracts one from the line count.
            if (p.lines.empty())
                p.lines.emplace_back();
            const double height = para_height(p, p.lines.size());
            if (!at_top_ && y_ - height < BOTTOM)
                new_page();
            const double top = y_;
            draw_lines(p, 0, p.lines.size(), top);
            const double last_base = top - static_cast<double>(p.lines.size() - 1) * st.leading -
                                     baseline_drop(st.leading, st.size);
            const Face face = st.bold ? Face::bold : Face::regular;
            const std::string number = h.page > 0 ? fmt::format("{}", h.page) : std::string();
            const double nw = fonts_.width(face, number, st.size);
            if (h.level > 0) {
                // a leader of dots from the entry's text to its page number
                const double from = LEFT + st.indent + p.lines.back().width + 4.0;
                const double dot = fonts_.width(face, ".", st.size);
                // Numbers up to 12 points wide end their dots at the same place, so the leaders
                // line up whether the page number has one digit or two.
                const double to = LEFT + BODY_W - std::max(nw, 12.0) - 4.0;
                if (to > from && dot > 0.0) {
                    const auto count = static_cast<std::size_t>((to - from) / dot);
                    Op d;
                    d.kind = Op::Kind::text;
                    // The dots are set against their right end, and the part of a dot left over
                    // becomes extra space after the text. From 100 to 110 with dots 3 wide there
                    // are three, starting at 101.
                    d.x = to - static_cast<double>(count) * dot;
                    d.y = last_base;
                    d.bytes = std::string(count, '.');
                    d.face = face;
                    d.size = st.size;
                    ops().push_back(d);
                }
            }
            if (!number.empty()) {
                Op n;
                n.kind = Op::Kind::text;
                n.x = LEFT + BODY_W - nw;
                n.y = last_base;
                n.bytes = number;
                n.face = face;
                n.size = st.size;
                ops().push_back(n);
            }
            // One link covers the whole entry, from its text over the dots to the page number and
            // across all its lines, and leads to the heading's named destination.
            Op link;
            link.kind = Op::Kind::link;
            link.bytes = "#" + h.key;
            link.x = LEFT + st.indent;
            link.y = top - height;
            link.w = BODY_W - st.indent;
            link.h = height;
            ops().push_back(link);
            y_ = top - height;
            prev_after_ = 0.0;
            at_top_ = false;
        }
    }

    Fonts& fonts_;
    const Styles& styles_;
    const std::vector<Heading>& contents_;
    Laid out_;
    double y_ = TOP;
    double prev_after_ = 0.0;
    bool at_top_ = true;
};

} // namespace

// Lays the story out in order on a new Paginator. The result holds the operations for each page
// and the page each heading landed on. Throws std::runtime_error when a table row, or a single
// line with its padding, is too tall for an empty page.
Laid lay_out(Fonts& fonts, const Styles& styles, const std::vector<Flow>& story,
             const std::vector<Heading>& contents) {
    Paginator p(fonts, styles, contents);
    p.place_all(story);
    return p.done();
}

} // namespace tw::guide_pdf

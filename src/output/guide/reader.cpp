/*
 * Reads the manual's marked-up text into blocks, and the inline marks of one text into HTML. parse
 * cuts the text into lines, strips each one and tries the block forms in a fixed order; a line
 * that fits none of them joins the running paragraph. Blocks keep their text with the inline marks
 * still in it; inline_html converts those separately, as a chain of passes that each read the
 * output of the one before. Positions are byte offsets into UTF-8, and code points are decoded
 * only where a rule depends on the character.
 */
#include "output/guide/reader.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.hpp"

// Hand scanners stand in for the dialect's patterns: they match what the patterns match (white
// space, digits and word characters in their Unicode sense), and a paragraph of any length costs
// one pass.

namespace tw::guide {

namespace {

// One code point read from UTF-8; a byte that starts no well-formed sequence counts as itself.
struct Cp {
    char32_t c = 0;
    // Zero only for a position at or past the end; otherwise at least 1, so a loop that advances
    // by it moves on.
    std::size_t len = 0;
};

Cp decode_at(std::string_view s, std::size_t at) {
    if (at >= s.size())
        return {};
    const auto b0 = static_cast<unsigned char>(s[at]);
    if (b0 < 0x80)
        return {b0, 1};
    std::size_t n = 0;
    char32_t c = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        c = b0 & 0x07;
    } else {
        return {b0, 1};
    }
    // A sequence cut short by the end of the text falls back to its first byte, which keeps the
    // loop below inside `s`.
    if (at + n > s.size())
        return {b0, 1};
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[at + k]);
        if ((b & 0xC0) != 0x80)
            return {b0, 1};
        // Each continuation byte adds six bits: E2 84 AA starts as 2, becomes 0x84 and ends as
        // 0x212A.
        c = (c << 6) | (b & 0x3F);
    }
    return {c, n};
}

// The code point that ends just before `at` (none at the start).
std::optional<char32_t> before(std::string_view s, std::size_t at) {
    if (at == 0)
        return std::nullopt;
    std::size_t start = at - 1;
    // Three steps back are enough, as a sequence has at most four bytes.
    for (std::size_t back = 0; back < 3 && start > 0; ++back) {
        if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80)
            break;
        --start;
    }
    const Cp cp = decode_at(s, start);
    // The sequence found must end exactly at `at`. For 'a' followed by a stray 0x80, the walk
    // lands on 'a' with length 1, one byte short, so the stray byte is returned by itself.
    if (start + cp.len == at)
        return cp.c;
    return static_cast<unsigned char>(s[at - 1]);
}

// Decimal digits of the scripts a manual may be typed in (the "\d" of the patterns).
bool is_digit(char32_t c) {
    // Each entry is the zero of a run of ten consecutive digits, so 0x663 matches through 0x660.
    static constexpr char32_t zeros[] = {0x30,  0x660, 0x6F0,  0x7C0,  0x966,  0x9E6,  0xA66,
                                         0xAE6, 0xB66, 0xBE6,  0xC66,  0xCE6,  0xD66,  0xE50,
                                         0xED0, 0xF20, 0x1040, 0x17E0, 0x1810, 0xFF10, 0x1D7CE};
    for (char32_t z : zeros)
        if (c >= z && c <= z + 9)
            return true;
    return false;
}

// A word character (the "\w" of the patterns): letters and digits of any script and the
// underscore. Outside ASCII everything but white space, punctuation and symbols counts.
bool is_word(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    // White space has to be ruled out here, because the final return accepts whatever no test has
    // named.
    if (text::is_space(c))
        return false;
    if (c <= 0xBF) // Latin-1 punctuation and signs, but for the ordinals, micro and the figures
        return c == 0xAA || c == 0xB5 || c == 0xBA || c == 0xB2 || c == 0xB3 || c == 0xB9 ||
               (c >= 0xBC && c <= 0xBE);
    // The multiplication and division signs sit among the Latin-1 letters.
    if (c == 0xD7 || c == 0xF7)
        return false;
    // The two full-width ranges leave a hole from 0xFF10 to 0xFF19, so full-width digits still
    // count as word characters.
    if ((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) ||
        (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF0F) ||
        (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xE000 && c <= 0xF8FF) ||
        (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    return true;
}

bool space_cp(std::string_view s, std::size_t at) {
    return text::space_at(s, at) > 0;
}

// The byte length of the white space that runs from `at`.
std::size_t spaces_from(std::string_view s, std::size_t at) {
    // A result of 0 means no white space at `at`; the callers take that as a failed "\s+".
    std::size_t i = at;
    while (i < s.size()) {
        const std::size_t n = text::space_at(s, i);
        if (n == 0)
            break;
        i += n;
    }
    return i - at;
}

// The text's lines, broken where Python's str.splitlines() breaks them.
std::vector<std::string_view> split_lines(std::string_view s) {
    // The lines are views into `s` and are valid only as long as its bytes are.
    std::vector<std::string_view> out;
    std::size_t start = 0, i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The byte length of the break at `i`, 0 for none. A carriage return with a line feed is
        // one break of 2, so it yields no empty line in between.
        std::size_t brk = 0;
        if (b == '\r')
            brk = i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
        else if (b == '\n' || b == 0x0B || b == 0x0C || (b >= 0x1C && b <= 0x1E))
            brk = 1;
        else if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85)
            brk = 2;
        else if (b == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
                  static_cast<unsigned char>(s[i + 2]) == 0xA9))
            brk = 3;
        if (brk == 0) {
            ++i;
            continue;
        }
        out.push_back(s.substr(start, i - start));
        i += brk;
        start = i;
    }
    // A break at the very end adds no empty line: "a\n" gives one line, "a\n\n" gives "a" and an
    // empty one, and empty text gives none.
    if (start < s.size())
        out.push_back(s.substr(start));
    return out;
}

std::string stripped(std::string_view s) {
    return text::strip_spaces(s);
}

struct Heading {
    int level = 0;
    std::string title;
    // Set only by a well-formed {#name} mark; without it parse derives the anchor from the title.
    std::optional<std::string> anchor;
};

bool anchor_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// "^(#{1,4})\s+(.*?)\s*(?:\{#([A-Za-z0-9_-]+)\})?\s*$" over a stripped line.
std::optional<Heading> heading_of(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && s[n] == '#')
        ++n;
    // The whole run of marks is counted first, so five or more are refused rather than read as
    // level 4 with a leftover mark.
    if (n == 0 || n > 4)
        return std::nullopt;
    // Without white space after the marks, as in "#5" or a lone "##", the line is no heading and
    // goes on to the other forms.
    const std::size_t gap = spaces_from(s, n);
    if (gap == 0)
        return std::nullopt;
    std::string_view rest = s.substr(n + gap); // never ends in white space: the line is stripped
    Heading h;
    h.level = static_cast<int>(n);
    // Only the last brace can open the mark, since the mark must end the line. The shortest one,
    // "{#a}", takes 4 bytes, which is what the size test asks for.
    const std::size_t open = rest.rfind('{');
    if (open != std::string_view::npos && rest.size() >= open + 4 && rest[open + 1] == '#' &&
        rest.back() == '}') {
        // The 3 taken off are "{#" and "}": in "Setup {#set-up}" the brace is at 6 of 15 bytes,
        // which leaves 6 for "set-up".
        const std::string_view name = rest.substr(open + 2, rest.size() - open - 3);
        bool ok = !name.empty();
        for (char c : name)
            ok = ok && anchor_char(c);
        // A name with any other character leaves the braces in the title and the anchor unset.
        if (ok) {
            h.anchor = std::string(name);
            rest = rest.substr(0, open);
        }
    }
    h.title = stripped(rest); // the shortest title: no white space before the anchor mark
    return h;
}

// "^!\[([^\]]*)\]\(([^)]+)\)$"
bool image_of(std::string_view s, std::string& alt, std::string& src) {
    // The image must be the whole line. `alt` and `src` are written only on success, so the
    // caller's block stays untouched when this returns false.
    if (!s.starts_with("!["))
        return false;
    const std::size_t close = s.find(']', 2);
    if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != '(')
        return false;
    const std::size_t paren = s.find(')', close + 2);
    // The first closing parenthesis must also be the last byte, so an address can't contain one.
    // An empty address is refused, while an empty `alt` is allowed.
    if (paren == std::string_view::npos || paren != s.size() - 1 || paren == close + 2)
        return false;
    // In "![a](b.png)" `close` is 3 and `paren` is 10: one byte from 2 is "a", five bytes from 5
    // are "b.png".
    alt = std::string(s.substr(2, close - 2));
    src = std::string(s.substr(close + 2, paren - close - 2));
    return true;
}

// "^([-*]|\d+\.)\s+(.*)$": the marker's sort (numbered or not) and the item's text.
struct Item {
    bool numbered = false;
    std::string text;
};

std::optional<Item> item_of(std::string_view s) {
    std::size_t i = 0;
    bool numbered = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '*')) {
        i = 1;
    } else {
        while (i < s.size()) {
            const Cp cp = decode_at(s, i);
            if (!is_digit(cp.c))
                break;
            i += cp.len;
        }
        // At least one digit and then a full stop are needed; the number itself isn't kept.
        if (i == 0 || i >= s.size() || s[i] != '.')
            return std::nullopt;
        ++i;
        numbered = true;
    }
    // The gap keeps "**bold**" at the start of a line, or "1.5 mm", from being taken for an item.
    // A lone marker has no gap either, because the line was stripped.
    const std::size_t gap = spaces_from(s, i);
    if (gap == 0)
        return std::nullopt;
    return Item{numbered, std::string(s.substr(i + gap))};
}

// "^\|[\s:|-]+\|$"
bool alignment_row(std::string_view s) {
    // Three bytes is the least that leaves something between the two outer bars.
    if (s.size() < 3 || s.front() != '|' || s.back() != '|')
        return false;
    std::size_t i = 1;
    while (i + 1 < s.size()) {
        const char c = s[i];
        if (c == ':' || c == '|' || c == '-') {
            ++i;
            continue;
        }
        const std::size_t n = text::space_at(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return i == s.size() - 1;
}

std::vector<std::string> cells_of(std::string_view s) {
    // The whole run of bars at each end goes, so the outer bars make no empty cells.
    while (!s.empty() && s.front() == '|')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == '|')
        s.remove_suffix(1);
    std::vector<std::string> out;
    std::size_t start = 0;
    // Running one step past the end closes the last cell, which has no bar after it. A bar after a
    // backslash doesn't split: "|a|b \| c|" gives "a" and "b | c".
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && (s[i] != '|' || (i > 0 && s[i - 1] == '\\')))
            continue;
        // Escaped bars are made plain only after the split, or they would have counted as cell
        // borders.
        out.push_back(text::replace_all(stripped(s.substr(start, i - start)), "\\|", "|"));
        start = i + 1;
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts) {
    return text::join(parts, " ");
}

// --- inline marks ------------------------------------------------------------------------------

std::string escaped(std::string_view s) {
    // Quotation marks pass through unchanged, so link_marks, which writes text into an attribute,
    // relies on safe_href to refuse them.
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// "`([^`]+)`"
std::string code_marks(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '`') {
            const std::size_t end = s.find('`', i + 1);
            // An empty pair is not a mark: its first backtick is copied and the scan goes on from
            // the second. So "``a``" becomes a backtick, "a" as code, and another backtick.
            if (end != std::string_view::npos && end > i + 1) {
                out += "<code>";
                out += s.substr(i + 1, end - i - 1);
                out += "</code>";
                i = end + 1;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

// "\*\*(.+?)\*\*" ("." stops at a line feed)
std::string bold_marks(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s.substr(i).starts_with("**") && i + 2 < s.size() && s[i + 2] != '\n') {
            // Searching from i + 3 leaves at least one character between the marks, so "***a**"
            // makes "*a" bold.
            const std::size_t end = s.find("**", i + 3);
            if (end != std::string_view::npos &&
                s.substr(i + 2, end - i - 2).find('\n') == std::string_view::npos) {
                out += "<b>";
                out += s.substr(i + 2, end - i - 2);
                out += "</b>";
                i = end + 2;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

// "(?<![*\w])\*(?!\s)(.+?)(?<!\s)\*(?![*\w])"
std::string italic_marks(std::string_view s) {
    // A star opens only if no star or word character stands before it and something other than
    // white space follows, so "2*3*4" keeps its stars.
    const auto opens_at = [&](std::size_t i) {
        const auto prev = before(s, i);
        if (prev && (*prev == '*' || is_word(*prev)))
            return false;
        return i + 1 < s.size() && !space_cp(s, i + 1) && s[i + 1] != '\n';
    };
    // The mirror of opens_at: no white space before the star, and no star or word character after
    // it. The end of the text also lets it close.
    const auto closes_at = [&](std::size_t j) {
        const auto prev = before(s, j);
        if (!prev || text::is_space(*prev))
            return false;
        if (j + 1 >= s.size())
            return true;
        const Cp next = decode_at(s, j + 1);
        return next.c != '*' && !is_word(next.c);
    };
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '*' && opens_at(i)) {
            // Starting at i + 2 keeps at least one character inside. The loop looks at the byte
            // before `j`, so it stops once a line feed would fall within the mark.
            std::size_t j = i + 2;
            std::size_t found = std::string_view::npos;
            for (; j < s.size() && s[j - 1] != '\n'; ++j)
                if (s[j] == '*' && closes_at(j)) {
                    found = j;
                    break;
                }
            if (found != std::string_view::npos) {
                out += "<i>";
                out += s.substr(i + 1, found - i - 1);
                out += "</i>";
                i = found + 1;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

// Links go only to the web, to a place in the manual or to this program's own pages, and never
// hold what could end the attribute or change what the address means.
bool safe_href(std::string_view href) {
    // inline_html escapes the text before links are read, so an angle bracket found here comes
    // from a tag an earlier pass wrote, for instance for bold marks inside the address.
    if (href.find_first_of(" \t\"'<>\\`") != std::string_view::npos)
        return false;
    for (std::size_t i = 0; i < href.size(); ++i)
        if (static_cast<unsigned char>(href[i]) < 0x20 || space_cp(href, i))
            return false;
    if (href.starts_with("https://") || href.starts_with("http://") || href.starts_with("#"))
        return true;
    // A single slash is a path on this program's own server; a browser reads two as the start of
    // another host's address.
    return href.starts_with("/") && !href.starts_with("//");
}

// "\[([^\]]+)\]\(([^)]+)\)", then the new-window form for http(s) addresses.
std::string link_marks(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '[') {
            const std::size_t close = s.find(']', i + 1);
            // An empty label or an empty address is no link, and the bracket is copied as plain
            // text.
            if (close != std::string_view::npos && close > i + 1 && close + 1 < s.size() &&
                s[close + 1] == '(') {
                const std::size_t end = s.find(')', close + 2);
                if (end != std::string_view::npos && end > close + 2) {
                    const std::string_view label = s.substr(i + 1, close - i - 1);
                    const std::string_view href = s.substr(close + 2, end - close - 2);
                    if (safe_href(href)) {
                        out += "<a href=\"";
                        out += href;
                        const bool out_of_program =
                            (href.starts_with("http://") && href.size() > 7) ||
                            (href.starts_with("https://") && href.size() > 8);
                        out += out_of_program ? "\" target=\"_blank\" rel=\"noopener\">" : "\">";
                        out += label;
                        out += "</a>";
                    } else {
                        // A refused address is dropped and its label stays as plain text.
                        out += label;
                    }
                    i = end + 1;
                    continue;
                }
            }
        }
        out += s[i++];
    }
    return out;
}

} // namespace

std::string slug(std::string_view title) {
    std::string out;
    // Set when something other than an ASCII letter or digit was passed. The hyphen is written
    // only once the next kept character arrives, so runs give one hyphen and none stands at either
    // end: "What's new?" gives "what-s-new".
    bool gap = false;
    std::size_t i = 0;
    while (i < title.size()) {
        const Cp cp = decode_at(title, i);
        i += cp.len;
        char32_t c = cp.c;
        if (c >= 'A' && c <= 'Z')
            c = c - 'A' + 'a';
        else if (c == 0x212A) // the Kelvin sign lowers to a plain k
            c = 'k';
        else if (c == 0x0130) { // a dotted capital I lowers to i and a combining dot
            if (gap && !out.empty())
                out += '-';
            out += 'i';
            gap = true;
            continue;
        }
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (gap && !out.empty())
                out += '-';
            gap = false;
            out += static_cast<char>(c);
        } else {
            // Letters outside ASCII end up here too, so "Café au" gives "caf-au", and a title with
            // no ASCII letter or digit gives an empty slug.
            gap = true;
        }
    }
    return out;
}

std::string inline_html(std::string_view text) {
    // Runs from the inside out. Escaping comes first, or it would escape the tags the other passes
    // add; bold comes before italic, so double stars are used up before single ones are looked
    // for; links come last, so a label may already hold tags.
    return link_marks(italic_marks(bold_marks(code_marks(escaped(text)))));
}

std::vector<Block> parse(std::string_view text) {
    const std::vector<std::string_view> lines = split_lines(text);
    std::vector<Block> blocks;
    std::vector<std::string> para;
    // Closes the running paragraph. Every other block form calls it before adding its own block,
    // otherwise the paragraph would land after the block it precedes.
    const auto flush = [&] {
        if (para.empty())
            return;
        Block b;
        b.kind = "p";
        b.text = joined(para);
        blocks.push_back(std::move(b));
        para.clear();
    };

    std::size_t i = 0;
    while (i < lines.size()) {
        // The forms are tested on the stripped copy, but the raw line is still needed for the
        // indentation test in lists.
        const std::string s = stripped(lines[i]);
        if (s.starts_with("<!--")) {
            flush();
            std::size_t j = i;
            // The search starts on the opening line, so a comment may close there.
            while (j < lines.size() && lines[j].find("-->") == std::string_view::npos)
                ++j;
            if (j == lines.size())
                break; // never closed: what stands before it is the manual
            // Reading resumes on the line after the closing mark, so the rest of the closing line
            // is skipped with the comment.
            i = j + 1;
            continue;
        }
        if (s.empty()) {
            flush();
            ++i;
            continue;
        }
        if (auto h = heading_of(s)) {
            flush();
            Block b;
            b.kind = "h";
            b.level = h->level;
            // Must come before the title is moved out on the next line, as slug still reads it.
            // Equal titles get equal anchors unless a mark sets them apart.
            b.anchor = h->anchor ? *h->anchor : slug(h->title);
            b.title = std::move(h->title);
            blocks.push_back(std::move(b));
            ++i;
            continue;
        }
        Block img;
        if (image_of(s, img.alt, img.src)) {
            flush();
            img.kind = "img";
            blocks.push_back(std::move(img));
            ++i;
            continue;
        }
        if (s.starts_with("|")) {
            flush();
            Block b;
            b.kind = "table";
            // Starts again at the current line, so the first row goes through the same steps as
            // the rest.
            for (; i < lines.size(); ++i) {
                const std::string row = stripped(lines[i]);
                if (!row.starts_with("|"))
                    break;
                if (!alignment_row(row))
                    b.rows.push_back(cells_of(row));
            }
            blocks.push_back(std::move(b));
            // `i` already stands on the first line outside the table, so it isn't advanced; quotes
            // and lists end the same way.
            continue;
        }
        if (s.starts_with(">")) {
            flush();
            std::vector<std::string> parts;
            for (; i < lines.size(); ++i) {
                const std::string note = stripped(lines[i]);
                if (!note.starts_with(">"))
                    break;
                // Only one ">" is taken off, so a second one stays in the text.
                parts.push_back(stripped(std::string_view(note).substr(1)));
            }
            Block b;
            b.kind = "quote";
            b.text = joined(parts);
            blocks.push_back(std::move(b));
            continue;
        }
        if (auto first = item_of(s)) {
            flush();
            const bool numbered = first->numbered;
            std::vector<std::string> items;
            for (; i < lines.size(); ++i) {
                const std::string line = stripped(lines[i]);
                const auto item = item_of(line);
                // Dashes and stars mix in one list, but a change between bulleted and numbered
                // ends it unless the line is indented. This test comes before the one for
                // continuations, so an indented marker of the same sort starts an item of its own.
                if (item && item->numbered == numbered) {
                    items.push_back(item->text);
                    continue;
                }
                // A continuation is a line whose raw form starts with two spaces. `items` can't be
                // empty here, because the first line through the loop is the item that opened the
                // list. A blank line fails both tests and ends the list.
                if (!line.empty() && lines[i].starts_with("  ")) {
                    items.back() += " " + line;
                    continue;
                }
                break;
            }
            // Holds only if every item starts with an empty box; one item without it makes the
            // whole list an ordinary one.
            bool boxed = true;
            for (const auto& item : items)
                boxed = boxed && item.starts_with("[ ]");
            Block b;
            b.kind = numbered ? "ol" : boxed ? "check" : "ul";
            if (boxed)
                for (auto& item : items)
                    item = stripped(std::string_view(item).substr(3));
            b.items = std::move(items);
            blocks.push_back(std::move(b));
            continue;
        }
        // No blank line is needed before another form: a heading or list right below these lines
        // still ends the paragraph.
        para.push_back(s);
        ++i;
    }
    // The last paragraph may have no blank line after it to close it.
    flush();
    return blocks;
}

} // namespace tw::guide

/*
 * Draws text, lines and boxes on PDF pages through libharu and decides which font can carry a
 * piece of typed text. ink asks coverage_of, which parses the font file's cmap once and keeps the
 * ranges for the process, and answers with the text font or with Courier and simplified text.
 * Canvas measures and draws through the same prepared step, so a measured width belongs to the
 * bytes that get drawn. A page comes into being at the first drawing call after the start or after
 * end_page, and bytes writes out the document at the end.
 */
#include "output/w2/copies/canvas.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "core/text.hpp"
#include "output/pdf/page_writer.hpp"
#include "output/pdf/printing.hpp"
#include "output/w2/efw2/values.hpp"

namespace tw::w2forms {

namespace {

// Big-endian reads inside the file's bytes; out of range reads as "no font".
struct Bytes {
    // Held by reference, so the string must outlive the reader.
    const std::string& b;
    // Stays false after the first read past the end, so a caller can make several reads and test
    // once; the zeros returned meanwhile carry no meaning.
    bool ok = true;
    std::uint32_t u16(std::size_t at) {
        if (at + 2 > b.size()) {
            ok = false;
            return 0;
        }
        return (static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]);
    }
    std::uint32_t u32(std::size_t at) { return (u16(at) << 16) | u16(at + 2); }
};

// The Unicode subtable of a TrueType cmap: format 12 (every plane) or format 4 (the basic one).
Coverage read_cmap(const std::string& font) {
    Bytes r{font};
    const std::uint32_t version = r.u32(0);
    if (!r.ok || (version != 0x00010000u && version != 0x74727565u)) // 1.0 or "true"
        return {};
    const std::uint32_t tables = r.u16(4);
    std::size_t cmap = 0;
    // Table records start at byte 12 and take 16 bytes each: the tag first, the table's offset in
    // the file at 8.
    for (std::uint32_t i = 0; i < tables && r.ok; ++i)
        if (r.u32(12 + 16 * i) == 0x636D6170u) // "cmap"
            cmap = r.u32(12 + 16 * i + 8);
    if (!r.ok || cmap == 0)
        return {};
    std::size_t best = 0;
    int best_rank = 0;
    const std::uint32_t subtables = r.u16(cmap + 2);
    for (std::uint32_t i = 0; i < subtables && r.ok; ++i) {
        const std::uint32_t platform = r.u16(cmap + 4 + 8 * i);
        const std::uint32_t encoding = r.u16(cmap + 4 + 8 * i + 2);
        // Subtable offsets count from the start of the cmap table, not of the file.
        const std::size_t at = cmap + r.u32(cmap + 4 + 8 * i + 4);
        const std::uint32_t format = r.u16(at);
        int rank = 0;
        if (format == 12 && (platform == 0 || (platform == 3 && encoding == 10)))
            rank = 2;
        else if (format == 4 && (platform == 0 || (platform == 3 && encoding == 1)))
            rank = 1;
        // Only a strictly higher rank replaces the choice, so format 12 wins over format 4 in
        // either order and the first of two equals stays.
        if (rank > best_rank) {
            best_rank = rank;
            best = at;
        }
    }
    if (!r.ok || best_rank == 0)
        return {};
    Coverage out;
    // Stretches the last range when c follows it directly: 0x41, 0x42, 0x43 make one range, and
    // 0x50 after them starts another.
    const auto add = [&out](char32_t c) {
        if (!out.ranges.empty() && out.ranges.back().second + 1 == c)
            out.ranges.back().second = c;
        else
            out.ranges.emplace_back(c, c);
    };
    if (best_rank == 2) {
        const std::uint32_t groups = r.u32(best + 12);
        for (std::uint32_t g = 0; g < groups && r.ok; ++g) {
            const std::size_t at = best + 16 + 12 * g;
            const std::uint32_t first = r.u32(at), last = r.u32(at + 4), glyph = r.u32(at + 8);
            // A group that runs backwards or past the last Unicode code point is skipped; the
            // other groups still count.
            if (last < first || last > 0x10FFFF)
                continue;
            // glyph 0 is the missing-glyph box, never a character's form
            out.ranges.emplace_back(static_cast<char32_t>(glyph == 0 ? first + 1 : first),
                                    static_cast<char32_t>(last));
        }
    } else {
        // The field holds twice the segment count. Parallel arrays of 2-byte values follow, with 2
        // padding bytes between the end codes and the start codes.
        const std::uint32_t segs = r.u16(best + 6) / 2;
        const std::size_t ends = best + 14, starts = ends + 2 * segs + 2;
        const std::size_t deltas = starts + 2 * segs, offsets = deltas + 2 * segs;
        for (std::uint32_t s = 0; s < segs && r.ok; ++s) {
            const std::uint32_t end = r.u16(ends + 2 * s), start = r.u16(starts + 2 * s);
            const std::uint32_t delta = r.u16(deltas + 2 * s);
            const std::uint32_t offset = r.u16(offsets + 2 * s);
            // 0xFFFF is left out because format 4 closes its list with a segment for it, which
            // maps no real character.
            for (std::uint32_t c = start; c <= end && c != 0xFFFF && r.ok; ++c) {
                std::uint32_t glyph = 0;
                if (offset == 0) {
                    // Deltas work modulo 65536, so a large one stands for a negative: 0x41 with
                    // delta 0xFFE3 (minus 29) gives glyph 36.
                    glyph = (c + delta) & 0xFFFFu;
                } else {
                    // A nonzero offset counts from its own place in the offsets array, hence
                    // offsets + 2 * s in the sum.
                    glyph = r.u16(offsets + 2 * s + offset + 2 * (c - start));
                    if (glyph != 0)
                        glyph = (glyph + delta) & 0xFFFFu;
                }
                if (glyph != 0)
                    add(static_cast<char32_t>(c));
            }
        }
    }
    // One read past the end discards the whole result, including the ranges gathered before it.
    if (!r.ok)
        return {};
    // Coverage::has does a binary search and needs the ranges in order of their first code point.
    std::sort(out.ranges.begin(), out.ranges.end());
    return out;
}

Coverage load_coverage(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return read_cmap(bytes);
}

// The code points of UTF-8 text; a broken sequence is U+FFFD, which no line prints as typed.
std::vector<char32_t> code_points(std::string_view s) {
    std::vector<char32_t> out;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
    for (std::int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        // Characters beyond the basic plane take two UTF-16 units, so the step is 1 or 2.
        i += U16_LENGTH(c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

// The plain letters the e-file uses (fractions spelled out, accents dropped, "Æ" as "AE"),
// then what the standard fonts print: a character without a Windows-1252 form becomes "?".
std::string courier_text(std::string_view s) {
    return pdf::printable(plain(s));
}

// The words of a text: its runs of blanks and other white space split it, none at the ends.
std::vector<std::string> words_of(std::string_view s) {
    std::vector<std::string> out;
    std::string word;
    for (const char ch : text::plain_spaces(s)) {
        if (ch == ' ') {
            if (!word.empty())
                out.push_back(std::move(word));
            // The string may just have been moved from; clearing it gives the next word a known
            // empty start.
            word.clear();
        } else {
            word += ch;
        }
    }
    if (!word.empty())
        out.push_back(std::move(word));
    return out;
}

} // namespace

bool Coverage::has(char32_t c) const {
    // Finds the first range starting after c; the one before it is the only candidate. With ranges
    // 0x20-0x7E and 0xA0-0xFF, 0x80 lands on the first, which ends too early, so the answer is no.
    const auto it =
        std::upper_bound(ranges.begin(), ranges.end(), std::make_pair(c, char32_t(0x10FFFF) + 1),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    return it != ranges.begin() && std::prev(it)->second >= c;
}

const Coverage& coverage_of(const std::string& font_file) {
    // Read once per file: every later document only looks characters up. The entries are
    // never removed, so a reference handed out stays good.
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<Coverage>> known;
    const std::lock_guard<std::mutex> hold(lock);
    auto& slot = known[font_file];
    // A file that can't be read leaves an empty entry too, so it isn't tried again in this
    // process. The lock is held during the load, so a second thread waits for the result instead
    // of reading the file as well.
    if (!slot)
        slot = std::make_unique<Coverage>(load_coverage(font_file));
    return *slot;
}

Ink ink(std::string_view typed, const std::string& font_file) {
    const Coverage& cov = coverage_of(font_file);
    if (!cov.empty()) {
        bool all = true;
        // One character the font lacks moves the whole line to Courier, so a line is in one font
        // throughout.
        for (const char32_t c : code_points(typed))
            all = all && c != 0xFFFD && cov.has(c);
        if (all)
            return {Font::text, std::string(typed)};
    }
    return {Font::courier, courier_text(typed)};
}

Canvas::Canvas(std::string font_file) : font_file_(std::move(font_file)) {
    doc_ = HPDF_New(pdf::hpdf_error, nullptr);
    if (!doc_)
        throw std::runtime_error("PDF drawing failed: out of memory");
    HPDF_SetCompressionMode(doc_, HPDF_COMP_ALL);
    // Must come before a font is asked for with the "UTF-8" encoding, as font() does later.
    HPDF_UseUTFEncodings(doc_);
    // In the order of the enum Font, whose value is the index into fonts_. Font::text has no slot
    // here, so code that indexes the array has to branch it off first.
    const char* names[] = {"Helvetica", "Helvetica-Bold", "Courier", "Courier-Bold"};
    for (int i = 0; i < 4; ++i)
        fonts_[i] = HPDF_GetFont(doc_, names[i], "WinAnsiEncoding");
}

Canvas::~Canvas() {
    // Pages and fonts belong to the document and are released with it.
    HPDF_Free(doc_);
}

void Canvas::info(const std::string& title, const std::string& author) {
    HPDF_SetInfoAttr(doc_, HPDF_INFO_TITLE, folded(title).c_str());
    HPDF_SetInfoAttr(doc_, HPDF_INFO_AUTHOR, folded(author).c_str());
}

void Canvas::end_page() {
    // The page itself stays in the document; only the handle is dropped, so a call with nothing
    // drawn after it adds no blank page.
    page_ = nullptr;
}

HPDF_Page Canvas::page() {
    // A new page starts with libharu's default line width and dash, so settings made on the page
    // before have to be made again.
    if (!page_) {
        page_ = HPDF_AddPage(doc_);
        HPDF_Page_SetWidth(page_, page_width());
        HPDF_Page_SetHeight(page_, page_height());
        ++pages_;
    }
    return page_;
}

HPDF_Font Canvas::font(Font f) {
    if (f != Font::text)
        return fonts_[static_cast<int>(f)];
    if (!text_tried_) {
        // Set before the attempt, so a refused font isn't loaded again for each line.
        text_tried_ = true;
        // The file was read as a font when its characters were looked up; one libharu still
        // refuses leaves the lines in Courier.
        if (!coverage_of(font_file_).empty()) {
            try {
                const char* name = HPDF_LoadTTFontFromFile(doc_, font_file_.c_str(), HPDF_TRUE);
                text_ = name ? HPDF_GetFont(doc_, name, "UTF-8") : nullptr;
            } catch (const std::runtime_error&) {
                // libharu keeps an error in the document and would fail the calls that follow
                // until it is reset.
                HPDF_ResetError(doc_);
                text_ = nullptr;
            }
        }
    }
    return text_;
}

std::string Canvas::folded(std::string_view s) {
    return pdf::cp1252_bytes(pdf::printable(s));
}

std::pair<HPDF_Font, std::string> Canvas::prepared(Font f, std::string_view s) {
    if (f != Font::text)
        return {fonts_[static_cast<int>(f)], folded(s)};
    // ink may have chosen the text font before libharu refused it. The text as typed is then
    // simplified for Courier here, for measuring and drawing alike.
    if (HPDF_Font t = font(Font::text))
        return {t, std::string(s)};
    return {fonts_[static_cast<int>(Font::courier)], folded(courier_text(s))};
}

float Canvas::width(Font f, float size, std::string_view s) {
    const auto [hf, bytes] = prepared(f, s);
    if (bytes.empty())
        return 0.0f;
    const HPDF_TextWidth tw = HPDF_Font_TextWidth(
        hf, reinterpret_cast<const HPDF_BYTE*>(bytes.data()), static_cast<HPDF_UINT>(bytes.size()));
    // libharu gives widths in thousandths of the type size: ten Courier characters are 6000 units,
    // which at 9 points makes 54 points.
    return static_cast<float>(tw.width) * size / 1000.0f;
}

void Canvas::draw(Font f, float size, float x, float y, std::string_view s) {
    const auto [hf, bytes] = prepared(f, s);
    // Leaves before page() is called, so an empty text doesn't start a page.
    if (bytes.empty())
        return;
    HPDF_Page p = page();
    HPDF_Page_SetFontAndSize(p, hf, size);
    HPDF_Page_BeginText(p);
    HPDF_Page_TextOut(p, x, y, bytes.c_str());
    HPDF_Page_EndText(p);
}

void Canvas::draw_right(Font f, float size, float x_right, float y, std::string_view s) {
    draw(f, size, x_right - width(f, size, s), y, s);
}

void Canvas::draw_centred(Font f, float size, float x_centre, float y, std::string_view s) {
    draw(f, size, x_centre - width(f, size, s) / 2.0f, y, s);
}

void Canvas::line_width(float w) {
    HPDF_Page_SetLineWidth(page(), w);
}

void Canvas::dash(float on, float off) {
    if (on <= 0.0f) {
        HPDF_Page_SetDash(page(), nullptr, 0, 0);
        return;
    }
    // The lengths are cut to whole points: 2.5 becomes 2.
    const HPDF_UINT16 pattern[] = {static_cast<HPDF_UINT16>(on), static_cast<HPDF_UINT16>(off)};
    HPDF_Page_SetDash(page(), pattern, 2, 0);
}

void Canvas::rect(float x, float y, float w, float h) {
    HPDF_Page p = page();
    HPDF_Page_Rectangle(p, x, y, w, h);
    HPDF_Page_Stroke(p);
}

void Canvas::line(float x1, float y1, float x2, float y2) {
    HPDF_Page p = page();
    HPDF_Page_MoveTo(p, x1, y1);
    HPDF_Page_LineTo(p, x2, y2);
    HPDF_Page_Stroke(p);
}

std::vector<std::string> Canvas::wrap(std::string_view s, Font f, float size, float max_width) {
    std::vector<std::string> lines;
    std::string current;
    for (const std::string& word : words_of(s)) {
        const std::string trial = current.empty() ? word : current + " " + word;
        // The test for an empty line lets a word wider than max_width through as a line of its
        // own, and keeps an empty line from being pushed ahead of it.
        if (!current.empty() && width(f, size, trial) > max_width) {
            lines.push_back(current);
            current = word;
        } else {
            current = trial;
        }
    }
    if (!current.empty())
        lines.push_back(current);
    return lines;
}

void Canvas::warn(const std::string& sentence) {
    if (std::find(warnings_.begin(), warnings_.end(), sentence) == warnings_.end())
        warnings_.push_back(sentence);
}

std::string Canvas::bytes() {
    HPDF_SaveToStream(doc_);
    HPDF_UINT32 size = HPDF_GetStreamSize(doc_);
    std::string out(size, '\0');
    // Goes in as the room in the buffer and comes back as the bytes read, to which the string is
    // then cut.
    HPDF_UINT32 got = size;
    HPDF_ReadFromStream(doc_, reinterpret_cast<HPDF_BYTE*>(out.data()), &got);
    out.resize(got);
    return out;
}

} // namespace tw::w2forms

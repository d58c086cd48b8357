/*
 * Draws text, lines and boxes on 612 by 792 point pages, upright or landscape, through libharu and
 * returns the finished PDF as bytes. Plain text lands on a baseline cursor, y_, which counts up
 * from the bottom edge and is moved by down, at and new_page. Drawn strings pass through encoded
 * before they are measured or shown, so widths match the output; text_in_font is the exception. A
 * drawing call made before there is a page opens the first one. Wrapping, shrinking and cutting
 * rest on text_width, which sets the page's font as it measures.
 */
#include "output/pdf/page_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/money.hpp"
#include "core/text.hpp"

namespace tw::pdf {

namespace {

constexpr float TOP_MARGIN = 48.0f;
constexpr float BOTTOM_MARGIN = 50.0f;

} // namespace

// libharu calls this on an error, and the throw turns it into an exception, which is why the
// drawing calls here don't look at returned status codes. load_font catches it; elsewhere it goes
// on to the caller.
void hpdf_error(HPDF_STATUS error_no, HPDF_STATUS detail_no, void*) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "PDF drawing failed (libharu error %04X, detail %u)",
                  static_cast<unsigned>(error_no), static_cast<unsigned>(detail_no));
    throw std::runtime_error(buf);
}

std::string win_ansi(const std::string& utf8) {
    return cp1252_bytes(printable(utf8));
}

PageWriter::PageWriter(bool landscape)
    : width_(landscape ? 792.0f : 612.0f), height_(landscape ? 612.0f : 792.0f) {
    doc_ = HPDF_New(hpdf_error, nullptr);
    if (!doc_)
        throw std::runtime_error("PDF drawing failed: out of memory");
    regular_ = HPDF_GetFont(doc_, "Helvetica", "WinAnsiEncoding");
    bold_ = HPDF_GetFont(doc_, "Helvetica-Bold", "WinAnsiEncoding");
    oblique_ = HPDF_GetFont(doc_, "Helvetica-Oblique", "WinAnsiEncoding");
}

PageWriter::~PageWriter() {
    HPDF_Free(doc_);
}

void PageWriter::new_page() {
    // page_ has to be set before the mark and footer are drawn, since `text` opens a page when
    // there is none and would come back here without end.
    page_ = HPDF_AddPage(doc_);
    HPDF_Page_SetWidth(page_, width_);
    HPDF_Page_SetHeight(page_, height_);
    y_ = height_ - TOP_MARGIN;
    if (!mark.empty()) {
        text(left(), mark, 14.0f, true);
        y_ -= 22.0f;
    }
    if (!footer.empty()) {
        // The footer sits at 24, under the bottom margin of 50. The cursor is put back so the body
        // still starts near the top: at 744 on an upright page, or at 722 below a mark.
        const float keep = y_;
        y_ = 24.0f;
        text(left(), footer, 7.0f);
        y_ = keep;
    }
    ++pages_;
    // The count is raised first, so the callback sees 1 for the first page, and whatever it does
    // to the cursor is undone.
    if (on_page) {
        const float keep = y_;
        on_page(*this, pages_);
        y_ = keep;
    }
}

// False without a page, so a first `down` opens one. With the cursor at 60, a step of 10 lands on
// 50 and fits, while one of 12 doesn't.
bool PageWriter::fits(float dy) const {
    return page_ && y_ - dy >= BOTTOM_MARGIN;
}

// When the step doesn't fit, `dy` is dropped and the cursor stays where new_page put it.
void PageWriter::down(float dy) {
    if (!fits(dy))
        new_page();
    else
        y_ -= dy;
}

std::string PageWriter::encoded(const std::string& s) const {
    return win_ansi(dates == DateStyle::iso ? s : show_dates(s, dates));
}

void PageWriter::show(float x, const std::string& bytes, float size, HPDF_Font font) {
    if (bytes.empty())
        return;
    HPDF_Page_SetFontAndSize(page_, font, size);
    HPDF_Page_BeginText(page_);
    HPDF_Page_TextOut(page_, x, y_, bytes.c_str());
    HPDF_Page_EndText(page_);
}

void PageWriter::text_oblique(float x, const std::string& s, float size) {
    if (!page_)
        new_page();
    show(x, encoded(s), size, oblique_);
}

void PageWriter::text_mono_bold(float x, const std::string& s, float size) {
    if (!page_)
        new_page();
    if (!mono_bold_)
        mono_bold_ = HPDF_GetFont(doc_, "Courier-Bold", "WinAnsiEncoding");
    show(x, encoded(s), size, mono_bold_);
}

void PageWriter::text(float x, const std::string& s, float size, bool bold) {
    if (!page_)
        new_page();
    show(x, encoded(s), size, bold ? bold_ : regular_);
}

// Right and centred texts are measured as the bytes drawn, after the folding and the dates.
void PageWriter::text_right(float x_right, const std::string& s, float size, bool bold) {
    if (!page_)
        new_page();
    const std::string t = encoded(s);
    // The page's text width is measured in its current font, so the font is set before measuring
    // even though `show` sets it again.
    HPDF_Page_SetFontAndSize(page_, bold ? bold_ : regular_, size);
    show(x_right - HPDF_Page_TextWidth(page_, t.c_str()), t, size, bold ? bold_ : regular_);
}

void PageWriter::text_centred(float x_centre, const std::string& s, float size, bool bold) {
    if (!page_)
        new_page();
    const std::string t = encoded(s);
    HPDF_Page_SetFontAndSize(page_, bold ? bold_ : regular_, size);
    show(x_centre - HPDF_Page_TextWidth(page_, t.c_str()) / 2.0f, t, size, bold ? bold_ : regular_);
}

// The page is opened first because new_page sets the cursor itself and would overwrite `y`. No
// margin is checked.
void PageWriter::at(float y) {
    if (!page_)
        new_page();
    y_ = y;
}

void PageWriter::line(float x1, float y1, float x2, float y2, float width, int dash, int gap) {
    if (!page_)
        new_page();
    HPDF_Page_SetLineWidth(page_, width);
    if (dash > 0) {
        const HPDF_UINT16 pattern[] = {static_cast<HPDF_UINT16>(dash),
                                       static_cast<HPDF_UINT16>(gap)};
        HPDF_Page_SetDash(page_, pattern, 2, 0);
    }
    HPDF_Page_MoveTo(page_, x1, y1);
    HPDF_Page_LineTo(page_, x2, y2);
    HPDF_Page_Stroke(page_);
    // A dash pattern lasts on the page until changed, so it is put back to solid. The line width
    // isn't, and `box` strokes with whichever was set last.
    if (dash > 0)
        HPDF_Page_SetDash(page_, nullptr, 0, 0);
}

bool PageWriter::load_font(const std::string& path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        return false;
    // A TrueType file starts with its version (0x00010000) or "true"; anything else is not
    // handed to the font reader.
    std::ifstream in(path, std::ios::binary);
    char head[4] = {};
    if (!in.read(head, 4) ||
        (std::string(head, 4) != std::string("\0\1\0\0", 4) && std::string(head, 4) != "true"))
        return false;
    try {
        const char* name = HPDF_LoadTTFontFromFile(doc_, path.c_str(), HPDF_TRUE);
        loaded_ = name ? HPDF_GetFont(doc_, name, "WinAnsiEncoding") : nullptr;
    } catch (const std::runtime_error&) {
        // libharu keeps the error code in the document. It is cleared so that a font that can't be
        // loaded doesn't spoil the drawing and saving that follow.
        HPDF_ResetError(doc_);
        loaded_ = nullptr;
    }
    return loaded_ != nullptr;
}

// The bytes go out as given, with neither date styling nor conversion, so `s` has to be in the
// font's encoding already. Without a loaded font nothing is drawn.
void PageWriter::text_in_font(float x, const std::string& s, float size) {
    if (!page_)
        new_page();
    if (!loaded_ || s.empty())
        return;
    HPDF_Page_SetFontAndSize(page_, loaded_, size);
    HPDF_Page_BeginText(page_);
    HPDF_Page_TextOut(page_, x, y_, s.c_str());
    HPDF_Page_EndText(page_);
}

void PageWriter::stamp(float x, float y, const std::string& s, float size, float degrees) {
    turned_text(x, y, s, size, degrees, {0.6f, 0.6f, 0.6f}, 0.35f);
}

// (x, y) is the middle of the baseline: the matrix turns the axes about that point, then the text
// moves back half its width along the turned line. The saved state keeps colour, font and opacity
// from leaking into later drawing.
void PageWriter::turned_text(float x, float y, const std::string& s, float size, float degrees,
                             Rgb colour, float alpha) {
    if (!page_)
        new_page();
    const std::string t = encoded(s);
    if (t.empty())
        return;
    HPDF_Page_GSave(page_);
    if (alpha < 1.0f) {
        HPDF_ExtGState faint = HPDF_CreateExtGState(doc_);
        HPDF_ExtGState_SetAlphaFill(faint, alpha);
        HPDF_Page_SetExtGState(page_, faint);
    }
    HPDF_Page_SetRGBFill(page_, colour.r, colour.g, colour.b);
    HPDF_Page_SetFontAndSize(page_, bold_, size);
    const float half = HPDF_Page_TextWidth(page_, t.c_str()) / 2.0f;
    const double turn = degrees * 3.14159265358979323846 / 180.0;
    const auto c = static_cast<float>(std::cos(turn));
    const auto sn = static_cast<float>(std::sin(turn));
    HPDF_Page_BeginText(page_);
    HPDF_Page_SetTextMatrix(page_, c, sn, -sn, c, x, y);
    HPDF_Page_MoveTextPos(page_, -half, 0.0f);
    HPDF_Page_ShowText(page_, t.c_str());
    HPDF_Page_EndText(page_);
    HPDF_Page_GRestore(page_);
}

void PageWriter::fill_rect(float x, float y, float width, float height, Rgb colour) {
    if (!page_)
        new_page();
    HPDF_Page_GSave(page_);
    HPDF_Page_SetRGBFill(page_, colour.r, colour.g, colour.b);
    HPDF_Page_Rectangle(page_, x, y, width, height);
    HPDF_Page_Fill(page_);
    HPDF_Page_GRestore(page_);
}

void PageWriter::box(float x, float y, float width, float height) {
    if (!page_)
        new_page();
    HPDF_Page_Rectangle(page_, x, y, width, height);
    HPDF_Page_Stroke(page_);
}

// Each save needs its restore on the same page, because `restore` acts on the current page and a
// page break between them would split the pair.
void PageWriter::save() {
    if (!page_)
        new_page();
    HPDF_Page_GSave(page_);
}

void PageWriter::restore() {
    HPDF_Page_GRestore(page_);
}

void PageWriter::rule(float x1, float x2, float width, bool dashed) {
    if (!page_)
        new_page();
    HPDF_Page_SetLineWidth(page_, width);
    if (dashed) {
        const HPDF_UINT16 dash[] = {3, 3};
        HPDF_Page_SetDash(page_, dash, 2, 0);
    }
    HPDF_Page_MoveTo(page_, x1, y_);
    HPDF_Page_LineTo(page_, x2, y_);
    HPDF_Page_Stroke(page_);
    if (dashed)
        HPDF_Page_SetDash(page_, nullptr, 0, 0);
}

std::string PageWriter::bytes() {
    // A document nothing was drawn in gets one page here, so there is something to save.
    if (!page_)
        new_page();
    HPDF_SaveToStream(doc_);
    HPDF_UINT32 size = HPDF_GetStreamSize(doc_);
    std::string out(size, '\0');
    HPDF_UINT32 got = size;
    HPDF_ReadFromStream(doc_, reinterpret_cast<HPDF_BYTE*>(out.data()), &got);
    out.resize(got);
    return out;
}

// These go through win_ansi rather than encoded, so dates in a title keep the form they came in.
void PageWriter::info(const std::string& title, const std::string& author) {
    HPDF_SetInfoAttr(doc_, HPDF_INFO_TITLE, win_ansi(title).c_str());
    HPDF_SetInfoAttr(doc_, HPDF_INFO_AUTHOR, win_ansi(author).c_str());
}

float PageWriter::text_width(const std::string& s, float size, bool bold) {
    if (!page_)
        new_page();
    HPDF_Page_SetFontAndSize(page_, bold ? bold_ : regular_, size);
    return HPDF_Page_TextWidth(page_, encoded(s).c_str());
}

// Asks the font itself, so no page is opened and the page's font stays as it was. Font widths are
// in thousandths of the size: 2500 at size 12 is 30 points.
double PageWriter::measured_width(const std::string& s, double size, bool bold) {
    const std::string bytes = encoded(s);
    if (bytes.empty())
        return 0.0;
    const HPDF_TextWidth tw = HPDF_Font_TextWidth(bold ? bold_ : regular_,
                                                  reinterpret_cast<const HPDF_BYTE*>(bytes.data()),
                                                  static_cast<HPDF_UINT>(bytes.size()));
    return static_cast<double>(tw.width) * size / 1000.0;
}

std::vector<std::string> PageWriter::wrap(const std::string& s, float width, float size,
                                          bool bold) {
    std::vector<std::string> lines;
    for (const auto& line : wrap(Runs{Run{s, bold}}, width, size))
        lines.push_back(line.empty() ? std::string() : line.front().text);
    return lines;
}

// Cuts the runs into words, then fills lines greedily. A word may span runs when no blank parts
// them, so bold "Net" followed by plain ":" stays together. Several blanks collapse to one,
// blank-only text gives no lines, and a word wider than `width` gets a line of its own.
std::vector<Runs> PageWriter::wrap(const Runs& runs, float width, float size) {
    // A run of the same weight as the last one is joined to it, so a line of one weight stays
    // one run and is measured as a whole.
    auto append = [](Runs& to, const Run& run) {
        if (!to.empty() && to.back().bold == run.bold)
            to.back().text += run.text;
        else
            to.push_back(run);
    };
    std::vector<Runs> words;
    Runs word;
    for (const auto& run : runs) {
        std::size_t i = 0;
        while (i < run.text.size()) {
            const std::size_t blank = run.text.find(' ', i);
            const std::size_t end = blank == std::string::npos ? run.text.size() : blank;
            if (end > i)
                append(word, Run{run.text.substr(i, end - i), run.bold});
            // The word stays open here and goes on into the next run.
            if (blank == std::string::npos)
                break;
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
            i = blank + 1;
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));

    std::vector<Runs> lines;
    Runs line;
    for (const auto& w : words) {
        Runs longer = line;
        // The blank joins the run before it and so takes that run's weight.
        if (!longer.empty())
            longer.back().text += ' ';
        for (const auto& run : w)
            append(longer, run);
        if (!line.empty() && text_width(longer, size) > width) {
            lines.push_back(std::move(line));
            line = w;
        } else {
            line = std::move(longer);
        }
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

float PageWriter::text_width(const Runs& runs, float size) {
    float w = 0.0f;
    for (const auto& run : runs)
        w += text_width(run.text, size, run.bold);
    return w;
}

void PageWriter::text(float x, const Runs& runs, float size) {
    for (const auto& run : runs) {
        text(x, run.text, size, run.bold);
        x += text_width(run.text, size, run.bold);
    }
}

// The first line goes on the current baseline and the cursor ends on the last one, not below it,
// so the caller has to step on. `down` may break the page between lines.
std::size_t PageWriter::paragraph(float x, const std::string& s, float width, float leading,
                                  float size, bool bold) {
    // a text that fits is drawn as given, its blanks kept
    const auto lines = text_width(s, size, bold) <= width ? std::vector<std::string>{s}
                                                          : wrap(s, width, size, bold);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            down(leading);
        text(x, lines[i], size, bold);
    }
    return lines.size();
}

// Shrinks by half points but not under `least`: from 8 with a least of 6.8 it tries 7.5, 7 and
// then 6.8. The result may still be too wide, which is why text_in cuts afterwards.
float PageWriter::fitted_size(const std::string& s, float width, float size, bool bold,
                              float least) {
    float at = size;
    while (at > least && text_width(s, at, bold) > width)
        at = std::max(least, at - 0.5f);
    return at;
}

std::string PageWriter::cut_to(const std::string& s, float width, float size, bool bold) {
    std::string t = s;
    if (text_width(t, size, bold) <= width)
        return t;
    // Each pass drops one character and measures again with the dots. For a final é (C3 A9) the
    // inner loop takes A9 and the pop after it C3. If nothing fits, the bare dots are returned.
    while (!t.empty() && text_width(t + "...", size, bold) > width) {
        // a whole character at a time: the text is UTF-8
        while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xC0u) == 0x80u)
            t.pop_back();
        if (!t.empty())
            t.pop_back();
    }
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t + "...";
}

void PageWriter::text_in(float x, float width, const std::string& s, float size, bool bold) {
    const float at = fitted_size(s, width, size, bold);
    text(x, cut_to(s, width, at, bold), at, bold);
}

void PageWriter::text_right_in(float x_right, float width, const std::string& s, float size,
                               bool bold) {
    const float at = fitted_size(s, width, size, bold);
    text_right(x_right, cut_to(s, width, at, bold), at, bold);
}

// Text is painted with the fill colour and lines with the stroke colour, so both are set. A new
// page starts with default colours, so the setting doesn't carry over.
void PageWriter::color(float r, float g, float b) {
    if (!page_)
        new_page();
    HPDF_Page_SetRGBFill(page_, r, g, b);
    HPDF_Page_SetRGBStroke(page_, r, g, b);
}

} // namespace tw::pdf

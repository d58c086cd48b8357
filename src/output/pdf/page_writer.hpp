// A plain document on letter paper drawn line by line with the standard PDF fonts: what the
// report, stub and check writers share. Uncompressed and without dates, so the same input gives
// the same bytes.
#pragma once

#include <hpdf.h>

#include <functional>
#include <string>
#include <vector>

#include "output/pdf/printing.hpp"

namespace tw::pdf {

// The error handler every libharu document of the program is opened with: a failure throws,
// never leaves a half-drawn file.
void hpdf_error(HPDF_STATUS error_no, HPDF_STATUS detail_no, void* user);

// UTF-8 text as the bytes the standard fonts draw (WinAnsi, that is Windows-1252), after
// `printable`: "É", "ü", "’" and "€" stay, "Ł" prints as "L", a character the fonts have no
// form of as "?"; control characters are left out, a tab is a blank.
std::string win_ansi(const std::string& utf8);

// A run of a paragraph's text, bold or not: the runs of a line are drawn one after another,
// so a paragraph can set a few words in bold.
struct Run {
    std::string text;
    bool bold = false;
};
using Runs = std::vector<Run>;

// A fill colour, 0..1 red, green and blue.
struct Rgb {
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

class PageWriter {
public:
    explicit PageWriter(bool landscape = false);
    ~PageWriter();
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;

    // Drawn across the top of every page from the next page on (e.g. a draft mark).
    std::string mark;
    // Drawn small at the foot of every page from the next page on.
    std::string footer;
    // Drawn at the start of every page from the next page on, after the mark and the footer,
    // with the page's number (the first is 1); what it draws leaves the current line as it was.
    std::function<void(PageWriter&, int)> on_page;
    // How the dates of the texts drawn in the standard fonts print; ISO leaves them as given.
    DateStyle dates = DateStyle::iso;

    void new_page();
    // Moves down by `dy`, starting a new page when the line would not fit above the margin.
    void down(float dy);
    // Whether `dy` more still fits on this page.
    bool fits(float dy) const;
    float y() const { return y_; }
    float width() const { return width_; }
    float left() const { return 40.0f; }
    float right() const { return width_ - 40.0f; }

    void text(float x, const std::string& s, float size = 9.0f, bool bold = false);
    void text_right(float x_right, const std::string& s, float size = 9.0f, bool bold = false);
    void text_centred(float x_centre, const std::string& s, float size = 9.0f, bool bold = false);
    // `s` in Helvetica-Oblique on the current line (footnotes).
    void text_oblique(float x, const std::string& s, float size);
    // `s` in Courier-Bold on the current line: text a reader must copy character by character.
    void text_mono_bold(float x, const std::string& s, float size);
    void rule(float x1, float x2, float width = 0.5f, bool dashed = false);

    // Pages begun so far.
    int pages() const { return pages_; }
    // For drawings placed by position rather than line by line (check sheets): puts the current
    // line at `y` points above the page's foot, starting a page when there is none.
    void at(float y);
    // A straight line; dashed `dash` points on, `gap` off when `dash` is above 0.
    void line(float x1, float y1, float x2, float y2, float width = 1.0f, int dash = 0,
              int gap = 0);
    // Loads a TrueType font file for text_in_font (the MICR font of checks); false when there is
    // no such file or it can't be read as one.
    bool load_font(const std::string& path);
    // `s` exactly as given, in the loaded font, on the current line.
    void text_in_font(float x, const std::string& s, float size);
    // `s` in light see-through grey bold, turned `degrees` counter-clockwise about (x, y) and
    // centred there: a mark across what the page shows.
    void stamp(float x, float y, const std::string& s, float size, float degrees);
    // `s` in bold centred on (x, y) and turned `degrees` counter-clockwise about it, filled with
    // `colour` at the opacity `alpha` (1 is opaque); the font, colours and position of what is
    // drawn next stay as they were.
    void turned_text(float x, float y, const std::string& s, float size, float degrees, Rgb colour,
                     float alpha = 1.0f);
    // A rectangle filled with `colour`, without outline, from (x, y) up and right; the colour
    // of what is drawn next stays as it was.
    void fill_rect(float x, float y, float width, float height, Rgb colour);
    // An outlined, unfilled rectangle from (x, y) up and right, in the stroke colour and width
    // the page holds.
    void box(float x, float y, float width, float height);
    // Keeps the graphics state (colours, line width) until the matching restore.
    void save();
    void restore();
    float page_width() const { return width_; }
    float page_height() const { return height_; }

    std::string bytes();

    // The document's title and author (plain text; other characters show as "?").
    void info(const std::string& title, const std::string& author);
    // How wide the text is drawn at that size.
    float text_width(const std::string& s, float size = 9.0f, bool bold = false);
    // The text broken at blanks into lines no wider than `width` (a longer word stands alone).
    std::vector<std::string> wrap(const std::string& s, float width, float size = 9.0f,
                                  bool bold = false);
    // The runs broken at blanks the same way; a word may change between regular and bold
    // inside it ("taxes" bold, "," not), and the blank between two words goes with the first.
    std::vector<Runs> wrap(const Runs& runs, float width, float size = 9.0f);
    // How wide the runs are drawn side by side.
    float text_width(const Runs& runs, float size = 9.0f);
    // The runs side by side on the current line from `x`.
    void text(float x, const Runs& runs, float size = 9.0f);
    // `s` wrapped to `width` from the current line down, `leading` apart; how many lines it took.
    std::size_t paragraph(float x, const std::string& s, float width, float leading,
                          float size = 9.0f, bool bold = false);
    // How wide the text is drawn at that size, figured in double from the font's own widths
    // (thousandths of the size), for fittings that must match those widths exactly.
    double measured_width(const std::string& s, double size, bool bold = false);
    // The size at which `s` is at most `width` wide: `size`, or smaller down to `least`.
    float fitted_size(const std::string& s, float width, float size, bool bold = false,
                      float least = 6.0f);
    // `s` as it fits in `width` at `size`: whole, or cut short with "...".
    std::string cut_to(const std::string& s, float width, float size, bool bold = false);
    // `s` in a box of `width` on the current line, for places of a sheet that can't grow (a
    // check's payee, a stub's rows): drawn smaller down to 6 points, then cut short with "...".
    void text_in(float x, float width, const std::string& s, float size = 9.0f, bool bold = false);
    void text_right_in(float x_right, float width, const std::string& s, float size = 9.0f,
                       bool bold = false);
    // The colour of the text drawn next, as 0..1 red, green and blue.
    void color(float r, float g, float b);

private:
    // `s` as the bytes drawn: its dates in the writer's style, folded for the standard fonts.
    std::string encoded(const std::string& s) const;
    // Bytes already encoded, on the current line.
    void show(float x, const std::string& bytes, float size, HPDF_Font font);

    HPDF_Doc doc_ = nullptr;
    HPDF_Page page_ = nullptr;
    HPDF_Font regular_ = nullptr, bold_ = nullptr, oblique_ = nullptr, loaded_ = nullptr;
    HPDF_Font mono_bold_ = nullptr; // loaded when first drawn, so other documents stay as they were
    float width_, height_, y_ = 0.0f;
    int pages_ = 0;
};

} // namespace tw::pdf

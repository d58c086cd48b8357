// The manual PDF's own flow layout over libharu: the styles, inline markup read into runs of the
// standard fonts, lines broken to a width, the story of flowables, and the pages they fall on.
// build_pdf (pdf.cpp) draws what this lays out; the navigation links are pdf_nav.cpp's.
#pragma once

#include <hpdf.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tw::guide_pdf {

// Page geometry in points: US letter with the manual's margins (0.75 in left and right, 0.7 in
// at the top, 0.8 in at the bottom), so the body is 7.0 in wide.
inline constexpr double PAGE_W = 612.0;
inline constexpr double PAGE_H = 792.0;
inline constexpr double LEFT = 54.0;
inline constexpr double BODY_W = 504.0;
inline constexpr double TOP = PAGE_H - 50.4;
inline constexpr double BOTTOM = 57.6;

// The standard fonts the manual draws with.
enum class Face {
    regular,
    bold,
    italic,
    bold_italic,
    mono,
    mono_bold,
    mono_italic,
    mono_bold_italic
};

// A colour as 0xRRGGBB.
using Colour = std::uint32_t;
inline constexpr Colour LINK_COLOUR = 0x1f5f8b;

// The fonts of one libharu document and their widths (the fonts' published metrics).
class Fonts {
public:
    explicit Fonts(HPDF_Doc doc);
    HPDF_Font font(Face face);
    // Width in points of WinAnsi bytes at `size`.
    double width(Face face, const std::string& bytes, double size);

private:
    HPDF_Doc doc_;
    std::array<HPDF_Font, 8> fonts_{};
};

// A paragraph style (the attributes the manual's styles set).
struct Style {
    bool bold = false; // the style's own font is Helvetica-Bold
    double size = 10.0;
    double leading = 14.0;
    Colour colour = 0x000000;
    double space_before = 6.0;
    double space_after = 6.0;
    bool centred = false;
    double indent = 0.0;
    // a note: background and border around the text, `padding` inside the border
    std::optional<Colour> background;
    Colour border = 0;
    double border_width = 0.0;
    double padding = 0.0;
};

struct Styles {
    Style body, small, h1, h2, note, title, toc0, toc1;
};
Styles make_styles();

// One piece of text in one font, colour and link ("#anchor", "http..." or empty).
struct Span {
    std::string bytes; // WinAnsi
    Face face = Face::regular;
    Colour colour = 0;
    std::string link;
};

// The inline markup of one block text, as a paragraph takes it: the reader's HTML with code as
// Courier, links inside the manual and to the web coloured, without the new-window attributes,
// and five typographic characters made plain.
std::string inline_markup(const std::string& text);

// Markup (tags b, i, font face="Courier", a href / a name, and character entities) read into
// spans; `name` receives the first name mark. Tags that don't pair up are tolerated.
std::vector<Span> read_markup(const std::string& markup, const Style& style,
                              std::string* name = nullptr);

// One laid-out line: pieces side by side from `x` (relative to the paragraph's left edge).
struct Piece {
    std::string bytes;
    Face face = Face::regular;
    Colour colour = 0;
    std::string link;
    double x = 0.0;
    double width = 0.0;
};
struct Line {
    std::vector<Piece> pieces;
    double width = 0.0;
};
// The spans broken at blanks into lines at most `width` wide; a word wider than the line is
// broken between its characters. Runs of blanks count as one.
std::vector<Line> break_lines(Fonts& fonts, const std::vector<Span>& spans, double size,
                              double width);

// What is drawn, in page coordinates.
struct Op {
    enum class Kind { text, fill, rule, image, link, name, triangle } kind = Kind::text;
    double x = 0, y = 0, w = 0, h = 0; // text: baseline start; rule: from (x, y) to (x+w, y+h)
    std::string bytes;                 // text: the bytes; link: target; name: the destination
    Face face = Face::regular;
    double size = 0;
    Colour colour = 0;
    int image = -1;
    std::array<double, 6> points{}; // triangle: three corners, filled
};

// A heading as the contents and the outline take it.
struct Heading {
    int level = 0;
    std::string text; // plain text, UTF-8 (numbered)
    std::string key;
    int page = 0;
};

struct Para {
    Style style;
    std::vector<Line> lines;
    std::string name;               // the paragraph's name mark
    std::optional<Heading> heading; // set for headings that go into the contents
    std::string bullet;             // drawn left of the first line (lists)
    double text_width = 0.0;
};

struct TableBlock {
    std::vector<double> widths;
    std::vector<std::vector<std::vector<Line>>> rows; // row, cell, lines
};

struct ImageBlock {
    int image = -1; // index of the loaded image
    double w = 0, h = 0;
};

// One flowable of the story.
struct Flow {
    enum class Kind { spacer, page_break, para, table, image, keep, contents } kind = Kind::spacer;
    double height = 0.0; // spacer
    Para para;
    TableBlock table;
    ImageBlock image;
    std::vector<Flow> inner; // keep: laid out together on one page
};

// The story laid out on pages: the drawing of each page and the headings in the order placed,
// each with the page it landed on (1-based).
struct Laid {
    std::vector<std::vector<Op>> pages;
    std::vector<Heading> headings;
    std::map<std::string, int> pages_of;
};
// `contents` holds the entries of the contents flowable (with the pages of the previous pass).
Laid lay_out(Fonts& fonts, const Styles& styles, const std::vector<Flow>& story,
             const std::vector<Heading>& contents);

// Column widths of a table of `columns` columns in the body width: 2.1 and 4.9 in for two,
// else equal shares of 7.0 in.
std::vector<double> column_widths(std::size_t columns);
// The drawn size of a picture of w x h pixels: 7.0 in wide, or 5.6 in high when that would be
// taller, keeping its proportions.
std::pair<double, double> screenshot_size(double w, double h);

// --- navigation (pdf_nav.cpp) ---

struct Point {
    double x = 0, y = 0;
};
struct Rect {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The destination name of page `n`.
std::string page_key(int n);
// The Back link's left-pointing triangle with its tip at (x, y + 2.8 size): tip, upper corner,
// lower corner.
std::array<Point, 3> arrow(double x, double y, double size = 1.0);

// What a page's navigation links draw and where they lead.
struct NavLinks {
    std::array<Point, 3> triangle;
    Point back_text;
    Rect back_rect;
    std::string back_target; // CONTENTS_KEY on a page where a heading starts, else the page before
    Point contents_text;
    Rect contents_rect;
};
NavLinks nav_links(Fonts& fonts, int page, const std::set<int>& section_starts, double page_height);
// The footer and, from the page of `toc_after` on, the navigation links of page `page`, as ops.
std::vector<Op> page_furniture(Fonts& fonts, int page, const std::string& title_text,
                               const std::string& toc_after,
                               const std::map<std::string, int>& pages_of);

} // namespace tw::guide_pdf

// The drawing surface of the W-2 copies: letter pages over libharu in PDF points from the
// page's bottom-left corner, the standard fonts Helvetica and Courier, and a TrueType text font
// for names and addresses as typed. Compressed, since the text font is embedded in every
// document, and without dates, so the same input gives the same bytes.
#pragma once

#include <hpdf.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::w2forms {

// The text font's name in the document, and the font that prints in its place.
inline constexpr char TEXT_FONT[] = "Tallyworth-DejaVuSans";
inline constexpr char FALLBACK_FONT[] = "Courier";

enum class Font { helvetica, helvetica_bold, courier, courier_bold, text };

// The code points a TrueType file maps to a glyph (its cmap's Unicode subtable), sorted
// ranges; empty when the file is missing or can't be read as a font. Read once per file and
// process, whichever thread asks first.
struct Coverage {
    std::vector<std::pair<char32_t, char32_t>> ranges;
    bool has(char32_t c) const;
    bool empty() const { return ranges.empty(); }
};
const Coverage& coverage_of(const std::string& font_file);

// The font and the text to draw for one line of typed text (a name, an address): the text as
// typed in the text font when the font reads and has every character; else Courier with the
// text in plain letters, "?" for what Windows-1252 can't hold.
struct Ink {
    Font font = Font::courier;
    std::string text; // UTF-8 for the text font; Windows-1252 bytes for Courier
};
Ink ink(std::string_view text, const std::string& font_file);

class Canvas {
public:
    explicit Canvas(std::string font_file);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    const std::string& font_file() const { return font_file_; }
    float page_width() const { return 612.0f; }
    float page_height() const { return 792.0f; }

    void info(const std::string& title, const std::string& author);
    // Ends the page under way, if any; the next drawing begins a new one.
    void end_page();
    bool on_page() const { return page_ != nullptr; }
    int pages() const { return pages_; }

    // `s` in `font` at `size`: UTF-8 for the text font, Windows-1252 bytes (already folded,
    // as ink gives them) for Courier from ink, plain text otherwise (folded here).
    void draw(Font font, float size, float x, float y, std::string_view s);
    void draw_right(Font font, float size, float x_right, float y, std::string_view s);
    void draw_centred(Font font, float size, float x_centre, float y, std::string_view s);
    float width(Font font, float size, std::string_view s);
    // `s` of the standard fonts as the bytes they draw.
    static std::string folded(std::string_view s);

    void line_width(float w);
    void dash(float on, float off); // on 0: solid
    void rect(float x, float y, float w, float h);
    void line(float x1, float y1, float x2, float y2);

    // Lines of `s` broken at blanks no wider than `width` (a wider word stands alone).
    std::vector<std::string> wrap(std::string_view s, Font font, float size, float width);

    std::string bytes();

    // What the drawing had to change and the user should know of, each said once, in order.
    void warn(const std::string& sentence);
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    HPDF_Page page();
    HPDF_Font font(Font f);
    // The font that draws `s` in `f` and the bytes it takes.
    std::pair<HPDF_Font, std::string> prepared(Font f, std::string_view s);

    std::string font_file_;
    HPDF_Doc doc_ = nullptr;
    HPDF_Page page_ = nullptr;
    HPDF_Font fonts_[4] = {};
    HPDF_Font text_ = nullptr;
    bool text_tried_ = false;
    int pages_ = 0;
    std::vector<std::string> warnings_;
};

} // namespace tw::w2forms

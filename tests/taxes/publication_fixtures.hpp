// Publications drawn by the tests: PDF pages of printed lines, each line's cells at their own
// x positions (libharu, Helvetica 9), read back through the real text readers.
#pragma once

#include <hpdf.h>

#include <sstream>
#include <string>
#include <vector>

namespace tw::testing::publications {

struct Cell {
    double x = 40;
    std::string text;
};
using Line = std::vector<Cell>;
using Page = std::vector<Line>;

// One line of text starting at the left margin.
inline Line text(const std::string& t) {
    return {{40, t}};
}

// A table row: the words of `cells` one per column, 58 points apart.
inline Line row(const std::string& cells) {
    Line out;
    std::istringstream in(cells);
    std::string w;
    double x = 20;
    while (in >> w) {
        out.push_back({x, w});
        x += 58;
    }
    return out;
}

// A letter-size PDF, its lines 14 points apart from the top.
inline std::string pdf(const std::vector<Page>& pages) {
    HPDF_Doc doc = HPDF_New(nullptr, nullptr);
    HPDF_SetCompressionMode(doc, HPDF_COMP_NONE);
    HPDF_Font font = HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding");
    for (const auto& lines : pages) {
        HPDF_Page page = HPDF_AddPage(doc);
        HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_LETTER, HPDF_PAGE_PORTRAIT);
        float y = 750;
        for (const auto& line : lines) {
            for (const auto& c : line) {
                HPDF_Page_BeginText(page);
                HPDF_Page_SetFontAndSize(page, font, 9);
                HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(c.x), y, c.text.c_str());
                HPDF_Page_EndText(page);
            }
            y -= 14;
        }
    }
    HPDF_SaveToStream(doc);
    std::string out(HPDF_GetStreamSize(doc), '\0');
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(out.size());
    HPDF_ReadFromStream(doc, reinterpret_cast<HPDF_BYTE*>(out.data()), &size);
    out.resize(size);
    HPDF_Free(doc);
    return out;
}

} // namespace tw::testing::publications

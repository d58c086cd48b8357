// The text a page shows, read from its content stream: each run of shown text and the point
// where its text matrix starts, through the transformations, fonts and form objects in effect.
#include <gtest/gtest.h>

#include "blank_fixture.hpp"
#include "output/official/reading.hpp"
#include "output/official/shown_text.hpp"

namespace tw {
namespace {

namespace fu = form_updates;
namespace bl = testing::blanks;

// Parses the PDF bytes and reads page 0 only. The Document is a local, so its qpdf handle ends
// with this call and a test keeps nothing but the returned fragments.
std::vector<fu::Fragment> page_text(const std::string& pdf) {
    fu::Document doc = fu::reader(pdf);
    return fu::shown_text(doc.pdf(), qpdf_get_page_n(doc.pdf(), 0));
}

TEST(ShownText, TextMatrixOriginsThroughTheTransformation) {
    bl::Editor e(bl::text_pdf(1, {}));
    // The translation by (40, 500) and Td (3, 42) start the first run at (43, 542). Tj and TJ with
    // no move between them join into one run; the -300 gap reads as a space, the 20 does not.
    // Under the scale of 2, TD moves y from 20 to 10 and sets the leading that T*, ' and " reuse
    // for 0, -10 and -20. \051 is an octal ")". The blank string, the image bytes and the comment
    // add nothing.
    e.set_content(0, "q 1 0 0 1 40 500 cm BT /F1 9 Tf 3 42 Td (17. Total ) Tj "
                     "[(num) 20 (ber) -300 (of W-2)] TJ ET Q\n"
                     "BT 2 0 0 2 10 20 Tm (A) Tj 0 -5 TD (B) Tj T* (C) Tj (D) ' "
                     "1 2 (E\\051) \" ( ) Tj ET\n"
                     "BI /W 1 /H 1 /BPC 8 /CS /G ID \x01\xff EI\n"
                     "% a comment (not text) Tj\n"
                     "q 2 0 0 2 0 0 cm BT 5 5 Td <4647> Tj ET Q");
    std::vector<fu::Fragment> got = page_text(e.write());
    struct Want {
        const char* text;
        double x, y;
    };
    const std::vector<Want> want = {{"17. Total number of W-2", 43, 542},
                                    {"A", 10, 20},
                                    {"B", 10, 10},
                                    {"C", 10, 0},
                                    {"D", 10, -10},
                                    {"E)", 10, -20},
                                    {"FG", 10, 10}};
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text) << i;
        EXPECT_DOUBLE_EQ(got[i].x, want[i].x) << i;
        EXPECT_DOUBLE_EQ(got[i].y, want[i].y) << i;
    }
    // Lists nested a hundred thousand deep are read without recursing, and the text after them
    // still counts.
    e.set_content(0, std::string(100'000, '[') + std::string(100'000, ']') +
                         " TJ (stray) Tj BT 1 1 Td (x) Tj ET )) >> ] BT (y) Tj");
    // The closing brackets after ET match no opener and must not stop the reader. The last BT has
    // no ET, yet its "y" is still expected.
    got = page_text(e.write());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].text, "stray"); // text shown outside BT starts at the origin
    EXPECT_EQ(got[1].text, "x");
    EXPECT_DOUBLE_EQ(got[1].x, 1);
    EXPECT_EQ(got[2].text, "y");
}

TEST(ShownText, ACompositeFontReadsThroughItsMapAndAFormIsReadInPlace) {
    bl::Editor e(bl::text_pdf(1, {}));
    // Codes are two bytes: 0011 and 0012 map one by one to "1" and "7", 0020 to 0022 count up from
    // "A", and the array gives "x" for 0030 and "y" for 0031.
    qpdf_oh map = e.stream("<< >>", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                    "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                    "2 beginbfchar <0011> <0031> <0012> <0037> endbfchar\n"
                                    "1 beginbfrange <0020> <0022> <0041> endbfrange\n"
                                    "1 beginbfrange <0030> <0031> [<0078> <0079>] endbfrange\n"
                                    "endcmap CMapName currentdict /CMap defineresource pop end "
                                    "end\n");
    qpdf_oh font = e.object("<< /Type /Font /Subtype /Type0 /BaseFont /Fixture >>");
    qpdf_oh_replace_key(e.q(), font, "/ToUnicode", map);
    e.add_resource(0, "/Font", "/T0", font);
    // The form's /Matrix adds 100 to x, the page's cm before Do adds 100 to y, and Td adds 5 to
    // both, which gives (105, 105).
    e.add_resource(0, "/XObject", "/Fm1",
                   e.stream("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                            "/Matrix [1 0 0 1 100 0] >>",
                            "BT /F1 9 Tf 5 5 Td (in the form) Tj ET"));
    // White space inside a hex string is skipped, so "0030 0031" is still two codes. "after"
    // starts at (1, 1) because Q and the end of the form undo both shifts.
    e.set_content(0, "BT /T0 9 Tf 43 542 Td <00110012> Tj 0 -12 Td <0020002100220030 0031> Tj "
                     "<0099> Tj ET q 1 0 0 1 0 100 cm /Fm1 Do Q BT /F1 9 Tf 1 1 Td (after) Tj ET");
    std::vector<fu::Fragment> got = page_text(e.write());
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].text, "17"); // an unmapped composite code shows nothing
    EXPECT_EQ(got[1].text, "ABCxy");
    EXPECT_DOUBLE_EQ(got[1].y, 530);
    EXPECT_EQ(got[2].text, "in the form");
    EXPECT_DOUBLE_EQ(got[2].x, 105);
    EXPECT_DOUBLE_EQ(got[2].y, 105);
    EXPECT_EQ(got[3].text, "after");
    EXPECT_DOUBLE_EQ(got[3].x, 1);
    EXPECT_DOUBLE_EQ(got[3].y, 1);
}

} // namespace
} // namespace tw

// The check styles: which part of the sheet holds the check, and the drawing of each style.
#include <gtest/gtest.h>

#include <regex>

#include "output/checks/check_styles.hpp"

namespace tw {
namespace {

// "top" at the default width, as the style's rules give it: the check in the top 3.5 inches,
// a stub in each of the others, the perforations last.
const char* const TOP_AT_120 =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 85 110" width="120" height="155" role="img" aria-label="Check on top: where the check and the pay stubs sit on the sheet">)"
    R"(<rect x="0.5" y="0.5" width="84" height="109" fill="#fff" stroke="#444"/>)"
    R"(<rect x="1" y="1.0" width="83" height="33.0" fill="#dff1e3"/>)"
    R"(<text x="5" y="8.0" font-size="5" font-weight="bold" fill="#1f6b35">CHECK</text>)"
    R"(<rect x="60" y="12.0" width="20" height="6" fill="#fff" stroke="#1f6b35" stroke-width="0.6"/>)"
    R"(<line x1="5" y1="17.0" x2="56" y2="17.0" stroke="#1f6b35" stroke-width="0.6"/>)"
    R"(<line x1="48" y1="27.0" x2="80" y2="27.0" stroke="#1f6b35" stroke-width="0.6"/>)"
    R"(<text x="5" y="32.0" font-size="3.6" fill="#1f6b35" font-family="monospace">123456789 : 0001234567 : 1001</text>)"
    R"(<text x="5" y="43.0" font-size="4.4" fill="#666">PAY STUB</text>)"
    R"(<line x1="5" y1="48.0" x2="60" y2="48.0" stroke="#b8b8b8" stroke-width="1.6"/>)"
    R"(<line x1="66" y1="48.0" x2="80" y2="48.0" stroke="#b8b8b8" stroke-width="1.6"/>)"
    R"(<line x1="5" y1="53.0" x2="40" y2="53.0" stroke="#b8b8b8" stroke-width="1.6"/>)"
    R"(<line x1="66" y1="53.0" x2="80" y2="53.0" stroke="#b8b8b8" stroke-width="1.6"/>)"
    R"(<line x1="5" y1="58.0" x2="60" y2="58.0" stroke="#b8b8b8" stroke-width="1.6"/>)"
    R"(<line x1="66" y1="58.0" x2="80" y2="58.0" stroke="#b8b8b8" stroke-width="1.6"/>)"
    R"(<line x1="5" y1="63.0" x2="40" y2="63.0" stroke="#b8b8b8" stroke-width="1.6"/>)"
    R"(<line x1="66" y1="63.0" x2="80" y2="63.0" stroke="#b8b8b8" stroke-width="1.6"/>)"
    R"(<text x="5" y="78.0" font-size="4.4" fill="#666">PAY STUB</text>)"
    R"(<line x1="5" y1="83.0" x2="60" y2="83.0" stroke="#b8b8b8" stroke-width="1.6"/>)"
    R"(<line x1="66" y1="83.0" x2="80" y2="83.0" stroke="#b8b8b8" stroke-width="1.6"/>)"
    R"(<line x1="5" y1="88.0" x2="40" y2="88.0" stroke="#b8b8b8" stroke-width="1.6"/>)"
    R"(<line x1="66" y1="88.0" x2="80" y2="88.0" stroke="#b8b8b8" stroke-width="1.6"/>)"
    R"(<line x1="5" y1="93.0" x2="60" y2="93.0" stroke="#b8b8b8" stroke-width="1.6"/>)"
    R"(<line x1="66" y1="93.0" x2="80" y2="93.0" stroke="#b8b8b8" stroke-width="1.6"/>)"
    R"(<line x1="5" y1="98.0" x2="40" y2="98.0" stroke="#b8b8b8" stroke-width="1.6"/>)"
    R"(<line x1="66" y1="98.0" x2="80" y2="98.0" stroke="#b8b8b8" stroke-width="1.6"/>)"
    R"(<line x1="0.5" y1="35.0" x2="84.5" y2="35.0" stroke="#555" stroke-width="0.7" stroke-dasharray="2,1.5"/>)"
    R"(<line x1="0.5" y1="70.0" x2="84.5" y2="70.0" stroke="#555" stroke-width="0.7" stroke-dasharray="2,1.5"/>)"
    R"(</svg>)";

// The comparison is on the whole string, so a change of attribute order, spacing or decimals fails
// here even if the picture looks the same. The viewBox has 10 units to the inch: the 3.5 inch
// check spans 0 to 35, and its fill sits one unit inside at each end, giving y 1.0 and height
// 33.0. The pixel height comes from the width: 120 * 110 / 85 = 155.3, written as 155.
TEST(CheckStyleDrawing, TopAtTheDefaultWidthByteForByte) {
    EXPECT_EQ(check_styles::svg("top", 120), TOP_AT_120);
}

// The values of one attribute, in drawing order.
std::vector<std::string> ys(const std::string& svg, const char* attribute) {
    // The leading space makes the attribute name match whole, so asking for "y" would not pick up
    // the end of a longer name. The group takes digits and points, which leaves out values such as
    // "#fff". The regex is a named object because the iterators below keep a pointer to it.
    const std::regex at(std::string(" ") + attribute + "=\"([\\d.]+)\"");
    std::vector<std::string> out;
    for (std::sregex_iterator it(svg.begin(), svg.end(), at), end; it != end; ++it)
        out.push_back((*it)[1].str());
    return out;
}

// The last section is what remains after two of 3.5 inches: 11 - 7 = 4 inches, or units 70 to 110.
// One unit inside at each end gives the fill y 71.0 and height 38.0. The pixel height is 96 * 110
// / 85 = 124.2, written as 124.
TEST(CheckStyleDrawing, BottomHasTheStubsFirstAndTheFourInchCheck) {
    const std::string s = check_styles::svg("bottom", 96);
    EXPECT_TRUE(s.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 85 110\" "
                              "width=\"96\" height=\"124\" role=\"img\" aria-label=\"Check on the "
                              "bottom: "))
        << s;
    // A missing check must stop the test, because npos is the largest size and would satisfy the
    // comparison below. A missing stub needs no assertion of its own: npos as the left side makes
    // the same comparison fail.
    const auto stub_top = s.find(">PAY STUB<"), check = s.find("fill=\"#dff1e3\"");
    ASSERT_NE(check, std::string::npos);
    EXPECT_LT(stub_top, check);
    EXPECT_NE(s.find("<rect x=\"1\" y=\"71.0\" width=\"83\" height=\"38.0\" fill=\"#dff1e3\"/>"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("<text x=\"5\" y=\"78.0\" font-size=\"5\""), std::string::npos);
    // The numbers line is placed from the top of the section, not its foot: 70 + 32 = 102. In the
    // shorter top section the same offset gives 32, so the extra half inch of the bottom check
    // stays empty beneath the line.
    EXPECT_NE(s.find("<text x=\"5\" y=\"102.0\" font-size=\"3.6\""), std::string::npos);
    // Both headings sit 8 units below the start of their section: 0 + 8 and 35 + 8.
    EXPECT_NE(s.find("<text x=\"5\" y=\"8.0\" font-size=\"4.4\" fill=\"#666\">PAY STUB"),
              std::string::npos);
    EXPECT_NE(s.find("<text x=\"5\" y=\"43.0\" font-size=\"4.4\" fill=\"#666\">PAY STUB"),
              std::string::npos);
    // SVG paints in document order, so the perforations must come last to lie over the fills. They
    // stay at 35 and 70, the same places as in the "top" drawing, since only the contents of the
    // sections move.
    EXPECT_TRUE(s.ends_with(
        R"(<line x1="0.5" y1="35.0" x2="84.5" y2="35.0" stroke="#555" stroke-width="0.7" )"
        R"(stroke-dasharray="2,1.5"/><line x1="0.5" y1="70.0" x2="84.5" y2="70.0" )"
        R"(stroke="#555" stroke-width="0.7" stroke-dasharray="2,1.5"/></svg>)"))
        << s;
    // the long lines of a stub's rows run to 60, 40, 60, 40
    const auto x2 = ys(s, "x2");
    // Each stub has four rows of two lines, a long one and a short one ending at 80, so the first
    // eight values are the upper stub. This works because "bottom" draws its stubs before the
    // check; in "top" the check's own lines, ending at 56 and 80, would come first.
    EXPECT_EQ(std::vector<std::string>(x2.begin(), x2.begin() + 8),
              (std::vector<std::string>{"60", "80", "40", "80", "60", "80", "40", "80"}));
}

TEST(CheckStyleDrawing, HeightFollowsTheWidth) {
    // The exact heights are 77.6, 194.1 and 258.8, so the height is rounded to the nearest pixel.
    // Cutting off the fraction would give 77 and 258 and fail the first and last case.
    for (const auto& [width, height] :
         std::vector<std::pair<int, std::string>>{{60, "78"}, {150, "194"}, {200, "259"}}) {
        const std::string s = check_styles::svg("middle", width);
        EXPECT_NE(s.find("width=\"" + std::to_string(width) + "\" height=\"" + height + "\""),
                  std::string::npos)
            << width;
    }
}

// An unknown value takes the place of the style's name in the label, so text from outside reaches
// an attribute. Its angle brackets and quotes must be escaped there, or the quote would end the
// attribute early.
TEST(CheckStyleDrawing, AnUnknownValueIsDrawnAsTopAndNamedEscaped) {
    const std::string s = check_styles::svg("<b>\"x\"", 120);
    EXPECT_NE(s.find("aria-label=\"&lt;b&gt;&#34;x&#34;: "), std::string::npos) << s;
    EXPECT_EQ(s.find("<b>"), std::string::npos);
    EXPECT_NE(s.find("<rect x=\"1\" y=\"1.0\" width=\"83\" height=\"33.0\""), std::string::npos);
}

TEST(CheckStyles, TheTableInItsOrder) {
    const auto& styles = check_styles::STYLES();
    ASSERT_EQ(styles.size(), 3u);
    EXPECT_EQ(styles[0].key, "top");
    EXPECT_EQ(styles[0].name, "Check on top");
    EXPECT_EQ(styles[0].text,
              "The check is the top third; the two pay stubs are below it. The most common "
              "payroll check, often sold as \"laser top\" or \"voucher\" checks "
              "(QuickBooks-compatible).");
    EXPECT_EQ(styles[1].key, "middle");
    EXPECT_EQ(styles[1].text,
              "A pay stub above the check and one below it. Often sold as \"laser middle\" "
              "checks.");
    EXPECT_EQ(styles[2].key, "bottom");
    EXPECT_EQ(styles[2].text, "The two pay stubs are on top; the check is the bottom third. "
                              "Often sold as \"laser bottom\" checks.");
    // The index, the part number and the position in NAMES must agree, so reordering the table
    // means changing the part numbers with it.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(styles[i].part, static_cast<int>(i));
        EXPECT_EQ(check_styles::NAMES()[i].first, styles[i].key);
        EXPECT_EQ(check_styles::NAMES()[i].second, styles[i].name);
    }
}

// The sections take a key as given: a stored value is read with `key` first.
TEST(CheckStyles, SectionsOfAKeyAsGiven) {
    struct Case {
        const char* style;
        check_styles::Section check, upper, lower;
    };
    // The last two rows show that no case folding or trimming is done: "Middle" and " bottom" are
    // unknown keys and get the sections of "top".
    const std::vector<Case> cases = {
        {"top", {0.0, 3.5}, {3.5, 7.0}, {7.0, 11.0}},
        {"middle", {3.5, 7.0}, {0.0, 3.5}, {7.0, 11.0}},
        {"bottom", {7.0, 11.0}, {0.0, 3.5}, {3.5, 7.0}},
        {"Middle", {0.0, 3.5}, {3.5, 7.0}, {7.0, 11.0}},
        {" bottom", {0.0, 3.5}, {3.5, 7.0}, {7.0, 11.0}},
    };
    // Exact equality of doubles is sound here because 0, 3.5, 7 and 11 have exact binary forms.
    const auto same = [](check_styles::Section a, check_styles::Section b) {
        return a.start == b.start && a.end == b.end;
    };
    // The stubs are ordered by their place on the sheet, upper first, whatever the position of the
    // check: for "middle" they are 0 to 3.5 and 7 to 11, with the check between them.
    for (const auto& c : cases) {
        EXPECT_TRUE(same(check_styles::check_section(c.style), c.check)) << c.style;
        EXPECT_TRUE(same(check_styles::stub_sections(c.style)[0], c.upper)) << c.style;
        EXPECT_TRUE(same(check_styles::stub_sections(c.style)[1], c.lower)) << c.style;
    }
}

} // namespace
} // namespace tw

// Reading which characters a TrueType font maps, straight from its character map: the mapped and
// unmapped characters of fonts made in the test, and cut or foreign files read as no map at all.
#include <gtest/gtest.h>

#include <filesystem>

#include "output/pdf/font_cmap.hpp"
#include "support/temp_folder.hpp"
#include "support/tiny_font.hpp"

namespace tw {
namespace {

TEST(FontCmap, TheCharactersWithoutAGlyphInTheOrderAsked) {
    struct Case {
        const char* mapped;
        const char* asked;
        const char* missing;
    };
    const Case cases[] = {
        {"0123456789ACD", "0123456789ACD", ""},
        {"0123456789", "0123456789ACD", "ACD"},
        {"ACD", "0A1C", "01"},
        {" 0123456789ABCDEFGH", "DCA9", ""},
        {"A", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pdf::unmapped_chars(testing::tiny_font(c.mapped), c.asked), c.missing)
            << c.mapped << " / " << c.asked;
}

TEST(FontCmap, DataThatIsNoReadableFontHasNoMap) {
    const std::string font = testing::tiny_font("0123456789ACD");
    EXPECT_EQ(pdf::unmapped_chars(font, "ACD"), "");
    // every cut of the file answers without reading past its end
    for (std::size_t n = 0; n < font.size(); n += 3)
        (void)pdf::unmapped_chars(std::string_view(font).substr(0, n), "ACD");
    EXPECT_EQ(pdf::unmapped_chars(font.substr(0, 40), "ACD"), std::nullopt);
    EXPECT_EQ(pdf::unmapped_chars("%PDF-1.4 not a font at all", "A"), std::nullopt);
    EXPECT_EQ(pdf::unmapped_chars("", "A"), std::nullopt);

    const testing::TempDir dir("tw-cmap-");
    EXPECT_EQ(pdf::unmapped_chars_in_file(testing::write_tiny_font(dir.file("f.ttf"), "AC"), "ACD"),
              "D");
    EXPECT_EQ(pdf::unmapped_chars_in_file(dir.file("none.ttf"), "A"), std::nullopt);
    EXPECT_EQ(pdf::unmapped_chars_in_file(dir.path().string(), "A"), std::nullopt);
}

TEST(FontCmap, ASystemFontMapsTheLettersAndDigits) {
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(font))
        GTEST_SKIP() << "no system font";
    EXPECT_EQ(pdf::unmapped_chars_in_file(font, "0123456789ACD"), "");
}

} // namespace
} // namespace tw

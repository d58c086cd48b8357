// The manual's Markdown: pictures and links made plain for the PDF's contents, section
// references filled in, and list items read from their markers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "output/guide.hpp"

using namespace tw;

namespace {

std::string title_of(const std::string& heading_text) {
    const auto h = guide::to_html("## " + heading_text, "/img/");
    return h.toc.empty() ? "" : h.toc[0]["title"].get<std::string>();
}

TEST(GuidePlain, PicturesAndLinksLeaveTheirWords) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Pay ![the grid](images/grid.png) now", "Pay [picture: the grid] now"},
        {"See [Setup](#setup) first", "See Setup first"},
        {"![a](x)(y)", "picture: a"},
        {"![a](x", "![a](x"},
        {"[a]b(x)", "[a]b(x)"},
        {"[a [b]](x)", "[a [b]](x)"},
        {"[](x) and ![](y)", " and [picture: ]"},
        {"`code` **bold**", "code bold"},
        {"[one](a) [two](b)", "one two"},
        {"[x]((y))", "x)"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(title_of(in), out) << in;
}

TEST(GuideExpand, SectionReferencesAreFilledIn) {
    const std::string src = "## Pay\n\n### Taxes here\n\nSee [[#pay]], [[#taxes-here]], [[#none]], "
                            "[[#Pay]], [[#]], [[#a_b]] and [[[#pay]]].";
    const std::string out = guide::expand(src, "1", "d");
    EXPECT_NE(out.find("See section 1, section 1.1, none, [[#Pay]], [[#]], [[#a_b]] and "
                       "[section 1]."),
              std::string::npos)
        << out;
}

TEST(GuideLists, MarkersMakeItems) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"- one", "<ul>\n<li>one</li>\n</ul>\n"},
        {"  *   two", "<ul>\n<li>two</li>\n</ul>\n"},
        {"+\tthree", "<ul>\n<li>three</li>\n</ul>\n"},
        {"1. first", "<ol>\n<li>first</li>\n</ol>\n"},
        {"12) twelfth", "<ol>\n<li>twelfth</li>\n</ol>\n"},
        {"-one", "<p>-one</p>\n"},
        {"1.first", "<p>1.first</p>\n"},
        {"x. no", "<p>x. no</p>\n"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(guide::to_html(in, "/img/").body, out) << in;
}

} // namespace

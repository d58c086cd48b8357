// The manual page: blocks written as HTML, sections numbered through the whole manual, the
// contents list of its parts and sections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/guide/page.hpp"

using namespace tw;

namespace {

// Feeds short Markdown strings to the page builder and compares the HTML and the contents list
// exactly, so a change to any tag, class or attribute shown here breaks a test. Numbering is a
// separate first step: section_numbers maps anchors to numbers, and to_html looks each heading up
// in that map, leaving headings plain when no map is given. The contents list is flattened to one
// line per entry, so a single comparison covers level, title, anchor and order.
std::string toc_of(const guide::Page& page) {
    std::string out;
    for (const auto& e : page.toc)
        out += std::to_string(e.level) + " " + e.title + " #" + e.anchor + "\n";
    return out;
}

// The manual's headings in the order of the table of cases below: the title, a subsection before
// any section, two sections with their subsections, a part between them and a level-4 heading.
TEST(GuidePage, SectionsAreNumberedAndListedThroughTheWholeManual) {
    const std::string text = "# T\n### w\n## A\n### a1\n### a2\n# P\n### x\n## B\n#### z\n### b1\n";
    // Headings without a number are absent from the map, not stored as empty: w comes before any
    // section, z is level 4, and T and P are level 1. P doesn't restart the count, so x follows a2
    // as 1.3; only the next section, B, sets subsections back, which makes b1 2.1.
    const guide::Numbers expected = {{"a", "1"},   {"a1", "1.1"}, {"a2", "1.2"},
                                     {"x", "1.3"}, {"b", "2"},    {"b1", "2.1"}};
    const auto numbers = guide::section_numbers(text);
    EXPECT_EQ(numbers, expected);
    const auto page = guide::to_html(text, "images/", numbers);
    // Blocks are joined by a newline with none after the last, so the expected text ends at the
    // closing tag.
    EXPECT_EQ(page.html, "<h1 id=\"t\">T</h1>\n"
                         "<h3 id=\"w\">w</h3>\n"
                         "<h2 id=\"a\">1. A</h2>\n"
                         "<h3 id=\"a1\">1.1 a1</h3>\n"
                         "<h3 id=\"a2\">1.2 a2</h3>\n"
                         "<h1 id=\"p\">P</h1>\n"
                         "<h3 id=\"x\">1.3 x</h3>\n"
                         "<h2 id=\"b\">2. B</h2>\n"
                         "<h4 id=\"z\">z</h4>\n"
                         "<h3 id=\"b1\">2.1 b1</h3>");
    // Only levels 1 and 2 are listed, and the titles already carry their numbers.
    EXPECT_EQ(toc_of(page), "1 T #t\n2 1. A #a\n1 P #p\n2 2. B #b\n");
    // Without numbers (the Startup Guide) nothing is numbered and the same headings are listed.
    EXPECT_EQ(toc_of(guide::to_html(text)), "1 T #t\n2 A #a\n1 P #p\n2 B #b\n");
}

TEST(GuidePage, EveryBlockHasItsFragment) {
    struct Case {
        const char* text;
        const char* html;
    };
    // A table's first row becomes its header and the dashed row is dropped, so a dashed row alone
    // gives nothing. Rows are neither padded nor cut to the header's width: under two headings,
    // one row keeps its single cell and the next its three. An escaped bar stays inside its cell,
    // and headings with the same anchor keep the same id instead of getting a suffix.
    const std::vector<Case> cases = {
        {"", ""},
        {"just words", "<p>just words</p>"},
        {"> Careful & <b>", "<div class=\"flash warning\">Careful &amp; &lt;b&gt;</div>"},
        {"- a\n- **b**", "<ul><li>a</li><li><b>b</b></li></ul>"},
        {"1. one\n2. two", "<ol><li>one</li><li>two</li></ol>"},
        {"- [ ] a\n- [ ] b", "<ul class=\"checklist\"><li>&#9744; a</li><li>&#9744; b</li></ul>"},
        {"| H | I |\n|---|---|\n| x |\n| y | z | w |",
         "<table class=\"t\"><tr><th>H</th><th>I</th></tr><tr><td>x</td></tr>"
         "<tr><td>y</td><td>z</td><td>w</td></tr></table>"},
        {"| only |", "<table class=\"t\"><tr><th>only</th></tr></table>"},
        {"|---|", ""},
        {"| a \\| b |\n| `c` |",
         "<table class=\"t\"><tr><th>a | b</th></tr><tr><td><code>c</code></td></tr></table>"},
        {"#### Deep {#d}", "<h4 id=\"d\">Deep</h4>"},
        {"## Same\n## Same", "<h2 id=\"same\">Same</h2>\n<h2 id=\"same\">Same</h2>"},
        {"a\n\nb", "<p>a</p>\n<p>b</p>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guide::to_html(c.text).html, c.html) << c.text;
}

TEST(GuidePage, ImagesGetThePrefixAndEscapedAttributes) {
    // Begins with the quote that closes the alt attribute, so each case supplies only the source
    // and the alt text.
    const std::string style =
        "\" style=\"max-width:100%;border:1px solid #dde3ea;border-radius:6px\"></p>";
    struct Case {
        const char* text;
        const char* src;
        const char* alt;
    };
    // The prefix takes the place of a leading "images/", matched by case; other paths pass through
    // unchanged. Both attributes stand in double quotes, so quotes and ampersands have to be
    // escaped or the text would end the attribute early. Alt text is plain, so bold marks in it
    // stay as typed.
    const std::vector<Case> cases = {
        {"![The grid](images/x.png)", "/help/guide/images/x.png", "The grid"},
        {"![a](other/x.png)", "other/x.png", "a"},
        {"![a](Images/x.png)", "Images/x.png", "a"},
        {"![Tom's \"big\" & <bold>](images/a&b.png)", "/help/guide/images/a&amp;b.png",
         "Tom&#39;s &#34;big&#34; &amp; &lt;bold&gt;"},
        {"![**not bold**](images/y.png)", "/help/guide/images/y.png", "**not bold**"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guide::to_html(c.text, "/help/guide/images/").html,
                  std::string("<p><img src=\"") + c.src + "\" alt=\"" + c.alt + style)
            << c.text;
}

// The page shows the bold mark as bold; the contents list keeps the title as written.
TEST(GuidePage, TheContentsKeepTheTitleAsWritten) {
    const std::string text = "## Paying **fast** & well";
    const auto page = guide::to_html(text, "images/", guide::section_numbers(text));
    // The anchor leaves out the stars and the ampersand, and the gap around the ampersand shrinks
    // to one hyphen.
    EXPECT_EQ(page.html, "<h2 id=\"paying-fast-well\">1. Paying <b>fast</b> &amp; well</h2>");
    // Stops the test here if the list is empty, since the next line indexes into it.
    ASSERT_EQ(page.toc.size(), 1u);
    // The ampersand is unescaped here, unlike in the HTML, so code that writes the list into a
    // page has to escape it.
    EXPECT_EQ(page.toc[0].title, "1. Paying **fast** & well");
}

// Two headings with one anchor both show the later one's number.
TEST(GuidePage, ASharedAnchorShowsTheLaterNumber) {
    const std::string text = "## One {#same}\n## Two {#same}";
    const auto numbers = guide::section_numbers(text);
    // The count rises for both headings, but the map has one slot per anchor, so 2 overwrites 1
    // and the lookup gives both headings 2.
    EXPECT_EQ(numbers, (guide::Numbers{{"same", "2"}}));
    EXPECT_EQ(guide::to_html(text, "images/", numbers).html,
              "<h2 id=\"same\">2. One</h2>\n<h2 id=\"same\">2. Two</h2>");
}

TEST(GuidePage, NumberedTitlesAndAnchors) {
    // A whole section number gets a period after it; one that already has a dot, like 21.1, gets
    // only a space. An empty number leaves the title alone, with no space in front.
    EXPECT_EQ(guide::numbered("Paper checks (printed)", "21"), "21. Paper checks (printed)");
    EXPECT_EQ(guide::numbered("Which checks to buy", "21.1"), "21.1 Which checks to buy");
    EXPECT_EQ(guide::numbered("Plain", ""), "Plain");
    // This set takes in headings of every level here, including the title and level 4, which
    // section_numbers leaves out. The repeated a appears once, so the set can't reveal duplicates.
    EXPECT_EQ(guide::anchors("# T\n## A {#a}\n#### Deep\n## A {#a}\ntext"),
              (std::set<std::string>{"t", "a", "deep"}));
    // Text without headings is valid input and gives empty results, not an error.
    EXPECT_TRUE(guide::section_numbers("no headings").empty());
    EXPECT_TRUE(guide::to_html("no headings").toc.empty());
}

} // namespace

// The manual's Markdown reader: the block list of a text, a title's anchor and the inline marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/guide/reader.hpp"

using namespace tw;

namespace {

std::string listed(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : ",") + item;
    return out;
}

// One line per block: "h2 Title #anchor", "p text", "ul [a,b]", "table [a,b][c]", "quote text",
// "img alt > src".
std::string shown(const std::vector<guide::Block>& blocks) {
    std::string out;
    for (const auto& b : blocks) {
        if (!out.empty())
            out += "\n";
        if (b.kind == "h")
            out += "h" + std::to_string(b.level) + " " + b.title + " #" + b.anchor;
        else if (b.kind == "p" || b.kind == "quote")
            out += b.kind + " " + b.text;
        else if (b.kind == "img")
            out += "img " + b.alt + " > " + b.src;
        else if (b.kind == "table") {
            out += "table ";
            for (const auto& row : b.rows)
                out += "[" + listed(row) + "]";
        } else
            out += b.kind + " [" + listed(b.items) + "]";
    }
    return out;
}

struct Case {
    const char* text;
    const char* blocks;
};

TEST(GuideParse, EveryRuleOfTheDialect) {
    const std::vector<Case> cases = {
        {"", ""},
        {"\n\n  \n", ""},
        // headings and their anchors
        {"## Title {#my-anchor}", "h2 Title #my-anchor"},
        {"## Title {#bad anchor}", "h2 Title {#bad anchor} #title-bad-anchor"},
        {"## Heading #", "h2 Heading # #heading"},
        {"##### Five", "p ##### Five"},
        {"#Title", "p #Title"},
        {"   ## Title", "h2 Title #title"},
        {"## ???", "h2 ??? #"},
        {"## {#only}", "h2  #only"},
        {"# Overview\n## Overview", "h1 Overview #overview\nh2 Overview #overview"},
        {"#### Four\t{#x_Y-1}  ", "h4 Four #x_Y-1"},
        {"## A {#x} {#y}", "h2 A {#x} #y"},
        {"## A{#x}", "h2 A #x"},
        {"## Tab {#x}b", "h2 Tab {#x}b #tab-x-b"},
        {"##", "p ##"},
        // comments
        {"<!-- gone -->", ""},
        {"one\n<!-- x -->\ntwo", "p one\np two"},
        {"<!-- a --> text after", ""},
        {"text <!-- b -->", "p text <!-- b -->"},
        {"<!--\n## Hidden\n| a |\n-->\nshown", "p shown"},
        {"<!-- FIELDS:company-basics -->", ""},
        {"before\n<!-- never closed\n## Lost", "p before"},
        // paragraphs end at a heading; a heading inside a table or a note ends it
        {"line one\n  line two\n## H", "p line one line two\nh2 H #h"},
        {"| a |\n## H\n| b |", "table [a]\nh2 H #h\ntable [b]"},
        {"> a\n## H", "quote a\nh2 H #h"},
        // lists
        {"1. one\n\n2. two", "ol [one]\nol [two]"},
        {"1. one\n- two", "ol [one]\nul [two]"},
        {"1. one\n  - sub", "ol [one - sub]"},
        {"- a\n  - sub", "ul [a,sub]"},
        {"- a\n\tmore", "ul [a]\np more"},
        {"- a\n more", "ul [a]\np more"},
        {"- a\n* b\n      - c", "ul [a,b,c]"},
        {"- a\n  ## not a heading\n  <!-- x -->", "ul [a ## not a heading <!-- x -->]"},
        {"- [ ] a\n- [ ] b", "check [a,b]"},
        {"- [ ] a\n- b", "ul [[ ] a,b]"},
        {"- [x] a", "ul [[x] a]"},
        {"1. [ ] a\n2. [ ] b", "ol [a,b]"},
        {"- [ ]", "check []"},
        {"2024. The year", "ol [The year]"},
        {"1.5 hours", "p 1.5 hours"},
        {"---", "p ---"},
        {"```", "p ```"},
        {"* * *", "ul [* *]"},
        {"-", "p -"},
        // tables
        {"| h | i |\n| x | y |", "table [h,i][x,y]"},
        {"| h |\n| | |\n|---|\n| x |", "table [h][x]"},
        {"|---|\n| :-: |", "table "},
        {"| a |\n\n| b |", "table [a]\ntable [b]"},
        {"| a \\| b | c |", "table [a | b,c]"},
        {"| a | |", "table [a,]"},
        {"| a ||", "table [a]"},
        {"|a|b", "table [a,b]"},
        {"| `x|y` |", "table [`x,y`]"},
        {"||", "table []"},
        // notes
        {"> a\n>\n> b", "quote a  b"},
        {"> > x", "quote > x"},
        // images
        {"![](x.png)", "img  > x.png"},
        {"  ![Logo](images/logo.png)  ", "img Logo > images/logo.png"},
        {"![a]()", "p ![a]()"},
        {"see ![Logo](images/logo.png)", "p see ![Logo](images/logo.png)"},
        // line breaks of every kind, and Unicode white space around a line
        {"a\r\nb\rc", "p a b c"},
        {"a\xe2\x80\xa8"
         "b\n",
         "p a b"},
        {"\xc2\xa0## Wide\xe2\x80\xaf", "h2 Wide #wide"},
        {"\xd9\xa1. Arabic digit", "ol [Arabic digit]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(guide::parse(c.text)), c.blocks) << c.text;
}

TEST(GuideParse, ALongParagraphIsReadInOnePass) {
    std::string line(200000, 'a');
    for (std::size_t i = 0; i < line.size(); i += 7)
        line[i] = '*';
    const auto blocks = guide::parse(line);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].text, line);
    EXPECT_FALSE(guide::inline_html(line).empty());
}

TEST(GuideSlug, TitlesBecomeAnchors) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"Paper checks (printed)", "paper-checks-printed"},
        {"Which checks to buy?", "which-checks-to-buy"},
        {"???", ""},
        {"", ""},
        {"  Form 941 -- Quarterly  ", "form-941-quarterly"},
        {"Caf\xc3\xa9 hours", "caf-hours"},
        {"\xc3\x89t\xc3\xa9", "t"},
        {"W-2 & W-3", "w-2-w-3"},
        {"Title {#bad anchor}", "title-bad-anchor"},
    };
    for (const auto& [title, anchor] : cases)
        EXPECT_EQ(guide::slug(title), anchor) << title;
}

TEST(GuideInline, MarksInTheirOrder) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"a < b & c", "a &lt; b &amp; c"},
        {"say \"hi\" > 'x'", "say \"hi\" &gt; 'x'"},
        {"2 * 3 * 4", "2 * 3 * 4"},
        {"a*b*c", "a*b*c"},
        {"snake_case_name", "snake_case_name"},
        {"**bold *it* x**", "<b>bold <i>it</i> x</b>"},
        {"`**x**`", "<code><b>x</b></code>"},
        {"`a < b`", "<code>a &lt; b</code>"},
        {"``", "``"},
        {"**", "**"},
        {"****", "<i>**</i>"},
        {"* *a *b*", "* <i>a *b</i>"},
        {"*****", "<b>*</b>"},
        {"*a*b* c", "<i>a*b</i> c"},
        {"*word*.", "<i>word</i>."},
        {"x *not *", "x *not *"},
        {"\xc3\xa9*x*", "\xc3\xa9*x*"},
        {"[Checks](#checks)", "<a href=\"#checks\">Checks</a>"},
        {"[Pay](/runs)", "<a href=\"/runs\">Pay</a>"},
        {"[IRS](https://www.irs.gov/a?b=1&c=2)",
         "<a href=\"https://www.irs.gov/a?b=1&amp;c=2\" target=\"_blank\" "
         "rel=\"noopener\">IRS</a>"},
        {"[old](http://example.com)",
         "<a href=\"http://example.com\" target=\"_blank\" rel=\"noopener\">old</a>"},
        {"[**Save**](#save)", "<a href=\"#save\"><b>Save</b></a>"},
        {"see ![Logo](images/logo.png)", "see !Logo"},
        {"[a]b(x)", "[a]b(x)"},
        {"[](#x)", "[](#x)"},
    };
    for (const auto& [text, html] : cases)
        EXPECT_EQ(guide::inline_html(text), html) << text;
}

// A link that could run a script or break out of its attribute is shown as its words alone.
TEST(GuideInline, UnsafeLinksBecomePlainText) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"[x](javascript:alert(1))", "x)"},
        {"[x](JavaScript:alert`1`)", "x"},
        {"[x](data:text/html,hi)", "x"},
        {"[x](\"onmouseover=\"alert)", "x"},
        {"[x](#a\"b)", "x"},
        {"[x](http://a.b/\" onclick=\"y)", "x"},
        {"[x](//evil.example/)", "x"},
        {"[x](/a\\b)", "x"},
        {"[x](HTTPS://example.com)", "x"},
        {"[x](guide.pdf)", "x"},
        {"[x](http://a/**b**)", "x"},
    };
    for (const auto& [text, html] : cases)
        EXPECT_EQ(guide::inline_html(text), html) << text;
}

} // namespace

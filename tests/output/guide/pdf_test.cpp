/*
 * Checks the manual's PDF on two levels. The first tests measure link geometry, column widths,
 * markup and line breaks directly, with Measure lending a libharu document for its font metrics.
 * The rest build whole PDFs in a temporary folder, through Built, Laidout or build_pdf itself, and
 * read_back turns the finished file into Facts: structure through qpdf, page text through poppler.
 * The folder given to set_docs_dir is a setting shared by the tests, so it must be set before a
 * build that needs images or the default target. Page numbers that depend on text flow are taken
 * from the named destinations.
 */
#include "output/guide/pdf.hpp"

#include <gtest/gtest.h>
#include <hpdf.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/qpdf-c.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "guide/test_png.hpp"
#include "output/guide/files.hpp"
#include "output/guide/page.hpp"
#include "output/guide/palette.hpp"
#include "output/guide/pdf_layout.hpp"
#include "output/pdf/page_writer.hpp"
#include "support/temp_folder.hpp"

namespace tw::guide_pdf {
namespace {

// The document carries the fonts for measuring and is not saved. Fonts is built from doc, so doc
// has to stay the first member.
struct Measure {
    HPDF_Doc doc = HPDF_New(pdf::hpdf_error, nullptr);
    Fonts fonts{doc};
    ~Measure() { HPDF_Free(doc); }
};

TEST(GuidePdfNavTest, BackAndContentsSitWhereTheLetterPageWantsThem) {
    Measure m;
    EXPECT_NEAR(m.fonts.width(Face::bold, "Back", 10.0), 23.9, 0.001);
    EXPECT_NEAR(m.fonts.width(Face::bold, "Contents", 8.0), 34.664, 0.001);
    // Positions are points from the lower left corner of a 612 x 792 page. Contents is centred:
    // 306 - 34.664 / 2 = 288.668, and its link reaches 3 points past the text on both sides. Back
    // starts at 65 and ends at 65 + 23.9 = 88.9, with the link running 4 points further to 92.9.
    const NavLinks nav = nav_links(m.fonts, 7, {3, 5}, 792.0);
    // The tip points left, 3.5 above the text's baseline of 759.6; the two other corners stand 7.5
    // to the right of it, 4.25 above and below.
    const double tri[3][2] = {{54, 763.1}, {61.5, 767.35}, {61.5, 758.85}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(nav.triangle[static_cast<std::size_t>(i)].x, tri[i][0], 0.001);
        EXPECT_NEAR(nav.triangle[static_cast<std::size_t>(i)].y, tri[i][1], 0.001);
    }
    EXPECT_NEAR(nav.back_text.x, 65.0, 0.001);
    EXPECT_NEAR(nav.back_text.y, 759.6, 0.001);
    EXPECT_NEAR(nav.back_rect.x1, 50.0, 0.001);
    EXPECT_NEAR(nav.back_rect.y1, 754.6, 0.001);
    EXPECT_NEAR(nav.back_rect.x2, 92.9, 0.001);
    EXPECT_NEAR(nav.back_rect.y2, 770.6, 0.001);
    EXPECT_NEAR(nav.contents_text.x, 288.668, 0.001);
    EXPECT_NEAR(nav.contents_text.y, 36.0, 0.001);
    EXPECT_NEAR(nav.contents_rect.x1, 285.668, 0.001);
    EXPECT_NEAR(nav.contents_rect.y1, 32.0, 0.001);
    EXPECT_NEAR(nav.contents_rect.x2, 326.332, 0.001);
    EXPECT_NEAR(nav.contents_rect.y2, 45.0, 0.001);
}

TEST(GuidePdfNavTest, BackLeadsToTheContentsFromASectionsFirstPageElseOnePageBack) {
    Measure m;
    const std::set<int> starts{3, 5, 9};
    struct Case {
        int page;
        std::string target;
    };
    // Pages 3 and 5 are section starts and lead to the contents; page 7 isn't one, so it leads to
    // 6. Page 42 lies past every start and still goes one page back.
    for (const Case& c : {Case{3, "contents"}, Case{4, "page-3"}, Case{5, "contents"},
                          Case{6, "page-5"}, Case{7, "page-6"}, Case{42, "page-41"}}) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(nav_links(m.fonts, c.page, starts, 792.0).back_target, c.target);
    }
    EXPECT_EQ(page_key(41), "page-41");
    EXPECT_STREQ(CONTENTS_KEY, "contents");
}

TEST(GuidePdfNavTest, TheTriangleScalesFromItsTip) {
    // This triangle is 6 wide and 6.8 high, with its tip 2.8 above the given y. The one beside
    // Back has the same shape times 1.25: 7.5 wide, 8.5 high, 3.5 up.
    const auto a = arrow(10.0, 20.0);
    EXPECT_DOUBLE_EQ(a[0].x, 10.0);
    EXPECT_DOUBLE_EQ(a[0].y, 22.8);
    EXPECT_DOUBLE_EQ(a[1].x, 16.0);
    EXPECT_DOUBLE_EQ(a[1].y, 26.2);
    EXPECT_DOUBLE_EQ(a[2].x, 16.0);
    EXPECT_DOUBLE_EQ(a[2].y, 19.4);
}

TEST(GuidePdfNavTest, PagesBeforeTheFirstSectionCarryOnlyTheFooter) {
    Measure m;
    const std::map<std::string, int> pages_of{{"quick-start", 3}, {"later", 5}};
    // Keeps the text operations in drawing order and drops the rest, so the comparisons below also
    // fix that the footer is drawn before the links.
    auto texts = [&](int page) {
        std::vector<std::string> out;
        for (const Op& op :
             page_furniture(m.fonts, page, "Tallyworth Startup Guide", "quick-start", pages_of))
            if (op.kind == Op::Kind::text)
                out.push_back(op.bytes);
        return out;
    };
    EXPECT_EQ(texts(2), (std::vector<std::string>{
                            "Tallyworth Startup Guide - not legal or tax advice", "Page 2"}));
    EXPECT_EQ(texts(3),
              (std::vector<std::string>{"Tallyworth Startup Guide - not legal or tax advice",
                                        "Page 3", "Back", "Contents"}));
    // Right alignment has to follow the width of the number, so a two-digit page is measured: x
    // plus the text width gives 558, which is 612 less a margin of 54.
    const auto ops = page_furniture(m.fonts, 12, "T", "quick-start", pages_of);
    // the page number ends at the body's right edge
    for (const Op& op : ops) {
        if (op.kind == Op::Kind::text && op.bytes == "Page 12") {
            EXPECT_NEAR(op.x + m.fonts.width(Face::regular, "Page 12", 8.0), 558.0, 0.001);
        }
    }
    // without the contents' heading no page gets the links
    EXPECT_EQ(page_furniture(m.fonts, 9, "T", "nowhere", pages_of).size(), 2u);
}

TEST(GuidePdfLayoutTest, TablesAndScreenshotsFillTheBodyWidth) {
    struct Widths {
        std::size_t columns;
        std::vector<double> inches;
    };
    // Each row adds up to 7 inches, 504 points. Two columns are split 30 to 70, since 7 x 0.3 =
    // 2.1; the other counts here are split evenly.
    for (const Widths& c :
         {Widths{1, {7.0}}, Widths{2, {2.1, 4.9}}, Widths{3, {7.0 / 3, 7.0 / 3, 7.0 / 3}},
          Widths{4, {1.75, 1.75, 1.75, 1.75}}}) {
        const auto got = column_widths(c.columns);
        ASSERT_EQ(got.size(), c.inches.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.inches[i] * 72.0, 1e-9);
    }
    struct Shot {
        double w, h, dw, dh; // pixels in, inches out
    };
    // A picture is scaled to 7 inches wide unless that makes it higher than 5.6. 700 x 560 just
    // meets the limit; 700 x 700 would be 7 high, so both sides shrink to 5.6. A small picture of
    // 100 x 50 pixels is enlarged to the full width.
    for (const Shot& s : {Shot{700, 350, 7.0, 3.5}, Shot{700, 560, 7.0, 5.6},
                          Shot{700, 700, 5.6, 5.6}, Shot{100, 50, 7.0, 3.5}}) {
        const auto [dw, dh] = screenshot_size(s.w, s.h);
        EXPECT_NEAR(dw, s.dw * 72.0, 1e-9);
        EXPECT_NEAR(dh, s.dh * 72.0, 1e-9);
    }
}

TEST(GuidePdfLayoutTest, InlineMarksBecomeParagraphMarkup) {
    struct Case {
        std::string text, markup;
    };
    // Links to an anchor or the web get the link colour, while a path such as /payroll stays an
    // uncoloured link. The ampersand in an address must be escaped because the result is itself
    // markup. The last case turns typographic signs into plain ASCII.
    for (const Case& c : {
             Case{"a `code` b", "a <font face=\"Courier\">code</font> b"},
             Case{"[Checks](#paper-checks)",
                  "<a href=\"#paper-checks\" color=\"#1f5f8b\">Checks</a>"},
             Case{"[IRS](https://www.irs.gov/a?b=1&c=2)",
                  "<a href=\"https://www.irs.gov/a?b=1&amp;c=2\" color=\"#1f5f8b\">IRS</a>"},
             Case{"[Pay](/payroll)", "<a href=\"/payroll\">Pay</a>"},
             Case{"\u2212 \u2248 \u2014 \u2019 \u2026", "- ~ - ' ..."},
         }) {
        EXPECT_EQ(inline_markup(c.text), c.markup) << c.text;
    }
}

TEST(GuidePdfLayoutTest, MarkupReadsIntoFontsColoursAndLinks) {
    const Styles st = make_styles();
    std::string name;
    // Text is cut at tags even where the look stays the same: the p of the /payroll link and the
    // blanks beside it remain separate spans. Nested bold and italic join into face 3, and the
    // empty name tag gives no span but fills name.
    const auto spans = read_markup(
        "<a name=\"top\"/>x <b>b<i>bi</i></b> <font face=\"Courier\">c</font> "
        "<a href=\"#k\" color=\"#1f5f8b\">l</a> <a href=\"/payroll\">p</a> &amp;&nbsp;\u00e9",
        st.body, &name);
    EXPECT_EQ(name, "top");
    std::vector<std::string> got;
    // Written as face:bytes:colour:link. The link to /payroll comes out as ordinary text, with
    // colour 0 and no target. The entity &nbsp; and the accented letter each become a single byte,
    // 0xA0 and 0xE9.
    for (const Span& sp : spans)
        got.push_back(std::to_string(static_cast<int>(sp.face)) + ":" + sp.bytes + ":" +
                      std::to_string(sp.colour) + ":" + sp.link);
    EXPECT_EQ(got, (std::vector<std::string>{"0:x :0:", "1:b:0:", "3:bi:0:", "0: :0:", "4:c:0:",
                                             "0: :0:", "0:l:" + std::to_string(LINK_COLOUR) + ":#k",
                                             "0: :0:", "0:p:0:", "0: &\xA0\xE9:0:"}));
}

TEST(GuidePdfLayoutTest, LinesBreakAtBlanksAndALongWordWhereItMust) {
    Measure m;
    const Styles st = make_styles();
    const auto spans = read_markup("aaa bbb ccc", st.body);
    // The width of exactly two words: both must fit on the first line, and the blank before ccc
    // mustn't count towards its width.
    const double w = m.fonts.width(Face::regular, "aaa bbb", 10.0);
    const auto lines = break_lines(m.fonts, spans, 10.0, w);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[0].width, w, 1e-9);
    const auto one = break_lines(m.fonts, read_markup("abcdefghij", st.body), 10.0,
                                 m.fonts.width(Face::regular, "abcd", 10.0));
    // "efghi" is as narrow as "abcd" in Helvetica, so the rest takes two lines, none too wide
    ASSERT_EQ(one.size(), 3u);
    std::string joined;
    for (const Line& l : one) {
        ASSERT_EQ(l.pieces.size(), 1u);
        EXPECT_LE(l.width, m.fonts.width(Face::regular, "abcd", 10.0) + 1e-9);
        joined += l.pieces[0].bytes + "|";
    }
    EXPECT_EQ(joined, "abcd|efghi|j|");
    EXPECT_TRUE(break_lines(m.fonts, read_markup("", st.body), 10.0, 100.0).empty());
}

// ---- a whole manual, built and read back ----

struct Outline {
    std::string title;
    int level = 0;
    // /Count as stored, or 0 without one. By the PDF standard a positive value means the entry is
    // shown open and a negative one closed.
    long long count = 0;
    int page = 0;
};
struct Link {
    int page = 0;
    double rect[4] = {};
    int target = 0; // 1-based page; 0 for a web link
    std::string uri;
    bool borderless = false;
};
struct Facts {
    int pages = 0;
    std::vector<Outline> outline;
    std::vector<Link> links;
    std::map<std::string, int> names;
    std::vector<std::string> texts;
};

Facts read_back(const std::string& path) {
    Facts f;
    qpdf_data q = qpdf_init();
    std::unique_ptr<qpdf_data, void (*)(qpdf_data*)> guard(&q, qpdf_cleanup);
    EXPECT_FALSE(qpdf_read(q, path.c_str(), nullptr) & QPDF_ERRORS);
    f.pages = qpdf_get_num_pages(q);
    // Destinations refer to their page by object, so the pages are first numbered by object id. An
    // id that belongs to no page looks up as 0.
    std::map<int, int> page_of;
    for (int i = 0; i < f.pages; ++i)
        page_of[qpdf_oh_get_object_id(q, qpdf_get_page_n(q, static_cast<size_t>(i)))] = i + 1;
    // An explicit destination array is resolved through its first item, the page. A destination
    // given by name, or a missing one, gives 0.
    auto dest_page = [&](qpdf_oh d) {
        return qpdf_oh_is_array(q, d)
                   ? page_of[qpdf_oh_get_object_id(q, qpdf_oh_get_array_item(q, d, 0))]
                   : 0;
    };
    const qpdf_oh root = qpdf_get_root(q);
    // Siblings hang together by /Next and children start at /First. A missing key comes back as a
    // null object, which ends the loop and the recursion, so entries land in f.outline parent
    // first, in reading order. The lambda calls itself, which is why it sits in a std::function.
    std::function<void(qpdf_oh, int)> walk = [&](qpdf_oh item, int level) {
        for (; qpdf_oh_is_dictionary(q, item); item = qpdf_oh_get_key(q, item, "/Next")) {
            Outline o;
            o.title = qpdf_oh_get_utf8_value(q, qpdf_oh_get_key(q, item, "/Title"));
            o.level = level;
            const qpdf_oh count = qpdf_oh_get_key(q, item, "/Count");
            o.count = qpdf_oh_is_integer(q, count) ? qpdf_oh_get_int_value(q, count) : 0;
            o.page = dest_page(qpdf_oh_get_key(q, item, "/Dest"));
            f.outline.push_back(o);
            walk(qpdf_oh_get_key(q, item, "/First"), level + 1);
        }
    };
    walk(qpdf_oh_get_key(q, qpdf_oh_get_key(q, root, "/Outlines"), "/First"), 0);
    for (int i = 0; i < f.pages; ++i) {
        const qpdf_oh annots =
            qpdf_oh_get_key(q, qpdf_get_page_n(q, static_cast<size_t>(i)), "/Annots");
        for (int k = 0; qpdf_oh_is_array(q, annots) && k < qpdf_oh_get_array_n_items(q, annots);
             ++k) {
            const qpdf_oh a = qpdf_oh_get_array_item(q, annots, k);
            Link l;
            l.page = i + 1;
            const qpdf_oh r = qpdf_oh_get_key(q, a, "/Rect");
            for (int j = 0; j < 4; ++j)
                qpdf_oh_get_value_as_number(q, qpdf_oh_get_array_item(q, r, j), &l.rect[j]);
            // A link inside the manual has /Dest and a web link has /A with a /URI, so one of
            // target and uri keeps its empty value.
            l.target = dest_page(qpdf_oh_get_key(q, a, "/Dest"));
            const qpdf_oh act = qpdf_oh_get_key(q, a, "/A");
            if (qpdf_oh_is_dictionary(q, act))
                l.uri = qpdf_oh_get_utf8_value(q, qpdf_oh_get_key(q, act, "/URI"));
            const qpdf_oh border = qpdf_oh_get_key(q, a, "/Border");
            // The third number of /Border is the line width. Starting from -1 makes a link without
            // /Border count as bordered, since the PDF default is a line of width 1.
            double bw = -1;
            if (qpdf_oh_is_array(q, border) && qpdf_oh_get_array_n_items(q, border) >= 3)
                qpdf_oh_get_value_as_number(q, qpdf_oh_get_array_item(q, border, 2), &bw);
            l.borderless = bw == 0.0;
            f.links.push_back(l);
        }
    }
    const qpdf_oh names = qpdf_oh_get_key(
        q, qpdf_oh_get_key(q, qpdf_oh_get_key(q, root, "/Names"), "/Dests"), "/Names");
    // The /Names array alternates names and destinations, so it is read in steps of two, and k + 1
    // must still be inside it.
    for (int k = 0; qpdf_oh_is_array(q, names) && k + 1 < qpdf_oh_get_array_n_items(q, names);
         k += 2)
        f.names[qpdf_oh_get_utf8_value(q, qpdf_oh_get_array_item(q, names, k))] =
            dest_page(qpdf_oh_get_array_item(q, names, k + 1));
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
    EXPECT_TRUE(doc);
    for (int i = 0; doc && i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> pg(doc->create_page(i));
        const auto bytes = pg->text().to_utf8();
        f.texts.emplace_back(bytes.begin(), bytes.end());
    }
    return f;
}

// A manual of a title page, a section before the contents, the contents' heading and a part of
// several pages with every kind of block.
std::string sample_manual() {
    // Fixes the page plan the tests rely on: page 1 has the title and Before you begin, page 2 the
    // contents put in ahead of quick-start, page 3 Quick start, and page 4 the part Running
    // payroll with Paper checks.
    std::string s = "# Tallyworth User's Manual\n\nFor the owner of a small business.\n\n"
                    "## Before you begin {#before}\n\nWhat to have at hand.\n\n"
                    "## Quick start {#quick-start}\n\nStart with **Company Setup**, then see "
                    "[paper checks](#paper-checks) or [the IRS](https://www.irs.gov/).\n\n"
                    "# Running payroll {#running}\n\n## Paper checks (printed) {#paper-checks}\n\n"
                    "> Print a test page first.\n\n- one\n- two\n\n1. first\n2. second\n\n"
                    "- [ ] the bank's routing number\n- [ ] a blank check\n\n"
                    "| Field | What it holds |\n|---|---|\n| Check number | The next number |\n\n"
                    "![The checks page](images/shot.png)\n\n"
                    "### Which checks to buy {#which-checks}\n\n";
    // The filler pushes the last heading some pages on, so there are pages where no heading starts
    // and Back must go to the page before.
    for (int i = 0; i < 120; ++i)
        s += "Paragraph " + std::to_string(i) +
             " of the long section, long enough to wrap over more than one line of the body "
             "so that the section runs onto several pages of its own.\n\n";
    s += "## Caf\u00e9 hours {#cafe}\n\nThe end.\n";
    return s;
}

// Numbers by anchor. ghost has no heading in the manual, which shows what the index holds for such
// an entry; running has a heading but no number.
const std::map<std::string, std::string> SAMPLE_NUMBERS{
    {"before", "1"},         {"quick-start", "2"}, {"paper-checks", "3"},
    {"which-checks", "3.1"}, {"cafe", "4"},        {"ghost", "9"}};

struct Built {
    testing::TempDir dir;
    std::string pdf, index;
    Facts facts;
    Built() {
        // The folder, the picture and the docs setting must be in place before build_pdf runs,
        // since the manual refers to images/shot.png.
        std::filesystem::create_directories(dir.path() / "images");
        testing::write_file(dir.path() / "images" / "shot.png", png(700, 350));
        guide::testing::set_docs_dir(dir.path().string());
        pdf = dir.file("manual.pdf");
        index = dir.file("manual_index.json");
        EXPECT_EQ(build_pdf(sample_manual(), pdf, "Tallyworth User's Manual", SAMPLE_NUMBERS,
                            "quick-start", index),
                  pdf);
        facts = read_back(pdf);
    }
    ~Built() { guide::testing::set_docs_dir(""); }
};

TEST(GuidePdfBuildTest, TitlePageContentsAndHeadingsFallOnTheirPages) {
    Built b;
    const Facts& f = b.facts;
    // The texts are indexed by page below, so a document that is too short stops the test here
    // instead of reading past the end.
    ASSERT_GE(f.pages, 6);
    ASSERT_EQ(f.texts.size(), static_cast<std::size_t>(f.pages));
    EXPECT_NE(f.texts[0].find("Tallyworth User's Manual"), std::string::npos);
    EXPECT_NE(f.texts[0].find("1. Before you begin"), std::string::npos); // no break before it
    EXPECT_NE(f.texts[1].find("Contents"), std::string::npos);
    EXPECT_NE(f.texts[2].find("2. Quick start"), std::string::npos);
    EXPECT_NE(f.texts[3].find("Running payroll"), std::string::npos);
    EXPECT_NE(f.texts[3].find("3. Paper checks (printed)"), std::string::npos);
    for (int i = 0; i < f.pages; ++i) {
        EXPECT_NE(f.texts[static_cast<std::size_t>(i)].find(
                      "Tallyworth User's Manual - not legal or tax advice"),
                  std::string::npos);
        EXPECT_NE(f.texts[static_cast<std::size_t>(i)].find("Page " + std::to_string(i + 1)),
                  std::string::npos);
    }
    // every page has its own destination; the headings' open their whole page
    for (int i = 1; i <= f.pages; ++i)
        EXPECT_EQ(f.names.at("page-" + std::to_string(i)), i);
    EXPECT_EQ(f.names.at("contents"), 2);
    EXPECT_EQ(f.names.at("quick-start"), 3);
    EXPECT_EQ(f.names.at("paper-checks"), 4);
}

TEST(GuidePdfBuildTest, TheOutlineHoldsEveryHeadingAtItsLevel) {
    Built b;
    std::vector<std::string> got;
    for (const Outline& o : b.facts.outline)
        got.push_back(std::to_string(o.level) + " " + o.title + " p" + std::to_string(o.page));
    // How many pages the wrapped text takes isn't fixed here, so these two pages come from the
    // destinations and just their order is checked.
    const int which = b.facts.names.at("which-checks");
    const int cafe = b.facts.names.at("cafe");
    EXPECT_GE(which, 4);
    EXPECT_GT(cafe, which);
    // Level 0 holds the sections ahead of the part, and the part itself. What follows the part is
    // level 1, the ### heading as much as the ## ones. The manual's title has no entry.
    EXPECT_EQ(got,
              (std::vector<std::string>{"0 1. Before you begin p1", "0 2. Quick start p3",
                                        "0 Running payroll p4", "1 3. Paper checks (printed) p4",
                                        "1 3.1 Which checks to buy p" + std::to_string(which),
                                        "1 4. Caf\u00e9 hours p" + std::to_string(cafe)}));
    EXPECT_GT(b.facts.outline[2].count, 0); // a part is open, showing its sections
}

TEST(GuidePdfBuildTest, ContentsLinesBackAndContentsLeadWhereTheySay) {
    Built b;
    const Facts& f = b.facts;
    const int which = f.names.at("which-checks");
    std::map<int, std::vector<Link>> on;
    for (const Link& l : f.links) {
        EXPECT_TRUE(l.borderless);
        on[l.page].push_back(l);
    }
    // the contents page: one line for each heading, leading to its page
    std::set<int> targets;
    for (const Link& l : on[2])
        targets.insert(l.target);
    EXPECT_EQ(targets, (std::set<int>{1, 3, 4, which, f.names.at("cafe")}));
    // Back is recognised by the lower left corner of its link, the same 50 and 754.6 as in the
    // geometry test; -1 means the page has none.
    auto back = [&](int page) {
        for (const Link& l : on[page])
            if (std::abs(l.rect[0] - 50.0) < 0.01 && std::abs(l.rect[1] - 754.6) < 0.01)
                return l.target;
        return -1;
    };
    auto contents = [&](int page) {
        for (const Link& l : on[page])
            if (std::abs(l.rect[0] - 285.668) < 0.01 && std::abs(l.rect[3] - 45.0) < 0.01)
                return l.target;
        return -1;
    };
    EXPECT_EQ(back(1), -1);
    EXPECT_EQ(back(2), -1);
    EXPECT_EQ(contents(2), -1);
    EXPECT_EQ(back(3), 2); // the first page after the contents goes back to it
    EXPECT_EQ(back(4), 2); // so does a page where a heading starts
    // Page 5 goes back to 4 unless the which-checks heading has moved onto it, which makes it a
    // heading page that leads to the contents.
    EXPECT_EQ(back(5), which == 5 ? 2 : 4);
    // The page after which-checks leads back to it, except when cafe starts there: with which at 4
    // and cafe at 9 the answer is 4, with cafe at 5 it is 2.
    EXPECT_EQ(back(which + 1), which == f.names.at("cafe") - 1 ? 2 : which);
    for (int p = 3; p <= f.pages; ++p)
        EXPECT_EQ(contents(p), 2) << p;
    // the web link goes out, the link to a section to its page
    bool web = false, inside = false;
    // Back and Contents on this page lead to 2, so a target of 4 can only be the link to
    // paper-checks.
    for (const Link& l : on[3]) {
        web = web || l.uri == "https://www.irs.gov/";
        inside = inside || l.target == 4;
    }
    EXPECT_TRUE(web);
    EXPECT_TRUE(inside);
}

TEST(GuidePdfBuildTest, ThePageIndexIsWrittenSortedInAscii) {
    Built b;
    const Facts& f = b.facts;
    // Keys come sorted and the accented letter is escaped, so the file is plain ASCII. ghost gets
    // a null page and an empty title, while the part heading is left out because it has no number.
    const std::string expected =
        "{\n \"before\": {\n  \"num\": \"1\",\n  \"page\": 1,\n  \"title\": \"Before you begin\"\n "
        "},\n"
        " \"cafe\": {\n  \"num\": \"4\",\n  \"page\": " +
        std::to_string(f.names.at("cafe")) +
        ",\n  \"title\": \"Caf\\u00e9 hours\"\n },\n"
        " \"ghost\": {\n  \"num\": \"9\",\n  \"page\": null,\n  \"title\": \"\"\n },\n"
        " \"paper-checks\": {\n  \"num\": \"3\",\n  \"page\": 4,\n  \"title\": \"Paper checks "
        "(printed)\"\n },\n"
        " \"quick-start\": {\n  \"num\": \"2\",\n  \"page\": 3,\n  \"title\": \"Quick start\"\n "
        "},\n"
        " \"which-checks\": {\n  \"num\": \"3.1\",\n  \"page\": " +
        std::to_string(f.names.at("which-checks")) +
        ",\n  \"title\": \"Which checks to buy\"\n }\n}";
    EXPECT_EQ(testing::read_file(b.index), expected);
}

TEST(GuidePdfBuildTest, TheScreenshotIsDrawnAndThePalettePassKeepsTheRest) {
    Built b;
    const std::string before = testing::read_file(b.pdf);
    EXPECT_EQ(index_pdf_images(b.pdf), 1);
    const Facts after = read_back(b.pdf);
    EXPECT_EQ(after.pages, b.facts.pages);
    EXPECT_EQ(after.outline.size(), b.facts.outline.size());
    EXPECT_EQ(after.links.size(), b.facts.links.size());
    EXPECT_EQ(after.names, b.facts.names);
    EXPECT_LT(testing::read_file(b.pdf).size(), before.size() + 1);
}

TEST(GuidePdfBuildTest, TheSameTextGivesTheSameBytes) {
    Built one, two;
    (void)two;
    testing::TempDir dir;
    const std::string again = dir.file("again.pdf");
    // Building two left the docs folder set to its own, so it is set back to the first one's,
    // whose picture went into the file compared with.
    guide::testing::set_docs_dir(one.dir.path().string());
    build_pdf(sample_manual(), again, "Tallyworth User's Manual", SAMPLE_NUMBERS, "quick-start");
    EXPECT_EQ(testing::read_file(again), testing::read_file(one.pdf));
}

TEST(GuidePdfBuildTest, WithoutTheContentsHeadingThereAreNoLinksAndNoContents) {
    testing::TempDir dir;
    guide::testing::set_docs_dir(dir.path().string());
    const std::string out = dir.file("guide.pdf");
    // No heading has the anchor given here, and there are no numbers: the contents, the Back and
    // Contents links and the index entries all fall away, but the footer stays.
    build_pdf("# Startup\n\n## Gather {#gather}\n\nText.\n", out, "Tallyworth Startup Guide", {},
              "missing", dir.file("index.json"));
    const Facts f = read_back(out);
    EXPECT_EQ(f.pages, 1);
    EXPECT_TRUE(f.links.empty());
    EXPECT_EQ(f.texts[0].find("Contents"), std::string::npos);
    EXPECT_NE(f.texts[0].find("Tallyworth Startup Guide - not legal or tax advice"),
              std::string::npos);
    EXPECT_EQ(testing::read_file(dir.file("index.json")), "{}");
}

TEST(GuidePdfBuildTest, AnImageOutsideTheImagesFolderReadsNothing) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "docs" / "images");
    // This file and docs/shot.png really exist at the places the first three links name, so an
    // absent picture is due to the folder rule and not to a missing file.
    testing::write_file(dir.path() / "secret.png", png(20, 20));
    testing::write_file(dir.path() / "docs" / "shot.png", png(20, 20));
    testing::write_file(dir.path() / "docs" / "images" / "ok.png", png(20, 20));
    guide::testing::set_docs_dir((dir.path() / "docs").string());
    const std::string out = dir.file("m.pdf");
    build_pdf("## A {#a}\n\n![Secret one](../secret.png)\n\n"
              "![Secret two](images/../../secret.png)\n\n![Secret three](shot.png)\n\n"
              "![Secret four](/etc/passwd)\n\n![Shown](images/ok.png)\n",
              out, "T", {}, "a");
    // only the picture of the images folder is drawn, with its caption
    EXPECT_EQ(index_pdf_images(out), 1);
    std::string text;
    for (const std::string& page : read_back(out).texts)
        text += page;
    EXPECT_NE(text.find("Shown"), std::string::npos);
    EXPECT_EQ(text.find("Secret"), std::string::npos);
    guide::testing::set_docs_dir("");
}

TEST(GuidePdfBuildTest, AScreenshotThatCantBeDrawnStopsTheBuildNamingIt) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "images");
    testing::write_file(dir.path() / "images" / "broken.png", "not a picture");
    guide::testing::set_docs_dir(dir.path().string());
    const std::string out = dir.file("m.pdf");
    // A try block instead of EXPECT_THROW, since the message must name the file. Reaching
    // ADD_FAILURE means that nothing was thrown.
    try {
        build_pdf("## A {#a}\n\n![Broken](images/broken.png)\n", out, "T", {}, "a");
        ADD_FAILURE() << "built with a broken picture";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("broken.png"), std::string::npos) << e.what();
    }
    // A failed build leaves no file behind at the target.
    EXPECT_FALSE(std::filesystem::exists(out));
    // a picture the PDF can't draw isn't left out without a word
    testing::write_file(dir.path() / "images" / "moving.gif", "GIF89a");
    try {
        build_pdf("## A {#a}\n\n![Moving](images/moving.gif)\n", out, "T", {}, "a");
        ADD_FAILURE() << "built without the picture";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("moving.gif"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(out));
    guide::testing::set_docs_dir("");
}

// A text laid out in a folder of its own, read back.
struct Laidout {
    testing::TempDir dir;
    std::string pdf, index;
    Facts facts;
    Laidout(const std::string& text, const std::map<std::string, std::string>& numbers,
            const std::string& toc_after) {
        guide::testing::set_docs_dir(dir.path().string());
        pdf = dir.file("m.pdf");
        index = dir.file("i.json");
        build_pdf(text, pdf, "T", numbers, toc_after, index);
        facts = read_back(pdf);
    }
    ~Laidout() { guide::testing::set_docs_dir(""); }
    std::vector<std::string> outline() const {
        std::vector<std::string> out;
        for (const Outline& o : facts.outline)
            out.push_back(std::to_string(o.level) + " " + o.title + " p" + std::to_string(o.page));
        return out;
    }
};

TEST(GuidePdfBuildTest, TheTitleIsTheFirstPartHeadingWhereverItStands) {
    struct Case {
        std::string text;
        int pages;
        std::vector<std::string> outline;
    };
    for (const Case& c : {
             // no part heading: no title page, no page breaks, every heading at the top level
             Case{"## A {#a}\n\n### A1 {#a1}\n\n## B {#b}\n", 1, {"0 A p1", "0 A1 p1", "0 B p1"}},
             // sections before the first part heading stay where they are; that heading is the
             // title, with no break before it
             Case{"## Pre {#pre}\n\n# Title\n\n## Post {#post}\n", 1, {"0 Pre p1", "0 Post p1"}},
             // a later part starts a page and nests the sections after it
             Case{"# Title\n\n## One {#one}\n\n# Part {#part}\n\n## Two {#two}\n\n#### Deep "
                  "{#deep}\n",
                  2,
                  {"0 One p1", "0 Part p2", "1 Two p2", "1 Deep p2"}},
         }) {
        SCOPED_TRACE(c.text);
        // No anchor is called nowhere, so no contents page shifts the page numbers, and without
        // section numbers the titles stand bare.
        const Laidout l(c.text, {}, "nowhere");
        EXPECT_EQ(l.facts.pages, c.pages);
        EXPECT_EQ(l.outline(), c.outline);
        EXPECT_TRUE(l.facts.links.empty());
    }
}

TEST(GuidePdfBuildTest, TheContentsBeforeAPartHeadingMakesNoEmptyPage) {
    // The contents goes in right before a part that starts a page itself. The part takes the page
    // after the contents, giving 3 pages and not 4.
    const Laidout l("# Title\n\n## One {#one}\n\n# Part {#part}\n\n## Two {#two}\n", {}, "part");
    ASSERT_EQ(l.facts.pages, 3); // title page, contents, the part
    EXPECT_EQ(l.facts.names.at("contents"), 2);
    EXPECT_EQ(l.facts.names.at("part"), 3);
    EXPECT_EQ(l.facts.names.at("two"), 3);
}

TEST(GuidePdfBuildTest, TheLaterOfTwoHeadingsWithOneAnchorHoldsTheIndexEntry) {
    const Laidout l("# Title\n\n## One {#same}\n\n# Part\n\n## Two {#same}\n", {{"same", "2"}},
                    "nowhere");
    // The index has one place for each anchor, and the second heading's title and page win. The
    // number belongs to the anchor, so both headings show 2 in the outline.
    EXPECT_EQ(testing::read_file(l.index),
              "{\n \"same\": {\n  \"num\": \"2\",\n  \"page\": 2,\n  \"title\": \"Two\"\n }\n}");
    // each heading keeps its own entry in the outline
    EXPECT_EQ(l.outline(), (std::vector<std::string>{"0 2. One p1", "0 Part p2", "1 2. Two p2"}));
}

TEST(GuidePdfBuildTest, ATableRunningOntoLaterPagesRepeatsItsHeaderRow) {
    std::string text = "## A {#a}\n\n| Column head | Other head |\n|---|---|\n";
    // Enough rows to need a second page, whose text must hold the header again.
    for (int i = 0; i < 90; ++i)
        text += "| row" + std::to_string(i) + " | value |\n";
    const Laidout l(text, {}, "nowhere");
    ASSERT_GE(l.facts.pages, 2);
    for (const std::string& page : l.facts.texts)
        EXPECT_NE(page.find("Column head"), std::string::npos);
    EXPECT_NE(l.facts.texts.front().find("row0"), std::string::npos);
    EXPECT_NE(l.facts.texts.back().find("row89"), std::string::npos);
    // every row is printed
    std::string all;
    for (const std::string& page : l.facts.texts)
        all += page;
    for (int i = 0; i < 90; ++i) {
        // In the extracted text a row's name may be followed by a line end or a blank, so both are
        // tried. That following character matters: without it row1 would also be found in row10.
        const std::string row = "row" + std::to_string(i) + "\n";
        const auto at = all.find("row" + std::to_string(i) + " ");
        const auto at_end = all.find(row);
        EXPECT_TRUE(at != std::string::npos || at_end != std::string::npos) << i;
    }
}

TEST(GuidePdfBuildTest, WithoutATargetTheManualGoesIntoTheDocsFolder) {
    testing::TempDir dir;
    guide::testing::set_docs_dir(dir.path().string());
    // An empty target picks the docs folder and a fixed file name; the returned path tells the
    // caller where the file went.
    const std::string got = build_pdf("## A {#a}\n\nText.\n", "");
    EXPECT_EQ(got, (dir.path() / "Tallyworth_Users_Manual.pdf").string());
    EXPECT_EQ(read_back(got).pages, 1);
    guide::testing::set_docs_dir("");
}

} // namespace
} // namespace tw::guide_pdf

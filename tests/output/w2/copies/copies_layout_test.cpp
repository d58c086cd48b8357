// Where the W-2 copies put their text, read back with poppler: the positions of every word of
// the hand-worked 2026 (lakeside_year.hpp) pinned in a golden file, a few of them checked
// against the form's geometry in inches; a third locality on a further form that carries only
// boxes a to f, 15 and 18 to 20; and an entry too long for its box even at the smallest type,
// cut at the box's side with a warning instead of printed over its neighbour.
#include "output/w2/copies/w2_copies.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "lakeside_year.hpp"
#include "support/golden.hpp"
#include "support/pdf_overlaps.hpp"

namespace tw::w2forms {
namespace {

using tw::testing::PdfWord;

class W2Layout : public tw::testing::LakesideYear {
protected:
    std::vector<PdfWord> words(const CopiesOptions& o, const std::string& name) {
        company = *db::get_company(conn_, cid);
        return tw::testing::pdf_words(copies_pdf(conn_, company, 2026, o), name);
    }
};

std::string laid_out(const std::vector<PdfWord>& ws) {
    std::string out;
    for (const auto& w : ws)
        out += fmt::format("{} {:7.2f} {:7.2f} {:7.2f} {:7.2f} {}\n", w.page, w.x_min, w.y_min,
                           w.x_max, w.y_max, w.text);
    return out;
}

const PdfWord* find(const std::vector<PdfWord>& ws, int page, const std::string& text,
                    int nth = 0) {
    for (const auto& w : ws)
        if (w.page == page && w.text == text && nth-- == 0)
            return &w;
    return nullptr;
}

TEST_F(W2Layout, EveryWordWhereItWasPrintedBefore) {
    CopiesOptions pre;
    pre.paper = "preprinted";
    pre.copies = {"B"};
    const auto entries = words(pre, "lakeside-preprinted");
    CopiesOptions blank;
    blank.employee_id = c; // Chen: tips, code TP and box 14b
    const auto chen = words(blank, "lakeside-blank-chen");
    tw::testing::expect_golden("# preprinted, copy B, everyone\n" + laid_out(entries) +
                                   "# plain paper, copies B, C and 2 of Chen, with the notice\n" +
                                   laid_out(chen),
                               TW_TEST_DATA_DIR "/w2copies/lakeside-positions.txt");

    // The form's geometry (inches from the left, down from the copy's top; 72 points to the
    // inch): box 1 ends 4 points inside its right side at 6.15 in, box a starts 4 points inside
    // 2.0 in, box e's name 4 points inside 0.35 in, box 12a's amount ends 4 points inside
    // 8.15 in, the legend starts at 0.35 in.
    const PdfWord* wages = find(chen, 1, "40,000.00");
    ASSERT_NE(wages, nullptr);
    EXPECT_NEAR(wages->x_max, 72 * 6.15 - 4, 0.3);
    // its baseline 17 points under the box's top at 0.72 in: the figure's bottom sits on it
    EXPECT_NEAR(wages->y_max, 72 * 0.72 + 17, 2.5);
    const PdfWord* ssn = find(chen, 1, "XXX-XX-9012");
    ASSERT_NE(ssn, nullptr);
    EXPECT_NEAR(ssn->x_min, 72 * 2.0 + 4, 0.3);
    const PdfWord* name = find(chen, 1, "Lin");
    ASSERT_NE(name, nullptr);
    EXPECT_NEAR(name->x_min, 72 * 0.35 + 4, 0.3);
    const PdfWord* code = find(chen, 1, "TP");
    ASSERT_NE(code, nullptr);
    EXPECT_NEAR(code->y_min, 72 * 2.62 + 17 - 7, 3.0);
    const PdfWord* legend = find(chen, 1, "Copy");
    ASSERT_NE(legend, nullptr);
    EXPECT_NEAR(legend->x_min, 72 * 0.35, 0.3);
    // Copy C is copy B 396 points (half the page) lower.
    const PdfWord* lower = nullptr; // boxes 1, 5 and 16 all hold 40,000.00: copy C's box 1
    for (const auto& w : chen)
        if (!lower && w.page == 1 && w.text == "40,000.00" && w.y_min > 396.0 &&
            std::abs(w.x_min - wages->x_min) < 1.0)
            lower = &w;
    ASSERT_NE(lower, nullptr);
    EXPECT_NEAR(lower->y_min - wages->y_min, 396.0, 0.01);
    EXPECT_NEAR(lower->x_min, wages->x_min, 0.01);
    // The name in box e (from 2.62 in) and the address under it in box f (from 3.0 in down to
    // the state row at 4.14 in), each in the box its label names.
    EXPECT_GT(name->y_min, 72 * 2.62);
    EXPECT_LT(name->y_max, 72 * 3.0);
    for (const char* word : {"Pine", "48911"}) {
        const PdfWord* w = find(chen, 1, word);
        ASSERT_NE(w, nullptr) << word;
        EXPECT_GT(w->y_min, 72 * 3.0) << word;
        EXPECT_LT(w->y_max, 72 * 4.14) << word;
    }
    // the street on box f's first line, under its label
    EXPECT_NEAR(find(chen, 1, "Pine")->y_max, 72 * 3.0 + 17, 2.5);
    // box 14b's code, on the third line of box 14 (from 3.38 in)
    const PdfWord* ttoc = find(chen, 1, "102");
    ASSERT_NE(ttoc, nullptr);
    EXPECT_NEAR(ttoc->y_max, 72 * 3.38 + 17 + 20, 2.5);

    EXPECT_TRUE(
        tw::testing::overlapping_words(copies_pdf(conn_, company, 2026, blank), "lakeside-chen")
            .empty());
}

TEST_F(W2Layout, AThirdLocalityPrintsOnAFurtherFormWithTheStateAndNoWages) {
    const auto dec = run(cid, "2026-12-31");
    line(dec, d, {{"city_wages", 5000}, {"city_tax", 50}}, "Grand Rapids");
    line(dec, d, {{"city_wages", 3000}, {"city_tax", 30}}, "Lansing");
    CopiesOptions o;
    o.employee_id = d;
    o.copies = {"B"};
    company = *db::get_company(conn_, cid);
    const std::string doc = copies_pdf(conn_, company, 2026, o);
    const auto ws = tw::testing::pdf_words(doc, "lakeside-three-cities");
    // page 1: the first form with Detroit and Grand Rapids; page 2: the second with Lansing;
    // page 3: the notice
    int pages = 0;
    for (const auto& w : ws)
        pages = std::max(pages, w.page);
    ASSERT_EQ(pages, 3);
    std::map<int, std::string> text;
    for (const auto& w : ws)
        text[w.page] += w.text + " ";
    const auto has = [&](int page, const std::string& s) {
        return text[page].find(s) != std::string::npos;
    };
    EXPECT_TRUE(has(1, "DETROIT")) << text[1];
    EXPECT_TRUE(has(1, "GRAND RAPIDS")) << text[1];
    EXPECT_FALSE(has(1, "LANSING"));
    EXPECT_TRUE(has(1, "190,000.00"));
    EXPECT_TRUE(has(2, "LANSING")) << text[2];
    EXPECT_TRUE(has(2, "3,000.00"));
    EXPECT_TRUE(has(2, "30.00"));
    EXPECT_TRUE(has(2, "MI 38-1234567")) << "box 15 repeats the state and its ID";
    EXPECT_TRUE(has(2, "XXX-XX-0123")) << "boxes a to f repeat";
    EXPECT_TRUE(has(2, "Ola Dube"));
    EXPECT_TRUE(has(2, "Lakeside Bakery LLC"));
    for (const char* figure :
         {"190,000.00", "41,000.00", "11,439.00", "8,075.00", "9,710.53", "10,000.00", "2,755.00"})
        EXPECT_FALSE(has(2, figure)) << figure << " belongs on the first form only";
    EXPECT_TRUE(tw::testing::overlapping_words(doc, "lakeside-three-cities-overlap").empty());
}

TEST_F(W2Layout, AnEntryTooLongEvenInTheSmallestTypeIsCutAtTheBoxsSideWithAWarning) {
    const std::string longest(60, 'W'); // about 540 points wide at 9 points: more than 5 pt fits
    conn_.execute("UPDATE companies SET name=? WHERE id=?", {"Lakeside " + longest, cid});
    CopiesOptions o;
    o.employee_id = a;
    o.copies = {"B", "C"};
    std::vector<std::string> warnings;
    o.warnings = &warnings;
    company = *db::get_company(conn_, cid);
    const std::string doc = copies_pdf(conn_, company, 2026, o);
    ASSERT_EQ(warnings.size(), 1u) << "said once for both copies";
    EXPECT_EQ(warnings[0], "Box c of Maria L Gonzalez-Ruiz's W-2 can't hold \"Lakeside " + longest +
                               "\" even in 5-point type, so the copies print it cut short; "
                               "shorten it where it is typed.");
    const auto ws = tw::testing::pdf_words(doc, "lakeside-cut");
    for (const auto& w : ws)
        if (w.text.rfind("WWW", 0) == 0) {
            EXPECT_LE(w.x_max, 72 * (0.35 + 3.8) - 4 + 0.5) << "inside box c";
            EXPECT_LT(w.text.size(), longest.size());
            EXPECT_NEAR(w.y_max - w.y_min, 5.0 * 1.2, 2.5) << "printed at 5 points";
        }
    EXPECT_TRUE(tw::testing::overlapping_words(doc, "lakeside-cut-overlap").empty());
    // A name that fits at a smaller size is made smaller, whole, without a word.
    conn_.execute("UPDATE companies SET name=? WHERE id=?",
                  {"Lakeside " + longest.substr(0, 40), cid});
    company = *db::get_company(conn_, cid);
    warnings.clear();
    const auto fitted = tw::testing::pdf_words(copies_pdf(conn_, company, 2026, o), "fit");
    EXPECT_TRUE(warnings.empty());
    EXPECT_NE(find(fitted, 1, longest.substr(0, 40)), nullptr);
}

} // namespace
} // namespace tw::w2forms

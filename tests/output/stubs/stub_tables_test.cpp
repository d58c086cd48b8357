// A stub's tables as drawn (band, titles, rows and where each text ends) and the rows of the
// tip tax carried from earlier checks.
#include <gtest/gtest.h>

#include <map>

#include "output/stubs/stub_tables.hpp"
#include "support/pdf_overlaps.hpp"
#include "support/pdf_text.hpp"

namespace tw {
namespace {

using stubs::Cell;
using stubs::TableRow;
using testing::placed_texts;

// The first word poppler reads back with that text.
testing::PdfWord word(const std::vector<testing::PdfWord>& words, const std::string& text) {
    for (const auto& w : words)
        if (w.text == text)
            return w;
    ADD_FAILURE() << "not drawn: " << text;
    return {};
}

TEST(StubTable, TitlesAndCellsEndTwoPointsInsideTheirColumns) {
    pdf::PageWriter w;
    w.new_page();
    // the earnings table of a 540-point stub: col_w 264, columns 0.34, 0.14, 0.14, 0.19, 0.19
    const float col_w = 264.0f;
    const std::vector<float> widths = {col_w * 0.34f, col_w * 0.14f, col_w * 0.14f, col_w * 0.19f,
                                       col_w * 0.19f};
    const std::vector<TableRow> rows = {
        {Cell::of("Regular"), Cell::money(80), Cell::money(20), Cell::money(1600),
         Cell::money(24000)},
        {Cell::of("Overtime 1.5x"), Cell::money(2), Cell::of("30.00"), Cell::money(60),
         Cell::money(0)},
        {Cell::of("GROSS PAY"), Cell::of(""), Cell{}, Cell::money(1660), Cell::money(24060)},
    };
    const float after = stubs::table(w, 36.0f, 710.0f, col_w,
                                     {"Earnings", "Hours", "Rate", "Current", "YTD"}, rows, widths);
    EXPECT_FLOAT_EQ(after, 710.0f - 21.0f - 3 * 9.5f);
    const std::string pdf = w.bytes();

    // baselines: titles 702, rows 689, 679.5, 670; labels 2 points right of the edge
    const auto placed = placed_texts(pdf);
    const std::vector<std::pair<std::string, double>> starts = {
        {"Earnings", 702.0}, {"Regular", 689.0}, {"Overtime 1.5x", 679.5}, {"GROSS PAY", 670.0}};
    for (const auto& [text, y] : starts) {
        bool found = false;
        for (const auto& p : placed)
            if (p.text == text) {
                found = true;
                EXPECT_NEAR(p.x, 38.0, 0.01) << text;
                EXPECT_NEAR(p.y, y, 0.01) << text;
            }
        EXPECT_TRUE(found) << text;
    }
    // right ends as poppler measures them: 36 + 264 x 0.48, 0.62, 0.81, 1.00, less 2
    const auto words = testing::pdf_words(pdf, "stub-table");
    const std::vector<std::pair<std::string, double>> ends = {
        {"Hours", 160.72}, {"Rate", 197.68},  {"Current", 247.84},  {"YTD", 298.0},
        {"80.00", 160.72}, {"20.00", 197.68}, {"1,600.00", 247.84}, {"24,000.00", 298.0},
        {"30.00", 197.68}, {"0.00", 298.0},   {"1,660.00", 247.84}, {"24,060.00", 298.0},
    };
    for (const auto& [text, right] : ends)
        EXPECT_NEAR(word(words, text).x_max, right, 0.05) << text;
    // the empty cells draw nothing: the gross row has only its label and two amounts
    int gross_row = 0;
    for (const auto& p : placed)
        gross_row += p.y == 670.0;
    EXPECT_EQ(gross_row, 3);
    // the band sits under the titles, 11 points from the table's top edge
    EXPECT_NE(pdf.find("36 699 264 11 re"), std::string::npos) << pdf.substr(0, 2000);
}

TEST(StubTable, NoRowsDrawsOnlyTheHeader) {
    pdf::PageWriter w;
    w.new_page();
    EXPECT_FLOAT_EQ(stubs::table(w, 312.0f, 710.0f, 264.0f,
                                 {"Taxes & deductions", "Current", "YTD"}, {},
                                 {137.28f, 63.36f, 63.36f}),
                    689.0f);
    EXPECT_EQ(testing::drawn_text(w.bytes()), "Taxes & deductions\nCurrent\nYTD\n");
}

TEST(CarriedTipTax, RowsPerEarlierCheckOrOneForTheYear) {
    const auto detail = stubs::json::parse(R"({"tip_tax_carry": [
        {"kind": "fit", "pay_date": "2026-03-07", "amount": 15.0},
        {"kind": "mi", "pay_date": "2026-03-07", "amount": 2.5},
        {"pay_date": "2026-03-14", "amount": 5.0}]})");
    struct Case {
        const char* kind;
        double line, ytd;
        std::vector<TableRow> rows;
    };
    const std::vector<Case> cases = {
        // two federal entries (one without a kind): the year's total on the last
        {"fit",
         20.0,
         45.0,
         {{Cell::of("Income tax on tips from 03/07 check"), Cell::money(15.0), Cell::of("")},
          {Cell::of("Income tax on tips from 03/14 check"), Cell::money(5.0), Cell::money(45.0)}}},
        {"mi",
         2.5,
         7.5,
         {{Cell::of("Michigan tax on tips from 03/07 check"), Cell::money(2.5), Cell::money(7.5)}}},
        // nothing carried on this check, some earlier in the year
        {"city",
         0.0,
         30.0,
         {{Cell::of("City tax on tips from earlier checks"), Cell::money(0.0), Cell::money(30.0)}}},
    };
    const std::map<std::string, std::string> labels = {{"fit", "Income tax on tips"},
                                                       {"mi", "Michigan tax on tips"},
                                                       {"city", "City tax on tips"}};
    for (const auto& c : cases) {
        const auto got = stubs::carry(c.kind, labels.at(c.kind), c.line, c.ytd, detail);
        EXPECT_EQ(got.cur, c.line) << c.kind;
        EXPECT_EQ(got.cur_ytd, c.ytd) << c.kind;
        EXPECT_EQ(got.rows, c.rows) << c.kind;
    }
    EXPECT_TRUE(stubs::carry("city", "City tax on tips", 0, 0, detail).rows.empty());
    EXPECT_TRUE(stubs::carry("fit", "Income tax on tips", 0, 0, stubs::json()).rows.empty());
    EXPECT_THROW(stubs::carry("fit", "Income tax on tips", 0, 0,
                              stubs::json::parse(R"({"tip_tax_carry": [{"amount": 1}]})")),
                 stubs::json::out_of_range);
}

} // namespace
} // namespace tw

// The report PDF: orientation, the head and closing lines, empty tables and totals, cell texts,
// dates in the chosen style, page numbers and the demo marks, and no word printed over another
// with the longest names and the largest amounts, and a long table's headings on every page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "core/local_time.hpp"
#include "output/pdf/report_pdf.hpp"
#include "support/pdf_overlaps.hpp"
#include "support/pdf_text.hpp"
#include "support/temp_folder.hpp"

namespace tw::pdf {
namespace {

using json = nlohmann::ordered_json;

// A small complete report that the tests copy and then change in one respect. The lists are
// written with json::array because a braced list made up of pairs that begin with a string would
// otherwise be read as an object.
json base() {
    return {
        {"title", "Form 941 Worksheet"},
        {"subtitle", "Q1 2026 (2026-01-01 to 2026-03-31)"},
        {"company",
         {{"name", "Acme"},
          {"address", "12 Main St"},
          {"city", "Lansing"},
          {"state", "MI"},
          {"zip", "48933"},
          {"ein", "38-1234567"}}},
        {"demo", false},
        {"generated", "2026-04-02 14:05"},
        {"sections", json::array({{{"heading", "Summary"},
                                   {"kind", "kv"},
                                   {"rows", json::array({json::array({"Wages", 1234.5, "Line 2"}),
                                                         json::array({"Employees", 4})})}}})},
        {"notes", json::array({"First note"})}};
}

// Builds a table section with headings "Col 1", "Col 2" and so on. A null totals argument leaves
// the key out altogether, while an empty array is stored, so tests can tell a missing total row
// from an empty one.
json table(int columns, json rows = json::array(), json totals = nullptr) {
    json heads = json::array();
    for (int i = 0; i < columns; ++i)
        heads.push_back("Col " + std::to_string(i + 1));
    json sec = {{"heading", "Lines"}, {"kind", "table"}, {"columns", heads}, {"rows", rows}};
    if (!totals.is_null())
        sec["totals"] = totals;
    return sec;
}

// Looks for the box exactly as the writer spells it, and finds it if at least one page has that
// size. Tests therefore ask for both orientations: one present and the other absent means that no
// page was turned differently.
bool landscape(const std::string& pdf) {
    return pdf.find("/MediaBox [ 0 0 792 612 ]") != std::string::npos;
}
bool portrait(const std::string& pdf) {
    return pdf.find("/MediaBox [ 0 0 612 792 ]") != std::string::npos;
}
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The text of page `page` (from 1) as poppler's pdftotext lays it out, top line first, every run
// of blanks and line ends one blank; empty past the last page.
std::string page_text(const std::string& pdf, int page) {
    // pdftotext works on files, so the PDF and its text go through a temporary folder of this
    // call's own.
    testing::TempDir dir("tw-report-text-");
    testing::write_file(dir.file("in.pdf"), pdf);
    const std::string n = std::to_string(page);
    const std::string cmd = "pdftotext -q -layout -f " + n + " -l " + n + " '" +
                            dir.file("in.pdf") + "' '" + dir.file("out.txt") + "'";
    // Asking for a page past the end makes pdftotext fail, and the empty result is what ends the
    // page loop in the headings test.
    if (std::system(cmd.c_str()) != 0)
        return "";
    std::string out;
    // Blanks at the start are dropped because nothing has been written yet, and a run at the end
    // leaves one blank. Searches can therefore end in a blank, as in "Employee 149 ", even for the
    // last word on a page.
    for (const char ch : testing::read_file(dir.file("out.txt"))) {
        const bool blank = ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r' || ch == '\f';
        if (!blank)
            out += ch;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    return out;
}

TEST(RenderReport, TurnsLandscapeOnlyForAColumnTablePastEightColumns) {
    struct Case {
        const char* what;
        json section;
        bool wide;
    };
    // Twelve columns would be enough to turn the page, but in a "kv" section they must not count.
    json kv_with_columns = {{"heading", "Items"},
                            {"kind", "kv"},
                            {"columns", table(12)["columns"]},
                            {"rows", json::array({json::array({"a", 1.0})})}};
    // Eight columns is the last count that stays upright and nine the first that turns the sheet.
    const std::vector<Case> cases = {{"eight columns", table(8), false},
                                     {"nine columns", table(9), true},
                                     {"a label/value list with columns", kv_with_columns, false}};
    for (const auto& c : cases) {
        json rep = base();
        rep["sections"].push_back(c.section);
        const std::string pdf = render_report(rep, "Tallyworth");
        EXPECT_EQ(landscape(pdf), c.wide) << c.what;
        EXPECT_EQ(portrait(pdf), !c.wide) << c.what;
    }
}

TEST(RenderReport, PrintsTheHeadNotesAndClosingLine) {
    // The closing line prints the zone's abbreviation, so the zone is fixed for the test; an April
    // date in Detroit falls in daylight time and gives EDT. Without this the text would depend on
    // the machine.
    const local_time::ZoneScope michigan("America/Detroit");
    json rep = base();
    // The markup characters must reach the page as they are, neither escaped nor taken for tags.
    rep["company"]["name"] = "Smith & <Sons>";
    const std::string text = testing::drawn_text(render_report(rep, "Payroll Desk"));
    EXPECT_TRUE(has(text, "Smith & <Sons>\n")) << text;
    EXPECT_TRUE(has(text, "12 Main St, Lansing, MI 48933  |  EIN 38-1234567\n")) << text;
    EXPECT_TRUE(has(text, "Form 941 Worksheet\n"));
    EXPECT_TRUE(has(text, "* First note\n")) << text;
    EXPECT_TRUE(has(text, "Generated 2026-04-02 2:05 PM EDT by Payroll Desk. Figures should be "
                          "checked "
                          "against current IRS and Michigan Treasury publications before "
                          "filing.\n"))
        << text;
    // base() is not a demo company, so neither the tag on the company line nor the mark across the
    // page may appear.
    EXPECT_FALSE(has(text, "[DEMO]"));
    EXPECT_FALSE(has(text, "DEMO DATA"));

    json bare = base();
    // With only a name, the missing parts become empty but their separators stay: comma and blank
    // twice, the blank before the zip, then two blanks before the bar, which makes four blanks in
    // a row. A missing EIN prints as "-".
    bare["company"] = {{"name", "Acme"}};
    const std::string bare_text = testing::drawn_text(render_report(bare, "Tallyworth"));
    EXPECT_TRUE(has(bare_text, ", ,    |  EIN -\n")) << bare_text;
}

TEST(RenderReport, EmptyTablesAndTotals) {
    struct Case {
        const char* what;
        json section;
        bool no_data, total_row;
    };
    // "(no data)" stands in only when there are neither rows nor totals. Totals alone are enough
    // to print a total row, and an empty totals array counts as none.
    const std::vector<Case> cases = {
        {"no rows, no totals", table(3), true, false},
        {"totals but no rows", table(3, json::array(), json::array({"Total", 10.0, 20.0})), false,
         true},
        {"empty totals", table(3, json::array(), json::array()), true, false},
        {"rows", table(3, json::array({json::array({"Ann", 1234.5, -3.0})})), false, false},
    };
    for (const auto& c : cases) {
        json rep = base();
        rep["sections"].push_back(c.section);
        const std::string text = testing::drawn_text(render_report(rep, "Tallyworth"));
        EXPECT_EQ(has(text, "(no data)\n"), c.no_data) << c.what << text;
        EXPECT_EQ(has(text, "Total\n10.00\n20.00\n"), c.total_row) << c.what << text;
    }
}

TEST(RenderReport, CellTexts) {
    json rep = base();
    // The cells cover each kind of value: a number with a fraction part in JSON prints as money,
    // so -3.0 gives "-3.00", while the integer 5 stays "5". The null cell draws nothing, which is
    // why "5" is followed directly by "x & y" below.
    rep["sections"].push_back(
        table(6, json::array({json::array({"Ann <b>", 1234.5, -3.0, 5, nullptr, "x & y"})})));
    const std::string text = testing::drawn_text(render_report(rep, "Tallyworth"));
    EXPECT_TRUE(has(text, "Ann <b>\n1,234.50\n-3.00\n5\nx & y\n")) << text;
    // the label/value list: 1234.5 as money, a two-element row with no note
    EXPECT_TRUE(has(text, "Wages\n1,234.50\nLine 2\nEmployees\n4\n")) << text;
}

TEST(RenderReport, DatesPrintInTheChosenStyleAndLettersFoldToTheFonts) {
    const local_time::ZoneScope michigan("America/Detroit");
    json rep = base();
    // Each of the three dates touches a hyphen, a digit or a slash and so must keep its form even
    // in the US style. Only the letter folding changes this note, from Ł to L.
    rep["notes"] = json::array({"Due 2026-01-15-x, 12026-01-15, /2026-01-15 and Łodz"});
    // Kept to compare at the end: rewriting dates and folding letters must work on copies, since
    // the caller may go on using the record.
    const json before = rep;
    const std::string us = testing::drawn_text(render_report(rep, "Tallyworth", DateStyle::us));
    EXPECT_TRUE(has(us, "Q1 2026 (01/01/2026 to 03/31/2026)\n")) << us;
    EXPECT_TRUE(has(us, "Generated 04/02/2026 2:05 PM EDT by")) << us;
    EXPECT_TRUE(has(us, "Due 2026-01-15-x, 12026-01-15, /2026-01-15 and Lodz")) << us;
    // The same record is rendered a second time, which would also show US dates here if the first
    // run had changed it.
    const std::string iso = testing::drawn_text(render_report(rep, "Tallyworth", DateStyle::iso));
    EXPECT_TRUE(has(iso, "Q1 2026 (2026-01-01 to 2026-03-31)\n")) << iso;
    EXPECT_TRUE(has(iso, "Generated 2026-04-02 2:05 PM EDT by")) << iso;
    EXPECT_EQ(rep, before) << "the record handed in stays as it was";
}

TEST(RenderReport, NumbersEveryPageAndMarksEachOfADemoCompany) {
    json rep = base();
    rep["demo"] = true;
    json rows = json::array();
    // 120 rows are more than one page holds, so there is a second page to number and mark.
    for (int i = 0; i < 120; ++i)
        rows.push_back(json::array({"Employee " + std::to_string(i), 100.0 + i, 1.0}));
    rep["sections"].push_back(table(3, rows));
    const std::string text = testing::drawn_text(render_report(rep, "Tallyworth"));
    EXPECT_TRUE(has(text, "Page 1\n"));
    EXPECT_TRUE(has(text, "Page 2\n"));
    std::size_t marks = 0;
    // Marks and page numbers are counted separately and then compared, so the test holds however
    // many pages the rows take.
    for (auto at = text.find("DEMO DATA"); at != std::string::npos;
         at = text.find("DEMO DATA", at + 1))
        ++marks;
    std::size_t pages = 0;
    // This counts pages by their printed number, which works because no other text in this report
    // contains "Page ".
    for (auto at = text.find("Page "); at != std::string::npos; at = text.find("Page ", at + 1))
        ++pages;
    EXPECT_GE(pages, 2u);
    EXPECT_EQ(marks, pages) << "the mark on every page";
    // The first and the last place found are the same, so the tag is not repeated on later pages.
    EXPECT_EQ(text.find("[DEMO]"), text.rfind("[DEMO]")) << "the tag on the company line only";
}

TEST(RenderReport, ATableRunningOnToFurtherPagesStartsEachWithItsHeadings) {
    struct Case {
        const char* what;
        int columns;
        json heads;
    };
    // The second case has ten columns, which turns the sheet, and headings long enough to wrap, so
    // the repeated heading row is taller than a single line and the rows below it must start
    // lower.
    const std::vector<Case> cases = {
        {"portrait, one-line headings", 3, json::array({"Employee", "Gross pay", "Net pay"})},
        {"landscape, headings over two lines", 10,
         json::array({"Employee", "Gross pay", "Federal income tax withheld", "Social security",
                      "Medicare", "Michigan income tax", "City income tax", "Pre-tax deductions",
                      "After-tax deductions", "Net pay"})}};
    for (const auto& c : cases) {
        json rep = base();
        json rows = json::array();
        for (int i = 0; i < 150; ++i) {
            json r = json::array({"Employee " + std::to_string(i)});
            for (int k = 1; k < c.columns; ++k)
                r.push_back(100.0 * k + i);
            rows.push_back(r);
        }
        json totals = json::array({"Total"});
        for (int k = 1; k < c.columns; ++k)
            totals.push_back(1.0 * k);
        json sec = table(c.columns, rows, totals);
        // Replaces the "Col n" headings that table() put in; the number of headings has to stay
        // equal to c.columns.
        sec["columns"] = c.heads;
        rep["sections"].push_back(sec);
        const std::string pdf = render_report(rep, "Tallyworth");
        // The headings as pdftotext reads them off page 1, where the table starts under its
        // section heading "Lines".
        const std::string first = page_text(pdf, 1);
        const auto from = first.find("Lines ");
        const auto to = first.find(" Employee 0 ");
        ASSERT_NE(from, std::string::npos) << c.what << ": " << first;
        ASSERT_NE(to, std::string::npos) << c.what << ": " << first;
        // "Lines " is six characters long, so this is the text between the section heading and the
        // first row. It is read from page 1 and not written out here because wrapped headings come
        // back line by line, with the words of neighbouring columns mixed.
        const std::string heads = first.substr(from + 6, to - from - 6);
        EXPECT_TRUE(has(heads, "Employee") && has(heads, "Net pay")) << c.what << ": " << heads;
        std::vector<std::string> pages = {first};
        // The loop stops at the first page with no text; the bound of 20 only keeps it from
        // running on.
        for (int p = 2; p < 20; ++p) {
            std::string text = page_text(pdf, p);
            if (text.empty())
                break;
            // rfind from position 0 can match only at the very start, so this asks whether the
            // page begins with the headings.
            EXPECT_EQ(text.rfind(heads + " ", 0), 0u)
                << c.what << ": page " << p << " starts with the headings: " << text.substr(0, 200);
            // The search starts just past the first set of headings, so a hit would be a second
            // one on the same page.
            EXPECT_EQ(text.find(heads, heads.size()), std::string::npos)
                << c.what << ": page " << p << " has them once";
            pages.push_back(std::move(text));
        }
        ASSERT_GE(pages.size(), 3u) << c.what << ": the table runs over several pages";
        EXPECT_TRUE(has(pages.back(), "Employee 149 ")) << c.what;
        EXPECT_TRUE(has(pages.back(), "Total ")) << c.what;
        // Every row printed once in all.
        for (const int i : {0, 60, 61, 149}) {
            int seen = 0;
            // Counts the pages on which the row appears. The blank after the number keeps row 0 or
            // 60 from matching a longer number.
            for (const auto& text : pages)
                seen += has(text, "Employee " + std::to_string(i) + " ") ? 1 : 0;
            EXPECT_EQ(seen, 1) << c.what << ": row " << i;
        }
    }
}

TEST(RenderReport, RefusesAReportWithoutWhatItNeeds) {
    // Each round starts from a complete report and takes out one field, so the error can come only
    // from that field. The type of the exception is left open.
    for (const char* field : {"title", "company", "sections"}) {
        json rep = base();
        rep.erase(field);
        EXPECT_ANY_THROW(render_report(rep, "Tallyworth")) << field;
    }
    json no_columns = base();
    // A table with no "columns" key is refused even though it has no rows to lay out.
    no_columns["sections"].push_back(
        {{"heading", "x"}, {"kind", "table"}, {"rows", json::array()}});
    EXPECT_ANY_THROW(render_report(no_columns, "Tallyworth"));
}

TEST(RenderReport, TheLongestNamesAndLargestAmountsPrintOverNothing) {
    json rep = base();
    // A demo report also carries its mark and tag, so the crowded company line has the tag to fit
    // in as well.
    rep["demo"] = true;
    rep["company"]["name"] = "Northern Michigan Lakeshore Bakery and Catering Company LLC";
    rep["company"]["address"] = "12345 West Grand River Avenue Suite 1200";
    rep["subtitle"] = "Q4 2026 (2026-10-01 to 2026-12-31, by pay date), every company of the EIN";
    // The label/value list gets a long label, a large amount and a long note in one row, so all
    // three of its columns are under pressure at once.
    rep["sections"][0]["rows"].push_back(json::array(
        {"Total social security and Medicare taxes before adjustments (line 5e)", 9999999.99,
         "Social security wages times 12.4% plus Medicare wages times 2.9%"}));
    json rows = json::array();
    // Nine columns turn the sheet to landscape, where the name and eight wide amounts have to
    // share the width. The numbers run from #1000 to #10029, so the name column also varies in
    // length.
    for (int i = 0; i < 30; ++i)
        rows.push_back(json::array(
            {"Vanderberghe-Kowalczykowski, Maximiliana (#100" + std::to_string(i) + ")", 9999999.99,
             9999999.99, 9999999.99, 9999999.99, 9999999.99, 9999999.99, 9999999.99, 9999999.99}));
    json heads =
        json::array({"Employee", "Gross pay", "Federal income tax", "Social security", "Medicare",
                     "Michigan income tax", "City income tax", "Pre-tax deductions", "Net pay"});
    rep["sections"].push_back(
        {{"heading", "Employees"},
         {"kind", "table"},
         {"columns", heads},
         {"rows", rows},
         {"totals", json::array({"Total", 99999999.99, 99999999.99, 99999999.99, 99999999.99,
                                 99999999.99, 99999999.99, 99999999.99, 99999999.99})}});
    // The note has no line breaks of its own, so the report has to wrap it.
    std::string long_note;
    for (int i = 0; i < 60; ++i)
        long_note += "a note running over several lines ";
    rep["notes"].push_back(long_note);
    // Compares where the words stand on the finished pages, so it catches a collision between any
    // two parts of the layout, not just within the table. The pairs found are joined into the
    // failure message.
    const auto found =
        testing::overlapping_words(render_report(rep, "Tallyworth", DateStyle::us), "report-page");
    EXPECT_TRUE(found.empty()) << testing::joined(found);
}

} // namespace
} // namespace tw::pdf

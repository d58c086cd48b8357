// The W-2 copies PDF of the worked quarter, read back with poppler: the pages each paper and
// set of copies gives, the amounts against the worked W-2s, one person chosen through a record
// of another company sharing the EIN, the no-data page, the demo mark, the printer offset,
// the masked SSN, the notice's IRS text over further pages, and nothing printed over anything
// else with the longest names and largest amounts.
#include "output/w2/copies/w2_copies.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <sstream>

#include "core/errors.hpp"
#include "output/w2/copies/notice.hpp"
#include "support/pdf_overlaps.hpp"
#include "support/temp_folder.hpp"
#include "taxes/tables/store.hpp"
#include "worked_quarter.hpp"

namespace tw::w2forms {
namespace {

using tw::testing::overlapping_words;
using tw::testing::PdfWord;

// The text of each page, as pdftotext reads it in the order it was drawn (marks set at a
// slant too), every run of blanks and line ends read as one blank.
std::vector<std::string> page_texts(const std::string& pdf) {
    tw::testing::TempDir dir("tw-w2-text-");
    tw::testing::write_file(dir.file("in.pdf"), pdf);
    // The -raw switch keeps words in drawing order, so an amount stays beside the code drawn with
    // it and "D 700.00" can be searched as one piece; -q keeps the tool's own messages out of the
    // test log. The single quotes hand each path to the shell as one word.
    const std::string cmd =
        "pdftotext -q -raw '" + dir.file("in.pdf") + "' '" + dir.file("out.txt") + "'";
    // A failed run of the tool gives an empty list, which the page count checks then report as 0
    // pages. Tests that take [0] straight from the result rely on the tool having run.
    if (std::system(cmd.c_str()) != 0)
        return {};
    const std::string all = tw::testing::read_file(dir.file("out.txt"));
    std::vector<std::string> pages;
    std::size_t at = 0;
    // pdftotext closes each page with a form feed, so counting form feeds counts pages, and a page
    // without text still counts, as an empty string. Text after the last form feed belongs to no
    // page and is dropped.
    for (std::size_t ff; (ff = all.find('\f', at)) != std::string::npos; at = ff + 1) {
        std::string page;
        // Blanks before the first word are dropped, because nothing is added while the page is
        // empty, and a run at the end leaves one blank. A caption that wraps on paper can so be
        // searched as a single line.
        for (const char ch : all.substr(at, ff - at)) {
            const bool blank = ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r';
            if (!blank)
                page += ch;
            else if (!page.empty() && page.back() != ' ')
                page += ' ';
        }
        pages.push_back(page);
    }
    return pages;
}

// This is a plain substring test, so a short amount also matches inside a longer one: "500.00" is
// found in "14,500.00". Checks for presence should use a distinctive text; checks for absence are
// the strict ones.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Adds to the worked quarter what the copies need: the tax tables, a Michigan account and the
// company's row. copies_pdf takes that row as an argument, so a test that updates the companies
// table must call reload() before pdf(). Changes to pay lines need no reload, as the connection is
// read again on each pdf() call.
class W2Copies : public tw::testing::WorkedQuarter {
protected:
    // A copy of the row as it stood at the last reload(), not a live view of the table.
    db::Row company;
    void SetUp() override {
        WorkedQuarter::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        // The amounts test looks for this account beside the state, as "MI 38-1234567". The update
        // uses the cid and connection of the base SetUp, and has to come before reload() for the
        // row to carry it.
        conn_.execute("UPDATE companies SET mi_withholding_acct='38-1234567' WHERE id=?", {cid});
        reload();
    }
    void reload() { company = *db::get_company(conn_, cid); }
    // With default options a person gets the same three pages as blank paper with copies B, C and
    // 2, which is why the demo test counts 12 pages for four employees.
    std::string pdf(const CopiesOptions& o = {}, int year = 2026) {
        return copies_pdf(conn_, company, year, o);
    }
};

TEST_F(W2Copies, PagesForEachPaperAndSetOfCopies) {
    // Four employees with one form each; the notice is one page while the IRS's 2026 text is
    // not held.
    struct Case {
        std::string paper;
        std::vector<std::string> copies;
        // True makes the copies of emp[1] alone, so the expected count is the pages of one person
        // instead of four.
        bool one;
        std::size_t pages;
    };
    // Pages are per person, times four. Blank paper takes B and C on one page, copy 2 on another
    // and a notice: 3 x 4 = 12. B alone still fills a page and brings the notice: 2 x 4 = 8.
    // Preprinted paper has no notice page, so B, C and 2 give 2 x 4 = 8 and B with C gives 4.
    const std::vector<Case> cases = {
        {"blank", {"B", "C", "2"}, false, 12}, // B/C, 2, notice per employee
        {"blank", {"B", "C"}, false, 8},           {"blank", {"B"}, false, 8},
        {"preprinted", {"B", "C", "2"}, false, 8}, {"preprinted", {"B", "C"}, false, 4},
        {"preprinted", {"2"}, false, 4},           {"blank", {"B", "C", "2"}, true, 3},
        {"preprinted", {"B", "C"}, true, 1},
    };
    for (const Case& c : cases) {
        CopiesOptions o;
        o.paper = c.paper;
        o.copies = c.copies;
        if (c.one)
            o.employee_id = emp[1];
        const auto pages = page_texts(pdf(o));
        // The count is asserted, not just expected, because the checks below index up to pages[5].
        ASSERT_EQ(pages.size(), c.pages) << c.paper << " " << c.copies.size() << " " << c.one;
        if (c.paper == "blank" && c.copies.size() == 3 && !c.one) {
            EXPECT_TRUE(has(pages[0], "Copy B - To Be Filed With Employee's FEDERAL Tax Return."));
            EXPECT_TRUE(has(pages[0], "Copy C - For EMPLOYEE'S RECORDS"));
            EXPECT_TRUE(has(pages[1], "Copy 2 - To Be Filed With Employee's State"));
            EXPECT_FALSE(has(pages[1], "Copy B")); // the bottom half stays empty
            EXPECT_TRUE(has(pages[2], "Notice to Employee - Form W-2 2026"));
            EXPECT_TRUE(has(pages[2], "Ann Novak"));
            // A person's pages stay together, so 0 to 2 are Novak's and 3 to 5 are Ortiz's; page 5
            // is the notice that closes the second set.
            EXPECT_TRUE(has(pages[5], "Ben Ortiz"));
        }
        // Preprinted paper already carries the captions, so printing them again would double them.
        // Only the filled-in values may show, on any page.
        if (c.paper == "preprinted")
            for (const auto& p : pages) {
                EXPECT_FALSE(has(p, "Copy B - To Be Filed"));
                EXPECT_FALSE(has(p, "Wages, tips, other compensation"));
                EXPECT_FALSE(has(p, "Notice to Employee"));
            }
    }
}

// The worked W-2s (the worked quarter's seven finished regular runs and Park's bonus):
//   Novak 1 = 13,300.00  2 = 1,009.05  3 = 5 = 14,000.00  4 = 868.00  6 = 203.00  D 700.00
//         16 = 13,300.00  17 = 7 x 71.27 = 498.89, box 13 ticked (a 401(k) deferral)
//   Ortiz 1 = 7 x 2,257.70 = 15,803.90, 14 Sec125 7 x 50.00 = 350.00
//   Park  3 = 184,500.00 (the base), 4 = 11,439.00, 5 = 292,000.00, 6 = 5,062.00
//   Quinn 7 = 7 x 300.00 = 2,100.00, 3 = 7 x 720.00 = 5,040.00, TP 2,100.00
TEST_F(W2Copies, TheAmountsAreTheWorkedW2s) {
    CopiesOptions o;
    o.copies = {"B"};
    o.app_name = "Ledger Bay Payroll";
    const auto pages = page_texts(pdf(o));
    ASSERT_EQ(pages.size(), 8u);
    // Copy B on blank paper takes two pages a person, the form and then the notice, so person i
    // has the form at pages[2 x i]: Novak 0, Ortiz 2, Park 4, Quinn 6.
    const std::string& novak = pages[0];
    for (const char* part :
         {"13,300.00", "1,009.05", "14,000.00", "868.00", "203.00", "D 700.00", "498.89",
          "XXX-XX-6701", "38-1234567", "Lakeshore Bakery", "12 Main St", "Lansing, MI 48933",
          "Ann Novak", "MI 38-1234567", "Form W-2 Wage and Tax Statement 2026",
          "Prepared with Ledger Bay Payroll.", "X"})
        EXPECT_TRUE(has(novak, part)) << part << "\n" << novak;
    EXPECT_FALSE(has(novak, "123-45-6701"));
    // a zero amount leaves its box empty
    std::istringstream words(novak);
    // Whole words are compared here, because a substring search for "0.00" would also hit "700.00"
    // and "13,300.00".
    for (std::string w; words >> w;)
        EXPECT_NE(w, "0.00");
    EXPECT_TRUE(has(pages[2], "15,803.90"));
    EXPECT_TRUE(has(pages[2], "Sec125 350.00"));
    // Park's Medicare tax holds the additional tax too: 1.45% of 292,000.00 is 4,234.00, and 0.9%
    // of the 92,000.00 over 200,000.00 is 828.00, together 5,062.00.
    for (const char* part : {"184,500.00", "11,439.00", "292,000.00", "5,062.00"})
        EXPECT_TRUE(has(pages[4], part)) << part;
    for (const char* part : {"2,100.00", "5,040.00", "TP 2,100.00"})
        EXPECT_TRUE(has(pages[6], part)) << part;

    o.full_ssn = true;
    EXPECT_TRUE(has(page_texts(pdf(o))[0], "123-45-6701"));
}

// The employee's copy says where Copy A stands: still to be filed before the year's EFW2 file
// was made, in the file made on its day after; never "filed" before any file exists.
TEST_F(W2Copies, CopyAIsSaidFiledOnlyOnceTheYearsFileWasMade) {
    CopiesOptions o;
    o.copies = {"B"};
    o.app_name = "Ledger Bay Payroll";
    std::string novak = page_texts(pdf(o))[0];
    EXPECT_TRUE(has(novak, "the employer files Copy A with SSA electronically.")) << novak;
    EXPECT_FALSE(has(novak, "was filed")) << novak;

    // a file of another year or another company says nothing of this one
    conn_.execute("INSERT INTO change_log (at, company_id, kind, entity, entity_id, note) VALUES "
                  "('2027-01-12 09:30:00', ?, 'viewed', 'company', ?, 'EFW2 file for 2025')",
                  {cid, cid});
    conn_.execute("INSERT INTO change_log (at, company_id, kind, entity, entity_id, note) VALUES "
                  "('2027-01-13 09:30:00', ?, 'viewed', 'company', ?, 'EFW2 file for 2026')",
                  {cid + 1, cid + 1});
    // Each of the two rows above differs from a matching one in a single respect, the year in the
    // first and the company in the second. An empty string is the answer for "no file made yet".
    EXPECT_EQ(efw2_made_on(conn_, cid, 2026), "");

    conn_.execute("INSERT INTO change_log (at, company_id, kind, entity, entity_id, note) VALUES "
                  "('2027-01-14 16:05:00', ?, 'viewed', 'company', ?, ?)",
                  {cid, cid, efw2_log_note(2026)});
    conn_.execute("INSERT INTO change_log (at, company_id, kind, entity, entity_id, note) VALUES "
                  "('2027-01-20 08:00:00', ?, 'viewed', 'company', ?, ?)",
                  {cid, cid, efw2_log_note(2026)});
    // Two files were logged for the year, on the 14th and the 20th, and the later one counts. The
    // day comes from the log's own time, 2027-01-20, turned to month/day/year.
    EXPECT_EQ(efw2_made_on(conn_, cid, 2026), "01/20/2027");
    novak = page_texts(pdf(o))[0];
    EXPECT_TRUE(has(novak, "Copy A is in the electronic W-2 file for SSA made on 01/20/2027."))
        << novak;
}

TEST_F(W2Copies, OnePersonChosenThroughARecordOfAnotherCompanyOfTheEin) {
    // A second company of the same EIN paid Novak (same SSN) 500.00 more in 2026.
    conn_.execute("INSERT INTO companies (name, ein, state) VALUES ('Lakeshore Cafe', "
                  "'38-1234567', 'MI')");
    const auto cafe = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES (?, "
                  "'Ann', 'Novak', '123-45-6701')",
                  {cafe});
    const auto other = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status, run_type) VALUES (?, '2026-02-02', '2026-02-15', '2026-02-20', "
                  "'final', 'regular')",
                  {cafe});
    Line l;
    l.gross = l.fit_wages = l.ss_wages = l.med_wages = l.state_wages = 500;
    // The taxes are those of 500.00: 6.2% = 31.00 and 1.45% = 7.25, which leaves 461.75 net.
    l.ss = 31.00, l.medicare = 7.25, l.net = 461.75;
    // The last row inserted is the cafe's payroll run at this point, so its id goes in as the run.
    // The employee's id had to be kept in other before that insert replaced it.
    line(conn_.last_insert_rowid(), other, l);

    // The company passed to pdf() stays the bakery for both ids. The cafe's record must still lead
    // to the same person and to one W-2 with the pay of both companies.
    for (const std::int64_t id : {emp[0], other}) {
        CopiesOptions o;
        o.copies = {"B"};
        o.paper = "preprinted";
        o.employee_id = id;
        const auto pages = page_texts(pdf(o));
        ASSERT_EQ(pages.size(), 1u) << id;
        // 13,300.00 + 500.00 in box 1; 14,000.00 + 500.00 in boxes 3 and 5
        EXPECT_TRUE(has(pages[0], "13,800.00")) << pages[0];
        EXPECT_TRUE(has(pages[0], "14,500.00"));
        EXPECT_FALSE(has(pages[0], "Ortiz"));
    }
    // the cafe's own copies hold the same one W-2 for Novak
    const db::Row cafe_row = *db::get_company(conn_, cafe);
    CopiesOptions o;
    o.paper = "preprinted";
    o.copies = {"B"};
    // The cafe has one employee of its own, yet four pages come out: W-2s are made for the EIN, so
    // the bakery's people are included, at one preprinted page each.
    EXPECT_EQ(page_texts(copies_pdf(conn_, cafe_row, 2026, o)).size(), 4u);
}

TEST_F(W2Copies, TheRecordsGivenAreTheOnesDrawn) {
    // a caller that keeps the figures it sends draws exactly those, read once
    std::vector<W2Box> boxes = employee_boxes(conn_, company, 2026);
    ASSERT_EQ(boxes.size(), 4u);
    boxes.resize(1);
    // The dollar goes on each of Novak's seven pay lines, so a new reading gives 13,300.00 + 7 x
    // 1.00 = 13,307.00, while the record taken before the update keeps 13,300.00.
    conn_.execute("UPDATE pay_lines SET fit_wages = fit_wages + 1 WHERE employee_id=?", {emp[0]});
    CopiesOptions o;
    o.copies = {"B"};
    o.paper = "preprinted";
    // This overload gets no connection, so it has nothing to draw from but the records handed to
    // it.
    const auto pages = page_texts(copies_pdf(company, 2026, boxes, o));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(has(pages[0], "13,300.00"));
    EXPECT_TRUE(has(page_texts(pdf(o))[0], "13,307.00")); // a fresh reading has the change
}

TEST_F(W2Copies, AYearWithoutDataIsOnePageAndTheDemoCompanyIsMarkedOnEveryPage) {
    const auto none = page_texts(pdf({}, 2024));
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(has(none[0], "No W-2 data for 2024."));

    conn_.execute("UPDATE companies SET is_demo=1 WHERE id=?", {cid});
    reload();
    for (const int year : {2024, 2026}) {
        const auto pages = page_texts(pdf({}, year));
        // The year without data keeps its single page for the demo company as well, and that page
        // needs the mark like the twelve of 2026.
        ASSERT_EQ(pages.size(), year == 2024 ? 1u : 12u);
        for (const auto& p : pages)
            EXPECT_TRUE(has(p, "DEMO DATA")) << year;
    }
}

TEST_F(W2Copies, APrinterOffsetMovesEveryMark) {
    const auto where = [&](double x, double y, const std::string& paper) {
        CopiesOptions o;
        o.copies = {"B"};
        o.paper = paper;
        o.employee_id = emp[0];
        o.offset_x = x;
        o.offset_y = y;
        std::map<std::string, PdfWord> found;
        // Keeps the first place of each word on page 1. A word such as an amount can be printed
        // several times, and the two runs can be compared only if both pick the same occurrence.
        for (const auto& w : tw::testing::pdf_words(pdf(o), "offset"))
            if (w.page == 1 && !found.count(w.text))
                found[w.text] = w;
        return found;
    };
    for (const std::string paper : {"blank", "preprinted"}) {
        const auto still = where(0, 0, paper);
        // Offsets are in inches and the words are measured in points, 72 to the inch: 0.1 x 72 =
        // 7.2 and -0.05 x 72 = -3.6. Heights count down from the top, so the negative value moves
        // the print up.
        const auto moved = where(0.1, -0.05, paper); // 7.2 points right, 3.6 points up
        for (const char* word : {"13,300.00", "XXX-XX-6701", "Novak", "700.00"}) {
            ASSERT_TRUE(still.count(word) && moved.count(word)) << word;
            EXPECT_NEAR(moved.at(word).x_min - still.at(word).x_min, 7.2, 0.01) << word;
            EXPECT_NEAR(moved.at(word).y_min - still.at(word).y_min, -3.6, 0.01) << word;
        }
        if (paper == "blank") {
            // A caption is checked on blank paper alone, where the form itself is drawn and has to
            // move together with the amounts in it.
            ASSERT_TRUE(still.count("Medicare"));
            EXPECT_NEAR(moved.at("Medicare").x_min - still.at("Medicare").x_min, 7.2, 0.01);
        }
    }
    // what isn't a number moves nothing
    const auto nan = where(std::nan(""), std::numeric_limits<double>::infinity(), "blank");
    EXPECT_NEAR(nan.at("13,300.00").x_min, where(0, 0, "blank").at("13,300.00").x_min, 0.01);
}

TEST_F(W2Copies, ANegativeAmountIsRefusedWithNoDocument) {
    // The value goes on each of Novak's seven lines, which makes the year's 7 x -200.00 =
    // -1,400.00 in the message below. The message has the minus sign U+2212, not a hyphen.
    conn_.execute("UPDATE pay_lines SET ded_401k = -200 WHERE employee_id=?", {emp[0]});
    try {
        pdf();
        FAIL() << "made a W-2 with a negative amount";
    } catch (const UserError& e) {
        EXPECT_TRUE(has(e.what(), "Ann Novak's box 12 code D is \u22121,400.00; a W-2 can't show a "
                                  "negative amount."))
            << e.what();
    }
    // another person's copies are still made
    CopiesOptions o;
    // The refusal covers the people asked for: with Ortiz chosen, Novak's negative amount no
    // longer stops the document.
    o.employee_id = emp[1];
    EXPECT_EQ(page_texts(pdf(o)).size(), 3u);
}

TEST_F(W2Copies, TheIrsTextRunsOverFurtherPagesWithItsTitles) {
    EmployeeText text;
    for (int i = 0; i < 8; ++i)
        text.notice.push_back("Notice paragraph " + std::to_string(i) +
                              ". Lorem ipsum dolor sit amet, consectetur "
                              "adipiscing elit, sed do eiusmod tempor incididunt ut labore et "
                              "dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
                              "exercitation ullamco laboris nisi ut aliquip ex ea commodo.");
    for (int i = 0; i < 47; ++i)
        text.instructions.push_back("Box " + std::to_string(i) +
                                    ". Duis aute irure dolor in reprehenderit in voluptate velit "
                                    "esse cillum dolore eu fugiat nulla pariatur. Excepteur sint "
                                    "occaecat cupidatat non proident, sunt in culpa qui officia "
                                    "deserunt mollit anim id est laborum.");
    CopiesOptions o;
    o.employee_id = emp[0];
    o.copies = {"B"};
    {
        // The text given here replaces the year's text while this object lives. The inner braces
        // end it, so that the second half of the test sees the page without the text again.
        const testing::EmployeeTextOverride irs(2026, text);
        const std::string doc = pdf(o);
        const auto pages = page_texts(doc);
        ASSERT_GE(pages.size(), 4u); // the copy page, then the notice over three pages
        EXPECT_TRUE(has(pages[1], "Notice to Employee (from the back of IRS Form W-2, Copy B)"));
        // The later pages are joined because the page on which a title or a box falls depends on
        // how the text breaks.
        std::string rest;
        for (std::size_t i = 1; i < pages.size(); ++i)
            rest += pages[i];
        EXPECT_TRUE(has(rest, "Instructions for Employee (from the back of IRS Form W-2, Copies "
                              "C and 2)"));
        // Box 46 is the last of the 47 paragraphs, counted from 0, so finding it shows that the
        // text ran on to its end.
        EXPECT_TRUE(has(rest, "Box 46."));
        EXPECT_FALSE(has(rest, "The IRS's Notice to Employee and Instructions"));
        const auto found = overlapping_words(doc, "w2-notice-long");
        EXPECT_TRUE(found.empty()) << tw::testing::joined(found);
    }
    // without the text, the page says where to find it
    const auto pages = page_texts(pdf(o));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(has(pages[1], "The IRS's Notice to Employee and Instructions for Employee for 2026 "
                              "are printed on the back of Copies B and C of the official 2026 "
                              "Form W-2; see https://www.irs.gov/forms-pubs/about-form-w-2."));
}

TEST_F(W2Copies, NothingPrintsOverAnythingWithTheLongestNamesAndLargestAmounts) {
    conn_.execute("UPDATE companies SET name='Northern Michigan Precision Tool and Die "
                  "Manufacturing Company of Traverse City', forms_legal_name='Northern "
                  "Michigan Precision Tool & Die Holdings Incorporated', address='12345 West "
                  "Grand River Avenue, Suite 1200, Building C', city='Farmington Hills', "
                  "zip='48335-1234', mi_withholding_acct='ME-1234567890-123' WHERE id=?",
                  {cid});
    conn_.execute("UPDATE employees SET first_name='Maximiliana-Josephine', "
                  "middle_name='Alexandrina', last_name='Wojciechowska-Vanderbilt III', "
                  "address='98765 North Woodward Avenue, Apartment 1234, Building 5', "
                  "city='Bloomfield Township', state='MI', zip='48302-1234', "
                  "tip_occupation_code1='102', tip_occupation_code2='000' WHERE id=?",
                  {emp[0]});
    // SQL takes the right-hand sides from the row as it was, so city_wages gets fit_wages before
    // the thousandfold increase. Box 1 grows from 13,300.00 to 13,300,000.00. The remainder of
    // run_id by 3 spreads the lines over three cities.
    conn_.execute("UPDATE pay_lines SET fit_wages=fit_wages*1000, ss_wages=ss_wages*100, "
                  "med_wages=med_wages*1000, state_wages=state_wages*1000, fit=fit*1000, "
                  "mi_tax=mi_tax*1000, ded_401k=ded_401k*100, ded_403b=1234.56, "
                  "ded_simple=2345.67, ded_roth401k=3456.78, ded_hsa=456.78, "
                  "ded_125=12345.67, tips_cash=23456.78, ot_premium=34567.89, "
                  "city_wages=fit_wages, city_tax=fit/10, "
                  "city_name=CASE run_id % 3 WHEN 0 THEN 'Grand Rapids' WHEN 1 THEN 'Battle "
                  "Creek' ELSE 'Highland Park' END WHERE employee_id=?",
                  {emp[0]});
    reload();
    for (const std::string paper : {"blank", "preprinted"}) {
        CopiesOptions o;
        o.paper = paper;
        o.employee_id = emp[0];
        o.full_ssn = true;
        const std::string doc = pdf(o);
        const auto found = overlapping_words(doc, "w2-copies-long-" + paper);
        EXPECT_TRUE(found.empty()) << tw::testing::joined(found);
        const auto pages = page_texts(doc);
        // three cities: the third on a further form, never left off
        std::string all;
        for (const auto& p : pages)
            all += p;
        for (const char* city : {"GRAND RAPIDS", "BATTLE CREEK", "HIGHLAND PARK"})
            EXPECT_TRUE(has(all, city)) << city;
        // The legal name differs from the trade name here, and the form then carries the trade
        // name too, behind "DBA".
        EXPECT_TRUE(has(all, "DBA Northern Michigan Precision"));
    }
}

TEST_F(W2Copies, TwoHundredEmployeesGiveSixHundredPages) {
    for (int i = 0; i < 196; ++i) {
        conn_.execute(
            "INSERT INTO employees (company_id, first_name, last_name, ssn, address, "
            "city, state, zip) VALUES (?, 'Pat', ?, ?, '1 Elm St', 'Lansing', 'MI', "
            "'48933')",
            {cid, "Worker" + std::to_string(1000 + i), fmt::format("2{:08d}", 10000000 + i)});
        Line l;
        l.gross = l.fit_wages = l.ss_wages = l.med_wages = l.state_wages = 1000 + i;
        // The taxes are those of the first worker's 1,000.00 (62.00, 14.50 and 42.50, with 80.00
        // FIT, leaving 801.00) and stay the same for the others; this test counts pages and checks
        // no amounts.
        l.fit = 80, l.ss = 62, l.medicare = 14.5, l.mi_tax = 42.5, l.net = 801;
        line(runs[0], conn_.last_insert_rowid(), l);
    }
    // The clock covers the making of the document, not the inserts before it or the reading back
    // after it. The time is recorded and printed, with no limit set on it.
    const auto start = std::chrono::steady_clock::now();
    const std::string doc = pdf();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("seconds", std::to_string(seconds));
    std::printf("copies of 200 employees: %.3f s, %zu bytes\n", seconds, doc.size());
    // The 196 added here and the four of the worked quarter make 200 people, at three pages each.
    EXPECT_EQ(page_texts(doc).size(), 600u);
}

} // namespace
} // namespace tw::w2forms

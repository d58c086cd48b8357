// The W-2/W-3 data worksheet and the W-2 worksheet of one employee: the worked quarter's W-2s to
// the cent (see worked_quarter.hpp), the 2025 and 2026 layouts, localities, boxes 7, 12 and 13,
// the codes of the year's tax table, companies sharing one EIN, and the W-3 adding up the W-2s.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/void.hpp"
#include "output/reports/w2.hpp"
#include "output/w2/efw2/efw2.hpp"
#include "store/transaction.hpp"
#include "support/golden.hpp"
#include "taxes/tables/store.hpp"
#include "worked_quarter.hpp"

namespace tw::reports {
namespace {

using Figures = std::map<std::string, double>;

// Matches the heading exactly and gives null without failing the test, because a missing section
// is sometimes the expected result: the boxes 7, 12 and 13 section is left out when nobody has
// anything to show there. The pointer leads into the report's own sections, so the report has to
// outlive it; used on a temporary worksheet, it is good until the end of that expression.
const Section* section(const Report& r, const std::string& heading) {
    for (const auto& s : r.sections)
        if (s.heading == heading)
            return &s;
    return nullptr;
}

const CellRow* kv_row(const Section& s, const std::string& label) {
    for (const auto& r : s.rows)
        if (std::get<std::string>(r[0]) == label)
            return &r;
    ADD_FAILURE() << "no row " << label;
    return nullptr;
}

// A missing row reads as -1, an amount no test here expects, so the comparison fails beside the
// "no row" message instead of crashing. The cell must hold a double: text in a money row throws
// std::bad_variant_access, so each call checks the cell's type as well as its value.
double kv_money(const Section& s, const std::string& label) {
    const CellRow* r = kv_row(s, label);
    return r ? std::get<double>((*r)[1]) : -1;
}

// The text counterpart of kv_money: "?" for a missing row is a value no test expects. An empty
// string would not do here, since a blank locality name or an unticked box 13 is a real expected
// value.
std::string kv_text(const Section& s, const std::string& label) {
    const CellRow* r = kv_row(s, label);
    return r ? std::get<std::string>((*r)[1]) : "?";
}

// Finds a column by its heading, so a test doesn't depend on the order of the columns. After a
// missing heading is reported, 0 is returned; in the box detail that is the name column, which
// holds text, so cell_money then throws rather than comparing some other amount.
std::size_t column(const Section& s, const std::string& name) {
    for (std::size_t i = 0; i < s.columns.size(); ++i)
        if (s.columns[i] == name)
            return i;
    ADD_FAILURE() << "no column " << name;
    return 0;
}

// Meant for headings that are the same in both layouts. The overtime column is headed "12 TT OT"
// or "14 Qual OT" depending on the year and its table, so several tests read it by its position,
// 9, instead.
double cell_money(const Section& s, const CellRow& row, const std::string& col) {
    return std::get<double>(row[column(s, col)]);
}

// Takes the report by value, so fixing the time stamp leaves the caller's report as it was. With
// the stamp pinned, two texts are equal when everything else in the report's JSON is, which lets
// the tests compare two reports made at different moments as well as a report with its golden
// file.
std::string golden_text(Report r) {
    r.generated = "2027-01-15 09:00";
    return stored_json::dumps(to_json(r), {.indent = 2}) + "\n";
}

// These headings are looked up letter for letter by section(), so a reworded heading in the report
// shows up here as a null section.
const char* const BOX_DETAIL = "W-2 box detail (one row per employee)";
const char* const EXTRAS = "W-2 boxes 7, 12 (other codes) and 13";
const char* const W3 = "Form W-3 Transmittal summary";

class W2Worked : public testing::WorkedQuarter {
protected:
    // The row as it was read in SetUp. The W-2 functions work from the row they are handed, so a
    // test that updates the companies table has to read it again before asking for a report.
    db::Row company;
    // The base fixture's SetUp runs first because conn_ and cid come from it. The bundled tax
    // tables go in before any report is made: the wage base and the box 12 codes are read from the
    // year's table.
    void SetUp() override {
        WorkedQuarter::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        company = *db::get_company(conn_, cid);
    }
};

// Runs 1 to 8 of the worked quarter as the year's W-2s (the draft, run 9, counts nowhere):
//   Novak 1 = 8 x 1,900 = ... = 13,300.00 over seven checks of 2,000.00 less 100.00 of 401(k)
//   Park 3 = the social security base 184,500.00 and 4 = 184,500 x 0.062 = 11,439.00
//   Quinn 3 = 7 x 1,020 - 7 x 300 of tips = 5,040.00, box 7 = 2,100.00
TEST_F(W2Worked, TheWorkedYearsW2sComeToTheCent) {
    // One call builds the printed report, the record of each person and the W-3 figures; the rest
    // of the test checks that these three tell the same story.
    const W2Worksheet ws = w2_w3(conn_, company, 2026);
    const Report& r = ws.report;
    EXPECT_EQ(r.title, "W-2 / W-3 Data Worksheet");
    EXPECT_EQ(r.subtitle, "Tax year 2026  |  EIN 38-1234567");
    const Section* boxes = section(r, BOX_DETAIL);
    ASSERT_TRUE(boxes);
    ASSERT_EQ(boxes->columns.size(), 16u);
    EXPECT_EQ(boxes->columns[9], "12 TT OT");
    ASSERT_EQ(boxes->rows.size(), 4u);

    // Holds the ten money cells checked per person. The overtime cell and the two local cells are
    // not among them: overtime is checked on its own below, and nobody in the worked quarter has
    // local wages.
    struct Expected {
        const char* name;
        const char* ssn;
        double b1, b2, b3, b4, b5, b6, d401k, sec125, b16, b17;
    };
    // Rows come sorted by name. Taxes are sums of what the checks withheld, so they can differ
    // from the rate times the year: Ortiz's 15,803.90 x 0.062 is 979.84, but his box 4 is 979.86.
    // Quinn's box 4 covers her tips, (5,040.00 + 2,100.00) x 0.062 = 442.68, though box 3 leaves
    // them out. Park's box 6 is 292,000 x 0.0145 = 4,234.00 plus 0.9% of the 92,000 above 200,000,
    // 828.00, together 5,062.00.
    const Expected want[] = {
        {"Novak, Ann", "XXX-XX-6701", 13300.00, 1009.05, 14000.00, 868.00, 14000.00, 203.00, 700.00,
         0, 13300.00, 498.89},
        {"Ortiz, Ben", "XXX-XX-6702", 15803.90, 1309.56, 15803.90, 979.86, 15803.90, 229.18, 0,
         350.00, 15803.90, 538.93},
        {"Park, Cara", "XXX-XX-6703", 292000.00, 62046.83, 184500.00, 11439.00, 292000.00, 5062.00,
         0, 0, 292000.00, 12343.64},
        {"Quinn, Dee", "XXX-XX-6704", 7140.00, 280.56, 5040.00, 442.68, 7140.00, 103.53, 0, 0,
         7140.00, 237.09},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const CellRow& row = boxes->rows[i];
        const Expected& e = want[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(std::get<std::string>(row[0]), e.name);
        EXPECT_EQ(std::get<std::string>(row[1]), e.ssn);
        // The cells are picked by position, skipping 9 (overtime), so that got and exp line up
        // index by index. A change in the column order must be followed here and in the totals
        // below.
        const double got[] = {std::get<double>(row[2]),  std::get<double>(row[3]),
                              std::get<double>(row[4]),  std::get<double>(row[5]),
                              std::get<double>(row[6]),  std::get<double>(row[7]),
                              std::get<double>(row[8]),  std::get<double>(row[10]),
                              std::get<double>(row[11]), std::get<double>(row[12])};
        // Each figure read is rounded to cents before it is compared, because adding many checks
        // as doubles can leave a tiny remainder that EXPECT_DOUBLE_EQ would not forgive.
        const double exp[] = {e.b1, e.b2, e.b3, e.b4, e.b5, e.b6, e.d401k, e.sec125, e.b16, e.b17};
        for (std::size_t k = 0; k < 10; ++k)
            EXPECT_DOUBLE_EQ(rounding::r2(got[k]), exp[k]) << "cell " << k;
        EXPECT_DOUBLE_EQ(std::get<double>(row[9]), 0.0) << "no overtime";
        EXPECT_EQ(std::get<std::string>(row[15]), "");
    }
    ASSERT_TRUE(boxes->totals);
    const CellRow& tot = *boxes->totals;
    EXPECT_EQ(std::get<std::string>(tot[0]), "W-3 TOTAL");
    // Unlike the ten cells per person, these run through columns 2 to 12 without a gap, so the 0.0
    // in the eighth place is overtime and the 350.00 after it is section 125. Example: box 1 is
    // 13,300.00 + 15,803.90 + 292,000.00 + 7,140.00 = 328,243.90. They are compared without
    // rounding, so the report itself must have rounded its totals.
    const double w3_want[] = {328243.90, 64646.00, 219343.90, 13729.54,  328943.90, 5597.71,
                              700.00,    0.0,      350.00,    328243.90, 13618.55};
    for (std::size_t k = 0; k < 11; ++k)
        EXPECT_DOUBLE_EQ(std::get<double>(tot[2 + k]), w3_want[k]) << "total " << k;
    EXPECT_EQ(std::get<std::string>(tot[15]), "");

    // Boxes 7, 12 and 13: Novak's 401(k) ticks box 13 by itself; Quinn's tips are box 7 and TP.
    const Section* extras = section(r, EXTRAS);
    ASSERT_TRUE(extras);
    // Two rows for four people: Ortiz and Park have nothing in boxes 7, 12 or 13 and get no row.
    ASSERT_EQ(extras->rows.size(), 2u);
    // Novak's codes read "-" although she has 700.00 under code D, because D has a column of its
    // own in the box detail and this section lists the other codes.
    EXPECT_EQ(extras->rows[0], (CellRow{std::string("Novak, Ann"), std::string("XXX-XX-6701"), 0.0,
                                        std::string("-"), std::string("X")}));
    EXPECT_EQ(extras->rows[1], (CellRow{std::string("Quinn, Dee"), std::string("XXX-XX-6704"),
                                        2100.0, std::string("TP 2100.00"), std::string("")}));
    EXPECT_EQ(*extras->totals, (CellRow{std::string("W-3 TOTAL"), std::string(), 2100.0,
                                        std::string("TP 2100.00"), std::string()}));
    // The two W-3 figures split box 12: deferred compensation codes go into one total, the rest
    // stay a list by code. That total is optional. It is set here, where there are tips to report;
    // a year whose only entry is a 401(k) leaves it empty, as
    // Only401kTicksBoxThirteenWithoutTheW3Note shows.
    EXPECT_EQ(ws.w3_box12, (std::vector<std::pair<std::string, double>>{{"TP", 2100.0}}));
    ASSERT_TRUE(ws.w3_deferred_comp);
    EXPECT_DOUBLE_EQ(*ws.w3_deferred_comp, 700.00);

    const Section* w3 = section(r, W3);
    ASSERT_TRUE(w3);
    ASSERT_EQ(w3->rows.size(), 17u);
    EXPECT_EQ(kv_text(*w3, "b  Kind of payer / employer"), "941 / None apply");
    EXPECT_EQ(kv_text(*w3, "c  Total number of Forms W-2"), "4");
    EXPECT_EQ(kv_text(*w3, "e  Employer identification number"), "38-1234567");
    EXPECT_EQ(kv_text(*w3, "f  Employer name"), "Lakeshore Bakery");
    EXPECT_DOUBLE_EQ(kv_money(*w3, "1  Wages, tips, other compensation"), 328243.90);
    EXPECT_DOUBLE_EQ(kv_money(*w3, "2  Federal income tax withheld"), 64646.00);
    EXPECT_DOUBLE_EQ(kv_money(*w3, "3  Social security wages"), 219343.90);
    EXPECT_DOUBLE_EQ(kv_money(*w3, "4  Social security tax withheld"), 13729.54);
    EXPECT_DOUBLE_EQ(kv_money(*w3, "5  Medicare wages and tips"), 328943.90);
    EXPECT_DOUBLE_EQ(kv_money(*w3, "6  Medicare tax withheld"), 5597.71);
    EXPECT_DOUBLE_EQ(kv_money(*w3, "7  Social security tips"), 2100.00);
    EXPECT_DOUBLE_EQ(
        kv_money(*w3, "12a Deferred compensation (codes D, E, F, G, H, S, Y, AA, BB and EE)"),
        700.00);
    // The state and its account number are joined by two spaces, so a company with no Michigan
    // withholding account leaves "MI" and the two spaces. With an account the text reads "MI
    // ME0012345".
    EXPECT_EQ(kv_text(*w3, "15 State / Employer's state ID"), "MI  ");
    EXPECT_DOUBLE_EQ(kv_money(*w3, "16 State wages"), 328243.90);
    EXPECT_DOUBLE_EQ(kv_money(*w3, "17 State income tax"), 13618.55);
    EXPECT_DOUBLE_EQ(kv_money(*w3, "18 Local wages"), 0.0);

    // The order matters, because other tests read notes by index: overtime first, then tips, then
    // the W-3 figures, and the filing reminder last. The tips and W-3 notes drop out when there is
    // nothing to say, so a year without either has two notes.
    ASSERT_EQ(r.notes.size(), 4u);
    EXPECT_EQ(r.notes[0], "Box 12 code TT: qualified overtime compensation (P.L. 119-21, 2026 "
                          "Form W-2). It is the overtime premium paid, minus any part already "
                          "covered by a holiday premium.");
    EXPECT_EQ(r.notes[1].rfind("Tips: box 7 shows social security tips and boxes 1 and 5 include "
                               "all reported tips. Box 12 code TP is the cash and charged tips",
                               0),
              0u);
    EXPECT_EQ(r.notes[2], "W-3: box 7 social security tips 2100.00. Box 12a 'Deferred "
                          "compensation' on the W-3 is the total of codes D, E, F, G, H, S, Y, AA, "
                          "BB and EE = 700.00 (D 700.00). Other codes this year: TP 2100.00.");
    // January 31, 2027 is a Sunday: the next business day.
    EXPECT_EQ(r.notes[3], "Printable worksheet only - file official W-2/W-3 (SSA Business "
                          "Services Online) and Michigan W-2s by 02/01/2027.");

    // The records the W-2 file reads: the full SSN, the year sums, the extras.
    ASSERT_EQ(ws.employees.size(), 4u);
    EXPECT_EQ(ws.employees[0].totals.ssn, "123-45-6701");
    EXPECT_EQ(ws.employees[0].employee_ids, std::vector<std::int64_t>{emp[0]});
    EXPECT_TRUE(ws.employees[0].w2_extras.box13);
    EXPECT_DOUBLE_EQ(ws.employees[3].w2_extras.box7, 2100.0);
    // The report record never carries a full SSN.
    const std::string json = stored_json::dumps(to_json(r));
    // The search text stops two digits short of Novak's number, so it catches any SSN that begins
    // this way, not just hers.
    EXPECT_EQ(json.find("123-45-67"), std::string::npos);

    // The golden file pins what the checks above don't read one by one: the wording, the order of
    // rows and sections, and the cells left blank.
    testing::expect_golden(golden_text(r), TW_TEST_DATA_DIR "/reports/w2-worked-2026.json");
}

// The W-3 is the W-2s added up, box by box, whichever way it is read.
TEST_F(W2Worked, TheW3IsTheSumOfTheW2s) {
    const W2Worksheet ws = w2_w3(conn_, company, 2026);
    // Both references, and the totals row taken from them, point into ws, which therefore has to
    // stay alive to the end of the test.
    const Section& boxes = *section(ws.report, BOX_DETAIL);
    const Section& w3 = *section(ws.report, W3);
    const CellRow& tot = *boxes.totals;
    struct Pair {
        const char* column;
        const char* w3_label;
    };
    // The same box carries different wording on the two sections, so each pair ties a box detail
    // column to its W-3 label. Overtime and section 125 are columns without a pair here.
    for (const Pair& p :
         {Pair{"1 Wages", "1  Wages, tips, other compensation"},
          Pair{"2 Fed WH", "2  Federal income tax withheld"},
          Pair{"3 SS wages", "3  Social security wages"},
          Pair{"4 SS tax", "4  Social security tax withheld"},
          Pair{"5 Medicare wages", "5  Medicare wages and tips"},
          Pair{"6 Medicare tax", "6  Medicare tax withheld"},
          Pair{"12 D 401k", "12a Deferred compensation (codes D, E, F, G, H, S, Y, AA, BB and EE)"},
          Pair{"16 MI wages", "16 State wages"}, Pair{"17 MI tax", "17 State income tax"},
          Pair{"18 Local wages", "18 Local wages"}, Pair{"19 Local tax", "19 Local income tax"}}) {
        const std::size_t col = column(boxes, p.column);
        double sum = 0;
        for (const auto& row : boxes.rows)
            sum += std::get<double>(row[col]);
        // The rows are added raw and rounded once at the end, the way the total is expected to be
        // made. Rounding each row first could move the sum by a cent when a row holds more than
        // cents.
        EXPECT_DOUBLE_EQ(std::get<double>(tot[col]), rounding::r2(sum)) << p.column;
        EXPECT_DOUBLE_EQ(std::get<double>(tot[col]), rounding::r2(kv_money(w3, p.w3_label)))
            << p.column;
    }
    // Each employee's own worksheet shows the figures of their row.
    for (std::size_t i = 0; i < ws.employees.size(); ++i) {
        // Row i belongs to person i because nobody in the worked quarter is taxed by two cities. A
        // person with further localities takes up more rows and would shift those after them;
        // EachOnesWorksheetIsTheirRowOfTheEmployersWorksheet counts the rows for that case.
        const Report one = w2_single(conn_, company, 2026, ws.employees[i].employee_id());
        const Section& s = one.sections.at(0);
        const CellRow& row = boxes.rows[i];
        EXPECT_DOUBLE_EQ(kv_money(s, "1  Wages, tips, other comp."),
                         cell_money(boxes, row, "1 Wages"));
        EXPECT_DOUBLE_EQ(kv_money(s, "3  Social security wages"),
                         cell_money(boxes, row, "3 SS wages"));
        EXPECT_DOUBLE_EQ(kv_money(s, "6  Medicare tax withheld"),
                         cell_money(boxes, row, "6 Medicare tax"));
        EXPECT_DOUBLE_EQ(kv_money(s, "17 State income tax"), cell_money(boxes, row, "17 MI tax"));
        // The notes match in full, W-3 figures included, since no two records here share an SSN
        // and so no note is held back from anybody.
        EXPECT_EQ(one.notes, ws.report.notes);
    }
}

// Fills in what the worked quarter leaves blank (legal name, state account, home address), so that
// the lines of the form built from several fields can be checked.
TEST_F(W2Worked, OneEmployeesWorksheetBoxByBox) {
    conn_.execute("UPDATE companies SET forms_legal_name='Lakeshore Baking LLC', "
                  "mi_withholding_acct='ME0012345' WHERE id=?",
                  {cid});
    conn_.execute("UPDATE employees SET address='4 Elm St', city='Lansing', state='MI', "
                  "zip='48912' WHERE id=?",
                  {emp[3]});
    // Without this second read the report would still be made from the row of SetUp, which has
    // neither the legal name nor the state account.
    company = *db::get_company(conn_, cid);
    const Report r = w2_single(conn_, company, 2026, emp[3]);
    EXPECT_EQ(r.title, "W-2 Worksheet (employee copy)");
    EXPECT_EQ(r.subtitle, "Tax year 2026");
    ASSERT_EQ(r.sections.size(), 2u);
    const Section& s = r.sections[0];
    EXPECT_EQ(s.heading, "Dee Quinn  |  SSN XXX-XX-6704");
    EXPECT_EQ(s.kind, SectionKind::kv);
    // Sixteen rows for the person and three for a locality (wages, tax, name). The three are
    // there, with zeros and an empty name, even for someone who owes no city tax.
    ASSERT_EQ(s.rows.size(), 19u);
    EXPECT_EQ(kv_text(s, "a  Employee SSN"), "XXX-XX-6704");
    EXPECT_EQ(kv_text(s, "b  Employer EIN"), "38-1234567");
    EXPECT_EQ(kv_text(s, "c  Employer"),
              "Lakeshore Baking LLC DBA Lakeshore Bakery, 12 Main St, Lansing MI 48933");
    EXPECT_EQ(kv_text(s, "e/f Employee"), "Dee Quinn, 4 Elm St, Lansing, MI 48912");
    EXPECT_DOUBLE_EQ(kv_money(s, "1  Wages, tips, other comp."), 7140.00);
    EXPECT_DOUBLE_EQ(kv_money(s, "2  Federal income tax withheld"), 280.56);
    EXPECT_DOUBLE_EQ(kv_money(s, "3  Social security wages"), 5040.00);
    EXPECT_DOUBLE_EQ(rounding::r2(kv_money(s, "4  Social security tax withheld")), 442.68);
    EXPECT_DOUBLE_EQ(kv_money(s, "5  Medicare wages and tips"), 7140.00);
    EXPECT_DOUBLE_EQ(kv_money(s, "6  Medicare tax withheld"), 103.53);
    EXPECT_DOUBLE_EQ(kv_money(s, "12 D  401(k) deferrals"), 0.0);
    EXPECT_DOUBLE_EQ(kv_money(s, "12 TT Qualified overtime"), 0.0);
    EXPECT_EQ(kv_text(s, "15 State / ID"), "MI  ME0012345");
    EXPECT_DOUBLE_EQ(kv_money(s, "17 State income tax"), 237.09);
    EXPECT_DOUBLE_EQ(kv_money(s, "18 Local wages"), 0.0);
    EXPECT_EQ(kv_text(s, "20 Locality name"), "");
    const Section& x = r.sections[1];
    EXPECT_EQ(x.heading, "Boxes 7, 12 (other codes) and 13");
    // The row count is the number of other box 12 codes plus two: box 7 opens the section and box
    // 13 closes it. Quinn has the one code TP, so three rows, and her box 13 is blank because she
    // has no retirement plan.
    ASSERT_EQ(x.rows.size(), 3u);
    EXPECT_EQ(x.rows[0], (CellRow{std::string("7  Social security tips"), 2100.0, std::string()}));
    EXPECT_EQ(x.rows[1],
              (CellRow{std::string("12 TP  Cash tips reported"), 2100.0, std::string()}));
    EXPECT_EQ(x.rows[2],
              (CellRow{std::string("13 Retirement plan"), std::string(), std::string()}));
    EXPECT_EQ(r.notes, w2_w3(conn_, company, 2026).report.notes);
    testing::expect_golden(golden_text(r), TW_TEST_DATA_DIR "/reports/w2-worked-quinn.json");
}

// The worked payrolls are paid in 2026, so 2025 is a year with no wages at all. One employee's
// copy then has no sections, while the employer's worksheet keeps its box detail and W-3 with
// zeros.
TEST_F(W2Worked, NoPayInTheYearGivesTheNoteAlone) {
    const Report r = w2_single(conn_, company, 2025, emp[0]);
    EXPECT_TRUE(r.sections.empty());
    EXPECT_EQ(r.notes, std::vector<std::string>{"No wages for this employee in 2025."});

    const W2Worksheet ws = w2_w3(conn_, company, 2025);
    EXPECT_TRUE(ws.employees.empty());
    EXPECT_TRUE(ws.w3_box12.empty());
    EXPECT_FALSE(ws.w3_deferred_comp);
    ASSERT_EQ(ws.report.sections.size(), 2u) << "no boxes 7, 12 and 13";
    const Section& boxes = ws.report.sections[0];
    EXPECT_TRUE(boxes.rows.empty());
    // Columns 2 to 14 are the money columns. They must hold a real 0.0 rather than blank text,
    // since readers of the totals take them as doubles.
    for (std::size_t col = 2; col <= 14; ++col)
        EXPECT_EQ((*boxes.totals)[col], Cell{0.0});
    EXPECT_EQ(kv_text(ws.report.sections[1], "c  Total number of Forms W-2"), "0");
    ASSERT_EQ(ws.report.notes.size(), 2u);
    EXPECT_EQ(ws.report.notes[0].rfind("Qualified overtime (P.L. 119-21) for 2025: the 2025 "
                                       "Form W-2 has no box 12 code for it.",
                                       0),
              0u);
}

TEST_F(W2Worked, TheWorksheetReadsOneStateInsideOrOutsideATransaction) {
    // Inside a caller's read the worksheet begins nothing of its own and leaves it open.
    {
        // The inner block is what ends the outer snapshot, so the check after it sees the
        // connection once that read is over. owns() is asserted first: if the snapshot had joined
        // a transaction that was already open, the later checks would prove nothing.
        const db::ReadSnapshot outer(conn_);
        ASSERT_TRUE(outer.owns());
        const W2Worksheet ws = w2_w3(conn_, company, 2026);
        EXPECT_EQ(ws.employees.size(), 4u);
        EXPECT_TRUE(conn_.in_transaction());
    }
    EXPECT_FALSE(conn_.in_transaction());
    // On its own it ends the read it began.
    w2_w3(conn_, company, 2026);
    EXPECT_FALSE(conn_.in_transaction());
}

// A company of its own with lines written figure by figure, for the cases the worked quarter
// doesn't hold.
class W2Cases : public testing::EncryptedDb {
protected:
    // Zero until SetUp has stored the first company's id, and add_company relies on that zero to
    // tell the first company from later ones.
    std::int64_t cid = 0;
    db::Row company;

    void SetUp() override {
        // The base SetUp and the tables come before add_company, which writes through conn_. A
        // test starts with this one company and adds its own people, payrolls and lines.
        EncryptedDb::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        cid = add_company("Harbor Cafe", "38-7654321");
    }
    std::int64_t add_company(const std::string& name, const std::string& ein) {
        conn_.execute("INSERT INTO companies (name, ein, address, city, state, zip) VALUES (?, ?, "
                      "'1 Dock Rd', 'Holland', 'MI', '49423')",
                      {name, ein});
        const std::int64_t id = conn_.last_insert_rowid();
        // While the first company is being added, cid is still 0, so its own new id is read. For a
        // later company cid is already set and `company` stays the first one: adding a sister
        // company doesn't change whose worksheet the test asks for.
        company = *db::get_company(conn_, cid ? cid : id);
        return id;
    }
    // The SSN is stored just as given, empty or all zeros included, since those cases are tested.
    // Whatever is not named in the INSERT keeps its column default, and a test that needs pay
    // type, city or retirement plan sets it with an UPDATE.
    std::int64_t person(std::int64_t company_id, const std::string& first, const std::string& last,
                        const std::string& ssn, const std::string& address = "") {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn, address) "
                      "VALUES (?, ?, ?, ?, ?)",
                      {company_id, first, last, ssn, address});
        return conn_.last_insert_rowid();
    }
    // Each call makes a new payroll. The pay date stands in for both ends of the period too, as
    // these tests turn on the date the wages were paid. The line() below takes the returned id, so
    // several people can share one payroll.
    std::int64_t run(std::int64_t company_id, const std::string& pay,
                     const std::string& status = "final") {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, ?, 'regular')",
                      {company_id, pay, pay, pay, status});
        return conn_.last_insert_rowid();
    }
    // One finished line of the figures given (pay-line column names of this file only).
    void line(std::int64_t run_id, std::int64_t employee, const Figures& f,
              const std::string& city = "") {
        // Column names can't be bound as parameters, so they are joined into the statement while
        // the values are bound. Names, question marks and parameters grow together in the loop; if
        // one fell out of step, values would land in the wrong columns. Figures is a map, so a
        // name can't occur twice in a statement.
        std::string cols = "run_id, employee_id, city_name", marks = "?, ?, ?";
        db::Params params{run_id, employee, city};
        for (const auto& [name, value] : f) {
            cols += ", " + name;
            marks += ", ?";
            params.emplace_back(value);
        }
        conn_.execute("INSERT INTO pay_lines (" + cols + ") VALUES (" + marks + ")", params);
    }
    W2Worksheet sheet(int year) {
        // The row is read again for each report, so a test may change the company by SQL and
        // simply ask again.
        company = *db::get_company(conn_, cid);
        return w2_w3(conn_, company, year);
    }
    Report single(int year, std::int64_t employee) {
        // Read again here as well, so that a single copy and the full worksheet made one after the
        // other start from the same company row.
        company = *db::get_company(conn_, cid);
        return w2_single(conn_, company, year, employee);
    }
};

// The layout follows the year alone: 2025 puts qualified overtime and cash tips in box 14,
// 2026 gives both their box 12 codes.
TEST_F(W2Cases, The2025And2026Layouts) {
    // The same figures are paid once in each year, so whatever differs between the two worksheets
    // comes from the year. Qualified overtime is 120 - 20 = 100.00 in both.
    const std::int64_t e = person(cid, "Lee", "Moss", "222-33-4444");
    for (const char* pay : {"2025-06-06", "2026-06-05"})
        line(run(cid, pay), e,
             {{"gross", 1500},
              {"fit_wages", 1500},
              {"ss_wages", 1500},
              {"med_wages", 1500},
              {"ot_premium", 120},
              {"ot_credit", 20},
              {"tips_cash", 200},
              {"ss_tips", 200}});

    const W2Worksheet old = sheet(2025);
    const Section& b25 = *section(old.report, BOX_DETAIL);
    EXPECT_EQ(b25.columns[9], "14 Qual OT");
    EXPECT_DOUBLE_EQ(std::get<double>(b25.rows[0][9]), 100.0);
    const Section& x25 = *section(old.report, EXTRAS);
    EXPECT_EQ(std::get<std::string>(x25.rows[0][3]), "-") << "no TP before 2026";
    EXPECT_TRUE(old.w3_box12.empty());
    // The total is present and zero: tips alone are enough to call for the W-3 figures, though
    // nobody deferred pay. Being set to 0.00 and being unset are different results, and the worked
    // year without pay has the second.
    ASSERT_TRUE(old.w3_deferred_comp) << "social security tips were paid";
    EXPECT_DOUBLE_EQ(*old.w3_deferred_comp, 0.0);
    // The record lists TP for 2025 although the printed section shows "-" and the W-3 list is
    // empty. Code that reads the records has to apply the year's rule itself.
    EXPECT_EQ(old.employees[0].w2_extras.box12,
              (std::vector<std::pair<std::string, double>>{{"TP", 200.0}}))
        << "the record keeps the tips";
    EXPECT_EQ(old.report.notes[0].rfind("Qualified overtime (P.L. 119-21) for 2025:", 0), 0u);
    EXPECT_NE(old.report.notes[1].find("'Cash tips' on the 2025 W-2 copies (there is no box 12 "
                                       "code TP before 2026)."),
              std::string::npos);
    const Report one25 = single(2025, e);
    EXPECT_DOUBLE_EQ(kv_money(one25.sections[0], "14 Qual OT  Qualified overtime"), 100.0);
    EXPECT_DOUBLE_EQ(kv_money(one25.sections[1], "14 Cash tips  Cash tips reported"), 200.0);

    const W2Worksheet now = sheet(2026);
    const Section& b26 = *section(now.report, BOX_DETAIL);
    EXPECT_EQ(b26.columns[9], "12 TT OT");
    EXPECT_EQ(std::get<std::string>((*section(now.report, EXTRAS)).rows[0][3]), "TP 200.00");
    EXPECT_EQ(now.w3_box12, (std::vector<std::pair<std::string, double>>{{"TP", 200.0}}));
    EXPECT_EQ(now.report.notes[0].rfind("Box 12 code TT: qualified overtime", 0), 0u);
    const Report one26 = single(2026, e);
    EXPECT_DOUBLE_EQ(kv_money(one26.sections[0], "12 TT Qualified overtime"), 100.0);
    EXPECT_DOUBLE_EQ(kv_money(one26.sections[1], "12 TP  Cash tips reported"), 200.0);
    testing::expect_golden(golden_text(old.report),
                           TW_TEST_DATA_DIR "/reports/w2-2025-layout.json");
    testing::expect_golden(golden_text(one25), TW_TEST_DATA_DIR "/reports/w2-2025-one.json");
}

// A table naming other codes is followed everywhere: the column, the label, the records, the
// W-3 and the notes.
TEST_F(W2Cases, TheCodesComeFromTheYearsTable) {
    // Starts from a bundled table so that the other figures the worksheet needs are present, then
    // changes just the two codes. The codes are made up, so if "TT" or "TP" turned up below it
    // could not have come from this table.
    const auto row = *conn_.query_one("SELECT year, version, data FROM tax_tables ORDER BY id "
                                      "LIMIT 1");
    auto data = nlohmann::json::parse(row.text("data"));
    data["w2"]["qualified_overtime_code"] = "ZZ";
    data["tips"]["w2_cash_tips_code"] = "QQ";
    // The table is stored for 2026 and takes effect on 07/01; the check below is paid on 08/07,
    // after that date.
    conn_.execute("INSERT INTO tax_tables (year, version, effective_date, status, data) VALUES "
                  "(2026, 'codes', '2026-07-01', 'active', ?)",
                  {data.dump()});
    const std::int64_t e = person(cid, "Lee", "Moss", "222-33-4444");
    // With no credit to take off, the whole 45.00 premium is qualified overtime. The 80.00 is
    // charged tips with no cash tips, which shows that charged tips count under the code too.
    line(run(cid, "2026-08-07"), e,
         {{"gross", 900}, {"fit_wages", 900}, {"ot_premium", 45}, {"tips_charged", 80}});
    const W2Worksheet ws = sheet(2026);
    EXPECT_EQ(section(ws.report, BOX_DETAIL)->columns[9], "12 ZZ OT");
    EXPECT_EQ(ws.w3_box12, (std::vector<std::pair<std::string, double>>{{"QQ", 80.0}}));
    EXPECT_EQ(ws.employees[0].w2_extras.box12,
              (std::vector<std::pair<std::string, double>>{{"QQ", 80.0}}));
    EXPECT_EQ(ws.report.notes[0].rfind("Box 12 code ZZ:", 0), 0u);
    EXPECT_NE(ws.report.notes[1].find("Box 12 code QQ is the cash and charged tips"),
              std::string::npos);
    EXPECT_NE(ws.report.notes[2].find("Other codes this year: QQ 80.00."), std::string::npos);
    const Report one = single(2026, e);
    EXPECT_DOUBLE_EQ(kv_money(one.sections[0], "12 ZZ Qualified overtime"), 45.0);
    EXPECT_DOUBLE_EQ(kv_money(one.sections[1], "12 QQ  Cash tips reported"), 80.0);
}

TEST_F(W2Cases, BoxThreeLeavesOutTipsAndBoxSixAddsAdditionalMedicare) {
    const std::int64_t e = person(cid, "Lee", "Moss", "222-33-4444");
    // Box 3 is 30,000 - 2,500 = 27,500.00, with the tips standing alone in box 7, so the two boxes
    // together make up the taxed 30,000. Box 6 is 435.00 (30,000 x 0.0145) plus the 9.00 of
    // additional Medicare tax, 444.00.
    line(run(cid, "2026-03-06"), e,
         {{"gross", 30000},
          {"fit_wages", 30000},
          {"ss_wages", 30000},
          {"ss_tips", 2500},
          {"med_wages", 30000},
          {"medicare", 435},
          {"addl_medicare", 9},
          {"tips_cash", 2500}});
    const W2Worksheet ws = sheet(2026);
    const Section& boxes = *section(ws.report, BOX_DETAIL);
    EXPECT_DOUBLE_EQ(cell_money(boxes, boxes.rows[0], "3 SS wages"), 27500.00);
    EXPECT_DOUBLE_EQ(cell_money(boxes, boxes.rows[0], "6 Medicare tax"), 444.00);
    const Report one = single(2026, e);
    EXPECT_DOUBLE_EQ(kv_money(one.sections[0], "3  Social security wages"), 27500.00);
    EXPECT_DOUBLE_EQ(kv_money(one.sections[0], "6  Medicare tax withheld"), 444.00);
    EXPECT_DOUBLE_EQ(kv_money(one.sections[1], "7  Social security tips"), 2500.00);
}

// 50,000 paid in the program, then 150,000 of earlier pay counted outside the base's running
// total (a year saved before earlier pay was squared with the paychecks): 200,000 of box 3 is
// 15,500.00 over 2026's 184,500. Someone at exactly the base is not named.
TEST_F(W2Cases, SocialSecurityWagesOverTheBaseAreNamedBeforeFiling) {
    const std::int64_t over = person(cid, "Lee", "Moss", "222-33-4444");
    const std::int64_t at = person(cid, "Ana", "Ruiz", "222-33-5555");
    const std::int64_t pay = run(cid, "2026-10-02");
    line(pay, over, {{"gross", 50000}, {"fit_wages", 50000}, {"ss_wages", 50000}, {"ss", 3100}});
    // For this person 34,500 + 150,000 = 184,500, the base to the dollar, so a check written as
    // "at or over" instead of "over" would name two people and fail below.
    line(pay, at, {{"gross", 34500}, {"fit_wages", 34500}, {"ss_wages", 34500}, {"ss", 2139}});
    for (const std::int64_t e : {over, at})
        conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, "
                      "through_date, gross, fit_wages, ss_wages, ss) VALUES (?, ?, 2026, 1, "
                      "'2026-03-31', 150000, 150000, 150000, 9300)",
                      {cid, e});
    // Binding the reference to a member of the temporary worksheet keeps the whole worksheet alive
    // for as long as r, so its notes can be read to the end of the test.
    const Report& r = sheet(2026).report;
    const std::string expected =
        "Moss, Lee: social security wages and tips of 200,000.00 are over the 2026 wage base of "
        "184,500.00 by 15,500.00. Boxes 3 and 7 can't be more than the base: check this "
        "employee's pay before Tallyworth and paychecks of 2026 before filing.";
    ASSERT_GE(r.notes.size(), 2u);
    // The warning stands just before the filing reminder, which stays last. The size is asserted
    // first, because with fewer than two notes this index would wrap around.
    EXPECT_EQ(r.notes[r.notes.size() - 2], expected);
    EXPECT_EQ(std::count_if(
                  r.notes.begin(), r.notes.end(),
                  [](const std::string& n) { return n.find("wage base of") != std::string::npos; }),
              1);
    EXPECT_EQ(r.notes.back().rfind("Printable worksheet only", 0), 0u);
}

TEST_F(W2Cases, FurtherLocalitiesGetRowsOfTheirOwn) {
    const std::int64_t e = person(cid, "Lee", "Moss", "222-33-4444");
    const std::int64_t other = person(cid, "Kim", "Abel", "222-33-5555");
    const auto r1 = run(cid, "2026-02-06");
    // Three lines for one person on one payroll, each with its own city: the localities are
    // gathered by city across the person's lines. The other person has no city and keeps the
    // single row.
    line(r1, e, {{"gross", 1000}, {"city_wages", 1000}, {"city_tax", 24}}, "Detroit");
    line(r1, e, {{"gross", 500}, {"city_wages", 500}, {"city_tax", 5}}, "Grand Rapids");
    line(r1, e, {{"gross", 300}, {"city_wages", 300}, {"city_tax", 3.6}}, "Lansing");
    line(r1, other, {{"gross", 700}});
    const W2Worksheet ws = sheet(2026);
    const Section& boxes = *section(ws.report, BOX_DETAIL);
    // One row for Abel and three for Moss, one per city. The number of rows is therefore not the
    // number of W-2s.
    ASSERT_EQ(boxes.rows.size(), 4u);
    EXPECT_EQ(std::get<std::string>(boxes.rows[0][0]), "Abel, Kim");
    EXPECT_EQ(std::get<std::string>(boxes.rows[0][15]), "") << "no local tax, no city";
    EXPECT_EQ(std::get<std::string>(boxes.rows[1][15]), "DETROIT");
    for (std::size_t i : {2u, 3u}) {
        const CellRow& more = boxes.rows[i];
        // The label says "2nd locality" on the third city's row as well, so it can't be used to
        // tell the rows apart; the city in the last column does that.
        EXPECT_EQ(std::get<std::string>(more[0]), "  (same employee, 2nd locality)");
        EXPECT_EQ(std::get<std::string>(more[1]), "");
        for (std::size_t col = 2; col <= 12; ++col)
            EXPECT_EQ(more[col], Cell{0.0});
    }
    EXPECT_EQ(std::get<std::string>(boxes.rows[2][15]), "GRAND RAPIDS");
    EXPECT_DOUBLE_EQ(std::get<double>(boxes.rows[3][13]), 300.0);
    EXPECT_EQ(std::get<std::string>(boxes.rows[3][15]), "LANSING");
    // Local wages add up over the further rows too: 1,000 + 500 + 300 = 1,800.00, and tax 24.00 +
    // 5.00 + 3.60 = 32.60. The zeros in the other columns of those rows keep the person's federal
    // boxes from being counted again.
    EXPECT_DOUBLE_EQ(cell_money(boxes, *boxes.totals, "18 Local wages"), 1800.00);
    EXPECT_DOUBLE_EQ(cell_money(boxes, *boxes.totals, "19 Local tax"), 32.60);

    const Report one = single(2026, e);
    const Section& s = one.sections[0];
    // Sixteen rows for the person and three for each of the three localities. The first locality
    // has plain labels; the later ones carry "(locality 2)" and "(locality 3)".
    ASSERT_EQ(s.rows.size(), 16u + 9u);
    EXPECT_EQ(kv_text(s, "20 Locality name"), "DETROIT");
    EXPECT_DOUBLE_EQ(kv_money(s, "18 Local wages (locality 2)"), 500.0);
    EXPECT_DOUBLE_EQ(kv_money(s, "19 Local income tax (locality 3)"), 3.6);
    EXPECT_EQ(kv_text(s, "20 Locality name (locality 3)"), "LANSING");
    EXPECT_EQ(one.sections.size(), 1u) << "nothing for boxes 7, 12 or 13";
}

TEST_F(W2Cases, Only401kTicksBoxThirteenWithoutTheW3Note) {
    const std::int64_t e = person(cid, "Lee", "Moss", "222-33-4444");
    line(run(cid, "2026-02-06"), e, {{"gross", 2000}, {"fit_wages", 1900}, {"ded_401k", 100}});
    const W2Worksheet ws = sheet(2026);
    const Section& boxes = *section(ws.report, BOX_DETAIL);
    EXPECT_DOUBLE_EQ(cell_money(boxes, boxes.rows[0], "12 D 401k"), 100.0);
    const Section& x = *section(ws.report, EXTRAS);
    ASSERT_EQ(x.rows.size(), 1u);
    EXPECT_EQ(std::get<std::string>(x.rows[0][3]), "-");
    EXPECT_EQ(std::get<std::string>(x.rows[0][4]), "X");
    // Code D alone doesn't call for the W-3 figures: the optional total stays empty even though
    // 100.00 was deferred and shows in the box detail.
    EXPECT_FALSE(ws.w3_deferred_comp);
    EXPECT_EQ(ws.report.notes.size(), 2u) << "no tips note and no W-3 note";
    const Report one = single(2026, e);
    ASSERT_EQ(one.sections.size(), 2u);
    EXPECT_EQ(one.sections[1].rows,
              (std::vector<CellRow>{
                  {std::string("7  Social security tips"), 0.0, std::string()},
                  {std::string("13 Retirement plan"), std::string("X"), std::string()}}));

    // "no" never ticks it; "yes" always does.
    conn_.execute("UPDATE employees SET w2_retirement_plan='no' WHERE id=?", {e});
    // With "no" stored, the 100.00 of 401(k) still counts in the box detail but ticks nothing, and
    // as that tick was the one thing to show, the whole section goes.
    EXPECT_FALSE(section(sheet(2026).report, EXTRAS));
    EXPECT_EQ(single(2026, e).sections.size(), 1u);
    const std::int64_t plain = person(cid, "Kim", "Abel", "222-33-5555");
    conn_.execute("UPDATE employees SET w2_retirement_plan='yes' WHERE id=?", {plain});
    line(run(cid, "2026-02-20"), plain, {{"gross", 700}, {"fit_wages", 700}});
    // The one row is the person marked "yes", who has no plan deduction at all; the other is still
    // marked "no" and stays out in spite of the 401(k).
    EXPECT_EQ(section(sheet(2026).report, EXTRAS)->rows.size(), 1u);
}

TEST_F(W2Cases, QualifiedOvertimeIsFlooredAtZeroOnTheYear) {
    const std::int64_t a = person(cid, "Lee", "Moss", "222-33-4444");
    const std::int64_t b = person(cid, "Kim", "Abel", "222-33-5555");
    const auto r1 = run(cid, "2026-02-06");
    const auto r2 = run(cid, "2026-02-20");
    // Moss: 100.00 paid, then a correction takes back 150.00 -> 0, not -50.00.
    line(r1, a, {{"gross", 1000}, {"ot_premium", 100}});
    line(r2, a, {{"gross", 1000}, {"corr_ot_premium", -150}});
    // Abel: the year counts as a whole: 80.00 + 12.50 bonus premium - 20.00 covered - 30.00
    // taken back = 42.50, though the second check alone is below zero.
    line(r1, b, {{"gross", 1000}, {"ot_premium", 80}, {"ot_regrate_pay", 12.5}, {"ot_credit", 20}});
    line(r2, b, {{"gross", 1000}, {"corr_ot_premium", -30}});
    const W2Worksheet ws = sheet(2026);
    const Section& boxes = *section(ws.report, BOX_DETAIL);
    EXPECT_DOUBLE_EQ(std::get<double>(boxes.rows[0][9]), 42.50) << "Abel";
    EXPECT_DOUBLE_EQ(std::get<double>(boxes.rows[1][9]), 0.0) << "Moss";
    // The total adds the figures already floored per person: 42.50 + 0.00. Had the floor been
    // applied to the sum instead, Moss's -50.00 would have eaten Abel's 42.50.
    EXPECT_DOUBLE_EQ(std::get<double>((*boxes.totals)[9]), 42.50);
    // The last argument is the correction, added with its own sign: 10.00 + 2.50 - 0.50 + 0 =
    // 12.00. In the next call the credit alone would give -5.00, which is floored to 0.
    EXPECT_DOUBLE_EQ(qualified_ot(10.0, 2.5, 0.5, 0), 12.0);
    EXPECT_DOUBLE_EQ(qualified_ot(0, 0, 5, 0), 0.0);
}

TEST_F(W2Cases, TiesInNameKeepEmployeeIdOrder) {
    const std::int64_t first = person(cid, "Pat", "Lee", "222-33-1111");
    const std::int64_t second = person(cid, "Pat", "Lee", "222-33-2222");
    const auto r1 = run(cid, "2026-02-06");
    // The later employee's line is written first, so the order expected below can't come about
    // just from the order in which the lines were stored.
    line(r1, second, {{"gross", 200}, {"fit_wages", 200}});
    line(r1, first, {{"gross", 100}, {"fit_wages", 100}});
    const W2Worksheet ws = sheet(2026);
    ASSERT_EQ(ws.employees.size(), 2u);
    EXPECT_EQ(ws.employees[0].employee_id(), first);
    EXPECT_EQ(ws.employees[1].employee_id(), second);
}

// Two companies of one EIN are one employer: a person on both gets one W-2 of both companies'
// pay, under the name and address of the record paid last, from either employee id.
TEST_F(W2Cases, OneW2ForAPersonOfTwoCompaniesOfOneEin) {
    // Both companies have the same EIN, which is what makes them one employer here. `company` is
    // still Harbor Cafe, so the worksheet is asked for from one side and has to find the sister's
    // pay by itself.
    const std::int64_t sister = add_company("Harbor Catering", "38-7654321");
    const std::int64_t here = person(cid, "Ann", "Reyes", "333-44-5555", "9 Old Rd");
    const std::int64_t there = person(sister, "Ann", "Reyes-Hart", "333-44-5555", "5 New Ave");
    const std::int64_t alone = person(sister, "Bo", "Vance", "333-44-6666");
    line(run(cid, "2026-03-06"), here,
         {{"gross", 1000}, {"fit_wages", 1000}, {"fit", 80}, {"ss_wages", 1000}, {"ss", 62}});
    const auto later = run(sister, "2026-09-04");
    line(later, there,
         {{"gross", 500.55},
          {"fit_wages", 500.55},
          {"fit", 40},
          {"ss_wages", 500.55},
          {"ss", 31.03}});
    line(later, alone, {{"gross", 300}, {"fit_wages", 300}});

    const W2Worksheet ws = sheet(2026);
    // Three records with pay, two W-2s. Ann's boxes add both companies: 1,000.00 + 500.55 =
    // 1,500.55 of wages and 62.00 + 31.03 = 93.03 of social security tax.
    ASSERT_EQ(ws.employees.size(), 2u);
    const W2Person& ann = ws.employees[0];
    EXPECT_EQ(ann.employee_ids, (std::vector<std::int64_t>{here, there}));
    EXPECT_EQ(ann.totals.last_name, "Reyes-Hart") << "the record paid last";
    EXPECT_EQ(ann.totals.address, "5 New Ave");
    EXPECT_DOUBLE_EQ(ann.get("fit_wages"), 1500.55);
    EXPECT_DOUBLE_EQ(ann.get("ss"), 93.03);
    EXPECT_EQ(kv_text(*section(ws.report, W3), "c  Total number of Forms W-2"), "2");
    EXPECT_DOUBLE_EQ(kv_money(*section(ws.report, W3), "1  Wages, tips, other compensation"),
                     1800.55);

    const std::string note = "Records Reyes, Ann (Harbor Cafe) and Reyes-Hart, Ann (Harbor "
                             "Catering) share one SSN and are reported as one person: check the "
                             "SSNs.";
    ASSERT_EQ(ws.shared_ssns.size(), 1u);
    // The ids of the joined records are kept with the note, so that one person's copy can tell its
    // own note from another person's.
    EXPECT_EQ(ws.shared_ssns[0].employee_ids, (std::vector<std::int64_t>{here, there}));
    EXPECT_EQ(ws.shared_ssns[0].note, note);
    EXPECT_EQ(ws.report.notes.end()[-2], note) << "before the closing note";

    const Report from_here = single(2026, here);
    const Report from_there = single(2026, there);
    // Compared as text with the time stamp fixed: asked for by either id, the copy must be the
    // same to the last character, name and address included.
    EXPECT_EQ(golden_text(from_here), golden_text(from_there));
    EXPECT_EQ(from_here.sections[0].heading, "Ann Reyes-Hart  |  SSN XXX-XX-5555");
    EXPECT_DOUBLE_EQ(kv_money(from_here.sections[0], "1  Wages, tips, other comp."), 1500.55);
    EXPECT_NE(std::find(from_here.notes.begin(), from_here.notes.end(), note),
              from_here.notes.end());
    // Another person's copy doesn't name Ann's records.
    const Report bo = single(2026, alone);
    EXPECT_EQ(std::find(bo.notes.begin(), bo.notes.end(), note), bo.notes.end());
    // Bo's copy is short by exactly the one shared-SSN note, so nothing else has been dropped from
    // it.
    EXPECT_EQ(bo.notes.size() + 1, ws.report.notes.size());

    // Names that differ in case alone are the same person: no note.
    conn_.execute("UPDATE employees SET last_name='REYES-HART' WHERE id=?", {here});
    EXPECT_TRUE(sheet(2026).shared_ssns.empty());
    // This copy was made before the last name was changed above, so the golden file still carries
    // the note about the shared SSN.
    testing::expect_golden(golden_text(from_there), TW_TEST_DATA_DIR "/reports/w2-shared-ein.json");
}

// Only a full SSN makes two records one person: without one (or with the zeros placeholder)
// each record keeps its own W-2, and a demo company of the same EIN is no part of the employer.
TEST_F(W2Cases, RecordsWithoutAFullSsnStayApart) {
    const std::int64_t sister = add_company("Harbor Catering", "38-7654321");
    // Written by hand because add_company doesn't set is_demo. The EIN is the same as the other
    // two, so the demo mark is the one thing that keeps this company out.
    conn_.execute("INSERT INTO companies (name, ein, is_demo) VALUES ('Demo', '38-7654321', 1)");
    const std::int64_t demo = conn_.last_insert_rowid();
    const std::int64_t a = person(cid, "Sam", "Hill", "");
    const std::int64_t b = person(sister, "Sam", "Hill", "");
    const std::int64_t c = person(cid, "Jo", "Zed", "000-00-0000");
    const std::int64_t d = person(sister, "Jo", "Zed", "000-00-0000");
    const std::int64_t shown = person(demo, "Sam", "Hill", "444-55-6666");
    // The two companies pay different amounts, so the order and the total below show which records
    // were counted: 2 x 100 + 2 x 200 = 600.00, with the demo company's 999 left out.
    for (std::int64_t e : {a, c})
        line(run(cid, "2026-05-01"), e, {{"gross", 100}, {"fit_wages", 100}});
    for (std::int64_t e : {b, d})
        line(run(sister, "2026-05-01"), e, {{"gross", 200}, {"fit_wages", 200}});
    line(run(demo, "2026-05-01"), shown, {{"gross", 999}, {"fit_wages", 999}});
    const W2Worksheet ws = sheet(2026);
    ASSERT_EQ(ws.employees.size(), 4u);
    // The two Hills have the same name and no SSN to tell them apart, so they follow in the order
    // of their ids, ahead of Zed.
    EXPECT_EQ(ws.employees[0].employee_id(), a);
    EXPECT_EQ(ws.employees[1].employee_id(), b);
    EXPECT_TRUE(ws.shared_ssns.empty());
    EXPECT_DOUBLE_EQ(kv_money(*section(ws.report, W3), "1  Wages, tips, other compensation"),
                     600.0);
    // One employee's copy never carries the full SSN either.
    const std::int64_t full = person(cid, "Lee", "Moss", "222-33-4444");
    line(run(cid, "2026-06-05"), full, {{"gross", 100}});
    const std::string json = stored_json::dumps(to_json(single(2026, full)));
    EXPECT_EQ(json.find("222-33-4444"), std::string::npos);
    EXPECT_NE(json.find("XXX-XX-4444"), std::string::npos);
}

TEST_F(W2Cases, DraftsAndVoidedPayrollsCountNowhere) {
    const std::int64_t e = person(cid, "Lee", "Moss", "222-33-4444");
    line(run(cid, "2026-02-06"), e, {{"gross", 1000}, {"fit_wages", 1000}});
    // The amounts 999 and 888 are unlike the real 1,000, so if either payroll slipped into the
    // sum, the wrong total would show which one it was.
    line(run(cid, "2026-02-20", "draft"), e, {{"gross", 999}, {"fit_wages", 999}});
    line(run(cid, "2026-03-06", "void"), e, {{"gross", 888}, {"fit_wages", 888}});
    const W2Worksheet ws = sheet(2026);
    EXPECT_DOUBLE_EQ(ws.employees.at(0).get("fit_wages"), 1000.0);
    EXPECT_DOUBLE_EQ(kv_money(*section(ws.report, W3), "1  Wages, tips, other compensation"),
                     1000.0);
}

// March's check of 80 hours at 22.05 in Detroit, where she then lived: 1,764.00 of local wages,
// (1,764.00 - 600 / 26) x 2.4% = 41.78 of Detroit tax. She moves out before the check is voided
// and corrected in October; the corrected check is what the W-2 and the W-3 count, and it still
// carries March's Detroit wages and tax.
TEST_F(W2Cases, ACheckCorrectedAfterAMoveKeepsItsCityOnTheW2AndW3) {
    conn_.execute("UPDATE companies SET pay_frequency='biweekly', feature_city_tax=1 WHERE id=?",
                  {cid});
    const std::int64_t e = person(cid, "Lee", "Moss", "222-33-4444");
    conn_.execute("UPDATE employees SET pay_type='hourly', hourly_rate=22.05, city_name='Detroit', "
                  "city_resident=1, city_exemptions=1 WHERE id=?",
                  {e});
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "pay_group_id) VALUES (?, '2026-02-22', '2026-03-07', '2026-03-13', 0)",
                  {cid});
    const std::int64_t march = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2) VALUES (?, "
                  "?, 40, 40)",
                  {march, e});
    conn_.commit();
    engine::compute_run(conn_, march);
    engine::finalize_run(conn_, march);
    // She lives nowhere with a city tax from here on. A corrected check that took its city from
    // the employee record instead of from March's payroll would come out with no local wages at
    // all.
    conn_.execute("UPDATE employees SET city_name='', city_resident=0 WHERE id=?", {e});
    conn_.commit();
    // Correcting makes a new payroll from the old one; it has to be figured and finished again
    // before the W-2 counts it. The result is 1,764.00 once: if the voided check still counted
    // beside its copy, box 18 would show 3,528.00.
    const std::int64_t copy = engine::correct_run(conn_, march);
    engine::compute_run(conn_, copy);
    engine::finalize_run(conn_, copy);

    const Report one = single(2026, e);
    EXPECT_DOUBLE_EQ(kv_money(one.sections[0], "18 Local wages"), 1764.00);
    EXPECT_DOUBLE_EQ(kv_money(one.sections[0], "19 Local income tax"), 41.78);
    EXPECT_EQ(kv_text(one.sections[0], "20 Locality name"), "DETROIT");
    const W2Worksheet ws = sheet(2026);
    const Section* w3 = section(ws.report, W3);
    ASSERT_TRUE(w3);
    EXPECT_DOUBLE_EQ(kv_money(*w3, "18 Local wages"), 1764.00);
    EXPECT_DOUBLE_EQ(kv_money(*w3, "19 Local income tax"), 41.78);
}

// Each person's own W-2 worksheet is their row of the employer's worksheet, box by box, with the
// worksheet's notes less the shared-SSN notes of other people: a person paid by two companies of
// one EIN under two names (from either record), someone with pay before this program, someone
// taxed by two cities, someone with box 12 codes and box 13, and someone of no W-2.
TEST_F(W2Cases, EachOnesWorksheetIsTheirRowOfTheEmployersWorksheet) {
    const std::int64_t sister = add_company("Harbor Catering", "38-7654321");
    const std::int64_t here = person(cid, "Ann", "Reyes", "333-44-5555", "9 Old Rd");
    const std::int64_t there = person(sister, "Ann", "Reyes-Hart", "333-44-5555", "5 New Ave");
    const std::int64_t before = person(cid, "Cy", "Abel", "333-44-7777");
    const std::int64_t cities = person(sister, "Di", "Moss", "333-44-8888");
    const std::int64_t saver = person(cid, "Ed", "Zorn", "333-44-9999");
    const std::int64_t nothing = person(cid, "Flo", "Gale", "333-44-1111");
    // Spring comes before fall, which makes the sister company's record the one paid last and
    // gives the joined W-2 the name Reyes-Hart.
    const auto spring = run(cid, "2026-04-03"), fall = run(sister, "2026-10-02");
    line(spring, here,
         {{"gross", 1000.10},
          {"fit_wages", 1000.10},
          {"fit", 80.01},
          {"ss_wages", 1000.10},
          {"ss", 62.01},
          {"med_wages", 1000.10},
          {"medicare", 14.50},
          {"tips_cash", 40},
          {"ss_tips", 40},
          {"state_wages", 1000.10},
          {"mi_tax", 42.50}});
    line(fall, there,
         {{"gross", 500.55},
          {"fit_wages", 500.55},
          {"fit", 40},
          {"ss_wages", 500.55},
          {"ss", 31.03},
          {"ded_hsa", 25},
          {"er_hsa", 10}},
         "Detroit");
    // Earlier pay and a paycheck add up on one W-2: 2,900 + 950 = 3,850.00 in box 1 and 100 + 50 =
    // 150.00 of 401(k), as checked at the end of the test.
    conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, "
                  "through_date, gross, fit_wages, fit, ss_wages, ss, med_wages, medicare, "
                  "ded_401k) VALUES (?, ?, 2026, 1, 0, '2026-03-31', 3000, 2900, 300, 3000, "
                  "186, 3000, 43.50, 100)",
                  {cid, before});
    line(spring, before, {{"gross", 1000}, {"fit_wages", 950}, {"fit", 90}, {"ded_401k", 50}});
    line(run(sister, "2026-05-01"), cities,
         {{"gross", 800}, {"fit_wages", 800}, {"city_wages", 800}, {"city_tax", 8}}, "Detroit");
    line(fall, cities, {{"gross", 700}, {"fit_wages", 700}, {"city_wages", 700}, {"city_tax", 7}},
         "Lansing");
    line(spring, saver,
         {{"gross", 2000},
          {"fit_wages", 1700},
          {"ded_401k", 200},
          {"ded_roth401k", 100},
          {"ded_125", 50},
          {"ot_premium", 37.5},
          {"uncoll_ss_tips", 3.1}});
    // Paid money, but no wages: a reimbursement by itself gives no W-2, so this record takes the
    // "No wages" branch of the loop below.
    line(spring, nothing, {{"reimburse", 25}});

    const W2Worksheet ws = sheet(2026);
    ASSERT_EQ(ws.employees.size(), 4u) << "no W-2 for a reimbursement alone";
    const Section& boxes = *section(ws.report, BOX_DETAIL);
    // Every record of every person, the one of no W-2 too.
    for (std::int64_t id : {here, there, before, cities, saver, nothing}) {
        SCOPED_TRACE(id);
        const Report one = single(2026, id);
        // Looks for the id among all the records joined into a person, so both of Ann's ids lead
        // to the same W-2.
        const auto at = std::find_if(ws.employees.begin(), ws.employees.end(), [&](const auto& w) {
            return std::count(w.employee_ids.begin(), w.employee_ids.end(), id) > 0;
        });
        // A record that belongs to no W-2 must give the one-line note and nothing else; the box
        // comparisons below need a person to compare with and are skipped.
        if (at == ws.employees.end()) {
            EXPECT_TRUE(one.sections.empty());
            EXPECT_EQ(one.notes, std::vector<std::string>{"No wages for this employee in 2026."});
            continue;
        }
        const W2Person& w = *at;
        ASSERT_FALSE(one.sections.empty());
        const Section& s = one.sections[0];
        // The person's first row of the box detail and the rows of their further cities.
        std::size_t row = 0;
        // A person takes one row per city, and one row even with no city, so the rows of the
        // people before have to be counted. Ann comes third: Abel has one row and Moss two, so
        // hers is row 3, not row 2.
        for (std::size_t k = 0; k < static_cast<std::size_t>(at - ws.employees.begin()); ++k)
            row += std::max<std::size_t>(1, ws.employees[k].totals.localities.size());
        const CellRow& r = boxes.rows.at(row);
        EXPECT_EQ(std::get<std::string>(r[1]), kv_text(s, "a  Employee SSN"));
        // Maps each label of the single copy to its column heading in the employer's worksheet,
        // since the two name the same box differently. These are the 2026 labels; 2025 puts
        // overtime under another one.
        const std::pair<const char*, const char*> same[] = {
            {"1  Wages, tips, other comp.", "1 Wages"},
            {"2  Federal income tax withheld", "2 Fed WH"},
            {"3  Social security wages", "3 SS wages"},
            {"4  Social security tax withheld", "4 SS tax"},
            {"5  Medicare wages and tips", "5 Medicare wages"},
            {"6  Medicare tax withheld", "6 Medicare tax"},
            {"12 D  401(k) deferrals", "12 D 401k"},
            {"12 TT Qualified overtime", "12 TT OT"},
            {"14 Section 125", "14 Sec125"},
            {"16 State wages", "16 MI wages"},
            {"17 State income tax", "17 MI tax"},
            {"18 Local wages", "18 Local wages"},
            {"19 Local income tax", "19 Local tax"},
        };
        for (const auto& [label, col] : same)
            EXPECT_DOUBLE_EQ(kv_money(s, label), cell_money(boxes, r, col)) << label;
        EXPECT_EQ(kv_text(s, "20 Locality name"),
                  std::get<std::string>(r[column(boxes, "20 Locality")]));
        // Further cities follow directly after the person's first row. With i = 1 the label suffix
        // is "(locality 2)"; someone with one city or none doesn't enter the loop.
        const std::size_t more = std::max<std::size_t>(1, w.totals.localities.size());
        for (std::size_t i = 1; i < more; ++i) {
            const CellRow& next = boxes.rows.at(row + i);
            const std::string suffix = fmt::format(" (locality {})", i + 1);
            EXPECT_DOUBLE_EQ(kv_money(s, "18 Local wages" + suffix),
                             cell_money(boxes, next, "18 Local wages"));
            EXPECT_DOUBLE_EQ(kv_money(s, "19 Local income tax" + suffix),
                             cell_money(boxes, next, "19 Local tax"));
        }
        // Boxes 7, 12 and 13 are the person's record of the worksheet.
        const benefits::W2Extras& x = w.w2_extras;
        // The same test decides whether the second section exists at all, so the branch below also
        // checks that a person with nothing to show doesn't get an empty one.
        if (x.box7 != 0.0 || !x.box12.empty() || x.box13) {
            ASSERT_EQ(one.sections.size(), 2u);
            const Section& extra = one.sections[1];
            EXPECT_DOUBLE_EQ(kv_money(extra, "7  Social security tips"), x.box7);
            // Box 7 is the first row and box 13 the last, with the codes between them in the order
            // of the record; that is why code i is read from row i + 1.
            ASSERT_EQ(extra.rows.size(), x.box12.size() + 2);
            for (std::size_t i = 0; i < x.box12.size(); ++i)
                EXPECT_EQ(extra.rows[i + 1][1], Cell{x.box12[i].second}) << x.box12[i].first;
            EXPECT_EQ(kv_text(extra, "13 Retirement plan"), x.box13 ? "X" : "");
        } else {
            EXPECT_EQ(one.sections.size(), 1u);
        }
        std::vector<std::string> notes;
        // Builds the expected notes by leaving out just those shared-SSN notes that belong to
        // other people's records. A note about the person's own records stays, as do the
        // employer's notes.
        for (const auto& n : ws.report.notes)
            if (std::none_of(ws.shared_ssns.begin(), ws.shared_ssns.end(), [&](const auto& shared) {
                    return shared.note == n && shared.employee_ids != w.employee_ids;
                }))
                notes.push_back(n);
        EXPECT_EQ(one.notes, notes);
    }
    // What the cases hold, so the comparison above compares something.
    ASSERT_EQ(ws.shared_ssns.size(), 1u);
    EXPECT_NE(std::find(ws.report.notes.begin(), ws.report.notes.end(),
                        "Includes pay before Tallyworth entered on the employees' pages."),
              ws.report.notes.end());
    const Report abel = single(2026, before);
    EXPECT_DOUBLE_EQ(kv_money(abel.sections[0], "1  Wages, tips, other comp."), 3850.00);
    EXPECT_DOUBLE_EQ(kv_money(abel.sections[0], "12 D  401(k) deferrals"), 150.00);
    const Report moss = single(2026, cities);
    EXPECT_DOUBLE_EQ(kv_money(moss.sections[0], "19 Local income tax (locality 2)"), 7.00);
    EXPECT_EQ(kv_text(moss.sections[0], "20 Locality name (locality 2)"), "LANSING");
    const Report ann = single(2026, there);
    EXPECT_DOUBLE_EQ(kv_money(ann.sections[0], "1  Wages, tips, other comp."), 1500.65);
    EXPECT_EQ(ann.sections[0].heading, "Ann Reyes-Hart  |  SSN XXX-XX-5555") << "paid last";
    ASSERT_TRUE(ws.w3_deferred_comp);
    // 200.00 of Zorn's and 150.00 of Abel's 401(k), 50.00 of it from paychecks and 100.00 from
    // earlier pay, plus 100.00 of Roth 401(k).
    EXPECT_DOUBLE_EQ(*ws.w3_deferred_comp, 450.00) << "401(k) 350.00 and Roth 401(k) 100.00";
    // The W-3's own box 12a row is that total, not code D's alone.
    EXPECT_DOUBLE_EQ(
        kv_money(*section(ws.report, W3),
                 "12a Deferred compensation (codes D, E, F, G, H, S, Y, AA, BB and EE)"),
        450.00);
}

// One employee's W-2 names the employer's year figures in its notes (the W-3's tips and box 12
// codes), kept between calls: every change of the year's pay or of who the people are shows on
// the next copy, as on the worksheet made then.
TEST_F(W2Cases, OneEmployeesNotesFollowEveryChangeOfTheYear) {
    const std::int64_t ann = person(cid, "Ann", "Lake", "444-55-0001");
    const std::int64_t bo = person(cid, "Bo", "Marsh", "444-55-0002");
    const auto spring = run(cid, "2026-04-03");
    line(spring, ann, {{"gross", 1000}, {"fit_wages", 1000}, {"tips_cash", 40}, {"ss_tips", 40}});
    line(spring, bo, {{"gross", 900}, {"fit_wages", 900}});
    // Asks for the single copy first, so it can't lean on a worksheet made for the same state just
    // before, and then compares it with one. The check is an EXPECT because an ASSERT can't be
    // used in a lambda that returns a value.
    const auto notes_now = [&] {
        const auto mine = single(2026, ann).notes;
        EXPECT_EQ(mine, sheet(2026).report.notes);
        return mine;
    };
    // Picks out the one note that carries the year's box 12 totals. An empty string when there is
    // none makes the searches below fail with an empty message instead of crashing.
    const auto w3 = [](const std::vector<std::string>& notes) {
        for (const auto& n : notes)
            if (n.rfind("W-3: ", 0) == 0)
                return n;
        return std::string();
    };
    const auto first = notes_now();
    // Asked twice with nothing changed, the kept figures must give the same notes as the first
    // reading.
    EXPECT_EQ(notes_now(), first) << "the same year twice";

    // A new payroll gives Bo an HSA code.
    const auto fall = run(cid, "2026-10-02");
    line(fall, bo, {{"gross", 900}, {"fit_wages", 900}, {"ded_hsa", 30}});
    // The change is in Bo's pay, yet it must show in the notes on Ann's copy, because those quote
    // the employer's totals and not just her own.
    const auto with_hsa = notes_now();
    EXPECT_NE(with_hsa, first);
    EXPECT_NE(w3(with_hsa).find("W 30.00"), std::string::npos) << w3(with_hsa);

    // Bo's new name sorts him first: his code comes first among the year's codes.
    conn_.execute("UPDATE employees SET last_name='Adams' WHERE id=?", {bo});
    // No amount has changed, just the order of the people: Adams sorts before Lake, so Bo's W
    // comes ahead of Ann's TP. Kept figures tied to pay alone would miss this.
    const auto renamed = notes_now();
    EXPECT_NE(renamed, with_hsa);

    // The fall payroll figured again: its lines replaced by new ones.
    conn_.execute("DELETE FROM pay_lines WHERE run_id=?", {fall});
    line(fall, bo, {{"gross", 900}, {"fit_wages", 900}, {"ded_hsa", 45}});
    const auto refigured = notes_now();
    EXPECT_NE(w3(refigured).find("W 45.00"), std::string::npos) << w3(refigured);

    // Voided, it counts no more; pay before this program is read afresh.
    conn_.execute("UPDATE payroll_runs SET status='void' WHERE id=?", {fall});
    // Equal to the very first notes although Bo is now called Adams: with his HSA gone the year
    // has the single code TP, and the order of names no longer matters.
    EXPECT_EQ(notes_now(), first);
    conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, "
                  "through_date, gross, fit_wages, ded_hsa) VALUES (?, ?, 2026, 1, 0, "
                  "'2026-03-31', 500, 500, 12)",
                  {cid, bo});
    const auto before = notes_now();
    EXPECT_NE(w3(before).find("W 12.00"), std::string::npos) << w3(before);
    // An update in place: the row count and the date of the earlier pay stay as they were, and one
    // amount moves from 12 to 13.
    conn_.execute("UPDATE prior_wages SET ded_hsa=13 WHERE employee_id=?", {bo});
    EXPECT_NE(w3(notes_now()).find("W 13.00"), std::string::npos);
}

// What the W-2 pages keep between views (the worksheet's report, the notes of records sharing
// an SSN under unlike names, the names too long for the W-2 file) is asked again after every
// commit: each view after one shows what was committed.
TEST_F(W2Cases, WhatTheW2PagesKeepFollowsEveryCommit) {
    const std::int64_t sister = add_company("Harbor Catering", "38-7654321");
    const std::int64_t ann = person(cid, "Ann", "Reyes", "333-44-5555", "9 Old Rd");
    // The sister's record starts with the same name but an SSN of its own, so at first there are
    // two people and no conflict to report.
    const std::int64_t other = person(sister, "Ann", "Reyes", "333-44-7777", "5 New Ave");
    const auto spring = run(cid, "2026-03-06");
    line(spring, ann, {{"gross", 1000}, {"fit_wages", 1000}});
    line(run(sister, "2026-04-03"), other, {{"gross", 500}, {"fit_wages", 500}});
    // Each of these three helpers reads the company row again, so from one view to the next
    // nothing but the database can differ.
    const auto report = [&] {
        company = *db::get_company(conn_, cid);
        return golden_text(w2_w3_report(conn_, company, 2026));
    };
    const auto conflicts = [&] {
        company = *db::get_company(conn_, cid);
        return ssn_name_conflicts(conn_, company, 2026);
    };
    const auto too_long = [&] {
        company = *db::get_company(conn_, cid);
        return w2forms::fit_warnings(conn_, company, "Pat Lee", 2026);
    };
    const auto in = [](const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    };
    const auto said = [](const std::vector<std::string>& all, const std::string& part) {
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& s) { return s.find(part) != std::string::npos; });
    };
    const std::string first = report();
    EXPECT_EQ(report(), first) << "asked again with nothing committed";
    EXPECT_TRUE(in(first, "1000")) << first;
    EXPECT_TRUE(conflicts().empty());
    EXPECT_TRUE(too_long().empty());
    // The kept report must be the same text as the report inside a worksheet made directly.
    EXPECT_EQ(golden_text(w2_w3(conn_, company, 2026).report), first);

    // A payroll's lines figured again, the sister's record given Ann's SSN under another name,
    // and an address too long for SSA's field: each commit shows on the next view.
    conn_.execute("DELETE FROM pay_lines WHERE run_id=?", {spring});
    line(spring, ann, {{"gross", 1234.56}, {"fit_wages", 1234.56}});
    EXPECT_TRUE(in(report(), "1234.56")) << report();
    // Both columns change in one step because the note needs both: the same SSN, and names that
    // are unlike. Records of one SSN under one name are simply joined without a word.
    conn_.execute("UPDATE employees SET ssn='333-44-5555', last_name='Hart' WHERE id=?", {other});
    EXPECT_TRUE(said(conflicts(), "XXX-XX-5555")) << "the records now share one SSN";
    EXPECT_TRUE(in(report(), "Hart")) << report();
    conn_.execute("UPDATE employees SET address='12345 North Long Meadow Lane'");
    EXPECT_TRUE(said(too_long(), "street address")) << "the address now passes its field";
    // The company's own row as a caller hands it, changed but not written, is asked apart.
    company = *db::get_company(conn_, cid);
    // The copy is changed in memory and the table is not, so no commit announces the difference.
    // What is kept has to depend on the row that is passed in, or these two views would show the
    // stored name.
    db::Row renamed = company;
    renamed.at("name") = std::string("Harbor Cafe of Holland Township and the Lakeshore Area Ltd");
    EXPECT_TRUE(said(w2forms::fit_warnings(conn_, renamed, "Pat Lee", 2026), "company's name"));
    EXPECT_TRUE(in(golden_text(w2_w3_report(conn_, renamed, 2026)), "Lakeshore"));
}

} // namespace
} // namespace tw::reports

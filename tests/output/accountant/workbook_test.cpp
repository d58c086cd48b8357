// The accountant's workbook: five sheets of a set of finished payrolls, checked cell by cell
// against figures worked by hand, then opened as a locked workbook by our own reader and by
// LibreOffice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <pugixml.hpp>
#include <set>

#include "core/zip_memory.hpp"
#include "output/accountant/workbook.hpp"
#include "output/xlsx/xlsx_export.hpp"
#include "support/outside_tools.hpp"
#include "support/temp_folder.hpp"
#include "workbook_fixture.hpp"

namespace tw {
namespace {

namespace acc = accountant;
using reports::CellRow;
using testing::D;
using testing::expect_cells;
using testing::I;
using testing::S;

// Runs the workbook builder over the fixture's database. A test first stores its payrolls, then
// asks sheets() for the five sheets and reads single tables out of them with section();
// expect_cells compares a row by kind as well as by value, so an empty text and a zero amount are
// different results.
class Workbook : public testing::AccountantBooks {
protected:
    // The company and the runs are read from the database on each call, so a test's changes must
    // come before it. AsIs goes with the entries because they already carry account names, not
    // keys; the test of the company's own names therefore calls workbook_reports itself.
    std::vector<acc::Sheet> sheets(const std::vector<std::int64_t>& ids, bool full_ssn = false,
                                   const std::vector<acc::JournalEntry>& entries = {}) {
        return acc::workbook_reports(conn_, company(), runs(ids), "March 2026", full_ssn, entries,
                                     acc::AsIs());
    }
    // Returns a reference into s, so s must outlive it: keep the sheets in a variable first. Sheet
    // numbers start at 0, and k matters for the tax sheet, which has two tables (0 by tax, 1 by
    // payroll). A wrong number throws through at() instead of reading past the end.
    static const reports::Section& section(const std::vector<acc::Sheet>& s, std::size_t sheet,
                                           std::size_t k = 0) {
        return s.at(sheet).second.sections.at(k);
    }
};

TEST_F(Workbook, NoPayrollsGiveFiveSheetsWithZeroTotals) {
    const auto s = sheets({});
    ASSERT_EQ(s.size(), 5u);
    const char* titles[] = {"Payroll register", "Tax liabilities", "Deductions", "Employer cost",
                            "Journal entries"};
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(s[k].first, titles[k]);
        EXPECT_EQ(s[k].second.title, titles[k]);
        EXPECT_EQ(s[k].second.subtitle, "March 2026");
        EXPECT_EQ(s[k].second.company.name, "Maple Street Bakery");
        EXPECT_EQ(s[k].second.generated, s[0].second.generated) << "one time for all five";
        EXPECT_TRUE(s[k].second.notes.empty());
    }
    EXPECT_EQ(s[0].second.generated.size(), 16u) << "YYYY-MM-DD HH:MM";

    const auto& reg = section(s, 0);
    EXPECT_EQ(reg.heading, "Every paycheck");
    // Fifteen columns: Reimbursements is absent, as no paycheck has one.
    EXPECT_EQ(reg.columns, (std::vector<std::string>{"Pay date", "Payroll #", "Employee", "SSN",
                                                     "Hours", "Gross", "Fed WH", "Soc Sec",
                                                     "Medicare", "MI WH", "City WH", "Deductions",
                                                     "Net pay", "Direct deposit", "Check"}));
    EXPECT_TRUE(reg.rows.empty());
    // Text columns total to an empty text and amount columns to a real 0, which keeps the totals
    // row as wide as the columns.
    expect_cells(*reg.totals, {S("TOTAL"), S(""), S(""), S(""), D(0), D(0), D(0), D(0), D(0), D(0),
                               D(0), D(0), D(0), D(0), D(0)});

    const auto& by_tax = section(s, 1, 0);
    // The seven taxes are fixed rows, listed at zero even without payrolls, unlike the rows by
    // payroll, employee or entry, which are then absent.
    ASSERT_EQ(by_tax.rows.size(), 7u);
    for (const auto& r : by_tax.rows)
        for (std::size_t j = 1; j <= 3; ++j)
            EXPECT_EQ(std::get<double>(r.at(j)), 0.0);
    expect_cells(*by_tax.totals, {S("TOTAL"), D(0), D(0), D(0), S("")});
    EXPECT_TRUE(section(s, 1, 1).rows.empty());
    expect_cells(*section(s, 1, 1).totals,
                 {S("TOTAL"), S(""), D(0), D(0), D(0), D(0), D(0), D(0), D(0), D(0)});
    EXPECT_TRUE(section(s, 2).rows.empty());
    EXPECT_TRUE(section(s, 3).rows.empty());
    EXPECT_TRUE(section(s, 4).rows.empty());
    expect_cells(*section(s, 4).totals, {S("TOTAL"), S(""), S(""), D(0), D(0), S("")});
}

TEST_F(Workbook, ThreePayrollsGiveTheWorkedFigures) {
    three_payrolls();
    const auto s = sheets({r1, r2, r3});
    // Only the register marks the payroll number this way; the by-payroll table further down shows
    // the bare number of the same run.
    const std::string old = std::to_string(r3) + " (old program)";
    // The last name comes first in the cell, so Eve's whole text would begin with "=" and gets the
    // apostrophe in front.
    const std::string eve_name = std::string("'") + FORMULA_NAME + ", Eve";

    // every sheet carries the old program's note
    for (const auto& [name, rep] : s)
        EXPECT_EQ(rep.notes, std::vector<std::string>{acc::OLD_PROGRAM_NOTE}) << name;

    // Register: by pay date, payroll, last and first name; Reimbursements after Deductions.
    const auto& reg = section(s, 0);
    // One column more than usual, because Ann's March 13 paycheck has a reimbursement of 12.50.
    // The paychecks without one show 0 there.
    ASSERT_EQ(reg.columns.size(), 16u);
    EXPECT_EQ(reg.columns[11], "Deductions");
    EXPECT_EQ(reg.columns[12], "Reimbursements");
    EXPECT_EQ(reg.columns[13], "Net pay");
    // Five paychecks in three payrolls. Ben comes before Ann on March 6 although her line was
    // stored first, since Alvarez sorts before Novak. His employee number is only spaces and so is
    // left out of his name.
    ASSERT_EQ(reg.rows.size(), 5u);
    // Hours 40.125 + 2.25 = 42.375 -> 42.38; Medicare 14.50 + 0.45 = 14.95
    const std::vector<CellRow> want = {
        {S("2026-03-06"), S(std::to_string(r1)), S("Alvarez, Ben"), S("XXX-XX-4321"), D(20), D(400),
         D(20), D(24.8), D(5.8), D(17), D(0), D(0), D(0), D(332.4), D(0), D(332.4)},
        {S("2026-03-06"), S(std::to_string(r1)), S("Novak, Ann (#1042)"), S("XXX-XX-6701"),
         D(42.38), D(1000), D(80), D(62), D(14.95), D(42.5), D(0.004), D(50), D(0), D(750), D(750),
         D(0)},
        {S("2026-03-13"), S(std::to_string(r2)), S(eve_name), S("XXX-XX-0003"), D(10), D(150), D(0),
         D(9.3), D(2.18), D(6.38), D(0), D(0), D(0), D(132.14), D(0), D(132.14)},
        {S("2026-03-13"), S(std::to_string(r2)), S("Novak, Ann (#1042)"), S("XXX-XX-6701"), D(40),
         D(1000), D(80), D(62), D(14.5), D(42.5), D(0.004), D(50), D(12.5), D(762.5), D(762.5),
         D(0)},
        {S("2026-03-20"), S(old), S("Novak, Ann (#1042)"), S("XXX-XX-6701"), D(40), D(1000), D(80),
         D(62), D(14.5), D(42.5), D(0.004), D(50), D(0), D(750), D(750), D(0)},
    };
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("register row " + std::to_string(i));
        // expect_cells allows a difference below 0.0005, so the 0.004 of city tax is really
        // expected unrounded in the rows, while unrounded hours of 42.375 would fail against
        // 42.38.
        expect_cells(reg.rows[i], want[i]);
    }
    // city tax 0.012 in all -> 0.01
    expect_cells(*reg.totals,
                 {S("TOTAL"), S(""), S(""), S(""), D(152.38), D(3550), D(260), D(220.1), D(51.93),
                  D(150.88), D(0.01), D(150), D(12.5), D(2727.04), D(2262.5), D(464.54)});

    // Tax liabilities by tax: summed over every line, then rounded.
    const auto& by_tax = section(s, 1, 0);
    EXPECT_EQ(by_tax.heading, "By tax");
    // Each row is employee part, employer part, both together and the agency. Additional Medicare
    // has no employer part: the employees' 51.93 is 51.48 + 0.45, against 51.48 for the employer.
    // City tax is 3 x 0.004 = 0.012, rounded to 0.01.
    const std::vector<CellRow> taxes = {
        {S("Federal income tax"), D(260), D(0), D(260), S("IRS (Form 941)")},
        {S("Social Security"), D(220.1), D(220.1), D(440.2), S("IRS (Form 941)")},
        {S("Medicare (incl. Additional)"), D(51.93), D(51.48), D(103.41), S("IRS (Form 941)")},
        {S("FUTA"), D(0), D(21.3), D(21.3), S("IRS (Form 940)")},
        {S("Michigan income tax"), D(150.88), D(0), D(150.88), S("Michigan Treasury (5080/5081)")},
        {S("City income tax"), D(0.01), D(0), D(0.01), S("City / Michigan Treasury")},
        {S("Michigan UIA"), D(0), D(95.85), D(95.85), S("Michigan UIA (UIA 1028)")},
    };
    ASSERT_EQ(by_tax.rows.size(), taxes.size());
    for (std::size_t i = 0; i < taxes.size(); ++i)
        expect_cells(by_tax.rows[i], taxes[i]);
    // EE 260 + 220.10 + 51.48 + 0.45 + 150.88 + 0.01; ER 220.10 + 51.48 + 21.30 + 95.85
    expect_cells(*by_tax.totals, {S("TOTAL"), D(682.92), D(388.73), D(1071.65), S("")});

    // By payroll: each payroll's own rounded totals, so the city's 0.004s round away.
    const auto& by_run = section(s, 1, 1);
    EXPECT_EQ(by_run.heading, "By payroll");
    ASSERT_EQ(by_run.rows.size(), 3u);
    // After the gross, Social Security and Medicare hold both parts together: (62.00 + 24.80) x 2
    // = 173.60, and 14.50 x 2 + 5.80 x 2 + 0.45 = 41.05.
    expect_cells(by_run.rows[0], {S("2026-03-06"), S(std::to_string(r1)), D(1400), D(100), D(173.6),
                                  D(41.05), D(59.5), D(0), D(8.4), D(37.8)});
    expect_cells(by_run.rows[1], {S("2026-03-13"), S(std::to_string(r2)), D(1150), D(80), D(142.6),
                                  D(33.36), D(48.88), D(0), D(6.9), D(31.05)});
    expect_cells(by_run.rows[2], {S("2026-03-20"), S(std::to_string(r3)), D(1000), D(80), D(124),
                                  D(29), D(42.5), D(0), D(6), D(27)});
    // The city total is 0.00 here and 0.01 in the table by tax: this one adds the rounded
    // payrolls, the other rounds once at the end. The totals of the two tables can therefore
    // differ by a cent.
    expect_cells(*by_run.totals, {S("TOTAL"), S(""), D(3550), D(260), D(440.2), D(103.41),
                                  D(150.88), D(0), D(21.3), D(95.85)});

    // Deductions and employer cost: one row per employee, in order of first paycheck; Ann's
    // employer HSA of 0.004 a paycheck is rounded after each and stays 0.00.
    const auto& ded = section(s, 2);
    EXPECT_EQ(ded.heading, "Deductions by employee");
    // Ben and Eve have no deductions and still get a row of zeros. Ann's row adds three paychecks:
    // 3 x 40.00 = 120.00 and 3 x 10.00 = 30.00, in all 150.00.
    ASSERT_EQ(ded.rows.size(), 3u);
    expect_cells(ded.rows[0], {S("Alvarez, Ben"), S("XXX-XX-4321"), D(0), D(0), D(0), D(0), D(0),
                               D(0), D(0), D(0), D(0), D(0)});
    expect_cells(ded.rows[1], {S("Novak, Ann (#1042)"), S("XXX-XX-6701"), D(120), D(0), D(0), D(0),
                               D(0), D(30), D(0), D(0), D(0), D(150)});
    expect_cells(ded.rows[2], {S(eve_name), S("XXX-XX-0003"), D(0), D(0), D(0), D(0), D(0), D(0),
                               D(0), D(0), D(0), D(0)});
    expect_cells(*ded.totals, {S("TOTAL"), S(""), D(120), D(0), D(0), D(0), D(0), D(30), D(0), D(0),
                               D(0), D(150)});

    const auto& cost = section(s, 3);
    EXPECT_EQ(cost.heading, "What each employee cost the business");
    ASSERT_EQ(cost.rows.size(), 3u);
    expect_cells(cost.rows[0], {S("Alvarez, Ben"), S("XXX-XX-4321"), D(400), D(24.8), D(5.8),
                                D(2.4), D(10.8), D(0), D(443.8)});
    // The last cell is gross plus the employer's taxes and HSA: 3,000.00 + 186.00 + 43.50 + 18.00
    // + 81.00 + 0.00 = 3,328.50. The reimbursement of 12.50 is not part of it.
    expect_cells(cost.rows[1], {S("Novak, Ann (#1042)"), S("XXX-XX-6701"), D(3000), D(186), D(43.5),
                                D(18), D(81), D(0), D(3328.5)});
    expect_cells(cost.rows[2], {S(eve_name), S("XXX-XX-0003"), D(150), D(9.3), D(2.18), D(0.9),
                                D(4.05), D(0), D(166.43)});
    expect_cells(*cost.totals, {S("TOTAL"), S(""), D(3550), D(220.1), D(51.48), D(21.3), D(95.85),
                                D(0), D(3938.73)});
}

TEST_F(Workbook, FullSsnsShowOnEveryOneOfTheThreeSheets) {
    three_payrolls();
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full" : "masked");
        const auto s = sheets({r1}, full);
        // Ben's SSN is stored without dashes and Ann's with them; both forms must come out alike,
        // masked or full.
        const std::string ben_ssn = full ? "987-65-4321" : "XXX-XX-4321";
        const std::string ann_ssn = full ? "123-45-6701" : "XXX-XX-6701";
        EXPECT_EQ(std::get<std::string>(section(s, 0).rows[0][3]), ben_ssn);
        EXPECT_EQ(std::get<std::string>(section(s, 0).rows[1][3]), ann_ssn);
        // The deductions and employer cost sheets have the SSN in the second column, the register
        // in the fourth. Ben is first in all three.
        for (std::size_t sheet : {2u, 3u}) {
            EXPECT_EQ(std::get<std::string>(section(s, sheet).rows[0][1]), ben_ssn);
            EXPECT_EQ(std::get<std::string>(section(s, sheet).rows[1][1]), ann_ssn);
        }
    }
}

TEST_F(Workbook, NoReimbursementAnywhereKeepsFifteenColumnsAndNoNote) {
    three_payrolls();
    // The database still holds the payroll with the reimbursement and the one from the old
    // program. Only the runs asked for decide on the extra column and the note.
    const auto s = sheets({r1});
    EXPECT_EQ(section(s, 0).columns.size(), 15u);
    EXPECT_EQ(section(s, 0).columns[12], "Net pay");
    // The rows must lose the cell together with the heading, or the amounts after it would stand
    // under the wrong column.
    EXPECT_EQ(section(s, 0).rows[0].size(), 15u);
    for (const auto& [name, rep] : s)
        EXPECT_TRUE(rep.notes.empty()) << name << ": no old-program payroll among the lines";
}

TEST_F(Workbook, TheJournalSheetListsTheGivenEntriesAsTheyAre) {
    const std::vector<acc::JournalEntry> entries = {
        {"2026-03-06",
         "PR-1",
         "Payroll #1, 03/01/2026 - 03/06/2026",
         {{"Payroll Expenses:Wages", 1400, 0}, {"Payroll Checking", 0, 1400}},
         {}},
        // a reversal, and an account name saved before such names were refused
        {"2026-03-31",
         "PR-2-VOID",
         "Reverses payroll #2 (voided)",
         {{"Payroll Checking", 100.05, 0}, {FORMULA_NAME, 0, 100.05}},
         {}},
    };
    // No runs are given, so whatever the journal sheet shows can come only from these entries.
    const auto s = sheets({}, false, entries);
    const auto& j = section(s, 4);
    EXPECT_EQ(j.heading, "One entry per payroll (dated the pay date)");
    EXPECT_EQ(j.columns, (std::vector<std::string>{"Date", "Journal no.", "Account", "Debit",
                                                   "Credit", "Memo"}));
    // One row per account line, two for each entry, with the entry's date, number and memo
    // repeated on both.
    ASSERT_EQ(j.rows.size(), 4u);
    // The unused side is an empty text, not a zero amount.
    expect_cells(j.rows[0], {S("2026-03-06"), S("PR-1"), S("Payroll Expenses:Wages"), D(1400),
                             S(""), S("Payroll #1, 03/01/2026 - 03/06/2026")});
    expect_cells(j.rows[1], {S("2026-03-06"), S("PR-1"), S("Payroll Checking"), S(""), D(1400),
                             S("Payroll #1, 03/01/2026 - 03/06/2026")});
    expect_cells(j.rows[3], {S("2026-03-31"), S("PR-2-VOID"), S(std::string("'") + FORMULA_NAME),
                             S(""), D(100.05), S("Reverses payroll #2 (voided)")});
    // 1,400.00 + 100.05 on each side. A reversal adds to both totals and is not subtracted.
    expect_cells(*j.totals, {S("TOTAL"), S(""), S(""), D(1500.05), D(1500.05), S("")});
    // the other sheets still come from the runs: none here
    EXPECT_TRUE(section(s, 0).rows.empty());
}

TEST_F(Workbook, WithoutEntriesTheJournalSheetBooksTheRunsUnderTheCompanysNames) {
    three_payrolls();
    // Must be stored before company() is called below, since the names travel in the row it reads.
    // The JSON names the wages alone; the other accounts still have to get a name.
    conn_.execute("UPDATE companies SET gl_accounts = ? WHERE id = ?",
                  {std::string(R"({"wages": "6000 Wages"})"), cid});
    conn_.commit();
    const auto s = acc::workbook_reports(conn_, company(), runs({r1, r2}), "March 2026");
    const auto& j = section(s, 4);
    ASSERT_FALSE(j.rows.empty());
    // the first line of the first entry: the wages of March 6, $1,000.00 + $400.00
    const auto& first = j.rows.front();
    EXPECT_EQ(first[0], S("2026-03-06"));
    EXPECT_EQ(first[1], S("PR-" + std::to_string(r1)));
    EXPECT_EQ(first[2], S("6000 Wages"));
    expect_cells({first[3], first[4]}, {D(1400), S("")});
    // two entries, each balanced, every account named
    std::set<std::string> numbers;
    // A payroll takes several rows under one number, so the distinct numbers count the entries.
    for (const auto& r : j.rows)
        numbers.insert(std::get<std::string>(r[1]));
    EXPECT_EQ(numbers.size(), 2u);
    // Account keys such as er_taxes hold an underscore, so finding one would mean that a key
    // reached the sheet untranslated.
    for (const auto& r : j.rows)
        EXPECT_EQ(std::get<std::string>(r[2]).find('_'), std::string::npos) << "a name, no key";
    // An exact comparison of the two doubles, with no tolerance.
    EXPECT_EQ(std::get<double>((*j.totals)[3]), std::get<double>((*j.totals)[4])) << "balanced";
}

TEST(WorkbookCells, EveryTextLosesControlCharactersAndNeverStartsAFormula) {
    // A tab, CR or LF becomes a space and other control characters are dropped, of an escape
    // sequence only its first character. U+0085 goes with both its bytes, while the two bytes of
    // an accented letter stay. The check for a formula runs on what is left, and an empty text
    // gets no apostrophe.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Novak, Ann", "Novak, Ann"},
        {"Ann\tMarie", "Ann Marie"},
        {"two\r\nlines", "two  lines"},
        {"bell\x07", "bell"},
        {"\x1b[31mred", "[31mred"},
        {"next\xc2\x85line", "nextline"}, // U+0085, a C1 control
        {"Ren\xc3\xa9\x7f", "Ren\xc3\xa9"},
        {"=HYPERLINK(\"http://evil.example\")", "'=HYPERLINK(\"http://evil.example\")"},
        {"+1 555 0100", "'+1 555 0100"},
        {"-5", "'-5"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\x01=1+1", "'=1+1"}, // a control character doesn't hide the formula
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(acc::clean_cell(c.in), c.out) << c.in;
}

TEST(WorkbookCells, TheSsnCellIsMaskedUnlessFullIsAsked) {
    // A stored "12" has too few digits to mask, so the masked cell stays empty instead of showing
    // them; asked for in full, it is shown as stored. A null gives an empty cell either way.
    const struct {
        db::Value stored;
        bool full;
        const char* cell;
    } cases[] = {
        {std::string("123-45-6701"), false, "XXX-XX-6701"},
        {std::string("123456701"), true, "123-45-6701"},
        {std::string("123-45-6701"), true, "123-45-6701"},
        {std::string("12"), false, ""},
        {std::string("12"), true, "12"},
        {std::monostate{}, false, ""},
        {std::monostate{}, true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(acc::ssn_cell(c.stored, c.full), c.cell) << c.full;
}

// The text of each cell of a worksheet by its reference, and whether any cell is a formula.
struct SheetCells {
    std::map<std::string, std::string> text; // inline strings
    // Kept as the text written in the XML, so a test sees the exact digits stored, such as 42.38.
    std::map<std::string, std::string> numbers;
    bool formula = false;
};

SheetCells read_sheet(const std::string& xml) {
    SheetCells out;
    pugi::xml_document doc;
    // An ASSERT would not compile in a function that returns a value. After a failed parse the
    // maps stay empty, and at() in the caller throws.
    EXPECT_TRUE(doc.load_string(xml.c_str()));
    // pugixml matches names as written, without resolving namespaces, so a plain "c" finds the
    // cells under the worksheet's default namespace.
    for (const auto& c : doc.select_nodes("//c")) {
        const auto node = c.node();
        const std::string ref = node.attribute("r").value();
        if (node.child("f"))
            out.formula = true;
        // A cell with neither an inline text nor a value is left out of both maps.
        if (std::string(node.attribute("t").value()) == "inlineStr")
            out.text[ref] = node.child("is").child("t").text().get();
        else if (node.child("v"))
            out.numbers[ref] = node.child("v").text().get();
    }
    return out;
}

TEST_F(Workbook, ALockedWorkbookOpensWithItsPasswordAndHoldsNoFormula) {
    three_payrolls();
    const auto s = sheets({r1, r2, r3});
    const std::string locked = acc::locked_workbook(s, "twelve chars!");
    EXPECT_EQ(locked.substr(0, 8), std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8));
    EXPECT_EQ(locked.find("Novak"), std::string::npos);
    // The two passwords differ in their last character only. The wrong one must throw, not return
    // unreadable bytes.
    EXPECT_THROW(xlsx_export::decrypt(locked, "twelve chars?"), xlsx_export::DecryptError);
    const std::string opened = xlsx_export::decrypt(locked, "twelve chars!");
    const zip_memory::Reader book(opened);
    // A missing part becomes an empty text, so the name checks below fail one by one with a clear
    // message.
    const std::string workbook = book.read("xl/workbook.xml", 1 << 20).value_or("");
    for (const char* name :
         {"Payroll register", "Tax liabilities", "Deductions", "Employer cost", "Journal entries"})
        EXPECT_NE(workbook.find(std::string("name=\"") + name + "\""), std::string::npos) << name;
    // The worksheet parts count from 1, the sheets of the builder from 0.
    for (int k = 1; k <= 5; ++k) {
        const auto cells = read_sheet(
            book.read("xl/worksheets/sheet" + std::to_string(k) + ".xml", 1 << 24).value_or(""));
        EXPECT_FALSE(cells.formula) << "sheet " << k;
        EXPECT_EQ(cells.text.at("A1"), "Maple Street Bakery");
        EXPECT_EQ(cells.text.at("A3"), "March 2026");
    }
    // The register: company, title, subtitle, a blank row, the heading, the columns, then the
    // paychecks; Eve's is the third, its name a text cell that starts with an apostrophe.
    const auto reg = read_sheet(book.read("xl/worksheets/sheet1.xml", 1 << 24).value_or(""));
    EXPECT_EQ(reg.text.at("C9"), std::string("'") + FORMULA_NAME + ", Eve");
    // Row 8 is Ann's paycheck of March 6; its stored number is already rounded, not 42.375 with a
    // format that shows two decimals.
    EXPECT_EQ(reg.numbers.at("E8"), "42.38");
    EXPECT_EQ(reg.text.at("A12"), "TOTAL");
    // Net pay is in column N, the fourteenth, because Reimbursements pushes it on by one. Five
    // paychecks from row 7 put the totals in row 12 and the note right below.
    EXPECT_EQ(reg.numbers.at("N12"), "2727.04");
    EXPECT_EQ(reg.text.at("A13"), std::string("Note: ") + acc::OLD_PROGRAM_NOTE);
}

// ---- LibreOffice, a reader of another maker ----

// The lines of a CSV file, each without the empty cells at its end (a sheet's lines are as wide
// as its widest section).
std::vector<std::string> lines_of(const std::string& text) {
    auto out = testing::text_lines(text);
    // By reference, so the lines themselves are cut. Empty cells a row really ends with go too:
    // the tax sheet's TOTAL row is expected without its blank agency cell. A comma inside a quoted
    // text is not at risk, as the line then ends with the quote.
    for (auto& l : out)
        while (!l.empty() && l.back() == ',')
            l.pop_back();
    return out;
}

TEST_F(Workbook, LibreOfficeOpensTheLockedWorkbookAndShowsTheWorkedFigures) {
    three_payrolls();
    testing::TempDir dir("tw-acc-libreoffice-");
    const std::string password = "correct horse battery";
    // The same file is converted twice, the second time with a wrong password. That refusal must
    // not count as a failure of the conversion; it shows only in the output that isn't there.
    testing::write_file(dir.file("book.xlsx"),
                        acc::locked_workbook(sheets({r1, r2, r3}), password));
    // Every sheet as CSV of the cells as shown (texts quoted, formulas as their results), one
    // file per sheet: <out>-<sheet name>.csv.
    const std::string failed =
        testing::calc_to_csv(dir,
                             {{dir.file("book.xlsx"), password, dir.file("out.csv")},
                              {dir.file("book.xlsx"), "wrong password", dir.file("wrong.csv")}},
                             testing::EVERY_SHEET);
    ASSERT_EQ(failed, "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("wrong-Payroll register.csv")))
        << "refused with a wrong password";

    const auto reg = lines_of(testing::read_file(dir.file("out-Payroll register.csv")));
    ASSERT_GE(reg.size(), 13u);
    EXPECT_EQ(reg[0], "\"Maple Street Bakery\"");
    // Index 6 is sheet row 7, the first paycheck after the six rows of headings.
    EXPECT_EQ(reg[6],
              "\"2026-03-06\",\"" + std::to_string(r1) +
                  "\",\"Alvarez, Ben\",\"XXX-XX-4321\",20.00,400.00,20.00,24.80,5.80,17.00,0.00,"
                  "0.00,0.00,332.40,0.00,332.40");
    // the formula-looking name is shown as the text it is, not run
    const std::string eve_row = "\"2026-03-13\",\"" + std::to_string(r2) +
                                "\",\"'=HYPERLINK(\"\"http://evil.example\"\"), Eve\",";
    // rfind with position 0 asks whether the line starts with this text. The name's own quotes are
    // doubled by the CSV.
    EXPECT_EQ(reg[8].rfind(eve_row, 0), 0u) << reg[8];
    // Amounts from a thousand up are shown with a separator, whose comma makes the CSV quote them.
    EXPECT_EQ(reg[11], "\"TOTAL\",,,,152.38,\"3,550.00\",260.00,220.10,51.93,150.88,0.01,150.00,"
                       "12.50,\"2,727.04\",\"2,262.50\",464.54");

    const auto tax = lines_of(testing::read_file(dir.file("out-Tax liabilities.csv")));
    ASSERT_GE(tax.size(), 14u);
    EXPECT_EQ(tax[8], "\"Medicare (incl. Additional)\",51.93,51.48,103.41,\"IRS (Form 941)\"");
    EXPECT_EQ(tax[13], "\"TOTAL\",682.92,388.73,\"1,071.65\"");

    const auto cost = lines_of(testing::read_file(dir.file("out-Employer cost.csv")));
    ASSERT_GE(cost.size(), 10u);
    EXPECT_EQ(cost[7], "\"Novak, Ann (#1042)\",\"XXX-XX-6701\",\"3,000.00\",186.00,43.50,18.00,"
                       "81.00,0.00,\"3,328.50\"");
}

TEST_F(Workbook, MoreThanNineHundredNinetyNinePayrollsAreAllReadInPayDateOrder) {
    // 1,005 payrolls, each later one paid a year earlier: the pay lines come in several
    // statements and are put back in pay-date order.
    constexpr int N = 1005;
    std::vector<std::int64_t> ids;
    for (int i = 0; i < N; ++i) {
        // The years run from 3100 down to 2096, so they keep four digits and the dates sort
        // correctly as text.
        const std::string pay = std::to_string(3100 - i) + "-01-01";
        const auto r = run(pay);
        // Only gross and net are set; the other amounts must read as zero in the totals below.
        line(r, ann, {{"gross", 1.01}, {"net", 1.01}});
        ids.push_back(r);
    }
    conn_.commit();
    const auto s = sheets(ids);
    const auto& reg = section(s, 0);
    ASSERT_EQ(reg.rows.size(), static_cast<std::size_t>(N));
    // The ids rise while the dates fall, so results joined statement by statement would break the
    // order. The ASSERT stops at the first pair out of place instead of reporting a thousand.
    for (std::size_t i = 1; i < reg.rows.size(); ++i)
        ASSERT_LE(std::get<std::string>(reg.rows[i - 1][0]), std::get<std::string>(reg.rows[i][0]))
            << "row " << i;
    // The payroll stored last is paid in 2096, before all the others.
    EXPECT_EQ(std::get<std::string>(reg.rows.front()[1]), std::to_string(ids.back()))
        << "the earliest paid";
    expect_cells(*reg.totals, {S("TOTAL"), S(""), S(""), S(""), D(0), D(1015.05), D(0), D(0), D(0),
                               D(0), D(0), D(0), D(1015.05), D(0), D(0)});
    EXPECT_EQ(section(s, 1, 1).rows.size(), static_cast<std::size_t>(N));
    ASSERT_EQ(section(s, 2).rows.size(), 1u);
    // 1,005 x 1.01 = 1,015.05, compared exactly: any drift from adding so many binary fractions
    // must have been rounded away.
    EXPECT_EQ(std::get<double>(section(s, 3).rows[0][2]), 1015.05);
}

} // namespace
} // namespace tw

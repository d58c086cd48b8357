// The payroll register and the writers that turn a report into a workbook or a PDF: figures worked
// by hand from the lines, golden files for the written documents.
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <pugixml.hpp>
#include <regex>
#include <sstream>

#include "output/pdf/report_pdf.hpp"
#include "output/reports/register.hpp"
#include "output/xlsx/report_workbook.hpp"
#include "support/golden.hpp"
#include "support/pdf_overlaps.hpp"
#include "support/pdf_text.hpp"
#include "support/test_db.hpp"

namespace tw {
namespace {

using tw::testing::expect_golden;
using tw::testing::slurp;

using testing::drawn_text;

using json = nlohmann::ordered_json;

// One member of a zip archive held in memory.
std::string zip_member(const std::string& bytes, const char* name) {
    zip_error_t err;
    zip_error_init(&err);
    // The 0 tells libzip not to free the buffer, so the source only borrows the string's memory
    // and bytes has to outlive the archive. It does here, since everything is closed before the
    // return.
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
    if (!z) {
        // A successful open hands the source over to the archive, which frees it on close. After a
        // failed open it still belongs to the caller, so it is freed here and nowhere else.
        if (src)
            zip_source_free(src);
        return "";
    }
    std::string out;
    // A member that isn't in the archive leaves out empty, the same result as bytes that are no
    // zip at all. Callers notice either one when the XML fails to load or a search finds nothing.
    if (zip_file_t* f = zip_fopen(z, name, 0)) {
        char buf[4096];
        zip_int64_t n;
        // zip_fread gives the number of bytes read, 0 at the end and -1 on an error, so the loop
        // stops on both. The count is passed to append because the data may hold zero bytes and
        // buf is not terminated.
        while ((n = zip_fread(f, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        zip_fclose(f);
    }
    zip_close(z);
    return out;
}

// Checks the sheet in two ways: the golden file pins the whole XML text, and the cell lookups
// below say which properties of it matter, so that a refreshed golden file can't quietly turn the
// amounts into text.
TEST(ReportWorkbook, AmountsStayNumbersAndTheSheetMatchesItsGoldenFile) {
    const std::string dir = TW_TEST_DATA_DIR "/xlsx/";
    const json report = json::parse(slurp(dir + "register-amounts-stay-numbers.json"));
    const std::string book = xlsx::report_workbook(report);
    // A zip archive with members starts with the letters PK, so this stops the test early if the
    // writer returned something other than a workbook.
    ASSERT_EQ(book.substr(0, 2), "PK");
    // the same report gives the same file
    EXPECT_EQ(book, xlsx::report_workbook(report));
    const std::string sheet = zip_member(book, "xl/worksheets/sheet1.xml");
    expect_golden(sheet, dir + "register-amounts-stay-numbers.sheet1.xml");

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(sheet.c_str()));
    // Finds a cell by its reference, such as B7, through XPath. When the sheet has no such cell
    // the result is an empty node, which tests as false, hence the check on the node before its
    // attributes are read.
    auto cell = [&](const char* ref) {
        return doc.select_node((std::string("//c[@r='") + ref + "']").c_str()).node();
    };
    // row 7 is Dana Reyes's line: the amounts are number cells holding the cents exactly
    for (const auto& [ref, value] :
         std::vector<std::pair<const char*, const char*>>{{"B7", "1234.5"},
                                                          {"C7", "987.65"},
                                                          {"B9", "1234.6"},
                                                          {"C9", "987.72"},
                                                          {"B13", "987.72"}}) {
        const auto c = cell(ref);
        ASSERT_TRUE(c) << ref;
        // pugixml gives "" for an attribute that isn't there. A cell without a t attribute is a
        // number by default in SpreadsheetML, so "" here means number cell.
        EXPECT_STREQ(c.attribute("t").value(), "") << ref << " is not a number cell";
        // The stored text is compared, not a parsed double: 1234.6 must be written as just that,
        // and a longer spelling of the nearest binary value would fail although it reads back as
        // the same number.
        EXPECT_STREQ(c.child("v").text().get(), value) << ref;
    }
    EXPECT_STREQ(cell("A7").attribute("t").value(), "inlineStr");
}

// A text cell is never a formula: every text is an inline string, whatever it looks like, and
// reads back exactly as given. Amounts below zero stay number cells.
TEST(ReportWorkbook, FormulaLookingTextReadsBackAsText) {
    const json report =
        json::parse(slurp(TW_TEST_DATA_DIR "/csv/register-formula-looking-names.json"));
    // The same rule for a report given as raw rows. The heading is row 1, so the text that looks
    // like a formula lands in A2, and the last row gives the plain text in A3 and the negative
    // number in B3.
    json raw = {{"title", "Hours"},
                {"raw_rows", json::array({json::array({"Employee", "Hours"}),
                                          json::array({"=HYPERLINK(\"http://example.test\")", 40}),
                                          json::array({"Lee Park", -2})})}};
    // One report with the cells to look at in it: a text that starts like a formula, an ordinary
    // text, and an amount below zero with the exact digits expected in the file.
    struct Case {
        const char* what;
        json report;
        const char* formula_ref;
        std::string formula_text;
        const char* plain_ref;
        const char* negative_ref;
        const char* negative;
    } cases[] = {
        {"report", report, "A7", "=HYPERLINK(\"http://example.test/pay\",\"Pay\")", "A13", "C9",
         "-12.5"},
        {"raw rows", raw, "A2", "=HYPERLINK(\"http://example.test\")", "A3", "B3", "-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string book = xlsx::report_workbook(c.report);
        pugi::xml_document sheet;
        ASSERT_TRUE(sheet.load_string(zip_member(book, "xl/worksheets/sheet1.xml").c_str()));
        // SpreadsheetML keeps a formula in an f element, so finding none anywhere in the sheet
        // covers the cells that are not looked up below too.
        EXPECT_FALSE(sheet.select_node("//f")) << "a cell holds a formula";
        auto cell = [&](const char* ref) {
            return sheet.select_node((std::string("//c[@r='") + ref + "']").c_str()).node();
        };
        const auto f = cell(c.formula_ref);
        ASSERT_TRUE(f);
        EXPECT_STREQ(f.attribute("t").value(), "inlineStr");
        // The parser undoes the XML escaping, so the quotes in the text are compared as the reader
        // of the workbook would see them.
        EXPECT_EQ(std::string(f.child("is").child("t").text().get()), c.formula_text);
        // An inline string keeps its text under is/t. A v element beside it would be a second
        // value for the same cell.
        EXPECT_FALSE(f.child("v"));
        const auto plain = cell(c.plain_ref);
        ASSERT_TRUE(plain);
        EXPECT_STREQ(plain.attribute("t").value(), "inlineStr");
        const auto n = cell(c.negative_ref);
        ASSERT_TRUE(n);
        EXPECT_STREQ(n.attribute("t").value(), "") << "not a number cell";
        EXPECT_STREQ(n.child("v").text().get(), c.negative);
    }
}

TEST(ReportWorkbook, RawRowsAreWrittenExactlyAsGiven) {
    const std::string dir = TW_TEST_DATA_DIR "/xlsx/";
    const json report = json::parse(slurp(dir + "raw-rows-exactly-as-given.json"));
    const std::string book = xlsx::report_workbook(report);
    EXPECT_EQ(book, xlsx::report_workbook(report));
    const std::string sheet = zip_member(book, "xl/worksheets/sheet1.xml");
    expect_golden(sheet, dir + "raw-rows-exactly-as-given.sheet1.xml");

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(sheet.c_str()));
    // Row 1 is the first given row: no company, title or section lines.
    EXPECT_EQ(doc.select_nodes("//row").size(), 4u);
    // The sheet ends with the fourth given row; nothing such as a totals or notes line is added in
    // column A below it.
    EXPECT_FALSE(doc.select_node("//c[@r='A5']"));
    auto cell = [&](const char* ref) {
        return doc.select_node((std::string("//c[@r='") + ref + "']").c_str()).node();
    };
    // Numbers (not booleans) are number cells; empty text and null are no cell at all.
    for (const char* ref : {"D2", "E2", "D3", "D4", "E4"})
        EXPECT_STREQ(cell(ref).attribute("t").value(), "") << ref;
    // This list, the number cells above and the missing cells below together cover columns A to E
    // of rows 2 to 4: 7 + 5 + 3 = 15 cells. A change to the fixture's rows has to keep the three
    // lists in step.
    for (const char* ref : {"A2", "B2", "C2", "B3", "A4", "B4", "C4"})
        EXPECT_STREQ(cell(ref).attribute("t").value(), "inlineStr") << ref;
    for (const char* ref : {"A3", "C3", "E3"})
        EXPECT_FALSE(cell(ref)) << ref;
    // Control characters go, tab, line feed and carriage return (as a character reference, which
    // XML readers keep) stay; "0042" stays text.
    for (const char* text :
         {">0042<", ">Dana Reyes<", ">Lee\tPark&#13;\nJr<", ">True<", ">False<", ">{\"a\":1}<"})
        EXPECT_NE(sheet.find(text), std::string::npos) << text << " in " << sheet;
    // Number formats are kept in the styles part of the workbook, not in the sheet, so the format
    // with thousands separators and two decimals has to be looked up there.
    const std::string styles = zip_member(book, "xl/styles.xml");
    EXPECT_NE(styles.find("formatCode=\"#,##0.00\""), std::string::npos);
    // Landscape, one page wide however many pages long.
    EXPECT_STREQ(doc.select_node("//pageSetup").node().attribute("orientation").value(),
                 "landscape");
    // A height of 0 sets no limit on the number of pages down. It takes effect only with the
    // fitToPage flag checked on the next line; without that flag the fit settings are ignored.
    EXPECT_STREQ(doc.select_node("//pageSetup").node().attribute("fitToHeight").value(), "0");
    EXPECT_STREQ(doc.select_node("//pageSetUpPr").node().attribute("fitToPage").value(), "1");
}

// The characters a sheet name may not hold become spaces, the ends are trimmed, and the name is
// cut at 31 characters. The cut counts characters, not bytes: the German title keeps 31
// characters, which are 33 bytes in UTF-8 because of its two ü. Its cut falls just after a space,
// and that space stays. A title with nothing left, or null, gives "Report".
TEST(ReportWorkbook, RawRowsSheetIsNamedFromTheTitle) {
    struct Case {
        // Kept as json rather than a string so that a null title can be one of the cases.
        json title;
        const char* name;
    } cases[] = {
        {"Hours 2026-11-16", "Hours 2026-11-16"},
        {"  a[b]c:d*e?f/g\\h  ", "a b c d e f g h"},
        {"Hours for the North location, week of 2026-11-16", "Hours for the North location, w"},
        {"Stundenübersicht für die Woche Nord", "Stundenübersicht für die Woche "},
        {"", "Report"},
        {" []:*?/\\ ", "Report"},
        {nullptr, "Report"},
        {"'Quoted'", "Report"}, // Excel refuses a name in apostrophes
    };
    for (const auto& c : cases) {
        json report = {{"raw_rows", json::array({json::array({"x"})})}, {"title", c.title}};
        const std::string wb = zip_member(xlsx::report_workbook(report), "xl/workbook.xml");
        // Both quotes are part of the text searched for, so the whole name has to match; a name
        // that merely starts with the expected one fails.
        EXPECT_NE(wb.find(std::string("<sheet name=\"") + c.name + "\""), std::string::npos)
            << c.name << "\n"
            << wb;
    }
}

TEST(ReportPdf, DrawsTheReportsTextsInOrder) {
    const std::string dir = TW_TEST_DATA_DIR "/pdf/";
    const json report = json::parse(slurp(dir + "register-two-lines.json"));
    const std::string pdf = pdf::render_report(report, "Tallyworth");
    ASSERT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_EQ(pdf, pdf::render_report(report, "Tallyworth")) << "no dates in the file";
    expect_golden(drawn_text(pdf), dir + "register-two-lines.txt");
}

TEST(ReportPdf, WrapsHeadingsWiderThanTheirColumn) {
    // Twelve columns on a landscape page leave each amount column little more than its widest
    // amount: headings like "Federal income tax" break over lines set on the rule ("Federal" /
    // "income tax"), where drawn on one line they ran into the next heading; the short ones sit
    // on the last line.
    const std::string dir = TW_TEST_DATA_DIR "/pdf/";
    const json report = json::parse(slurp(dir + "register-headings-wrapped.json"));
    const std::string pdf = pdf::render_report(report, "Tallyworth");
    expect_golden(drawn_text(pdf), dir + "register-headings-wrapped.txt");
    // A check of the page itself, apart from the golden file: whatever the accepted text is, no
    // word may be drawn over another. The words found are listed in the failure message.
    const auto found = testing::overlapping_words(pdf, "register-headings-wrapped");
    EXPECT_TRUE(found.empty()) << testing::joined(found);
}

// A draft payroll of one company with two pay lines, and a second company that owns no payroll.
// The tests change the lines by SQL and then build the register anew. They tell the lines apart by
// federal tax: fit = 80 is the line paid by check, fit <> 80 the one paid by direct deposit, so
// changing the 80.00 would break their updates.
class Register : public testing::EncryptedDb {
protected:
    std::int64_t company_ = 0, other_ = 0, run_ = 0;
    // Reads the row afresh on each call and dereferences the result unchecked, so it may be called
    // only after SetUp has inserted the company.
    db::Row company() { return *conn_.query_one("SELECT * FROM companies WHERE id=?", {company_}); }
    void SetUp() override {
        // The base class goes first, because the inserts below need its open connection.
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Maple Street Bakery')");
        company_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO companies (name) VALUES ('Other')");
        other_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status) VALUES (?, '2026-03-02', '2026-03-08', '2026-03-13', 'draft')",
                      {company_});
        // Each id is read straight after its own insert, since the next insert on the connection
        // replaces the last row id.
        run_ = conn_.last_insert_rowid();
        // Zed Young paid by check, Amy Baker by direct deposit; listed by last name.
        const std::vector<std::tuple<const char*, const char*, double, double, double, double,
                                     double, double, double, double, double, double, double>>
            lines = {
                // first, last, gross, fit, ss, medicare, mi, ded, net, dd, check, er_ss, suta
                {"Zed", "Young", 1000.00, 80.00, 62.00, 14.50, 42.50, 25.00, 776.00, 0, 776.00,
                 62.00, 27.00},
                {"Amy", "Baker", 850.55, 51.10, 52.73, 12.33, 36.15, 0, 698.24, 698.24, 0, 52.73,
                 22.96},
            };
        // Each net is worked from its line, for example 1000.00 - 80.00 - 62.00 - 14.50 - 42.50 -
        // 25.00 = 776.00. The lines go in against the order of last names, so the order expected
        // in the register can't come from the order of insertion.
        for (const auto& [first, last, gross, fit, ss, med, mi, ded, net, dd, check, er_ss, suta] :
             lines) {
            conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                          "?, ?)",
                          {company_, first, last});
            const auto emp = conn_.last_insert_rowid();
            // The Medicare amount is bound twice, as the employee's and as the employer's share,
            // which is why the tax totals count it twice.
            conn_.execute(
                "INSERT INTO pay_lines (run_id, employee_id, gross, fit, ss, medicare, "
                "mi_tax, total_deductions, net, dd_amount, check_amount, er_ss, "
                "er_medicare, suta) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {run_, emp, gross, fit, ss, med, mi, ded, net, dd, check, er_ss, med, suta});
        }
    }
    static json section(const json& rep, const std::string& heading) {
        for (const auto& s : rep["sections"])
            if (s["heading"] == heading)
                return s;
        // A heading that isn't in the report gives a null json and no failure here; it shows up in
        // the caller's checks on the columns, rows or totals.
        return json();
    }
    static double kv(const json& sec, const std::string& item) {
        for (const auto& r : sec["rows"])
            if (r[0] == item)
                return r[1].get<double>();
        // No amount looked up this way is expected to be negative, so -1 for a missing row makes
        // the caller's comparison fail.
        return -1;
    }
};

TEST_F(Register, LinesTotalsAndTaxesAddUpToTheCent) {
    const json rep = reports::to_json(reports::payroll_register(conn_, company(), run_));
    EXPECT_EQ(rep["title"], "Payroll Register");
    EXPECT_EQ(rep["subtitle"], "Run #" + std::to_string(run_) +
                                   "  |  Period 2026-03-02 to 2026-03-08  |  Pay date 2026-03-13  "
                                   "|  Status: DRAFT");
    const json pay = section(rep, "Employee pay");
    EXPECT_EQ(pay["columns"],
              json({"Employee", "Reg Hrs", "OT Hrs", "Sick Hrs", "Vac Hrs", "Hol Hrs", "Gross",
                    "Fed WH", "Soc Sec", "Medicare", "MI WH", "City WH", "Deductions", "Net Pay"}))
        << "no reimbursement column when no line pays one";
    // An assertion that ends the test, since the rows are indexed right after it.
    ASSERT_EQ(pay["rows"].size(), 2u);
    EXPECT_EQ(pay["rows"][0][0], "Baker, Amy");
    EXPECT_EQ(pay["rows"][1][0], "Young, Zed");
    // gross 1000.00 + 850.55; withheld 80.00 + 51.10; net 776.00 + 698.24
    EXPECT_EQ(pay["totals"][0], "TOTAL");
    // The totals line up with the columns: 0 is the label, 6 Gross, 7 Fed WH and 13 Net Pay, the
    // last of the fourteen.
    EXPECT_DOUBLE_EQ(pay["totals"][6].get<double>(), 1850.55);
    EXPECT_DOUBLE_EQ(pay["totals"][7].get<double>(), 131.10);
    EXPECT_DOUBLE_EQ(pay["totals"][13].get<double>(), 1474.24);
    EXPECT_TRUE(rep["notes"].empty());

    const json er = section(rep, "Employer taxes");
    const json er_total = er["totals"];
    EXPECT_DOUBLE_EQ(er_total[1].get<double>(), 114.73); // 62.00 + 52.73
    EXPECT_DOUBLE_EQ(er_total[2].get<double>(), 26.83);  // 14.50 + 12.33
    // The sum of the whole section: 114.73 + 26.83 + 27.00 + 22.96 = 191.52.
    EXPECT_DOUBLE_EQ(er_total[5].get<double>(), 191.52); // + UIA 27.00 + 22.96

    const json owed = section(rep, "Tax liability from this payroll");
    // income tax 131.10 + SS 114.73 twice + Medicare 26.83 twice
    EXPECT_DOUBLE_EQ(kv(owed, "Federal 941 deposit liability (FIT + SS + Medicare, both shares)"),
                     414.22);
    // 42.50 + 36.15 = 78.65.
    EXPECT_DOUBLE_EQ(kv(owed, "Michigan income tax withheld (Form 5080)"), 78.65);
    const json how = section(rep, "Payment method");
    // Direct deposit comes first, then checks; 698.24 + 776.00 is the 1474.24 of net pay above.
    EXPECT_DOUBLE_EQ(how["totals"][1].get<double>(), 698.24);
    EXPECT_DOUBLE_EQ(how["totals"][2].get<double>(), 776.00);
}

TEST_F(Register, PremiumCorrectionsAndWarningsOnlyWhenALineHasThem) {
    // Builds the register again from the database on each call, and returns the headings in report
    // order, so the comparison checks their order as well.
    auto headings = [&] {
        std::vector<std::string> out;
        const json rep = reports::to_json(reports::payroll_register(conn_, company(), run_));
        for (const auto& s : rep["sections"])
            out.push_back(s["heading"]);
        return out;
    };
    const std::vector<std::string> plain = {"Employee pay", "Employer taxes", "Payment method",
                                            "Tax liability from this payroll"};
    EXPECT_EQ(headings(), plain);
    // An overtime credit alone is listed, and takes away from gross.
    conn_.execute("UPDATE pay_lines SET hol_work_hours=8, hol_premium_pay=100.25, ot_credit=0");
    // The update before this one set both lines. This one leaves the fit = 80 line with its 8
    // holiday hours, no premium and a credit of 30, so the hours still total 16 while premium and
    // credit each come from a different line.
    conn_.execute("UPDATE pay_lines SET hol_premium_pay=0, ot_credit=30 WHERE fit = 80");
    // Corrections and warnings are read from the JSON text in the line's detail. One correction is
    // negative, so the total has to be a true sum: 40.5 - 10 = 30.5.
    conn_.execute(
        "UPDATE pay_lines SET detail=? WHERE fit = 80",
        {std::string(R"({"corrections":[{"text":"Hours of 03-01","amount":40.5},)"
                     R"({"text":"Mileage","amount":-10}],"warnings":["Check the rate"]})")});
    const json rep = reports::to_json(reports::payroll_register(conn_, company(), run_));
    const json prem = section(rep, "Holiday premium and overtime credit");
    ASSERT_EQ(prem["rows"].size(), 2u);
    EXPECT_DOUBLE_EQ(prem["rows"][1][4].get<double>(), -30.0) << "Young: a credit alone";
    // 100.25 - 0 and 0 - 30
    EXPECT_EQ(prem["totals"], json({"TOTAL", 16.0, 100.25, 30.0, 70.25}));
    const json corr = section(rep, "Corrections of earlier checks (in Gross)");
    ASSERT_EQ(corr["rows"].size(), 2u) << "two corrections, in list order";
    EXPECT_EQ(corr["rows"][0], json({"Young, Zed", "Hours of 03-01", 40.5}));
    EXPECT_EQ(corr["totals"], json({"TOTAL", "", 30.5}));
    const json warn = section(rep, "Warnings");
    EXPECT_EQ(warn["rows"], json::array({json::array({"Young, Zed", "Check the rate"})}));
    // Warnings are text with nothing to add up, so the section has no totals row at all, rather
    // than one of zeros.
    EXPECT_TRUE(warn["totals"].is_null());
}

TEST_F(Register, AReimbursementAddsItsColumnAndNoteOnce) {
    conn_.execute("UPDATE pay_lines SET reimburse=12.50 WHERE fit = 80");
    const json rep = reports::to_json(reports::payroll_register(conn_, company(), run_));
    const json pay = section(rep, "Employee pay");
    ASSERT_EQ(pay["columns"].size(), 15u);
    // The column goes in before Net Pay, which moves from 13 to 14. Code that reads net pay by
    // position has to allow for both layouts.
    EXPECT_EQ(pay["columns"][13], "Reimb.");
    EXPECT_DOUBLE_EQ(pay["rows"][0][13].get<double>(), 0.0) << "Baker pays none";
    EXPECT_DOUBLE_EQ(pay["rows"][1][13].get<double>(), 12.5);
    EXPECT_DOUBLE_EQ(pay["totals"][13].get<double>(), 12.5);
    ASSERT_EQ(rep["notes"].size(), 1u);
    // Reimbursements that cancel out still show the column.
    conn_.execute("UPDATE pay_lines SET reimburse=-12.50 WHERE fit <> 80");
    // The two lines now hold 12.50 and -12.50, a total of 0.00, so the column can't be decided by
    // looking at the total.
    EXPECT_EQ(section(reports::to_json(reports::payroll_register(conn_, company(), run_)),
                      "Employee pay")["columns"]
                  .size(),
              15u);
}

TEST_F(Register, HoursTotalToHundredthsAndAdditionalMedicareIsInMedicare) {
    conn_.execute("UPDATE pay_lines SET reg_hours=7.3333, medicare=145, addl_medicare=9");
    const json rep = reports::to_json(reports::payroll_register(conn_, company(), run_));
    const json pay = section(rep, "Employee pay");
    // Twice 7.3333 is 14.6666, shown as 14.67. Rounding each line first would give 7.33 + 7.33 =
    // 14.66, so the sum has to be rounded after adding.
    EXPECT_DOUBLE_EQ(pay["totals"][1].get<double>(), 14.67);
    // 145 + 9 = 154, in the one Medicare column at index 9.
    EXPECT_DOUBLE_EQ(pay["rows"][0][9].get<double>(), 154.0);
}

TEST_F(Register, TableVersionsAndAnEmptyPayroll) {
    conn_.execute("UPDATE pay_lines SET tax_table_version='2025.2' WHERE fit = 80");
    conn_.execute("UPDATE pay_lines SET tax_table_version='2025.1' WHERE fit <> 80");
    json owed = section(reports::to_json(reports::payroll_register(conn_, company(), run_)),
                        "Tax liability from this payroll");
    // Both versions appear in one cell, the lower first, although the line with 2025.2 was
    // inserted first.
    EXPECT_EQ(owed["rows"][5], json({"Tax table used", "v2025.1, v2025.2", ""}));
    // The payroll itself stays, now without lines. Its sections must still be there, with totals
    // of zero instead of null, and without the reimbursement column: 14 totals.
    conn_.execute("DELETE FROM pay_lines");
    const json rep = reports::to_json(reports::payroll_register(conn_, company(), run_));
    EXPECT_EQ(section(rep, "Employee pay")["totals"].size(), 14u);
    EXPECT_DOUBLE_EQ(section(rep, "Employee pay")["totals"][6].get<double>(), 0.0);
    EXPECT_EQ(section(rep, "Payment method")["totals"], json({"TOTAL", 0.0, 0.0}));
    owed = section(rep, "Tax liability from this payroll");
    EXPECT_DOUBLE_EQ(owed["rows"][0][1].get<double>(), 0.0);
    // With no lines there is no version to name; the row keeps its place with an empty text.
    EXPECT_EQ(owed["rows"][5][1], "");
}

TEST_F(Register, StatusWordsAndTheOldProgramMark) {
    conn_.execute("UPDATE payroll_runs SET status='final', run_type='imported' WHERE id=?", {run_});
    const json rep = reports::to_json(reports::payroll_register(conn_, company(), run_));
    const std::string sub = rep["subtitle"];
    EXPECT_NE(sub.find("Status: FINAL  |  Paid by your old payroll program"), std::string::npos)
        << sub;
    // The same row 5 that otherwise lists the table versions: for an imported payroll it says that
    // none was used.
    EXPECT_EQ(section(rep, "Tax liability from this payroll")["rows"][5][1],
              "none: paid by your old payroll program");
    auto other = *conn_.query_one("SELECT * FROM companies WHERE id=?", {other_});
    // The payroll exists but belongs to the first company. Asking for it with the second company's
    // row must throw, so that one company's pay can't come out in another's register.
    EXPECT_THROW(reports::payroll_register(conn_, other, run_), std::out_of_range);
}

} // namespace
} // namespace tw

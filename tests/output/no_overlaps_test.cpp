// Every PDF the writers make, filled with the longest names, labels and amounts a payroll may
// have: no word is printed over another (read back with pdftotext's word boxes).
#include <gtest/gtest.h>

#include "output/checks/checks_pdf.hpp"
#include "output/mail/mailer.hpp"
#include "output/pdf/report_pdf.hpp"
#include "output/register.hpp"
#include "output/stubs/stubs_pdf.hpp"
#include "support/pdf_overlaps.hpp"
#include "support/pdf_text.hpp"
#include "support/test_db.hpp"

namespace tw {
namespace {

using testing::drawn_text;
using testing::overlapping_words;
using json = nlohmann::ordered_json;

// The tests below share these constants and the two builders, so a longer name here widens the
// stubs, checks, slips, report and register together.
const std::string COMPANY =
    "Great Lakes Precision Tool & Die Manufacturing Company of Greater Detroit, LLC";
// The name has just two spaces, and its last word is 33 characters long with a hyphen in it, so a
// narrow column has few places to break it.
const std::string EMPLOYEE = "Maximiliana Alexandrovna Konstantinopoulou-Vanderwhitfield";

// Builds a fresh stub on each call and returns it by value, so a test may change its copy (the
// check sheets test replaces the employee) without touching what the other tests get. Long and
// short labels are mixed in each table on purpose: a label that takes extra lines has to push down
// the short row after it, and that is where words would collide.
stubs::Stub long_stub() {
    stubs::Stub s;
    s.company = COMPANY;
    s.employee = EMPLOYEE;
    s.period_start = "2026-11-29";
    s.period_end = "2026-12-12";
    s.pay_date = "2026-12-18";
    s.paid_by = {"Check #1234567 $1,234,567.89",
                 "Direct deposit $1,234,567.89 to checking ending 7788 and savings ending 4455 at "
                 "The Huntington National Bank, Detroit Downtown Branch, Woodward Avenue"};
    // The third figure is a count on the first two rows and -1.0 on the others, as on the tax and
    // deduction rows below, so both sorts of row stand in one table.
    s.earnings = {
        {"Regular", 1234567.89, 2080.0},
        {"Overtime at one and one half times the regular rate for the hours over forty in a "
         "workweek",
         123456.78, 1234.5},
        {"Holiday premium for work on Thanksgiving Day and the day after", 98765.43, -1.0},
        {"Tips (cash)", 1234567.89, -1.0}};
    s.taxes = {{"Federal income tax", 345678.90, -1.0},
               {"Social Security", 76543.21, -1.0},
               {"Medicare", 17901.23, -1.0},
               {"Additional Medicare", 11111.11, -1.0},
               {"Michigan income tax", 52467.13, -1.0},
               {"Detroit city income tax (resident rate, withheld at the Detroit work location)",
                29629.63, -1.0}};
    s.deductions = {
        {"401(k)", 123456.78, -1.0},
        {"Roth 401(k)", 123456.78, -1.0},
        {"HSA (employee)", 8300.00, -1.0},
        {"Section 125 medical, dental and vision premium for employee, spouse and children",
         12345.67, -1.0},
        {"Garnishment: Friend of the Court support order 2026-000123-DM, Wayne County Circuit "
         "Court",
         234567.89, -1.0},
        {"Union dues - UAW Local 600", 1234.56, -1.0},
        {"Charitable gift to the United Way of Southeastern Michigan", 1000.00, -1.0},
        {"Time bank (after tax)", 123456.78, -1.0}};
    s.added = {{"Time bank paid out", 123456.78, -1.0}};
    s.notes = {"Time bank (after tax, held for you): $1,234,567.89 (about 12,345.5 hours)",
               "Your sick time: 1,234.50 hours used of 1,234.50 earned this year; vacation left "
               "1,234.50 hours, carried from last year 1,234.50 hours, and used this period 80 "
               "hours."};
    // The sum of the four earnings above: 1,234,567.89 + 123,456.78 + 98,765.43 + 1,234,567.89 =
    // 2,691,357.99. Change it with them if the stub is to stay consistent.
    s.gross = 2691357.99;
    // Chosen for its width and not worked out from the rows; these tests look at where words land,
    // not at the arithmetic.
    s.net = 1234567.89;
    return s;
}

const checks::Address ADDRESS = {"98765 North Woodward Avenue, Apartment 1234, Building 5",
                                 "Bloomfield Township", "MI", "48302-1234"};

// Fills the name, address, bank and signature texts with long values and takes only the style from
// the caller. The bank numbers, the font, the offsets and the pre-printed and demo flags keep the
// defaults of Stock, so a test that needs them sets them on the returned copy.
checks::Stock long_stock(const std::string& style) {
    checks::Stock paper;
    paper.name = COMPANY;
    paper.street = "12345 West Grand River Avenue, Suite 1200, Building C";
    paper.city_line = "Farmington Hills, MI 48335-1234";
    paper.bank = "The Huntington National Bank of Michigan, Detroit Downtown Branch";
    paper.bank_address = "17 South High Street, Columbus, Ohio 43215-3413";
    paper.fraction = "74-8/720";
    paper.signature = "TWO SIGNATURES REQUIRED FOR AMOUNTS OVER $5,000.00";
    paper.style = style;
    return paper;
}

TEST(NoOverlaps, AStubWithLongNamesLabelsAndLargeAmounts) {
    // The same stub goes in twice, so the layout is also tried with one full stub following
    // another.
    const std::string pdf = stubs::stubs_pdf({long_stub(), long_stub()}, "DRAFT - NOT FINAL");
    const auto found = overlapping_words(pdf, "stubs-long");
    // The overlapping words are streamed into the message, so a failure says which ones collided
    // and not merely that some did.
    EXPECT_TRUE(found.empty()) << testing::joined(found);
    // nothing is cut: every word of the long label is printed
    EXPECT_NE(drawn_text(pdf).find("Court"), std::string::npos);
}

TEST(NoOverlaps, ChecksAndAdvicesOfEveryStyle) {
    // The loop variable is a std::string and not the literal's own const char*, because "checks-"
    // + style below would not compile with two character pointers.
    for (const std::string style : {"top", "middle", "bottom"}) {
        // The fields are given by position: number, date, payee, memo, amount, stub, address. The
        // amount equals the net of long_stub(), so the check and its stub show the same figure.
        const checks::Check check{1234567,
                                  "12/18/2026",
                                  EMPLOYEE,
                                  "Wages for 2026-11-29 to 2026-12-12 and the year-end "
                                  "bonus with the holiday premium",
                                  1234567.89,
                                  long_stub(),
                                  ADDRESS};
        // An advice takes the same values as the check less the number and the memo, so one PDF
        // holds both kinds of page for the same long payee.
        const checks::Advice advice{"12/18/2026", EMPLOYEE, 1234567.89, long_stub(), ADDRESS};
        const std::string pdf = checks::checks_pdf(long_stock(style), {check}, {advice},
                                                   "No checks.", "DRAFT - NOT FINAL");
        // The name passed here carries the style, and no two PDFs in these tests share one, so
        // what is reported or kept for one case can't be taken for another's.
        const auto found = overlapping_words(pdf, "checks-" + style);
        EXPECT_TRUE(found.empty()) << style << "\n" << testing::joined(found);
    }
}

// The sheets a payroll prints, on blank stock with the bank line and on pre-printed stock, of
// each style, and the demo company's: nothing printed over anything else. With TW_PDF_LOOK set
// they are kept as PNGs to be looked at.
TEST(NoOverlaps, CheckSheetsOfEveryStyleOnBlankAndPreprintedStock) {
    // An ordinary text face handed in as the MICR font, at the path where Debian-family systems
    // install it.
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    stubs::Stub stub = long_stub();
    stub.employee = "\u0141ukasz \u0218. Wojciechowski";
    const checks::Check check{1207,
                              "2026-03-13",
                              "\u0141ukasz \u0218. Wojciechowski",
                              "Payroll 2026-03-02 to 2026-03-08",
                              1234.56,
                              stub,
                              {"12 \u017bytnia St", "Hamtramck", "MI", "48212"}};
    for (const std::string style : {"top", "middle", "bottom"})
        for (const int kind : {0, 1, 2}) {
            // A new Stock for each of the nine sheets (three styles by three kinds), so a flag set
            // for one kind can't carry over to the next.
            checks::Stock paper;
            paper.name = "Maple Street Bakery";
            paper.street = "410 Maple St";
            paper.city_line = "Lansing, MI 48933";
            paper.bank = "Great Lakes Credit Union";
            paper.bank_address = "1 Bank Plaza, Lansing, MI 48933";
            paper.fraction = "74-8/720";
            paper.style = style;
            // Kind 0 leaves both flags false, 1 sets only this one and 2 only the demo flag; the
            // two are not tried together.
            paper.preprinted = kind == 1;
            paper.demo = kind == 2;
            paper.micr_font = font;
            // The digits pass the ABA checksum: 7*7 + 2 + 3*3 + 7*2 + 6 = 80, a multiple of ten.
            paper.routing = "072000326";
            // The hyphen and the space are deliberate: the account line is tried with a number
            // typed with separators.
            paper.account = "12-345 67";
            // Indexed by kind, so the order must follow the flags set above: style "top" with kind
            // 2 is named "sheet-top-demo".
            const char* kinds[] = {"blank", "preprinted", "demo"};
            const std::string pdf = checks::checks_pdf(paper, {check}, {}, "", "");
            const auto found =
                overlapping_words(pdf, std::string("sheet-") + style + "-" + kinds[kind]);
            EXPECT_TRUE(found.empty()) << style << kind << "\n" << testing::joined(found);
            // the payee's letters that the standard fonts lack print plain
            EXPECT_NE(drawn_text(pdf).find("\nLukasz S. Wojciechowski\n"), std::string::npos);
            EXPECT_NE(drawn_text(pdf).find("\n12 Zytnia St\n"), std::string::npos);
        }
}

TEST(NoOverlaps, TheAlignmentPageOfEveryStyle) {
    for (const std::string style : {"top", "middle", "bottom"}) {
        auto paper = long_stock(style);
        // Both offsets are non-zero and of opposite sign, so the page is drawn moved on both axes
        // and not at its default place.
        paper.offset_x = 0.25;
        paper.offset_y = -0.125;
        const auto found = overlapping_words(checks::alignment_pdf(paper), "alignment-" + style);
        EXPECT_TRUE(found.empty()) << style << "\n" << testing::joined(found);
    }
}

TEST(NoOverlaps, TheCheckWritingSlip) {
    // A full entry is followed by a short one, to see that the long texts of the first stay clear
    // of the row below.
    const std::vector<checks::SlipEntry> entries = {
        {EMPLOYEE, 1234567, "12/18/2026",
         "Wages for 2026-11-29 to 2026-12-12 and the year-end bonus", 1234567.89},
        {"Dana Whitfield", 0, "12/18/2026", "", 985.17}};
    const std::string pdf = checks::slip_pdf(COMPANY, entries, {long_stub()}, "DRAFT - NOT FINAL");
    const auto found = overlapping_words(pdf, "slip-long");
    EXPECT_TRUE(found.empty()) << testing::joined(found);
}

// The PIN is twelve digits long, printed beside the longest company and employee names.
TEST(NoOverlaps, ThePinSlip) {
    const std::string pdf =
        mailer::pin_slip_pdf(COMPANY, EMPLOYEE, "123456789012", "Tallyworth 1.0");
    const auto found = overlapping_words(pdf, "pin-slip");
    EXPECT_TRUE(found.empty()) << testing::joined(found);
}

// A report shaped as the cash needed one: long explanations beside each amount.
TEST(NoOverlaps, AReportWithLongTextBesideItsAmounts) {
    // Lists are spelled json::array because the library turns a braced list of pairs that each
    // begin with a string into an object, as it is meant to for "company". Each table row has one
    // cell per column, and the "kv" row has a label, an amount and a note. The first amount is the
    // three in its label added up: 3 * 1,234,567.89 = 3,703,703.67.
    const json report = {
        {"company", {{"name", COMPANY}}},
        {"title", "Cash needed for payroll #1234567"},
        {"subtitle", "Period 2026-11-29 to 2026-12-12  |  Pay date 2026-12-18"},
        {"sections",
         json::array(
             {{{"heading", "Taxes to deposit"},
               {"kind", "table"},
               {"columns", json::array({"What", "Amount", "Due", "Paid to / how"})},
               {"rows", json::array({json::array({"Federal deposit (Form 941): income tax "
                                                  "$1,234,567.89, Social Security $1,234,567.89, "
                                                  "Medicare $1,234,567.89",
                                                  3703703.67, "2026-12-18", "IRS (EFTPS)"}),
                                     json::array({"FUTA federal unemployment tax (employer)",
                                                  1234567.89, "",
                                                  "IRS - deposit once the year's FUTA owed is "
                                                  "over $500; otherwise it carries to the next "
                                                  "quarter"})})},
               {"totals", json::array()}},
              {{"heading", "Totals"},
               {"kind", "kv"},
               {"rows", json::array({json::array({"Needed by payday, in the payroll account "
                                                  "before the deposit date of every direct "
                                                  "deposit and before any check is cashed",
                                                  12345678.91,
                                                  "a note long enough to need more than one "
                                                  "line beside the amount"})})}}})},
        {"notes", json::array({"A note as long as a whole line and more, so that it has to "
                               "wrap onto a second line rather than run off the page's edge."})}};
    const auto found = overlapping_words(pdf::render_report(report, "Tallyworth"), "report-long");
    EXPECT_TRUE(found.empty()) << testing::joined(found);
}

// The register of a payroll of long names and large amounts, every column filled.
class RegisterOverlaps : public testing::EncryptedDb {};

// Unlike the report above, this one is built by the program from stored rows, so the test first
// writes a company, a run, and three employees with a pay line each.
TEST_F(RegisterOverlaps, TheRegisterOfLargeAmountsAndLongNames) {
    conn_.execute("INSERT INTO companies (name) VALUES (?)", {COMPANY});
    // Read straight after its insert: the connection remembers only the latest row id, and the
    // run's insert below replaces it.
    const auto company = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status) VALUES (?, '2026-11-29', '2026-12-12', '2026-12-18', 'draft')",
                  {company});
    const auto run = conn_.last_insert_rowid();
    for (int i = 0; i < 3; ++i) {
        // The number at the end keeps the three surnames distinct, from "... 0" to "... 2".
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                      "'Maximiliana Alexandrovna', ?)",
                      {company, "Konstantinopoulou-Vanderwhitfield " + std::to_string(i)});
        const auto emp = conn_.last_insert_rowid();
        // Values match the 22 columns by position, the first two bound and the rest literal, so a
        // column added to the list needs its value at the same place. The net is the two payments
        // together: 123,456.78 + 111,111.11 = 234,567.89. The employer's social security and
        // Medicare repeat the employee's.
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit, ss, medicare, "
                      "addl_medicare, mi_tax, city_tax, ded_401k, ded_roth401k, ded_hsa, ded_125, "
                      "ded_post, garnish, net, dd_amount, check_amount, er_ss, er_medicare, futa, "
                      "suta) VALUES (?, ?, 1234567.89, 345678.9, 76543.21, 17901.23, 11111.11, "
                      "52467.13, 29629.63, 123456.78, 123456.78, 8300, 12345.67, 1234.56, "
                      "234567.89, 234567.89, 123456.78, 111111.11, 76543.21, 17901.23, 42, "
                      "1234.56)",
                      {run, emp});
    }
    conn_.commit();
    // The result is dereferenced without a check, which relies on the company inserted at the top
    // of this test.
    const auto co = *db::get_company(conn_, company);
    const json rep = reports::payroll_register(conn_, co, run);
    const auto found = overlapping_words(pdf::render_report(rep, "Tallyworth"), "register-long");
    EXPECT_TRUE(found.empty()) << testing::joined(found);
}

} // namespace
} // namespace tw

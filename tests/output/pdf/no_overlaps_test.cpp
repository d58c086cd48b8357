// Every PDF the writers make, filled with the longest names, labels and amounts a payroll may
// have: no word is printed over another (read back with pdftotext's word boxes).
#include <gtest/gtest.h>

#include "output/checks/checks_pdf.hpp"
#include "output/mail/mailer.hpp"
#include "output/pdf/report_pdf.hpp"
#include "output/reports/941.hpp"
#include "output/reports/register.hpp"
#include "output/stubs/stubs_pdf.hpp"
#include "support/pdf_overlaps.hpp"
#include "support/pdf_text.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"

namespace tw {
namespace {

using testing::drawn_text;
using testing::overlapping_words;
using json = nlohmann::ordered_json;

// Reused as the company name on the stubs, check stock, slips and reports, so a longer name here
// tightens every layout that prints it. It can wrap at its spaces.
const std::string COMPANY =
    "Great Lakes Precision Tool & Die Manufacturing Company of Greater Detroit, LLC";
// The harder case for wrapping: the surname is a single run of 33 characters with a hyphen and no
// space to break at. It goes in as payee on the checks and advices and as the name on the PIN
// slip.
const std::string EMPLOYEE = "Maximiliana Alexandrovna Konstantinopoulou-Vanderwhitfield";

// A stub filled to the brim: the longest names, 24 deductions with long names, every kind of
// earnings, a city tax, two deposits and a check, and amounts in the millions.
stubs::StubData long_stub() {
    // Built afresh and returned by value on every call, so a test can change its own copy, as the
    // slip and sheet tests do, without touching the stub another test sees. Amounts are set by
    // hand, not computed; those that must agree with each other are noted below.
    stubs::StubData s;
    s.company = {COMPANY, "12345 West Jefferson Avenue, Suite 1200, Building C",
                 "Grosse Pointe Woods", "MI", "48236-1234"};
    // The name holds letters outside the standard PDF fonts' character set, so the stub also goes
    // through the writer's replacement of such letters with plain ones.
    s.employee.first_name = "\u0141ukasz \u0218.";
    s.employee.last_name = "Wojciechowski-Brz\u0119czyszczykiewicz";
    s.employee.employee_number = "1004567";
    s.employee.filing_status = "head_of_household";
    s.employee.step2 = true;
    s.employee.mi_exemptions = "12";
    s.period_start = "2026-11-29";
    s.period_end = "2026-12-12";
    s.pay_date = "2026-12-18";
    s.ssn_masked = "\u2022\u2022\u20229876";
    s.city_name = "Detroit";
    // A reference, so each assignment below fills s.line itself. The year-to-date copy is taken
    // from it further down, so a field set after that copy would be missing from the year-to-date
    // figures.
    auto& l = s.line;
    l.rate = 98.7654;
    l.reg_hours = 80;
    l.reg_pay = 98765.43;
    l.ot_hours = 24.5;
    l.ot_pay = 3629.63; // 24.5 hours at 1.5 x 98.7654
    l.sick_hours = 8;
    l.sick_pay = 9876.54;
    l.vac_hours = 40;
    l.vac_pay = 49382.71;
    l.holiday_hours = 8;
    l.holiday_pay = 9876.54;
    l.bonus = 1234567.89;
    l.hol_work_hours = 8;
    l.hol_premium_pay = 4938.27;
    l.tips_cash = 12345.67;
    l.tips_charged = 23456.78;
    l.corr_pay = 1234.56;
    l.gross = 1489811.14;
    l.fit = 345678.9;
    l.ss = 11439.0;
    l.medicare = 21602.26;
    l.addl_medicare = 11111.11;
    l.mi_tax = 63316.97;
    l.city_tax = 29629.63;
    l.tb_out = 12345.67;
    l.reimburse = 1234.56;
    // Net is the two ways of paying added up: 554321.98 by deposit and 100000.00 by check make
    // 654321.98. The deposits in the detail below split the first part again, 454321.98 and
    // 100000. Change one of these and the others have to follow for the stub to stay consistent.
    l.net = 654321.98;
    l.dd_amount = 554321.98;
    l.check_amount = 100000.0;
    l.er_ss = 11439.0;
    l.er_medicare = 21602.26;
    l.futa = 42.0;
    l.suta = 297.0;
    l.sick_accrued = 2.67;
    l.sick_used = 8;
    // Follows from the sick_before balance in the detail: 1239.83 plus 2.67 accrued less 8 used is
    // 1234.50.
    l.sick_balance = 1234.5;
    l.vac_accrued = 6.15;
    l.vac_used = 40;
    l.vac_balance = 1234.5;
    // Copied only once the line is complete, then scaled through the list of member pointers, so a
    // new pay line figure is scaled here as soon as it is in that list. With a factor of 8, an
    // amount of 1234567.89 becomes 9876543.12, which is one of the widest figures the year-to-date
    // column can be given here; members not in the list keep the value of the current check.
    s.ytd = l;
    for (auto member : engine::PAY_LINE_MEMBERS)
        s.ytd.*member *= 8.0;
    json deductions = json::array();
    const std::vector<std::string> names = {
        "401(k)",
        "Roth 401(k)",
        "HSA (employee)",
        "Section 125 medical, dental and vision premium for employee, spouse and children",
        "Garnishment: Friend of the Court support order 2026-000123-DM, Wayne County Circuit Court",
        "Union dues - UAW Local 600",
        "Charitable gift to the United Way of Southeastern Michigan",
        "Time bank (after tax)"};
    // The first 8 take the long names and the other 16 become "Loan repayment number 8" to "Loan
    // repayment number 23". The number keeps the names distinct, which matters because the
    // year-to-date amounts are keyed by name: a repeated name would overwrite the earlier entry
    // and leave fewer than 24.
    for (int i = 0; i < 24; ++i) {
        const std::string name = i < static_cast<int>(names.size())
                                     ? names[static_cast<std::size_t>(i)]
                                     : "Loan repayment number " + std::to_string(i);
        deductions.push_back({{"name", name},
                              {"type", i % 3 ? "posttax" : "pretax_401k"},
                              {"amount", 12345.67 + i}});
        s.ytd_deductions[name] = 98765.43 + i;
    }
    // The keys must match those the stub writer looks up. The reimbursement adds up to the line's
    // own figure: 1234.5 miles at 0.725 is 895.01, and 339.55 of other costs brings it to 1234.56.
    s.detail = json{
        {"deductions", deductions},
        {"deposits",
         json::array({{{"acct_type", "checking"}, {"account_last4", "7788"}, {"amount", 454321.98}},
                      {{"acct_type", "savings"}, {"account_last4", "4455"}, {"amount", 100000}}})},
        {"sick_before", {{"balance", 1239.83}, {"used", 1234.5}}},
        {"time_bank", {{"after", 1234567.89}, {"after_hours", 12345.5}}},
        {"float_balance", 2.5},
        {"salary_calc", "Hours from the time clock, rounded to the quarter hour at every punch"},
        {"reimburse",
         {{"miles", 1234.5},
          {"rate", 0.725},
          {"mileage", 895.01},
          {"other", 339.55},
          {"what", "Parking at the Detroit Metropolitan Wayne County Airport"}}}};
    s.check_number = 1234567;
    return s;
}

const checks::Address ADDRESS = {"98765 North Woodward Avenue, Apartment 1234, Building 5",
                                 "Bloomfield Township", "MI", "48302-1234"};

// Only the style differs between calls. Routing, account, micr_font and the preprinted and demo
// flags stay at their defaults here; the sheet test below sets them itself.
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
    const std::string pdf =
        stubs::stubs_pdf({long_stub(), long_stub()}, true, true, pdf::DateStyle::us);
    // The second argument names this PDF, so each call in the file uses a different one. An
    // overlap is reported with EXPECT, not ASSERT, so the check on the summed deductions still
    // runs after it.
    const auto found = overlapping_words(pdf, "stubs-long");
    EXPECT_TRUE(found.empty()) << testing::joined(found);
    // the deductions beyond the table's room are summed, never dropped
    EXPECT_NE(drawn_text(pdf).find("Other deductions\n"), std::string::npos);
}

TEST(NoOverlaps, ChecksAndAdvicesOfEveryStyle) {
    for (const std::string style : {"top", "middle", "bottom"}) {
        // The payee, date, memo and amount are passed beside the stub and not read from it here,
        // so each can be made as long as possible independently. The date is already in the form
        // that DateStyle::us gives.
        const checks::Check check{1234567,
                                  "12/18/2026",
                                  EMPLOYEE,
                                  "Wages for 2026-11-29 to 2026-12-12 and the year-end "
                                  "bonus with the holiday premium",
                                  1234567.89,
                                  long_stub(),
                                  ADDRESS};
        const checks::Advice advice{"12/18/2026", EMPLOYEE, 1234567.89, long_stub(), ADDRESS};
        // The check and the advice go into one PDF, so a single pass covers both layouts for the
        // style.
        const std::string pdf = checks::checks_pdf(long_stock(style), {check}, {advice},
                                                   "No checks.", true, pdf::DateStyle::us);
        const auto found = overlapping_words(pdf, "checks-" + style);
        EXPECT_TRUE(found.empty()) << style << "\n" << testing::joined(found);
    }
}

// The sheets a payroll prints, on blank stock with the bank line and on pre-printed stock, of
// each style, and the demo company's: nothing printed over anything else. With TW_PDF_LOOK set
// they are kept as PNGs to be looked at.
TEST(NoOverlaps, CheckSheetsOfEveryStyleOnBlankAndPreprintedStock) {
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    stubs::StubData stub = long_stub();
    stub.employee.first_name = "\u0141ukasz";
    stub.employee.last_name = "\u0218. Wojciechowski";
    const checks::Check check{1207,
                              "2026-03-13",
                              "\u0141ukasz \u0218. Wojciechowski",
                              "Payroll 2026-03-02 to 2026-03-08",
                              1234.56,
                              stub,
                              {"12 \u017bytnia St", "Hamtramck", "MI", "48212"}};
    for (const std::string style : {"top", "middle", "bottom"})
        for (const int kind : {0, 1, 2}) {
            checks::Stock paper;
            paper.name = "Maple Street Bakery";
            paper.street = "410 Maple St";
            paper.city_line = "Lansing, MI 48933";
            paper.bank = "Great Lakes Credit Union";
            paper.bank_address = "1 Bank Plaza, Lansing, MI 48933";
            paper.fraction = "74-8/720";
            paper.style = style;
            paper.preprinted = kind == 1;
            paper.demo = kind == 2;
            paper.micr_font = font;
            paper.routing = "072000326";
            paper.account = "12-345 67";
            const char* kinds[] = {"blank", "preprinted", "demo"};
            const std::string pdf =
                checks::checks_pdf(paper, {check}, {}, "", paper.demo, pdf::DateStyle::iso);
            // Style and kind are both in the name, for example "sheet-top-blank", so the nine
            // sheets do not share one.
            const auto found =
                overlapping_words(pdf, std::string("sheet-") + style + "-" + kinds[kind]);
            EXPECT_TRUE(found.empty()) << style << kind << "\n" << testing::joined(found);
            // the payee's letters that the standard fonts lack print plain
            EXPECT_NE(drawn_text(pdf).find("\nLukasz S. Wojciechowski\n"), std::string::npos);
            // The street is checked as a whole line, with the newlines on both sides: its first
            // letter must have been replaced, not dropped, and nothing else may be drawn on that
            // line.
            EXPECT_NE(drawn_text(pdf).find("\n12 Zytnia St\n"), std::string::npos);
        }
}

TEST(NoOverlaps, TheAlignmentPageOfEveryStyle) {
    for (const std::string style : {"top", "middle", "bottom"}) {
        auto paper = long_stock(style);
        // One offset is positive and the other negative, so the page is checked while shifted off
        // its normal place in both axes.
        paper.offset_x = 0.25;
        paper.offset_y = -0.125;
        const auto found = overlapping_words(checks::alignment_pdf(paper), "alignment-" + style);
        EXPECT_TRUE(found.empty()) << style << "\n" << testing::joined(found);
    }
}

TEST(NoOverlaps, TheCheckWritingSlip) {
    // Two extremes share the slip: the longest name with an amount in the millions, and a short
    // name with a small amount. The check amount is set on the line because the slip entry carries
    // a stub and no amount of its own.
    auto big = long_stub();
    big.line.check_amount = 1234567.89;
    auto small = long_stub();
    small.employee.first_name = "Dana";
    small.employee.last_name = "Whitfield";
    small.line.check_amount = 985.17;
    // nine checks: eight boxes fill the first page, the ninth and the total go on the second
    std::vector<checks::SlipEntry> entries = {
        {big, true, 1234567, "2026-12-18",
         "Wages for 2026-11-29 to 2026-12-12 and the year-end bonus"}};
    // These eight and the big one make nine. With one fewer, all entries would fit in the first
    // page's eight boxes and no entry would reach the second page.
    for (int i = 0; i < 8; ++i)
        entries.push_back({small, false, 0, "2026-12-18", ""});
    const std::string pdf =
        checks::slip_pdf(COMPANY, {7, "2026-11-29", "2026-12-12", "2026-12-18", "draft"}, entries,
                         true, pdf::DateStyle::us);
    const auto found = overlapping_words(pdf, "slip-long");
    EXPECT_TRUE(found.empty()) << testing::joined(found);
}

TEST(NoOverlaps, ThePinSlip) {
    const std::string pdf =
        mailer::pin_slip_pdf(COMPANY, EMPLOYEE, "123456789012", "Tallyworth 1.0");
    const auto found = overlapping_words(pdf, "pin-slip");
    EXPECT_TRUE(found.empty()) << testing::joined(found);
}

// A report shaped as the cash needed one: long explanations beside each amount.
TEST(NoOverlaps, AReportWithLongTextBesideItsAmounts) {
    // Sections come in two shapes: a "table" has columns, rows and totals, while a "kv" row is a
    // label, an amount and a note. Amounts are JSON numbers and dates are strings. The lists are
    // spelled json::array because nlohmann reads bare braces as an object when every item in them
    // is a pair led by a string. The first amount is the sum of the three in its label: 3 x
    // 1,234,567.89 is 3,703,703.67.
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

TEST_F(RegisterOverlaps, TheRegisterOfLargeAmountsAndLongNames) {
    conn_.execute("INSERT INTO companies (name) VALUES (?)", {COMPANY});
    // Each row id has to be read before the next INSERT on this connection, which replaces it.
    const auto company = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status) VALUES (?, '2026-11-29', '2026-12-12', '2026-12-18', 'draft')",
                  {company});
    const auto run = conn_.last_insert_rowid();
    for (int i = 0; i < 3; ++i) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                      "'Maximiliana Alexandrovna', ?)",
                      {company, "Konstantinopoulou-Vanderwhitfield " + std::to_string(i)});
        const auto emp = conn_.last_insert_rowid();
        // The pay line is written directly instead of being computed, so the amounts stay this
        // wide whatever the tax rules would give. Net still equals its parts: 123456.78 by deposit
        // and 111111.11 by check make 234567.89. All three lines carry the same amounts.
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
    const auto co = *db::get_company(conn_, company);
    // The register is turned into the same JSON form as the hand-written reports above, so it is
    // drawn by the same render_report.
    const json rep = reports::to_json(reports::payroll_register(conn_, co, run));
    const auto found = overlapping_words(pdf::render_report(rep, "Tallyworth"), "register-long");
    EXPECT_TRUE(found.empty()) << testing::joined(found);
}

// The Form 941 worksheet of a quarter without a payroll, whose line 16 answer is a sentence in
// the amount's place, and a section of each such answer with a note: every sentence prints
// whole under its label, over nothing.
class WorksheetOverlaps : public testing::EncryptedDb {};

// A sentence that wraps is drawn as several lines, so searching for it whole would fail at the
// first break. Swapping each newline for one space joins the lines again: "any part\nof" becomes
// "any part of".
std::string one_line(const std::string& drawn) {
    std::string out;
    for (const char ch : drawn)
        out += ch == '\n' ? ' ' : ch;
    return out;
}

TEST_F(WorksheetOverlaps, ASentenceWhereAnAmountStandsPrintsUnderItsLabel) {
    // The test database starts without this data, so the bundled tax tables go in before form_941
    // is asked for a 2026 quarter.
    taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
    conn_.execute("INSERT INTO companies (name) VALUES (?)", {COMPANY});
    const auto company = conn_.last_insert_rowid();
    conn_.commit();
    const auto co = *db::get_company(conn_, company);
    const std::string semiweekly = "You were a semiweekly schedule depositor for any part of "
                                   "this quarter \u2014 complete Schedule B (Form 941)";
    // The three rows put a short word, a whole sentence and a number in the amount's place, so the
    // sentence has to fit between two ordinary rows.
    const json sentences = {
        {"company", {{"name", COMPANY}}},
        {"title", "Form 941 Worksheet - Employer's Quarterly Federal Tax Return"},
        {"sections",
         json::array(
             {{{"heading", "Part 2 - Deposit schedule and tax liability"},
               {"kind", "kv"},
               {"rows", json::array({json::array({"Depositor type (company setting)", "Semiweekly",
                                                  "setting only"}),
                                     json::array({"Line 16", semiweekly,
                                                  "a note long enough to need more "
                                                  "than one line of its own"}),
                                     json::array({"Line 16 Total liability for quarter", 1234567.89,
                                                  "must equal line 12"})})}}})}};
    const struct {
        const char* name;
        json report;
        std::string sentence;
    } cases[] = {
        {"941-empty-quarter", reports::to_json(reports::form_941(conn_, co, 2026, 2)),
         "Check the first box: line 12 is less than $2,500 and you did not incur a $100,000 "
         "next-day deposit obligation this quarter - no Schedule B and no month totals"},
        {"941-semiweekly-sentence", sentences, "for any part of this quarter"},
    };
    for (const auto& c : cases) {
        const std::string pdf = pdf::render_report(c.report, "Tallyworth");
        const auto found = overlapping_words(pdf, c.name);
        EXPECT_TRUE(found.empty()) << c.name << "\n" << testing::joined(found);
        // The drawn text is added to the failure message, since a missing sentence may have been
        // cut, reordered or broken up, and the text shows which.
        EXPECT_NE(one_line(drawn_text(pdf)).find(c.sentence), std::string::npos) << c.name << "\n"
                                                                                 << drawn_text(pdf);
    }
}

} // namespace
} // namespace tw

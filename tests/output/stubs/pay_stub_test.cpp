// The pay stub's header block and earnings table: where each text stands on a stub page, how
// a long name shrinks and a wide W-4 text shortens, the earnings rows of each kind of pay
// line, the notes, and the rows a box has room for.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>

#include "output/pdf/marks.hpp"
#include "output/stubs/pay_stub.hpp"
#include "support/pdf_overlaps.hpp"
#include "support/pdf_text.hpp"

namespace tw {
namespace {

using stubs::Cell;
using stubs::json;
using stubs::StubData;
using stubs::TableRow;
using testing::placed_texts;

StubData sample() {
    StubData s;
    s.company = {"Maple Street Bakery", "120 Maple Street", "Lansing", "MI", "48933"};
    s.employee.first_name = "Ann";
    s.employee.last_name = "Baker";
    s.employee.employee_number = "1001";
    s.employee.filing_status = "single";
    s.employee.mi_exemptions = "1";
    s.line.rate = 20.0;
    s.line.reg_hours = 80.0;
    s.line.reg_pay = 1600.0;
    s.line.gross = 1600.0;
    s.ytd.reg_pay = 24000.0;
    s.ytd.gross = 24000.0;
    s.period_start = "2026-03-01";
    s.period_end = "2026-03-14";
    s.pay_date = "2026-03-20";
    s.ssn_masked = "XXX-XX-6789";
    return s;
}

// The placed text of that content; fails the test when there is none.
testing::Placed at(const std::string& pdf, const std::string& text) {
    for (const auto& p : placed_texts(pdf))
        if (p.text == text)
            return p;
    ADD_FAILURE() << "not drawn: " << text;
    return {};
}

// The font size the text was drawn at.
double size_of(const std::string& pdf, const std::string& text) {
    static const std::regex drawn(R"(/F\d+ ([\d.]+) Tf\s*BT\s*[-\d.]+ [-\d.]+ Td\s*)"
                                  R"(\(((?:[^()\\]|\\.)*)\) Tj)");
    for (std::sregex_iterator it(pdf.begin(), pdf.end(), drawn), end; it != end; ++it)
        if (testing::unescaped((*it)[2].str()) == text)
            return std::stod((*it)[1].str());
    ADD_FAILURE() << "not drawn: " << text;
    return 0.0;
}

double right_end(const std::vector<testing::PdfWord>& words, const std::string& text) {
    for (const auto& w : words)
        if (w.text == text)
            return w.x_max;
    ADD_FAILURE() << "not read back: " << text;
    return 0.0;
}

// A stub in the upper slot of a stub page: x 36, top 756, 540 by 345.6 points.
TEST(PayStubTop, TheHeaderAndTheTablesStandWhereTheStubPageHasThem) {
    pdf::PageWriter w;
    w.new_page();
    const auto top = stubs::draw_stub_top(w, 36.0f, 756.0f, 540.0f, 345.6f, sample());
    const std::string pdf = w.bytes();
    const std::vector<std::tuple<std::string, double, double>> starts = {
        {"Maple Street Bakery", 36.0, 742.0},
        {"120 Maple Street, Lansing, MI 48933", 36.0, 732.0},
        {"Ann Baker   #1001", 36.0, 716.0},
        {"SSN XXX-XX-6789", 201.6, 716.0},
        {"Rate $20.00/hr", 295.2, 716.0},
        {"Fed: Single   MI exemptions: 1", 381.6, 716.0},
        {"Earnings", 38.0, 702.0},
        {"Regular", 38.0, 689.0},
        {"GROSS PAY", 38.0, 679.5},
    };
    for (const auto& [text, x, y] : starts) {
        EXPECT_NEAR(at(pdf, text).x, x, 0.01) << text;
        EXPECT_NEAR(at(pdf, text).y, y, 0.01) << text;
    }
    EXPECT_NEAR(at(pdf, "EARNINGS STATEMENT").y, 742.0, 0.01);
    EXPECT_NEAR(at(pdf, "Period 2026-03-01 to 2026-03-14   Pay date 2026-03-20").y, 732.0, 0.01);
    // right ends as poppler reads them back: the box's right edge, then the earnings columns at
    // 36 + 264 x 0.48, 0.62, 0.81 and 1.00, less 2
    const auto words = testing::pdf_words(pdf, "stub-top");
    EXPECT_NEAR(right_end(words, "STATEMENT"), 576.0, 0.05);
    EXPECT_NEAR(right_end(words, "2026-03-20"), 576.0, 0.05);
    EXPECT_NEAR(right_end(words, "80.00"), 160.72, 0.05);
    EXPECT_NEAR(right_end(words, "20.00"), 197.68, 0.05);
    EXPECT_NEAR(right_end(words, "1,600.00"), 247.84, 0.05);
    EXPECT_NEAR(right_end(words, "24,000.00"), 298.0, 0.05);
    EXPECT_NE(pdf.find("36 699 264 11 re"), std::string::npos);

    EXPECT_FLOAT_EQ(top.y, 710.0f);
    EXPECT_FLOAT_EQ(top.col_w, 264.0f);
    EXPECT_FLOAT_EQ(top.y1, 710.0f - 21.0f - 2 * 9.5f);
    EXPECT_FLOAT_EQ(top.tw[0], 264.0f * 0.52f);
    EXPECT_FLOAT_EQ(top.tw[2], 264.0f * 0.24f);
    EXPECT_EQ(top.max_rows, 26); // (345.6 - 92) / 9.5 = 26.7
    EXPECT_TRUE(testing::overlapping_words(pdf, "stub-top").empty())
        << testing::joined(testing::overlapping_words(pdf, "stub-top"));
}

TEST(PayStubTop, ALongNameShrinksByHalfPointsAndIsNeverCut) {
    struct Case {
        std::string first, last, number;
        std::string drawn;
        double size;
    };
    const std::vector<Case> cases = {
        {"Ann", "Baker", "", "Ann Baker", 8.5},
        {"Ann", "Baker", "   ", "Ann Baker", 8.5}, // a number of blanks adds no "#"
        // 148.77 points at 7.5, over 158.4 at 8 and 8.5
        {"Bartholomew", "Featherstonehaugh-Smythe", "", "Bartholomew Featherstonehaugh-Smythe",
         7.5},
        // 158.73 at 7 points, 147.39 at 6.5
        {"Maximiliana", "Wolfeschlegelsteinhausen", " 10045 ",
         "Maximiliana Wolfeschlegelsteinhausen   #10045", 6.5},
        {"Maximiliana Alexandrina", "Wolfeschlegelsteinhausenbergerdorff", "10045",
         "Maximiliana Alexandrina Wolfeschlegelsteinhausenbergerdorff   #10045", 6.0},
    };
    for (const auto& c : cases) {
        auto s = sample();
        s.employee.first_name = c.first;
        s.employee.last_name = c.last;
        s.employee.employee_number = c.number;
        pdf::PageWriter w;
        w.new_page();
        stubs::draw_stub_top(w, 36.0f, 756.0f, 540.0f, 345.6f, s);
        EXPECT_DOUBLE_EQ(size_of(w.bytes(), c.drawn), c.size) << c.drawn;
    }
}

TEST(PayStubTop, AWideW4TextPrintsItsShortForm) {
    auto s = sample();
    s.employee.filing_status = "married_jointly";
    s.employee.step2 = true;
    s.employee.mi_exemptions = "3";
    s.detail = stubs::json::parse(R"({"fit_worksheet": {"step3": {"total": 4000}}})");
    pdf::PageWriter w;
    w.new_page();
    // 219.26 points at 7.5, over the 194.4 a 540-point stub leaves right of 4.8 inches
    EXPECT_EQ(stubs::w4_text(w, s, 540.0f - 345.6f),
              "Fed: Married Jointly (Step 2)  Step 3: $4,000/yr  MI ex: 3");
    EXPECT_EQ(stubs::w4_text(w, s, 300.0f),
              "Fed: Married Jointly (Step 2)  Step 3: $4,000/yr   MI exemptions: 3");
    s.employee.filing_status = "head_of_household";
    s.employee.step2 = false;
    s.detail = stubs::json::parse(R"({"fit_worksheet": {"step3": {"total": 0}}})");
    EXPECT_EQ(stubs::w4_text(w, s, 300.0f), "Fed: Head Of Household   MI exemptions: 3");
}

TEST(PayStubTop, PayBasisOfSalariedAndHourlyLines) {
    struct Case {
        const char* detail;
        std::string employee_type;
        double per_period;
        std::string text;
    };
    const std::vector<Case> cases = {
        {R"({})", "", 0, "Rate $20.00/hr"},
        {R"({"pay_type": "hourly"})", "salary_exempt", 900, "Rate $20.00/hr"},
        {R"({})", "salary_exempt", 1250, "Salary $1,250.00/paycheck"},
        {R"({"pay_type": "salary_exempt", "salary_per_period": 1500})", "", 900,
         "Salary $1,500.00/paycheck"},
        {R"({"pay_type": "salary_nonexempt", "salary_nonexempt": {"salary": 1000}})", "", 0,
         "Salary $1,000.00/paycheck"},
        // prorated: the header shows the full salary
        {R"({"pay_type": "salary_exempt", "salary_per_period": 1200,
             "salary_prorate": {"full": 2000, "num": 3, "den": 5}})",
         "", 0, "Salary $2,000.00/paycheck"},
    };
    for (const auto& c : cases) {
        auto s = sample();
        s.detail = stubs::json::parse(c.detail);
        s.employee.pay_type = c.employee_type;
        s.employee.salary_per_period = c.per_period;
        EXPECT_EQ(stubs::pay_basis(s), c.text) << c.detail;
    }
}

TableRow row(const std::string& label, Cell hours, Cell rate, double current, double ytd) {
    return {Cell::of(label), hours, rate, Cell::money(current), Cell::money(ytd)};
}

const Cell none = Cell::of("");

TEST(EarningsRows, EachKindOfPayLine) {
    struct Case {
        const char* name;
        std::function<void(StubData&)> set;
        std::vector<TableRow> rows;
    };
    const std::vector<Case> cases = {
        {"hourly with overtime, sick pay and a bonus earlier in the year",
         [](StubData& s) {
             s.line.ot_hours = 2;
             s.line.ot_pay = 60;
             s.line.sick_hours = 8;
             s.line.sick_pay = 160;
             s.line.gross = 1820;
             s.ytd.ot_pay = 600;
             s.ytd.sick_pay = 320;
             s.ytd.bonus = 500;
             s.ytd.gross = 24920;
         },
         // 60 / 2 = 30 an hour, 1.5 times 20; paid hours 80 + 2 + 8 = 90
         {row("Regular", Cell::money(80), Cell::money(20), 1600, 24000),
          row("Overtime 1.5x", Cell::money(2), Cell::of("30.00"), 60, 600),
          row("Sick (ESTA)", Cell::money(8), Cell::money(20), 160, 320),
          row("Bonus", none, none, 0, 500), row("GROSS PAY", Cell::money(90), none, 1820, 24920)}},
        {"salaried non-exempt in parts",
         [](StubData& s) {
             s.detail = stubs::json::parse(R"({"pay_type": "salary_nonexempt",
                 "salary_nonexempt": {"salary": 1000, "extra_straight": 150,
                                      "regular_rate": 25, "ot_premium": 37.5, "ot_hours": 3}})");
             s.sn_ytd = {{"salary", 5000}, {"extra_straight", 300}, {"ot_premium", 75}};
             s.line.reg_hours = 40;
             s.line.ot_hours = 3;
             s.line.reg_pay = 1150;
             s.line.gross = 1187.5;
             s.ytd.reg_pay = 5400;
             s.ytd.ot_pay = 75;
             s.ytd.gross = 6300;
         },
         // 150 / 25 = 6 hours; 37.50 / 3 = 12.50; the year's regular pay 5,400 less the parts
         // 5,000 + 300 leaves 100.00; its overtime 75 less 75 leaves nothing
         {row("Salary", none, none, 1000, 5000),
          row("Extra straight time", Cell::money(6), Cell::money(25), 150, 300),
          row("Overtime premium", Cell::money(3), Cell::money(12.5), 37.5, 75),
          row("Other regular pay", none, none, 0, 100),
          row("GROSS PAY", Cell::money(43), none, 1187.5, 6300)}},
        {"salaried non-exempt without parts is laid out as hourly",
         [](StubData& s) { s.detail = stubs::json::parse(R"({"pay_type": "salary_nonexempt"})"); },
         {row("Regular", Cell::money(80), Cell::money(20), 1600, 24000),
          row("GROSS PAY", Cell::money(80), none, 1600, 24000)}},
        {"exempt and prorated, sick hours without pay",
         [](StubData& s) {
             s.detail = stubs::json::parse(
                 R"({"pay_type": "salary_exempt", "salary_prorate": {"num": 3, "den": 5}})");
             s.line.reg_hours = 0;
             s.line.reg_pay = 1200;
             s.line.sick_hours = 8;
             s.line.gross = 1200;
             s.ytd.reg_pay = 1200;
             s.ytd.gross = 1200;
         },
         {row("Salary (3/5 days)", Cell::money(0), none, 1200, 1200),
          row("Sick (ESTA)", Cell::money(8), none, 0, 0),
          row("GROSS PAY", Cell::money(8), none, 1200, 1200)}},
        {"sick rate of the detail",
         [](StubData& s) {
             s.detail = stubs::json::parse(R"({"sick_rate": 18.5})");
             s.line.sick_hours = 4;
             s.line.sick_pay = 74;
             s.line.gross = 1674;
         },
         {row("Regular", Cell::money(80), Cell::money(20), 1600, 24000),
          row("Sick (ESTA)", Cell::money(4), Cell::money(18.5), 74, 0),
          row("GROSS PAY", Cell::money(84), none, 1674, 24000)}},
        {"a bonus alone, amounts taken off printed negative",
         [](StubData& s) {
             s.line = {};
             s.ytd = {};
             s.line.bonus = 500;
             s.line.ot_credit = 12.5;
             s.line.overpay_recovery = 100;
             s.line.hol_work_hours = 8;
             s.line.hol_premium_pay = 80;
             s.line.tips_cash = 45.25;
             s.line.gross = 512.75;
             s.ytd.bonus = 500;
             s.ytd.ot_credit = 30;
             s.ytd.overpay_recovery = 100;
             s.ytd.hol_premium_pay = 80;
             s.ytd.tips_cash = 45.25;
             s.ytd.corr_pay = 20;
             s.ytd.gross = 532.75;
         },
         {row("Bonus", none, none, 500, 500), row("Holiday premium", Cell::money(8), none, 80, 80),
          row("Less OT covered", none, none, -12.5, -30),
          row("Cash tips (reported)", none, none, 45.25, 45.25),
          row("Corrections (earlier checks)", none, none, 0, 20),
          row("Overpayment repayment", none, none, -100, -100),
          row("GROSS PAY", none, none, 512.75, 532.75)}},
    };
    for (const auto& c : cases) {
        auto s = sample();
        c.set(s);
        EXPECT_EQ(stubs::earnings_rows(s), c.rows) << c.name;
    }
}

TEST(StubNotes, ReimbursementTimeBankAndExtraWithholding) {
    auto s = sample();
    s.detail = stubs::json::parse(R"({
        "salary_calc": "1,200.00 = 2,000.00 x 3/5 days \u2212 none",
        "vac_calc": "8 h \u2248 1 day",
        "reimburse": {"miles": 100, "rate": 0.725, "mileage": 72.5, "other": 1234.5,
                      "what": "parking"},
        "extra_withholding": {"fit_pct": 2.0, "fit_pct_amount": 32.0, "mi_pct": 1.5,
                              "mi_pct_amount": 24.0}})");
    EXPECT_EQ(stubs::stub_notes(s),
              (std::vector<std::string>{
                  "1,200.00 = 2,000.00 x 3/5 days - none", "Vacation pay: 8 h ~ 1 day",
                  "Reimbursement: 100 miles x 72.5 cents = $72.50; other expenses $1,234.50 "
                  "(parking)",
                  "Federal includes extra 2% of gross: $32.00",
                  "Michigan includes extra 1.5% of gross: $24.00"}));
    s.detail =
        stubs::json::parse(R"({"reimburse": {"miles": 12.5, "rate": 0.70, "mileage": 8.75}})");
    EXPECT_EQ(stubs::stub_notes(s),
              (std::vector<std::string>{"Reimbursement: 12.5 miles x 70 cents = $8.75"}));
    EXPECT_TRUE(stubs::stub_notes(sample()).empty());
}

TEST(StubRoom, RowsByTheBoxAndWhatIsKeptBelow) {
    const std::vector<float> below = {0, 8, 9.5, 16, 17.5, 24, 32, 49.5};
    const std::vector<std::pair<float, std::vector<int>>> boxes = {
        {3.3f * 72, {15, 14, 14, 13, 13, 12, 11, 10}},
        {3.8f * 72, {19, 18, 18, 17, 17, 16, 15, 13}},
        {4.8f * 72, {26, 25, 25, 25, 24, 24, 23, 21}},
    };
    for (const auto& [h, rows] : boxes)
        for (std::size_t i = 0; i < below.size(); ++i)
            EXPECT_EQ(stubs::max_rows(h, below[i]), rows[i]) << h << " " << below[i];
    EXPECT_EQ(stubs::max_rows(100.0f, 0.0f), 3);
    EXPECT_EQ(stubs::max_rows(0.0f, 40.0f), 3);
}

TEST(PayStubTop, RowsBeyondTheRoomEndWithOtherEarningsAndGrossPay) {
    auto s = sample();
    s.detail = stubs::json::parse(R"({"float_balance": 2, "sick_size_note": "small employer",
        "salary_calc": "x", "corrections": [{"text": "Check of 2026-02-06 short 1.00"}]})");
    s.line.ot_hours = 2;
    s.line.ot_pay = 60;
    s.line.sick_pay = 10;
    s.line.vac_pay = 20;
    s.line.holiday_pay = 30;
    s.line.bonus = 40;
    s.line.tips_cash = 5;
    s.line.tips_charged = 6;
    s.line.tip_topup = 7;
    s.line.gross = 1778;
    s.ytd.gross = 24178;
    pdf::PageWriter w;
    w.new_page();
    // a 3.3-inch box: 9.5 + 8 + 8 + 8 points kept below, (237.6 - 92 - 33.5) / 9.5 = 11.8
    const auto top = stubs::draw_stub_top(w, 32.4f, 532.8f, 547.2f, 237.6f, s);
    EXPECT_FLOAT_EQ(top.below, 33.5f);
    EXPECT_EQ(top.max_rows, 11);
    EXPECT_EQ(top.ftxt, "Personal days: 2 days left");
    EXPECT_EQ(top.corr_notes, std::vector<std::string>{"Check of 2026-02-06 short 1.00"});
    const std::string text = testing::drawn_text(w.bytes());
    // nine rows and the gross pay: nothing lumped
    EXPECT_EQ(text.find("Other earnings"), std::string::npos) << text;
    s.line.pw_pay = 8;
    s.line.pw_cash = 9;
    s.line.corr_pay = 11;
    pdf::PageWriter w2;
    w2.new_page();
    const auto cut = stubs::draw_stub_top(w2, 32.4f, 532.8f, 547.2f, 237.6f, s);
    // 13 rows: the first 9 stay; prevailing wage 8 + fringe 9 + corrections 11 = 28.00 lumped
    const std::string pdf = w2.bytes();
    EXPECT_NEAR(at(pdf, "Other earnings").y, 532.8 - 46 - 21 - 9 * 9.5, 0.01);
    EXPECT_NEAR(at(pdf, "GROSS PAY").y, 532.8 - 46 - 21 - 10 * 9.5, 0.01);
    EXPECT_NEAR(cut.y1, 532.8 - 46 - 21 - 11 * 9.5, 0.01);
    EXPECT_NE(testing::drawn_text(pdf).find("Other earnings\n28.00\n0.00\nGROSS PAY"),
              std::string::npos)
        << testing::drawn_text(pdf);
}

TableRow three(const std::string& label, Cell current, Cell ytd) {
    return {Cell::of(label), current, ytd};
}

TEST(TaxTable, TaxesWithTheirCarriedTipTaxDeductionsAndAdjustments) {
    struct Case {
        const char* name;
        std::function<void(StubData&)> set;
        std::vector<TableRow> taxes;
    };
    const auto base = [](StubData& s) {
        s.line.fit = 150;
        s.line.ss = 99.2;
        s.line.medicare = 23.2;
        s.line.mi_tax = 68;
        s.ytd.fit = 1800;
        s.ytd.ss = 1190.4;
        s.ytd.medicare = 278.4;
        s.ytd.mi_tax = 816;
    };
    const std::vector<Case> cases = {
        {"no city tax in the year",
         base,
         {three("Federal income tax", Cell::money(150), Cell::money(1800)),
          three("Social Security", Cell::money(99.2), Cell::money(1190.4)),
          three("Medicare", Cell::money(23.2), Cell::money(278.4)),
          three("Michigan income tax", Cell::money(68), Cell::money(816))}},
        {"city tax and additional Medicare earlier in the year only",
         [&](StubData& s) {
             base(s);
             s.ytd.city_tax = 45;
             s.ytd.addl_medicare = 9;
             s.city_name = "Detroit";
         },
         {three("Federal income tax", Cell::money(150), Cell::money(1800)),
          three("Social Security", Cell::money(99.2), Cell::money(1190.4)),
          three("Medicare", Cell::money(23.2), Cell::money(278.4)),
          three("Additional Medicare", Cell::money(0), Cell::money(9)),
          three("Michigan income tax", Cell::money(68), Cell::money(816)),
          three("Detroit city tax", Cell::money(0), Cell::money(45))}},
        {"a city tax without the city's name",
         [&](StubData& s) {
             base(s);
             s.line.city_tax = 12;
             s.ytd.city_tax = 12;
         },
         {three("Federal income tax", Cell::money(150), Cell::money(1800)),
          three("Social Security", Cell::money(99.2), Cell::money(1190.4)),
          three("Medicare", Cell::money(23.2), Cell::money(278.4)),
          three("Michigan income tax", Cell::money(68), Cell::money(816)),
          three("City city tax", Cell::money(12), Cell::money(12))}},
        // 40.00 withheld of which 15.00 + 5.00 for the checks of March 7 and 14: the federal
        // row shows 20.00, and 400.00 less the year's 45.00 carried, 355.00
        {"tip tax of two earlier checks",
         [&](StubData& s) {
             base(s);
             s.line.fit = 40;
             s.line.tip_fit_carried = 20;
             s.ytd.fit = 400;
             s.ytd.tip_fit_carried = 45;
             s.ytd.tip_mi_carried = 6;
             s.detail = stubs::json::parse(R"({"tip_tax_carry": [
                 {"kind": "fit", "pay_date": "2026-03-07", "amount": 15},
                 {"pay_date": "2026-03-14", "amount": 5}]})");
         },
         {three("Federal income tax", Cell::money(20), Cell::money(355)),
          three("Income tax on tips from 03/07 check", Cell::money(15), Cell::of("")),
          three("Income tax on tips from 03/14 check", Cell::money(5), Cell::money(45)),
          three("Social Security", Cell::money(99.2), Cell::money(1190.4)),
          three("Medicare", Cell::money(23.2), Cell::money(278.4)),
          // 816 less the 6.00 the year carried
          three("Michigan income tax", Cell::money(68), Cell::money(810)),
          three("Michigan tax on tips from earlier checks", Cell::money(0), Cell::money(6))}},
    };
    for (const auto& c : cases) {
        auto s = sample();
        c.set(s);
        EXPECT_EQ(stubs::tax_table(s).taxes, c.taxes) << c.name;
    }

    auto s = sample();
    s.detail = stubs::json::parse(R"j({"deductions": [
        {"name": "401(k)", "type": "pretax_401k", "amount": 80
},
        {"name": "HSA", "type": "hsa_pretax", "amount": 25},
        {"name": "Union dues", "type": "posttax", "amount": 12.5},
        {"name": "401(k)", "type": "pretax_401k", "amount": 20}]
})j");
    s.ytd_deductions = {{"401(k)", 1200}, {"HSA", 300}};
    s.line.tips_cash = 45.25;
    s.ytd.tips_cash = 300;
    s.ytd.reimburse = 72.5;
    const auto t = stubs::tax_table(s);
    EXPECT_EQ(t.deductions, (std::vector<TableRow>{
                                three("401(k) (pre-tax)", Cell::money(80), Cell::money(1200)),
                                three("HSA", Cell::money(25), Cell::money(300)),
                                three("Union dues", Cell::money(12.5), Cell::money(0)),
                                three("401(k) (pre-tax)", Cell::money(20), Cell::money(1200))}));
    EXPECT_EQ(t.adjustments,
              (std::vector<TableRow>{
                  three("Less cash tips received", Cell::money(45.25), Cell::money(300)),
                  three("Plus reimbursement (not taxed)", Cell::money(0), Cell::money(72.5))}));
}

// A tipped server's first paycheck after 43,180.00 of earlier pay (8,000.00 of it charged tips
// paid in its checks, 8,638.42 withheld): the earnings rows' year to date add up to GROSS PAY's
// 46,100.00, and gross less taxes and the year's cash tips is the year's net pay, what the
// earlier payroll paid out (34,541.58) with this paycheck's 1,422.52, as My pay counts it.
// Worked by hand:
//   earnings: 1,920.00 regular + 1,000.00 cash tips + 8,000.00 charged tips + (43,180.00 -
//   8,000.00) earlier = 46,100.00
//   net: 46,100.00 - 9,135.90 taxes - 1,000.00 cash tips = 35,964.10
//        = 1,422.52 + (43,180.00 - 8,638.42)
// (The year's net pay was this paycheck's alone, beside a row "Less paid before Tallyworth" of
// 34,541.58; the year's take-home now counts the earlier payroll's on every stub, as it always
// did for checks kept as past payrolls.)
TEST(StubYearToDate, EarlierPayHasItsOwnRowsSoTheYearAddsUp) {
    StubData s = sample();
    s.line.reg_hours = 80;
    s.line.rate = 24;
    s.line.reg_pay = 1920;
    s.line.tips_cash = 1000;
    s.line.gross = 2920;
    s.line.fit = 150;
    s.line.ss = 181.04;
    s.line.medicare = 42.34;
    s.line.mi_tax = 124.10;
    s.line.net = 1422.52;
    s.ytd = s.line;
    s.ytd.net = 35964.10;
    s.before = {43180, 8000, 8638.42, 0, {}};
    s.ytd.gross = 46100;
    s.ytd.tips_charged = 8000;
    s.ytd.fit = 3650;
    s.ytd.ss = 2858.20;
    s.ytd.medicare = 668.45;
    s.ytd.mi_tax = 1959.25;

    const auto rows = stubs::earnings_rows(s);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0][0], Cell::of("Regular"));
    EXPECT_EQ(rows[1], (TableRow{Cell::of("Pay before Tallyworth"), Cell::of(""), Cell::of(""),
                                 Cell::money(0), Cell::money(35180)}));
    EXPECT_EQ(rows[2], (TableRow{Cell::of("Cash tips (reported)"), Cell::of(""), Cell::of(""),
                                 Cell::money(1000), Cell::money(1000)}));
    EXPECT_EQ(rows[3], (TableRow{Cell::of("Charged tips"), Cell::of(""), Cell::of(""),
                                 Cell::money(0), Cell::money(8000)}));
    EXPECT_EQ(rows[4][0], Cell::of("GROSS PAY"));
    double earned = 0;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i)
        earned += rows[i][4].amount.value_or(0);
    EXPECT_DOUBLE_EQ(earned, 46100);

    const auto t = stubs::tax_table(s);
    EXPECT_EQ(t.adjustments, (std::vector<TableRow>{three("Less cash tips received",
                                                          Cell::money(1000), Cell::money(1000))}));
    double left = 46100;
    for (const auto& r : t.taxes)
        left -= r[2].amount.value_or(0);
    for (const auto& r : t.adjustments)
        left -= r[2].amount.value_or(0);
    EXPECT_NEAR(left, s.ytd.net, 0.001);

    // Without earlier pay its row is not drawn.
    s.before = {};
    s.ytd.tips_charged = 0;
    EXPECT_EQ(stubs::earnings_rows(s).size(), 3u);
    EXPECT_EQ(stubs::earnings_rows(s)[1][0], Cell::of("Cash tips (reported)"));
    EXPECT_EQ(stubs::tax_table(s).adjustments.size(), 1u);
}

// A server's December 18 stub: 7,800.00 of cash tips and 5,000.00 of charged tips through this
// program, and 3,000.00 of cash tips and 5,000.00 of charged tips reported to the earlier
// payroll. By hand the year's cash tips are 7,800.00 + 3,000.00 = 10,800.00 and its charged tips
// 5,000.00 + 5,000.00 = 10,000.00 (W-2 box 12 TP 20,800.00), each kind in its row; the cash
// tips the employee kept, the earlier ones too, are the 10,800.00 less cash tips received. (The
// earlier tips were one figure of unknown kind and made the tips one row, with only this
// program's 7,800.00 of cash tips taken off.)
TEST(StubYearToDate, EarlierTipsJoinTheRowsOfTheirKind) {
    StubData s = sample();
    s.line.tips_cash = 300;
    s.line.tips_charged = 200;
    s.line.gross = 1500;
    s.ytd = s.line;
    s.ytd.tips_cash = 10800;
    s.ytd.tips_charged = 10000;
    s.before = {30000, 8000, 4000, 0, {}};
    const auto rows = stubs::earnings_rows(s);
    const auto row = [&](const char* label) {
        const auto it = std::find_if(rows.begin(), rows.end(),
                                     [&](const TableRow& r) { return r[0] == Cell::of(label); });
        return it == rows.end() ? TableRow{} : *it;
    };
    EXPECT_EQ(row("Cash tips (reported)"),
              (TableRow{Cell::of("Cash tips (reported)"), Cell::of(""), Cell::of(""),
                        Cell::money(300), Cell::money(10800)}));
    EXPECT_EQ(row("Charged tips"), (TableRow{Cell::of("Charged tips"), Cell::of(""), Cell::of(""),
                                             Cell::money(200), Cell::money(10000)}));
    EXPECT_TRUE(row("Tips (cash and charged)").empty());
    const auto t = stubs::tax_table(s);
    ASSERT_FALSE(t.adjustments.empty());
    EXPECT_EQ(t.adjustments[0],
              three("Less cash tips received", Cell::money(300), Cell::money(10800)));
}

// A salaried head of household's December 31 stub after earlier pay of 40,000.00 with 6,884.96
// of taxes and deductions of 1,920.00 to the 401(k), 1,200.00 to health (Section 125) and
// 1,600.00 to the Roth 401(k), and 300.00 to an HSA this check takes nothing for. Each deduction
// row's year to date is the W-2's: 401(k) 1,320.00 + 1,920.00 = 3,240.00 (box 12 D), health
// 825.00 + 1,200.00 = 2,025.00 (box 14), Roth 1,100.00 + 1,600.00 = 2,700.00 (box 12 AA), and
// the HSA its own row of 300.00; what the earlier payroll paid,
// 40,000.00 - 6,884.96 - (1,920.00 + 1,200.00 + 1,600.00 + 300.00) = 28,095.04, is in the
// year's net pay, no row of its own (it was "Less paid before Tallyworth").
TEST(StubYearToDate, EarlierDeductionsAreInTheirRowsAndOutOfWhatTheEarlierPayrollPaid) {
    StubData s = sample();
    s.detail = json::parse(R"j({"deductions": [
        {"name": "401(k)", "type": "pretax_401k", "amount": 120},
        {"name": "Health", "type": "pretax_125", "amount": 75},
        {"name": "Roth", "type": "roth_401k", "amount": 100}]})j");
    s.ytd_deductions = {{"401(k)", 3240}, {"Health", 2025}, {"Roth", 2700}};
    s.before = {40000, 0, 6884.96, 5020, {{"HSA pre-tax (cafeteria plan) before Tallyworth", 300}}};
    const auto t = stubs::tax_table(s);
    EXPECT_EQ(t.deductions,
              (std::vector<TableRow>{three("401(k) (pre-tax)", Cell::money(120), Cell::money(3240)),
                                     three("Health (pre-tax)", Cell::money(75), Cell::money(2025)),
                                     three("Roth", Cell::money(100), Cell::money(2700)),
                                     three("HSA pre-tax (cafeteria plan) before Tallyworth",
                                           Cell::money(0), Cell::money(300))}));
    EXPECT_TRUE(t.adjustments.empty());
}

TEST(FitDeductions, LumpedIntoOneRowBeyondTheRoom) {
    std::vector<TableRow> five;
    for (int i = 1; i <= 5; ++i)
        five.push_back(three("D" + std::to_string(i), Cell::money(i * 1.01), Cell::money(i * 10)));
    // room 3: D1 and D2 stay; 3.03 + 4.04 + 5.05 = 12.12 and 30 + 40 + 50 = 120
    EXPECT_EQ(stubs::fit_deductions(five, 3, "More"),
              (std::vector<TableRow>{five[0], five[1],
                                     three("More", Cell::money(12.12), Cell::money(120))}));
    EXPECT_EQ(stubs::fit_deductions(five, 5, "More"), five);
    for (const int room : {1, 0, -3})
        EXPECT_EQ(stubs::fit_deductions({five[0], five[1]}, room, "More"),
                  (std::vector<TableRow>{three("More", Cell::money(3.03), Cell::money(30))}))
            << room;
    for (const int room : {1, 0, -3})
        EXPECT_EQ(stubs::fit_deductions({five[0]}, room, "More"), std::vector<TableRow>{five[0]})
            << room;
}

// The stub's sick line adds up to the balance it states: start + accrued - used -+ a correction.
TEST(SickText, AccruedOrFrontLoadedWithCorrections) {
    struct Case {
        const char* detail;
        double accrued, used, balance;
        std::string text;
    };
    const std::vector<Case> cases = {
        // the year's hours used: 8 before + 4 on this check + 1.5 by correction;
        // 40 + 1.5 - 4 - 1.5 = 36
        {R"({"sick_before": {"balance": 40, "used": 8}, "corr_sick": 1.5})", 1.5, 4, 36,
         "Sick: start 40.00  + accrued 1.50  - used 4.00  - 1.50 correction  = balance 36.00   "
         "(YTD used 13.50)"},
        // 40 + 1.5 - 4 + 2 = 39.5
        {R"({"sick_before": {"balance": 40, "used": 8}, "corr_sick": -2})", 1.5, 4, 39.5,
         "Sick: start 40.00  + accrued 1.50  - used 4.00  + 2.00 correction  = balance 39.50   "
         "(YTD used 10.00)"},
        {R"({"sick_before": {"balance": 40, "used": 8},
             "sick_frontload": {"label": "72 h for 2026"}})",
         1.5, 4, 37.5,
         "Sick: start 40.00  + frontload 1.50  - used 4.00  = balance 37.50   (YTD used 12.00)   "
         "|   72 h for 2026"},
        {R"({})", 1.5, 4, -2.5,
         "Sick: start 0.00  + accrued 1.50  - used 4.00  = balance -2.50   (YTD used 4.00)"},
        // 38 h / 30 = 1.2667 earned, 4 used of 10 before: 7.2667 is 7.26 as it can be used,
        // and the accrual told as the 1.26 the stated balance grew by (was "+ 1.27 ... 7.26").
        {R"({"sick_before": {"balance": 10, "used": 0}})", 1.26666667, 4, 7.2667,
         "Sick: start 10.00  + accrued 1.26  - used 4.00  = balance 7.26   (YTD used 4.00)"},
        // The third check of 40 h: 2.6667 before is 2.66, 4.0000 after is 4.00: + 1.34 (was
        // "2.66 + 1.33 = 3.99" from four-place accruals).
        {R"({"sick_before": {"balance": 2.6667, "used": 0}})", 1.33333333, 0, 4.0,
         "Sick: start 2.66  + accrued 1.34  - used 0.00  = balance 4.00   (YTD used 0.00)"},
    };
    for (const auto& c : cases) {
        auto s = sample();
        s.line.sick_accrued = c.accrued;
        s.line.sick_used = c.used;
        s.line.sick_balance = c.balance;
        s.detail = stubs::json::parse(c.detail);
        EXPECT_EQ(stubs::sick_text(s), c.text) << c.detail;
    }
}

TEST(PaymentText, DepositsCheckOrTheOldProgram) {
    struct Case {
        const char* detail;
        double check_amount;
        std::optional<std::int64_t> number;
        std::string text;
    };
    const std::vector<Case> cases = {
        {R"({})", 0, std::nullopt, "Paid by: -"},
        {R"({"deposits": [{"acct_type": "checking", "account_last4": "6789", "amount": 1200},
                          {"acct_type": "SAVINGS", "account": "123456789", "amount": 50}]})",
         300, 1207,
         "Paid by direct deposit: Checking acct xxxx6789 $1,200.00; Savings acct *****6789 "
         "$50.00  |  Paid by check #1207  $300.00"},
        {R"({})", 812.4, std::nullopt, "Paid by check #____  $812.40"},
        {R"({"imported": {"check_no": "5512"}})", 812.4, 99,
         "Paid by your old payroll program (check #5512)  $812.40"},
        {R"({"imported": {"check_no": ""}})", 0, std::nullopt,
         "Paid by your old payroll program  $812.40"},
    };
    for (const auto& c : cases) {
        auto s = sample();
        s.line.net = 812.4;
        s.line.check_amount = c.check_amount;
        s.check_number = c.number;
        s.detail = stubs::json::parse(c.detail);
        EXPECT_EQ(stubs::payment_text(s), c.text) << c.detail;
    }
}

// The stub of a pay line with much on it: every kind of earnings, 24 deductions, two deposits
// and a check.
StubData crowded() {
    auto s = sample();
    s.employee.first_name = "Maximiliana";
    s.employee.last_name = "Wolfeschlegelsteinhausen";
    s.employee.employee_number = "10045";
    s.employee.filing_status = "married_jointly";
    s.employee.step2 = true;
    s.employee.mi_exemptions = "3";
    s.line.ot_hours = 4;
    s.line.ot_pay = 120;
    s.line.sick_hours = 8;
    s.line.sick_pay = 160;
    s.line.vac_hours = 16;
    s.line.vac_pay = 320;
    s.line.holiday_pay = 160;
    s.line.bonus = 250;
    s.line.tips_cash = 45.25;
    s.line.tips_charged = 80;
    s.line.corr_pay = 12.5;
    s.line.hol_work_hours = 8;
    s.line.hol_premium_pay = 80;
    s.line.ot_credit = 10;
    s.line.ot_regrate_pay = 6.25;
    s.line.tip_topup = 14;
    s.line.pw_pay = 90;
    s.line.pw_cash = 30;
    s.line.overpay_recovery = 50;
    s.line.gross = 2747.75;
    s.ytd.gross = 41000;
    s.line.fit = 210;
    s.line.ss = 170.36;
    s.line.medicare = 39.84;
    s.line.mi_tax = 116.78;
    s.line.net = 1500;
    s.line.check_amount = 300;
    s.line.er_ss = 170.36;
    s.line.er_medicare = 39.84;
    s.line.futa = 16.8;
    s.line.suta = 75.6;
    json deductions = json::array();
    for (int i = 1; i <= 24; ++i)
        deductions.push_back({{"name", "Deduction number " + std::to_string(i)},
                              {"type", i % 3 ? "posttax" : "pretax_125"},
                              {"amount", 10.0 * i}});
    s.detail = json{
        {"deductions", deductions},
        {"deposits",
         json::array({{{"acct_type", "checking"}, {"account_last4", "6789"}, {"amount", 900}},
                      {{"acct_type", "savings"}, {"account_last4", "4321"}, {"amount", 300}}})},
        {"sick_before", {{"balance", 40}, {"used", 8}}},
        {"vac_before", {{"balance", 80}}},
        {"float_balance", 1.5},
        {"salary_calc", "Hours from the time clock"}};
    s.check_number = 1207;
    return s;
}

// Both stubs of a page (slots at 756 and 396 points), the lower one of the demo company's
// draft: the marks go over the page once it is drawn.
TEST(PayStub, TwoStubsOnAPageWithTheirMarksPrintNothingOverAnything) {
    pdf::PageWriter w;
    w.new_page();
    stubs::draw_stub(w, 36.0f, 756.0f, 540.0f, 345.6f, crowded(), "Other deductions");
    stubs::draw_stub(w, 36.0f, 396.0f, 540.0f, 345.6f, sample(), "Other deductions");
    pdf::watermark(w, true, 612.0f, 792.0f, true);
    const std::string pdf = w.bytes();
    EXPECT_TRUE(testing::overlapping_words(pdf, "stub-page").empty())
        << testing::joined(testing::overlapping_words(pdf, "stub-page"));
    const std::string text = testing::drawn_text(pdf);
    EXPECT_NE(text.find("Other deductions\n"), std::string::npos) << text;
    EXPECT_NE(text.find("NET PAY\n1,500.00\n"), std::string::npos) << text;
}

// The same line in the upper stub part of a top-style check sheet, 547.2 by 237.6 points:
// both tables lump what doesn't fit.
TEST(PayStub, ACrowdedStubOnACheckSheetLumpsBothTables) {
    pdf::PageWriter w;
    w.new_page();
    stubs::draw_stub(w, 32.4f, 532.8f, 547.2f, 237.6f, crowded());
    const std::string pdf = w.bytes();
    EXPECT_TRUE(testing::overlapping_words(pdf, "sheet-stub").empty())
        << testing::joined(testing::overlapping_words(pdf, "sheet-stub"));
    const std::string text = testing::drawn_text(pdf);
    EXPECT_NE(text.find("Other earnings\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Other deductions (see pay stub PDF)\n"), std::string::npos) << text;
    EXPECT_GE(at(pdf, stubs::employer_taxes_text(crowded())).y, 532.8 - 237.6);
}

// Two deposits and a check make a payment line that would print over the employer's taxes:
// those go on a line of their own, 8 points lower, at the box's right edge.
TEST(PayStub, ALongPaymentLinePutsTheEmployerTaxesUnderIt) {
    for (const bool crowded_line : {true, false}) {
        auto s = crowded();
        if (!crowded_line) {
            s.detail["deposits"] = json::array();
            s.line.check_amount = 0;
        }
        pdf::PageWriter w;
        w.new_page();
        stubs::draw_stub(w, 36.0f, 756.0f, 540.0f, 345.6f, s);
        const std::string pdf = w.bytes();
        const auto payment = at(pdf, stubs::payment_text(s));
        const auto employer = at(pdf, stubs::employer_taxes_text(s));
        EXPECT_NEAR(employer.y, payment.y - (crowded_line ? 8.0 : 0.0), 0.01) << crowded_line;
        EXPECT_NEAR(right_end(testing::pdf_words(pdf, "payment"), "75.60"), 576.0, 0.05);
        EXPECT_TRUE(testing::overlapping_words(pdf, "payment").empty())
            << testing::joined(testing::overlapping_words(pdf, "payment"));
        // the last line stays inside the box
        EXPECT_GE(employer.y, 756.0 - 345.6 + 2.0 - 0.01) << crowded_line;
    }
}

// The upper stub of a top-style check sheet with 15 rows in both tables: the payment line's
// baseline at 532.8 - 46 - 21 - 15 x 9.5 - 2 - 21 = 300.3, 5.1 points above the box's
// bottom edge at 532.8 - 237.6 = 295.2.
TEST(PayStub, AFullBoxStillEndsAboveItsBottomEdge) {
    auto s = sample();
    json deductions = json::array();
    for (int i = 1; i <= 11; ++i)
        deductions.push_back(
            {{"name", "D" + std::to_string(i)}, {"type", "posttax"}, {"amount", 1}});
    s.detail = json{{"deductions", deductions}};
    pdf::PageWriter w;
    w.new_page();
    const auto top = stubs::draw_stub_top(w, 32.4f, 532.8f, 547.2f, 237.6f, s);
    EXPECT_EQ(top.max_rows, 15);
    pdf::PageWriter w2;
    w2.new_page();
    stubs::draw_stub(w2, 32.4f, 532.8f, 547.2f, 237.6f, s);
    const std::string pdf = w2.bytes();
    // room 15 - 4 taxes - 1 for NET PAY = 10: D1 to D9 stay and a tenth row sums D10 and D11
    EXPECT_NE(testing::drawn_text(pdf).find("D9\n1.00\n0.00\nOther deductions (see pay stub "
                                            "PDF)\n2.00\n0.00\nNET PAY"),
              std::string::npos)
        << testing::drawn_text(pdf);
    EXPECT_NEAR(at(pdf, "NET PAY").y, 532.8 - 46 - 21 - 14 * 9.5, 0.01);
    EXPECT_NEAR(at(pdf, "Paid by: -").y, 300.3, 0.01);
}

} // namespace
} // namespace tw

// The pay stub's header block and earnings table: where each text stands on a stub page, how
// a long name shrinks and a wide W-4 text shortens, the earnings rows of each kind of pay
// line, the notes, and the rows a box has room for.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "output/stubs/pay_stub.hpp"
#include "support/pdf_overlaps.hpp"
#include "support/pdf_text.hpp"

namespace tw {
namespace {

using stubs::Cell;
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

} // namespace
} // namespace tw

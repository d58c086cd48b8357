// Wages paid in error and repaid by the employee outside payroll in the same year come off that
// year's W-2, the Form 941 of the quarter they were repaid in and the Michigan and UIA figures;
// the social security and Medicare withheld on them comes off too (owed back to the employee),
// the income tax withheld stays. A repayment in a later year, or of an overpayment cancelled
// because the employee was right, changes nothing. Figures of the worked quarter
// (worked_quarter.hpp), worked by hand below.
#include <gtest/gtest.h>

#include <string>

#include "core/rounding.hpp"
#include "output/reports/941.hpp"
#include "output/reports/michigan.hpp"
#include "output/reports/uia.hpp"
#include "output/reports/w2.hpp"
#include "taxes/tables/store.hpp"
#include "worked_quarter.hpp"

namespace tw::reports {
namespace {

double kv_money(const Section& s, const std::string& label) {
    for (const auto& r : s.rows)
        if (!r.empty() && std::holds_alternative<std::string>(r[0]) &&
            std::get<std::string>(r[0]).rfind(label, 0) == 0)
            return rounding::r2(std::get<double>(r[1]));
    ADD_FAILURE() << "no row " << label;
    return -1;
}

bool has_note(const Report& r, const std::string& part) {
    for (const auto& n : r.notes)
        if (n.find(part) != std::string::npos)
            return true;
    return false;
}

class RepaidWages : public testing::WorkedQuarter {
protected:
    db::Row company;
    void SetUp() override {
        WorkedQuarter::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        // Novak's UIA gross pay is kept on her lines (the worked quarter keeps none).
        conn_.execute("UPDATE pay_lines SET suta_subject=gross WHERE employee_id=?", {emp[0]});
        company = *db::get_company(conn_, cid);
    }
    // Ann Novak's check of 2026-03-06 (run 5) overpaid her `amount`; she repaid it in cash.
    void repaid(double amount, const std::string& paid_date, const std::string& decision = "") {
        const auto line = conn_.query_one("SELECT id FROM pay_lines WHERE run_id=? AND "
                                          "employee_id=?",
                                          {runs[4], emp[0]});
        conn_.execute("INSERT INTO pay_corrections (company_id, employee_id, line_id, "
                      "orig_run_id, orig_pay_date, kind, amount) VALUES (?, ?, ?, ?, "
                      "'2026-03-06', 'over', ?)",
                      {cid, emp[0], line->integer("id"), runs[4], -amount});
        const auto corr = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO overpayments (correction_id, company_id, employee_id, amount, "
                      "orig_pay_date, deadline, decision) VALUES (?, ?, ?, ?, '2026-03-06', "
                      "'2026-09-06', ?)",
                      {corr, cid, emp[0], amount, decision});
        conn_.execute("INSERT INTO overpayment_cash (overpayment_id, amount, paid_date, method) "
                      "VALUES (?, ?, ?, 'cash')",
                      {conn_.last_insert_rowid(), amount, paid_date});
    }
    Section novak_w2() { return w2_single(conn_, company, 2026, emp[0]).sections[0]; }
};

// Novak's year (seven finished checks of 2,000.00 less 100.00 of 401(k)): box 1 = 7 x 1,900 =
// 13,300.00, boxes 3 and 5 = 14,000.00, box 4 = 868.00, box 6 = 203.00, box 2 = 1,009.05,
// box 17 = 498.89. 73.00 repaid in cash on 2026-03-25:
//   boxes 1 and 16 = 13,300.00 - 73.00 = 13,227.00; boxes 3 and 5 = 14,000.00 - 73.00 = 13,927.00
//   social security owed back = 73.00 x 6.2% = 4.526 -> 4.53: box 4 = 868.00 - 4.53 = 863.47
//   Medicare owed back = 73.00 x 1.45% = 1.0585 -> 1.06: box 6 = 203.00 - 1.06 = 201.94
//   boxes 2 and 17 stay as withheld.
TEST_F(RepaidWages, TheW2OfTheYearHoldsTheWagesLessTheRepayment) {
    repaid(73.00, "2026-03-25");
    const Section s = novak_w2();
    EXPECT_DOUBLE_EQ(kv_money(s, "1  Wages"), 13227.00);
    EXPECT_DOUBLE_EQ(kv_money(s, "2  Federal income tax withheld"), 1009.05);
    EXPECT_DOUBLE_EQ(kv_money(s, "3  Social security wages"), 13927.00);
    EXPECT_DOUBLE_EQ(kv_money(s, "4  Social security tax withheld"), 863.47);
    EXPECT_DOUBLE_EQ(kv_money(s, "5  Medicare wages"), 13927.00);
    EXPECT_DOUBLE_EQ(kv_money(s, "6  Medicare tax withheld"), 201.94);
    EXPECT_DOUBLE_EQ(kv_money(s, "16 State wages"), 13227.00);
    EXPECT_DOUBLE_EQ(kv_money(s, "17 State income tax"), 498.89);

    // The W-3 adds it up the same way: 328,243.90 - 73.00 in box 1, 219,343.90 - 73.00 in box 3.
    const W2Worksheet ws = w2_w3(conn_, company, 2026);
    const Section* boxes = nullptr;
    for (const auto& sec : ws.report.sections)
        if (sec.heading == "W-2 box detail (one row per employee)")
            boxes = &sec;
    ASSERT_TRUE(boxes && boxes->totals);
    const auto& tot = *boxes->totals;
    EXPECT_DOUBLE_EQ(rounding::r2(std::get<double>(tot[2])), 328170.90);
    EXPECT_DOUBLE_EQ(rounding::r2(std::get<double>(tot[4])), 219270.90);
}

// The quarter of the repayment, 2026 Q1 (worked in 941_test.cpp before it):
//   line 2  = 317,066.20 - 73.00 = 316,993.20; line 3 stays 63,268.00
//   5a col1 = 214,366.20 - 73.00 = 214,293.20; x .124 = 26,572.3568 -> 26,572.36
//   5c col1 = 317,666.20 - 73.00 = 317,593.20; x .029 =  9,210.2028 ->  9,210.20
//   5e      = 26,572.36 + 223.20 + 9,210.20 + 774.00 = 36,779.76
//   actual  = 36,791.00 - 2 x (4.53 + 1.06) = 36,779.82, so line 7 = 0.06
//   line 12 = 63,268.00 + 36,779.76 + 0.06 = 100,047.82 = 100,059.00 - 11.18
//   month 3 = 87,645.00 - 11.18 = 87,633.82
TEST_F(RepaidWages, TheFormOf941OfTheQuarterRepaidReadsIt) {
    repaid(73.00, "2026-03-25");
    const Report r = form_941(conn_, company, 2026, 1);
    const Section& p1 = r.sections[0];
    const struct {
        const char* label;
        double value;
    } wants[] = {
        {"Line 2 ", 316993.20},         {"Line 3 ", 63268.00},
        {"Line 5a Taxable", 214293.20}, {"Line 5a (col 2)", 26572.36},
        {"Line 5c Taxable", 317593.20}, {"Line 5c (col 2)", 9210.20},
        {"Line 5e", 36779.76},          {"Line 7 ", 0.06},
        {"Line 12", 100047.82},
    };
    for (const auto& w : wants)
        EXPECT_DOUBLE_EQ(kv_money(p1, w.label), w.value) << w.label;
    const Section& p2 = r.sections[1];
    EXPECT_DOUBLE_EQ(kv_money(p2, "Line 16 Month 3"), 87633.82);
    EXPECT_DOUBLE_EQ(kv_money(p2, "Line 16 Total"), 100047.82);
    EXPECT_TRUE(has_note(r, "repaid outside payroll this quarter ($73.00)")) << r.notes.size();
    EXPECT_TRUE(has_note(r, "the $5.59 of social security and Medicare"));

    // The second quarter holds its own checks alone: run 8's line 2 of 11,177.70.
    EXPECT_DOUBLE_EQ(kv_money(form_941(conn_, company, 2026, 2).sections[0], "Line 2 "), 11177.70);
}

// Repaid in the second quarter: that quarter's 941 takes it, the first keeps its wages.
//   Q2 line 2 = 11,177.70 - 73.00 = 11,104.70; Q1 line 2 stays 317,066.20.
TEST_F(RepaidWages, ALaterQuarterOfTheYearTakesItWhenItWasRepaidThen) {
    repaid(73.00, "2026-04-10");
    EXPECT_DOUBLE_EQ(kv_money(form_941(conn_, company, 2026, 1).sections[0], "Line 2 "), 317066.20);
    EXPECT_DOUBLE_EQ(kv_money(form_941(conn_, company, 2026, 2).sections[0], "Line 2 "), 11104.70);
}

// Michigan and UIA, first quarter, 73.00 repaid on 2026-03-25:
//   5080 for March: gross 2 x (2,000.00 + 2,307.70 + 6,000.00 + 1,020.00) + 250,000.00
//     = 272,655.40 - 73.00 = 272,582.40; taxable 2 x 11,177.70 + 250,000 = 272,355.40 - 73.00
//     = 272,282.40; tax withheld stays 2 x 427.65 + 10,625.00 = 11,480.30
//   UIA: Novak's gross pay 6 x 2,000.00 = 12,000.00 - 73.00 = 11,927.00; her taxable wages stay
//     at the 9,000.00 base (11,927.00 is still above it), so the quarter's taxable wages stay
//     9,000.00 + 9,000.00 + 9,000.00 + 6,120.00 = 33,120.00
TEST_F(RepaidWages, MichiganAndUnemploymentReadIt) {
    repaid(73.00, "2026-03-25");
    const Report m = mi5080(conn_, company, 2026, 3);
    EXPECT_DOUBLE_EQ(kv_money(m.sections[0], "Gross wages paid"), 272582.40);
    EXPECT_DOUBLE_EQ(kv_money(m.sections[0], "Michigan taxable compensation"), 272282.40);
    EXPECT_DOUBLE_EQ(kv_money(m.sections[0], "Michigan income tax withheld"), 11480.30);

    const Report u = uia_1028(conn_, company, 2026, 1, false);
    const Section& summary = u.sections[0];
    EXPECT_DOUBLE_EQ(kv_money(summary, "Total gross wages paid this quarter"), 11927.00);
    EXPECT_DOUBLE_EQ(kv_money(summary, "Taxable wages"), 33120.00);
}

// What lowers nothing: a repayment in the next year (the 2026 W-2 keeps 13,300.00 and a 941-X
// or W-2c is the accountant's call), and one of an overpayment cancelled as the employee was
// right (the cash goes back to her).
TEST_F(RepaidWages, ALaterYearsOrACancelledOnesRepaymentChangesNoWage) {
    const struct {
        const char* paid;
        const char* decision;
    } cases[] = {{"2027-01-08", ""}, {"2026-03-25", "cancel"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.paid + std::string(" ") + k.decision);
        conn_.execute("DELETE FROM overpayment_cash");
        conn_.execute("DELETE FROM overpayments");
        repaid(73.00, k.paid, k.decision);
        const Section s = novak_w2();
        EXPECT_DOUBLE_EQ(kv_money(s, "1  Wages"), 13300.00);
        EXPECT_DOUBLE_EQ(kv_money(s, "3  Social security wages"), 14000.00);
        EXPECT_DOUBLE_EQ(kv_money(form_941(conn_, company, 2026, 1).sections[0], "Line 2 "),
                         317066.20);
    }
}

} // namespace
} // namespace tw::reports

// Wages paid in error and repaid by the employee outside payroll in the same year come off that
// year's W-2, the Form 941 of the quarter they were repaid in and the Michigan and UIA figures;
// the social security and Medicare withheld on them comes off too (owed back to the employee),
// the income tax withheld stays. A repayment in a later year, or of an overpayment cancelled
// because the employee was right, changes nothing. Figures of the worked quarter
// (worked_quarter.hpp), worked by hand below.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "core/rounding.hpp"
#include "engine/corrections/records.hpp"
#include "engine/run/overpay_actions.hpp"
#include "output/accountant/journal.hpp"
#include "output/reports/941.hpp"
#include "output/reports/michigan.hpp"
#include "output/reports/uia.hpp"
#include "output/reports/w2.hpp"
#include "output/taxpay/taxpay.hpp"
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

// Repayments above the Additional Medicare threshold. Eve Reed, hired for the third quarter,
// is the quarter's one employee: 150,000.00 paid 2026-07-10 (social security 9,300.00, Medicare
// 2,175.00, income tax 33,000.00) and 60,000.00 paid 2026-08-07 (social security wages 34,500.00
// to the 184,500.00 base, 2,139.00; Medicare 870.00; the 10,000.00 above 200,000.00 bear
// Additional Medicare, 90.00; income tax 13,200.00). Her Q3 Form 941 before any repayment:
//   line 2 210,000.00; line 3 46,200.00; 5a 184,500.00 x .124 = 22,878.00;
//   5c 210,000.00 x .029 = 6,090.00; 5d 10,000.00 x .009 = 90.00; 5e 29,058.00; line 7 0.00;
//   line 12 75,258.00; July 33,000 + 18,600 + 4,350 = 55,950.00, August 13,200 + 4,278 + 1,740
//   + 90 = 19,308.00
// and her W-2 box 6 2,175.00 + 870.00 + 90.00 = 3,135.00.
// The repaid wages that come off the Additional Medicare wages are those above the threshold when
// repaid: min(repaid, max(0, the year's Medicare wages less earlier repayments - 200,000.00)),
// in the quarter repaid; the 0.9% on them comes off line 5d and box 6 and is owed back.
class RepaidAboveThreshold : public RepaidWages {
protected:
    std::int64_t reed = 0;
    std::array<std::int64_t, 2> checks{}; // the runs of 07-10 and 08-07
    void SetUp() override {
        RepaidWages::SetUp();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES (?, "
                      "'Eve', 'Reed', '123-45-6705')",
                      {cid});
        reed = conn_.last_insert_rowid();
        const char* plan[2][3] = {{"2026-06-29", "2026-07-05", "2026-07-10"},
                                  {"2026-07-27", "2026-08-02", "2026-08-07"}};
        for (int i = 0; i < 2; ++i) {
            conn_.execute(
                "INSERT INTO payroll_runs (company_id, period_start, period_end, "
                "pay_date, status, run_type) VALUES (?, ?, ?, ?, 'final', 'regular')",
                {cid, std::string(plan[i][0]), std::string(plan[i][1]), std::string(plan[i][2])});
            checks[std::size_t(i)] = conn_.last_insert_rowid();
        }
        Line july;
        july.gross = july.fit_wages = july.state_wages = july.ss_wages = july.med_wages = 150000;
        july.fit = 33000, july.ss = 9300, july.medicare = 2175, july.mi_tax = 6375;
        july.futa_wages = 7000, july.suta_wages = 9000;
        july.net = 150000 - 33000 - 9300 - 2175 - 6375;
        line(checks[0], reed, july);
        Line august;
        august.gross = august.fit_wages = august.state_wages = august.med_wages = 60000;
        august.ss_wages = 34500, august.ss = 2139, august.medicare = 870;
        august.addl_med_wages = 10000, august.addl_medicare = 90;
        august.fit = 13200, august.mi_tax = 2550;
        august.net = 60000 - 13200 - 2139 - 870 - 90 - 2550;
        line(checks[1], reed, august);
    }
    // `who`'s check of run `run`, paid `pay_date`, overpaid; repaid in cash as `cash` lists
    // (amount, date). Answers the overpayment's id.
    std::int64_t overpaid(std::int64_t who, std::int64_t run, const std::string& pay_date,
                          const std::vector<std::pair<double, std::string>>& cash) {
        double amount = 0;
        for (const auto& [a, d] : cash)
            amount += a;
        const auto l = conn_.query_one("SELECT id FROM pay_lines WHERE run_id=? AND "
                                       "employee_id=?",
                                       {run, who});
        conn_.execute("INSERT INTO pay_corrections (company_id, employee_id, line_id, "
                      "orig_run_id, orig_pay_date, kind, amount) VALUES (?, ?, ?, ?, ?, 'over', "
                      "?)",
                      {cid, who, l->integer("id"), run, pay_date, -amount});
        conn_.execute("INSERT INTO overpayments (correction_id, company_id, employee_id, amount, "
                      "orig_pay_date, deadline) VALUES (?, ?, ?, ?, ?, '2027-02-01')",
                      {conn_.last_insert_rowid(), cid, who, amount, pay_date});
        const std::int64_t op = conn_.last_insert_rowid();
        for (const auto& [a, d] : cash)
            conn_.execute("INSERT INTO overpayment_cash (overpayment_id, amount, paid_date, "
                          "method) VALUES (?, ?, ?, 'cash')",
                          {op, a, d});
        return op;
    }
};

// Each case worked from the quarter above:
//   15,000.00 of the August check repaid 08-20, at 210,000.00 of Medicare wages: 10,000.00 of it
//     was above the threshold, so 5d falls to 0.00 and its tax by 90.00; Medicare 15,000.00 x
//     1.45% = 217.50 a share; social security wages stay at the base (195,000.00 is above it).
//     Line 2 195,000.00; 5c 195,000.00 x .029 = 5,655.00; 5e 22,878.00 + 5,655.00 = 28,533.00;
//     line 12 46,200.00 + 28,533.00 = 74,733.00 (75,258.00 - 435.00 - 90.00); August 18,783.00;
//     box 6 3,135.00 - 217.50 - 90.00 = 2,827.50.
//   5,000.00 of the July check repaid 07-20, at 150,000.00: nothing above the threshold, 5d
//     stays 10,000.00 and 90.00. Social security wages 150,000.00 - 5,000.00 (310.00 a share),
//     Medicare 72.50 a share. Line 2 205,000.00; 5a 179,500.00 x .124 = 22,258.00; 5c 205,000.00
//     x .029 = 5,945.00; 5e 22,258.00 + 5,945.00 + 90.00 = 28,293.00; line 12 74,493.00;
//     box 6 3,135.00 - 72.50 = 3,062.50.
//   8,000.00 of the August check repaid 08-12 and 8,000.00 more 08-20: the first at 210,000.00
//     takes 8,000.00 off 5d (72.00), the second at 202,000.00 only the 2,000.00 still above the
//     threshold (18.00): 5d 0.00. Medicare 116.00 a share each. Line 2 194,000.00; 5c 194,000.00
//     x .029 = 5,626.00; 5e 28,504.00; line 12 74,704.00; box 6 3,135.00 - 232.00 - 90.00 =
//     2,813.00.
TEST_F(RepaidAboveThreshold, TheAdditionalMedicareOfTheWagesRepaidAboveTheThresholdComesOff) {
    const struct {
        const char* name;
        int check;
        std::vector<std::pair<double, std::string>> cash;
        double line2, l5a, l5c, l5d1, l5d2, l12, box6;
    } cases[] = {
        {"15,000.00 at 210,000.00",
         1,
         {{15000, "2026-08-20"}},
         195000.00,
         22878.00,
         5655.00,
         0.00,
         0.00,
         74733.00,
         2827.50},
        {"5,000.00 at 150,000.00",
         0,
         {{5000, "2026-07-20"}},
         205000.00,
         22258.00,
         5945.00,
         10000.00,
         90.00,
         74493.00,
         3062.50},
        {"8,000.00 twice from 210,000.00",
         1,
         {{8000, "2026-08-12"}, {8000, "2026-08-20"}},
         194000.00,
         22878.00,
         5626.00,
         0.00,
         0.00,
         74704.00,
         2813.00},
    };
    const char* pay_dates[] = {"2026-07-10", "2026-08-07"};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        conn_.execute("DELETE FROM overpayment_cash");
        conn_.execute("DELETE FROM overpayments");
        conn_.execute("DELETE FROM pay_corrections");
        overpaid(reed, checks[std::size_t(k.check)], pay_dates[k.check], k.cash);
        const Report r = form_941(conn_, company, 2026, 3);
        const Section& p1 = r.sections[0];
        EXPECT_DOUBLE_EQ(kv_money(p1, "Line 2 "), k.line2);
        EXPECT_DOUBLE_EQ(kv_money(p1, "Line 3 "), 46200.00);
        EXPECT_DOUBLE_EQ(kv_money(p1, "Line 5a (col 2)"), k.l5a);
        EXPECT_DOUBLE_EQ(kv_money(p1, "Line 5c (col 2)"), k.l5c);
        EXPECT_DOUBLE_EQ(kv_money(p1, "Line 5d Wages"), k.l5d1);
        EXPECT_DOUBLE_EQ(kv_money(p1, "Line 5d (col 2)"), k.l5d2);
        EXPECT_DOUBLE_EQ(kv_money(p1, "Line 7 "), 0.00);
        EXPECT_DOUBLE_EQ(kv_money(p1, "Line 12"), k.l12);
        EXPECT_DOUBLE_EQ(kv_money(r.sections[1], "Line 16 Total"), k.l12);
        const Section w2 = w2_single(conn_, company, 2026, reed).sections[0];
        EXPECT_DOUBLE_EQ(kv_money(w2, "6  Medicare tax withheld"), k.box6);
        EXPECT_DOUBLE_EQ(kv_money(w2, "5  Medicare wages"), k.line2);
    }
}

// The 15,000.00 repayment: the quarter's notes and the record page say the Additional Medicare
// comes off and is owed back with the rest, 217.50 + 90.00 = 307.50; July's liability stays
// 55,950.00 and August's is 19,308.00 - 525.00 = 18,783.00.
TEST_F(RepaidAboveThreshold, TheNotesAndTheRecordSayWhatCameOffAndWhatIsOwedBack) {
    const auto op = overpaid(reed, checks[1], "2026-08-07", {{15000, "2026-08-20"}});
    const Report r = form_941(conn_, company, 2026, 3);
    ASSERT_TRUE(r.form);
    const auto& months = r.form->at("months");
    EXPECT_DOUBLE_EQ(rounding::r2(months[0].get<double>()), 55950.00);
    EXPECT_DOUBLE_EQ(rounding::r2(months[1].get<double>()), 18783.00);
    EXPECT_DOUBLE_EQ(rounding::r2(months[2].get<double>()), 0.00);
    EXPECT_TRUE(has_note(r, "lines 2, 5a and 5c (and line 5d by the $10,000.00 of them above the "
                            "Additional Medicare threshold)"));
    EXPECT_TRUE(has_note(r, "the $307.50 of social security and Medicare (with Additional "
                            "Medicare) withheld on them is owed back"));
    const std::string note = corrections::cash_note(conn_, *corrections::overpayment(conn_, op));
    EXPECT_NE(note.find("The $307.50 of social security and Medicare withheld on it ($90.00 of it "
                        "Additional Medicare Tax on the wages repaid above its threshold, off line "
                        "5d of the Form 941 and W-2 box 6) is owed back to the employee"),
              std::string::npos)
        << note;
}

// The deposits and the journal read the same 15,000.00: August's tax owed falls by both shares
// of Medicare and the Additional Medicare, 2 x 217.50 + 90.00 = 525.00, to 19,308.00 - 525.00 =
// 18,783.00 (the company deposits monthly; July keeps 55,950.00). The journal books on 08-20:
// Medicare payable debited 525.00, cash 15,000.00 - 307.50 given back = 14,692.50, wages credited
// 15,000.00 and the employer's taxes 217.50 (no social security: the wages stay above the base; no
// FUTA or UIA: both at their bases).
TEST_F(RepaidAboveThreshold, TheDepositsAndTheJournalTakeItOffToo) {
    const auto op = overpaid(reed, checks[1], "2026-08-07", {{15000, "2026-08-20"}});
    const auto list = taxpay::obligations(conn_, company, 2026, dates::parse_date("2026-12-31"));
    const auto found = std::find_if(list.begin(), list.end(), [](const taxpay::Obligation& o) {
        return o.kind == "941" && o.period_key == "2026-08";
    });
    ASSERT_NE(found, list.end());
    EXPECT_DOUBLE_EQ(found->amount, 18783.00);
    EXPECT_DOUBLE_EQ(found->parts.at("medicare"), 2 * 870.00 + 90.00 - 525.00);

    const auto cash =
        conn_.query_one("SELECT id FROM overpayment_cash WHERE overpayment_id=?", {op})
            ->integer("id");
    const accountant::Period august = accountant::period("month", 2026, 8);
    const auto entries = accountant::journal(
        conn_, company, accountant::final_runs(conn_, cid, august.start, august.end), august,
        std::string("2027-01-01"));
    const auto e = std::find_if(entries.begin(), entries.end(), [&](const auto& x) {
        return x.number == "RP-" + std::to_string(cash);
    });
    ASSERT_NE(e, entries.end());
    std::map<std::string, std::pair<double, double>> booked;
    for (const auto& l : e->lines)
        booked[l.account] = {rounding::r2(l.debit), rounding::r2(l.credit)};
    const std::map<std::string, std::pair<double, double>> want{{"cash", {14692.50, 0}},
                                                                {"medicare", {525.00, 0}},
                                                                {"wages", {0, 15000.00}},
                                                                {"er_taxes", {0, 217.50}}};
    EXPECT_EQ(booked, want);
}

// Counted in the quarter repaid: Cara Park (292,000.00 of Medicare wages by 2026-04-03) repays
// 5,000.00 of her 04-03 check on 04-10. The first quarter keeps its 86,000.00 and 774.00; the
// second's 6,000.00 and 54.00 fall to 1,000.00 and 9.00.
TEST_F(RepaidAboveThreshold, EarlierQuartersKeepTheirAdditionalMedicare) {
    overpaid(emp[2], runs[7], "2026-04-03", {{5000, "2026-04-10"}});
    const Section q1 = form_941(conn_, company, 2026, 1).sections[0];
    EXPECT_DOUBLE_EQ(kv_money(q1, "Line 5d Wages"), 86000.00);
    EXPECT_DOUBLE_EQ(kv_money(q1, "Line 5d (col 2)"), 774.00);
    const Section q2 = form_941(conn_, company, 2026, 2).sections[0];
    EXPECT_DOUBLE_EQ(kv_money(q2, "Line 5d Wages"), 1000.00);
    EXPECT_DOUBLE_EQ(kv_money(q2, "Line 5d (col 2)"), 9.00);
}

} // namespace
} // namespace tw::reports

// The Form 940 worksheet over the worked year (runs 1 to 8 of the worked quarter), checked to
// the cent against figures worked by hand, and its edge cases.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "output/csv/report_csv.hpp"
#include "output/figures/totals.hpp"
#include "output/reports/940.hpp"
#include "output/taxpay/log.hpp"
#include "output/taxpay/reminders.hpp"
#include "support/golden.hpp"
#include "taxes/tables/store.hpp"
#include "worked_quarter.hpp"

namespace tw::reports {
namespace {

class Form940 : public testing::WorkedQuarter {
protected:
    void SetUp() override {
        WorkedQuarter::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
    }
    Report year(int y = 2026) { return form_940(conn_, *db::get_company(conn_, cid), y); }
    static const CellRow& row(const Report& r, std::size_t i) { return r.sections[0].rows.at(i); }
    static double value(const Report& r, std::size_t i) { return std::get<double>(row(r, i)[1]); }
    static std::string label(const Report& r, std::size_t i) {
        return std::get<std::string>(row(r, i)[0]);
    }
};

// Worked by hand: line 3 = 8 regular checks' gross less the draft's plus the bonus
//   = 7 x (2,000 + 2,307.70 + 6,000 + 1,020) + 250,000 = 329,293.90;
// line 4 = Ortiz's Section 125, 7 x 50 = 350.00; FUTA wages reach 7,000 for each of the four,
// so line 7 = 28,000.00 and line 5 = 329,293.90 - 350 - 28,000 = 300,943.90; line 8 = 168.00.
// Quarters: Q1 27,120 x 0.006 = 162.72, Q2 Quinn's 880 x 0.006 = 5.28.
TEST_F(Form940, TheWorkedYearComesToTheCent) {
    const Report r = year();
    ASSERT_EQ(r.sections.size(), 1u);
    ASSERT_EQ(r.sections[0].rows.size(), 17u);
    const double want[] = {0,      329293.90, 350.00, 300943.90, 301293.90, 28000.00,
                           168.00, 0.0,       0.00,   168.00,    0.00,      168.00,
                           162.72, 5.28,      0.00,   0.00,      168.00};
    EXPECT_EQ(std::get<std::string>(row(r, 0)[1]), "MI");
    for (std::size_t i = 1; i < 17; ++i)
        EXPECT_NEAR(value(r, i), want[i], 0.001) << label(r, i);
    EXPECT_EQ(std::get<std::string>(row(r, 2)[2]), "Section 125 cafeteria plan (box 4a)");
    EXPECT_EQ(label(r, 3), "Line 5  Total of payments made to each employee in excess of $7,000");
    EXPECT_EQ(label(r, 6), "Line 8  FUTA tax before adjustments (line 7 x 0.006)");
    EXPECT_EQ(label(r, 11), "Line 14 Balance due");
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0], "Deposit FUTA when undeposited liability exceeds $500 at a quarter end "
                          "(due the last day of the following month). Worksheet only - verify "
                          "before filing.");
    EXPECT_FALSE(r.form->at("exempt_org").get<bool>());
}

TEST_F(Form940, DepositsOverLineTwelveAreAnOverpayment) {
    struct Case {
        double deposit;
        const char* label;
        double value;
    };
    const Case cases[] = {{200.00, "Line 15 Overpayment", 32.00},
                          {168.00, "Line 14 Balance due", 0.00},
                          {100.00, "Line 14 Balance due", 68.00}};
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM tax_payments");
        conn_.execute("INSERT INTO tax_payments (company_id, kind, period_key, amount) VALUES "
                      "(?, '940', '2026-Q4', ?)",
                      {cid, c.deposit});
        const Report r = year();
        EXPECT_NEAR(value(r, 10), c.deposit, 0.001);
        EXPECT_EQ(label(r, 11), c.label);
        EXPECT_NEAR(value(r, 11), c.value, 0.001) << c.deposit;
    }
}

// The year's FUTA is 168.00 (line 12), $500 or less, so Tax payments lists it as one payment
// that may go with the return. Recorded as paid, it is on line 13 and line 14 is 0.00; only a
// check sent with the return leaves it for line 14 (168.00 - 0.00).
TEST_F(Form940, AFutaPaymentRecordedAsMadeIsOnTheLineForDeposits) {
    const dates::Date today = dates::parse_date("2027-01-14");
    struct Case {
        const char* method;
        double line13, line14;
    };
    const Case cases[] = {
        {"electronic", 168.00, 0.00}, {"ach_file", 168.00, 0.00}, {"check", 0.00, 168.00}};
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM tax_payments");
        const auto o = taxpay::find(conn_, *db::get_company(conn_, cid), "940", "2026-Q4", today);
        ASSERT_TRUE(o);
        EXPECT_TRUE(o->pay_with_return);
        EXPECT_NEAR(o->amount, 168.00, 0.001);
        taxpay::log_payment(conn_, cid, *o, c.method, "2027-01-14", std::string("EFT-1"),
                            std::nullopt, std::nullopt, today);
        const Report r = year();
        EXPECT_NEAR(value(r, 10), c.line13, 0.001) << c.method;
        EXPECT_EQ(label(r, 11), "Line 14 Balance due");
        EXPECT_NEAR(value(r, 11), c.line14, 0.001) << c.method;
        EXPECT_NEAR(
            taxpay::find(conn_, *db::get_company(conn_, cid), "940", "2026-Q4", today)->remaining,
            0.0, 0.001)
            << c.method;
    }
}

TEST_F(Form940, FamilyPayIsExemptUpToLineFourAndNamedInTheNote) {
    conn_.execute("UPDATE pay_lines SET fam_futa_exempt=100 WHERE employee_id=? AND run_id=?",
                  {emp[0], runs[0]});
    const Report r = year();
    EXPECT_EQ(std::get<std::string>(row(r, 2)[2]),
              "Section 125 cafeteria plan (box 4a); family employees $100.00 (box 4e Other)");
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_EQ(r.notes[1].rfind("Line 4 includes $100.00 paid to family employees", 0), 0u);
    conn_.execute("UPDATE pay_lines SET fam_futa_exempt=900 WHERE employee_id=? AND run_id=?",
                  {emp[0], runs[0]});
    EXPECT_EQ(std::get<std::string>(row(year(), 2)[2]), "family employees $350.00 (box 4e Other)")
        << "counted only up to line 4";
}

TEST_F(Form940, AFiveOhOneCThreeOwesNothingFromItsFirstYear) {
    conn_.execute("UPDATE companies SET org_501c3=1, org_501c3_year=2026 WHERE id=?", {cid});
    const Report r = year();
    EXPECT_NEAR(value(r, 2), 329293.90, 0.001);
    EXPECT_EQ(std::get<std::string>(row(r, 2)[2]), "501(c)(3) organization (box 4e Other)");
    for (std::size_t i : {3u, 5u, 6u, 8u, 9u, 12u, 13u, 14u, 15u, 16u})
        EXPECT_EQ(value(r, i), 0.0) << label(r, i);
    EXPECT_EQ(r.notes.front().rfind("This company is set up as a 501(c)(3)", 0), 0u);
    EXPECT_TRUE(r.form->at("exempt_org").get<bool>());
    EXPECT_FALSE(is_501c3(conn_, {cid}, 2025)) << "the year before is figured normally";
}

// FUTA wages of 7,000 in Q1 at 0.006 with a 0.009 credit reduction: [42, 0, 0, 63], and the
// quarters of 1,000.90 twice without one: [6.01, 6.00, 0, 0], since r2(2,001.80 x .006) is
// 12.01 and no quarter's liability is below zero (the cent over comes off the second).
class FutaQuarters : public testing::EncryptedDb {
protected:
    struct Case {
        std::vector<std::pair<const char*, double>> pay; // pay date, FUTA wages
        double cr;
        std::array<double, 4> want;
    };
    void expect(const Case& c) {
        auto& conn = conn_; // a company of its own for each case
        conn.execute("INSERT INTO companies (name) VALUES ('A')");
        const std::int64_t id = conn.last_insert_rowid();
        conn.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'A', "
                     "'B')",
                     {id});
        const std::int64_t e = conn.last_insert_rowid();
        for (const auto& [d, w] : c.pay) {
            conn.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                         "pay_date, status) VALUES (?, ?, ?, ?, 'final')",
                         {id, std::string(d), std::string(d), std::string(d)});
            conn.execute("INSERT INTO pay_lines (run_id, employee_id, futa_wages) VALUES (?, ?, "
                         "?)",
                         {conn.last_insert_rowid(), e, w});
        }
        const nlohmann::json tt = {{"futa", {{"rate", 0.006}, {"credit_reduction_rate", c.cr}}}};
        const auto got = futa_quarters(conn, {id}, 2026, &tt);
        for (int q = 0; q < 4; ++q)
            EXPECT_NEAR(got[q], c.want[q], 0.001) << q;
    }
};

TEST_F(FutaQuarters, TheFourthQuarterTakesTheCreditReductionAndTheRounding) {
    expect({{{"2026-01-15", 7000}}, 0.009, {42.00, 0.00, 0.00, 63.00}});
    expect({{{"2026-03-31", 1000.90}, {"2026-04-01", 1000.90}}, 0.0, {6.01, 6.00, 0.00, 0.00}});
}

// Each product on its exact decimal value, rounded once, half up:
//   1,002.50 x 0.006 = 6.015 -> 6.02
//   135.00 x 0.006 = 0.81; x 0.009 = 1.215 -> 1.22 (1.2149999999999999 in doubles): line 12 2.03
//   11.00 x 0.006 = 0.066 -> 0.07; x 0.015 = 0.165 -> 0.17 (0.16499999999999998): line 12 0.24
TEST_F(FutaQuarters, HalfCentsOfTheRateAndTheCreditReductionRoundUp) {
    for (const Case& c : {Case{{{"2026-01-15", 1002.50}}, 0.0, {6.02, 0.00, 0.00, 0.00}},
                          Case{{{"2026-01-15", 135.00}}, 0.009, {0.81, 0.00, 0.00, 1.22}},
                          Case{{{"2026-01-15", 11.00}}, 0.015, {0.07, 0.00, 0.00, 0.17}}}) {
        SCOPED_TRACE(c.pay[0].second);
        expect(c);
    }
}

TEST_F(Form940, TheWorksheetAsCsvMatchesItsGoldenFile) {
    Report r = year();
    r.generated = "2027-01-20 09:00";
    testing::expect_golden(csv::report_text(to_json(r)), TW_TEST_DATA_DIR "/csv/form-940-2026.csv");
}

TEST_F(Form940, DepositsBeforeThisProgramInAnyQuarterAreNamedInTheNote) {
    EXPECT_EQ(std::get<std::string>(row(year(), 10)[2]),
              "from your Tax Payments log; check it against EFTPS");
    // Paid by the earlier provider in the first quarter: line 13 holds it, and so does the
    // note, though the fourth quarter had none.
    conn_.execute("INSERT INTO prior_quarters (company_id, year, quarter, deposits_940) VALUES "
                  "(?, 2026, 1, 1250.00)",
                  {cid});
    const Report r = year();
    EXPECT_EQ(label(r, 10), "Line 13 FUTA tax deposited for the year");
    EXPECT_DOUBLE_EQ(value(r, 10), 1250.00);
    EXPECT_EQ(std::get<std::string>(row(r, 10)[2]),
              "from your Tax Payments log + 1,250.00 paid before Tallyworth; check it against "
              "EFTPS");
}

TEST_F(Form940, NothingExemptGivesTheExampleNote) {
    conn_.execute("UPDATE pay_lines SET futa_subject = gross");
    const Report r = year();
    EXPECT_DOUBLE_EQ(value(r, 2), 0.0);
    EXPECT_EQ(std::get<std::string>(row(r, 2)[2]), "e.g. Section 125 cafeteria plan (box 4a)");
}

} // namespace
} // namespace tw::reports

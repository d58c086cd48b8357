// The register of each payroll of the worked quarter: what each one owes, to the cent; the
// columns, tables and totals each payroll's lines call for; and the register as CSV.
#include <gtest/gtest.h>

#include <cmath>

#include "output/csv/report_csv.hpp"
#include "output/figures/totals.hpp"
#include "output/reports/941.hpp"
#include "output/reports/register.hpp"
#include "output/reports/summary.hpp"
#include "support/golden.hpp"
#include "taxes/tables/store.hpp"
#include "worked_quarter.hpp"

namespace tw::reports {
namespace {

// Builds the register of payrolls from a fixture database and checks its tables cell by cell
// against hand-worked amounts. QuarterRegister finds a table by its heading and reads a liability
// by its row; PaidRegister adds how each check was paid and can insert further payrolls. Tests
// usually change pay_lines first and then build the report, because the figures come from the
// stored lines. The later tests tie the registers of a quarter to Form 941 and the withholding
// summary, and compare one register as CSV with a stored file.
class QuarterRegister : public testing::WorkedQuarter {
protected:
    // The result refers into the report passed in, so callers keep that Report in a local variable
    // while they use the section. A heading that isn't there throws, which fails the test at once
    // and names the heading, so no caller has to test for null.
    const Section& section(const Report& r, const std::string& heading) {
        for (const auto& s : r.sections)
            if (s.heading == heading)
                return s;
        throw std::out_of_range(heading);
    }
    // Rows are read by position: 0 is the federal liability, 1 Michigan, 3 FUTA and 4 UIA. Row 5
    // holds text about the tax table, so asking for it here would throw from std::get. Moving a
    // row in that table means changing these numbers in the tests below.
    double owed(const Report& r, std::size_t row) {
        return std::get<double>(section(r, "Tax liability from this payroll").rows.at(row).at(1));
    }
};

TEST_F(QuarterRegister, EachPayrollsLiability) {
    const auto company = *conn_.query_one("SELECT * FROM companies WHERE id = ?", {cid});
    struct Want {
        std::size_t run; // 1-based
        double federal, michigan, futa;
    };
    // Runs 1 to 5: 1,378.00 withheld + 2 x (699.22 + 163.53) = 3,103.50; Michigan 71.27 + 76.99 +
    // 245.52 + 33.87 = 427.65. The bonus: 55,000 + 2 x (9,579 + 3,625) + 720 = 82,128.00. From
    // 03-20 Park pays no social security: 3,103.50 - 2 x 372 + 54 = 2,413.50. FUTA: 0.6% of the
    // wages still under 7,000, line by line.
    for (const Want& w : {Want{1, 3103.50, 427.65, 67.67}, Want{2, 3103.50, 427.65, 37.67},
                          Want{3, 3103.50, 427.65, 31.67}, Want{4, 3103.50, 427.65, 13.48},
                          Want{5, 3103.50, 427.65, 6.12}, Want{6, 82128.00, 10625.00, 0},
                          Want{7, 2413.50, 427.65, 6.12}, Want{8, 2413.50, 427.65, 5.28}}) {
        // The table counts payrolls from 1 as the comments do, while runs counts from 0: run 6,
        // the bonus, is runs[5].
        const Report r = payroll_register(conn_, company, runs[w.run - 1]);
        EXPECT_DOUBLE_EQ(owed(r, 0), w.federal) << "run " << w.run;
        EXPECT_DOUBLE_EQ(owed(r, 1), w.michigan) << "run " << w.run;
        EXPECT_DOUBLE_EQ(owed(r, 3), w.futa) << "run " << w.run;
    }
    const Report first = payroll_register(conn_, company, runs[0]);
    const Section& pay = section(first, "Employee pay");
    // Fatal, because the next line indexes the first row and would read past the end of an empty
    // table.
    ASSERT_EQ(pay.rows.size(), 4u);
    EXPECT_EQ(std::get<std::string>(pay.rows[0][0]), "Novak, Ann");
    // Net 1,531.58 + 1,820.91 + 4,288.79 + 568.02; the deposits and checks hold none here.
    EXPECT_DOUBLE_EQ(std::get<double>(pay.totals->at(13)), 8209.30);
    EXPECT_TRUE(first.notes.empty());
    EXPECT_EQ(first.company.name, "Lakeshore Bakery");
}

// Unlike std::get, this records a failure and goes on with -1, so one text cell where an amount
// belongs doesn't hide the results of the remaining columns.
double cell(const Cell& c) {
    const double* v = std::get_if<double>(&c);
    if (!v) {
        ADD_FAILURE() << "not an amount";
        return -1;
    }
    return *v;
}

// The worked quarter with how each paycheck was paid: Novak and Ortiz by direct deposit, Park
// by check, Quinn half and half.
class PaidRegister : public QuarterRegister {
protected:
    db::Row company;
    // The base SetUp must come first, since it fills conn_, cid and emp, which the updates below
    // use.
    void SetUp() override {
        QuarterRegister::SetUp();
        conn_.execute("UPDATE pay_lines SET dd_amount = net WHERE employee_id IN (?, ?)",
                      {emp[0], emp[1]});
        conn_.execute("UPDATE pay_lines SET check_amount = net WHERE employee_id = ?", {emp[2]});
        // The check takes what is left after the rounded half, rather than a second rounded half,
        // so the two parts always come back to the net. Quinn's 568.02 gives 284.01 by deposit and
        // 284.01 by check; with an odd cent, two rounded halves could miss the net by a cent.
        conn_.execute("UPDATE pay_lines SET dd_amount = ROUND(net / 2, 2), check_amount = net - "
                      "ROUND(net / 2, 2) WHERE employee_id = ?",
                      {emp[3]});
        company = *conn_.query_one("SELECT * FROM companies WHERE id = ?", {cid});
    }
    // A finished payroll of its own, with the lines `sql` inserts (its ? the run's id).
    std::int64_t run_with(const std::vector<std::string>& inserts) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, '2026-05-04', '2026-05-17', '2026-05-22', "
                      "'final', 'regular')",
                      {cid});
        // Read before the lines go in, because each insert into pay_lines would change the
        // connection's last row id. The id is the only value bound to each statement, so employee
        // ids and amounts have to be written into its text.
        const std::int64_t id = conn_.last_insert_rowid();
        for (const auto& sql : inserts)
            conn_.execute(sql, {id});
        return id;
    }
};

// Every payroll of the worked quarter: net pay is what was deposited and what was paid by
// check, each table's totals are its columns' sums, and the employer's total is its four
// taxes; the federal liability is the 941 tax of the lines.
TEST_F(PaidRegister, TotalsAgreeWithTheirColumnsOnEveryPayroll) {
    for (std::size_t k = 0; k < 8; ++k) {
        const Report r = payroll_register(conn_, company, runs[k]);
        const Section& pay = section(r, "Employee pay");
        const Section& er = section(r, "Employer taxes");
        const Section& how = section(r, "Payment method");
        // Fourteen columns is the layout without reimbursements, which is what puts net pay at
        // index 13 in the check further down.
        ASSERT_EQ(pay.columns.size(), 14u);
        for (const Section* s : {&pay, &er, &how}) {
            ASSERT_TRUE(s->totals) << s->heading;
            ASSERT_EQ(s->totals->size(), s->columns.size()) << s->heading;
            EXPECT_EQ(std::get<std::string>(s->totals->at(0)), "TOTAL");
            // Column 0 holds the name or the word TOTAL, so the sums start at column 1. Adding
            // doubles leaves tiny binary remainders, hence the rounding before the comparison.
            for (std::size_t c = 1; c < s->columns.size(); ++c) {
                double sum = 0;
                for (const auto& row : s->rows)
                    sum += cell(row[c]);
                EXPECT_DOUBLE_EQ(cell(s->totals->at(c)), rounding::r2(sum))
                    << s->heading << " " << s->columns[c] << " run " << k + 1;
            }
        }
        EXPECT_DOUBLE_EQ(cell(pay.totals->at(13)),
                         rounding::r2(cell(how.totals->at(1)) + cell(how.totals->at(2))))
            << "run " << k + 1;
        EXPECT_DOUBLE_EQ(cell(er.totals->at(5)),
                         rounding::r2(cell(er.totals->at(1)) + cell(er.totals->at(2)) +
                                      cell(er.totals->at(3)) + cell(er.totals->at(4))))
            << "run " << k + 1;
        // The liability is added up here straight from the stored lines, so the register is
        // compared with a separate calculation. Social security and Medicare count twice, once for
        // each share; income tax and Additional Medicare count once.
        const auto row = conn_.query_one(
            "SELECT ROUND(SUM(fit + ss + er_ss + medicare + er_medicare + addl_medicare), 2) AS "
            "liab, ROUND(SUM(suta), 2) AS suta FROM pay_lines WHERE run_id = ?",
            {runs[k]});
        EXPECT_DOUBLE_EQ(owed(r, 0), row->real("liab")) << "run " << k + 1;
        EXPECT_DOUBLE_EQ(owed(r, 4), row->real("suta")) << "run " << k + 1;
    }
}

TEST_F(PaidRegister, AReimbursementAddsItsColumnToEveryRow) {
    conn_.execute("UPDATE pay_lines SET reimburse = 12.50 WHERE run_id = ? AND employee_id = ?",
                  {runs[0], emp[1]});
    // An empty text in the amount column has to count as zero: Park's cell is expected to be 0.0,
    // and the total stays at Ortiz's 12.50.
    conn_.execute("UPDATE pay_lines SET reimburse = '' WHERE run_id = ? AND employee_id = ?",
                  {runs[0], emp[2]});
    const Report r = payroll_register(conn_, company, runs[0]);
    const Section& pay = section(r, "Employee pay");
    ASSERT_EQ(pay.columns.size(), 15u);
    // The new column goes in before net pay, which moves from index 13 to 14. Code that reads net
    // by position must allow for this.
    EXPECT_EQ(pay.columns[13], "Reimb.");
    EXPECT_EQ(pay.columns[14], "Net Pay");
    const double want[] = {0.0, 12.50, 0.0, 0.0};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::get<double>(pay.rows[i][13]), want[i]) << i;
    EXPECT_DOUBLE_EQ(cell(pay.totals->at(13)), 12.50);
    // Still the 8,209.30 of the unchanged payroll, since the update set reimburse and left the
    // stored net as it was: the register reports net as stored and doesn't add the reimbursement
    // to it.
    EXPECT_DOUBLE_EQ(cell(pay.totals->at(14)), 8209.30);
    EXPECT_EQ(r.notes, (std::vector<std::string>{"Reimb. = mileage and other expense "
                                                 "reimbursements paid with the check (not "
                                                 "wages, not taxed)."}));
    // Without one, no column and no note.
    const Report plain = payroll_register(conn_, company, runs[1]);
    EXPECT_EQ(section(plain, "Employee pay").columns.size(), 14u);
    EXPECT_TRUE(plain.notes.empty());
}

TEST_F(PaidRegister, HourTotalsAreRoundedToTheCent) {
    // Three such lines make 39.9999 hours, which the total must show as 40.00. All three belong to
    // one employee, so a payroll may hold several lines for the same person.
    const std::string line = "INSERT INTO pay_lines (run_id, employee_id, reg_hours, gross, net) "
                             "VALUES (?, " +
                             std::to_string(emp[0]) + ", 13.3333, 100, 100)";
    const Report r = payroll_register(conn_, company, run_with({line, line, line}));
    EXPECT_DOUBLE_EQ(cell(section(r, "Employee pay").totals->at(1)), 40.0);
}

TEST_F(PaidRegister, OneLinesLiabilityIsBothSharesAndTheIncomeTax) {
    const Report r = payroll_register(
        conn_, company,
        run_with({"INSERT INTO pay_lines (run_id, employee_id, gross, fit, ss, er_ss, medicare, "
                  "er_medicare, addl_medicare, tax_table_version) VALUES (?, " +
                      std::to_string(emp[0]) + ", 1000, 100, 62, 62, 14.50, 14.50, 0, '2026.2')",
                  "INSERT INTO pay_lines (run_id, employee_id, gross, tax_table_version) VALUES "
                  "(?, " +
                      std::to_string(emp[1]) + ", 0, '2026.1')"}));
    // 100 income tax + 2 x 62 social security + 2 x 14.50 Medicare + 0 Additional Medicare =
    // 253.00. The second line has no taxes and adds nothing.
    EXPECT_DOUBLE_EQ(owed(r, 0), 253.00);
    const Section& owed_s = section(r, "Tax liability from this payroll");
    // The line on 2026.2 was inserted first and belongs to the first name, yet 2026.1 is listed
    // first: the versions are in their own order, not that of the lines. A line with zero gross
    // still has its version named.
    EXPECT_EQ(std::get<std::string>(owed_s.rows[5][1]), "v2026.1, v2026.2");
    EXPECT_EQ(std::get<std::string>(owed_s.rows[5][2]), "");
}

TEST_F(PaidRegister, PremiumsAndCorrectionsGetTablesOnlyWhenThereAreAny) {
    const Report plain = payroll_register(conn_, company, runs[0]);
    for (const auto& s : plain.sections) {
        EXPECT_NE(s.heading, "Holiday premium and overtime credit");
        EXPECT_NE(s.heading, "Corrections of earlier checks (in Gross)");
    }
    conn_.execute("UPDATE pay_lines SET hol_work_hours = 8, hol_premium_pay = 100, ot_credit = "
                  "37.50 WHERE run_id = ? AND employee_id = ?",
                  {runs[0], emp[0]});
    conn_.execute("UPDATE pay_lines SET ot_credit = 10 WHERE run_id = ? AND employee_id = ?",
                  {runs[0], emp[3]});
    // The three entries cover a complete correction, one without text and one without an amount.
    // The missing text becomes an empty cell and the missing amount 0.0, and neither entry is
    // dropped.
    conn_.execute(
        "UPDATE pay_lines SET detail = ? WHERE run_id = ? AND employee_id = ?",
        {std::string(R"({"corrections": [{"text": "Check of 2026-01-09: 2 hours short", "amount": )"
                     R"(50.0}, {"amount": -12.25}, {"text": "No amount"}]})"),
         runs[0], emp[1]});
    const Report r = payroll_register(conn_, company, runs[0]);
    const Section& prem = section(r, "Holiday premium and overtime credit");
    // Quinn has no holiday hours or premium, but an overtime credit alone is enough for a row.
    // Ortiz and Park have neither and are left out.
    ASSERT_EQ(prem.rows.size(), 2u);
    EXPECT_EQ(prem.rows[0], (CellRow{std::string("Novak, Ann"), 8.0, 100.0, 37.50, 62.50}));
    EXPECT_EQ(prem.rows[1], (CellRow{std::string("Quinn, Dee"), 0.0, 0.0, 10.0, -10.0}));
    // The last column is premium less credit: 100 - 37.50 = 62.50 for Novak, 0 - 10 = -10 for
    // Quinn, and 100 - 47.50 = 52.50 in total.
    EXPECT_EQ(*prem.totals, (CellRow{std::string("TOTAL"), 8.0, 100.0, 47.50, 52.50}));
    const Section& corr = section(r, "Corrections of earlier checks (in Gross)");
    ASSERT_EQ(corr.rows.size(), 3u);
    EXPECT_EQ(corr.rows[0], (CellRow{std::string("Ortiz, Ben"),
                                     std::string("Check of 2026-01-09: 2 hours short"), 50.0}));
    EXPECT_EQ(corr.rows[1], (CellRow{std::string("Ortiz, Ben"), std::string(), -12.25}));
    EXPECT_EQ(corr.rows[2], (CellRow{std::string("Ortiz, Ben"), std::string("No amount"), 0.0}));
    // 50.00 - 12.25 + 0 = 37.75, so a negative correction lowers the total.
    EXPECT_EQ(*corr.totals, (CellRow{std::string("TOTAL"), std::string(), 37.75}));
}

TEST_F(PaidRegister, APayrollWithoutLinesTotalsZero) {
    const Report r = payroll_register(conn_, company, run_with({}));
    const Section& pay = section(r, "Employee pay");
    EXPECT_EQ(pay.columns.size(), 14u);
    for (const char* heading : {"Employee pay", "Employer taxes", "Payment method"}) {
        const Section& s = section(r, heading);
        EXPECT_TRUE(s.rows.empty());
        // The totals row must be there, at full width, even when the table has no rows.
        ASSERT_EQ(s.totals->size(), s.columns.size());
        for (std::size_t c = 1; c < s.columns.size(); ++c) {
            EXPECT_EQ(cell(s.totals->at(c)), 0.0) << heading << " " << c;
            // -0.0 compares equal to 0.0, so the line above would accept it; only the sign bit
            // tells them apart, and a negative zero can print with a minus sign.
            EXPECT_FALSE(std::signbit(cell(s.totals->at(c))));
        }
    }
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(owed(r, i), 0.0);
    EXPECT_TRUE(r.notes.empty());
}

TEST_F(PaidRegister, AnOldProgramPayrollNamesNoTaxTable) {
    // The payroll keeps its lines as they were; changing run_type alone replaces the table
    // versions with this wording.
    conn_.execute("UPDATE payroll_runs SET run_type = 'imported' WHERE id = ?", {runs[1]});
    const Report r = payroll_register(conn_, company, runs[1]);
    EXPECT_EQ(std::get<std::string>(section(r, "Tax liability from this payroll").rows[5][1]),
              "none: paid by your old payroll program");
}

// Each quarter's registers add up to what the quarter's worksheets say: Form 941 line 12 and
// line 16's total are the payrolls' federal liabilities, and the withholding summary's federal,
// Michigan, FUTA and UIA figures are the registers' (the draft of 04-17 in none of them).
TEST_F(PaidRegister, TheQuartersRegistersAddUpToItsWorksheets) {
    // The worksheets are built in this test only, so the tax tables are installed here, before the
    // first of them is drawn.
    taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
    for (int quarter : {1, 2}) {
        const auto [first, last] = quarter_range(2026, quarter);
        double federal = 0, michigan = 0, futa = 0, suta = 0;
        int payrolls = 0;
        // Payrolls are chosen by pay date, not by period, and must be final. For the first quarter
        // the federal sum is 5 x 3,103.50 + 82,128.00 + 2,413.50 = 100,059.00; the second has only
        // run 8's 2,413.50.
        for (const auto& run :
             conn_.query("SELECT id FROM payroll_runs WHERE company_id = ? AND status = 'final' "
                         "AND pay_date BETWEEN ? AND ?",
                         {cid, first, last})) {
            const Report r = payroll_register(conn_, company, run.integer("id"));
            federal += owed(r, 0);
            michigan += owed(r, 1);
            futa += owed(r, 3);
            suta += owed(r, 4);
            ++payrolls;
        }
        // Without this count, a query that found nothing could let the comparisons below pass as
        // zero against zero.
        EXPECT_EQ(payrolls, quarter == 1 ? 7 : 1);
        const Report f941 = form_941(conn_, company, 2026, quarter);
        EXPECT_DOUBLE_EQ((*f941.form)["l12"].get<double>(), rounding::r2(federal)) << quarter;
        const auto& months = (*f941.form)["months"];
        EXPECT_DOUBLE_EQ(rounding::r2(months[0].get<double>() + months[1].get<double>() +
                                      months[2].get<double>()),
                         rounding::r2(federal))
            << quarter;
        const Report sum = withholding_summary(conn_, company, first, last, "Q");
        const Section& by_tax = section(sum, "Summary by tax");
        double summary_federal = 0;
        // The first four rows of the summary together make up the federal liability, which the
        // register gives as one figure. The rows after them are read by position too: 4 is FUTA, 5
        // Michigan and 7 UIA.
        for (std::size_t i = 0; i < 4; ++i)
            summary_federal += cell(by_tax.rows[i][3]);
        EXPECT_DOUBLE_EQ(rounding::r2(summary_federal), rounding::r2(federal)) << quarter;
        EXPECT_DOUBLE_EQ(cell(by_tax.rows[4][3]), rounding::r2(futa)) << quarter;
        EXPECT_DOUBLE_EQ(cell(by_tax.rows[5][3]), rounding::r2(michigan)) << quarter;
        EXPECT_DOUBLE_EQ(cell(by_tax.rows[7][3]), rounding::r2(suta)) << quarter;
    }
}

// Run 7: Park past the social security base with Additional Medicare, Quinn paid half by check.
TEST_F(PaidRegister, TheRegisterAsCsvMatchesItsGoldenFile) {
    Report r = payroll_register(conn_, company, runs[6]);
    // A fixed time replaces the report's own, so the text is the same on each run and can match
    // the stored file. This is why r is not const here.
    r.generated = "2026-03-20 09:00";
    testing::expect_golden(csv::report_text(to_json(r)),
                           TW_TEST_DATA_DIR "/csv/register-worked-run-7.csv");
}

} // namespace
} // namespace tw::reports

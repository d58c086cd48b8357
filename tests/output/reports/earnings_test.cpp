// The employee earnings record: Park's year of the worked quarter to the cent (W-2 figures of the
// review), a second employee with an old-program check, a reimbursement and checks on the
// year's edges against figures worked by hand, and the refusal of another company's employee.
#include <gtest/gtest.h>

#include "output/reports/earnings.hpp"
#include "report_cells.hpp"
#include "report_golden.hpp"
#include "support/golden.hpp"
#include "worked_quarter.hpp"

namespace tw::reports {
namespace {

using testing::amount;
using testing::text_of;

void expect_amounts(const CellRow& row, const std::vector<double>& want, const std::string& what) {
    ASSERT_EQ(row.size(), want.size() + 1) << what;
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(amount(row[i + 1]), want[i], 0.001) << what << ", column " << i + 1;
}

class Earnings : public testing::WorkedQuarter {
protected:
    std::int64_t reyes = 0;

    // Built from committed rows in a read state of its own, as a page builds it.
    Report record(std::int64_t employee, int year = 2026) {
        conn_.commit();
        Report r = earnings_record(conn_, *db::get_company(conn_, cid), employee, year);
        EXPECT_FALSE(conn_.in_transaction());
        return r;
    }

    std::int64_t run(const char* pay_date, const char* status, const char* type) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, ?, ?)",
                      {cid, std::string(pay_date), std::string(pay_date), std::string(pay_date),
                       std::string(status), std::string(type)});
        return conn_.last_insert_rowid();
    }

    struct Check {
        double reg_hours, ot_hours, sick_hours, gross, fit, ss, medicare, addl_medicare, mi_tax,
            city_tax, deductions, reimburse, net;
    };
    void check(std::int64_t run_id, const Check& c) {
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, reg_hours, ot_hours, "
                      "sick_hours, gross, fit, ss, medicare, addl_medicare, mi_tax, city_tax, "
                      "total_deductions, reimburse, net) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                      "?, ?, ?, ?)",
                      {run_id, reyes, c.reg_hours, c.ot_hours, c.sick_hours, c.gross, c.fit, c.ss,
                       c.medicare, c.addl_medicare, c.mi_tax, c.city_tax, c.deductions, c.reimburse,
                       c.net});
    }

    // Reyes, Eve (#E-7): four counted checks and five that must not count.
    void add_reyes() {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn, "
                      "employee_number) VALUES (?, 'Eve', 'Reyes', '123-45-6705', '  E-7 ')",
                      {cid});
        reyes = conn_.last_insert_rowid();
        // A bonus paid the same day as run 7 but made after it: its line is written first, so
        // only the runs' order can put it second.
        const std::int64_t same_day = run("2026-03-20", "final", "bonus");
        check(same_day, {0, 0, 0, 500, 110, 31, 7.25, 0, 21.25, 0, 0, 0, 330.50});
        // 40 regular + 5 overtime hours; the 8 sick hours are not worked hours.
        check(run("2026-01-02", "final", "imported"),
              {40, 5, 8, 1100, 90, 68.20, 15.95, 0, 46.75, 0, 0, 0, 879.10});
        check(runs[6], {80, 0, 0, 2000, 150, 124, 29, 0, 72, 20, 100, 57.50, 1562.50});
        // Medicare 145.00 and Additional Medicare 1.80 show as 146.80.
        check(run("2026-12-31", "final", "regular"),
              {80, 0, 0, 10000, 2000, 620, 145, 1.80, 425, 0, 0, 0, 6808.20});
        const Check stray{80, 0, 0, 999, 99, 9, 9, 0, 9, 0, 0, 12.34, 873};
        check(runs[8], stray); // the draft
        check(run("2026-05-01", "void", "regular"), stray);
        check(run("2026-06-05", "finalizing", "regular"), stray);
        check(run("2027-01-01", "final", "regular"), stray);
        conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, "
                      "through_date, gross) VALUES (?, ?, 2026, 1, '2026-03-31', 5000)",
                      {cid, reyes});
    }
};

// Park's year (runs 1 to 8; the draft of 04-17 counts nowhere), worked from the fixture's
// checks and equal to her W-2 boxes of the review:
//   Gross 7 x 6,000 + 250,000 = 292,000.00; Fed WH 7 x 1,006.69 + 55,000 = 62,046.83;
//   SS 5 x 372 + 9,579 = 11,439.00; Medicare 5 x 87 + (3,625 + 720) + 2 x (87 + 54) = 5,062.00;
//   MI WH 7 x 245.52 + 10,625 = 12,343.64;
//   Net 5 x 4,288.79 + 170,451.00 + 2 x 4,606.79 = 201,108.53.
TEST_F(Earnings, ParksYearComesToTheCentOfHerW2) {
    const Report r = record(emp[2]);
    EXPECT_EQ(r.title, "Employee Earnings Record");
    EXPECT_EQ(r.subtitle, "Cara Park  |  2026");
    ASSERT_EQ(r.sections.size(), 1u);
    const Section& s = r.sections[0];
    EXPECT_EQ(s.heading, "Pay history");
    EXPECT_EQ(s.columns,
              (std::vector<std::string>{"Pay date", "Hours", "Gross", "Fed WH", "SS", "Medicare",
                                        "MI WH", "City WH", "Deductions", "Net"}));
    const char* dates[] = {"2026-01-09", "2026-01-23", "2026-02-06", "2026-02-20",
                           "2026-03-06", "2026-03-13", "2026-03-20", "2026-04-03"};
    ASSERT_EQ(s.rows.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(text_of(s.rows[i][0]), dates[i]);
    expect_amounts(s.rows[5], {0, 250000, 55000, 9579, 4345, 10625, 0, 0, 170451}, "bonus");
    expect_amounts(s.rows[6], {0, 6000, 1006.69, 0, 141, 245.52, 0, 0, 4606.79}, "03-20");
    ASSERT_TRUE(s.totals);
    EXPECT_EQ(text_of((*s.totals)[0]), "TOTAL");
    expect_amounts(*s.totals, {0, 292000, 62046.83, 11439, 5062, 12343.64, 0, 0, 201108.53},
                   "totals");
    EXPECT_TRUE(r.notes.empty());
}

// Reyes, worked by hand (one row per counted check, in pay-date then payroll order):
//   01-02 (old program) 45 h, 1,100.00, 90.00, 68.20, 15.95, 46.75, 0, 0, reimb 0, 879.10
//   03-20 (run 7)       80 h, 2,000.00, 150.00, 124.00, 29.00, 72.00, 20.00, 100.00, 57.50,
//                       net 2,000 - 150 - 124 - 29 - 72 - 20 - 100 + 57.50 = 1,562.50
//   03-20 (bonus)        0 h, 500.00, 110.00, 31.00, 7.25, 21.25, 0, 0, 0, 330.50
//   12-31               80 h, 10,000.00, 2,000.00, 620.00, 146.80, 425.00, 0, 0, 0, 6,808.20
//   TOTAL 205 h, 13,600.00, 2,350.00, 843.20, 199.00, 565.00, 20.00, 100.00, 57.50, 9,580.30
// (13,600 - 2,350 - 843.20 - 199 - 565 - 20 - 100 + 57.50 = 9,580.30.) The draft, the void and
// the finalizing payrolls, the check of 2027-01-01 and the pay before the program don't count.
TEST_F(Earnings, OldProgramMarksReimbursementColumnAndYearEdges) {
    add_reyes();
    Report r = record(reyes);
    EXPECT_EQ(r.subtitle, "Eve Reyes  (#E-7)  |  2026");
    const Section& s = r.sections.at(0);
    ASSERT_EQ(s.columns.size(), 11u);
    EXPECT_EQ(s.columns[9], "Reimb.");
    EXPECT_EQ(s.columns[10], "Net");
    ASSERT_EQ(s.rows.size(), 4u);
    EXPECT_EQ(text_of(s.rows[0][0]), "2026-01-02 (old program)");
    expect_amounts(s.rows[0], {45, 1100, 90, 68.20, 15.95, 46.75, 0, 0, 0, 879.10}, "old");
    expect_amounts(s.rows[1], {80, 2000, 150, 124, 29, 72, 20, 100, 57.50, 1562.50}, "run 7");
    expect_amounts(s.rows[2], {0, 500, 110, 31, 7.25, 21.25, 0, 0, 0, 330.50}, "same day");
    EXPECT_EQ(text_of(s.rows[3][0]), "2026-12-31");
    expect_amounts(s.rows[3], {80, 10000, 2000, 620, 146.80, 425, 0, 0, 0, 6808.20}, "12-31");
    expect_amounts(*s.totals, {205, 13600, 2350, 843.20, 199, 565, 20, 100, 57.50, 9580.30},
                   "totals");
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_EQ(r.notes[0], "Reimb. = mileage and other expense reimbursements paid with the check "
                          "(not wages, not taxed).");
    EXPECT_EQ(r.notes[1], "Checks marked (old program) were paid by your old payroll program and "
                          "uploaded as past payrolls; they count in every total and tax form "
                          "like Tallyworth's own checks.");
    testing::expect_golden(testing::golden_text(r),
                           TW_TEST_DATA_DIR "/reports/earnings-reimb-old-program.json");
}

TEST_F(Earnings, AYearWithoutChecksHasZeroTotalsAndNoNotes) {
    conn_.execute("UPDATE employees SET employee_number='   ' WHERE id=?", {emp[2]});
    const Report r = record(emp[2], 2025);
    EXPECT_EQ(r.subtitle, "Cara Park  |  2025"); // a number of blanks only is none
    const Section& s = r.sections.at(0);
    EXPECT_TRUE(s.rows.empty());
    EXPECT_EQ(s.columns.size(), 10u);
    expect_amounts(*s.totals, {0, 0, 0, 0, 0, 0, 0, 0, 0}, "totals");
    EXPECT_TRUE(r.notes.empty());
}

// Another company's employee, or no employee at all, is no report of this company.
TEST_F(Earnings, RefusesAnEmployeeOfAnotherCompanyOrNone) {
    conn_.execute("INSERT INTO companies (name) VALUES ('Other Co')");
    const std::int64_t other = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Zed', "
                  "'Stranger')",
                  {other});
    const std::int64_t stranger = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, net) VALUES (?, ?, 1, 1)",
                  {runs[0], stranger});
    EXPECT_THROW(record(stranger), UnknownReport);
    EXPECT_THROW(record(987654), UnknownReport);
    // The refusal ends the read state it began.
    EXPECT_FALSE(conn_.in_transaction());
}

} // namespace
} // namespace tw::reports

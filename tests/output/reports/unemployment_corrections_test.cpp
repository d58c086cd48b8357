// FUTA and Michigan UIA wages after Void & correct, figured by the engine through six payrolls
// and two corrections and then filed on Form 940 and the UIA 1028: the base left for a later
// check is the base less the year's taxable wages, so what a lowered check frees is counted
// once; and the returns count each employee's wages up to the base whatever the paychecks did,
// naming whoever the paychecks left short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/void.hpp"
#include "output/reports/940.hpp"
#include "output/reports/uia.hpp"
#include "report_values.hpp"
#include "store/vault.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"

namespace tw::reports {
namespace {

// Two hourly employees at 20.00 an hour, 40 hours a week, the rest of each check a bonus; FUTA
// 0.6% of the first 7,000.00, UIA 2.7% of the first 9,000.00 (the qualified base).
//
//   pay date   Ann Lee                    Bo Ray
//   01-09  P1  1,876.00                   7,000.00 (FUTA base reached)
//   01-23  P2  2,600.00                   2,000.00 (UIA base reached)
//   02-06  P3  2,600.00 (FUTA base)       1,600.00
//   02-20  P4  2,600.00 (UIA base)        1,600.00
//   correction 1: P1's Ann lowered to 1,641.50, freeing 234.50 of each base
//   03-06  P5  1,600.00: counts the 234.50, FUTA 1.41, UIA 6.33
//   correction 2: P2's Bo lowered to 1,296.50 (64.825 hours), freeing 703.50 of the UIA base
//   03-20  P6  1,600.00                   1,600.00: counts the 703.50, UIA 18.99
//
// FUTA wages 7,000.00 each: Form 940 line 7 14,000.00, tax 84.00 (counting from subject wages,
// Ann's 234.50 was never taken up: 13,765.50 and 82.59). UIA wages 9,000.00 each: taxable
// 18,000.00, contributions 486.00 (else 17,062.00 and 460.67).
class UnemploymentAfterCorrections : public testing::EncryptedDb {
protected:
    std::int64_t co = 0, ann = 0, bo = 0;

    void SetUp() override {
        EncryptedDb::SetUp();
        vault::set_key(db_path_, testing::TEST_DB_KEY);
        conn_.execute("PRAGMA synchronous = OFF");
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        conn_.execute("INSERT INTO companies (name, ein, pay_frequency, workweek_start_day) "
                      "VALUES ('Harbor Supply', '38-7654321', 'biweekly', NULL)");
        co = conn_.last_insert_rowid();
        ann = hourly("Ann", "Lee", "123-45-6781");
        bo = hourly("Bo", "Ray", "123-45-6782");
        conn_.commit();
    }
    std::int64_t hourly(const char* first, const char* last, const char* ssn) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn, pay_type, "
                      "hourly_rate, w4_version, filing_status, mi_exemptions, city_exemptions, "
                      "min_wage_class) VALUES (?, ?, ?, ?, 'hourly', 20.0, '2020', 'single', 1, "
                      "1, 'regular')",
                      {co, std::string(first), std::string(last), std::string(ssn)});
        return conn_.last_insert_rowid();
    }
    // A finished payroll of the fortnight ending `end`, paid `pay`: 80 hours each, plus the
    // bonuses given.
    std::int64_t paid(const char* start, const char* end, const char* pay, double ann_bonus,
                      double bo_bonus) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "pay_group_id) VALUES (?, ?, ?, ?, 0)",
                      {co, std::string(start), std::string(end), std::string(pay)});
        const std::int64_t run = conn_.last_insert_rowid();
        for (const auto& [who, bonus] : {std::pair{ann, ann_bonus}, std::pair{bo, bo_bonus}})
            conn_.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2, "
                          "bonus) VALUES (?, ?, 40, 40, ?)",
                          {run, who, bonus});
        conn_.commit();
        finish(run);
        return run;
    }
    void finish(std::int64_t run) {
        engine::compute_run(conn_, run);
        engine::finalize_run(conn_, run);
    }
    // Void & correct of `run`, the copy's line of `who` changed by `set`, then finished.
    void correct(std::int64_t run, std::int64_t who, const std::string& set) {
        const std::int64_t copy = engine::correct_run(conn_, run);
        conn_.execute("UPDATE run_inputs SET " + set + " WHERE run_id = ? AND employee_id = ?",
                      {copy, who});
        conn_.commit();
        finish(copy);
    }
    // The finished line of `who` paid on `pay_date`: (gross, FUTA wages, FUTA, UIA wages, UIA).
    std::vector<double> line(std::int64_t who, const char* pay_date) {
        const auto row = conn_.query_one(
            "SELECT l.gross, l.futa_wages, l.futa, l.suta_wages, l.suta FROM pay_lines l JOIN "
            "payroll_runs r ON r.id = l.run_id WHERE r.status = 'final' AND l.employee_id = ? "
            "AND r.pay_date = ?",
            {who, std::string(pay_date)});
        if (!row)
            return {};
        return {row->real("gross"), row->real("futa_wages"), row->real("futa"),
                row->real("suta_wages"), row->real("suta")};
    }
    double sum(const char* figure) {
        return conn_
            .query_one(std::string("SELECT ROUND(SUM(l.") + figure +
                       "), 2) AS s FROM pay_lines l JOIN payroll_runs r ON r.id = l.run_id WHERE "
                       "r.status = 'final'")
            ->real("s");
    }
    std::int64_t p1 = 0, p2 = 0;
    // P1 to P4 and the first correction.
    void first_four_and_a_correction() {
        p1 = paid("2025-12-21", "2026-01-03", "2026-01-09", 276.00, 5400.00);
        p2 = paid("2026-01-04", "2026-01-17", "2026-01-23", 1000.00, 400.00);
        paid("2026-01-18", "2026-01-31", "2026-02-06", 1000.00, 0.00);
        paid("2026-02-01", "2026-02-14", "2026-02-20", 1000.00, 0.00);
        correct(p1, ann, "bonus = 41.50");
    }
    Report form_940() { return reports::form_940(conn_, *db::get_company(conn_, co), 2026); }
    Report uia_q1() { return uia_1028(conn_, *db::get_company(conn_, co), 2026, 1); }
    static double value(const Report& r, const std::string& section, const std::string& label) {
        return report_values::section_value(r, section, label);
    }
    static std::string notes(const Report& r) { return report_values::all_notes(r); }
};

TEST_F(UnemploymentAfterCorrections, ALaterCheckCountsWhatACorrectionFreedOnce) {
    first_four_and_a_correction();
    EXPECT_EQ(line(ann, "2026-01-09"),
              (std::vector<double>{1641.50, 1641.50, 9.85, 1641.50, 44.32}));
    paid("2026-03-01", "2026-03-14", "2026-03-06", 0.00, 0.00);
    // 234.50 of both bases left: FUTA r2(234.50 x 0.6%) = 1.41, UIA r2(234.50 x 2.7%) = 6.33.
    EXPECT_EQ(line(ann, "2026-03-06"), (std::vector<double>{1600.00, 234.50, 1.41, 234.50, 6.33}));
    EXPECT_EQ(line(bo, "2026-03-06"), (std::vector<double>{1600.00, 0.00, 0.00, 0.00, 0.00}));

    // P2 again, Bo's 2,000.00 lowered to 64.825 hours (1,296.50); Ann's line figured again as
    // it was, under both bases.
    correct(p2, bo, "hours_wk2 = 24.825, bonus = 0");
    EXPECT_EQ(line(bo, "2026-01-23"), (std::vector<double>{1296.50, 0.00, 0.00, 1296.50, 35.01}));
    EXPECT_EQ(line(ann, "2026-01-23"),
              (std::vector<double>{2600.00, 2600.00, 15.60, 2600.00, 70.20}));
    paid("2026-03-15", "2026-03-28", "2026-03-20", 0.00, 0.00);
    // 9,000.00 - 7,000.00 - 1,296.50 = 703.50 of Bo's UIA base left: r2(703.50 x 2.7%) = 18.99.
    EXPECT_EQ(line(bo, "2026-03-20"), (std::vector<double>{1600.00, 0.00, 0.00, 703.50, 18.99}));
    EXPECT_EQ(line(ann, "2026-03-20"), (std::vector<double>{1600.00, 0.00, 0.00, 0.00, 0.00}));

    EXPECT_DOUBLE_EQ(sum("futa_wages"), 14000.00);
    EXPECT_DOUBLE_EQ(sum("suta_wages"), 18000.00);

    // Gross 12,641.50 + 14,696.50 = 27,338.00; over the base 5,641.50 + 7,696.50 = 13,338.00.
    const Report f = form_940();
    EXPECT_DOUBLE_EQ(value(f, "Parts 1-4", "Line 3  Total payments to all employees"), 27338.00);
    EXPECT_DOUBLE_EQ(value(f, "Parts 1-4", "Line 4  Payments exempt from FUTA tax"), 0.00);
    EXPECT_DOUBLE_EQ(value(f, "Parts 1-4",
                           "Line 5  Total of payments made to each employee in excess of $7,000"),
                     13338.00);
    EXPECT_DOUBLE_EQ(value(f, "Parts 1-4", "Line 7  Total taxable FUTA wages (line 3 - line 6)"),
                     14000.00);
    EXPECT_DOUBLE_EQ(value(f, "Parts 1-4", "Line 8  FUTA tax before adjustments (line 7 x 0.006)"),
                     84.00);
    EXPECT_DOUBLE_EQ(value(f, "Parts 1-4", "Line 16a 1st quarter liability"), 84.00);
    EXPECT_EQ(notes(f).find("counted less"), std::string::npos) << notes(f);

    const Report u = uia_q1();
    EXPECT_DOUBLE_EQ(value(u, "Summary", "Total gross wages paid this quarter"), 27338.00);
    EXPECT_DOUBLE_EQ(value(u, "Summary", "Taxable wages"), 18000.00);
    EXPECT_DOUBLE_EQ(value(u, "Summary", "Wages in excess of taxable wage base"), 9338.00);
    EXPECT_DOUBLE_EQ(value(u, "Summary", "Contributions due"), 486.00);
    EXPECT_EQ(notes(u).find("counted less"), std::string::npos) << notes(u);
}

// With no check after the correction to take up what it freed, the paychecks stay 234.50 short
// of Ann's FUTA and UIA bases: Form 940 still counts her first 7,000.00 (line 7 14,000.00, tax
// 84.00, of which the paychecks' FUTA is 82.59) and both returns name her.
TEST_F(UnemploymentAfterCorrections, TheReturnsCountTheBaseAndNameWhomThePaychecksLeftShort) {
    first_four_and_a_correction();
    EXPECT_DOUBLE_EQ(sum("futa_wages"), 13765.50);
    EXPECT_DOUBLE_EQ(sum("futa"), 82.59);

    // Gross 9,441.50 + 12,200.00 = 21,641.50; over the base 2,441.50 + 5,200.00 = 7,641.50.
    const Report f = form_940();
    EXPECT_DOUBLE_EQ(value(f, "Parts 1-4", "Line 3  Total payments to all employees"), 21641.50);
    EXPECT_DOUBLE_EQ(value(f, "Parts 1-4",
                           "Line 5  Total of payments made to each employee in excess of $7,000"),
                     7641.50);
    EXPECT_DOUBLE_EQ(value(f, "Parts 1-4", "Line 7  Total taxable FUTA wages (line 3 - line 6)"),
                     14000.00);
    EXPECT_DOUBLE_EQ(value(f, "Parts 1-4", "Line 8  FUTA tax before adjustments (line 7 x 0.006)"),
                     84.00);
    EXPECT_DOUBLE_EQ(value(f, "Parts 1-4", "Line 17 Total tax liability for the year"), 84.00);
    EXPECT_NE(notes(f).find("Line 7 counts each employee's first $7,000 of FUTA wages, but the "
                            "paychecks counted less for: Ann Lee ($234.50 short)."),
              std::string::npos)
        << notes(f);

    // UIA: Ann 8,765.50 of 9,000.00 and Bo 9,000.00 counted.
    const Report u = uia_q1();
    EXPECT_DOUBLE_EQ(value(u, "Summary", "Taxable wages"), 17765.50);
    EXPECT_NE(notes(u).find("Each employee's first $9,000 of the year is taxable, but the "
                            "paychecks counted less for: Ann Lee ($234.50 short)."),
              std::string::npos)
        << notes(u);
}

} // namespace
} // namespace tw::reports

// Old-program payrolls: the wage-base recap of an employee's year (pay before this program and
// old checks counted in pay-date order), the wage bases of a year, this program's later pay dates,
// removing one employee's quarter of checks, and what marks an old-program payroll.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/imported.hpp"
#include "old_checks_fixture.hpp"
#include "store/db.hpp"
#include "taxes/taxtables_store.hpp"

namespace im = tw::imported;
using namespace old_checks;

namespace {

class Imported : public old_checks::OldChecksDb {};

} // namespace

// ---- The recap of an employee's year -----------------------------------------------------------

TEST_F(Imported, SocialSecurityOfAPastYearFillsInPayDateOrder) {
    // No 2024 table: the base is 2024's own, 168,600.
    pay_before(ann, 2024, 1, "2024-03-31", 100000);
    const auto a = old_check(old_run("2024-04-12"), ann, 60000);
    const auto b = old_check(old_run("2024-05-10"), ann, 10000);
    const auto c = old_check(old_run("2024-06-07"), ann, 5000);
    recap(ann, 2024);
    EXPECT_DOUBLE_EQ(figure("prior_wages", 1, "ss_wages"), 100000);
    EXPECT_DOUBLE_EQ(figure("prior_wages", 1, "ss_subject"), 100000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", a, "ss_wages"), 60000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", b, "ss_wages"), 8600);
    EXPECT_DOUBLE_EQ(figure("pay_lines", c, "ss_wages"), 0);
    // Running it again gives the same figures: the amounts before the cap are kept aside.
    recap(ann, 2024);
    EXPECT_DOUBLE_EQ(figure("pay_lines", b, "ss_wages"), 8600);
    EXPECT_DOUBLE_EQ(figure("pay_lines", a, "ss_wages"), 60000);
}

TEST_F(Imported, TheOrderIsByDateThenPayBeforeThisProgramThenRowId) {
    // Entered first but paid later: the quarter-2 row gets what the quarter-1 check leaves.
    const auto row2 = pay_before(ann, 2024, 2, "2024-06-30", 100000);
    const auto q1 = old_check(old_run("2024-02-09"), ann, 90000);
    // On the same day, the pay-before row counts before the check.
    const auto row3 = pay_before(bo, 2024, 2, "2024-06-30", 160000);
    const auto same_day = old_check(old_run("2024-06-30"), bo, 10000);
    // A row without a through date counts on its quarter's last day: after a June 29 check.
    const auto carl = employee(co, "Carl", "Diaz");
    const auto undated = pay_before(carl, 2024, 2, "", 160000);
    const auto june29 = old_check(old_run("2024-06-29"), carl, 10000);
    recap(ann, 2024);
    recap(bo, 2024);
    recap(carl, 2024);
    EXPECT_DOUBLE_EQ(figure("pay_lines", q1, "ss_wages"), 90000);
    EXPECT_DOUBLE_EQ(figure("prior_wages", row2, "ss_wages"), 78600);
    EXPECT_DOUBLE_EQ(figure("prior_wages", row3, "ss_wages"), 160000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", june29, "ss_wages"), 10000);
    EXPECT_DOUBLE_EQ(figure("prior_wages", undated, "ss_wages"), 158600);
    EXPECT_DOUBLE_EQ(figure("pay_lines", same_day, "ss_wages"), 8600);
}

TEST_F(Imported, FutaAndUiaStopAtTheirWageBases) {
    struct Case {
        const char* mode;
        int non_profit; // the 501(c)(3) box
        double futa_subject[3], futa_wages[3], futa[3], uia_wages[3], uia[3];
    } cases[] = {
        // Built-in figures: FUTA 7,000 at 0.6%; UIA 9,000 (qualified) at the default 2.7%.
        {"qualified",
         0,
         {5000, 5000, 5000},
         {5000, 2000, 0},
         {30, 12, 0},
         {5000, 4000, 0},
         {135, 108, 0}},
        {"delinquent",
         0,
         {5000, 5000, 5000},
         {5000, 2000, 0},
         {30, 12, 0},
         {5000, 4500, 0},
         {135, 121.5, 0}},
        // A 501(c)(3) organisation owes no FUTA; UIA goes on as usual.
        {"qualified", 1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {5000, 4000, 0}, {135, 108, 0}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.mode) + (k.non_profit ? " 501(c)(3)" : ""));
        exec("UPDATE companies SET suta_wage_base_mode=?, org_501c3=? WHERE id=?",
             {std::string(k.mode), std::int64_t{k.non_profit}, co});
        exec("DELETE FROM pay_lines");
        const std::int64_t ids[] = {old_check(old_run("2025-01-10"), ann, 5000),
                                    old_check(old_run("2025-02-07"), ann, 5000),
                                    old_check(old_run("2025-03-07"), ann, 5000)};
        recap(ann, 2025);
        for (int i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(figure("pay_lines", ids[i], "futa_subject"), k.futa_subject[i]) << i;
            EXPECT_DOUBLE_EQ(figure("pay_lines", ids[i], "futa_wages"), k.futa_wages[i]) << i;
            EXPECT_DOUBLE_EQ(figure("pay_lines", ids[i], "futa"), k.futa[i]) << i;
            EXPECT_DOUBLE_EQ(figure("pay_lines", ids[i], "suta_wages"), k.uia_wages[i]) << i;
            EXPECT_DOUBLE_EQ(figure("pay_lines", ids[i], "suta"), k.uia[i]) << i;
        }
    }
}

TEST_F(Imported, TurningOffTheNonProfitBoxBringsFutaBack) {
    exec("UPDATE companies SET org_501c3=1 WHERE id=?", {co});
    const auto a = old_check(old_run("2025-01-10"), ann, 5000);
    const auto b = old_check(old_run("2025-02-07"), ann, 5000);
    recap(ann, 2025);
    EXPECT_DOUBLE_EQ(figure("pay_lines", b, "futa_subject"), 0);
    exec("UPDATE companies SET org_501c3=0 WHERE id=?", {co});
    recap(ann, 2025);
    EXPECT_DOUBLE_EQ(figure("pay_lines", a, "futa_subject"), 5000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", b, "futa_subject"), 5000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", b, "futa_wages"), 2000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", b, "futa"), 12);
}

TEST_F(Imported, AdditionalMedicareWagesOnlyWhereItWasWithheld) {
    // Threshold 200,000 (built-in); 195,000 of Medicare wages paid before this program.
    pay_before(ann, 2025, 1, "2025-03-31", 195000);
    const auto a = old_check(old_run("2025-04-11"), ann, 10000, {{"addl_medicare", 45.0}});
    const auto b = old_check(old_run("2025-04-25"), ann, 10000, {{"addl_medicare", 0.0}});
    const auto c = old_check(old_run("2025-05-09"), ann, 10000, {{"addl_medicare", 90.0}});
    recap(ann, 2025);
    EXPECT_DOUBLE_EQ(figure("pay_lines", a, "addl_med_wages"), 5000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", b, "addl_med_wages"), 0);
    EXPECT_DOUBLE_EQ(figure("pay_lines", c, "addl_med_wages"), 10000);
}

TEST_F(Imported, PayrollsOfThisProgramAreNeitherCountedNorChanged) {
    const auto own = run(co, "2025-01-01", "2025-01-14", "2025-01-17");
    const auto own_line = insert("pay_lines", {{"run_id", own},
                                               {"employee_id", ann},
                                               {"futa_subject", 5000.0},
                                               {"futa_wages", 5000.0},
                                               {"suta_subject", 5000.0},
                                               {"suta_wages", 1234.0}});
    const auto old = old_check(old_run("2025-02-07"), ann, 5000);
    recap(ann, 2025);
    EXPECT_DOUBLE_EQ(figure("pay_lines", old, "futa_wages"), 5000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", own_line, "suta_wages"), 1234);
}

TEST_F(Imported, APastYearKeepsItsOwnSocialSecurityBaseBesideALaterTable) {
    tw::taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
    conn_.commit();
    const auto row = company_row();
    EXPECT_DOUBLE_EQ(im::bases(conn_, row, 2024).ss_wage_base, 168600);
    EXPECT_DOUBLE_EQ(im::bases(conn_, row, 2026).ss_wage_base, 184500);
    // A year after the last known base with no table of its own keeps the table's.
    EXPECT_DOUBLE_EQ(im::bases(conn_, row, 2027).ss_wage_base, 184500);
}

TEST_F(Imported, BuiltInFiguresStandInWithoutATable) {
    const auto b = im::bases(conn_, company_row(), 2030);
    EXPECT_DOUBLE_EQ(b.ss_wage_base, 184500);
    EXPECT_DOUBLE_EQ(b.addl_medicare_threshold, 200000);
    EXPECT_DOUBLE_EQ(b.futa_wage_base, 7000);
    EXPECT_DOUBLE_EQ(b.futa_rate, 0.006);
    EXPECT_DOUBLE_EQ(b.uia_wage_base, 9000);
    EXPECT_DOUBLE_EQ(b.uia_rate, 0.027);
    EXPECT_DOUBLE_EQ(im::bases(conn_, company_row(), 2000).ss_wage_base, 76200);
    EXPECT_DOUBLE_EQ(im::bases(conn_, company_row(), 2010).ss_wage_base, 106800);
    EXPECT_DOUBLE_EQ(im::bases(conn_, company_row(), 2025).ss_wage_base, 176100);
}

// ---- This program's later pay dates ------------------------------------------------------------

TEST_F(Imported, LaterInAppListsOnlyFinishedPayrollsOfThisProgramYearByYear) {
    auto own = [&](const std::string& pay, const std::string& status, const std::string& type) {
        line(run(co, pay, pay, pay, status, type), ann, 100, 80);
    };
    own("2025-06-13", "final", "regular");
    own("2025-05-02", "final", "bonus");
    own("2025-05-02", "final", "regular"); // the same day twice: listed once
    own("2024-12-27", "final", "regular");
    own("2025-07-03", "void", "regular");
    own("2025-08-01", "draft", "regular");
    own("2025-09-05", "final", "imported");
    exec("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
         "run_type) VALUES (?, '2025-10-01', '2025-10-01', '2025-10-03', 'final', NULL)",
         {co});
    line(conn_.last_insert_rowid(), ann, 100, 80);
    EXPECT_EQ(im::later_in_app(conn_, ann, {2025, 2024, 2025}),
              (std::vector<std::string>{"2024-12-27", "2025-05-02", "2025-06-13", "2025-10-03"}));
    EXPECT_TRUE(im::later_in_app(conn_, bo, {2025}).empty());
}

// ---- Removing one employee's quarter -----------------------------------------------------------

TEST_F(Imported, RemovingAnEmployeesQuarterTakesOnlyItsChecks) {
    const auto shared = old_run("2025-03-31"); // the last day of quarter 1
    old_check(shared, ann, 1000);
    const auto bos = old_check(shared, bo, 1000);
    // Two payrolls of one pay date, each holding only Ann's check: both go.
    const auto twin1 = old_run("2025-02-14");
    const auto twin2 = old_run("2025-02-14");
    old_check(twin1, ann, 500);
    old_check(twin2, ann, 700);
    const auto q2 = old_check(old_run("2025-04-01"), ann, 900); // quarter 2 stays
    const auto own = run(co, "2025-03-01", "2025-03-14", "2025-03-20");
    const auto own_line = line(own, ann, 100, 80); // this program's pay stays

    EXPECT_EQ(im::remove_employee_quarter(conn_, ann, 2025, 1), 3);
    conn_.commit();
    EXPECT_EQ(number("SELECT COUNT(*) FROM pay_lines WHERE run_id=?", {shared}), 1);
    EXPECT_EQ(number("SELECT id FROM pay_lines WHERE run_id=?", {shared}), bos);
    EXPECT_EQ(number("SELECT COUNT(*) FROM payroll_runs WHERE id IN (?, ?)", {twin1, twin2}), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM pay_lines WHERE id IN (?, ?)", {q2, own_line}), 2);
    // A quarter without old checks: nothing removed, nothing changed.
    const auto before = number("SELECT COUNT(*) FROM pay_lines");
    EXPECT_EQ(im::remove_employee_quarter(conn_, ann, 2025, 3), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM pay_lines"), before);
    EXPECT_THROW(im::remove_employee_quarter(conn_, ann, 2025, 5), std::invalid_argument);
}

TEST(ImportedMarks, OnlyTheImportedRunTypeMarksAnOldProgramPayroll) {
    auto row = [](Value type) {
        return tw::db::Row(std::make_shared<const std::vector<std::string>>(
                               std::vector<std::string>{"id", "run_type"}),
                           {Value{std::int64_t{1}}, type});
    };
    EXPECT_TRUE(im::is_imported(row(std::string("imported"))));
    EXPECT_FALSE(im::is_imported(row(std::string("regular"))));
    EXPECT_FALSE(im::is_imported(row(std::string("bonus"))));
    EXPECT_FALSE(im::is_imported(row(std::string(""))));
    EXPECT_FALSE(im::is_imported(row(Value{})));
    EXPECT_FALSE(im::is_imported(tw::db::Row()));
}

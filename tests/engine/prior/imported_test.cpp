// Old-program payrolls: the wage bases of a year, this program's later pay dates, removing one
// employee's quarter of checks, and what marks an old-program payroll.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/prior/imported.hpp"
#include "engine/prior/imported_plan.hpp"
#include "old_checks_fixture.hpp"
#include "store/db.hpp"
#include "taxes/tables/store.hpp"

namespace im = tw::imported;
using namespace old_checks;

namespace {

class Imported : public old_checks::OldChecksDb {};

} // namespace

// ---- The wage bases of a year ------------------------------------------------------------------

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

TEST_F(Imported, BuiltInFiguresStandInForATableWithoutThem) {
    // An installed table of the year that holds none of the figures that cap wages.
    exec("INSERT INTO tax_tables (year, version, effective_date, status, data) VALUES (2030, "
         "'1', '2030-01-01', 'active', '{\"year\": 2030}')");
    const auto b = im::bases(conn_, company_row(), 2030);
    EXPECT_DOUBLE_EQ(b.ss_wage_base, 184500);
    EXPECT_DOUBLE_EQ(b.futa_wage_base, 7000);
    EXPECT_DOUBLE_EQ(b.futa_rate, 0.006);
    EXPECT_DOUBLE_EQ(b.uia_wage_base, 9000);
}

// A table that is there but can't be read is no year without a table: the caps figured on
// made-up bases would be written as if they were the year's.
TEST_F(Imported, ATableThatCantBeReadFailsAndTheRemovalWritesNothing) {
    struct Case {
        const char* what;
        const char* spoil;
        const char* mend;
    };
    const std::vector<Case> cases = {
        {"a stored document that isn't JSON",
         "INSERT INTO tax_tables (year, version, effective_date, status, data) VALUES (2025, "
         "'cut', '2025-01-01', 'active', '{\"year\": 2025, \"fica\": ')",
         "DELETE FROM tax_tables WHERE version='cut'"},
        {"the database failing", "ALTER TABLE tax_tables RENAME TO tax_tables_gone",
         "ALTER TABLE tax_tables_gone RENAME TO tax_tables"},
    };
    const auto paid = old_run("2025-03-14");
    old_check(paid, ann, 5000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec(c.spoil);
        const auto history = history_rows();
        EXPECT_ANY_THROW(im::bases(conn_, company_row(), 2025));
        EXPECT_ANY_THROW(im::remove_run(conn_, co, paid));
        EXPECT_FALSE(conn_.in_transaction());
        EXPECT_EQ(number("SELECT COUNT(*) FROM payroll_runs WHERE id=?", {paid}), 1);
        EXPECT_EQ(number("SELECT COUNT(*) FROM pay_lines WHERE run_id=?", {paid}), 1);
        EXPECT_EQ(history_rows(), history);
        exec(c.mend);
    }
    // With no table at all the removal goes ahead on the built-in figures.
    EXPECT_NO_THROW(im::remove_run(conn_, co, paid));
    EXPECT_EQ(number("SELECT COUNT(*) FROM payroll_runs WHERE id=?", {paid}), 0);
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

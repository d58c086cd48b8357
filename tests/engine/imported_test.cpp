// Old-program payrolls: the wage-base recap of an employee's year (pay before this program and
// old checks counted in pay-date order), removing one employee's quarter of checks, and removing
// a whole old-program payroll in one transaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "engine/imported.hpp"
#include "finished_runs_fixture.hpp"
#include "store/db.hpp"
#include "taxes/taxtables_store.hpp"

namespace im = tw::imported;
using namespace finished_runs;

namespace {

using Cols = std::vector<std::pair<std::string, Value>>;

const std::string ONLY_OLD =
    "Only a payroll from your old payroll program can be removed this way.";

class Imported : public FinishedRunsDb {
protected:
    void SetUp() override {
        FinishedRunsDb::SetUp();
        co = company();
        ann = employee(co, "Ann", "Baker");
        bo = employee(co, "Bo", "Cruz");
    }
    std::int64_t insert(const std::string& table, const Cols& cols) {
        std::string names, marks;
        Params params;
        for (const auto& [n, v] : cols) {
            names += (names.empty() ? "" : ", ") + n;
            marks += marks.empty() ? "?" : ", ?";
            params.push_back(v);
        }
        return exec("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")", params);
    }
    // A finished old-program payroll paid on `pay_date`.
    std::int64_t old_run(const std::string& pay_date, std::int64_t company_id = 0) {
        return run(company_id ? company_id : co, pay_date, pay_date, pay_date, "final", "imported");
    }
    // An old check: `wages` of social security, Medicare, FUTA and UIA wages before any cap,
    // kept in its detail as the saver keeps them.
    std::int64_t old_check(std::int64_t run_id, std::int64_t emp, double wages,
                           const Cols& more = {}) {
        Cols cols = {{"run_id", run_id},
                     {"employee_id", emp},
                     {"gross", wages},
                     {"ss_wages", wages},
                     {"med_wages", wages},
                     {"futa_subject", wages},
                     {"suta_subject", wages},
                     {"detail", "{\"imported\": {\"ss_subject\": " + std::to_string(wages) +
                                    ", \"futa_base\": " + std::to_string(wages) + "}}"}};
        for (const auto& [n, v] : more) {
            bool found = false;
            for (auto& c : cols)
                if (c.first == n) {
                    c.second = v;
                    found = true;
                }
            if (!found)
                cols.emplace_back(n, v);
        }
        return insert("pay_lines", cols);
    }
    // Pay before this program of one quarter.
    std::int64_t prior(std::int64_t emp, int year, int quarter, const std::string& through,
                       double wages, const Cols& more = {}) {
        Cols cols = {{"company_id", co},           {"employee_id", emp},
                     {"year", std::int64_t{year}}, {"quarter", std::int64_t{quarter}},
                     {"through_date", through},    {"gross", wages},
                     {"ss_wages", wages},          {"med_wages", wages},
                     {"futa_subject", wages},      {"suta_subject", wages}};
        cols.insert(cols.end(), more.begin(), more.end());
        return insert("prior_wages", cols);
    }
    double figure(const std::string& table, std::int64_t id, const std::string& column) {
        return conn_.query_one("SELECT " + column + " AS v FROM " + table + " WHERE id=?", {id})
            ->real("v");
    }
    tw::db::Row company_row() { return *tw::db::get_company(conn_, co); }
    void recap(std::int64_t emp, int year) {
        im::recap_year(conn_, company_row(), emp, year);
        conn_.commit();
    }
    std::int64_t history_rows() { return number("SELECT COUNT(*) FROM change_log"); }

    std::int64_t co = 0, ann = 0, bo = 0;
};

} // namespace

// ---- The recap of an employee's year -----------------------------------------------------------

TEST_F(Imported, SocialSecurityOfAPastYearFillsInPayDateOrder) {
    // No 2024 table: the base is 2024's own, 168,600.
    prior(ann, 2024, 1, "2024-03-31", 100000);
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
    const auto row2 = prior(ann, 2024, 2, "2024-06-30", 100000);
    const auto q1 = old_check(old_run("2024-02-09"), ann, 90000);
    // On the same day, the pay-before row counts before the check.
    const auto row3 = prior(bo, 2024, 2, "2024-06-30", 160000);
    const auto same_day = old_check(old_run("2024-06-30"), bo, 10000);
    // A row without a through date counts on its quarter's last day: after a June 29 check.
    const auto carl = employee(co, "Carl", "Diaz");
    const auto undated = prior(carl, 2024, 2, "", 160000);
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
    prior(ann, 2025, 1, "2025-03-31", 195000);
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

// ---- Removing a whole old-program payroll ------------------------------------------------------

TEST_F(Imported, RemovingAPayrollNotesItsChecksAndGross) {
    struct Case {
        const char* what;
        std::vector<double> checks;
        const char* note;
    } cases[] = {
        {"one check", {1000}, "1 check, gross $1,000.00"},
        {"three checks", {1000, 200, 34.5}, "3 checks, gross $1,234.50"},
        {"checks of nothing", {0, 0}, "2 checks, gross $0.00"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const auto id = old_run("2025-03-14");
        for (double g : k.checks)
            old_check(id, ann, g);
        const auto removed = im::remove_run(conn_, co, id);
        EXPECT_FALSE(conn_.in_transaction()) << "committed";
        EXPECT_EQ(removed.employees, std::vector<std::int64_t>{ann});
        EXPECT_EQ(number("SELECT COUNT(*) FROM payroll_runs WHERE id=?", {id}), 0);
        EXPECT_EQ(number("SELECT COUNT(*) FROM pay_lines WHERE run_id=?", {id}), 0);
        EXPECT_EQ(text("SELECT note FROM change_log WHERE kind='import' AND entity='payroll' AND "
                       "entity_id=? AND company_id=?",
                       {id, co}),
                  "Old-program payroll #" + std::to_string(id) +
                      " of 2025-03-14 removed: " + k.note);
    }
}

TEST_F(Imported, OnlyAFinishedOldProgramPayrollOfTheCompanyIsRemoved) {
    const auto other = company();
    const auto zed = employee(other, "Zed", "Young");
    struct Case {
        const char* what;
        std::int64_t company_id;
        std::string status, type;
    } cases[] = {
        {"regular", co, "final", "regular"},
        {"bonus", co, "final", "bonus"},
        {"draft", co, "draft", "regular"},
        {"old program, another company", other, "final", "imported"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const auto id =
            run(k.company_id, "2025-03-01", "2025-03-14", "2025-03-20", k.status, k.type);
        line(id, k.company_id == co ? ann : zed, 1000, 800);
        const auto rows = history_rows();
        try {
            im::remove_run(conn_, co, id);
            ADD_FAILURE() << "removed";
        } catch (const tw::UserError& e) {
            EXPECT_EQ(std::string(e.what()), ONLY_OLD);
        }
        EXPECT_FALSE(conn_.in_transaction());
        EXPECT_EQ(text("SELECT status FROM payroll_runs WHERE id=?", {id}), k.status);
        EXPECT_EQ(number("SELECT COUNT(*) FROM pay_lines WHERE run_id=?", {id}), 1);
        EXPECT_EQ(history_rows(), rows);
    }
    try {
        im::remove_run(conn_, co, 987654);
        ADD_FAILURE() << "an unknown payroll was removed";
    } catch (const tw::UserError& e) {
        EXPECT_EQ(std::string(e.what()), ONLY_OLD);
    }
}

TEST_F(Imported, TheLaterPayDatesOfItsEmployeesAreListedOnceInOrder) {
    const auto carl = employee(co, "Carl", "Diaz");
    const auto old = old_run("2025-02-14");
    old_check(old, ann, 1000);
    old_check(old, bo, 1000);
    // Ann and Bo paid on the same own payday; Ann once more; Carl (not on the payroll) too.
    const auto may = run(co, "2025-04-19", "2025-05-02", "2025-05-09");
    line(may, ann, 100, 80);
    line(may, bo, 100, 80);
    line(run(co, "2025-03-22", "2025-04-04", "2025-04-11"), ann, 100, 80);
    line(run(co, "2025-06-01", "2025-06-14", "2025-06-20"), carl, 100, 80);
    line(run(co, "2026-01-01", "2026-01-14", "2026-01-16"), bo, 100, 80); // another year
    const auto removed = im::remove_run(conn_, co, old);
    EXPECT_EQ(removed.later_dates, (std::vector<std::string>{"2025-04-11", "2025-05-09"}));
    auto employees = removed.employees;
    std::sort(employees.begin(), employees.end());
    EXPECT_EQ(employees, (std::vector<std::int64_t>{ann, bo}));

    // Nobody paid by the program itself that year: an empty list.
    const auto lone = old_run("2024-02-14");
    old_check(lone, ann, 1000);
    EXPECT_TRUE(im::remove_run(conn_, co, lone).later_dates.empty());
}

TEST_F(Imported, RemovingAPayrollGivesItsRoomBackToTheRestOfTheYear) {
    // 2025 base 176,100; FUTA 7,000; UIA 9,000 at 2.7%.
    const auto first = old_run("2025-01-10");
    old_check(first, ann, 170000,
              {{"futa_subject", 5000.0},
               {"suta_subject", 5000.0},
               {"detail", "{\"imported\": {\"ss_subject\": 170000, \"futa_base\": 5000}}"}});
    const auto later =
        old_check(old_run("2025-02-07"), ann, 10000,
                  {{"futa_subject", 5000.0},
                   {"suta_subject", 5000.0},
                   {"detail", "{\"imported\": {\"ss_subject\": 10000, \"futa_base\": 5000}}"}});
    recap(ann, 2025);
    ASSERT_DOUBLE_EQ(figure("pay_lines", later, "ss_wages"), 6100);
    ASSERT_DOUBLE_EQ(figure("pay_lines", later, "futa_wages"), 2000);
    ASSERT_DOUBLE_EQ(figure("pay_lines", later, "suta_wages"), 4000);

    im::remove_run(conn_, co, first);
    EXPECT_DOUBLE_EQ(figure("pay_lines", later, "ss_wages"), 10000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", later, "futa_wages"), 5000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", later, "futa"), 30);
    EXPECT_DOUBLE_EQ(figure("pay_lines", later, "suta_wages"), 5000);
    EXPECT_DOUBLE_EQ(figure("pay_lines", later, "suta"), 135);
}

TEST_F(Imported, ARefigureThatFailsLeavesThePayrollInPlace) {
    // The year is figured again inside the removal's transaction: when that fails, nothing of
    // the removal is kept.
    const auto id = old_run("2025-03-14");
    old_check(id, ann, 1000);
    old_check(old_run("2025-04-11"), ann, 1000, {{"detail", "{not json"}});
    const auto rows = history_rows();
    EXPECT_ANY_THROW(im::remove_run(conn_, co, id));
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_EQ(number("SELECT COUNT(*) FROM payroll_runs WHERE id=?", {id}), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM pay_lines WHERE run_id=?", {id}), 1);
    EXPECT_EQ(history_rows(), rows);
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

TEST(ImportedMarks, TheRemovedNoteTakesThePayDates) {
    const std::string note = im::removed_note("03/13/2026, 03/27/2026");
    EXPECT_EQ(note.substr(0, 68),
              "Tallyworth already paid this employee in the same year (03/13/2026, ");
    EXPECT_EQ(note.find("%s"), std::string::npos);
}

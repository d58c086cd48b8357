// Old-program payrolls: the wage bases of a year, this program's later pay dates, removing one
// employee's quarter of checks, what marks an old-program payroll, the questions the rest of the
// program asks about them, and the recap of a year worked by hand.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/money.hpp"

#include "engine/prior/imported.hpp"
#include "engine/prior/imported_plan.hpp"
#include "old_checks_fixture.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"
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

// ---- The questions other parts of the program ask ----------------------------------------------

TEST_F(Imported, OnlyFinishedOldProgramChecksCountAndThePayrollsYearBoundsThem) {
    // An old-program payroll without any check, and old checks of a draft and a voided payroll:
    // none of them counts.
    old_run("2025-02-14");
    line(run(co, "2025-03-07", "2025-03-07", "2025-03-07", "draft", "imported"), ann, 100, 80);
    line(run(co, "2025-03-14", "2025-03-14", "2025-03-14", "void", "imported"), ann, 100, 80);
    line(run(co, "2025-03-21", "2025-03-21", "2025-03-21"), ann, 100, 80); // this program's own
    EXPECT_FALSE(im::has_any(conn_, co));
    EXPECT_FALSE(im::has_any(conn_, co, 2025));
    EXPECT_FALSE(im::quarter_has(conn_, co, 2025, 1));
    EXPECT_FALSE(im::employee_has_year(conn_, ann, 2025));
    EXPECT_TRUE(im::employee_quarters(conn_, ann, 2025).empty());

    // A check paid on March 31 lies in quarter 1, one paid on April 1 in quarter 2; a year is
    // January 1 through December 31.
    old_check(old_run("2025-03-31"), ann, 1000);
    old_check(old_run("2025-04-01"), bo, 1000);
    old_check(old_run("2026-01-01"), ann, 1000);
    EXPECT_TRUE(im::has_any(conn_, co));
    EXPECT_TRUE(im::has_any(conn_, co, 0)); // 0 is no year: every year counts
    EXPECT_TRUE(im::has_any(conn_, co, 2025));
    EXPECT_TRUE(im::has_any(conn_, co, 2026));
    EXPECT_FALSE(im::has_any(conn_, co, 2024));
    EXPECT_FALSE(im::has_any(conn_, co, 2027));
    EXPECT_TRUE(im::quarter_has(conn_, co, 2025, 1));
    EXPECT_TRUE(im::quarter_has(conn_, co, 2025, 2));
    EXPECT_FALSE(im::quarter_has(conn_, co, 2025, 3));
    EXPECT_FALSE(im::quarter_has(conn_, co, 2025, 4));
    EXPECT_EQ(im::employee_quarters(conn_, ann, 2025), std::vector<int>{1});
    EXPECT_EQ(im::employee_quarters(conn_, bo, 2025), std::vector<int>{2});
    EXPECT_TRUE(im::employee_has_year(conn_, ann, 2026));
    EXPECT_FALSE(im::employee_has_year(conn_, bo, 2026));
    // Another company's checks are its own.
    const auto other = company();
    EXPECT_FALSE(im::has_any(conn_, other));
    EXPECT_FALSE(im::quarter_has(conn_, other, 2025, 1));
}

TEST_F(Imported, TheQuarterlyLiabilityAddsTheForm941TaxesOfTheOldChecks) {
    EXPECT_DOUBLE_EQ(im::quarter_liability(conn_, co, 2025, 1), 0);
    // 100 + 62 + 62 + 14.50 + 14.50 + 9.005 = 262.005; the other check 50.10 + 0.20 + 0.20;
    // 312.505 in all, 312.51 to cents. State and city taxes are no Form 941 tax.
    const auto r = old_run("2025-02-14");
    old_check(r, ann, 1000,
              {{"fit", 100.0},
               {"ss", 62.0},
               {"er_ss", 62.0},
               {"medicare", 14.5},
               {"er_medicare", 14.5},
               {"addl_medicare", 9.005},
               {"mi_tax", 42.5},
               {"city_tax", 10.0}});
    old_check(old_run("2025-03-31"), bo, 10, {{"fit", 50.1}, {"ss", 0.2}, {"er_ss", 0.2}});
    // Not in the quarter, and this program's own pay: neither counts.
    old_check(old_run("2025-04-01"), ann, 1000, {{"fit", 500.0}});
    const auto own = line(run(co, "2025-03-21", "2025-03-21", "2025-03-21"), ann, 100, 80);
    exec("UPDATE pay_lines SET fit = 700 WHERE id = ?", {own});
    EXPECT_DOUBLE_EQ(im::quarter_liability(conn_, co, 2025, 1), 312.51);
    EXPECT_DOUBLE_EQ(im::quarter_liability(conn_, co, 2025, 2), 500);
}

TEST_F(Imported, AQuartersOldChecksAddUpAsPayBeforeThisProgramIsStored) {
    // Pay before this program alone gives nothing.
    pay_before(ann, 2025, 1, "2025-03-31", 4000);
    EXPECT_EQ(im::quarter_sums(conn_, ann, 2025, 1), std::nullopt);
    EXPECT_TRUE(im::quarter_held(conn_, ann, 2025, 1));
    EXPECT_FALSE(im::quarter_held(conn_, ann, 2025, 2));

    // Two checks of one day in two payrolls both count; sums are to cents.
    old_check(old_run("2025-05-02"), ann, 1000.105, {{"fit", 0.1}, {"futa_wages", 1000.0}});
    old_check(old_run("2025-05-02"), ann, 500, {{"fit", 0.2}, {"total_taxes", 38.25}});
    old_check(old_run("2025-05-16"), bo, 9999);                               // another employee's
    old_check(old_run("2025-07-01"), ann, 9999);                              // another quarter
    line(run(co, "2025-05-09", "2025-05-09", "2025-05-09"), ann, 9999, 9000); // this program's
    const auto sums = im::quarter_sums(conn_, ann, 2025, 2);
    ASSERT_TRUE(sums.has_value());
    ASSERT_EQ(sums->size(), tw::db::PRIOR_STORED.size());
    for (std::string_view f : tw::db::PRIOR_STORED)
        EXPECT_TRUE(sums->count(std::string(f))) << f;
    // 1000.105 + 500 = 1500.105, to cents 1500.11.
    EXPECT_DOUBLE_EQ(sums->at("gross"), 1500.11);
    EXPECT_DOUBLE_EQ(sums->at("ss_wages"), 1500.11);
    EXPECT_DOUBLE_EQ(sums->at("fit"), 0.3);
    EXPECT_DOUBLE_EQ(sums->at("futa_wages"), 1000);
    EXPECT_DOUBLE_EQ(sums->at("total_taxes"), 38.25);
    EXPECT_DOUBLE_EQ(sums->at("ded_401k"), 0);
    EXPECT_TRUE(im::quarter_held(conn_, ann, 2025, 2));
    EXPECT_EQ(im::quarter_sums(conn_, ann, 2025, 4), std::nullopt);
    EXPECT_FALSE(im::quarter_held(conn_, ann, 2025, 4));
    // An unfinished old-program payroll holds nothing.
    line(run(co, "2025-11-07", "2025-11-07", "2025-11-07", "draft", "imported"), ann, 100, 80);
    EXPECT_FALSE(im::quarter_held(conn_, ann, 2025, 4));
}

TEST_F(Imported, TheCutOffIsTheFirstOwnPaydayOnceOldChecksExist) {
    struct Step {
        const char* what;
        std::function<void()> change;
        std::optional<std::string> first_real, cutoff;
    };
    std::int64_t empty_old = 0;
    const std::vector<Step> steps = {
        {"nothing at all", [] {}, std::nullopt, std::nullopt},
        {"own payrolls only, one without lines: no old checks, no cut-off",
         [&] { run(co, "2025-06-01", "2025-06-14", "2025-06-20"); }, "2025-06-20", std::nullopt},
        {"an old-program payroll without a check doesn't count",
         [&] { empty_old = old_run("2025-02-14"); }, "2025-06-20", std::nullopt},
        {"an old check makes the first own payday the cut-off",
         [&] { old_check(empty_old, ann, 1000); }, "2025-06-20", "2025-06-20"},
        {"a voided and a draft own payroll don't move it",
         [&] {
             run(co, "2025-04-01", "2025-04-14", "2025-04-18", "void");
             run(co, "2025-04-15", "2025-04-28", "2025-05-02", "draft");
         },
         "2025-06-20", "2025-06-20"},
        {"a finished bonus payroll does",
         [&] { run(co, "2025-05-09", "2025-05-09", "2025-05-09", "final", "bonus"); }, "2025-05-09",
         "2025-05-09"},
        {"an old-program payroll is no own payday",
         [&] { old_check(old_run("2025-01-10"), ann, 1000); }, "2025-05-09", "2025-05-09"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        EXPECT_EQ(im::first_real_pay_date(conn_, co), s.first_real);
        EXPECT_EQ(im::outside_cutoff(conn_, co), s.cutoff);
    }
    // Old checks and no finished payroll of its own: every period so far was the old program's.
    const auto firm = company();
    old_check(old_run("2025-02-14", firm), employee(firm, "Cy", "Dunn"), 1000);
    run(firm, "2025-03-01", "2025-03-14", "2025-03-20", "draft");
    EXPECT_EQ(im::first_real_pay_date(conn_, firm), std::nullopt);
    EXPECT_EQ(im::outside_cutoff(conn_, firm), "9999-12-31");
}

// ---- The recap of an employee's year, worked by hand --------------------------------------------

namespace {

class ImportedRecap : public old_checks::OldChecksDb {
protected:
    // An old check with its own wages before the caps.
    std::int64_t check(std::int64_t id, const std::string& date, double ss, double futa, double uia,
                       double med, double addl) {
        const std::string detail = "{\"imported\": {\"ss_subject\": " + std::to_string(ss) +
                                   ", \"futa_base\": " + std::to_string(futa) + "}}";
        return old_check(old_run(date), ann, ss,
                         {{"id", id},
                          {"futa_subject", futa},
                          {"suta_subject", uia},
                          {"med_wages", med},
                          {"addl_medicare", addl},
                          {"detail", detail}});
    }
    // "ss_wages futa_subject futa_wages futa suta_wages suta addl_med_wages" of a check.
    std::string line_figures(std::int64_t id) {
        std::string out;
        for (const char* c : {"ss_wages", "futa_subject", "futa_wages", "futa", "suta_wages",
                              "suta", "addl_med_wages"})
            out += (out.empty() ? "" : " ") + tw::money::format_cents(figure("pay_lines", id, c));
        return out;
    }
    // "ss_wages ss_subject futa_subject futa_wages futa suta_wages suta" of a pay-before row.
    std::string row_figures(std::int64_t id) {
        std::string out;
        for (const char* c :
             {"ss_wages", "ss_subject", "futa_subject", "futa_wages", "futa", "suta_wages", "suta"})
            out += (out.empty() ? "" : " ") + tw::money::format_cents(figure("prior_wages", id, c));
        return out;
    }
};

} // namespace

// 2024 with no table of its own: social security 168,600 from the past years' bases, FUTA
// 7,000 at 0.6%, UIA 9,000 at the company's 2.7%, Additional Medicare above 200,000.
TEST_F(ImportedRecap, APayBeforeRowAndTwoChecksOf2024) {
    const auto row = insert("prior_wages", {{"id", std::int64_t{5}},
                                            {"company_id", co},
                                            {"employee_id", ann},
                                            {"year", std::int64_t{2024}},
                                            {"quarter", std::int64_t{1}},
                                            {"through_date", std::string("2024-03-31")},
                                            {"gross", 60000.0},
                                            {"ss_wages", 60000.0},
                                            {"med_wages", 60000.0},
                                            {"futa_subject", 6000.0},
                                            {"suta_subject", 6000.0},
                                            {"ss", 3720.0},
                                            {"medicare", 870.0}});
    // Paid on the row's through date: the row counts first whatever the ids.
    const auto first = check(3, "2024-03-31", 50000, 2000, 2000, 50000, 0);
    const auto second = check(11, "2024-06-14", 70000, 1000, 4000, 95000, 855);
    struct Want {
        const char* when;
        std::string row, first, second;
    };
    const Want as_figured = {
        "as figured",
        // 60,000 of room used; 6,000 x 0.6% = 36.00; 6,000 x 2.7% = 162.00
        "60000.00 60000.00 6000.00 6000.00 36.00 6000.00 162.00",
        // 1,000 of FUTA room left: 6.00; 2,000 of UIA at 2.7%: 54.00; no Additional Medicare
        // withheld, none of its wages
        "50000.00 2000.00 1000.00 6.00 2000.00 54.00 0.00",
        // 168,600 - 110,000 = 58,600; FUTA full; 1,000 of UIA room: 27.00; Medicare 110,000 +
        // 95,000 = 205,000, 5,000 of it above the threshold
        "58600.00 1000.00 0.00 0.00 1000.00 27.00 5000.00",
    };
    auto expect = [&](const Want& w) {
        SCOPED_TRACE(w.when);
        EXPECT_EQ(row_figures(row), w.row);
        EXPECT_EQ(line_figures(first), w.first);
        EXPECT_EQ(line_figures(second), w.second);
    };
    recap(ann, 2024);
    expect(as_figured);
    // Run again: the same figures.
    recap(ann, 2024);
    expect(as_figured);
    EXPECT_DOUBLE_EQ(figure("pay_lines", first, "er_ss"), 0);
    EXPECT_DOUBLE_EQ(figure("prior_wages", row, "er_ss"), 3720);
    EXPECT_DOUBLE_EQ(figure("prior_wages", row, "er_medicare"), 870);

    // A 501(c)(3) year: the checks' FUTA is none; the row keeps its FUTA subject, with no FUTA
    // wages. UIA as before.
    exec("UPDATE companies SET org_501c3=1 WHERE id=?", {co});
    recap(ann, 2024);
    expect({"501(c)(3)", "60000.00 60000.00 6000.00 0.00 0.00 6000.00 162.00",
            "50000.00 0.00 0.00 0.00 2000.00 54.00 0.00",
            "58600.00 0.00 0.00 0.00 1000.00 27.00 5000.00"});
    // Turned off again: the figures come back from each check's own amounts.
    exec("UPDATE companies SET org_501c3=0 WHERE id=?", {co});
    recap(ann, 2024);
    expect(as_figured);
}

TEST_F(ImportedRecap, AHalfCentOfTaxRoundsUp) {
    // 1,187.50 x 0.6% is 7.125: 7.13 (half away from zero); x 2.7% is 32.0625: 32.06.
    const auto only = check(1, "2025-03-14", 1187.5, 1187.5, 1187.5, 1187.5, 0);
    recap(ann, 2025);
    EXPECT_EQ(line_figures(only), "1187.50 1187.50 1187.50 7.13 1187.50 32.06 0.00");
}

// The plan of an earlier-pay upload: one FICA column split, sums rounded after every addition,
// what a quarter already holds, money in messages; the plan's quarters, tests and counts; and its
// save as pay before this program, all of it or nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "core/money.hpp"
#include "files/emp_import.hpp"
#include "files/prior_import.hpp"
#include "store/db.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"

namespace pi = tw::prior_import;
using tw::db::Params;
using tw::db::Value;

namespace {

using Opt = std::optional<double>;
constexpr Opt BLANK = std::nullopt;

// Whether two amounts are the same to the cent.
::testing::AssertionResult same_cents(double want, double got) {
    if (std::llround(want * 100) == std::llround(got * 100))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "want " << want << ", got " << got;
}

class PlanDb : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("PRAGMA synchronous = OFF");
        co = exec("INSERT INTO companies (name) VALUES ('Acme Tool')");
    }
    std::int64_t exec(const std::string& sql, const Params& params = {}) {
        conn_.execute(sql, params);
        const std::int64_t id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    std::int64_t number(const std::string& sql, const Params& params = {}) {
        auto r = conn_.query_one(sql, params);
        return r ? r->integer(r->columns()[0]) : -1;
    }
    double real(const std::string& sql, const Params& params = {}) {
        auto r = conn_.query_one(sql, params);
        return r ? r->real(r->columns()[0]) : -1;
    }
    tw::db::Row company_row() { return *tw::db::get_company(conn_, co); }
    std::int64_t employee(const std::string& first, const std::string& last,
                          const std::string& number = "", const std::string& ssn = "") {
        return exec("INSERT INTO employees (company_id, first_name, last_name, employee_number, "
                    "ssn) VALUES (?, ?, ?, ?, ?)",
                    {co, first, last, number, ssn});
    }
    // A row of pay before this program (month 0: the whole quarter).
    std::int64_t prior_row(std::int64_t emp, int year, int quarter, int month, double gross,
                           double fit = 0) {
        return exec("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, "
                    "through_date, gross, fit, ss_wages, med_wages) VALUES (?, ?, ?, ?, ?, ?, ?, "
                    "?, ?, ?)",
                    {co, emp, std::int64_t{year}, std::int64_t{quarter}, std::int64_t{month},
                     std::to_string(year) + "-0" + std::to_string(3 * quarter) + "-28", gross, fit,
                     gross, gross});
    }
    // A payroll (old-program ones are "imported") with one line for the employee.
    std::int64_t run_line(std::int64_t emp, const std::string& pay_date, double gross, double ss,
                          const std::string& run_type = "imported",
                          const std::string& status = "final") {
        const std::int64_t run = exec(
            "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
            "run_type) VALUES (?, ?, ?, ?, ?, ?)",
            {co, pay_date, pay_date, pay_date, status, run_type});
        exec("INSERT INTO pay_lines (run_id, employee_id, gross, ss_wages, ss, net) VALUES (?, ?, "
             "?, ?, ?, ?)",
             {run, emp, gross, gross, ss, gross - ss});
        return run;
    }
    // The file: a header of field keys (each column chosen as the field it names), then rows.
    using Table = std::vector<std::vector<std::string>>;
    pi::Upload upload(const Table& all, const std::string& layout, bool as_runs = false,
                      bool keep_dups = false) {
        pi::Upload up;
        up.rows = std::make_shared<const tw::fileread::Grid>(all);
        for (std::size_t i = 0; i < all.front().size(); ++i)
            if (!all.front()[i].empty())
                up.mapping[int(i)] = all.front()[i];
        up.layout = layout;
        up.as_runs = as_runs;
        up.keep_dups = keep_dups;
        return up;
    }
    pi::Plan plan(const Table& all, const std::string& layout, bool as_runs = false,
                  bool keep_dups = false) {
        return pi::build_plan(conn_, company_row(), upload(all, layout, as_runs, keep_dups), TODAY);
    }
    static const pi::PlannedPerson& person(const pi::Plan& p, const std::string& name) {
        for (const auto& one : p.people)
            if (one.name == name)
                return one;
        throw std::out_of_range("no person " + name);
    }
    static const pi::PlannedQuarter& quarter(const pi::PlannedPerson& p, int year, int q) {
        for (const auto& one : p.quarters)
            if (one.year == year && one.q == q)
                return one;
        throw std::out_of_range("no quarter");
    }
    static std::vector<std::string> containing(const std::vector<std::string>& texts,
                                               const std::string& part) {
        std::vector<std::string> out;
        for (const auto& t : texts)
            if (t.find(part) != std::string::npos)
                out.push_back(t);
        return out;
    }

    const tw::dates::Date TODAY = tw::dates::parse_date("2026-12-16");
    std::int64_t co = 0;
};

using Texts = std::vector<std::string>;

} // namespace

// ---- One FICA column ---------------------------------------------------------------------------

TEST(SplitFica, MedicareIsOnePointFourFiveOfItsWagesAndSocialSecurityTheRest) {
    struct Case {
        const char* name;
        pi::AmountMap in;
        Opt medicare, ss; // BLANK: the key must not be there
    };
    const std::vector<Case> cases = {
        // 950.00 x 1.45% = 13.775, half up 13.78; the rest 86.22.
        {"gross less Section 125",
         {{"fica_combined", 100.00}, {"gross", 1000.00}, {"ded_125", 50.00}},
         13.78,
         86.22},
        // Employee HSA is pre-tax, the employer's is not: 900.00 x 1.45% = 13.05.
        {"employee HSA counts, employer HSA not",
         {{"fica_combined", 100.00}, {"gross", 1000.00}, {"ded_hsa", 100.00}, {"er_hsa", 500.0}},
         13.05,
         86.95},
        // 14.50 would be more than the whole 10.00.
        {"capped at the FICA amount", {{"fica_combined", 10.00}, {"med_wages", 1000.00}}, 10.00, 0},
        {"a reversal", {{"fica_combined", -76.50}, {"med_wages", -1000.00}}, -14.50, -62.00},
        {"zero FICA still makes both", {{"fica_combined", 0.0}, {"gross", 1000.00}}, 0, 0},
        // Medicare wages of 0 are taken as they are: the gross is not consulted.
        {"Medicare wages of zero",
         {{"fica_combined", 50.00}, {"med_wages", 0.0}, {"gross", 1000.00}},
         0,
         50.00},
        {"added to the file's own columns",
         {{"fica_combined", 30.00}, {"ss", 20.00}, {"medicare", 5.00}, {"med_wages", 1000.00}},
         19.50,
         35.50},
        {"a blank social security column is kept and filled",
         {{"fica_combined", 20.00}, {"ss", BLANK}, {"med_wages", 1000.00}},
         14.50,
         5.50},
        {"no FICA column", {{"gross", 1000.00}}, BLANK, BLANK},
        {"a blank FICA cell", {{"fica_combined", BLANK}, {"gross", 1000.00}}, BLANK, BLANK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pi::AmountMap a = c.in;
        pi::split_fica(a);
        EXPECT_FALSE(a.count("fica_combined"));
        for (const auto& [key, want] : {std::pair{"medicare", c.medicare}, std::pair{"ss", c.ss}}) {
            SCOPED_TRACE(key);
            if (!want) {
                EXPECT_FALSE(a.count(key));
                continue;
            }
            ASSERT_TRUE(a.count(key) && a.at(key));
            EXPECT_TRUE(same_cents(*want, *a.at(key)));
        }
        // Every other entry stays as it was.
        for (const auto& [key, v] : c.in)
            if (key != "fica_combined" && key != "ss" && key != "medicare") {
                EXPECT_EQ(a.at(key), v) << key;
            }
    }
}

// ---- Sums, money text --------------------------------------------------------------------------

TEST(PlanSums, EverySumIsRoundedToCentsAsItIsMade) {
    pi::Sums sums{{"gross", 0.0}};
    pi::add(sums, pi::AmountMap{{"gross", 10.005}});
    EXPECT_DOUBLE_EQ(sums.at("gross"), 10.01);

    // Three half cents: 0.01, then 0.02, then 0.03 (one rounding at the end would give 0.02).
    pi::Sums steps;
    for (int i = 0; i < 3; ++i)
        pi::add(steps, pi::AmountMap{{"fit", 0.005}});
    EXPECT_DOUBLE_EQ(steps.at("fit"), 0.03);

    // A blank neither makes the key nor changes it.
    pi::Sums blank{{"gross", 5.0}};
    pi::add(blank, pi::AmountMap{{"fit", BLANK}, {"gross", BLANK}});
    EXPECT_FALSE(blank.count("fit"));
    EXPECT_DOUBLE_EQ(blank.at("gross"), 5.0);
}

TEST(PlanSums, MoneyTextKeepsTheAmountsSignAndNeverShowsMinusZero) {
    const std::vector<std::pair<double, std::string>> cases = {
        {1234567.891, "$1,234,567.89"},
        {-50, "-$50.00"},
        {0, "$0.00"},
        {-0.004, "$0.00"},
        {-0.0, "$0.00"},
        {2.675, "$2.68"},
        {999.995, "$1,000.00"},
        {12.5, "$12.50"},
    };
    for (const auto& [v, want] : cases)
        EXPECT_EQ(tw::money::dollars(v), want) << v;
}

// ---- What a quarter already holds ---------------------------------------------------------------

TEST_F(PlanDb, TheWageBaseIsThatOfThePastYear) {
    // No tax table is installed: each past year keeps its own base.
    EXPECT_DOUBLE_EQ(pi::wage_base(conn_, 2024, company_row()), 168600);
    EXPECT_DOUBLE_EQ(pi::wage_base(conn_, 2025, company_row()), 176100);
}

TEST_F(PlanDb, AQuarterHoldsItsRowsAndItsOldProgramChecks) {
    const auto ann = employee("Ann", "Baker");
    EXPECT_FALSE(pi::existing(conn_, ann, 2025, 2));

    // A row of zeros still counts as entered.
    prior_row(ann, 2025, 1, 0, 0);
    const auto zeros = pi::existing(conn_, ann, 2025, 1);
    ASSERT_TRUE(zeros);
    EXPECT_EQ(zeros->size(), tw::db::PRIOR_STORED.size());
    for (const auto& [key, v] : *zeros)
        EXPECT_DOUBLE_EQ(v, 0.0) << key;

    // A month row for May and a whole-quarter row of the second quarter add up; a June check of
    // the old program is added too. This program's payroll and a draft are not.
    prior_row(ann, 2025, 2, 5, 1000.10, 100.01);
    prior_row(ann, 2025, 2, 0, 2000.20, 200.02);
    run_line(ann, "2025-06-13", 500.05, 31.00);
    run_line(ann, "2025-06-20", 800.00, 49.60, "regular");
    run_line(ann, "2025-06-27", 900.00, 55.80, "imported", "draft");
    run_line(ann, "2025-07-03", 700.00, 43.40);
    const auto q2 = pi::existing(conn_, ann, 2025, 2);
    ASSERT_TRUE(q2);
    EXPECT_TRUE(same_cents(3500.35, q2->at("gross")));
    EXPECT_TRUE(same_cents(300.03, q2->at("fit")));
    EXPECT_TRUE(same_cents(3500.35, q2->at("ss_wages")));
    EXPECT_TRUE(same_cents(31.00, q2->at("ss")));

    // Old-program checks alone make a quarter hold something.
    const auto q3 = pi::existing(conn_, ann, 2025, 3);
    ASSERT_TRUE(q3);
    EXPECT_TRUE(same_cents(700.00, q3->at("gross")));
    EXPECT_FALSE(pi::existing(conn_, ann, 2024, 2));
}

// ---- The plan's quarters as the savers take them ------------------------------------------------

TEST(QuarterValues, AQuarterGoesAsOneTotalOrMonthByMonth) {
    pi::PlannedQuarter q;
    q.year = 2025;
    q.q = 2;
    q.vals = {{"gross", 3000.00}, {"fit", 300.00}, {"suta_subject", 3000.00}};
    q.through = "2025-05-30";
    q.city = "Detroit";

    const auto [total, none] = pi::quarter_vals(q);
    EXPECT_FALSE(none);
    EXPECT_EQ(total.amounts, (std::map<std::string, double>{{"gross", 3000.00}, {"fit", 300.00}}));
    EXPECT_EQ(total.city_name, "Detroit");
    EXPECT_EQ(total.through_date, "2025-05-30");
    EXPECT_EQ(total.note, "Uploaded from a file");

    q.months[4] = pi::PlannedMonth{{{"gross", 1000.00}}, "2025-04-25"};
    q.months[5] = pi::PlannedMonth{{{"gross", 2000.00}, {"fit", 300.00}}, ""};
    q.city.clear();
    const auto [quarter_total, months] = pi::quarter_vals(q);
    EXPECT_EQ(quarter_total.city_name, "");
    ASSERT_TRUE(months);
    ASSERT_EQ(months->size(), 2u);
    EXPECT_EQ(months->at(4).amounts, (std::map<std::string, double>{{"gross", 1000.00}}));
    EXPECT_EQ(months->at(4).through_date, "2025-04-25");
    EXPECT_EQ(months->at(5).through_date, "");
    EXPECT_EQ(months->at(5).city_name, "");
    EXPECT_EQ(months->at(5).note, "Uploaded from a file");
}

// ---- Building the plan -------------------------------------------------------------------------

TEST_F(PlanDb, RepeatedPaychecksAreLeftOutOrKeptAsChosen) {
    employee("Ann", "Baker", "7");
    const Table file = {
        {"emp_number", "pay_date", "check_no", "gross", "fit", "ss", "medicare", "hours"},
        {"7", "2026-03-13", "", "1000.00", "", "62.00", "14.50", ""},      // 2
        {"7", "2026-03-20", "", "1000.00", "", "62.00", "14.50", ""},      // 3: another day
        {"7", "2026-03-13", "", "1000.00", "", "62.00", "14.50", ""},      // 4: line 2 again
        {"7", "2026-03-13", "", "1000.00", "", "62.00", "14.50", "40"},    // 5: hours differ
        {"7", "2026-03-13", "", "1000.00", "0.00", "62.00", "14.50", "0"}, // 6: zeros don't count
        {"7", "2026-03-27", "1001", "1000.00", "", "62.00", "14.50", ""},  // 7
        {"7", "2026-03-27", "1001", "1000.00", "", "62.00", "14.50", ""},  // 8: line 7 again
        {"7", "2026-03-27", "1002", "1000.00", "", "62.00", "14.50", ""},  // 9: another check
    };
    const std::string hint = " (tick \u201cKeep checks with the same date and amounts\u201d below "
                             "if it was really paid twice)";
    struct Case {
        const char* name;
        bool as_runs, keep_dups;
        Texts warnings;
        int count;
        double gross;
        int checks;
    };
    const std::vector<Case> cases = {
        {"added up",
         false,
         false,
         {"Line 4 looks like the same paycheck as line 2 (same date and amounts); it was left out.",
          "Line 6 looks like the same paycheck as line 2 (same date and amounts); it was left out.",
          "Line 8 looks like the same paycheck as line 7 (same date and check number and "
          "amounts); it was left out."},
         5,
         5000.00,
         0},
        {"past payrolls",
         true,
         false,
         {"Line 4 looks like the same paycheck as line 2 (same date and amounts); it was left out" +
              hint + ".",
          "Line 6 looks like the same paycheck as line 2 (same date and amounts); it was left out" +
              hint + ".",
          "Line 8 looks like the same paycheck as line 7 (same date and check number and "
          "amounts); it was left out" +
              hint + "."},
         5,
         5000.00,
         5},
        {"past payrolls, repeats kept",
         true,
         true,
         {"Line 4 has the same date and amounts as line 2; it is kept as a second check, as you "
          "chose.",
          "Line 6 has the same date and amounts as line 2; it is kept as a second check, as you "
          "chose.",
          "Line 8 has the same date and check number and amounts as line 7; it is kept as a "
          "second check, as you chose."},
         8,
         8000.00,
         8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = plan(file, "paycheck", c.as_runs, c.keep_dups);
        ASSERT_EQ(p.found.size(), 1u);
        const auto& ann = p.found_person(0);
        EXPECT_EQ(containing(ann.warnings, "same"), c.warnings);
        EXPECT_EQ(ann.dups, 3);
        EXPECT_EQ(p.dups, 3);
        EXPECT_EQ(ann.recs.size(), 8u); // left out, yet still the person's records
        ASSERT_EQ(ann.quarters.size(), 1u);
        EXPECT_EQ(ann.quarters[0].count, c.count);
        EXPECT_TRUE(same_cents(c.gross, ann.quarters[0].vals.at("gross")));
        EXPECT_EQ(p.checks, c.checks);
        EXPECT_EQ(p.as_runs, c.as_runs);
        EXPECT_EQ(p.keep_dups, c.keep_dups);
    }
    // Files of quarters or totals never look for repeats: both rows are added up.
    const auto period = plan({{"emp_number", "year", "quarter", "gross", "ss", "medicare"},
                              {"7", "2026", "1", "1000.00", "62.00", "14.50"},
                              {"7", "2026", "1", "1000.00", "62.00", "14.50"}},
                             "period");
    EXPECT_EQ(period.dups, 0);
    EXPECT_TRUE(same_cents(2000.00, period.found_person(0).quarters[0].vals.at("gross")));
}

TEST_F(PlanDb, SocialSecurityAndMedicareAreTestedWithinTheLayoutsTolerance) {
    employee("Ann", "Baker", "7");
    struct Case {
        const char* layout;
        const char* gross;
        const char* ss;
        const char* medicare;
        Texts warnings;
    };
    const std::vector<Case> cases = {
        // One paycheck: within 5 cents, the edge included.
        {"paycheck", "1000.00", "62.05", "14.55", {}},
        {"paycheck", "1000.00", "61.95", "14.45", {}},
        {"paycheck",
         "1000.00",
         "62.06",
         "14.56",
         {"Social security tax on the paycheck of 03/13/2026 is $62.06, not 6.2% of $1,000.00 "
          "($62.00).",
          "Medicare tax on the paycheck of 03/13/2026 is $14.56, not 1.45% of $1,000.00 "
          "($14.50)."}},
        // A quarter: 0.2% of the wages (20.00 of 10,000.00), at least $1.00.
        {"period", "10000.00", "640.00", "164.99", {}},
        {"period",
         "10000.00",
         "640.01",
         "165.01",
         {"Social security tax on the line 2 is $640.01, not 6.2% of $10,000.00 ($620.00).",
          "Medicare tax on the line 2 is $165.01, not 1.45% of $10,000.00 ($145.00)."}},
        {"period", "300.00", "19.59", "5.35", {}},
        {"period",
         "300.00",
         "19.61",
         "5.36",
         {"Social security tax on the line 2 is $19.61, not 6.2% of $300.00 ($18.60).",
          "Medicare tax on the line 2 is $5.36, not 1.45% of $300.00 ($4.35)."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.ss);
        const Table file = {{"emp_number", "pay_date", "gross", "ss", "medicare"},
                            {"7", "2026-03-13", c.gross, c.ss, c.medicare}};
        const auto p = plan(file, c.layout);
        EXPECT_EQ(p.found_person(0).warnings, c.warnings);
        EXPECT_EQ(p.warnings, int(c.warnings.size()));
    }
}

// The tax a warning names is the exact product rounded once, half up: 632.50 x 6.2% = 39.215,
// $39.22 (39.214999999999996 in doubles gave $39.21).
TEST_F(PlanDb, TheTaxAWarningNamesIsTheExactProductRoundedOnce) {
    employee("Ann", "Baker", "7");
    const Table file = {{"emp_number", "pay_date", "gross", "ss", "medicare"},
                        {"7", "2026-03-13", "632.50", "39.30", "9.17"}};
    EXPECT_EQ(plan(file, "paycheck").found_person(0).warnings,
              Texts{"Social security tax on the paycheck of 03/13/2026 is $39.30, not 6.2% of "
                    "$632.50 ($39.22)."});
}

TEST_F(PlanDb, TheWageBaseStopsTheTestsOfTheYearItIsPassed) {
    employee("Ann", "Baker", "7");
    employee("Bo", "Cruz", "8");
    const Table file = {
        {"emp_number", "pay_date", "gross", "ss", "medicare"},
        // 2025's base is 176,100.00: 80,000 + 80,000 + 80,000 passes it on the third check.
        {"7", "2025-03-14", "80000.00", "4960.00", "1160.00"},
        {"7", "2025-06-13", "80000.00", "4960.00", "1160.00"},
        {"7", "2025-09-12", "80000.00", "998.20", "1160.00"},
        {"7", "2025-12-12", "5000.00", "0.00", "72.50"},
        {"7", "2026-01-16", "1000.00", "0.00", "14.50"},
        // Exactly the base, then past it: no warning.
        {"8", "2025-01-17", "176100.00", "10918.20", "2553.45"},
        {"8", "2025-02-14", "1000.00", "0.00", "14.50"},
    };
    const auto p = plan(file, "paycheck");
    EXPECT_EQ(person(p, "Ann Baker").warnings,
              (Texts{"Social security wages in 2025 reach $240,000.00, more than the $176,100.00 "
                     "wage base; Tallyworth counts only up to the wage base.",
                     "Social security tax on the paycheck of 01/16/2026 is $0.00, not 6.2% of "
                     "$1,000.00 ($62.00).",
                     "2026 Q1: wages of $1,000.00 have no social security tax in the file. If tax "
                     "was withheld, match its column on the previous page."}));
    EXPECT_EQ(person(p, "Bo Cruz").warnings, Texts{});
    EXPECT_EQ(p.warnings, 3);
}

TEST_F(PlanDb, NegativeAmountsAreSubtractedUntilABoxEndsBelowZero) {
    employee("Ann", "Baker", "7");
    employee("Bo", "Cruz", "8");
    const Table file = {
        {"emp_number", "pay_date", "gross", "ss", "medicare"},
        {"7", "2026-01-16", "1000.00", "62.00", "14.50"},
        {"7", "2026-01-23", "-1000.00", "-62.00", "-14.50"}, // 3: voided
        {"7", "2025-11-14", "1000.00", "62.00", "14.50"},
        {"8", "2026-02-13", "50.00", "3.10", "0.73"},
        {"8", "2026-03-13", "-10.00", "-0.62", "-0.15"}, // 6: March below zero
    };
    const std::string labels =
        "Gross wages paid, Social security tax withheld, Medicare tax withheld (regular 1.45%)";

    const auto totals = plan(file, "paycheck");
    const auto& ann = person(totals, "Ann Baker");
    EXPECT_EQ(ann.warnings, Texts{"Line 3 has a negative amount (" + labels +
                                  "): a voided check or a correction? It is subtracted from "
                                  "2026 Q1."});
    EXPECT_EQ(ann.errors, Texts{});
    EXPECT_FALSE(quarter(ann, 2026, 1).error);
    EXPECT_TRUE(same_cents(0.00, quarter(ann, 2026, 1).vals.at("gross")));
    const auto& bo = person(totals, "Bo Cruz");
    // The quarter adds up to 40.00, yet March alone is below zero.
    EXPECT_TRUE(same_cents(40.00, quarter(bo, 2026, 1).vals.at("gross")));
    EXPECT_TRUE(quarter(bo, 2026, 1).error);
    EXPECT_EQ(bo.errors,
              (Texts{"2026 Q1: Gross wages paid adds up to less than zero, so this quarter isn't "
                     "saved.",
                     "2026 Q1: Social security tax withheld adds up to less than zero, so this "
                     "quarter isn't saved.",
                     "2026 Q1: Medicare tax withheld (regular 1.45%) adds up to less than zero, so "
                     "this quarter isn't saved."}));
    EXPECT_EQ(totals.savable, 1);

    // Kept as past payrolls, a voided check stops its quarter; the other quarter still counts.
    const auto runs = plan(file, "paycheck", true);
    const auto& ann_runs = person(runs, "Ann Baker");
    EXPECT_TRUE(quarter(ann_runs, 2026, 1).error);
    EXPECT_FALSE(quarter(ann_runs, 2025, 4).error);
    EXPECT_EQ(containing(ann_runs.warnings, "negative"), Texts{});
    EXPECT_EQ(containing(ann_runs.errors, "Line 3"),
              Texts{"Line 3 (paycheck of 01/23/2026) has a negative amount (" + labels +
                    "): a voided check or a correction?, so 2026 Q1 isn't saved. Every check as "
                    "a past payroll keeps checks as they were paid: take the voided check and its "
                    "reversing line out of the file (or fix the amounts), or choose Add them up "
                    "by month."});
    EXPECT_EQ(quarter(ann_runs, 2026, 1).checks.size(), 2u);
    EXPECT_EQ(runs.checks, 1); // only 2025 Q4's check: Bo's and Ann's 2026 quarters are errors
    EXPECT_EQ(runs.savable, 1);
}

TEST_F(PlanDb, ChecksOfOldYearsAsPastPayrolls) {
    employee("Cy", "Dunn", "9");
    const Table file = {
        {"emp_number", "pay_date", "gross", "ss", "medicare"},
        {"9", "1999-06-11", "1000.00", "62.00", "14.50"},
        {"9", "2005-06-10", "1000.00", "62.00", "14.50"},
        {"9", "2010-06-11", "1000.00", "62.00", "14.50"},
    };
    const auto p = plan(file, "paycheck", true);
    const auto& cy = p.found_person(0);
    EXPECT_EQ(cy.errors,
              Texts{"Line 2 (paycheck of 06/11/1999): checks paid before 2000 can't be kept as "
                    "past payrolls, so 1999 Q2 isn't saved. Take them out of the file."});
    EXPECT_EQ(containing(cy.warnings, "2014"),
              Texts{"Checks paid before 2014: the employer's FUTA and Michigan UIA shown for them "
                    "are figured at today's rates (FUTA 0.6%, without the credit reductions of "
                    "those years), so they may not match what was paid then. The employee's pay "
                    "and withholding are as in the file."});
    ASSERT_EQ(cy.quarters.size(), 3u);
    EXPECT_TRUE(cy.quarters[0].error);
    EXPECT_FALSE(cy.quarters[1].error);
    EXPECT_EQ(p.checks, 2);
}

TEST_F(PlanDb, MonthsOnlyWhenEveryRecordOfTheQuarterGivesItsMonth) {
    employee("Ann", "Baker", "7");
    const Table file = {
        {"emp_number", "year", "quarter", "month", "gross", "fit_wages", "ss", "medicare",
         "city_name"},
        {"7", "2026", "1", "1", "1000.00", "1000.00", "62.00", "14.50", "Detroit"},
        {"7", "2026", "1", "", "2000.00", "2000.00", "124.00", "29.00", ""},
        {"7", "2026", "", "4", "1000.00", "1000.00", "62.00", "14.50", "Flint"},
        {"7", "2026", "", "5", "500.00", "500.01", "31.00", "7.25", ""},
    };
    const auto p = plan(file, "period");
    const auto& ann = p.found_person(0);
    const auto& q1 = quarter(ann, 2026, 1);
    EXPECT_TRUE(q1.months.empty());
    EXPECT_EQ(q1.count, 2);
    EXPECT_EQ(q1.city, "Detroit");
    EXPECT_TRUE(same_cents(3000.00, q1.vals.at("gross")));
    // Completed like typed pay before this program: blank boxes figured or 0.
    EXPECT_TRUE(same_cents(3000.00, q1.vals.at("state_wages")));
    EXPECT_TRUE(same_cents(3000.00, q1.vals.at("futa_subject")));
    EXPECT_TRUE(same_cents(0.00, q1.vals.at("mi_tax")));
    const auto& q2 = quarter(ann, 2026, 2);
    ASSERT_EQ(q2.months.size(), 2u);
    EXPECT_TRUE(same_cents(500.00, q2.months.at(5).vals.at("gross")));
    EXPECT_EQ(q2.city, "Flint");
    // Federal taxable wages one cent above gross; equal in the first quarter.
    EXPECT_EQ(ann.warnings, Texts{"2026 Q2: federal taxable wages are more than gross wages."});
}

TEST_F(PlanDb, AQuarterHoldingTheFirstPaydayIsWarnedOfInPeriodFilesOnly) {
    const auto ann = employee("Ann", "Baker", "7");
    run_line(ann, "2026-08-14", 1000.00, 62.00, "regular");
    const Table quarters = {{"emp_number", "year", "quarter", "gross", "ss", "medicare"},
                            {"7", "2026", "2", "1000.00", "62.00", "14.50"},
                            {"7", "2026", "3", "1000.00", "62.00", "14.50"}};
    EXPECT_EQ(plan(quarters, "period").found_person(0).warnings,
              Texts{"2026 Q3 includes your first Tallyworth payday (08/14/2026): the file's "
                    "figures for it must be only what was paid before that day."});
    const Table checks = {{"emp_number", "pay_date", "gross", "ss", "medicare"},
                          {"7", "2026-08-07", "1000.00", "62.00", "14.50"}};
    EXPECT_EQ(plan(checks, "paycheck").found_person(0).warnings, Texts{});
}

TEST_F(PlanDb, PersonsAreGatheredMatchedAndCounted) {
    const auto ann = employee("Ann", "Baker", "7", "123456789");
    employee("Bo", "Cruz", "8");
    prior_row(ann, 2026, 1, 0, 500.00);
    const Table file = {
        {"emp_number", "ssn", "first_name", "last_name", "pay_date", "gross", "ded_401k", "ss",
         "medicare"},
        {"7", "", "Ann", "Baker", "2026-01-16", "1000.00", "0.00", "62.00", "14.50"},
        // No number: grouped by SSN, matched to the same employee, and a repeat of line 2.
        {"", "123-45-6789", "Ann", "Baker", "2026-01-16", "1000.00", "", "62.00", "14.50"},
        {"", "", "Dee", "Ellis", "2026-01-16", "900.00", "10.00", "55.80", "13.05"},
        {"8", "", "Bo", "Cruz", "not a date", "900.00", "", "55.80", "13.05"},
        {"", "", "Fay", "Gold", "13/45/2026", "900.00", "", "55.80", "13.05"},
        {"8", "", "Bo", "Cruz", "2026-02-13", "900.00", "", "55.80", "13.05"},
        {"", "", "Dee", "Ellis", "2026-01-16", "900.00", "10.00", "55.80", "13.05"}, // line 4 again
    };
    const auto p = plan(file, "paycheck");
    ASSERT_EQ(p.people.size(), 3u);
    ASSERT_EQ(p.found.size(), 2u);
    ASSERT_EQ(p.missing.size(), 1u);

    const auto& a = p.found_person(0);
    EXPECT_EQ(a.name, "Ann Baker");
    EXPECT_EQ(a.employee_id, ann);
    EXPECT_EQ(a.matched_by, "employee number");
    EXPECT_EQ(a.masked_ssn, ""); // the merged group's SSN is not the first group's
    EXPECT_EQ(a.recs.size(), 2u);
    EXPECT_EQ(a.dups, 1);
    EXPECT_EQ(a.warnings, Texts{"Line 3 looks like the same paycheck as line 2 (same date and "
                                "amounts); it was left out."});
    ASSERT_TRUE(a.quarters[0].existing);
    EXPECT_TRUE(same_cents(500.00, a.quarters[0].existing->at("gross")));

    const auto& b = p.found_person(1);
    EXPECT_EQ(b.name, "Bo Cruz");
    EXPECT_EQ(b.warnings, Texts{"Line 5: Pay date (check date) \u201cnot a date\u201d isn't a "
                                "date."});
    EXPECT_FALSE(b.quarters[0].existing);

    const auto& d = p.missing_person(0);
    EXPECT_EQ(d.name, "Dee Ellis");
    EXPECT_FALSE(d.employee_id);
    EXPECT_FALSE(d.quarters[0].existing);
    EXPECT_TRUE(d.leave.empty());
    EXPECT_EQ(d.dups, 1);
    EXPECT_EQ(d.warnings.size(), 1u);
    // A row of nobody in the file goes to the plan's notes, named.
    EXPECT_EQ(containing(p.notes, "Line 6"),
              Texts{"Line 6 (Fay Gold): Pay date (check date) \u201c13/45/2026\u201d isn't a "
                    "date."});

    EXPECT_EQ(p.savable, 2);
    // Dee's repeat and warning count nowhere: Dee is not saved.
    EXPECT_EQ(p.warnings, 2);
    EXPECT_EQ(p.dups, 1);
    // The 401(k) column is shown because Dee's row holds 10.00, though Dee is not matched.
    EXPECT_EQ(p.shown, (Texts{"gross", "ded_401k", "fit", "ss", "medicare", "mi_tax"}));
}

// A tax deposit is not tax withheld from pay: a column whose name says deposits, chosen for an
// amount (as the guess chooses a lone "Federal Tax Deposit" for withholding), gives every person
// a warning naming it, so the save asks for the tick. Chosen for anything else, or not chosen,
// it is only listed.
TEST_F(PlanDb, ADepositColumnChosenForAnAmountIsAWarningForEveryone) {
    employee("Ann", "Baker", "7");
    employee("Bo", "Cruz", "8");
    pi::Upload up;
    up.rows = std::make_shared<const tw::fileread::Grid>(tw::fileread::Rows{
        {"Emp No", "Direct Deposit Date", "Gross", "SS", "Medicare", "Federal Tax Deposit",
         "941 Deposit"},
        {"7", "2026-01-16", "1000.00", "62.00", "14.50", "150.00", "300.00"},
        {"8", "2026-01-16", "900.00", "55.80", "13.05", "120.00", "250.00"},
        {"9", "2026-01-16", "800.00", "49.60", "11.60", "100.00", "200.00"},
    });
    up.mapping = {{0, "emp_number"}, {1, "pay_date"}, {2, "gross"},
                  {3, "ss"},         {4, "medicare"}, {5, "fit"}};
    up.layout = "paycheck";
    const std::string warning = "The column \u201cFederal Tax Deposit\u201d looks like tax "
                                "deposits, not tax withheld from pay; check that it belongs in "
                                "Federal income tax withheld.";
    const auto p = pi::build_plan(conn_, company_row(), up, TODAY);
    ASSERT_EQ(p.found.size(), 2u);
    ASSERT_EQ(p.missing.size(), 1u);
    for (const auto& one : p.people)
        EXPECT_EQ(one.warnings, Texts{warning}) << one.name;
    // Ann's and Bo's: the one employee not in Tallyworth is not saved.
    EXPECT_EQ(p.warnings, 2);
    EXPECT_EQ(p.deposits, (Texts{"Direct Deposit Date", "Federal Tax Deposit", "941 Deposit"}));

    // The deposit column left unchosen: listed, no warning of it.
    up.mapping = {{0, "emp_number"}, {1, "pay_date"}, {2, "gross"}, {3, "ss"}, {4, "medicare"}};
    const auto unchosen = pi::build_plan(conn_, company_row(), up, TODAY);
    for (const auto& one : unchosen.people)
        EXPECT_EQ(one.warnings, Texts{}) << one.name;
    EXPECT_EQ(unchosen.warnings, 0);
    EXPECT_EQ(unchosen.deposits, p.deposits);
}

// A box of pay before this program holds less than a billion dollars: a quarter whose rows add up
// to that or more is an error, as a quarter below zero is; one cent less is saved.
TEST_F(PlanDb, AQuarterAddingUpToWhatNoBoxHoldsIsNotSaved) {
    employee("Ann", "Baker", "7");
    const std::string refused = "2026 Q1: Gross wages paid adds up to $1,000,000,000.00 or more, "
                                "so this quarter isn't saved.";
    struct Case {
        const char* name;
        int rows;         // of 50,000,000.00 each
        const char* last; // one row more, or nothing
        Texts errors;
    };
    const std::vector<Case> cases = {
        {"one cent under", 19, "49999999.99", {}},
        {"exactly the bound", 20, nullptr, {refused}},
        {"past it", 20, "0.01", {refused}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Table file = {{"emp_number", "year", "quarter", "gross"}};
        for (int i = 0; i < c.rows; ++i)
            file.push_back({"7", "2026", "1", "50000000.00"});
        if (c.last)
            file.push_back({"7", "2026", "1", c.last});
        const auto p = plan(file, "period");
        const auto& ann = p.found_person(0);
        EXPECT_EQ(ann.errors, c.errors);
        EXPECT_EQ(quarter(ann, 2026, 1).error, !c.errors.empty());
        EXPECT_EQ(p.savable, c.errors.empty() ? 1 : 0);
    }
    // Month by month, a month past the bound stops its quarter though the quarter is under it.
    Table months = {{"emp_number", "pay_date", "gross", "check_no"}};
    for (int i = 0; i < 20; ++i)
        months.push_back({"7", "2026-01-16", "50000000.00", std::to_string(i)});
    months.push_back({"7", "2026-02-13", "-1.00", "99"});
    const auto p = plan(months, "paycheck");
    const auto& ann = p.found_person(0);
    EXPECT_TRUE(same_cents(999999999.00, ann.quarters[0].vals.at("gross")));
    EXPECT_EQ(ann.errors, (Texts{"2026 Q1: Gross wages paid adds up to less than zero, so this "
                                 "quarter isn't saved.",
                                 refused}));
    EXPECT_TRUE(ann.quarters[0].error);
}

// A file of year-to-date totals goes in the one quarter chosen: when the quarters before it hold
// nothing, the quarterly returns show the whole year in it, which the plan's notes say (no tick
// asked); not for an employee hired in the quarter itself, nor for the first quarter, nor when an
// earlier quarter holds pay (the check page tells that one, with the year's total).
TEST_F(PlanDb, YearToDateTotalsInALaterQuarterAreNoted) {
    const auto ann = employee("Ann", "Baker", "7");
    const auto bo = employee("Bo", "Cruz", "8");
    const auto cy = employee("Cy", "Dunn", "9");
    employee("Dee", "Ellis", "10");
    exec("UPDATE employees SET hire_date='2025-03-01' WHERE id=?", {ann});
    exec("UPDATE employees SET hire_date='2026-07-01' WHERE id=?", {bo});
    exec("UPDATE employees SET hire_date='2024-01-02' WHERE id=?", {cy});
    prior_row(cy, 2026, 2, 0, 500.00);
    const Table file = {{"emp_number", "gross", "ss", "medicare"},
                        {"7", "30000.00", "1860.00", "435.00"},
                        {"8", "3000.00", "186.00", "43.50"},
                        {"9", "30000.00", "1860.00", "435.00"},
                        {"10", "30000.00", "1860.00", "435.00"},
                        {"11", "30000.00", "1860.00", "435.00"}}; // nobody: not noted
    auto up = upload(file, "ytd");
    up.ytd_year = 2026;
    up.ytd_quarter = 3;
    const auto p = pi::build_plan(conn_, company_row(), up, TODAY);
    auto noted = [](const std::string& name) {
        return name +
               ": 2026 Q3 takes the whole year to date and the quarters before it hold nothing, "
               "so the quarterly returns show all of it in Q3. Upload a file with one row per "
               "quarter to keep each quarter's pay in its place.";
    };
    // Dee has no hire date: pay may have come before the quarter.
    EXPECT_EQ(containing(p.notes, "whole year"), (Texts{noted("Ann Baker"), noted("Dee Ellis")}));
    EXPECT_EQ(p.warnings, 0);
    EXPECT_EQ(quarter(person(p, "Ann Baker"), 2026, 3).count, 1);

    up.ytd_quarter = 1;
    EXPECT_EQ(containing(pi::build_plan(conn_, company_row(), up, TODAY).notes, "whole year"),
              Texts{});
    // A file of quarters is never noted.
    EXPECT_EQ(containing(
                  plan({{"emp_number", "year", "quarter", "gross"}, {"7", "2026", "3", "30000.00"}},
                       "period")
                      .notes,
                  "whole year"),
              Texts{});
}

// ---- Saving the plan ---------------------------------------------------------------------------

namespace {

class SaveDb : public PlanDb {
protected:
    double sum(const std::string& column, std::int64_t emp, int year, int q) {
        return real("SELECT COALESCE(SUM(" + column +
                        "),0) FROM prior_wages WHERE employee_id=? AND year=? AND quarter=?",
                    {emp, std::int64_t{year}, std::int64_t{q}});
    }
    std::int64_t lines_of(std::int64_t emp) {
        return number("SELECT COUNT(*) FROM pay_lines WHERE employee_id=?", {emp});
    }
    Texts history(std::int64_t emp, const std::string& entity) {
        Texts out;
        for (const auto& r : conn_.query("SELECT note FROM change_log WHERE employee_id=? AND "
                                         "entity=? AND kind='import' ORDER BY id",
                                         {emp, entity}))
            out.push_back(r.text("note"));
        return out;
    }
    pi::SaveResult save(const pi::Plan& p, const std::string& mode) {
        return pi::save_plan(conn_, company_row(), p, mode, "pay.csv", TODAY);
    }
};

const pi::PlannedPerson& named(const pi::Plan& p, const std::string& name) {
    for (const auto i : p.found)
        if (p.people[i].name == name)
            return p.people[i];
    throw std::out_of_range(name);
}

} // namespace

TEST_F(SaveDb, ReplaceOrFillTheQuartersAlreadyEntered) {
    struct Case {
        const char* mode;
        Texts ann_saved, ann_kept, ann_note;
        double ann_q1_gross;
        Texts bo_saved, bo_kept;
        std::int64_t bo_old_checks;
    };
    const std::vector<Case> cases = {
        {"replace",
         {"2025 Q1", "2025 Q2"},
         {},
         {"Pay before Tallyworth uploaded from pay.csv: 2025 Q1, 2025 Q2 (replaced 2025 Q1)"},
         3000.00,
         {"2025 Q1"},
         {},
         0},
        // Any other choice replaces too.
        {"",
         {"2025 Q1", "2025 Q2"},
         {},
         {"Pay before Tallyworth uploaded from pay.csv: 2025 Q1, 2025 Q2 (replaced 2025 Q1)"},
         3000.00,
         {"2025 Q1"},
         {},
         0},
        {"fill",
         {"2025 Q2"},
         {"2025 Q1"},
         {"Pay before Tallyworth uploaded from pay.csv: 2025 Q2"},
         500.00,
         {},
         {"2025 Q1"},
         1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string num = std::to_string(++n);
        const auto ann = employee("Ann", "Baker", "a" + num);
        const auto bo = employee("Bo", "Cruz", "b" + num);
        const auto cy = employee("Cy", "Dunn", "c" + num);
        prior_row(ann, 2025, 1, 0, 500.00);
        const auto old = run_line(bo, "2025-02-14", 800.00, 49.60);
        const Table file = {
            {"emp_number", "year", "quarter", "gross", "fit", "ss", "medicare"},
            {"a" + num, "2025", "1", "3000.00", "300.00", "186.00", "43.50"},
            {"a" + num, "2025", "2", "6000.00", "600.00", "372.00", "87.00"},
            {"b" + num, "2025", "1", "2400.00", "240.00", "148.80", "34.80"},
            {"c" + num, "2025", "3", "-5.00", "", "", ""}, // below zero: never saved
        };
        const auto p = plan(file, "period");
        ASSERT_TRUE(named(p, "Cy Dunn").quarters[0].error);
        const auto r = save(p, c.mode);

        ASSERT_EQ(r.people.size(), 3u);
        EXPECT_EQ(r.people[0].name, "Ann Baker");
        EXPECT_EQ(r.people[0].saved, c.ann_saved);
        EXPECT_EQ(r.people[0].kept, c.ann_kept);
        EXPECT_EQ(r.people[0].checks, 0);
        EXPECT_EQ(r.people[1].saved, c.bo_saved);
        EXPECT_EQ(r.people[1].kept, c.bo_kept);
        EXPECT_EQ(r.people[2].saved, Texts{});
        EXPECT_EQ(r.people[2].kept, Texts{});

        EXPECT_TRUE(same_cents(c.ann_q1_gross, sum("gross", ann, 2025, 1)));
        EXPECT_TRUE(same_cents(6000.00, sum("gross", ann, 2025, 2)));
        EXPECT_TRUE(same_cents(600.00, sum("fit", ann, 2025, 2)));
        EXPECT_TRUE(same_cents(372.00, sum("ss", ann, 2025, 2)));
        // Completed like typed pay: social security wages from gross.
        EXPECT_TRUE(same_cents(6000.00, sum("ss_wages", ann, 2025, 2)));
        EXPECT_EQ(history(ann, "prior_wages"), c.ann_note);

        // Bo's quarter held only an old-program check: replaced, the check and its payroll go.
        EXPECT_EQ(lines_of(bo), c.bo_old_checks);
        EXPECT_EQ(number("SELECT COUNT(*) FROM payroll_runs WHERE id=?", {old}), c.bo_old_checks);
        EXPECT_TRUE(same_cents(c.bo_old_checks ? 0.00 : 2400.00, sum("gross", bo, 2025, 1)));
        EXPECT_EQ(history(bo, "prior_wages").size(), c.bo_saved.size());

        // Nothing of the quarter in error, no history, nothing to figure again.
        EXPECT_EQ(number("SELECT COUNT(*) FROM prior_wages WHERE employee_id=?", {cy}), 0);
        EXPECT_EQ(history(cy, "prior_wages"), Texts{});
        std::vector<std::int64_t> refigure = {ann};
        if (!c.bo_saved.empty())
            refigure.push_back(bo);
        EXPECT_EQ(r.refigure, refigure);
        EXPECT_FALSE(conn_.in_transaction());
    }
}

TEST_F(SaveDb, FillKeepsAQuarterEnteredAfterThePlanWasMade) {
    const auto ann = employee("Ann", "Baker", "7");
    const auto p =
        plan({{"emp_number", "year", "quarter", "gross"}, {"7", "2025", "2", "6000.00"}}, "period");
    ASSERT_FALSE(p.found_person(0).quarters[0].existing);
    // Another page saves the quarter between the plan and the save.
    prior_row(ann, 2025, 2, 0, 111.00);
    const auto r = save(p, "fill");
    EXPECT_EQ(r.people[0].saved, Texts{});
    EXPECT_EQ(r.people[0].kept, Texts{"2025 Q2"});
    EXPECT_TRUE(same_cents(111.00, sum("gross", ann, 2025, 2)));
    EXPECT_EQ(history(ann, "prior_wages"), Texts{});
    EXPECT_EQ(r.refigure, std::vector<std::int64_t>{});
}

// A payroll of this program in August 2025 took 176,000 of that year's 176,100 base before the
// second quarter was uploaded: the quarter's 6,000.00 counts 100.00 of social security wages,
// and the person saved names the payday.
TEST_F(SaveDb, AQuarterUploadedAfterAFinishedPaycheckTakesWhatItLeftAndNamesIt) {
    const auto ann = employee("Ann", "Baker", "7");
    run_line(ann, "2025-08-15", 176000, 10912, "regular");
    const auto p =
        plan({{"emp_number", "year", "quarter", "gross"}, {"7", "2025", "2", "6000.00"}}, "period");
    const auto r = save(p, "replace");
    ASSERT_EQ(r.people.size(), 1u);
    EXPECT_EQ(r.people[0].saved, Texts{"2025 Q2"});
    EXPECT_EQ(r.people[0].later_paydays, Texts{"2025-08-15"});
    EXPECT_TRUE(same_cents(6000.00, sum("gross", ann, 2025, 2)));
    EXPECT_TRUE(same_cents(100.00, sum("ss_wages", ann, 2025, 2)));
    EXPECT_TRUE(
        same_cents(176000.00, real("SELECT ss_wages FROM pay_lines WHERE employee_id=?", {ann})));
}

// 2025's base is 176,100.00: a finished paycheck of 176,000.00 leaves 100.00 of it. The file's
// Q2 pay of 6,000.00 withheld 6.2% of it, 372.00, so only 100.00 counts and 372.00 - 6.20 =
// 365.80 would be over-collected: the check page says so before the save, as a point to confirm.
TEST_F(PlanDb, EarlierPayOverPaychecksThatUsedTheBaseWarnsOfWhatIsOverCollected) {
    const auto ann = employee("Ann", "Baker", "7");
    const auto bo = employee("Bo", "Cruz", "8");
    const auto cy = employee("Cy", "Diaz", "9");
    run_line(ann, "2025-08-15", 176000, 10912, "regular");
    // Bo's paycheck leaves the base room for the file's pay; Cy has none of this program.
    run_line(bo, "2025-08-15", 10000, 620, "regular");
    const Table file{{"emp_number", "year", "quarter", "gross", "ss", "medicare"},
                     {"7", "2025", "2", "6000.00", "372.00", "87.00"},
                     {"8", "2025", "2", "6000.00", "372.00", "87.00"},
                     {"9", "2025", "2", "6000.00", "372.00", "87.00"}};
    const auto over_warnings = [](const pi::PlannedPerson& p) {
        Texts out;
        for (const auto& w : p.warnings)
            if (w.find("over-collects") != std::string::npos)
                out.push_back(w);
        return out;
    };
    const auto p = plan(file, "period");
    EXPECT_EQ(over_warnings(named(p, "Ann Baker")),
              Texts{"2025: Tallyworth's finished paychecks already used $176,000.00 of the "
                    "$176,100.00 social security wage base, so only $100.00 of this file's "
                    "$6,000.00 of social security wages counts, and the $372.00 of social "
                    "security withheld on it is $365.80 more than 6.2% of that. Saving it "
                    "over-collects $365.80 from the employee and as much again as the employer's "
                    "share, which the 941 and W-2 will show. Save only pay from before your "
                    "first Tallyworth payday, or repay the employee."});
    EXPECT_TRUE(over_warnings(named(p, "Bo Cruz")).empty());
    EXPECT_TRUE(over_warnings(named(p, "Cy Diaz")).empty());
    EXPECT_GT(p.warnings, 0); // saving asks for the confirmation

    // Earlier pay already entered in Q1 takes the rest of the base first: 6,000.00 over.
    prior_row(cy, 2025, 1, 0, 176100);
    run_line(cy, "2025-08-15", 1000, 62, "regular");
    const auto again = plan(file, "period");
    const Texts cy_warns = over_warnings(named(again, "Cy Diaz"));
    ASSERT_EQ(cy_warns.size(), 1u);
    EXPECT_NE(cy_warns[0].find("already used $1,000.00 of the $176,100.00 social security wage "
                               "base (and earlier pay already entered $176,100.00 more), so only "
                               "$0.00 of this file's $6,000.00"),
              std::string::npos)
        << cy_warns[0];
    EXPECT_NE(cy_warns[0].find("over-collects $372.00"), std::string::npos) << cy_warns[0];
}

TEST_F(SaveDb, AFailureSavesNothingOfAnyPerson) {
    const auto ann = employee("Ann", "Baker", "7");
    const auto bo = employee("Bo", "Cruz", "8");
    prior_row(ann, 2025, 1, 0, 500.00);
    run_line(bo, "2025-02-14", 800.00, 49.60);
    const auto p = plan({{"emp_number", "year", "quarter", "gross"},
                         {"7", "2025", "1", "3000.00"},
                         {"7", "2025", "2", "6000.00"},
                         {"8", "2025", "1", "2400.00"},
                         {"8", "2025", "2", "2400.00"}},
                        "period");
    // Bo's second quarter can't be written.
    exec("CREATE TRIGGER no_write BEFORE INSERT ON prior_wages WHEN NEW.employee_id = " +
         std::to_string(bo) + " AND NEW.quarter = 2 BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_ANY_THROW(save(p, "replace"));
    EXPECT_FALSE(conn_.in_transaction());

    // Ann's quarters, Bo's first quarter and the removal of his old check are all undone.
    EXPECT_TRUE(same_cents(500.00, sum("gross", ann, 2025, 1)));
    EXPECT_EQ(number("SELECT COUNT(*) FROM prior_wages WHERE employee_id=? AND quarter=2", {ann}),
              0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM prior_wages WHERE employee_id=?", {bo}), 0);
    EXPECT_EQ(lines_of(bo), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM change_log"), 0);
}

TEST(UploadOf, TheStagedChoicesAreReadAndWrongKindsCountAsAbsent) {
    tw::emp_import::Staged staged;
    staged.rows = std::make_shared<const tw::fileread::Grid>(
        tw::fileread::Rows{{"Emp", "Gross"}, {"7", "100"}});
    pi::Mapping mapping{{0, "emp_number"}, {1, "gross"}, {12, "fica_combined"}};
    staged.extra = {{"purpose", "prior"},     {"mapping", pi::mapping_json(mapping)},
                    {"layout", "period"},     {"ytd_year", 2026},
                    {"ytd_quarter", nullptr}, {"as_runs", true},
                    {"keep_dups", "yes"}};
    staged.extra["mapping"]["3"] = "not a field";
    staged.extra["mapping"]["x"] = "fit";
    const auto up = pi::upload_of(staged);
    EXPECT_EQ(up.mapping, mapping);
    EXPECT_EQ(up.rows, staged.rows);
    EXPECT_EQ(up.layout, "period");
    EXPECT_EQ(up.ytd_year, 2026);
    EXPECT_FALSE(up.ytd_quarter);
    EXPECT_TRUE(up.as_runs);
    EXPECT_FALSE(up.keep_dups);

    const auto bare = pi::upload_of(tw::emp_import::Staged{});
    EXPECT_TRUE(bare.mapping.empty());
    EXPECT_FALSE(bare.as_runs);
    EXPECT_FALSE(bare.ytd_year);
}

TEST_F(PlanDb, PastPayrollsTakeTheMatchedPersonsQuartersAndChecks) {
    const auto ann = employee("Ann", "Baker", "7");
    prior_row(ann, 2026, 1, 0, 500.00);
    const auto p =
        plan({{"emp_number", "first_name", "last_name", "pay_date", "check_no", "gross", "ss",
               "medicare", "city_name"},
              {"7", "Ann", "Baker", "2026-01-16", "101", "1000.00", "62.00", "14.50", "Detroit"},
              {"7", "Ann", "Baker", "2026-04-17", "102", "1000.00", "62.00", "14.50", ""},
              {"", "Dee", "Ellis", "2026-01-16", "103", "1000.00", "62.00", "14.50", ""}},
             "paycheck", true);
    const auto people = pi::runs_people(p);
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0].employee_id, ann);
    EXPECT_EQ(people[0].name, "Ann Baker");
    ASSERT_EQ(people[0].quarters.size(), 2u);
    EXPECT_TRUE(people[0].quarters[0].has_existing);
    EXPECT_FALSE(people[0].quarters[1].has_existing);
    ASSERT_EQ(people[0].quarters[0].checks.size(), 1u);
    const auto& check = people[0].quarters[0].checks[0];
    EXPECT_EQ(check.date, "2026-01-16");
    EXPECT_EQ(check.line, 2);
    EXPECT_EQ(check.check_no, "101");
    EXPECT_EQ(check.city, "Detroit");
    EXPECT_TRUE(same_cents(1000.00, check.vals.at("gross")));
    EXPECT_EQ(p.checks, 2);
}

// One save for the page whatever the file's form: checks kept as past payrolls, or quarter
// totals as pay before this program; "fill" keeps a quarter already entered, any other mode
// replaces it. Each saved person is named to be figured again after the commit.
TEST_F(SaveDb, TheUploadsSaveTakesTheFormThePlanWasBuiltFor) {
    const auto ann = employee("Ann", "Baker", "7");
    const auto bo = employee("Bo", "Cruz", "8");
    prior_row(bo, 2026, 1, 0, 500.00);
    const Table checks{{"emp_number", "pay_date", "check_no", "gross", "ss", "medicare"},
                       {"7", "2026-01-16", "101", "1000.00", "62.00", "14.50"},
                       {"8", "2026-01-16", "102", "1000.00", "62.00", "14.50"}};

    // As past payrolls, filling: Bo's entered quarter stays, Ann's check is a finished payroll.
    const auto kept = pi::save_upload(conn_, company_row(), plan(checks, "paycheck", true), "fill",
                                      "pay.csv", TODAY);
    EXPECT_EQ(lines_of(ann), 1);
    EXPECT_EQ(lines_of(bo), 0);
    EXPECT_TRUE(same_cents(500.00, sum("gross", bo, 2026, 1)));
    EXPECT_EQ(kept.refigure, (std::vector<std::int64_t>{ann, bo}));
    ASSERT_EQ(kept.people.size(), 2u);
    EXPECT_EQ(kept.people[1].kept, Texts{"2026 Q1"});

    // As totals, with a mode that is not "fill": Bo's quarter is replaced by the file's.
    const auto replaced = pi::save_upload(conn_, company_row(), plan(checks, "paycheck", false),
                                          "anything", "pay.csv", TODAY);
    EXPECT_TRUE(same_cents(1000.00, sum("gross", bo, 2026, 1)));
    EXPECT_EQ(number("SELECT COUNT(*) FROM prior_wages WHERE employee_id=?", {ann}), 1);
    ASSERT_EQ(replaced.people.size(), 2u);
    EXPECT_EQ(replaced.people[1].saved, Texts{"2026 Q1"});
}

// A past payroll's period is the one the file gives: Ann's check of Friday 11/27 paid
// 11/15-11/21 (it was kept as 11/21-11/27, a week made up back from its pay date, and the
// Payrolls list showed that). Bo's check, in a file that gives no period, keeps none; a period
// that ends before it starts is refused beside its line.
TEST_F(SaveDb, APastPayrollsPeriodIsTheFilesOrNone) {
    const auto ann = employee("Ann", "Baker", "7");
    const auto bo = employee("Bo", "Cruz", "8");
    exec("UPDATE companies SET pay_frequency='weekly' WHERE id=?", {co});
    const auto given = plan({{"emp_number", "pay_date", "period_start", "period_end", "gross"},
                             {"7", "2026-11-27", "2026-11-15", "2026-11-21", "1000.00"},
                             {"8", "2026-11-27", "", "", "900.00"}},
                            "paycheck", true);
    ASSERT_EQ(pi::runs_people(given).size(), 2u);
    pi::save_upload(conn_, company_row(), given, "replace", "pay.csv", TODAY);
    const auto period = [&](std::int64_t emp) {
        const auto r = conn_.query_one("SELECT r.period_start, r.period_end, r.pay_date FROM "
                                       "payroll_runs r JOIN pay_lines pl ON pl.run_id=r.id WHERE "
                                       "pl.employee_id=?",
                                       {emp});
        return std::vector<std::string>{r->text("period_start"), r->text("period_end"),
                                        r->text("pay_date")};
    };
    EXPECT_EQ(period(ann), (Texts{"2026-11-15", "2026-11-21", "2026-11-27"}));
    EXPECT_EQ(period(bo), (Texts{"", "", "2026-11-27"}));
    EXPECT_EQ(number("SELECT COUNT(*) FROM payroll_runs WHERE run_type='imported'"), 2)
        << "a payroll of the file's period, another of none";

    const auto backwards = plan({{"emp_number", "pay_date", "period_start", "period_end", "gross"},
                                 {"7", "2026-12-04", "2026-11-28", "2026-11-22", "1000.00"}},
                                "paycheck", true);
    EXPECT_EQ(
        containing(backwards.notes, "the pay period starts (11/28/2026) after it ends (11/22/2026)")
            .size(),
        1u);
    EXPECT_TRUE(pi::runs_people(backwards).empty());
}

TEST_F(SaveDb, VacationLeftFromTheFileIsRecordedWithTheQuarters) {
    const auto ann = employee("Ann", "Baker", "7");
    const auto bo = employee("Bo", "Cruz", "8");
    exec("UPDATE employees SET vac_method = 'annual' WHERE id IN (?, ?)", {ann, bo});
    prior_row(bo, 2026, 4, 0, 700.00);
    const auto p = plan({{"emp_number", "year", "quarter", "gross", "ss", "medicare", "vac_left"},
                         {"7", "2026", "4", "3000.00", "186.00", "43.50", "40"},
                         {"8", "2026", "4", "3000.00", "186.00", "43.50", "24.5"}},
                        "period");
    ASSERT_EQ(p.found_person(0).leave.size(), 1u);
    EXPECT_EQ(p.found_person(0).leave[0].kind, "vacation");
    EXPECT_TRUE(p.found_person(0).leave[0].apply);

    const auto r = save(p, "fill");
    const std::string ann_note =
        "Vacation time left this year from the old payroll program (pay.csv): 40 h";
    const std::string bo_note =
        "Vacation time left this year from the old payroll program (pay.csv): 24.5 h";
    EXPECT_EQ(r.people[0].saved, Texts{"2026 Q4"});
    EXPECT_EQ(r.people[0].leave_notes, Texts{ann_note});
    EXPECT_EQ(r.people[1].kept, Texts{"2026 Q4"});
    EXPECT_EQ(r.people[1].leave_notes, Texts{bo_note});
    EXPECT_EQ(history(ann, "employee"), Texts{ann_note});
    EXPECT_EQ(history(bo, "employee"), Texts{bo_note});
    EXPECT_EQ(history(bo, "prior_wages"), Texts{});
    // Each once: Ann for her quarter, Bo for his vacation alone.
    EXPECT_EQ(r.refigure, (std::vector<std::int64_t>{ann, bo}));
    EXPECT_EQ(number("SELECT vac_opening_set FROM employees WHERE id=?", {ann}), 2026);
}

// The worked year of 2026 (base 184,500.00): eleven monthly checks of 20,000.00. The ninth brings
// the year to 180,000.00; the tenth takes it to 200,000.00 and is warned of, not tested against
// 6.2%, nor is the eleventh, whose Medicare is still tested. Saved month by month, October counts
// the 4,500.00 left of the base and November none.
TEST_F(SaveDb, AYearPastItsWageBaseIsWarnedOfAndCappedMonthByMonth) {
    const auto ann = employee("Ann", "Baker", "7");
    Table file = {{"emp_number", "pay_date", "gross", "ss", "medicare"}};
    for (int m = 1; m <= 11; ++m)
        file.push_back({"7", (m < 10 ? "2026-0" : "2026-") + std::to_string(m) + "-15", "20000.00",
                        m <= 9    ? "1240.00"
                        : m == 10 ? "279.00"
                                  : "0.00",
                        m == 11 ? "300.00" : "290.00"});
    const auto p = plan(file, "paycheck");
    const auto& a = p.found_person(0);
    EXPECT_EQ(a.warnings,
              (Texts{"Social security wages in 2026 reach $200,000.00, more than the $184,500.00 "
                     "wage base; Tallyworth counts only up to the wage base.",
                     "Medicare tax on the paycheck of 11/15/2026 is $300.00, not 1.45% of "
                     "$20,000.00 ($290.00)."}));
    EXPECT_TRUE(a.errors.empty());
    ASSERT_EQ(a.quarters.size(), 4u);
    struct Want {
        int q;
        double gross, ss, medicare;
        std::string through;
    };
    for (const Want& w : {Want{1, 60000.00, 3720.00, 870.00, "2026-03-15"},
                          Want{2, 60000.00, 3720.00, 870.00, "2026-06-15"},
                          Want{3, 60000.00, 3720.00, 870.00, "2026-09-15"},
                          Want{4, 40000.00, 279.00, 590.00, "2026-11-15"}}) {
        SCOPED_TRACE(w.q);
        const auto& q = quarter(a, 2026, w.q);
        EXPECT_TRUE(same_cents(w.gross, q.vals.at("gross")));
        EXPECT_TRUE(same_cents(w.ss, q.vals.at("ss")));
        EXPECT_TRUE(same_cents(w.medicare, q.vals.at("medicare")));
        // The file gives no social security wages: completed from gross, uncapped in the plan.
        EXPECT_TRUE(same_cents(w.gross, q.vals.at("ss_wages")));
        EXPECT_EQ(q.through, w.through);
        EXPECT_EQ(q.months.size(), w.q == 4 ? 2u : 3u);
    }
    const auto& q4 = quarter(a, 2026, 4);
    EXPECT_EQ(q4.months.at(10).through, "2026-10-15");
    EXPECT_TRUE(same_cents(20000.00, q4.months.at(11).vals.at("gross")));

    const auto r = save(p, "replace");
    ASSERT_EQ(r.people.size(), 1u);
    EXPECT_EQ(r.people[0].saved, (Texts{"2026 Q1", "2026 Q2", "2026 Q3", "2026 Q4"}));
    EXPECT_EQ(number("SELECT COUNT(*) FROM prior_wages WHERE employee_id=? AND month>0", {ann}),
              11);
    auto month = [&](const char* column, int m) {
        return real(std::string("SELECT ") + column +
                        " FROM prior_wages WHERE employee_id=? AND year=2026 AND month=?",
                    {ann, std::int64_t{m}});
    };
    EXPECT_TRUE(same_cents(20000.00, month("ss_wages", 9)));
    EXPECT_TRUE(same_cents(4500.00, month("ss_wages", 10)));
    EXPECT_TRUE(same_cents(0.00, month("ss_wages", 11)));
    EXPECT_TRUE(same_cents(20000.00, month("med_wages", 11)));
    EXPECT_TRUE(same_cents(279.00, month("ss", 10)));
    const auto november = conn_.query_one(
        "SELECT through_date FROM prior_wages WHERE employee_id=? AND month=11", {ann});
    ASSERT_TRUE(november);
    EXPECT_EQ(november->text("through_date"), "2026-11-15");
    EXPECT_TRUE(same_cents(184500.00, real("SELECT SUM(ss_wages) FROM prior_wages WHERE "
                                           "employee_id=? AND year=2026",
                                           {ann})));
    EXPECT_TRUE(same_cents(220000.00, real("SELECT SUM(gross) FROM prior_wages WHERE "
                                           "employee_id=? AND year=2026",
                                           {ann})));
}

// Two windows save one plan at the same moment on two connections. The write lock is taken
// before a quarter is looked at, so "fill" writes the file once and the other save keeps every
// quarter; "replace" writes it twice over, and the quarters hold the file's figures once.
TEST_F(SaveDb, TwoSavesOfOnePlanAtOnceWriteTheFileOnce) {
    struct Case {
        const char* mode;
        int saves; // saves that write the quarters
    };
    int n = 0;
    for (const Case& c : {Case{"fill", 1}, Case{"replace", 2}}) {
        SCOPED_TRACE(c.mode);
        const std::string num = std::to_string(++n);
        const auto ann = employee("Ann", "Baker", "a" + num);
        const auto bo = employee("Bo", "Cruz", "b" + num);
        const auto p = plan({{"emp_number", "year", "quarter", "gross", "ss", "medicare"},
                             {"a" + num, "2025", "1", "3000.00", "186.00", "43.50"},
                             {"a" + num, "2025", "2", "6000.00", "372.00", "87.00"},
                             {"b" + num, "2025", "1", "2400.00", "148.80", "34.80"}},
                            "period");
        const auto company = company_row();
        tw::db::Connection one = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
        tw::db::Connection two = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
        std::latch start(2);
        pi::SaveResult first, second;
        auto saving = [&](tw::db::Connection& conn, pi::SaveResult& out) {
            start.arrive_and_wait();
            out = pi::save_plan(conn, company, p, c.mode, "pay.csv", TODAY);
        };
        tw::testing::TestThread a([&] { saving(one, first); });
        tw::testing::TestThread b([&] { saving(two, second); });
        a.join();
        b.join();
        one.close();
        two.close();

        int wrote = 0;
        for (const auto* r : {&first, &second}) {
            ASSERT_EQ(r->people.size(), 2u);
            const auto& ann_result = r->people[0];
            if (!ann_result.saved.empty()) {
                ++wrote;
                EXPECT_EQ(ann_result.saved, (Texts{"2025 Q1", "2025 Q2"}));
                EXPECT_EQ(r->people[1].saved, Texts{"2025 Q1"});
            } else {
                EXPECT_EQ(ann_result.kept, (Texts{"2025 Q1", "2025 Q2"}));
                EXPECT_EQ(r->people[1].kept, Texts{"2025 Q1"});
            }
        }
        EXPECT_EQ(wrote, c.saves);
        EXPECT_TRUE(same_cents(3000.00, sum("gross", ann, 2025, 1)));
        EXPECT_TRUE(same_cents(6000.00, sum("gross", ann, 2025, 2)));
        EXPECT_TRUE(same_cents(372.00, sum("ss", ann, 2025, 2)));
        EXPECT_TRUE(same_cents(2400.00, sum("gross", bo, 2025, 1)));
        EXPECT_EQ(history(ann, "prior_wages").size(), std::size_t(c.saves));
        EXPECT_EQ(history(bo, "prior_wages").size(), std::size_t(c.saves));
    }
}

namespace {

// Tax withheld beyond the wages it is figured on is a point to check in every layout and either
// way a file of paychecks is saved: the W-2 of such a quarter (box 2 over box 1) is no W-2.
TEST_F(PlanDb, WithholdingAboveTheWagesOfAQuarterIsAPointToCheckInEveryLayout) {
    employee("Ann", "Baker", "7");
    const std::string fit = "2026 Q1: Federal income tax withheld ($25,000.00) is more than "
                            "Federal taxable wages ($3.23).";
    const std::string mi = "2026 Q1: Michigan income tax withheld ($200.00) is more than Michigan "
                           "taxable wages ($100.00).";
    const std::string city =
        "2026 Q1: City income tax withheld ($10.00) is more than City taxable wages ($5.00).";
    const Table period = {
        {"emp_number", "year", "quarter", "gross", "fit_wages", "fit", "state_wages", "mi_tax",
         "city_wages", "city_tax"},
        {"7", "2026", "1", "25000.00", "3.23", "25000.00", "100.00", "200.00", "5.00", "10.00"}};
    const Table checks = {{"emp_number", "pay_date", "gross", "fit_wages", "fit"},
                          {"7", "2026-01-16", "25000.00", "3.23", "25000.00"}};
    struct Case {
        const char* name;
        pi::Upload up;
        Texts want;
    };
    pi::Upload ytd =
        upload({{"emp_number", "gross", "fit_wages", "fit"}, {"7", "25000.00", "3.23", "25000.00"}},
               "ytd");
    ytd.ytd_year = 2026;
    ytd.ytd_quarter = 1;
    const std::vector<Case> cases = {
        {"a row per quarter", upload(period, "period"), {fit, mi, city}},
        {"a row per paycheck added up", upload(checks, "paycheck"), {fit}},
        {"a row per paycheck kept as past payrolls", upload(checks, "paycheck", true), {fit}},
        {"year-to-date totals", ytd, {fit}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = pi::build_plan(conn_, company_row(), c.up, TODAY);
        ASSERT_EQ(p.found.size(), 1u);
        const auto& ann = p.found_person(0);
        EXPECT_EQ(containing(ann.warnings, " is more than "), c.want);
        EXPECT_GE(p.warnings, int(c.want.size())); // saving asks for the tick
    }
    // Withholding within its wages, and city tax without a city wages column, say nothing.
    const auto p = plan({{"emp_number", "year", "quarter", "gross", "fit", "mi_tax", "city_tax"},
                         {"7", "2026", "1", "1000.00", "1000.00", "42.50", "10.00"}},
                        "period");
    EXPECT_EQ(containing(p.found_person(0).warnings, " is more than "), Texts{});
    // Without a city wages column the city's wages are figured from the gross, and a city tax
    // above them is a point to check all the same, whichever way the checks are read.
    const Table misread = {{"emp_number", "pay_date", "gross", "city_tax", "city_name"},
                           {"7", "2026-01-16", "100.00", "150.00", "Detroit"}};
    for (const bool as_runs : {false, true}) {
        SCOPED_TRACE(as_runs ? "kept as past payrolls" : "added up");
        const auto m =
            pi::build_plan(conn_, company_row(), upload(misread, "paycheck", as_runs), TODAY);
        ASSERT_EQ(m.found.size(), 1u);
        EXPECT_EQ(containing(m.found_person(0).warnings, "City income tax"),
                  Texts{"2026 Q1: City income tax withheld ($150.00) is more than City taxable "
                        "wages ($100.00)."});
    }
}

// A cell with a decimal comma is the line's problem, named by its line and column, and none of
// its amounts is saved: "1.234,56" is never $1.23 nor "100,00" $10,000.00.
TEST_F(PlanDb, AnAmountWithADecimalCommaLeavesItsLineOutAndSaysWhy) {
    employee("Ann", "Baker", "7");
    const auto p = plan({{"emp_number", "year", "quarter", "gross", "fit_wages", "fit"},
                         {"7", "2026", "1", "1.234,56", "1.234,56", "25,000.00"},
                         {"7", "2026", "2", "100,00", "100.00", "10.00"},
                         {"7", "2026", "3", "1,000.00", "1,000.00", "100.00"}},
                        "period");
    const auto& ann = p.found_person(0);
    const std::string why = ": a comma may only separate thousands (1,234.56), so save the file "
                            "with a point before the cents";
    EXPECT_EQ(containing(ann.warnings, "isn't an amount"),
              (Texts{"Line 2: Gross wages paid \u201c1.234,56\u201d isn't an amount" + why +
                         "; Federal taxable wages \u201c1.234,56\u201d isn't an amount" + why + ".",
                     "Line 3: Gross wages paid \u201c100,00\u201d isn't an amount" + why + "."}));
    ASSERT_EQ(ann.quarters.size(), 1u);
    EXPECT_EQ(ann.quarters[0].q, 3);
    EXPECT_TRUE(same_cents(1000.00, ann.quarters[0].vals.at("gross")));
}

} // namespace

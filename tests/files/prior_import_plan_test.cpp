// The plan of an earlier-pay upload: one FICA column split, sums rounded after every addition,
// what a quarter already holds, money in messages; the plan's quarters, tests and counts; and its
// save as pay before this program, all of it or nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/prior_import_plan.hpp"
#include "store/db.hpp"
#include "support/test_db.hpp"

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
    std::int64_t co = 0;
};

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

TEST(PlanSums, MoneyTextKeepsTheAmountsSignAndItsStoredCents) {
    const std::vector<std::pair<double, std::string>> cases = {
        {1234567.891, "$1,234,567.89"},
        {-50, "-$50.00"},
        {0, "$0.00"},
        {-0.004, "-$0.00"},
        {-0.0, "$0.00"},
        {2.675, "$2.67"},
        {999.995, "$1,000.00"},
        {12.5, "$12.50"},
    };
    for (const auto& [v, want] : cases)
        EXPECT_EQ(pi::money_text(v), want) << v;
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
    EXPECT_EQ(zeros->size(), 30u);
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

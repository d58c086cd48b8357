// Hours as short text, the "sick time left this year" calculator's six steps, and the leave each
// employee can use on a payroll.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "balances_db.hpp"
#include "engine/leave/available.hpp"
#include "rows.hpp"

namespace en = tw::engine;
namespace db = tw::db;
using json = nlohmann::ordered_json;

// Rounding works on the stored double: 0.125 is an exact tie and goes to the even 0.12, while
// 2.675 is held slightly below its written value and gives 2.67. The commas go by the rounded
// number, so 999.999 reads 1,000, and a tiny negative keeps its sign as -0.
TEST(HoursText, ShortTextOfHours) {
    struct Case {
        double x;
        const char* text;
    };
    const Case cases[] = {
        {1040, "1,040"},       {34.666, "34.67"},  {8, "8"},       {2.5, "2.5"},
        {100.1, "100.1"},      {0, "0"},           {0.004, "0"},   {-3.5, "-3.5"},
        {0.125, "0.12"},       {2.675, "2.67"},    {-0.001, "-0"}, {1234567.891, "1,234,567.89"},
        {-1234.5, "-1,234.5"}, {999.999, "1,000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(en::hours_text(c.x), c.text) << c.x;
    EXPECT_EQ(en::hours_text(std::string_view(" 1040 ")), "1,040");
    // Text that is no number throws, and so does NaN, whether spelled out or passed as a double.
    EXPECT_THROW(en::hours_text(std::string_view("forty")), std::invalid_argument);
    EXPECT_THROW(en::hours_text(std::string_view("nan")), std::invalid_argument);
    EXPECT_THROW(en::hours_text(std::nan("")), std::invalid_argument);
}

// A balance is stated cut down to the hundredth (as it can be used in full), and its parts so
// that they add up to what is stated. Worked by hand:
TEST(StatedLeave, ABalanceAndPartsThatAddUpToIt) {
    // The five figures stand in the order start, adjusted, earned, used, balance; used is the one
    // subtracted.
    struct Case {
        const char* what;
        en::StatedLeave figures, told;
    };
    const Case cases[] = {
        // 38 h / 30 = 1.2667 earned: 1.26 (1.27 is more than there is), and 0.00 + 1.26 = 1.26.
        {"one check of 38 hours", {0, 0, 1.2667, 0, 1.2667}, {0, 0, 1.26, 0, 1.26}},
        // Six checks of 40 h kept to eight places: 6 x 1.33333333 = 7.99999998, 8.0000 at four.
        {"240 hours in six checks", {0, 0, 7.99999998, 0, 7.99999998}, {0, 0, 8, 0, 8}},
        // The third check of 40 h: 2.66666666 before is 2.66, 3.99999999 after is 4.00, so the
        // check's 1.33333333 is told as the 1.34 the stated balance grew by.
        {"the third check of 40 hours",
         {2.66666666, 0, 1.33333333, 0, 3.99999999},
         {2.66, 0, 1.34, 0, 4}},
        // Rows kept at four places before: 2.6666 + 1.3333 = 3.9999, 2.66 + 1.33 = 3.99.
        {"old rows of four places", {2.6666, 0, 1.3333, 0, 3.9999}, {2.66, 0, 1.33, 0, 3.99}},
        // 10.5 - 4 used = 6.5, nothing to cut.
        {"hours used", {10.5, 0, 0, 4, 6.5}, {10.5, 0, 0, 4, 6.5}},
        // Nothing earned: 1.2667 - 0.3367 = 0.93 (0.9300); 1.26 - 0.33 = 0.93 (used told 0.33).
        {"used to four places, nothing earned",
         {1.2667, 0, 0, 0.3367, 0.93},
         {1.26, 0, 0, 0.33, 0.93}},
        // A correction taking 2 h back: 5.3333 + 1.3333 - 2 = 4.6666; 5.33 - 2 + 1.33 = 4.66.
        {"a correction", {5.3333, -2, 1.3333, 0, 4.6666}, {5.33, -2, 1.33, 0, 4.66}},
        // A hand adjustment alone: 1.2667 set to 2 is +0.7333, told 1.26 + 0.74 = 2.
        {"a balance set by hand", {1.2667, 0.7333, 0, 0, 2}, {1.26, 0.74, 0, 0, 2}},
        // A negative balance is cut down too: -0.005 is -0.01.
        {"below zero", {0, 0, 0, 0.005, -0.005}, {0, 0, 0, 0.01, -0.01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const en::StatedLeave told = en::stated_leave(c.figures);
        EXPECT_DOUBLE_EQ(told.start, c.told.start);
        EXPECT_DOUBLE_EQ(told.adjusted, c.told.adjusted);
        EXPECT_DOUBLE_EQ(told.earned, c.told.earned);
        EXPECT_DOUBLE_EQ(told.used, c.told.used);
        EXPECT_DOUBLE_EQ(told.balance, c.told.balance);
        // The tolerance is needed because hundredths such as 2.66 and 1.34 are not exact in a
        // double, so their sum may miss the balance by a last bit.
        EXPECT_NEAR(told.start + told.adjusted + told.earned - told.used, told.balance, 1e-9);
        EXPECT_DOUBLE_EQ(en::balance_shown(c.figures.balance), c.told.balance);
    }
    // The cut comes after rounding to four places: 7.99999998 becomes 8.0000 and stays 8, where a
    // plain cut would give 7.99. For 1.2667 the cut gives 1.26, while hours_text would round to
    // 1.27.
    EXPECT_EQ(en::balance_text(7.99999998), "8");
    EXPECT_EQ(en::balance_text(1.2667), "1.26");
}

namespace {

// Holds the sick figures alone, so the calculator tests do not depend on the tax table file that
// Available installs.
json table() {
    return json::parse(R"({"sick": {"hours_worked_per_hour_accrued": 30,
        "small_employer_max_employees": 10, "small_usage_cap": 40, "large_usage_cap": 72,
        "small_carryover_cap": 40, "large_carryover_cap": 72}})");
}

// A test changes a setting with set and calls calc again, which passes in the rows as they are
// then. Settings pile up within a test, so the order of its steps matters.
class SickLeft : public tw::testing::BalancesDb {
protected:
    void SetUp() override {
        BalancesDb::SetUp();
        company(1);
        employee(10, 1);
    }
    // Without a WHERE clause the change reaches every row of the table, which here means the
    // single company or employee.
    void set(const std::string& table_name, const std::string& sets) {
        conn_.execute("UPDATE " + table_name + " SET " + sets);
    }
    // The fixed date makes 2026 the current year and 2025 the year carried over from in the
    // expected sentences.
    en::SickLeftCalc calc(double worked, double carry, double used) {
        return en::sick_left_calc(conn_, company_row(1), employee_row(10), table(),
                                  tw::dates::parse_date("2026-06-15"), worked, carry, used);
    }
};

} // namespace

// By hand: 1040 / 30 = 34.666..., stated as 34.67; the 50 carried over is cut to 40; 40 + 34.67 -
// 8 = 66.67. The exact comparison of left needs a figure already rounded to the hundredth. The
// yearly use limit does not lower left, which stays 66.67 although the last step allows only 40 -
// 8 = 32 more.
TEST_F(SickLeft, TheWorkedExampleAtTheLegalMinimum) {
    const auto c = calc(1040, 50, 8);
    const std::vector<std::string> steps{
        "Your sick time: earned as employees work, 1 hour per 30 hours worked (small employer).",
        "Earned: 1,040 hours worked \u00f7 30 = 34.67 h.",
        "Carried over from 2025: 50 h, capped at 40 \u2192 40 h.",
        "Used this year before Tallyworth: 8 h.",
        "Left: 40 + 34.67 \u2212 8 = 66.67 h.",
        "Yearly use limit: a small employer may limit sick time used to 40 h a year; with 8 h "
        "used, up to 32 h more can be used this year.",
    };
    EXPECT_EQ(c.steps, steps);
    EXPECT_EQ(c.left, 66.67);
    EXPECT_EQ(c.grant, 0);
    EXPECT_EQ(c.used, 8);
    EXPECT_EQ(c.method, "accrue");
    EXPECT_EQ(c.usage_cap, 40);
}

// The steps keep fixed places, so they can be picked by index: 0 the method, 1 earned, 2 carried
// over, 4 left and 5 the use limit. A carry-over within the cap is stated without mention of the
// cap.
TEST_F(SickLeft, AccrualLines) {
    auto nothing = calc(0, 0, 0);
    EXPECT_EQ(nothing.steps[1], "Earned: 0 hours worked \u00f7 30 = 0 h.");
    EXPECT_EQ(nothing.steps[2], "Carried over from 2025: 0 h.");
    EXPECT_EQ(nothing.steps[4], "Left: 0 \u2212 0 = 0 h.");
    EXPECT_EQ(calc(0, 30, 0).steps[2], "Carried over from 2025: 30 h.");
    // Inputs below 0 count as 0.
    EXPECT_EQ(calc(-10, -5, -3).steps, nothing.steps);
    // 30 hours worked earn 1, and 1 - 5 = -4 is stated as 0.
    auto over = calc(30, 0, 5);
    EXPECT_EQ(over.steps[4], "Left: 0 h (more was used than earned and carried over).");
    EXPECT_EQ(over.left, 0);
    // The remaining use stops at 0 too, where 40 - 45 would be -5.
    EXPECT_EQ(calc(0, 50, 45).steps[5],
              "Yearly use limit: a small employer may limit sick time used to 40 h a year; with "
              "45 h used, up to 0 h more can be used this year.");
    set("companies", "sick_accrual_rate = 0.045");
    // The company's own rate replaces the table's 1 per 30: 100 x 0.045 = 4.5.
    auto rated = calc(100, 0, 0);
    EXPECT_EQ(rated.steps[0], "Your sick time: earned as employees work, 0.045 hour per hour "
                              "worked (small employer).");
    EXPECT_EQ(rated.steps[1], "Earned: 100 hours worked \u00d7 0.045 = 4.5 h.");
    set("companies", "sick_accrual_rate = 0.05");
    // 0.05 is one over a whole number and is told as 1/20; 1 / 0.045 is 22.2..., so that rate
    // stayed a decimal.
    EXPECT_EQ(calc(100, 0, 0).steps[1], "Earned: 100 hours worked \u00d7 1/20 = 5 h.");
    EXPECT_THROW(calc(std::nan(""), 0, 0), std::invalid_argument);
}

TEST_F(SickLeft, FrontloadLines) {
    set("companies", "sick_method = 'frontload', sick_frontload_hours = 40, "
                     "sick_midyear_mode = 'prorate', sick_prorate_method = 'days'");
    // Proration is switched on, but without a hire date there is no day to count from, so all 40
    // hours are given.
    auto no_hire = calc(0, 0, 0);
    EXPECT_EQ(no_hire.steps[0],
              "Your sick time: frontloaded each January, 40 h a year (small employer).");
    EXPECT_EQ(no_hire.steps[1], "Given in 2026: 40 h (no hire date entered, so the full amount).");
    EXPECT_EQ(no_hire.steps[2], "Carried over: none (with a frontload nothing carries over).");
    EXPECT_EQ(no_hire.grant, 40);
    set("employees", "hire_date = '2026-07-01'");
    // July 1 to December 31 is 184 days with both ends counted, and 184 / 365 x 40 = 20.16 goes up
    // to 20.2. The hire date may lie after calc's June 15.
    auto prorated = calc(0, 0, 0);
    EXPECT_EQ(prorated.steps[1], "Given in 2026: hired 2026-07-01, so 184 of 365 days of 40 h = "
                                 "20.2 h (rounded up to the next 0.1 hour).");
    EXPECT_EQ(prorated.left, 20.2);
    set("employees", "hire_date = '2019-03-01'");
    // A hire in an earlier year gets the full grant, and 40 - 50 is stated as 0.
    auto over = calc(0, 0, 50);
    EXPECT_EQ(over.steps[1], "Given in 2026: 40 h.");
    EXPECT_EQ(over.steps[4], "Left: 0 h (more was used than given).");
    EXPECT_EQ(over.left, 0);
    EXPECT_EQ(over.method, "frontload");
}

namespace {

// The tax table is left out of SetUp because one test needs the database without it; a test that
// expects balances calls install_table first.
class Available : public tw::testing::BalancesDb {
protected:
    void SetUp() override {
        BalancesDb::SetUp();
        company(1);
        employee(10, 1);
        // This sets the hire date of the employees present now, so one that a test adds later is
        // not reached by it.
        conn_.execute("UPDATE employees SET hire_date = '2020-01-01'");
    }
    void install_table() {
        std::ifstream f(TW_SOURCE_DIR "/tax_tables/us_mi_2026.json");
        std::stringstream text;
        text << f.rdbuf();
        conn_.execute("INSERT INTO tax_tables (year, version, effective_date, data) "
                      "VALUES (2026, '2026.1', '2026-01-01', ?)",
                      {text.str()});
    }
    db::Row run_row(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM payroll_runs WHERE id = ?", {id});
    }
    // Every answer also checked against the one from employees' rows read beforehand, as the
    // payroll page hands them in.
    std::map<std::int64_t, en::LeaveAvailable> available(std::int64_t run_id,
                                                         std::vector<std::int64_t> ids = {10}) {
        const auto alone = en::leave_available(conn_, company_row(1), run_row(run_id), ids);
        // by_id points into emps, so emps must stay alive and unchanged until the second call
        // returns. The loop takes each row by reference because the address of a copy would not
        // outlast its pass.
        const db::Rows emps = conn_.query("SELECT * FROM employees");
        std::map<std::int64_t, const db::Row*> by_id;
        for (const auto& e : emps)
            by_id.emplace(e.integer("id"), &e);
        EXPECT_EQ(en::leave_available(conn_, company_row(1), run_row(run_id), ids, by_id), alone);
        return alone;
    }
};

} // namespace

TEST_F(Available, NothingWithoutATaxTableAndNoEntryWithoutAnEmployee) {
    const auto r = run(1, "2026-03-06", "draft");
    EXPECT_TRUE(available(r).empty());
    install_table();
    // Id 99 has no employee row: it is passed over without an error and without an empty entry.
    const auto got = available(r, {99, 10});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got.count(10));
}

// Sick is 3 + 2 - 1 = 4 and vacation 5 + 4 - 1 = 8. The draft's own 50 hours stay out; counted,
// they would give 54 and 58.
TEST_F(Available, BalancesBeforeThisPayrollCountAPayrollFinishedEarlierThatDay) {
    install_table();
    conn_.execute("UPDATE employees SET vac_method = 'accrual'");
    line(run(1, "2026-03-06"), 10, "sick_accrued=2, sick_used=1, vac_accrued=4, vac_used=1");
    line(run(1, "2026-02-06"), 10, "sick_accrued=3, vac_accrued=5");
    const auto mine = run(1, "2026-03-06", "draft");
    line(mine, 10, "sick_accrued=50, vac_accrued=50");
    const auto a = available(mine).at(10);
    EXPECT_EQ(a.sick, 4);
    EXPECT_EQ(a.sick_grant, 0);
    EXPECT_TRUE(a.sick_accrues);
    EXPECT_EQ(a.vac, 8);
    EXPECT_TRUE(a.vac_on);
    EXPECT_FALSE(a.vac_weeks);
}

// The page shows the balance of everyone on the payroll, also of one left off it this time,
// while the balances are read in one go for those it pays.
TEST_F(Available, OneLeftOffThePayrollStillHasHisBalance) {
    install_table();
    employee(11, 1);
    // Employee 11 has to be added before this update, or the vacation method would be set for
    // employee 10 alone.
    conn_.execute("UPDATE employees SET vac_method = 'accrual'");
    line(run(1, "2026-02-06"), 10, "sick_accrued=3, vac_accrued=5");
    line(run(1, "2026-02-06"), 11, "sick_accrued=1, vac_accrued=2");
    const auto mine = run(1, "2026-03-06", "draft");
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id, include) VALUES (?, 10, 0), "
                  "(?, 11, 1)",
                  {mine, mine});
    const auto got = available(mine, {10, 11});
    EXPECT_EQ(got.at(10).sick, 3);
    EXPECT_EQ(got.at(10).vac, 5);
    EXPECT_EQ(got.at(11).sick, 1);
    EXPECT_EQ(got.at(11).vac, 2);
}

TEST_F(Available, AFrontloadOnTheYearsFirstRegularPaycheckOnly) {
    install_table();
    conn_.execute("UPDATE companies SET sick_method = 'frontload', sick_frontload_hours = 40");
    adjustment(10, "sick", "2026-01-02", 3);
    const auto first = run(1, "2026-01-09", "draft");
    // The grant is part of the balance on the payroll that gives it: 3 adjusted + 40 granted = 43.
    auto a = available(first).at(10);
    EXPECT_EQ(a.sick_grant, 40);
    EXPECT_EQ(a.sick, 43);
    EXPECT_FALSE(a.sick_accrues);

    // A bonus payroll of the same date brings no grant, which leaves the 3 adjusted hours.
    const auto bonus = run(1, "2026-01-09", "draft", "bonus");
    EXPECT_EQ(available(bonus).at(10).sick_grant, 0);
    EXPECT_EQ(available(bonus).at(10).sick, 3);

    // An opening balance set for the payroll's own year stops the grant; one set for 2025 leaves
    // the 2026 grant due.
    conn_.execute("UPDATE employees SET sick_opening_set = 2026, sick_opening_grant = 40");
    EXPECT_EQ(available(first).at(10).sick_grant, 0);
    conn_.execute("UPDATE employees SET sick_opening_set = 2025");
    EXPECT_EQ(available(first).at(10).sick_grant, 40);

    // This step comes last because a paycheck on January 2 means January 9 is no longer the year's
    // first. The opening year is still 2025 here, so the paycheck alone accounts for the 0.
    line(run(1, "2026-01-02"), 10, "gross=100");
    EXPECT_EQ(available(first).at(10).sick_grant, 0);
}

TEST_F(Available, HoursInADayOfLeave) {
    install_table();
    const auto r = run(1, "2026-03-06", "draft");
    EXPECT_EQ(available(r).at(10).hpd, 8.0);
    EXPECT_TRUE(available(r).at(10).hpd_assumed);
    conn_.execute(R"(UPDATE employees SET vac_method = 'weeks_avg', week_schedule =
        '{"mon": {"kind": "fixed", "hours": 10}, "tue": {"kind": "fixed", "hours": 10},
          "wed": {"kind": "fixed", "hours": 10}, "thu": {"kind": "fixed", "hours": 10}}')");
    // The four scheduled days agree on 10 hours, which replaces the assumed 8.
    auto even = available(r).at(10);
    EXPECT_EQ(even.hpd, 10.0);
    EXPECT_FALSE(even.hpd_assumed);
    EXPECT_TRUE(even.vac_weeks);
    conn_.execute(R"(UPDATE employees SET week_schedule =
        '{"mon": {"kind": "fixed", "hours": 10}, "tue": {"kind": "fixed", "hours": 6}}')");
    // Days of 10 and 6 hours give no single figure, so the value is empty instead of the average
    // of 8, and nothing is marked as assumed.
    auto uneven = available(r).at(10);
    EXPECT_EQ(uneven.hpd, std::nullopt);
    EXPECT_FALSE(uneven.hpd_assumed);
}

// The paycheck calculator: the blank boxes, the hours boxes by pay frequency, the next pay period
// and its box labels, what-if paychecks worked by hand, the thresholds under which a new rate,
// salary or withholding is no change, and the bonus gross-up's search.
//
// Paychecks worked by hand with the shipped 2026 table (biweekly, 26 a year):
//   federal, W-4 from 2020, Step 2 not checked: annual wages - 8,600 (single; 12,900 married
//     filing jointly), then single 1,240 + 12% over 19,900 up to 57,900, married filing jointly
//     2,480 + 12% over 44,100 up to 120,100; divided by 26, rounded to the cent;
//   social security 6.2% and Medicare 1.45%, each rounded to the cent;
//   Michigan 4.25% of (wages - exemptions x 5,800 / 26), rounded to the cent.
#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/errors.hpp"
#include "engine/base/next_payroll.hpp"
#include "engine/run/calculator.hpp"
#include "payroll_fixture.hpp"
#include "rows.hpp"

namespace tw::calculator {
namespace {

using payroll_test::Cols;
using payroll_test::hourly;
using payroll_test::salaried;

Date day(const char* iso) {
    return dates::parse_date(iso);
}

class Calculator : public payroll_test::PayrollDb {
protected:
    void SetUp() override {
        PayrollDb::SetUp();
        company_id = company({{"workweek_start_day", std::int64_t{6}}});
        ann = employee(company_id, hourly("Ann", "Able"));
    }
    db::Row co() { return *db::get_company(conn_, company_id); }
    // Every figure the calculator can touch, to show nothing was written.
    std::int64_t writes() { return sqlite3_total_changes(conn_.handle()); }

    std::int64_t company_id = 0, ann = 0;
    const Date TODAY = day("2026-03-11"); // a Wednesday
};

// ---------------------------------------------------------------------------------------------
// The blank boxes and the hours boxes.

TEST_F(Calculator, BlankInputIsEveryBoxColumnTypedAsNothing) {
    const nlohmann::ordered_json want = {{"hours_wk1", 0.0},     {"hours_wk2", 0.0},
                                         {"sick_hours", 0.0},    {"vacation_hours", 0.0},
                                         {"holiday_hours", 0.0}, {"bonus", 0.0},
                                         {"include", 1},         {"vacation_weeks", 0.0},
                                         {"vacation_days", 0.0}, {"vacation_unit", "hours"},
                                         {"ot_hours", nullptr},  {"ot_weeks", ""},
                                         {"week_hours", ""},     {"bonus_nd", 0.0},
                                         {"sched_base", ""},     {"sched_last", ""},
                                         {"hol_auto", nullptr},  {"tips_cash", 0.0},
                                         {"tips_charged", 0.0},  {"week_tips", ""},
                                         {"sick_unit", "hours"}, {"sick_days", 0.0},
                                         {"paid_note", ""},      {"leave_over_holiday_ok", 0},
                                         {"salary_full_ok", 0},  {"review_ok", ""},
                                         {"copied", ""},         {"ts_used", 0},
                                         {"ts_fields", ""},      {"reimb_miles", 0.0},
                                         {"reimb_other", 0.0},   {"reimb_note", ""}};
    const db::Row blank = blank_input(conn_);
    nlohmann::ordered_json got = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < blank.size(); ++i)
        got[blank.columns()[i]] = db::value_json(blank[i]);
    EXPECT_EQ(got, want);
    // Kept as the types a stored row has: whole numbers stay whole, figures stay real.
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(blank["include"]));
    EXPECT_TRUE(std::holds_alternative<double>(blank["hours_wk1"]));
}

TEST(CalculatorBoxes, HoursBoxesByPayFrequency) {
    struct Case {
        const char* name;
        const char* freq;
        std::vector<double> hours;
        double wk1, wk2;
        std::vector<double> pieces; // week_hours; empty: not set
    };
    const Case cases[] = {
        {"SemimonthlySumsThePieces", "semimonthly", {40, 40, 16.5}, 96.5, 0.0, {40, 40, 16.5}},
        {"MonthlyNegativeBoxIsZero", "monthly", {40, -3, 8}, 48.0, 0.0, {40, 0, 8}},
        // The sum rounds on the binary value, ties to even: 2.675 is 2.67499999...
        {"SemimonthlySumRoundsOnTheBinaryValue", "semimonthly", {2.675}, 2.67, 0.0, {2.675}},
        {"SemimonthlyTieGoesToEven", "semimonthly", {0.125}, 0.12, 0.0, {0.125}},
        {"BiweeklyTwoWeeks", "biweekly", {40, 38}, 40.0, 38.0, {}},
        {"BiweeklyOneBoxLeavesWeekTwoEmpty", "biweekly", {12.5}, 12.5, 0.0, {}},
        {"WeeklyLaterBoxesIgnored", "weekly", {30, 20}, 30.0, 20.0, {}},
        {"EmptyFrequencyIsWeekly", "", {-5}, 0.0, 0.0, {}},
        {"NoBoxesAtAll", "biweekly", {}, 0.0, 0.0, {}},
    };
    for (const auto& c : cases) {
        const std::string co_json = std::string(R"({"id": 1, "pay_frequency": ")") + c.freq + "\"}";
        const db::Row co = row(co_json.c_str());
        const Boxes b = week_boxes(co, c.hours);
        EXPECT_DOUBLE_EQ(b.hours_wk1, c.wk1) << c.name;
        EXPECT_DOUBLE_EQ(b.hours_wk2, c.wk2) << c.name;
        if (c.pieces.empty()) {
            EXPECT_FALSE(b.week_hours) << c.name;
        } else {
            ASSERT_TRUE(b.week_hours) << c.name;
            EXPECT_EQ(nlohmann::json::parse(*b.week_hours).get<std::vector<double>>(), c.pieces)
                << c.name;
        }
    }
    const db::Row weekly = row(R"({"id": 1, "pay_frequency": "weekly"})");
    EXPECT_THROW(week_boxes(weekly, {NAN}), UserError);
    EXPECT_THROW(week_boxes(weekly, {INFINITY}), UserError);
}

// ---------------------------------------------------------------------------------------------
// The next pay period and the labels of its boxes.

TEST_F(Calculator, FirstPayrollOfTheScheduleIsSeenFromToday) {
    const db::Row emp = calculator::employee(conn_, co(), ann);
    const NextDates nd = next_dates(conn_, co(), emp, TODAY);
    // The workweek (from Sunday) before the one holding Wednesday March 11, paid 5 days after.
    EXPECT_EQ(dates::iso(nd.period_start), "2026-03-01");
    EXPECT_EQ(dates::iso(nd.period_end), "2026-03-14");
    EXPECT_EQ(dates::iso(nd.pay_date), "2026-03-19");
    EXPECT_EQ(week_labels(conn_, nd.company, nd.period_start, nd.period_end),
              (std::vector<std::string>{"03/01-03/07", "03/08-03/14"}));
}

// The first payroll after pay before the program is the one New payroll proposes: pay before
// Tallyworth through Friday 02/27/2026 paid the two weeks 02/08-02/21 (the Saturday before), so
// 02/22-03/07 is next, paid Friday 03/13 (once 03/01-03/14, paid 03/19, seen from today alone).
TEST_F(Calculator, TheFirstPayrollFollowsThePayBeforeTheProgram) {
    insert("prior_wages", {{"company_id", company_id},
                           {"employee_id", ann},
                           {"year", std::int64_t{2026}},
                           {"quarter", std::int64_t{1}},
                           {"through_date", std::string("2026-02-27")},
                           {"gross", 4000.0}});
    const NextDates nd = next_dates(conn_, co(), calculator::employee(conn_, co(), ann), TODAY);
    EXPECT_EQ(dates::iso(nd.period_start), "2026-02-22");
    EXPECT_EQ(dates::iso(nd.period_end), "2026-03-07");
    EXPECT_EQ(dates::iso(nd.pay_date), "2026-03-13");
    const engine::Proposal p = engine::next_payroll(conn_, co(), 0, TODAY);
    EXPECT_EQ(p.period_start, nd.period_start);
    EXPECT_EQ(p.pay_date, nd.pay_date);
}

TEST_F(Calculator, DraftRegularPayrollMovesThePeriodBonusAndOldProgramOnesDoNot) {
    payroll(company_id); // draft, Feb 15 - 28, paid March 6
    payroll(company_id, {{"run_type", "bonus"},
                         {"period_start", "2026-03-31"},
                         {"period_end", "2026-03-31"},
                         {"pay_date", "2026-03-31"}});
    payroll(company_id, {{"run_type", "imported"},
                         {"period_start", "2026-04-01"},
                         {"period_end", "2026-04-14"},
                         {"pay_date", "2026-04-17"}});
    payroll(company_id, {{"status", "void"},
                         {"period_start", "2026-05-01"},
                         {"period_end", "2026-05-14"},
                         {"pay_date", "2026-05-17"}});
    const NextDates nd = next_dates(conn_, co(), calculator::employee(conn_, co(), ann), TODAY);
    EXPECT_EQ(dates::iso(nd.period_start), "2026-03-01");
    EXPECT_EQ(dates::iso(nd.period_end), "2026-03-14");
    EXPECT_EQ(dates::iso(nd.pay_date), "2026-03-20"); // six days after, as last time
}

TEST_F(Calculator, PayGroupGivesItsScheduleAndItsOwnPayrolls) {
    const std::int64_t group =
        insert("pay_groups",
               {{"company_id", company_id}, {"name", "Office"}, {"pay_frequency", "semimonthly"}});
    const std::int64_t bo =
        employee(company_id,
                 payroll_test::PayrollDb::with(hourly("Bo", "Baker"), {{"pay_group_id", group}}));
    payroll(company_id); // the main group's draft does not move the office's period
    const db::Row emp = calculator::employee(conn_, co(), bo);
    const NextDates nd = next_dates(conn_, co(), emp, day("2026-03-20"));
    EXPECT_EQ(nd.company.text("pay_frequency"), "semimonthly");
    EXPECT_EQ(nd.company.integer("id"), company_id);
    EXPECT_EQ(dates::iso(nd.period_start), "2026-03-01");
    EXPECT_EQ(dates::iso(nd.period_end), "2026-03-15");
    EXPECT_EQ(dates::iso(nd.pay_date), "2026-03-20");
    // Cut where the workweek starts (Sunday): a one-day piece shows its one date.
    EXPECT_EQ(week_labels(conn_, nd.company, nd.period_start, nd.period_end),
              (std::vector<std::string>{"03/01-03/07", "03/08-03/14", "03/15"}));

    const db::Row run = what_if_run(co(), nd.period_start, nd.period_end, nd.pay_date, emp);
    EXPECT_EQ(run.integer("id", -1), 0);
    EXPECT_EQ(run.integer("pay_group_id"), group);
    EXPECT_EQ(run.text("run_type"), "regular");
    EXPECT_EQ(run.text("status"), "draft");
    EXPECT_TRUE(what_if_run(co(), nd.period_start, nd.period_end, nd.pay_date,
                            calculator::employee(conn_, co(), ann), "bonus")
                    .is_null("pay_group_id"));
}

TEST_F(Calculator, AnotherCompanysOrUnknownEmployeeIsRefused) {
    const std::int64_t other = company({{"name", "Other Co"}});
    const std::int64_t cy = employee(other, hourly("Cy", "Cole"));
    for (std::int64_t id : {cy, std::int64_t{99999}}) {
        try {
            WhatIfInput in;
            in.hours = {40, 40};
            paycheck(conn_, co(), id, in, TODAY);
            ADD_FAILURE() << id;
        } catch (const UserError& e) {
            EXPECT_STREQ(e.what(), "That employee isn't in this company.");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// What-if paychecks worked by hand.

struct Money {
    double gross, fit, ss, medicare, mi, net;
};
void expect_money(const Figures& f, const Money& m, const std::string& what) {
    EXPECT_NEAR(f.line.gross, m.gross, 0.001) << what;
    EXPECT_NEAR(f.line.fit, m.fit, 0.001) << what;
    EXPECT_NEAR(f.line.ss, m.ss, 0.001) << what;
    EXPECT_NEAR(f.line.medicare, m.medicare, 0.001) << what;
    EXPECT_NEAR(f.line.mi_tax, m.mi, 0.001) << what;
    EXPECT_NEAR(f.line.city_tax, 0.0, 0.001) << what;
    EXPECT_NEAR(f.line.net, m.net, 0.001) << what;
}

// 40 + 38 hours at 20.00 = 1,560.00, single, one Michigan exemption:
//   federal 1,560 x 26 = 40,560 - 8,600 = 31,960; 1,240 + 12% x 12,060 = 2,687.20; / 26 =
//     103.3538 -> 103.35
//   social security 96.72; Medicare 22.62
//   Michigan (1,560 - 223.0769) x 4.25% = 56.8192 -> 56.82
//   net 1,560 - 279.51 = 1,280.49
const Money ANN_NOW{1560.00, 103.35, 96.72, 22.62, 56.82, 1280.49};
// The same hours at 22.50 = 1,755.00:
//   federal 45,630 - 8,600 = 37,030; 1,240 + 12% x 17,130 = 3,295.60; / 26 = 126.7538 -> 126.75
//   social security 108.81; Medicare 25.4475 -> 25.45
//   Michigan (1,755 - 223.0769) x 4.25% = 65.1067 -> 65.11
//   net 1,755 - 326.12 = 1,428.88
const Money ANN_RAISED{1755.00, 126.75, 108.81, 25.45, 65.11, 1428.88};

TEST_F(Calculator, WhatIfPaycheckWithARaiseFiguredBothWays) {
    const std::int64_t before = writes();
    WhatIfInput in;
    in.hours = {40, 38};
    in.rate = 22.50;
    const WhatIf w = paycheck(conn_, co(), ann, in, TODAY);
    expect_money(w.now, ANN_NOW, "now");
    ASSERT_TRUE(w.changed);
    expect_money(*w.changed, ANN_RAISED, "raised");
    EXPECT_EQ(w.changes.hourly_rate, 22.50);
    EXPECT_FALSE(w.changes.salary_per_period);
    EXPECT_FALSE(w.changes.step4c);
    EXPECT_EQ(dates::iso(w.pay_date), "2026-03-19");
    EXPECT_EQ(w.emp.text("first_name"), "Ann");
    // Nothing was written and nothing is left open.
    EXPECT_EQ(writes(), before);
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM payroll_runs"), 0);
}

TEST_F(Calculator, ExtraWithholdingComesOffTheCheckDollarForDollar) {
    WhatIfInput in;
    in.hours = {40, 38};
    in.extra_fit = 25;
    const WhatIf w = paycheck(conn_, co(), ann, in, TODAY);
    expect_money(w.now, ANN_NOW, "now");
    ASSERT_TRUE(w.changed);
    expect_money(*w.changed, {1560.00, 128.35, 96.72, 22.62, 56.82, 1255.49}, "extra 25");
}

// Salaried exempt, 2,500.00 a paycheck, married filing jointly, two Michigan exemptions:
//   federal 65,000 - 12,900 = 52,100; 2,480 + 12% x 8,000 = 3,440; / 26 = 132.3077 -> 132.31
//   social security 155.00; Medicare 36.25
//   Michigan (2,500 - 446.1538) x 4.25% = 87.2885 -> 87.29
//   net 2,500 - 410.85 = 2,089.15
// At 2,600.00: federal 67,600 - 12,900 = 54,700; 2,480 + 12% x 10,600 = 3,752; / 26 = 144.3077
//   -> 144.31; social security 161.20; Medicare 37.70; Michigan (2,600 - 446.1538) x 4.25% =
//   91.5385 -> 91.54; net 2,600 - 434.75 = 2,165.25
TEST_F(Calculator, NewSalaryPerPaycheck) {
    const std::int64_t bo = employee(company_id, salaried("Bo", "Baker"));
    WhatIfInput in;
    in.salary = 2600;
    const WhatIf w = paycheck(conn_, co(), bo, in, TODAY);
    expect_money(w.now, {2500.00, 132.31, 155.00, 36.25, 87.29, 2089.15}, "now");
    ASSERT_TRUE(w.changed);
    expect_money(*w.changed, {2600.00, 144.31, 161.20, 37.70, 91.54, 2165.25}, "2,600");
}

// An earned bonus raises the overtime rate; a gift bonus does not. 46 + 40 hours at 20.00, 6
// of them overtime: 80 x 20.00 + 6 x 30.00 = 1,780.00. An earned bonus of 100.00 adds half of
// 100.00 / 86 hours x 6 overtime hours = 3.4884 -> 3.49: 1,883.49. A gift bonus of 100.00 adds
// only itself: 1,880.00.
TEST_F(Calculator, AnEarnedBonusRaisesTheOvertimeRateAndAGiftBonusDoesNot) {
    WhatIfInput in;
    in.hours = {46, 40};
    in.bonus_nd = 100;
    const WhatIf earned = paycheck(conn_, co(), ann, in, TODAY);
    EXPECT_NEAR(earned.now.line.gross, 1883.49, 0.001);
    EXPECT_NEAR(earned.now.line.ot_regrate_pay, 3.49, 0.001);
    EXPECT_NEAR(earned.now.line.bonus_nd, 100.00, 0.001);
    in.bonus_nd = 0;
    in.bonus = 100;
    const WhatIf gift = paycheck(conn_, co(), ann, in, TODAY);
    EXPECT_NEAR(gift.now.line.gross, 1880.00, 0.001);
    EXPECT_NEAR(gift.now.line.ot_regrate_pay, 0.0, 0.001);
}

TEST_F(Calculator, SickVacationAndBonusBelowZeroCountAsZero) {
    WhatIfInput in;
    in.hours = {40, 38};
    in.sick = -4;
    in.vacation = -8;
    in.bonus = -100;
    const WhatIf w = paycheck(conn_, co(), ann, in, TODAY);
    expect_money(w.now, ANN_NOW, "negative boxes");
    EXPECT_FALSE(w.changed);
}

TEST_F(Calculator, ChangeThresholds) {
    // Ann is paid 20.00 an hour with no salary and no extra withholding.
    struct Case {
        const char* name;
        std::optional<double> rate, salary, extra;
        Changes want;
    };
    const Case cases[] = {
        {"RateWithinATenThousandth", 20.00009, {}, {}, {}},
        {"RateJustPast", 20.0002, {}, {}, {20.0002, {}, {}}},
        {"SalaryWithinHalfACent", {}, 0.004, {}, {}},
        {"OneCentOfSalaryIsAChange", {}, 0.01, {}, {{}, 0.01, {}}},
        {"ExtraWithinHalfACent", {}, {}, -0.003, {}},
        {"RateOfZeroAgainstTwenty", 0.0, {}, {}, {0.0, {}, {}}},
        {"SalaryBelowZeroIsZero", {}, -1.0, {}, {{}, 0.0, {}}},
        {"AllThreeInOneFigure", 22.5, 100.0, 25.0, {22.5, 100.0, 25.0}},
        {"OwnValuesAreNoChange", 20.0, 0.0, 0.0, {}},
    };
    for (const auto& c : cases) {
        WhatIfInput in;
        in.hours = {40, 38};
        in.rate = c.rate;
        in.salary = c.salary;
        in.extra_fit = c.extra;
        const WhatIf w = paycheck(conn_, co(), ann, in, TODAY);
        EXPECT_EQ(w.changes.hourly_rate, c.want.hourly_rate) << c.name;
        EXPECT_EQ(w.changes.salary_per_period, c.want.salary_per_period) << c.name;
        EXPECT_EQ(w.changes.step4c, c.want.step4c) << c.name;
        EXPECT_EQ(w.changed.has_value(), !c.want.empty()) << c.name;
    }
}

TEST_F(Calculator, RateBelowZeroAgainstNoRateCountsAndBecomesZero) {
    const std::int64_t cy =
        employee(company_id, payroll_test::PayrollDb::with(hourly("Cy", "Cole"),
                                                           {{"hourly_rate", db::Value()}}));
    WhatIfInput in;
    in.hours = {40, 38};
    in.rate = -1;
    const WhatIf w = paycheck(conn_, co(), cy, in, TODAY);
    EXPECT_EQ(w.changes.hourly_rate, 0.0);
    ASSERT_TRUE(w.changed);
    EXPECT_NEAR(w.changed->line.gross, 0.0, 0.001);
}

TEST_F(Calculator, WhatIfNeverTakesBankedTimeOrTheStoredBoxes) {
    // Boxes stored on a real draft (time-bank withdrawal, hours, a bonus) are not the what-if's.
    const std::int64_t run = payroll(company_id);
    input(run, ann,
          {{"bonus", 500.0}, {"tb_take_amount", 300.0}, {"tb_take_all", std::int64_t{1}}});
    WhatIfInput in;
    in.hours = {40, 38};
    const WhatIf w = paycheck(conn_, co(), ann, in, TODAY);
    expect_money(w.now, ANN_NOW, "stored boxes ignored");
    EXPECT_NEAR(w.now.line.tb_out, 0.0, 0.001);
}

// ---------------------------------------------------------------------------------------------
// The gross-up's search, on a stand-in net and on real bonus checks.

struct Search {
    std::vector<std::int64_t> tried;
    std::int64_t found = -1;
    std::string error;
};
Search search(std::int64_t take_home_cents, const std::function<bool(std::int64_t)>& enough) {
    Search s;
    try {
        s.found = smallest_enough(take_home_cents, [&](std::int64_t c) {
            s.tried.push_back(c);
            return enough(c);
        });
    } catch (const UserError& e) {
        s.error = e.what();
    }
    return s;
}

const std::string LIMIT = "No bonus up to $1,000,000 leaves that take-home pay. Check the "
                          "deductions taken from bonuses on the employee's page.";

TEST(GrossUpSearch, FiveHundredDollarsTriesOneThousandThenHalves) {
    // 33.9% taken: the smallest bonus leaving 500.00 is 756.43 (756.42 leaves 499.99).
    auto net = [](std::int64_t c) { return std::floor(c * 0.661) / 100; };
    const Search s = search(50000, [&](std::int64_t c) { return net(c) >= 500 - 0.0001; });
    ASSERT_FALSE(s.tried.empty());
    EXPECT_EQ(s.tried.front(), 100000);
    EXPECT_GE(s.tried.size(), 16u);
    EXPECT_LE(s.tried.size(), 18u);
    EXPECT_EQ(s.found, 75643);
    EXPECT_EQ(s.error, "");
}

TEST(GrossUpSearch, UntaxedBonusEqualsTheTakeHome) {
    const Search s = search(50000, [](std::int64_t c) { return c >= 50000; });
    EXPECT_EQ(s.found, 50000);
}

TEST(GrossUpSearch, WideningPastTheLimitIsRefused) {
    const Search never = search(50000, [](std::int64_t) { return false; });
    EXPECT_EQ(never.error, LIMIT);
    // 1,000 dollars doubled until the next doubling would pass 1,000,000 dollars.
    const std::vector<std::int64_t> want = {100000,  200000,  400000,   800000,   1600000,
                                            3200000, 6400000, 12800000, 25600000, 51200000};
    EXPECT_EQ(never.tried, want);
}

TEST(GrossUpSearch, FirstTrialIsTriedWhateverItsSize) {
    // 600,000 dollars: 1,200,000 is tried; not enough is the limit at once.
    const Search no = search(60000000, [](std::int64_t) { return false; });
    EXPECT_EQ(no.tried, std::vector<std::int64_t>{120000000});
    EXPECT_EQ(no.error, LIMIT);
    // Enough: the search goes on below it.
    const Search yes = search(60000000, [](std::int64_t c) { return c >= 90000000; });
    EXPECT_EQ(yes.tried.front(), 120000000);
    EXPECT_EQ(yes.found, 90000000);
    EXPECT_EQ(yes.error, "");
}

TEST_F(Calculator, TakeHomeMustBeAtLeastACent) {
    for (double th : {0.0, -5.0, 0.004}) {
        try {
            // The take-home is refused before the employee is looked for.
            gross_up(conn_, co(), 99999, th, TODAY);
            ADD_FAILURE() << th;
        } catch (const UserError& e) {
            EXPECT_STREQ(e.what(),
                         "Type the take-home amount you want the employee to get (more than $0).")
                << th;
        }
    }
    const GrossUp g = gross_up(conn_, co(), ann, 0.005, TODAY);
    EXPECT_GE(g.bonus, 0.01);
    EXPECT_GE(g.figures.line.net, 0.01 - 0.0001);
}

// Regular federal tax was withheld earlier this year, so the bonus check withholds the flat 22%;
// social security 6.2%, Medicare 1.45% and Michigan 4.25% (no exemption on a bonus check), 33.9%
// in all. For 500.00 take-home:
//   756.43: federal 166.4146 -> 166.41, social security 46.8987 -> 46.90, Medicare 10.9682 ->
//     10.97, Michigan 32.1483 -> 32.15; taxes 256.43; net 500.00
//   756.42: federal 166.4124 -> 166.41, social security 46.8980 -> 46.90, Medicare 10.9681 ->
//     10.97, Michigan 32.1479 -> 32.15; taxes 256.43; net 499.99
TEST_F(Calculator, GrossUpOfFiveHundredAtTheFlatRateWorkedByHand) {
    const std::int64_t past = payroll(company_id, {{"status", "final"},
                                                   {"period_start", "2026-01-04"},
                                                   {"period_end", "2026-01-17"},
                                                   {"pay_date", "2026-01-23"}});
    exec("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, fit, net) VALUES (?, ?, "
         "1000, 1000, 60, 800)",
         {past, ann});
    const GrossUp g = gross_up(conn_, co(), ann, 500, TODAY);
    EXPECT_DOUBLE_EQ(g.bonus, 756.43);
    EXPECT_NEAR(g.figures.line.gross, 756.43, 0.001);
    EXPECT_NEAR(g.figures.line.fit, 166.41, 0.001);
    EXPECT_NEAR(g.figures.line.ss, 46.90, 0.001);
    EXPECT_NEAR(g.figures.line.medicare, 10.97, 0.001);
    EXPECT_NEAR(g.figures.line.mi_tax, 32.15, 0.001);
    EXPECT_NEAR(g.figures.line.net, 500.00, 0.001);
    // Dated the next regular pay date: the period after January 4 - 17 ends January 31 and is
    // paid six days later, as that one was.
    EXPECT_EQ(dates::iso(g.pay_date), "2026-02-06");
}

TEST_F(Calculator, GrossUpFindsTheSmallestBonusInCents) {
    const std::int64_t before = writes();
    const db::Row emp = calculator::employee(conn_, co(), ann);
    for (double take_home : {500.0, 1234.56}) {
        const GrossUp g = gross_up(conn_, co(), ann, take_home, TODAY);
        const std::string what = std::to_string(take_home);
        EXPECT_EQ(dates::iso(g.pay_date), "2026-03-19") << what;
        EXPECT_EQ(g.emp.integer("id"), ann);
        EXPECT_NEAR(g.figures.line.bonus, g.bonus, 0.001) << what;
        EXPECT_GE(g.figures.line.net, take_home - 0.0001) << what;
        // Taxes come off a bonus: the bonus is more than the take-home, to the cent.
        EXPECT_GT(g.bonus, take_home) << what;
        EXPECT_DOUBLE_EQ(g.bonus * 100, std::round(g.bonus * 100)) << what;
        // One cent less is not enough, on the same bonus check.
        const db::Row run = what_if_run(co(), g.pay_date, g.pay_date, g.pay_date, emp, "bonus");
        Boxes less;
        less.bonus = (std::round(g.bonus * 100) - 1) / 100;
        const Figures f = figure(conn_, co(), emp, run, less);
        EXPECT_LT(f.line.net, take_home - 0.0001) << what;
    }
    EXPECT_EQ(writes(), before);
    EXPECT_FALSE(conn_.in_transaction());
}

} // namespace
} // namespace tw::calculator

// The after-tax time bank: who saves and at what rate, the balance and its layers counted from
// finished payrolls, the history, one paycheck's deposit and payout, and the stub's line. Every
// figure is worked by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "balances_db.hpp"
#include "core/money.hpp"
#include "core/rounding.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/rules/timebank.hpp"
#include "engine/run/compute.hpp"
#include "payroll_fixture.hpp"
#include "rows.hpp"

namespace tb = tw::timebank;
using json = nlohmann::ordered_json;

namespace {

tb::Line in(const char* date, double amount, double rate = 0, double hours = 0) {
    return tb::Line{amount, hours, rate, 0, 0, date, 0};
}
tb::Line out(const char* date, double amount) {
    return tb::Line{0, 0, 0, amount, 0, date, 0};
}

// A bank of these layers, oldest first, summed as the balance sums them.
tb::Balance bank(std::vector<tb::Layer> layers) {
    tb::Balance b;
    double amount = 0, hours = 0;
    for (const auto& l : layers) {
        amount += l.amount;
        hours += l.hours;
    }
    b.amount = tw::rounding::r2(amount);
    b.hours = tw::rounding::r2(hours);
    b.layers = std::move(layers);
    return b;
}

void expect_layers(const std::vector<tb::Layer>& got, const std::vector<tb::Layer>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].date, want[i].date);
        EXPECT_EQ(got[i].amount, want[i].amount);
        EXPECT_EQ(got[i].rate, want[i].rate);
        EXPECT_EQ(got[i].hours, want[i].hours);
    }
}

TEST(TimeBankSettings, SavingNeedsTheBankAModeAnAmountAndConsentByThePayDate) {
    const auto on = row(R"({"feature_time_bank": 1})");
    struct Case {
        const char* what;
        const char* company;
        const char* emp;
        bool saving;
    } cases[] = {
        {"consent signed on the pay date", R"({"feature_time_bank": 1})",
         R"({"tb_mode": "hours", "tb_per_check": 4, "tb_consent_date": "2026-03-06"})", true},
        {"consent in dollars long before", R"({"feature_time_bank": "1"})",
         R"({"tb_mode": "dollars", "tb_per_check": 25, "tb_consent_date": "2025-01-02"})", true},
        {"consent signed the day after", R"({"feature_time_bank": 1})",
         R"({"tb_mode": "hours", "tb_per_check": 4, "tb_consent_date": "2026-03-07"})", false},
        {"no consent date", R"({"feature_time_bank": 1})",
         R"({"tb_mode": "hours", "tb_per_check": 4, "tb_consent_date": ""})", false},
        {"consent never recorded", R"({"feature_time_bank": 1})",
         R"({"tb_mode": "hours", "tb_per_check": 4, "tb_consent_date": null})", false},
        {"nothing each paycheck", R"({"feature_time_bank": 1})",
         R"({"tb_mode": "hours", "tb_per_check": 0, "tb_consent_date": "2026-01-01"})", false},
        {"mode off", R"({"feature_time_bank": 1})",
         R"({"tb_mode": "", "tb_per_check": 4, "tb_consent_date": "2026-01-01"})", false},
        {"a mode that is none of the two", R"({"feature_time_bank": 1})",
         R"({"tb_mode": "Hours", "tb_per_check": 4, "tb_consent_date": "2026-01-01"})", false},
        {"bank off for the company", R"({"feature_time_bank": 0})",
         R"({"tb_mode": "hours", "tb_per_check": 4, "tb_consent_date": "2026-01-01"})", false},
        {"company that never set it", "{}",
         R"({"tb_mode": "hours", "tb_per_check": 4, "tb_consent_date": "2026-01-01"})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tb::saving(row(c.company), row(c.emp), "2026-03-06"), c.saving) << c.what;
    EXPECT_TRUE(tb::on(on));
    EXPECT_FALSE(tb::on(row(R"({"feature_time_bank": ""})")));
}

// Salaried savers get a rate from their yearly salary: without it hours mode would put nothing
// in and dollars would stand for no hours.
TEST(TimeBankSettings, HourlyRateOfHourlyAndSalariedEmployees) {
    struct Case {
        const char* what;
        const char* company;
        const char* emp;
        double rate;
    } cases[] = {
        {"hourly", R"({"pay_frequency": "weekly"})",
         R"({"pay_type": "hourly", "hourly_rate": 18.5})", 18.5},
        {"hourly without a type", "{}", R"({"hourly_rate": 15})", 15.0},
        {"hourly at four places", "{}", R"({"hourly_rate": 15.123456})", 15.1235},
        {"hourly without a rate", "{}", R"({"pay_type": "hourly", "hourly_rate": 0})", 0.0},
        // 1,000 a week is 52,000 a year: 52,000 / 52 / 40
        {"52,000 at 40 hours", R"({"pay_frequency": "weekly"})",
         R"({"pay_type": "salary_exempt", "salary_per_period": 1000, "salary_hours_week": 40,
             "hourly_rate": 99})",
         25.0},
        // 1,923.08 every two weeks keeps its 50,000 a year (within $1): 50,000 / 52 / 40
        {"50,000 with no hours set", R"({"pay_frequency": "biweekly"})",
         R"({"pay_type": "salary_nonexempt", "salary_per_period": 1923.08,
             "salary_per_year": 50000, "salary_hours_week": 0})",
         24.0385},
        // 5,000 a month is 60,000 a year: 60,000 / 52 / 40 = 28.846153...
        {"the group's monthly frequency", R"({"pay_frequency": "monthly"})",
         R"({"pay_type": "salary_exempt", "salary_per_period": 5000})", 28.8462},
        // 1,560 a week over the 30 scheduled hours: 81,120 / 52 / 30
        {"scheduled hours when the salaried hours are unset", "{}",
         R"({"pay_type": "salary_exempt", "salary_per_period": 1560, "salary_hours_week": 0,
             "scheduled_hours_week": 30})",
         52.0},
        // a kept yearly salary $500 off is no longer the employee's: 1,000 x 52 / 52 / 40
        {"a yearly salary that no longer agrees", "{}",
         R"({"pay_type": "salary_exempt", "salary_per_period": 1000, "salary_per_year": 52500})",
         25.0},
        {"salaried without a salary", "{}",
         R"({"pay_type": "salary_exempt", "salary_per_period": 0, "hourly_rate": 20})", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tb::hourly_rate(row(c.company), row(c.emp)), c.rate) << c.what;
}

TEST(TimeBankBalance, PayoutsComeOutOfTheOldestDepositsWithTheirShareOfHours) {
    struct Case {
        const char* what;
        std::vector<tb::Line> lines;
        double amount, hours, put_in, taken;
        std::vector<tb::Layer> layers;
    };
    const std::vector<Case> cases = {
        {"nothing finished", {}, 0.0, 0.0, 0.0, 0.0, {}},
        {"the first deposit used up, the second kept in part",
         {in("2026-01-09", 50, 20, 2.5), in("2026-01-23", 60, 20, 3), out("2026-02-06", 70)},
         40.0,
         2.0,
         110.0,
         70.0,
         {{"2026-01-23", 40.0, 20.0, 2.0}}},
        // 0.4167 x 6.67 / 10 = 0.27794 hours: four places in the layer, two in the balance
        {"a share of the hours",
         {in("2026-01-09", 10, 24, 0.4167), out("2026-01-23", 3.33)},
         6.67,
         0.28,
         10.0,
         3.33,
         {{"2026-01-09", 6.67, 24.0, 0.2779}}},
        {"less than half a cent left is dropped",
         {in("2026-01-09", 10), in("2026-01-23", 5), out("2026-02-06", 9.996)},
         5.0,
         0.0,
         15.0,
         10.0,
         {{"2026-01-23", 5.0, 0.0, 0.0}}},
        {"the payout takes the oldest layers, with a rate or without",
         {in("2026-01-09", 100, 20, 5), in("2026-01-23", 50), in("2026-02-06", 66, 22, 3),
          out("2026-02-20", 122)},
         94.0,
         3.0,
         216.0,
         122.0,
         {{"2026-01-23", 28.0, 0.0, 0.0}, {"2026-02-06", 66.0, 22.0, 3.0}}},
        {"more paid out than was put in",
         {in("2026-01-09", 50, 20, 2.5), out("2026-01-23", 80)},
         0.0,
         0.0,
         50.0,
         80.0,
         {}},
        {"a deposit of nothing or less makes no layer",
         {in("2026-01-09", 50), in("2026-01-23", -5), in("2026-02-06", 0)},
         50.0,
         0.0,
         50.0,
         0.0,
         {{"2026-01-09", 50.0, 0.0, 0.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto b = tb::balance_of(c.lines);
        EXPECT_EQ(b.amount, c.amount);
        EXPECT_EQ(b.hours, c.hours);
        EXPECT_EQ(b.put_in, c.put_in);
        EXPECT_EQ(b.taken, c.taken);
        expect_layers(b.layers, c.layers);
    }
}

TEST(TimeBankLayers, HoursAndDollarsTakenOldestFirst) {
    const std::vector<tb::Layer> three = {
        {"2026-01-09", 100, 20, 5}, {"2026-01-23", 50, 0, 0}, {"2026-02-06", 66, 22, 3}};
    using Pair = std::pair<double, double>;
    // 5 hours at 20 and 1 at 22; the layer without a rate counts no hours
    EXPECT_EQ(tb::dollars_for_hours(three, 6), (Pair{122.0, 6.0}));
    EXPECT_EQ(tb::dollars_for_hours(three, 12), (Pair{166.0, 8.0}));
    EXPECT_EQ(tb::dollars_for_hours(three, 0), (Pair{0.0, 0.0}));
    EXPECT_EQ(tb::dollars_for_hours({}, 4), (Pair{0.0, 0.0}));
    // $100 of the first layer (5 hours) and $30 of the one without a rate
    EXPECT_EQ(tb::hours_for_dollars(three, 130), 5.0);
    // then half of the third: 1.5 hours
    EXPECT_EQ(tb::hours_for_dollars(three, 183), 6.5);
    EXPECT_EQ(tb::hours_for_dollars(three, 0.004), 0.0);

    const std::vector<tb::Layer> two = {{"2026-01-09", 50, 20, 2.5}, {"2026-01-23", 60, 20, 3}};
    expect_layers(tb::balance_after_taking(two, 70), {{"2026-01-23", 40.0, 20.0, 2.0}});
    expect_layers(tb::balance_after_taking(two, 0), two);
    expect_layers(tb::balance_after_taking(two, 500), {});
    // 60 - 59.997 leaves less than half a cent: dropped; a cent left is kept
    expect_layers(tb::balance_after_taking(two, 109.997), {});
    expect_layers(tb::balance_after_taking(two, 109.99), {{"2026-01-23", 0.01, 20.0, 0.0005}});
    expect_layers(tb::balance_after_taking(three, 122),
                  {{"2026-01-23", 28.0, 0.0, 0.0}, {"2026-02-06", 66.0, 22.0, 3.0}});
    EXPECT_EQ(three[0].amount, 100) << "the given layers are not changed";
}

TEST(TimeBankYearEnd, LastRegularPaycheckOfTheYear) {
    struct Case {
        const char* frequency;
        const char* pay_date;
        const char* run_type;
        bool last;
    } cases[] = {
        {"weekly", "2026-12-25", "regular", true},
        {"weekly", "2026-12-24", "regular", false},
        {"", "2026-12-25", "", true},
        {"biweekly", "2026-12-18", "regular", true},
        {"biweekly", "2026-12-17", "regular", false},
        {"semimonthly", "2026-12-15", "", false},
        {"semimonthly", "2026-12-31", "", true},
        {"monthly", "2026-12-01", "regular", true},
        {"monthly", "2026-12-31", "regular", true},
        {"monthly", "2026-11-30", "regular", false},
        {"weekly", "2026-11-30", "regular", false},
        {"weekly", "2026-12-31", "bonus", false},
        {"monthly", "2026-12-31", "imported", false},
    };
    for (const auto& c : cases) {
        const auto company =
            row(("{\"pay_frequency\": \"" + std::string(c.frequency) + "\"}").c_str());
        const auto run = row(("{\"pay_date\": \"" + std::string(c.pay_date) +
                              "\", \"run_type\": \"" + c.run_type + "\"}")
                                 .c_str());
        EXPECT_EQ(tb::last_check_of_year(company, run), c.last)
            << c.frequency << " " << c.pay_date << " " << c.run_type;
    }
}

// One paycheck's record as the tests check it.
struct Want {
    double in = 0, in_hours = 0, in_rate = 0, out = 0, out_hours = 0, before = 0, after = 0,
           after_hours = 0;
    std::string why = {};
    std::vector<std::string> warnings = {};
};

const char* const CUT_120 = "Time bank: only $90.00 of $120.00 put in - not enough net pay left "
                            "after taxes and deductions.";

TEST(TimeBankPaycheck, DepositsAndPayoutsOfOnePaycheck) {
    const char* const on = R"({"feature_time_bank": 1, "pay_frequency": "weekly"})";
    const char* const period = R"({"id": 12, "pay_date": "2026-03-06",
        "period_start": "2026-02-15", "period_end": "2026-02-28"})";
    const char* const hours8 = R"({"id": 7, "first_name": "Ann", "hourly_rate": 15,
        "tb_mode": "hours", "tb_per_check": 8, "tb_consent_date": "2026-01-01"})";
    const char* const dollars50 = R"({"id": 7, "first_name": "Ann", "hourly_rate": 20,
        "tb_mode": "dollars", "tb_per_check": 50, "tb_consent_date": "2026-01-01"})";
    const char* const no_consent = R"({"id": 7, "hourly_rate": 20, "tb_mode": "dollars",
        "tb_per_check": 50})";
    const char* const leaving = R"({"id": 7, "hourly_rate": 20, "tb_mode": "dollars",
        "tb_per_check": 50, "tb_consent_date": "2026-01-01", "term_date": "2026-02-20"})";
    const tb::Balance empty;
    const tb::Balance eighty = bank({{"2026-01-09", 80, 20, 4}});
    const tb::Balance five_hundred = bank({{"2026-01-09", 500, 25, 20}});
    const tb::Balance three =
        bank({{"2026-01-09", 100, 20, 5}, {"2026-01-23", 50, 0, 0}, {"2026-02-06", 66, 22, 3}});

    struct Case {
        const char* what;
        const char* company;
        const char* emp;
        const char* run;
        const char* inp;
        double room;
        tb::Balance before;
        std::optional<Want> want; // none: no time bank on this paycheck
    };
    const std::vector<Case> cases = {
        {"a bonus payroll", on, dollars50, R"({"id": 3, "run_type": "bonus",
         "pay_date": "2026-03-06"})",
         "{}", 500, eighty, std::nullopt},
        {"a non-saver with an empty bank", on, no_consent, period, "{}", 500, empty, std::nullopt},
        {"a non-saver with money in the bank", on, no_consent, period, "{}", 500, eighty,
         Want{.before = 80, .after = 80, .after_hours = 4}},
        {"the bank off for the company: still taken out when asked", "{}", dollars50, period,
         R"({"tb_take_hours": 2})", 500, eighty,
         Want{.out = 40, .out_hours = 2, .before = 80, .after = 40, .after_hours = 2}},
        {"hours cut to the room left", on, hours8, period, "{}", 90, empty,
         Want{.in = 90,
              .in_hours = 6,
              .in_rate = 15,
              .after = 90,
              .after_hours = 6,
              .warnings = {CUT_120}}},
        {"no room, money in the bank", on, hours8, period, "{}", 0, eighty,
         Want{.in_rate = 15,
              .before = 80,
              .after = 80,
              .after_hours = 4,
              .warnings = {"Time bank: only $0.00 of $120.00 put in - not enough net pay left "
                           "after taxes and deductions."}}},
        {"no room, empty bank: nothing and no warning", on, hours8, period, "{}", 0, empty,
         std::nullopt},
        {"hours without a rate or a name", on,
         R"({"id": 7, "tb_mode": "hours", "tb_per_check": 8, "tb_consent_date": "2026-01-01"})",
         period, "{}", 500, eighty,
         Want{.before = 80,
              .after = 80,
              .after_hours = 4,
              .warnings = {"Time bank: nothing put in - the employee has no hourly rate to "
                           "figure 8 hours at."}}},
        {"hours without a rate, named", on,
         R"({"id": 7, "first_name": "Bo", "tb_mode": "hours", "tb_per_check": 7.5,
             "tb_consent_date": "2026-01-01"})",
         period, "{}", 500, eighty,
         Want{.before = 80,
              .after = 80,
              .after_hours = 4,
              .warnings = {"Time bank: nothing put in - Bo has no hourly rate to figure 7.5 "
                           "hours at."}}},
        {"hours without a rate, empty bank", on,
         R"({"id": 7, "tb_mode": "hours", "tb_per_check": 8, "tb_consent_date": "2026-01-01"})",
         period, "{}", 500, empty, std::nullopt},
        {"dollars at 20 an hour", on, dollars50, period, "{}", 500, empty,
         Want{.in = 50, .in_hours = 2.5, .in_rate = 20, .after = 50, .after_hours = 2.5}},
        {"dollars without a rate", on,
         R"({"id": 7, "tb_mode": "dollars", "tb_per_check": 50, "tb_consent_date": "2026-01-01"})",
         period, "{}", 500, empty, Want{.in = 50, .after = 50}},
        {"salaried dollars at the salary's rate", on,
         R"({"id": 7, "pay_type": "salary_exempt", "salary_per_period": 1000,
             "tb_mode": "dollars", "tb_per_check": 50, "tb_consent_date": "2026-01-01"})",
         period, "{}", 500, empty,
         Want{.in = 50, .in_hours = 2, .in_rate = 25, .after = 50, .after_hours = 2}},
        {"salaried hours at the salary's rate", on,
         R"({"id": 7, "pay_type": "salary_exempt", "salary_per_period": 1000,
             "tb_mode": "hours", "tb_per_check": 4, "tb_consent_date": "2026-01-01"})",
         period, "{}", 500, empty,
         Want{.in = 100, .in_hours = 4, .in_rate = 25, .after = 100, .after_hours = 4}},
        {"final paycheck, term in the period: the whole bank, hours asked not read", on, leaving,
         period, R"({"tb_take_hours": 5})", 500, five_hundred,
         Want{.out = 500,
              .out_hours = 20,
              .before = 500,
              .why = "The whole time bank is paid out on the final paycheck."}},
        {"final paycheck, term before the period", on, R"({"id": 7, "term_date": "2026-01-31"})",
         period, "{}", 500, five_hundred,
         Want{.out = 500,
              .out_hours = 20,
              .before = 500,
              .why = "The whole time bank is paid out on the final paycheck."}},
        {"term the day after the period: a paycheck like any other", on,
         R"({"id": 7, "hourly_rate": 20, "tb_mode": "dollars", "tb_per_check": 50,
             "tb_consent_date": "2026-01-01", "term_date": "2026-03-01"})",
         period, "{}", 500, eighty,
         Want{.in = 50,
              .in_hours = 2.5,
              .in_rate = 20,
              .before = 80,
              .after = 130,
              .after_hours = 6.5}},
        {"the year's last paycheck", on, dollars50, R"({"id": 12, "pay_date": "2026-12-25",
         "period_start": "2026-12-13", "period_end": "2026-12-19"})",
         "{}", 500, five_hundred,
         Want{.out = 500,
              .out_hours = 20,
              .before = 500,
              .why = "The whole time bank is paid out on the last paycheck of the year."}},
        {"the year's last paycheck that is also the final one", on,
         R"({"id": 7, "term_date": "2026-12-15"})", R"({"id": 12, "pay_date": "2026-12-25",
         "period_start": "2026-12-13", "period_end": "2026-12-19"})",
         "{}", 500, five_hundred,
         Want{.out = 500,
              .out_hours = 20,
              .before = 500,
              .why = "The whole time bank is paid out on the final paycheck."}},
        {"final paycheck with an empty bank: the deposit as on any paycheck", on, leaving, period,
         "{}", 500, empty,
         Want{.in = 50, .in_hours = 2.5, .in_rate = 20, .after = 50, .after_hours = 2.5}},
        {"take it all with hours and dollars typed too", on, no_consent, period,
         R"({"tb_take_all": 1, "tb_take_hours": 2, "tb_take_amount": 10})", 500, five_hundred,
         Want{.out = 500,
              .out_hours = 20,
              .before = 500,
              .why = "The employee took the whole time bank."}},
        {"12 hours asked, 10.5 in the bank", on, no_consent, period, R"({"tb_take_hours": 12})",
         500, bank({{"2026-01-09", 210, 20, 10.5}}),
         Want{.out = 210,
              .out_hours = 10.5,
              .before = 210,
              .warnings = {"Time bank: only 10.5 of the 12 hours asked for are in the bank."}}},
        {"$500 asked, $300 in the bank", on, no_consent, period, R"({"tb_take_amount": 500})", 500,
         bank({{"2026-01-09", 300, 0, 0}}),
         Want{.out = 300,
              .before = 300,
              .warnings = {"Time bank: only $300.00 of the $500.00 asked for is in the bank."}}},
        {"the hours already take every dollar", on, no_consent, period,
         R"({"tb_take_hours": 5, "tb_take_amount": 10})", 500, bank({{"2026-01-09", 100, 20, 5}}),
         Want{.out = 100,
              .out_hours = 5,
              .before = 100,
              .warnings = {"Time bank: only $0.00 of the $10.00 asked for is in the bank."}}},
        // 6 hours cost 122.00; the 40 dollars come out of what is left: 28 without a rate, then
        // 12 of the 66 (3 x 12 / 66 = 0.5455 hours)
        {"hours then dollars over three layers", on, no_consent, period,
         R"({"tb_take_hours": 6, "tb_take_amount": 40})", 500, three,
         Want{.out = 162, .out_hours = 6.5455, .before = 216, .after = 54, .after_hours = 1.45}},
        {"takings from an empty bank by a saver", on, dollars50, period,
         R"({"tb_take_hours": 10, "tb_take_amount": 100, "tb_take_all": 0})", 500, empty,
         Want{.in = 50, .in_hours = 2.5, .in_rate = 20, .after = 50, .after_hours = 2.5}},
        {"a deposit and a taking on one paycheck", on, dollars50, period, R"({"tb_take_hours": 2})",
         500, bank({{"2026-01-09", 100, 20, 5}}),
         Want{.in = 50,
              .in_hours = 2.5,
              .in_rate = 20,
              .out = 40,
              .out_hours = 2,
              .before = 100,
              .after = 110,
              .after_hours = 5.5}},
        // the bank's hours show as 0.00 while the layer holds 0.0049: never below zero after
        {"hours after never below zero", on, no_consent, period, R"({"tb_take_amount": 10})", 500,
         tb::Balance{10, 0, {{"2026-01-09", 10, 20, 0.0049}}},
         Want{.out = 10, .out_hours = 0.0049, .before = 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got =
            tb::for_line_from(c.before, row(c.company), row(c.emp), row(c.run), row(c.inp), c.room);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got)
            continue;
        const auto& t = got->bank;
        const Want& w = *c.want;
        EXPECT_EQ(t.in, w.in);
        EXPECT_EQ(t.in_hours, w.in_hours);
        EXPECT_EQ(t.in_rate, w.in_rate);
        EXPECT_EQ(t.out, w.out);
        EXPECT_EQ(t.out_hours, w.out_hours);
        EXPECT_EQ(t.before, w.before);
        EXPECT_EQ(t.before_hours, c.before.hours);
        EXPECT_EQ(t.after, w.after);
        EXPECT_EQ(t.after_hours, w.after_hours);
        EXPECT_EQ(t.why, w.why);
        EXPECT_EQ(got->warnings, w.warnings);
    }
}

TEST(TimeBankPaycheck, FinalCheckByTheTerminationDate) {
    const auto run = row(R"({"period_start": "2026-02-15", "period_end": "2026-02-28"})");
    // A termination stored with a time of day is that day: the last day of the period with a
    // time is still this period's final paycheck, and the paycheck's other rules (leave caps,
    // the review) read the same day.
    const std::pair<const char*, bool> cases[] = {
        {"2026-02-15", true},        {"2026-02-28", true},       {"2026-02-20", true},
        {"2025-12-31", true},        {"2026-03-01", false},      {"", false},
        {"2026-02-28 08:00", true},  {"2026-02-15 23:59", true}, {" 2026-02-28 ", true},
        {"2026-03-01 00:00", false}, {"2026-02-14 17:00", true},
    };
    for (const auto& [term, is_final] : cases) {
        const auto emp = row(("{\"term_date\": \"" + std::string(term) + "\"}").c_str());
        EXPECT_EQ(tb::final_check(emp, run), is_final) << term;
        EXPECT_EQ(tw::engine::final_pay(emp, run), is_final) << term;
    }
    EXPECT_FALSE(tb::final_check(row(R"({"term_date": null})"), run));
}

TEST(TimeBankStub, TheLineOfWhatTheBankHolds) {
    const std::pair<json, std::string> cases[] = {
        {json::parse(R"({"time_bank": {"after": 412.5, "after_hours": 25.5}})"),
         "Time bank (after tax, held for you): $412.50 (about 25.5 hours)"},
        {json::parse(R"({"time_bank": {"after": 412.5, "after_hours": 0}})"),
         "Time bank (after tax, held for you): $412.50"},
        {json::parse(R"({"time_bank": {"after": 80, "after_hours": 3.456}})"),
         "Time bank (after tax, held for you): $80.00 (about 3.46 hours)"},
        {json::parse(R"({"time_bank": {"in": 0, "out": 500, "after": 0.0, "after_hours": 0.0,
                         "why": "The whole time bank is paid out on the final paycheck."}})"),
         "Time bank (after tax, held for you): $0.00"},
        {json::parse(R"({"time_bank": {"out": 5}})"), "Time bank (after tax, held for you): $0.00"},
        {json::parse(R"({"time_bank": {}})"), ""},
        {json::parse(R"({"time_bank": null})"), ""},
        {json::parse(R"({"warnings": []})"), ""},
        {json::object(), ""},
        {json(), ""},
    };
    for (const auto& [detail, text] : cases)
        EXPECT_EQ(tb::stub_text(detail), text) << detail.dump();
}

// --- read from finished payrolls ---

class TimeBankFinished : public tw::testing::BalancesDb {
protected:
    void SetUp() override {
        BalancesDb::SetUp();
        company(1);
        employee(7, 1);
        employee(8, 1);
    }
};

TEST_F(TimeBankFinished, OnlyFinishedPayrollsCountUpToTheDateAndWithoutThePayrollLeftOut) {
    const auto first = run(1, "2026-01-09");
    line(first, 7, "tb_in = 100, tb_in_rate = 20, tb_in_hours = 5");
    const auto on_the_day = run(1, "2026-03-06");
    line(on_the_day, 7, "tb_out = 20, tb_out_hours = 1");
    line(run(1, "2026-03-20"), 7, "tb_in = 30, tb_in_rate = 20, tb_in_hours = 1.5");
    line(run(1, "2026-02-06", "void"), 7, "tb_in = 500");
    line(run(1, "2026-02-13", "draft"), 7, "tb_out = 10");
    line(run(1, "2026-02-20", "finalizing"), 7, "tb_in = 40");
    line(run(1, "2026-02-27"), 7, "gross = 800"); // no time bank money: not read
    line(run(1, "2026-02-27"), 8, "tb_in = 70");  // another employee's
    line(run(1, "2026-01-09", "final", "bonus"), 7, "tb_in = NULL, tb_out = NULL, gross = 5");

    struct Case {
        const char* what;
        std::optional<std::string> as_of;
        std::optional<std::int64_t> exclude;
        double amount, hours;
    } cases[] = {
        {"a payroll paid on the date counts", std::string("2026-03-06"), std::nullopt, 80.0, 4.0},
        {"the date's first ten characters", std::string("2026-03-06T09:00"), std::nullopt, 80.0,
         4.0},
        {"the day before", std::string("2026-03-05"), std::nullopt, 100.0, 5.0},
        {"the payroll left out never counts", std::string("2026-03-06"), on_the_day, 100.0, 5.0},
        {"an id of 0 leaves none out", std::string("2026-03-06"), std::int64_t{0}, 80.0, 4.0},
        {"no date: also a pay date still to come", std::nullopt, std::nullopt, 110.0, 5.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto b = tb::balance(conn_, 7, c.as_of, c.exclude);
        EXPECT_EQ(b.amount, c.amount);
        EXPECT_EQ(b.hours, c.hours);
    }
    const auto lines = tb::lines(conn_, 7);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].run_id, on_the_day);
    EXPECT_EQ(lines[1].tb_out_hours, 1.0);
    EXPECT_EQ(lines[0].pay_date, "2026-01-09");
}

TEST_F(TimeBankFinished, TheHistoryKeepsARunningBalanceInDollars) {
    EXPECT_TRUE(tb::ledger(conn_, 7).empty());
    const auto b = run(1, "2026-01-23");
    const auto a = run(1, "2026-01-23"); // paid the same day, made later: after the first
    line(a, 7, "tb_out = 30.5");
    line(b, 7, "tb_in = 100, tb_in_rate = 20, tb_in_hours = 5");
    line(run(1, "2026-01-09"), 7, "tb_in = 50.25");
    line(run(1, "2026-02-06"), 7, "tb_in = -0.25"); // read as stored, whatever its sign
    const auto rows = tb::ledger(conn_, 7);
    ASSERT_EQ(rows.size(), 4u);
    const std::pair<std::string, double> want[] = {{"2026-01-09", 50.25},
                                                   {"2026-01-23", 150.25},
                                                   {"2026-01-23", 119.75},
                                                   {"2026-02-06", 119.5}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].line.pay_date, want[i].first) << i;
        EXPECT_EQ(rows[i].balance, want[i].second) << i;
    }
    EXPECT_EQ(rows[1].line.run_id, b);
    EXPECT_EQ(rows[2].line.run_id, a);
    EXPECT_EQ(tb::balance(conn_, 7).amount, 119.75); // the balance ignores the negative deposit
}

// A payroll finished out of date order: the later-dated one already paid the bank out, so an
// earlier-dated draft that sees the bank as of its own pay date must not pay it again.
TEST_F(TimeBankFinished, MoneyPaidOutByALaterDatedPayrollIsNeverPaidAgain) {
    line(run(1, "2026-01-09"), 7, "tb_in = 500, tb_in_rate = 25, tb_in_hours = 20");
    const auto co = row(R"({"feature_time_bank": 1, "pay_frequency": "biweekly"})");
    const auto draft = row(R"({"id": 99, "pay_date": "2026-03-06", "period_start": "2026-02-15",
                               "period_end": "2026-02-28"})");
    const auto take_all = row(R"({"tb_take_all": 1})");
    const auto saver = row(R"({"id": 7, "first_name": "Ann", "hourly_rate": 25,
        "tb_mode": "dollars", "tb_per_check": 50, "tb_consent_date": "2026-01-01",
        "term_date": "2026-02-20"})");

    // later deposits alone change nothing: the bank as of the pay date is paid
    const auto deposit_later = run(1, "2026-03-20");
    line(deposit_later, 7, "tb_in = 50, tb_in_rate = 25, tb_in_hours = 2");
    auto got = tb::for_line(conn_, co, saver, draft, row("{}"), 1000);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bank.out, 500.0);
    EXPECT_TRUE(got->warnings.empty());

    // a later payroll took 250, 200 more than was put in later: the final paycheck pays the 300
    // left, taken from the oldest money
    line(run(1, "2026-03-27"), 7, "tb_out = 250");
    got = tb::for_line(conn_, co, saver, draft, row("{}"), 1000);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bank.before, 300.0);
    EXPECT_EQ(got->bank.before_hours, 12.0); // 20 x 300 / 500
    EXPECT_EQ(got->bank.out, 300.0);
    EXPECT_EQ(got->bank.out_hours, 12.0);
    EXPECT_EQ(got->bank.after, 0.0);
    EXPECT_EQ(got->bank.why, "The whole time bank is paid out on the final paycheck.");
    EXPECT_EQ(got->warnings,
              (std::vector<std::string>{"Time bank: $200.00 of the balance on this pay date was "
                                        "already paid out by a finished payroll with a later pay "
                                        "date, so it isn't paid again here."}));
    // figured twice, the same record
    const auto again = tb::for_line(conn_, co, saver, draft, row("{}"), 1000);
    EXPECT_EQ(again->bank.out, got->bank.out);
    EXPECT_EQ(again->warnings, got->warnings);

    // the rest went too: a take-all asks an empty bank, and nothing comes out
    line(run(1, "2026-04-03"), 7, "tb_out = 300");
    const auto no_saver = row(R"({"id": 7, "first_name": "Ann", "hourly_rate": 25})");
    EXPECT_FALSE(tb::for_line(conn_, co, no_saver, draft, take_all, 1000));
    EXPECT_EQ(tb::balance(conn_, 7, std::string("2026-03-06"), 99).amount, 500.0);
}

} // namespace

// The payroll page reads every line's bank at once: each employee's bank as its own read gives it.
TEST_F(TimeBankFinished, BanksReadForAWholePayrollAreEachEmployeesOwn) {
    employee(9, 1);
    line(run(1, "2026-01-09"), 7, "tb_in = 500, tb_in_rate = 25, tb_in_hours = 20");
    line(run(1, "2026-01-09"), 8, "tb_in = 60, tb_in_rate = 20, tb_in_hours = 3");
    const auto left_out = run(1, "2026-02-06");
    line(left_out, 8, "tb_out = 60, tb_out_hours = 3");
    // Paid later than the payroll asking: 500 - 250 + 50 leaves 300 of the bank on its day.
    line(run(1, "2026-03-27"), 7, "tb_out = 250");
    line(run(1, "2026-03-20"), 7, "tb_in = 50, tb_in_rate = 25, tb_in_hours = 2");
    const auto read = tb::lines_by_employee(conn_, {7, 8, 9}, left_out);
    EXPECT_FALSE(read.count(9));
    const struct {
        std::int64_t emp;
        double amount, hours;
    } cases[] = {{7, 300, 12}, {8, 60, 3}, {9, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.emp);
        const auto b = tb::usable(read, c.emp, "2026-03-06");
        EXPECT_EQ(b.amount, c.amount);
        EXPECT_EQ(b.hours, c.hours);
        const auto alone = tb::usable(conn_, c.emp, "2026-03-06", left_out);
        EXPECT_EQ(alone.amount, b.amount);
        EXPECT_EQ(alone.hours, b.hours);
    }
    EXPECT_EQ(tb::usable(tb::lines_by_employee(conn_, {8}), 8, "2026-03-06").amount, 0);
}

namespace {

class TimeBankLeavers : public payroll_test::PayrollDb {
protected:
    std::int64_t co = 0;
    void SetUp() override {
        PayrollDb::SetUp();
        co = company({{"feature_time_bank", std::int64_t{1}}});
    }
    // A finished paycheck of `pay_date` that put `in` into the employee's bank (at $20 an hour)
    // and paid `out` of it.
    void paycheck(std::int64_t emp, const char* pay_date, double in, double out,
                  const char* status = "final") {
        const std::int64_t run = payroll(co, {{"period_start", "2026-01-04"},
                                              {"period_end", "2026-01-17"},
                                              {"pay_date", pay_date},
                                              {"status", status}});
        insert("pay_lines", {{"run_id", run},
                             {"employee_id", emp},
                             {"tb_in", in},
                             {"tb_in_rate", 20.0},
                             {"tb_in_hours", in / 20.0},
                             {"tb_out", out}});
    }
};

} // namespace

// The whole bank goes out on the paycheck of the termination day, also when that day was stored
// with a time: $50 held, termination on the period's last day at 8 in the morning.
TEST_F(TimeBankLeavers, TheFinalPaycheckOfATerminationWithATimePaysTheBankOut) {
    const std::int64_t ann =
        employee(co, with(payroll_test::hourly("Ann", "Lee"), {{"term_date", "2026-02-28 08:00"}}));
    paycheck(ann, "2026-01-23", 50.0, 0.0);
    const std::int64_t run = payroll(co);
    input(run, ann);
    tw::engine::compute_run(conn_, run);

    // 80 hours at $20.00 = 1,600.00. Federal: 1,600.00 x 26 = 41,600 less 8,600 = 33,000;
    // 1,240 + 12% of 13,100 = 2,812.00 a year, 108.15 a paycheck. Social security 99.20,
    // Medicare 23.20. Michigan: (1,600.00 - 5,800 / 26) x 4.25% = 58.52. Net before the bank
    // 1,310.93; the $50.00 in the bank (2.5 hours) is paid back on top: 1,360.93.
    const auto lines = tw::engine::run_lines(conn_, run);
    ASSERT_EQ(lines.size(), 1u);
    const auto& l = lines[0].row;
    EXPECT_EQ(l.real("gross"), 1600.00);
    EXPECT_EQ(l.real("fit"), 108.15);
    EXPECT_EQ(l.real("ss"), 99.20);
    EXPECT_EQ(l.real("medicare"), 23.20);
    EXPECT_EQ(l.real("mi_tax"), 58.52);
    EXPECT_EQ(l.real("tb_in"), 0.0);
    EXPECT_EQ(l.real("tb_out"), 50.00);
    EXPECT_EQ(l.real("tb_out_hours"), 2.5);
    EXPECT_EQ(l.real("net"), 1360.93);
    EXPECT_EQ(lines[0].detail["time_bank"]["why"],
              "The whole time bank is paid out on the final paycheck.");
}

// Who has left with money still in the bank, as of a day: made inactive, or terminated on or
// before it (the day of a termination stored with a time).
TEST_F(TimeBankLeavers, OwedToThoseWhoLeftWithMoneyInTheBank) {
    const auto person = [&](const char* first, const payroll_test::Cols& more) {
        return employee(co, with(payroll_test::hourly(first, "Lee"), more));
    };
    const std::int64_t ann = person("Ann", {{"term_date", "2026-02-10"}});
    const std::int64_t bob = person("Bob", {{"active", std::int64_t{0}}});
    const std::int64_t cy = person("Cy", {{"term_date", "2026-12-31"}});
    const std::int64_t dee = person("Dee", {{"term_date", "2026-02-10"}});
    const std::int64_t eve = person("Eve", {{"term_date", "2026-03-01 08:00"}});
    const std::int64_t fay = person("Fay", {{"term_date", "2026-02-10"}});
    const std::int64_t gus = person("Gus", {});
    paycheck(ann, "2026-01-23", 50.0, 0.0);
    paycheck(bob, "2026-01-23", 30.0, 0.0);
    paycheck(cy, "2026-01-23", 40.0, 0.0); // leaving later: not yet owed
    paycheck(dee, "2026-01-23", 50.0, 0.0);
    paycheck(dee, "2026-02-06", 0.0, 50.0); // paid out in full
    paycheck(eve, "2026-01-23", 10.0, 0.0);
    paycheck(fay, "2026-01-23", 60.0, 0.0, "draft"); // never finished: nothing in the bank
    paycheck(gus, "2026-01-23", 70.0, 0.0);          // still working here

    struct Case {
        const char* today;
        std::vector<std::string> owed; // first name, term day, dollars, hours
    } cases[] = {
        {"2026-03-01",
         {"Ann 2026-02-10 50.00 2.50", "Bob  30.00 1.50", "Eve 2026-03-01 10.00 0.50"}},
        {"2026-02-28", {"Ann 2026-02-10 50.00 2.50", "Bob  30.00 1.50"}},
        {"2026-02-09", {"Bob  30.00 1.50"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.today);
        std::vector<std::string> got;
        for (const auto& o : tb::owed_to_leavers(conn_, co, c.today))
            got.push_back(o.first_name + " " + o.term_date + " " + tw::money::grouped(o.amount) +
                          " " + tw::money::grouped(o.hours));
        EXPECT_EQ(got, c.owed);
    }
    // another company's leavers are its own
    EXPECT_TRUE(tb::owed_to_leavers(conn_, co + 1, "2026-03-01").empty());
}

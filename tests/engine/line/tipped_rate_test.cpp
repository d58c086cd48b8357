// The regular rate of a tipped employee (cash wage plus the tip credit taken) and the overtime
// paid on it, and the one regular rate over two jobs of one employer in a workweek.
#include <gtest/gtest.h>

#include "engine/run/week_pay.hpp"

#include <string>

#include "core/errors.hpp"
#include "engine/line/tipped_rate.hpp"
#include "engine/rules/benefits.hpp"
#include "rows.hpp"
#include "sister_company_fixture.hpp"

namespace en = tw::engine;
using json = nlohmann::ordered_json;

namespace {

// A table whose minimum wage is 12.48 with a tipped cash minimum of 4.99.
const json TT = json::parse(R"({"min_wage": {"federal": 7.25, "michigan": [
    {"effective": "2025-01-01", "regular": 12.48, "tipped": 4.99, "minor_85": 10.61,
     "training": 4.25}]}})");

tw::db::Row tipped_emp(double rate) {
    return row(("{\"min_wage_class\": \"tipped\", \"hourly_rate\": " + std::to_string(rate) + "}")
                   .c_str());
}

TEST(TippedRates, CreditRegularAndOvertimeCashWage) {
    struct Case {
        double cash, multiplier, credit, regular, ot_cash;
    };
    const Case cases[] = {
        {4.99, 1.5, 7.49, 12.48, 11.23}, // 1.5 x 12.48 - 7.49 is 11.229999..., 4 places: 11.23
        {13.00, 1.5, 0.0, 13.00, 19.5},  // at or above the full minimum: no credit
        {12.48, 1.5, 0.0, 12.48, 18.72}, //
        {4.00, 1.5, 7.49, 11.49, 9.745}, // below the tipped minimum: credit stops at 7.49
        {4.99, 2.0, 7.49, 12.48, 17.47}, // double time
        {0.0, 1.5, 7.49, 7.49, 3.745},   // a blank rate
    };
    for (const auto& c : cases) {
        auto t = en::tipped_rates(TT, tipped_emp(c.cash), "2025-06-06", c.multiplier);
        EXPECT_DOUBLE_EQ(t.cash, c.cash) << c.cash;
        EXPECT_DOUBLE_EQ(t.credit, c.credit) << c.cash;
        EXPECT_DOUBLE_EQ(t.regular, c.regular) << c.cash;
        EXPECT_EQ(t.full, 12.48);
        EXPECT_EQ(t.ot_cash, c.ot_cash) << c.cash << " x" << c.multiplier;
    }
    // a rate that is no number is refused, never read as 0
    EXPECT_THROW(en::tipped_rates(TT, row(R"({"min_wage_class": "tipped", "hourly_rate": "x"})"),
                                  "2025-06-06"),
                 tw::UserError);
}

TEST(TippedRates, OvertimeAtTheCashWageWithThePremiumOnTheRegularRate) {
    tw::taxcalc::GrossPay gp;
    gp.ot_hours = 5;
    gp.reg_pay = 199.60; // 40 x 4.99
    gp.sick_pay = 10.0;
    gp.bonus = 25.0;
    gp.gross = 1.0; // replaced by the sum of the parts
    auto t = en::tipped_rates(TT, tipped_emp(4.99), "2025-06-06");
    en::tipped_overtime(gp, t, 1.5);
    EXPECT_EQ(gp.ot_pay, 56.15);
    EXPECT_EQ(gp.ot_premium, 31.20);
    EXPECT_EQ(gp.gross, 290.75); // 199.60 + 56.15 + 10 + 25

    // an overtime cash wage of 12.355 for 5 hours
    en::TippedRates odd{5.0, 7.0, 12.0, 12.0, 12.355};
    en::tipped_overtime(gp, odd, 1.5);
    EXPECT_EQ(gp.ot_pay, 61.78);

    // double time: the premium is every overtime hour at the regular rate
    auto twice = en::tipped_rates(TT, tipped_emp(4.99), "2025-06-06", 2.0);
    en::tipped_overtime(gp, twice, 2.0);
    EXPECT_EQ(gp.ot_premium, 62.40);

    // no overtime: nothing paid for it, the gross summed again all the same
    tw::taxcalc::GrossPay none;
    none.reg_pay = 100.0;
    none.vac_pay = 20.0;
    none.holiday_pay = 5.5;
    en::tipped_overtime(none, t, 1.5);
    EXPECT_EQ(none.ot_pay, 0.0);
    EXPECT_EQ(none.ot_premium, 0.0);
    EXPECT_EQ(none.gross, 125.5);
}

TEST(SisterCompanyRate, OneRegularRateOverBothJobs) {
    const std::map<std::string, en::SiblingWeek> other = {{"2026-03-01", {10.0, 250.0, {}}},
                                                          {"2026-03-08", {8.0, 240.0, {}}},
                                                          {"2026-03-15", {10.0, 100.0, {}}}};
    // 10 hours at the sister company (paid 250), 35 here with 5 of them overtime
    auto one = en::other_company_extra({{"2026-03-01", 10.0, 35.0, 5.0}}, other, 15.0, 1.5);
    EXPECT_EQ(one.extra, 5.56);
    EXPECT_EQ(one.text,
              "Overtime on the regular rate of both jobs: $5.56 extra, because the hours at the "
              "other company with this EIN (the same employer) pay a higher rate (week of "
              "2026-03-01: regular rate $17.2222 = $775.00 straight-time pay / 45.00 hours, both "
              "jobs; 29 CFR 778.115).");

    // two raised weeks: one text, the sum rounded once
    auto two = en::other_company_extra(
        {{"2026-03-01", 10.0, 35.0, 5.0}, {"2026-03-08", 8.0, 40.0, 8.0}}, other, 15.0, 1.5);
    // second week: (48 - 8) x 15 + 240 = 840 / 48 = 17.5; 0.5 x 2.5 x 8 = 10
    EXPECT_EQ(two.extra, 15.56);
    EXPECT_NE(two.text.find("2026-03-01: regular rate $17.2222"), std::string::npos);
    EXPECT_NE(two.text.find("both jobs; week of 2026-03-08: regular rate $17.5000 = $840.00 "
                            "straight-time pay / 48.00 hours, both jobs; 29 CFR"),
              std::string::npos);

    struct Quiet {
        const char* why;
        std::vector<en::OvertimeWeek> weeks;
        double rate;
    };
    const Quiet quiet[] = {
        {"the other job pays less", {{"2026-03-15", 10.0, 35.0, 5.0}}, 15.0},
        {"no overtime that week", {{"2026-03-01", 10.0, 30.0, 0.0}}, 15.0},
        {"no sister hours that week", {{"2026-03-22", 10.0, 35.0, 5.0}}, 15.0},
        // a raise of 0.004 or less is left out
        {"a raise of less than half a cent", {{"2026-03-01", 10.0, 35.0, 0.0001}}, 15.0},
        {"no weeks", {}, 15.0},
    };
    for (const auto& q : quiet) {
        auto adj = en::other_company_extra(q.weeks, other, q.rate, 1.5);
        EXPECT_EQ(adj.extra, 0.0) << q.why;
        EXPECT_EQ(adj.text, "") << q.why;
    }
}

TEST(RequiredRate, ClassesAndTheRowInForce) {
    const json tt = json::parse(R"({"min_wage": {"federal": 7.25, "michigan": [
        {"effective": "2026-01-01", "regular": 13.73, "tipped": 5.49, "minor_85": 11.67,
         "training": 4.25},
        {"effective": "2025-02-21", "regular": 12.48, "tipped": 4.74, "minor_85": 10.61,
         "training": 4.25}]}})");
    struct Case {
        const char* cls;
        const char* birth;
        const char* hire;
        const char* on;
        double cash, full;
        const char* why;
    };
    const Case cases[] = {
        {"", "", "", "2026-12-31", 13.73, 13.73,
         "Michigan regular rate $13.73 in effect 2026-01-01"},
        {"regular", "", "", "2025-02-21", 12.48, 12.48,
         "Michigan regular rate $12.48 in effect 2025-02-21"},
        {"regular", "", "", "2025-02-20", 7.25, 7.25, "federal minimum wage"},
        {"tipped", "", "", "2026-03-06", 5.49, 13.73,
         "Michigan tipped rate $5.49 (tips must bring it to $13.73)"},
        {"minor", "2009-03-07", "", "2026-03-06", 11.67, 11.67, "Michigan minor rate (85%) $11.67"},
        {"minor", "2008-03-06", "", "2026-03-06", 13.73, 13.73,
         "Michigan regular rate $13.73 (minor rate needs a birthday showing under 18)"},
        {"training", "2007-01-01", "2025-12-06", "2026-03-06", 4.25, 4.25,
         "Michigan training wage $4.25 (first 90 days)"},
        {"training", "2007-01-01", "2025-12-05", "2026-03-06", 13.73, 13.73,
         "Michigan regular rate $13.73 (training wage only for under-20s in their first 90 "
         "days)"},
    };
    for (const auto& c : cases) {
        auto r = tw::benefits::required_rate(tt, c.cls, c.birth, c.hire, c.on);
        EXPECT_EQ(r.cash, c.cash) << c.cls << " " << c.on;
        EXPECT_EQ(r.full, c.full) << c.cls << " " << c.on;
        EXPECT_EQ(r.why, c.why);
    }
    EXPECT_EQ(tw::benefits::required_rate(json::object(), "tipped", "", "", "2026-01-01").full,
              0.0);
}

using sister_company_test::SisterCompany;

TEST_F(SisterCompany, TheRegularRateOfBothJobsFromTheTypedWorkweeks) {
    payroll(20, 2, 8, "final", 10, 25.0); // 10 hours paid 250
    finish({20});
    const json typed = json::parse(R"({"ot": 5.0, "weeks": [
        {"week": "2026-03-01", "prior": 10.0, "hours": 35.0, "ot": 5.0},
        {"week": "2026-03-08", "prior": 0.0, "hours": 30.0, "ot": 0.0}]})");
    const auto run = row(R"({"id": 30, "period_start": "2026-03-01", "period_end": "2026-03-14"})");
    auto adj = en::other_company_regular_rate(conn_, company, run, emp, std::nullopt, &typed, 1.5);
    EXPECT_EQ(adj.extra, 5.56);
    EXPECT_NE(adj.text.find("regular rate $17.2222 = $775.00 straight-time pay / 45.00 hours"),
              std::string::npos);
    // hours from the time clock without rows for the employee: nothing
    adj = en::other_company_regular_rate(conn_, company, run, emp, 5.0, &typed, 1.5);
    EXPECT_EQ(adj.extra, 0.0);
    EXPECT_EQ(adj.text, "");
    // typed hours without workweek overtime: nothing
    adj = en::other_company_regular_rate(conn_, company, run, emp, std::nullopt, nullptr, 1.5);
    EXPECT_EQ(adj.extra, 0.0);
}

} // namespace

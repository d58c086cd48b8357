// The regular rate raised by a nondiscretionary bonus, a holiday premium under 1.5x and a second
// job with the same employer.
#include <gtest/gtest.h>

#include "engine/line_regular_rate.hpp"
#include "line_fixture.hpp"

using tw::engine::add_sister_company_overtime;
using tw::engine::raise_regular_rate;
using tw::taxcalc::GrossPay;

namespace {

GrossPay pay(double ot_hours, double bonus, double gross) {
    GrossPay gp;
    gp.ot_hours = ot_hours;
    gp.bonus = bonus;
    gp.gross = gross;
    return gp;
}

} // namespace

TEST(LineRegularRate, BonusAndPremiumRaiseTheOvertimeOfTheWholePeriod) {
    struct Case {
        const char* name;
        double bonus_nd, noncred, hours, ot_hours;
        bool exempt;
        double want_regrate, want_gross;
        const char* want_warning;
    } cases[] = {
        {"bonus over 45 hours with 5 overtime", 100.0, 0.0, 45.0, 5.0, false, 5.56, 1105.56,
         "Overtime on the regular rate: $5.56 extra, because a nondiscretionary bonus of $100.00 "
         "raises the regular rate for the 5.00 overtime hours (half of $100.00 / 45.00 hours "
         "worked, times 5.00 overtime hours, 29 CFR 778.209)."},
        {"bonus and premium under 1.5x", 100.0, 20.0, 45.0, 5.0, false, 6.67, 1106.67,
         "Overtime on the regular rate: $6.67 extra, because a nondiscretionary bonus of $100.00 "
         "and a holiday premium under 1.5x of $20.00 raises the regular rate for the 5.00 "
         "overtime hours (half of $120.00 / 45.00 hours worked, times 5.00 overtime hours, 29 "
         "CFR 778.209)."},
        {"premium alone", 0.0, 20.0, 45.0, 5.0, false, 1.11, 1001.11,
         "Overtime on the regular rate: $1.11 extra, because a holiday premium under 1.5x of "
         "$20.00 raises the regular rate for the 5.00 overtime hours (half of $20.00 / 45.00 "
         "hours worked, times 5.00 overtime hours, 29 CFR 778.209)."},
        {"bonus without overtime", 100.0, 0.0, 40.0, 0.0, false, 0.0, 1100.0, ""},
        {"salaried exempt", 100.0, 0.0, 45.0, 5.0, true, 0.0, 1100.0, ""},
        {"no hours worked (a bonus payroll)", 100.0, 0.0, 0.0, 0.0, false, 0.0, 1100.0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GrossPay gp = pay(c.ot_hours, 0.0, 1000.0);
        auto r = raise_regular_rate(gp, c.bonus_nd, c.noncred, c.hours, c.exempt, 1.5);
        EXPECT_DOUBLE_EQ(r.bonus_nd, c.bonus_nd);
        EXPECT_DOUBLE_EQ(gp.bonus, c.bonus_nd);
        EXPECT_DOUBLE_EQ(r.ot_regrate, c.want_regrate);
        EXPECT_DOUBLE_EQ(gp.gross, c.want_gross);
        EXPECT_EQ(r.warning, c.want_warning);
    }
}

TEST(LineRegularRate, TypedBonusIsRoundedToCentsBeforeUse) {
    GrossPay gp = pay(0.0, 50.0, 500.0);
    auto r = raise_regular_rate(gp, 10.005, 0.0, 40.0, false, 1.5);
    EXPECT_DOUBLE_EQ(r.bonus_nd, 10.01);
    EXPECT_DOUBLE_EQ(gp.bonus, 60.01);
    EXPECT_DOUBLE_EQ(gp.gross, 510.01);
}

TEST(LineRegularRate, SisterCompanyExtraAddsToTheRegularRatePayAndGross) {
    GrossPay gp = pay(5.0, 0.0, 1000.0);
    double ot_regrate = 5.56;
    std::vector<std::string> warnings;
    add_sister_company_overtime(gp, ot_regrate, 5.56, "both jobs", warnings);
    EXPECT_DOUBLE_EQ(ot_regrate, 11.12);
    EXPECT_DOUBLE_EQ(gp.gross, 1005.56);
    EXPECT_EQ(warnings, std::vector<std::string>{"both jobs"});
    add_sister_company_overtime(gp, ot_regrate, 0.0, "", warnings);
    EXPECT_DOUBLE_EQ(gp.gross, 1005.56);
    EXPECT_EQ(warnings.size(), 1u);
}

namespace {

namespace en = tw::engine;

// The step over a round of 45 hours worked with 5 overtime hours.
struct RateRound {
    LineInputs in;
    en::LineState st;
    void run(const char* emp, const char* inp, double noncred) {
        in.emp = row(emp);
        in.inp = row(inp);
        en::ROUND_STEPS[0].run(in.args(), en::RoundArgs{}, st);
        st.exempt = st.pay_type == "salary_exempt"; // as the hourly step leaves it
        st.gp.ot_hours = 5.0;
        st.gp.gross = 1000.0;
        st.prem.noncreditable = noncred;
        ASSERT_STREQ(en::ROUND_STEPS[7].name, "regular rate");
        en::ROUND_STEPS[7].run(in.args(), en::RoundArgs{}, st);
    }
};

} // namespace

TEST(LineRegularRateStep, ReadsTheTypedBonusAndTheHolidayPremium) {
    RateRound hourly;
    hourly.run(R"({"id": 7, "pay_type": "hourly", "hourly_rate": 20})",
               R"({"hours_wk1": 45, "hours_wk2": 0, "bonus_nd": 100})", 20.0);
    EXPECT_DOUBLE_EQ(hourly.st.bonus_nd, 100.0);
    EXPECT_DOUBLE_EQ(hourly.st.ot_regrate, 6.67);
    EXPECT_DOUBLE_EQ(hourly.st.gp.gross, 1106.67);
    ASSERT_EQ(hourly.st.warnings.size(), 1u);

    RateRound exempt;
    exempt.run(R"({"id": 7, "pay_type": "salary_exempt", "salary_per_period": 2000})",
               R"({"hours_wk1": 45, "hours_wk2": 0, "bonus_nd": 100})", 0.0);
    EXPECT_DOUBLE_EQ(exempt.st.bonus_nd, 100.0);
    EXPECT_DOUBLE_EQ(exempt.st.ot_regrate, 0.0);
    EXPECT_DOUBLE_EQ(exempt.st.gp.gross, 1100.0);
    EXPECT_TRUE(exempt.st.warnings.empty());

    RateRound nonexempt;
    nonexempt.run(R"({"id": 7, "pay_type": "salary_nonexempt", "salary_per_period": 2000})",
                  R"({"hours_wk1": 45, "hours_wk2": 0, "bonus_nd": 100})", 0.0);
    EXPECT_DOUBLE_EQ(nonexempt.st.ot_regrate, 5.56);
}

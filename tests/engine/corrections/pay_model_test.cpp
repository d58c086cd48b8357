// What an hour of each kind paid on a finished check: the prices of a set of hours at the
// check's own rates (hourly, tipped, salaried), the rate shown per kind, whether the check's own
// hours give back its pay, and the refusals the check's own terms bring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corrections_fixture.hpp"
#include "engine/corrections/pay_model.hpp"
#include "store/db.hpp"

namespace c = tw::corrections;

namespace {

// The arguments follow the order of the kinds, regular, overtime, sick, vacation, holiday, because
// the braces fill Hours by position.
c::Hours hours(double reg, double ot = 0, double sick = 0, double vac = 0, double hol = 0) {
    return c::Hours{reg, ot, sick, vac, hol};
}

// The sick rate is set by hand here because pay_for reads the model as given; raising it to the
// minimum wage is tested through pay_model further down.
c::PayModel hourly(double rate) {
    c::PayModel m;
    m.ptype = "hourly";
    m.rate = rate;
    m.sick_rate = rate;
    return m;
}

TEST(CheckPay, HourlyAndTippedHoursAtTheChecksOwnRates) {
    auto m = hourly(20.00);
    auto f = c::pay_for(m, hours(40, 5, 8, 4, 8));
    EXPECT_DOUBLE_EQ(f.pay[c::REG], 800.00);
    // 5 x 20.00 x 1.5 = 150.00. The premium is only the half on top of straight time, 5 x 10.00 =
    // 50.00, and is part of the overtime pay, not added to it.
    EXPECT_DOUBLE_EQ(f.pay[c::OT], 150.00);
    EXPECT_DOUBLE_EQ(f.premium, 50.00);
    EXPECT_DOUBLE_EQ(f.pay[c::SICK], 160.00);
    EXPECT_DOUBLE_EQ(f.pay[c::VAC], 80.00);
    EXPECT_DOUBLE_EQ(f.pay[c::HOL], 160.00);
    // An earned bonus of 100 over 45 hours, 5 of them overtime: 0.5 x 100 / 45 x 5.
    m.bonus_nd = 100;
    f = c::pay_for(m, hours(40, 5));
    // The figure 5.5555... is rounded to the cent, and the premium then holds both parts: 50.00 +
    // 5.56 = 55.56.
    EXPECT_DOUBLE_EQ(f.regrate, 5.56);
    EXPECT_DOUBLE_EQ(f.premium, 55.56);
    EXPECT_DOUBLE_EQ(c::pay_for(m, hours(40, 0)).regrate, 0.0);
    // With no hours the bonus would be divided by zero; the result must be 0, not NaN.
    EXPECT_DOUBLE_EQ(c::pay_for(m, hours(0, 0)).regrate, 0.0);

    // Tipped at a cash wage of 4.74 against a full minimum of 12.48: credit 7.74, overtime cash
    // wage 1.5 x 12.48 - 7.74 = 10.98.
    c::PayModel t;
    t.ptype = "tipped";
    t.rate = 4.74;
    t.tip = {4.74, 7.74, 12.48, 12.48, 10.98};
    t.topup_on = true;
    t.tips_cash = 300;
    f = c::pay_for(t, hours(40, 5));
    EXPECT_DOUBLE_EQ(f.pay[c::OT], 54.90);
    // Overtime pay is the cash wage, 5 x 10.98 = 54.90, but the premium is half of the full
    // minimum and not of the cash wage: 5 x 0.5 x 12.48 = 31.20.
    EXPECT_DOUBLE_EQ(f.premium, 31.20);
    EXPECT_DOUBLE_EQ(f.topup, 48.30); // 7.74 x 45 - 300
    // The credit taken over 45 hours is 348.30. Tips of 400 cover it, and the top-up stops at zero
    // instead of going negative.
    t.tips_cash = 400;
    EXPECT_DOUBLE_EQ(c::pay_for(t, hours(40, 5)).topup, 0.0);
    // Back to tips that fall short by 48.30, so the zero that follows can only come from the
    // switch.
    t.tips_cash = 300;
    t.topup_on = false;
    EXPECT_DOUBLE_EQ(c::pay_for(t, hours(40, 5)).topup, 0.0);
    EXPECT_EQ(c::type_rate(t, c::OT), 10.98);
}

TEST(CheckPay, SalariedHoursWithinTheSalary) {
    c::PayModel ex;
    ex.ptype = "exempt";
    const auto f = c::pay_for(ex, hours(30, 0, 10, 5, 8));
    for (double x : f.pay)
        EXPECT_DOUBLE_EQ(x, 0.0);
    // An exempt check has no rate for any kind, which is not the same as a rate of zero: type_rate
    // gives no value.
    for (std::size_t k = 0; k < c::TYPES.size(); ++k)
        EXPECT_FALSE(c::type_rate(ex, k));

    // Non-exempt, 1,040.00 a biweekly period, fixed 40 hours a week, over one workweek of 45
    // hours: 520.00 a week, 13.00 an hour, 5 hours of extra straight time and 5 of premium.
    c::PayModel sn;
    sn.ptype = "sal_ne";
    sn.periods = 26;
    sn.full_salary = 1040;
    sn.sn = {{"salary", 1040.0},  {"extra_straight", 0.0}, {"ot_premium", 0.0},
             {"method", "fixed"}, {"fixed", 40},           {"regular_rate", 13.0}};
    // The straight time of the 5 overtime hours is counted in the regular pay, and the overtime
    // line holds only the half-time premium. Moving it to the overtime line would change both
    // figures while leaving the total the same.
    auto g = c::pay_for(sn, hours(40, 5));
    EXPECT_DOUBLE_EQ(g.pay[c::REG], 1105.00); // 1040 + 5 x 13
    EXPECT_DOUBLE_EQ(g.pay[c::OT], 32.50);    // 5 x 0.5 x 13
    EXPECT_DOUBLE_EQ(g.ot_hours, 5.0);
    EXPECT_EQ(c::type_rate(sn, c::OT), 6.5);
    // Sick time is covered by the salary, so it has no hourly price of its own.
    EXPECT_FALSE(c::type_rate(sn, c::SICK));
    // Over two workweeks the check's own salary pay comes back whatever the hours.
    sn.weeks = 2;
    // The stored extra straight time and premium now differ from the zeros above, to show they are
    // what comes back: 1040 + 26 = 1066.00 regular and 13.00 overtime for each set of hours. The
    // overtime hours are given as 0 even when 30 are typed.
    sn.sn["extra_straight"] = 26.0;
    sn.sn["ot_premium"] = 13.0;
    for (const auto& h : {hours(80, 0), hours(10, 30), hours(0, 0, 80)}) {
        g = c::pay_for(sn, h);
        EXPECT_DOUBLE_EQ(g.pay[c::REG], 1066.00);
        EXPECT_DOUBLE_EQ(g.pay[c::OT], 13.00);
        EXPECT_DOUBLE_EQ(g.ot_hours, 0.0);
    }
}

TEST(CheckPay, TheChecksOwnHoursMustGiveBackItsPayWithinACent) {
    const auto m = hourly(20.00);
    c::CheckLine line;
    line.hours = hours(40, 5);
    line.pay = {800.00, 150.00, 0, 0, 0};
    EXPECT_EQ(c::check_reproduces(m, line), "");
    // The two steps fix the edge of the tolerance: one cent off still passes, two cents off is
    // refused.
    line.pay[c::OT] = 150.01;
    EXPECT_EQ(c::check_reproduces(m, line), "");
    line.pay[c::OT] = 150.02;
    EXPECT_EQ(c::check_reproduces(m, line),
              "Tallyworth can't refigure this check from its hours and rates (its pay was figured "
              "in a way that can't be split by the hour). Use Void & correct on that payroll "
              "instead, or ask your accountant.");
    // The overtime pay is put right again so that the 3.00 alone causes the refusal.
    line.pay[c::OT] = 150.00;
    line.ot_regrate_pay = 3.00; // paid, but the hours and bonus give none
    EXPECT_NE(c::check_reproduces(m, line), "");
}

class CheckModel : public tw::testing::CorrectionsDb {
protected:
    // The base set-up has to run first, since the lines after it use its connection and company.
    // Tips are switched on because the same worker is priced as plain hourly without them.
    void SetUp() override {
        CorrectionsDb::SetUp();
        conn_.execute("UPDATE companies SET feature_tips=1 WHERE id=?", {co});
        paid_run = exec("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                        "status) VALUES (?, '2026-03-02', '2026-03-08', '2026-03-13', 'final')",
                        {co});
    }
    // A tipped worker is stored with pay type hourly and wage class tipped, so both columns decide
    // the pay type of the model.
    std::int64_t worker(const std::string& pay_type, const std::string& wage_class = "") {
        return exec("INSERT INTO employees (company_id, first_name, last_name, pay_type, "
                    "min_wage_class) VALUES (?, 'Pat', 'Lee', ?, ?)",
                    {co, pay_type, wage_class});
    }
    // The line is built in memory and not stored in pay_lines. It carries the ids of a run and an
    // employee that pay_model can look up, and the detail is the JSON a test wants to try.
    c::CheckLine line(std::int64_t who, double rate, const std::string& detail = "{}") {
        c::CheckLine l;
        l.run_id = paid_run;
        l.employee_id = who;
        l.company_id = co;
        l.pay_date = "2026-03-13";
        l.rate = rate;
        l.detail = c::json::parse(detail);
        return l;
    }
    // The company is read again on each call, so an UPDATE earlier in a test shows in the next
    // model.
    c::PayModel model(const c::CheckLine& l) {
        return c::pay_model(conn_, *conn_.query_one("SELECT * FROM companies WHERE id=?", {co}), l);
    }
    std::int64_t paid_run = 0;
};

TEST_F(CheckModel, TermsAndRefusalsFromTheCheck) {
    const auto h = worker("hourly");
    auto m = model(line(h, 10.00));
    EXPECT_EQ(m.ptype, "hourly");
    EXPECT_DOUBLE_EQ(m.mult, 1.5);
    EXPECT_DOUBLE_EQ(m.threshold, 40.0);
    EXPECT_EQ(m.weeks, 1);
    EXPECT_DOUBLE_EQ(m.sick_rate, 13.73); // the full minimum of 2026, above the check's rate
    EXPECT_DOUBLE_EQ(model(line(h, 13.73)).sick_rate, 13.73);
    // A sick rate kept in the check's detail wins over the computed one, even here where 11.50 is
    // below the minimum of 13.73.
    EXPECT_DOUBLE_EQ(model(line(h, 10.00, R"({"sick_rate": 11.5})")).sick_rate, 11.5);
    // The number of workweeks is the number of entries in week_hours; an empty list still counts
    // as one week.
    EXPECT_EQ(model(line(h, 10.00, R"({"week_hours": [40, 38]})")).weeks, 2);
    EXPECT_EQ(model(line(h, 10.00, R"({"week_hours": []})")).weeks, 1);
    EXPECT_EQ(model(line(h + 99, 10.00)).ptype, "hourly"); // the employee is gone

    auto premium = line(h, 20.00);
    premium.hol_premium_pay = 40;
    m = model(premium);
    EXPECT_EQ(m.flat_ok, "no_ot");
    EXPECT_NE(m.no_worked.find("holiday premium"), std::string::npos);
    // The same check with an overtime credit added: flat_ok goes from "no_ot" to empty.
    premium.ot_credit = 10;
    EXPECT_EQ(model(premium).flat_ok, "");
    EXPECT_NE(model(line(h, 10.00, R"({"vac_unit": "weeks"})")).no_vac, "");

    const auto ex = worker("salary_exempt");
    EXPECT_EQ(model(line(ex, 0)).ptype, "exempt");
    EXPECT_NE(model(line(ex, 0)).no_ot, "");

    const auto sn = worker("salary_nonexempt");
    m = model(line(sn, 0, R"({"salary_nonexempt": {"salary": 1000}, "periods": 26})"));
    EXPECT_EQ(m.ptype, "sal_ne");
    EXPECT_EQ(m.flat_ok, "decrease");
    EXPECT_EQ(m.no_worked, "");
    // Without a salary_prorate entry the full salary is the salary on the check. In the next case
    // the check paid 600 of a full 1000, and the full figure is taken.
    EXPECT_DOUBLE_EQ(m.full_salary, 1000);
    m = model(line(sn, 0,
                   R"({"salary_nonexempt": {"salary": 600, "ot_premium": 5},
                       "salary_prorate": {"full": 1000, "prorated": true},
                       "week_hours": [40, 44]})"));
    EXPECT_TRUE(m.prorated);
    EXPECT_EQ(m.flat_ok, "");
    EXPECT_DOUBLE_EQ(m.full_salary, 1000);
    EXPECT_NE(m.no_worked.find("prorated"), std::string::npos); // not the two-workweek one
    m = model(
        line(sn, 0, R"({"salary_prorate": {"full": 1000, "prorated": true, "override": true}})"));
    // The override flag cancels the proration although prorated is still true, and the refusal of
    // worked hours goes with it.
    EXPECT_FALSE(m.prorated);
    EXPECT_EQ(m.no_worked, "");
    EXPECT_NE(model(line(sn, 0, R"({"week_hours": [40, 44]})")).no_worked.find("more than one"),
              std::string::npos);
}

TEST_F(CheckModel, TippedTermsFollowTheCompanyAndTheTipsTyped) {
    const auto t = worker("hourly", "tipped");
    auto m = model(line(t, 5.49));
    EXPECT_EQ(m.ptype, "tipped");
    EXPECT_DOUBLE_EQ(m.tip.credit, 8.24); // 13.73 - 5.49
    // 1.5 x 13.73 - 8.24 = 12.355, kept at three decimals: rounding the rate to the cent here
    // would shift the pay of many hours.
    EXPECT_DOUBLE_EQ(m.tip.ot_cash, 12.355);
    EXPECT_TRUE(m.topup_on);
    conn_.execute("UPDATE companies SET tip_topup=0 WHERE id=?", {co});
    EXPECT_FALSE(model(line(t, 5.49)).topup_on);
    // A null setting means the top-up is on; only a stored 0 turns it off.
    conn_.execute("UPDATE companies SET tip_topup=NULL WHERE id=?", {co});
    EXPECT_TRUE(model(line(t, 5.49)).topup_on);

    struct Case {
        const char* typed;
        bool refused;
    };
    // Blank text and an empty list, spaces around it included, count as no tips by the week.
    // Amounts typed per week bring a refusal of worked hours.
    for (const auto& k :
         std::vector<Case>{{"", false}, {"  [] ", false}, {"   ", false}, {"[50, 60]", true}}) {
        // The row of the case before is removed first, so each case is judged on its own text
        // alone.
        conn_.execute("DELETE FROM run_inputs");
        conn_.execute("INSERT INTO run_inputs (run_id, employee_id, week_tips) VALUES (?, ?, ?)",
                      {paid_run, t, std::string(k.typed)});
        EXPECT_EQ(!model(line(t, 5.49)).no_worked.empty(), k.refused) << "'" << k.typed << "'";
    }
    // A holiday premium's sentence replaces the tips one.
    auto premium = line(t, 5.49);
    premium.hol_premium_pay = 20;
    EXPECT_NE(model(premium).no_worked.find("holiday premium"), std::string::npos);

    conn_.execute("UPDATE companies SET feature_tips=0 WHERE id=?", {co});
    EXPECT_EQ(model(line(t, 5.49)).ptype, "hourly");
}

} // namespace

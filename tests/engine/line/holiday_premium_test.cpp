// Hours worked on premium holidays: the premium and its credit against overtime by method, the
// workweeks the holiday hours fall in, the line's caps on the credit, and the step in a round.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/line/holiday_premium.hpp"
#include "engine/line/line.hpp"
#include "fixture.hpp"
#include "support/test_db.hpp"
#include "timekeeping/holidaypay/premium.hpp"

namespace en = tw::engine;
namespace hol = tw::holidays;
using json = nlohmann::ordered_json;

TEST(HolidayPremiumPay, CreditByMethod) {
    struct Case {
        double rate, ot_mult, ot;
        std::vector<std::pair<double, double>> hol;
        const char* method;
        double hours, premium, credit, noncred;
    };
    const std::vector<Case> cases = {
        {20, 1.5, 8, {{8, 1.5}}, "hours", 8, 80, 80, 0},
        {20, 1.5, 8, {{8, 1.5}}, "dollars", 8, 80, 80, 0},
        {20, 1.5, 8, {{8, 1.5}}, "none", 8, 80, 0, 0},
        {20, 1.5, 8, {{2, 2.0}}, "hours", 2, 40, 20, 0},
        {20, 1.5, 8, {{2, 2.0}}, "dollars", 2, 40, 40, 0},
        {20, 1.5, 8, {{2, 2.0}}, "none", 2, 40, 0, 0},
        {20, 1.5, 4, {{8, 2.0}}, "hours", 8, 160, 40, 0},
        {20, 1.5, 4, {{8, 2.0}}, "dollars", 8, 160, 40, 0},
        {20, 1.5, 4, {{8, 1.0}}, "hours", 8, 0, 0, 0},
        {10, 2.0, 4, {{4, 1.5}}, "hours", 4, 20, 0, 20},
        {10, 2.0, 4, {{4, 1.5}}, "dollars", 4, 20, 0, 20},
        {20, 1.5, 8, {{8, 1.4999999995}}, "hours", 8, 80, 80, 0},
        {20, 1.5, 8, {{8, 1.5}}, "", 8, 80, 80, 0},
        {20, 1.5, 8, {{8, 1.5}}, "weekly", 8, 80, 80, 0},
    };
    for (const auto& c : cases) {
        auto r = hol::premium_pay(c.rate, {{"2026-01-05", c.ot, c.hol}}, c.method, c.ot_mult);
        const std::string what = std::string(c.method) + " x" + std::to_string(c.hol[0].second);
        EXPECT_EQ(r.hours, c.hours) << what;
        EXPECT_NEAR(r.premium, c.premium, 1e-9) << what;
        EXPECT_NEAR(r.credit, c.credit, 1e-9) << what;
        EXPECT_NEAR(r.noncreditable, c.noncred, 1e-9) << what;
    }
    // a week of overtime without holiday hours gets no detail
    auto none =
        hol::premium_pay(20, {{"2026-01-05", 8, {}}, {"2026-01-12", 8, {{0, 2.0}}}}, "hours", 1.5);
    EXPECT_TRUE(none.detail.empty());
    EXPECT_EQ(none.premium, 0.0);
    // 0.5 h x 0.5 x $10.70 is exactly 2.675: the week and the total both round it up
    auto half = hol::premium_pay(10.70, {{"2026-01-05", 0, {{0.5, 1.5}}}}, "hours", 1.5);
    EXPECT_EQ(half.detail[0]["premium"], 2.68);
    EXPECT_EQ(half.premium, 2.68);
}

TEST(HolidayPremiumCaps, SalariedWeeksAndTheLinesOvertimePremium) {
    hol::PremiumResult raw;
    raw.hours = 16;
    raw.premium = 160;
    raw.credit = 80;
    raw.detail = json::parse(R"([{"week": "2026-01-05", "credit": 40.0},
                                 {"week": "2026-01-12", "credit": 40.0}])");
    std::vector<tw::benefits::SalaryWeek> sn(1);
    sn[0].week = "2026-01-05";
    sn[0].ot_premium = 25.0;
    auto p = en::capped_premium(raw, true, sn, 1000.0);
    EXPECT_EQ(p.detail[0]["credit"], 25.0);
    EXPECT_EQ(p.detail[1]["credit"], 0.0); // a week without salaried overtime premium
    EXPECT_EQ(p.credit, 25.0);
    // an hourly line without overtime premium takes no credit
    EXPECT_EQ(en::capped_premium(raw, false, {}, 0.0).credit, 0.0);
    EXPECT_EQ(en::capped_premium(raw, false, {}, 60.0).credit, 60.0);
}

namespace {

class HolidayPremiumDb : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Acme')");
        conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) "
                      "VALUES (7, 1, 'Ann', 'Lee')");
        // Monday 1/5/2026 to Sunday 1/18/2026
        conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, "
                      "pay_date, status, run_type) VALUES (40, 1, '2026-01-05', '2026-01-18', "
                      "'2026-01-23', 'draft', 'regular')");
    }
    void worked(const char* hdate, double hours, double mult) {
        conn_.execute("INSERT INTO holiday_pay (run_id, employee_id, hkey, name, hdate, kind, "
                      "hours, multiplier) VALUES (40, 7, 'k', 'Holiday', ?, 'worked', ?, ?)",
                      {std::string(hdate), hours, mult});
    }
    tw::db::Row run_ =
        row(R"({"id": 40, "company_id": 1, "pay_date": "2026-01-23", "period_start": "2026-01-05",
                               "period_end": "2026-01-18", "run_type": "regular"})");
};

} // namespace

TEST_F(HolidayPremiumDb, WorkweeksOfTheHolidayHours) {
    const auto biweekly = row(R"({"id": 1, "pay_frequency": "biweekly"})");
    const auto inp = row(R"({"employee_id": 7})");
    EXPECT_TRUE(hol::run_premium_weeks(conn_, biweekly, run_, inp, {40, 40}, 40).empty());

    worked("2026-01-12", 8, 2.0); // the 8th day: week 2
    worked("2026-01-01", 4, 1.5); // before the period: week 1
    worked("2026-01-13", 2, 1.5); // week 2 again
    auto pw = hol::run_premium_weeks(conn_, biweekly, run_, inp, {38, 46}, 40);
    ASSERT_EQ(pw.size(), 2u);
    EXPECT_EQ(pw[0].week, "2026-01-05");
    EXPECT_EQ(pw[0].ot, 0.0);
    EXPECT_EQ(pw[1].week, "2026-01-12");
    EXPECT_EQ(pw[1].ot, 6.0);
    EXPECT_EQ(pw[1].hol, (std::vector<std::pair<double, double>>{{8, 2.0}, {2, 1.5}}));

    // weekly pay: every row in the week of the period start
    pw = hol::run_premium_weeks(conn_, row(R"({"id": 1, "pay_frequency": "weekly"})"), run_, inp,
                                {50}, 40);
    ASSERT_EQ(pw.size(), 1u);
    EXPECT_EQ(pw[0].ot, 10.0);

    // with a split by workweek (Monday weeks): each row in its own workweek, a missing one 0
    const auto split = row(R"({"employee_id": 7, "ot_weeks": "{\"2026-01-12\": 3.5}"})");
    pw = hol::run_premium_weeks(conn_, biweekly, run_, split, {38, 46}, 40);
    ASSERT_EQ(pw.size(), 2u);
    EXPECT_EQ(pw[0].week, "2025-12-29"); // kept in its own workweek, not moved into the period
    EXPECT_EQ(pw[0].ot, 0.0);
    EXPECT_EQ(pw[1].ot, 3.5);
}

TEST_F(HolidayPremiumDb, TheStepInARound) {
    LineInputs in;
    in.company = row(R"({"id": 1, "pay_frequency": "biweekly", "hol_credit_method": ""})");
    in.run = run_;
    in.emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee", "pay_type": "hourly",
                     "hourly_rate": 20.0})");
    in.inp = row(R"({"employee_id": 7, "hours_wk1": 48, "hours_wk2": 0})");
    worked("2026-01-08", 8, 1.5);
    auto args = en::LineArgs{conn_,   in.company,    in.emp,           in.inp,  in.run, in.tt,
                             in.sick, in.deductions, in.bank_accounts, nullptr, false};
    auto r = *en::figure_line(args, en::RoundArgs{}).line;
    EXPECT_EQ(r.line.hol_work_hours, 8.0);
    EXPECT_EQ(r.line.hol_premium_pay, 80.0);
    EXPECT_EQ(r.line.ot_credit, 80.0);
    EXPECT_EQ(r.line.gross, 1040.0); // 40 x 20 + 8 x 30, the premium all credited
    EXPECT_EQ(r.detail["holiday_premium"][0]["week"], "2026-01-05");
    const auto w = r.detail["warnings"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(w.begin(), w.end(),
                        "Holiday premium $80.00; $80.00 of it covers overtime premium for the "
                        "same hours (credited, 29 CFR 778.203), so overtime isn't paid twice."),
              w.end());

    // more holiday hours than hours worked: still paid, with the warning
    in.inp = row(R"({"employee_id": 7, "hours_wk1": 6, "hours_wk2": 0})");
    r = *en::figure_line(args, en::RoundArgs{}).line;
    EXPECT_EQ(r.line.hol_premium_pay, 80.0);
    EXPECT_EQ(r.line.ot_credit, 0.0);
    EXPECT_EQ(r.line.gross, 200.0); // 6 x 20 + 80
    const auto w2 = r.detail["warnings"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(w2.begin(), w2.end(),
                        "Hours worked on holidays (8.00) are more than the hours worked entered "
                        "(6.00): holiday hours worked are part of the hours worked."),
              w2.end());

    // a salaried exempt employee: nothing
    in.emp = row(R"({"id": 7, "pay_type": "salary_exempt", "salary_per_period": 2000})");
    r = *en::figure_line(args, en::RoundArgs{}).line;
    EXPECT_EQ(r.line.hol_premium_pay, 0.0);
    EXPECT_TRUE(r.detail["holiday_premium"].empty());
}

TEST_F(HolidayPremiumDb, TypedHoursGiveTheirWorkweekOvertime) {
    LineInputs in;
    in.company = row(R"({"id": 1, "pay_frequency": "biweekly", "hol_credit_method": "dollars"})");
    in.run = run_;
    in.emp = row(R"({"id": 7, "pay_type": "hourly", "hourly_rate": 20.0})");
    in.inp = row(R"({"employee_id": 7, "hours_wk1": 40, "hours_wk2": 40})");
    worked("2026-01-08", 8, 2.0);
    auto args = en::LineArgs{conn_,   in.company,    in.emp,           in.inp,  in.run, in.tt,
                             in.sick, in.deductions, in.bank_accounts, nullptr, false};
    en::LineState st;
    st.pay_type = "hourly";
    st.emp = in.emp;
    st.inp = in.inp;
    st.weeks = {40, 40};
    st.ot = in.tt.figures.overtime;
    st.gp.gross = 1700;
    st.gp.ot_premium = 100;
    // the pay weeks show no overtime, the workweeks the hours were spread over show 3 hours
    st.typed_ot = json::parse(R"({"ot": 3, "weeks": [{"week": "2026-01-05", "ot": 3},
                                                      {"week": "2026-01-12", "ot": 0}]})");
    en::holiday_premium(args, en::RoundArgs{}, st);
    EXPECT_EQ(st.prem.premium, 160.0);
    EXPECT_EQ(st.prem.credit, 30.0); // 3 overtime hours x 0.5 x 20.00 owed
    EXPECT_EQ(st.gp.gross, 1830.0);
    EXPECT_EQ(st.prem.detail[0]["ot_hours"], 3.0);
    EXPECT_FALSE(in.inp.has("ot_weeks")); // the run input itself is never changed

    // a salaried non-exempt line credits a workweek only up to its salaried premium
    st = en::LineState{};
    st.pay_type = "salary_nonexempt";
    st.sal_ne = true;
    st.emp = in.emp;
    st.inp = in.inp;
    st.weeks = {48, 40};
    st.ot = in.tt.figures.overtime;
    st.gp.gross = 2000;
    st.gp.ot_premium = 80;
    st.sn_weeks.resize(1);
    st.sn_weeks[0].week = "2026-01-12"; // not the holiday's workweek
    st.sn_weeks[0].ot_premium = 80;
    en::holiday_premium(args, en::RoundArgs{}, st);
    EXPECT_EQ(st.prem.credit, 0.0);
    EXPECT_EQ(st.gp.gross, 2160.0);
}

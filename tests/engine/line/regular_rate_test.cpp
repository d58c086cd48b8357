// The regular rate raised by a nondiscretionary bonus, a holiday premium under 1.5x and a second
// job with the same employer.
#include <gtest/gtest.h>

#include "engine/run/week_pay.hpp"

#include "core/errors.hpp"
#include "engine/line/regular_rate.hpp"
#include "fixture.hpp"
#include "support/test_db.hpp"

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

// The extra is half of bonus plus premium, divided by the hours worked, times the overtime hours:
// 0.5 x 120 / 45 x 5 = 6.67. The gross going in holds neither bonus nor extra, so it ends at 1000
// + 100 + 6.67 = 1106.67; the 20.00 premium raises the rate but is not added here. The exempt and
// no-overtime cases still get the bonus in the gross, with no extra and no warning. The case with
// 0 hours also covers the division by hours.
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

// Half a cent goes up, 10.005 to 10.01, and the rounded figure is the one used in all three
// places. It joins the 50.00 already in bonus, while the gross grows by 10.01 alone and does not
// take the 50.00 a second time.
TEST(LineRegularRate, TypedBonusIsRoundedToCentsBeforeUse) {
    GrossPay gp = pay(0.0, 50.0, 500.0);
    auto r = raise_regular_rate(gp, 10.005, 0.0, 40.0, false, 1.5);
    EXPECT_DOUBLE_EQ(r.bonus_nd, 10.01);
    EXPECT_DOUBLE_EQ(gp.bonus, 60.01);
    EXPECT_DOUBLE_EQ(gp.gross, 510.01);
}

// The extra is added to ot_regrate and does not replace it, so the earlier 5.56 survives: 5.56 +
// 5.56 = 11.12. An extra of 0 changes no figure and adds no warning.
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
using json = nlohmann::ordered_json;

// The step over a round of 45 hours worked with 5 overtime hours.
struct RateRound {
    LineInputs in;
    en::LineState st;
    // Runs two of the round's steps and none between them, so the overtime hours, gross and
    // premium that the skipped steps would leave are filled in by hand. Set-up goes first because
    // the exempt flag is derived from the pay type read out of st.
    void run(const char* emp, const char* inp, double noncred) {
        in.emp = row(emp);
        in.inp = row(inp);
        en::ROUND_STEPS[0].run(in.args(), en::RoundArgs{}, st);
        st.exempt = st.pay_type == "salary_exempt"; // as the hourly step leaves it
        st.gp.ot_hours = 5.0;
        st.gp.gross = 1000.0;
        st.prem.noncreditable = noncred;
        // Steps are picked by index. If one is added or moved, this check stops run before a
        // different step is used; it returns from run alone, so the test's own checks still
        // follow.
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

namespace {

// Ann works for this diner and, in the workweek of 3/1, ten hours for a cafe of the same EIN at
// 25.00 an hour (a finished payroll there).
class SameEmployerRound : public tw::testing::EncryptedDb {
protected:
    // The EIN and the SSN are each written once with dashes and once without, so the match has to
    // work on the digits. The cafe's pay line says 25 an hour though its employee row says 22; the
    // expected figures count the 10 hours at 25, the rate paid.
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name, ein, pay_frequency, workweek_start_day) "
                      "VALUES (1, 'Diner', '12-3456789', 'biweekly', 6), "
                      "(2, 'Cafe', '123456789', 'weekly', 6)");
        conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name, ssn, "
                      "hourly_rate) VALUES (7, 1, 'Ann', 'Lee', '123-45-6789', 15), "
                      "(8, 2, 'Ann', 'Lee', '123456789', 22)");
        conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, "
                      "pay_date, status) VALUES (20, 2, '2026-03-01', '2026-03-07', '2026-03-13', "
                      "'final')");
        conn_.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1) VALUES (20, 8, 10)");
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, rate) VALUES (20, 8, 25)");
        conn_.commit();
        // finished: what it paid by workweek stored with it
        tw::engine::store_week_pay(conn_, 20);
        conn_.commit();
        in.company = row(R"({"id": 1, "name": "Diner", "ein": "12-3456789",
                             "pay_frequency": "biweekly", "workweek_start_day": 6})");
        // The period covers the cafe's week of March 1-7, which is what brings those hours in.
        // This run is passed as a row and is not stored in the database.
        in.run = row(R"({"id": 30, "pay_date": "2026-03-20", "period_start": "2026-03-01",
                         "period_end": "2026-03-14", "run_type": "regular"})");
        in.inp = row(R"({"hours_wk1": 45, "hours_wk2": 0, "bonus_nd": 100})");
    }
    void run(const char* emp) {
        in.emp = row(emp);
        // Put together here so that the steps work on conn_, the database that holds the cafe's
        // payroll.
        en::LineArgs args{conn_, in.company, in.emp,        in.inp,          in.run,
                          in.tt, in.sick,    in.deductions, in.bank_accounts};
        en::ROUND_STEPS[0].run(args, en::RoundArgs{}, st);
        // what the gross steps leave: 35 hours here in the workweek of 3/1, 5 of them overtime
        st.exempt = false;
        st.gp.ot_hours = 5.0;
        st.gp.gross = 1000.0;
        // prior is the 10 hours at the cafe: 10 + 35 = 45, which is 5 over 40. The second week
        // adds 10 hours without overtime, so the two weeks make up the 45 in hours_wk1.
        st.typed_ot = json::parse(R"({"ot": 5.0, "weeks": [
            {"week": "2026-03-01", "prior": 10.0, "hours": 35.0, "ot": 5.0},
            {"week": "2026-03-08", "prior": 0.0, "hours": 10.0, "ot": 0.0}]})");
        en::ROUND_STEPS[7].run(args, en::RoundArgs{}, st);
    }
    LineInputs in;
    en::LineState st;
};

} // namespace

TEST_F(SameEmployerRound, BonusThenTheOtherJobRaiseTheRegularRate) {
    // Both extras divide by 45, but not by the same 45: the bonus uses the hours typed for this
    // period, the other job the 35 hours here plus 10 at the cafe. 775 is 35 x 15 + 10 x 25, and
    // subtracting 15 leaves the part of the rate above this job's own.
    run(R"({"id": 7, "first_name": "Ann", "last_name": "Lee", "pay_type": "hourly",
            "hourly_rate": 15})");
    // 0.5 x 100 / 45 x 5 = 5.56, then 0.5 x (775 / 45 - 15) x 5 = 5.56
    EXPECT_DOUBLE_EQ(st.ot_regrate, 11.12);
    EXPECT_DOUBLE_EQ(st.gp.gross, 1000.0 + 100.0 + 5.56 + 5.56);
    ASSERT_EQ(st.warnings.size(), 2u);
    EXPECT_EQ(st.warnings[0].rfind("Overtime on the regular rate: $5.56 extra", 0), 0u);
    EXPECT_EQ(st.warnings[1].rfind("Overtime on the regular rate of both jobs: $5.56 extra", 0),
              0u);
}

TEST_F(SameEmployerRound, SalariedNonExemptWorkIsNotReRatedForTheOtherJob) {
    run(R"({"id": 7, "pay_type": "salary_nonexempt", "salary_per_period": 1200,
            "hourly_rate": 15})");
    EXPECT_DOUBLE_EQ(st.ot_regrate, 5.56); // the bonus only
    EXPECT_EQ(st.warnings.size(), 1u);
}

TEST(LineRegularRateStep, ABonusThatIsNoFiniteNumberIsRefused) {
    LineInputs in;
    in.inp = row(R"({"hours_wk1": 45, "bonus_nd": "nan"})");
    en::LineState st;
    // Set-up accepts the row, and the refusal comes from the regular rate step. A nan let through
    // would spread into each sum it is added to.
    en::ROUND_STEPS[0].run(in.args(), en::RoundArgs{}, st);
    EXPECT_THROW(en::ROUND_STEPS[7].run(in.args(), en::RoundArgs{}, st), tw::UserError);
}

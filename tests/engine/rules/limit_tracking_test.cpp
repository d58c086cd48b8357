// The room of each yearly limit while one paycheck is figured: what finished paychecks of the year
// took, what earlier deductions of the same check were allowed and handed back, the automatic
// stop, the employer's HSA contribution and the Roth catch-up rule of high earners.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "balances_db.hpp"
#include "engine/base/ytd.hpp"
#include "engine/rules/limits.hpp"
#include "rows.hpp"

namespace bf = tw::benefits;
using json = nlohmann::ordered_json;

namespace {

bf::YtdFn real_ytd() {
    return [](tw::db::Connection& c, std::int64_t id, std::string_view d,
              std::optional<std::int64_t> x,
              const std::vector<std::string>& f) { return tw::engine::ytd_totals(c, id, d, x, f); };
}

// The 2026 figures: elective 24,500, 50+ catch-up 8,000, 60-63 catch-up 11,250, Roth catch-up
// wage threshold 150,000; HSA 4,400 self-only.
const json& tables_2026() {
    static const json tt = json::parse(R"({"retirement_limits": {"elective_deferral": 24500,
        "catchup_50": 8000, "catchup_60_63": 11250, "roth_catchup_wage_threshold": 150000},
        "hsa_limits": {"self_only": 4400, "family": 8750, "catchup_55": 1000}})");
    return tt;
}

class LimitTracking : public tw::testing::BalancesDb {
protected:
    void SetUp() override {
        BalancesDb::SetUp();
        company(1, "38-1234567");
        employee(10, 1, "123-45-6789");
        conn_.execute("UPDATE employees SET first_name = 'Ann', hire_date = '2020-01-01', "
                      "hsa_coverage = 'self' WHERE id = 10");
    }
    void set(const std::string& assignments) {
        conn_.execute("UPDATE employees SET " + assignments + " WHERE id = 10");
    }
    void set_company(const std::string& assignments) {
        conn_.execute("UPDATE companies SET " + assignments + " WHERE id = 1");
    }
    // A keeper for the check paid 2026-03-06 of the payroll `run_id`.
    bf::Limits keeper(std::int64_t run_id = 0) {
        emp_ = employee_row(10);
        company_ = company_row(1);
        return bf::Limits(conn_, company_, emp_, tables_2026(), "2026-03-06", run_id, real_ytd());
    }
    tw::db::Row emp_, company_;
};

const char* const ROTH_REQUIRED =
    "Roth catch-up required: prior-year FICA wages over $150,000 (IRS Notice 2025-67 / SECURE "
    "2.0). Pre-tax 401k stopped at the $24,500 base limit: $500.00 taken instead of $1,000.00. The "
    "catch-up must be Roth: add a Roth 401(k) deduction for it (W-2 box 12 AA).";

const char* const ROTH_CHECK =
    "Roth catch-up check: Tallyworth doesn't have all of Ann's 2025 social security wages from "
    "you, so the pre-tax 401k stopped at the $24,500 base limit to be safe: $500.00 taken instead "
    "of $1,000.00. If those wages were over $150,000, the catch-up must be Roth (IRS Notice "
    "2025-67). Enter them on the employee's page (\"Last year's social security wages from you, "
    "for Roth catch-up (age 50+)\"), or add a Roth 401(k) deduction for the catch-up.";

} // namespace

// Aged 40: the limit is 24,500. Counted: the finished checks of 2026 on or before the pay date,
// 12,000 + 11,500 = 23,500. Not counted: last year's check, a draft, a check after the pay date
// and the payroll being figured. Room: 24,500 - 23,500 = 1,000.
TEST_F(LimitTracking, RoomIsTheLimitLessFinishedChecksOfTheYearOnly) {
    set("birth_date = '1986-05-01'");
    line(run(1, "2025-12-19"), 10, "ded_401k=5000");
    line(run(1, "2026-01-09"), 10, "ded_401k=12000");
    line(run(1, "2026-02-06"), 10, "ded_roth401k=11500");
    line(run(1, "2026-02-20", "draft"), 10, "ded_401k=400");
    line(run(1, "2026-04-03"), 10, "ded_401k=900");
    const auto figured = run(1, "2026-03-06");
    line(figured, 10, "ded_401k=300");
    auto lim = keeper(figured);
    EXPECT_EQ(*lim.room("elective").limit, 1000.0);
    EXPECT_EQ(lim.room("elective").why, "$24,500");
    // 1,000.01 is over the room by more than 0.004: stopped at 1,000.00
    EXPECT_EQ(lim.cap("pretax_401k", "401k", 1000.01), 1000.0);
    EXPECT_EQ(lim.notes(), std::vector<std::string>{
                               "401(k)/403(b) elective deferral '401k' stopped at the 2026 limit "
                               "($24,500): $1,000.00 taken instead of $1,000.01."});
    EXPECT_EQ(*lim.room("elective").limit, 0.0);
}

// Room 1,000. The first 401(k) is allowed 700 but the check has pay for only 450: 250 handed
// back. The second may then take 1,000 - 450 = 550 of its 600.
TEST_F(LimitTracking, TwoDeductionsShareTheRoomAndAGiveBackFreesIt) {
    set("birth_date = '1986-05-01'");
    line(run(1, "2026-01-09"), 10, "ded_401k=23500");
    auto lim = keeper();
    EXPECT_EQ(lim.cap("pretax_401k", "First", 700.0), 700.0);
    lim.give_back("pretax_401k", 250.0);
    EXPECT_EQ(*lim.room("elective").limit, 550.0);
    EXPECT_EQ(lim.cap("pretax_403b", "Second", 600.0), 550.0);
    EXPECT_EQ(lim.notes(), std::vector<std::string>{
                               "401(k)/403(b) elective deferral 'Second' stopped at the 2026 "
                               "limit ($24,500): $550.00 taken instead of $600.00."});
    // nothing to give back, or a type without a group: the room stays as it is
    lim.give_back("pretax_401k", 0.0);
    lim.give_back("pretax_401k", -5.0);
    lim.give_back("posttax", 100.0);
    EXPECT_EQ(*lim.room("elective").limit, 0.0);
}

// The same room across the next paycheck: once the first check is finished, the second one sees
// what it took.
TEST_F(LimitTracking, TheNextPaycheckSeesWhatTheLastOneTook) {
    set("birth_date = '1986-05-01'");
    line(run(1, "2026-01-09"), 10, "ded_401k=23500");
    line(run(1, "2026-02-20"), 10, "ded_401k=600");
    // 24,500 - 23,500 - 600 = 400
    auto lim = keeper();
    EXPECT_EQ(lim.cap("pretax_401k", "401k", 600.0), 400.0);
}

TEST_F(LimitTracking, AStopSettingNeverSavedStillStopsAtTheLimit) {
    set("birth_date = '1986-05-01'");
    line(run(1, "2026-01-09"), 10, "ded_401k=24450");
    for (const char* stop : {"NULL", "''"}) {
        set_company(std::string("ret_limit_stop = ") + stop);
        auto lim = keeper();
        EXPECT_EQ(lim.cap("pretax_401k", "401k", 80.0), 50.0) << stop;
    }
    set_company("ret_limit_stop = 0");
    auto off = keeper();
    EXPECT_EQ(off.cap("pretax_401k", "401k", 80.0), 80.0);
    EXPECT_EQ(off.notes(), std::vector<std::string>{
                               "401(k)/403(b) elective deferral '401k': $80.00 goes over the 2026 "
                               "limit ($24,500) by $30.00. Automatic stop is off (Company Setup) "
                               "- fix it or refund the excess."});
}

// Self-only 4,400; this year 3,900 by the employee and 300 by the employer: room 200. The
// employee's 150 fits; the employer's 100 meets the 50 left.
TEST_F(LimitTracking, EmployerHsaTakesWhatTheEmployeeLeft) {
    set("birth_date = '1986-05-01'");
    line(run(1, "2026-01-09"), 10, "ded_hsa=3900, er_hsa=300");
    for (int stop : {1, 0}) {
        set_company("ret_limit_stop = " + std::to_string(stop));
        auto lim = keeper();
        EXPECT_EQ(lim.cap("hsa_pretax", "HSA", 150.0), 150.0);
        EXPECT_EQ(lim.employer_hsa(100.0), stop ? 50.0 : 100.0);
        EXPECT_EQ(lim.notes(),
                  std::vector<std::string>{
                      stop ? "Employer HSA contribution stopped at the 2026 HSA limit ($4,400 "
                             "self-only): $50.00."
                           : "Employer HSA contribution goes over at the 2026 HSA limit ($4,400 "
                             "self-only): $100.00 - fix it."})
            << stop;
        EXPECT_EQ(lim.employer_hsa(0.0), 0.0);
    }
}

TEST_F(LimitTracking, HsaWithoutCoverageNotesEachDeductionAndCountsNothing) {
    set("hsa_coverage = ''");
    auto lim = keeper();
    EXPECT_EQ(lim.cap("hsa_pretax", "HSA A", 100.005), 100.005);
    EXPECT_EQ(lim.cap("hsa_pretax", "HSA B", 50.0), 50.0);
    EXPECT_EQ(lim.employer_hsa(25.004), 25.0);
    EXPECT_EQ(lim.notes(),
              (std::vector<std::string>{
                  "HSA deduction 'HSA A': set the employee's HSA coverage (self-only or family) "
                  "so the yearly limit can be checked.",
                  "HSA deduction 'HSA B': set the employee's HSA coverage (self-only or family) "
                  "so the yearly limit can be checked.",
                  "Employer HSA contribution: set the employee's HSA coverage so the limit can be "
                  "checked."}));
    // once the coverage is set, nothing above counted against the limit
    set("hsa_coverage = 'self'");
    auto after = keeper();
    EXPECT_EQ(*after.room("hsa").limit, 4400.0);
}

TEST_F(LimitTracking, TypesWithoutALimitComeBackAsAsked) {
    auto lim = keeper();
    EXPECT_EQ(lim.cap("posttax", "Union dues", 10.005), 10.005);
    EXPECT_EQ(lim.cap("pretax_125", "Health", 99999.0), 99999.0);
    EXPECT_EQ(lim.cap("pretax_401k", "401k", 0.0), 0.0);
    EXPECT_EQ(lim.cap("pretax_401k", "401k", -3.0), -3.0);
    EXPECT_TRUE(lim.notes().empty());
}

// Aged 52 at the end of 2026: limit 24,500 + 8,000 = 32,500. 24,000 pre-tax this year, so the
// pre-tax room is 24,500 - 24,000 = 500 and a pre-tax 1,000 is cut there when the catch-up must
// be Roth.
class RothCatchup : public LimitTracking {
protected:
    void SetUp() override {
        LimitTracking::SetUp();
        set("birth_date = '1974-06-01'");
        line(run(1, "2026-01-09"), 10, "ded_401k=24000");
    }
};

TEST_F(RothCatchup, TypedWagesForLastYearCompleteThePictureAndAddToWhatIsHeld) {
    // 100,000 held + 50,000.01 typed = 150,000.01, over the threshold
    line(run(1, "2025-06-06"), 10, "med_wages=100000");
    set("ret_prior_fica = 50000.01, ret_prior_fica_year = 2025");
    auto lim = keeper();
    EXPECT_EQ(lim.cap("pretax_401k", "401k", 1000.0), 500.0);
    EXPECT_EQ(lim.notes(), std::vector<std::string>{ROTH_REQUIRED});
}

TEST_F(RothCatchup, WagesTypedForAnotherYearAreIgnored) {
    // the company's first payroll was paid 2025-01-03: the program holds all of 2025
    line(run(1, "2025-01-03"), 10, "med_wages=100000");
    set("ret_prior_fica = 90000, ret_prior_fica_year = 2024");
    auto lim = keeper();
    EXPECT_EQ(lim.cap("pretax_401k", "401k", 1000.0), 1000.0);
    EXPECT_TRUE(lim.notes().empty());
}

TEST_F(RothCatchup, SocialSecurityWagesCountWhenNoMedicareWagesAreHeld) {
    line(run(1, "2025-01-03"), 10, "ss_wages=150000.01");
    auto lim = keeper();
    EXPECT_EQ(lim.cap("pretax_401k", "401k", 1000.0), 500.0);
    EXPECT_EQ(lim.notes(), std::vector<std::string>{ROTH_REQUIRED});
}

TEST_F(RothCatchup, SomeoneHiredThisYearHasAllOfLastYear) {
    set("hire_date = '2026-01-05'");
    auto lim = keeper();
    EXPECT_EQ(lim.cap("pretax_401k", "401k", 1000.0), 1000.0);
    EXPECT_TRUE(lim.notes().empty());
}

TEST_F(RothCatchup, ACompanyWithoutFinishedPayrollsLastYearCantKnowTheWages) {
    // the only finished payroll is this year's, paid 2026-01-09: hire 2020 is before its start
    auto lim = keeper();
    EXPECT_EQ(lim.cap("pretax_401k", "401k", 1000.0), 500.0);
    EXPECT_EQ(lim.notes(), std::vector<std::string>{ROTH_CHECK});
}

TEST_F(RothCatchup, PayBeforeThisProgramForLastYearCompletesTheWages) {
    conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, "
                  "med_wages, ss_wages) VALUES (1, 10, 2025, 4, '2025-12-31', 90000, 90000)");
    auto lim = keeper();
    EXPECT_EQ(lim.cap("pretax_401k", "401k", 1000.0), 1000.0);
    EXPECT_TRUE(lim.notes().empty());
}

TEST_F(RothCatchup, IncompleteWagesAlreadyOverTheThresholdGiveBothNotes) {
    // first payroll paid 2025-01-20, after January 14, and hire 2020 is before its start
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status, run_type) VALUES (1, '2025-01-05', '2025-01-18', '2025-01-20', "
                  "'final', 'regular')");
    line(run(1, "2025-02-06"), 10, "med_wages=160000");
    auto lim = keeper();
    EXPECT_EQ(lim.cap("pretax_401k", "401k", 1000.0), 500.0);
    EXPECT_EQ(lim.notes(), (std::vector<std::string>{ROTH_CHECK, ROTH_REQUIRED}));
}

TEST_F(RothCatchup, TheCutHappensWithTheAutomaticStopOff) {
    set_company("ret_limit_stop = 0");
    line(run(1, "2025-01-03"), 10, "med_wages=150000.01");
    auto lim = keeper();
    EXPECT_EQ(lim.cap("pretax_401k", "401k", 1000.0), 500.0);
    EXPECT_EQ(lim.notes(), std::vector<std::string>{ROTH_REQUIRED});
    // the catch-up room stays open to Roth: 32,500 - 24,000 - 500 = 8,000
    EXPECT_EQ(lim.cap("roth_401k", "Roth", 8000.0), 8000.0);
}

TEST_F(RothCatchup, DeferralsElsewhereThisYearLowerThePreTaxRoom) {
    line(run(1, "2025-01-03"), 10, "med_wages=150000.01");
    // 24,500 - 300 elsewhere - 24,000 here = 200 pre-tax room
    set("ret_other_ytd = 300, ret_other_year = 2026");
    auto lim = keeper();
    EXPECT_EQ(lim.cap("pretax_401k", "401k", 1000.0), 200.0);
    // typed for last year they count for nothing: the pre-tax room is 500 again
    set("ret_other_ytd = 300, ret_other_year = 2025");
    auto last_year = keeper();
    EXPECT_EQ(last_year.cap("pretax_401k", "401k", 1000.0), 500.0);
}

TEST_F(RothCatchup, WithoutTheCatchUpTheRuleReadsNothing) {
    line(run(1, "2025-01-03"), 10, "med_wages=200000");
    set("ret_catchup = 'no'");
    auto lim = keeper();
    // limit 24,500 - 24,000: the plain group room, no Roth note
    EXPECT_EQ(lim.cap("pretax_401k", "401k", 1000.0), 500.0);
    EXPECT_EQ(lim.notes(), std::vector<std::string>{
                               "401(k)/403(b) elective deferral '401k' stopped at the 2026 limit "
                               "($24,500): $500.00 taken instead of $1,000.00."});
}

TEST_F(RothCatchup, APreTaxGiveBackReopensThePreTaxRoom) {
    line(run(1, "2025-01-03"), 10, "med_wages=150000.01");
    auto lim = keeper();
    EXPECT_EQ(lim.cap("pretax_401k", "First", 400.0), 400.0);
    lim.give_back("pretax_401k", 300.0); // only 100 taken
    // pre-tax room 500 - 100 = 400
    EXPECT_EQ(lim.cap("pretax_403b", "Second", 400.0), 400.0);
    EXPECT_TRUE(lim.notes().empty());
}

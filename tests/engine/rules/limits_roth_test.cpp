// The catch-up of a high earner must be Roth: last year's social security wages from this
// employer decide whether a pre-tax 401(k) may use the catch-up room.
#include <gtest/gtest.h>

#include "balances_db.hpp"
#include "engine/base/ytd.hpp"
#include "engine/rules/limits.hpp"
#include "rows.hpp"

namespace bf = tw::benefits;
using json = nlohmann::ordered_json;

namespace {

// Each test works with one employee, born 1974-06-01 and so 52 at the end of 2026, whose limit is
// 24,500 + 8,000 = 32,500. With 24,000 already taken, 500 is left under the base limit and 8,500
// under the whole limit. How much of a pre-tax 1,000 is allowed therefore shows whether the
// catch-up was open to it.
class LimitsRoth : public tw::testing::BalancesDb {
protected:
    void SetUp() override {
        BalancesDb::SetUp();
        company(1, "38-1234567");
        employee(10, 1, "123-45-6789");
        // The hire date lies before 2025, so it can't by itself explain a missing part of last
        // year. Whether the wages count as complete then rests on the pay date of the first 2025
        // payroll that each test adds.
        conn_.execute("UPDATE employees SET birth_date = '1974-06-01', hire_date = '2020-01-01', "
                      "first_name = 'Ann' WHERE id = 10");
        conn_.execute("UPDATE companies SET ret_limit_stop = 1 WHERE id = 1");
        line(run(1, "2026-01-09"), 10, "ded_401k=24000");
    }
    // Both rows are read afresh at each call, so a test must finish its inserts and updates before
    // calling this.
    bf::Limits keeper() {
        emp_ = employee_row(10);
        company_ = company_row(1);
        return bf::Limits(conn_, company_, emp_, tt_, "2026-03-06", 0,
                          [](tw::db::Connection& c, std::int64_t id, std::string_view d,
                             std::optional<std::int64_t> x, const std::vector<std::string>& f) {
                              return tw::engine::ytd_totals(c, id, d, x, f);
                          });
    }
    const json tt_ = json::parse(R"({"retirement_limits": {"elective_deferral": 24500,
        "catchup_50": 8000, "catchup_60_63": 11250, "roth_catchup_wage_threshold": 150000}})");
    tw::db::Row emp_, company_;
};

const char* const REQUIRED =
    "Roth catch-up required: prior-year FICA wages over $150,000 (IRS Notice 2025-67 / SECURE "
    "2.0). Pre-tax 401k stopped at the $24,500 base limit: $500.00 taken instead of $1,000.00. The "
    "catch-up must be Roth: add a Roth 401(k) deduction for it (W-2 box 12 AA).";

} // namespace

TEST_F(LimitsRoth, WagesAtTheThresholdKeepTheCatchUpPreTax) {
    // Paid by January 14, this payroll also makes 2025 count as wholly held, so the amount alone
    // decides. Exactly 150,000.00 isn't over the threshold.
    line(run(1, "2025-01-09"), 10, "med_wages=150000.00");
    auto lim = keeper();
    EXPECT_EQ(lim.cap("pretax_401k", "401k", 1000.0), 1000.0);
    EXPECT_TRUE(lim.notes().empty());
}

TEST_F(LimitsRoth, WagesOverTheThresholdLeaveTheCatchUpToRoth) {
    // One cent over the threshold is enough to close the catch-up to pre-tax money.
    line(run(1, "2025-01-09"), 10, "med_wages=150000.01");
    auto lim = keeper();
    EXPECT_EQ(lim.cap("pretax_401k", "401k", 1000.0), 500.0);
    EXPECT_EQ(lim.notes(), std::vector<std::string>{REQUIRED});
    // the group's catch-up room is still open to a Roth deferral
    EXPECT_EQ(lim.cap("roth_401k", "Roth", 600.0), 600.0);
    // Pre-tax and Roth amounts draw on the same group room, so 7,400 is left.
    EXPECT_EQ(*lim.room("elective").limit, 32500.0 - 24000.0 - 500.0 - 600.0);
}

TEST_F(LimitsRoth, WagesTheProgramMayNotHoldWhollyStopAtTheBaseWithOneNote) {
    // The first payroll of 2025 is paid after January 14 to someone hired in 2020, so earlier
    // wages may be missing. No wages are held for the year, so the note asks for a check and
    // doesn't say that Roth is required.
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status, run_type) VALUES (1, '2025-01-05', '2025-01-18', '2025-01-20', "
                  "'final', 'regular')");
    auto lim = keeper();
    EXPECT_EQ(lim.cap("pretax_401k", "401k", 300.0), 300.0);
    // The base room is shared across pre-tax types: 500 - 300 = 200 is left for the 403(b), and
    // nothing for the deduction after it. The second cut adds no further note.
    EXPECT_EQ(lim.cap("pretax_403b", "403b", 400.0), 200.0);
    EXPECT_EQ(lim.cap("pretax_401k", "401k b", 50.0), 0.0);
    ASSERT_EQ(lim.notes().size(), 1u);
    EXPECT_EQ(lim.notes()[0],
              "Roth catch-up check: Tallyworth doesn't have all of Ann's 2025 social security "
              "wages from you, so the pre-tax 403b stopped at the $24,500 base limit to be safe: "
              "$200.00 taken instead of $400.00. If those wages were over $150,000, the catch-up "
              "must be Roth (IRS Notice 2025-67). Enter them on the employee's page (\"Last "
              "year's social security wages from you, for Roth catch-up (age 50+)\"), or add a "
              "Roth 403(b) deduction for the catch-up.");
}

TEST_F(LimitsRoth, AFirstPayrollPaidByJanuary14HoldsTheWholeYear) {
    // January 14 itself still counts as early enough. The run has no pay lines, so the complete
    // wages are zero and the catch-up stays open to pre-tax.
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status, run_type) VALUES (1, '2025-01-01', '2025-01-13', '2025-01-14', "
                  "'final', 'regular')");
    auto lim = keeper();
    EXPECT_EQ(lim.cap("pretax_401k", "401k", 1000.0), 1000.0);
    EXPECT_TRUE(lim.notes().empty());
}

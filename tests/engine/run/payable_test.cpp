// A paycheck no check or bank file can carry is never figured into a draft nor finished: hours
// that make an infinite figure, or a net pay over the largest check, are refused with the
// employee named; and one damaged detail of a finished paycheck never stops the next payroll.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/errors.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "payroll_fixture.hpp"

namespace en = tw::engine;
using namespace payroll_test;

namespace {

class Payable : public PayrollDb {
protected:
    std::int64_t co = 0, lee = 0;
    void SetUp() override {
        PayrollDb::SetUp();
        co = company({{"feature_checks", std::int64_t{1}}});
        // Net 1,218.93 for 80 hours (line_golden_test.cpp): 1,600.00 less 98.55 federal, 99.20
        // social security, 23.20 Medicare, 55.12 Michigan, 80.00 401(k), 25.00 dues.
        lee = employee(co, hourly("Ann", "Lee"));
        insert(
            "deductions",
            {{"employee_id", lee}, {"name", "401(k)"}, {"type", "pretax_401k"}, {"percent", 5.0}});
        insert(
            "deductions",
            {{"employee_id", lee}, {"name", "Union dues"}, {"type", "posttax"}, {"amount", 25.0}});
    }
    std::string status(std::int64_t run) { return en::get_run(conn_, run)->text("status"); }
    std::int64_t lines(std::int64_t run) {
        return count("SELECT COUNT(*) AS n FROM pay_lines WHERE run_id=?", {run});
    }
    // The sentence a refusal carries, or "" when nothing was refused.
    template <class F> std::string refusal(F work) {
        try {
            work();
        } catch (const tw::UserError& e) {
            return e.what();
        }
        return "";
    }
};

const std::string TOO_LARGE =
    "Ann Lee's paycheck can't be figured: the hours, rates or amounts typed for them make a "
    "figure too large to be paid. Check what was typed for Ann Lee.";

TEST_F(Payable, HoursThatMakeAnInfinitePaycheckAreRefusedAtCalculateAndFinalize) {
    const std::int64_t run = payroll(co);
    input(run, lee, {{"hours_wk1", 1e308}});
    EXPECT_EQ(refusal([&] { en::compute_run(conn_, run); }), TOO_LARGE);
    EXPECT_EQ(lines(run), 0);
    EXPECT_EQ(refusal([&] { en::finalize_run(conn_, run); }), TOO_LARGE);
    EXPECT_EQ(status(run), "draft");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM checks", {}), 0);
    EXPECT_EQ(lines(run), 0);
}

TEST_F(Payable, ANetPayOverTheLargestCheckIsRefusedAtCalculateAndFinalize) {
    // 80 hours at 5,000,000.00 an hour: gross 400,000,000.00, far past any check after taxes.
    exec("UPDATE employees SET hourly_rate=5000000 WHERE id=?", {lee});
    const std::int64_t run = payroll(co);
    input(run, lee);
    const std::string calc = refusal([&] { en::compute_run(conn_, run); });
    EXPECT_TRUE(calc.starts_with("Ann Lee's net pay of $")) << calc;
    EXPECT_NE(calc.find(" is more than the $99,999,999.99 one paycheck can carry."),
              std::string::npos)
        << calc;
    EXPECT_EQ(lines(run), 0);
    EXPECT_EQ(refusal([&] { en::finalize_run(conn_, run); }), calc);
    EXPECT_EQ(status(run), "draft");
}

TEST_F(Payable, AStoredLineWithAnInfiniteFigureIsNeverFinished) {
    const std::int64_t run = payroll(co);
    input(run, lee);
    en::compute_run(conn_, run);
    // A figure that turns infinite after the figuring (as a line stored by an older version
    // would be) is refused where the lines are read again under the write lock.
    EXPECT_EQ(refusal([&] {
                  en::finalize_run(conn_, run, false, [&](tw::db::Connection& c) {
                      c.execute("UPDATE pay_lines SET gross=? WHERE run_id=?", {HUGE_VAL, run});
                  });
              }),
              TOO_LARGE);
    EXPECT_EQ(status(run), "draft");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM checks", {}), 0);
}

TEST_F(Payable, ADamagedDetailOfAFinishedPaycheckNeverStopsTheNextPayroll) {
    const std::int64_t first = payroll(co);
    input(first, lee);
    en::compute_run(conn_, first);
    en::finalize_run(conn_, first);
    ASSERT_EQ(status(first), "final");
    // The text an older version wrote for an infinite figure: no JSON reader takes it.
    exec("UPDATE pay_lines SET detail=? WHERE run_id=?",
         {std::string(R"({"vac_entitled": Infinity, "sick_cap": NaN})"), first});

    const std::int64_t next = payroll(
        co,
        {{"period_start", "2026-03-01"}, {"period_end", "2026-03-14"}, {"pay_date", "2026-03-20"}});
    input(next, lee);
    EXPECT_EQ(refusal([&] { en::compute_run(conn_, next); }), "");
    EXPECT_EQ(refusal([&] { en::finalize_run(conn_, next); }), "");
    EXPECT_EQ(status(next), "final");
    const auto line = conn_.query_one("SELECT gross, net FROM pay_lines WHERE run_id=?", {next});
    ASSERT_TRUE(line);
    EXPECT_DOUBLE_EQ(line->real("gross"), 1600.00);
    EXPECT_DOUBLE_EQ(line->real("net"), 1218.93);
}

} // namespace

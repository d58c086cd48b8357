// A line figured on its own reads the year to date, the orders and the other payrolls once for
// the line; the payroll's figuring reads them once for every line. Both give the same figures,
// and a line figured again after a finished paycheck changed its year sees the change.
#include <gtest/gtest.h>

#include <string>

#include "engine/leave/sick_policy.hpp"
#include "engine/line/line.hpp"
#include "engine/run/compute.hpp"
#include "payroll_fixture.hpp"
#include "store/db.hpp"
#include "taxes/tables/store.hpp"

namespace en = tw::engine;
using namespace payroll_test;

namespace {

class LineOnItsOwn : public PayrollDb {
protected:
    std::int64_t co = 0, lee = 0, run = 0;
    void SetUp() override {
        PayrollDb::SetUp();
        co = company({{"workweek_start_day", std::int64_t{0}}});
        lee = employee(co, hourly("Ann", "Lee"));
        // 10% of 1,600.00 is 160.00 wanted
        insert(
            "deductions",
            {{"employee_id", lee}, {"name", "401(k)"}, {"type", "pretax_401k"}, {"percent", 10.0}});
        // 24,400.00 of the 24,500.00 elective deferral limit of 2026 taken in January
        finished("2026-01-09", 24000.0);
        finished("2026-01-23", 400.0);
        run = payroll(co);
        input(run, lee);
    }
    void finished(const char* pay_date, double ded_401k) {
        const std::int64_t r = payroll(co, {{"period_start", "2025-12-21"},
                                            {"period_end", "2026-01-03"},
                                            {"pay_date", pay_date},
                                            {"status", "final"}});
        insert("pay_lines", {{"run_id", r},
                             {"employee_id", lee},
                             {"gross", 30000.0},
                             {"ded_401k", ded_401k},
                             {"fit_wages", 30000.0 - ded_401k},
                             {"ss_wages", 30000.0},
                             {"med_wages", 30000.0}});
    }
    // Lee's line of the draft figured on its own, as the calculator or a single line would be.
    en::PayLine alone() {
        const tw::db::Row company = *tw::db::get_company(conn_, co);
        const tw::db::Row emp = *conn_.query_one("SELECT * FROM employees WHERE id=?", {lee});
        const tw::db::Row inp = *conn_.query_one(
            "SELECT * FROM run_inputs WHERE run_id=? AND employee_id=?", {run, lee});
        const tw::db::Row pay = *conn_.query_one("SELECT * FROM payroll_runs WHERE id=?", {run});
        const tw::taxtables::TableRecord tt = tw::taxtables::table_for_date(conn_, "2026-03-06");
        const en::SickPolicy sick;
        const tw::db::Rows deductions =
            conn_.query("SELECT * FROM deductions WHERE employee_id=? ORDER BY id", {lee});
        const tw::db::Rows banks;
        const en::LineArgs args{conn_, company, emp, inp, pay, tt, sick, deductions, banks};
        return en::compute_line(args).line;
    }
    double stored(const char* column) {
        return conn_
            .query_one(std::string("SELECT ") + column +
                           " AS v FROM pay_lines WHERE run_id=? AND employee_id=?",
                       {run, lee})
            ->real("v");
    }
};

TEST_F(LineOnItsOwn, TakesWhatTheYearlyLimitLeavesAsThePayrollDoes) {
    // 80 hours at 20.00; 100.00 of the limit left
    const en::PayLine l = alone();
    EXPECT_DOUBLE_EQ(l.gross, 1600.0);
    EXPECT_DOUBLE_EQ(l.ded_401k, 100.0);
    EXPECT_DOUBLE_EQ(l.fit_wages, 1500.0);
    en::compute_run(conn_, run);
    EXPECT_DOUBLE_EQ(stored("ded_401k"), 100.0);
    EXPECT_DOUBLE_EQ(stored("fit_wages"), 1500.0);
}

TEST_F(LineOnItsOwn, FiguredAgainSeesAPaycheckFinishedSince) {
    EXPECT_DOUBLE_EQ(alone().ded_401k, 100.0);
    finished("2026-02-06", 60.0); // 40.00 left
    EXPECT_DOUBLE_EQ(alone().ded_401k, 40.0);
    en::compute_run(conn_, run);
    EXPECT_DOUBLE_EQ(stored("ded_401k"), 40.0);
    finished("2026-02-20", 40.0); // the limit reached
    EXPECT_DOUBLE_EQ(alone().ded_401k, 0.0);
    en::compute_run(conn_, run);
    EXPECT_DOUBLE_EQ(stored("ded_401k"), 0.0);
}

// Earlier lines that only the tip tax or the time bank look at: tips' tax held back on a check
// of this year is taken now, one of last year is not; last year's pay counts toward no limit
// of this year.
TEST_F(LineOnItsOwn, TakesTheYearsTipTaxHeldBackAndLeavesLastYears) {
    const std::int64_t old = payroll(co, {{"period_start", "2025-11-30"},
                                          {"period_end", "2025-12-13"},
                                          {"pay_date", "2025-12-19"},
                                          {"status", "final"}});
    // 20,000.00 deferred in 2025 and 12.00 of tip tax it held back: neither reaches 2026
    insert("pay_lines", {{"run_id", old},
                         {"employee_id", lee},
                         {"gross", 25000.0},
                         {"ded_401k", 20000.0},
                         {"tip_fit_held", 12.0}});
    const std::int64_t tips = payroll(co, {{"period_start", "2026-01-18"},
                                           {"period_end", "2026-01-31"},
                                           {"pay_date", "2026-02-06"},
                                           {"status", "final"}});
    // 30.00 held back on February 6, 7.50 of it taken since: 22.50 left to take
    insert("pay_lines", {{"run_id", tips}, {"employee_id", lee}, {"tip_fit_held", 30.0}});
    const std::int64_t took = payroll(co, {{"period_start", "2026-02-01"},
                                           {"period_end", "2026-02-14"},
                                           {"pay_date", "2026-02-20"},
                                           {"status", "final"}});
    insert("pay_lines", {{"run_id", took}, {"employee_id", lee}, {"tip_fit_carried", 7.5}});
    const en::PayLine l = alone();
    EXPECT_DOUBLE_EQ(l.ded_401k, 100.0); // 24,500.00 - 24,400.00: 2025's 20,000.00 not counted
    EXPECT_DOUBLE_EQ(l.fit_wages, 1500.0);
    EXPECT_DOUBLE_EQ(l.tip_fit_carried, 22.5);
    en::compute_run(conn_, run);
    EXPECT_DOUBLE_EQ(stored("ded_401k"), 100.0);
    EXPECT_DOUBLE_EQ(stored("tip_fit_carried"), 22.5);
    EXPECT_DOUBLE_EQ(stored("fit"), l.fit);
}

} // namespace

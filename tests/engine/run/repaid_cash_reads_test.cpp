// Wages repaid outside payroll earlier in the year come off the year to date of every later
// paycheck; a payroll's figuring reads the company's repayments once for all its lines, and a
// line figured on its own reads them once for the line, not once a round.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/corrections/records.hpp"
#include "engine/leave/sick_policy.hpp"
#include "engine/line/line.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/correct.hpp"
#include "engine/run/overpay_actions.hpp"
#include "finished_check_fixture.hpp"
#include "support/statements.hpp"

namespace en = tw::engine;
namespace c = tw::corrections;
using tw::dates::parse_date;

namespace {

// The statement that reads the repayments outside payroll of the year.
bool reads_repayments(const std::string& sql) {
    return sql.find("FROM overpayment_cash c JOIN overpayments o") != std::string::npos;
}

// Pat Lee's year: 198,000.00 paid in January, then 1,600.00 on March 6 of which 100.00 (5 hours
// at 20.00) was paid in error and repaid in cash on March 10. Her Medicare wages before the
// payroll of March 20 are 198,000.00 + 1,600.00 - 100.00 = 199,500.00, so of that check's
// 1,600.00 the 1,100.00 above 200,000.00 bear Additional Medicare: 1,100.00 x 0.9% = 9.90 (without
// the repayment counted off it would be 1,200.00 and 10.80).
class RepaidCashReads : public FinishedCheck {
protected:
    std::int64_t draft = 0;
    std::vector<std::int64_t> others;
    void SetUp() override {
        FinishedCheck::SetUp();
        const std::int64_t january = payroll(co, {{"period_start", "2026-01-04"},
                                                  {"period_end", "2026-01-17"},
                                                  {"pay_date", "2026-01-23"},
                                                  {"status", "final"}});
        insert("pay_lines", {{"run_id", january},
                             {"employee_id", emp},
                             {"gross", 198000.0},
                             {"fit_wages", 198000.0},
                             {"ss_wages", 184500.0},
                             {"med_wages", 198000.0},
                             {"state_wages", 198000.0},
                             {"futa_subject", 198000.0},
                             {"futa_wages", 7000.0},
                             {"suta_subject", 198000.0},
                             {"suta_wages", 9000.0}});
        const auto saved = en::save_correction(
            conn_, company_row(), line,
            {75.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "Typed wrong", true,
            parse_date("2026-03-09"), std::nullopt, day_worked());
        const auto op = *c::overpayment_for(conn_, saved.id);
        EXPECT_DOUBLE_EQ(op.amount, 100.00);
        c::record_cash(conn_, company_row(), op, "100", "2026-03-10", "cash");
        others = {employee(co, payroll_test::hourly("Ann", "Moss")),
                  employee(co, payroll_test::hourly("Ben", "Nash"))};
        draft = payroll(co, {{"period_start", "2026-03-01"},
                             {"period_end", "2026-03-14"},
                             {"pay_date", "2026-03-20"}});
        input(draft, emp);
        for (const auto id : others)
            input(draft, id);
    }
    double figure(const char* column) {
        return conn_
            .query_one(std::string("SELECT ") + column +
                           " AS v FROM pay_lines WHERE run_id=? AND employee_id=?",
                       {draft, emp})
            ->real("v");
    }
    // Pat's line of the draft figured on its own, as a single line would be.
    en::PayLine alone() {
        const tw::db::Row company = company_row();
        const tw::db::Row person = *conn_.query_one("SELECT * FROM employees WHERE id=?", {emp});
        const tw::db::Row inp = *conn_.query_one(
            "SELECT * FROM run_inputs WHERE run_id=? AND employee_id=?", {draft, emp});
        const tw::db::Row pay = *conn_.query_one("SELECT * FROM payroll_runs WHERE id=?", {draft});
        const tw::taxtables::TableRecord tt = tw::taxtables::table_for_date(conn_, "2026-03-20");
        const en::SickPolicy sick;
        const tw::db::Rows none;
        const en::LineArgs args{conn_, company, person, inp, pay, tt, sick, none, none};
        return en::compute_line(args).line;
    }
};

TEST_F(RepaidCashReads, APayrollReadsTheRepaymentsOnceForEveryLine) {
    const auto ran = tw::testing::statements_run(conn_, [&] { en::compute_run(conn_, draft); });
    EXPECT_EQ(std::count_if(ran.begin(), ran.end(), reads_repayments), 1);
    EXPECT_DOUBLE_EQ(figure("med_wages"), 1600.00);
    EXPECT_DOUBLE_EQ(figure("addl_med_wages"), 1100.00);
    EXPECT_DOUBLE_EQ(figure("addl_medicare"), 9.90);
}

TEST_F(RepaidCashReads, ALineOnItsOwnReadsThemOnceAndFiguresTheSame) {
    en::PayLine l;
    const auto ran = tw::testing::statements_run(conn_, [&] { l = alone(); });
    EXPECT_EQ(std::count_if(ran.begin(), ran.end(), reads_repayments), 1);
    EXPECT_DOUBLE_EQ(l.addl_med_wages, 1100.00);
    EXPECT_DOUBLE_EQ(l.addl_medicare, 9.90);
}

} // namespace

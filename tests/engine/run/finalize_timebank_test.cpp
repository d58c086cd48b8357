// Finishing payrolls that pay out one employee's time bank: what another finalize (or a void)
// took from the bank between the figuring and the finish is seen under the write lock, so the
// same money is never paid twice.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/errors.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "payroll_fixture.hpp"

namespace en = tw::engine;
using namespace payroll_test;

namespace {

const std::string REFUSED =
    "Not finalized: Ann Lee's time bank changed while this payroll was being finalized and now "
    "holds $0.00, less than the $300.00 this payroll would pay out of it; the payroll was figured "
    "again, so review it and click Finalize again.";

class FinalizeTimeBank : public PayrollDb {
protected:
    std::int64_t co = 0, ann = 0, saved = 0, first = 0, second = 0;

    void SetUp() override {
        PayrollDb::SetUp();
        co = company();
        ann = employee(co, hourly("Ann", "Lee"));
        // $300 put in (15 hours at $20) on a payroll finished in January
        saved = payroll(co, {{"period_start", "2026-01-18"},
                             {"period_end", "2026-01-31"},
                             {"pay_date", "2026-02-06"},
                             {"status", "final"}});
        insert("pay_lines", {{"run_id", saved},
                             {"employee_id", ann},
                             {"tb_in", 300.0},
                             {"tb_in_rate", 20.0},
                             {"tb_in_hours", 15.0}});
        // two drafts of the next two fortnights, each asked to pay out the whole bank
        first = payroll(co);
        second = payroll(co, {{"period_start", "2026-03-01"},
                              {"period_end", "2026-03-14"},
                              {"pay_date", "2026-03-20"}});
        for (auto run : {first, second}) {
            input(run, ann, {{"tb_take_all", std::int64_t{1}}});
            en::compute_run(conn_, run);
            EXPECT_EQ(tb_out(conn_, run), 300.0);
        }
    }

    static double tb_out(tw::db::Connection& c, std::int64_t run) {
        return c
            .query_one("SELECT COALESCE(SUM(tb_out), 0) AS t FROM pay_lines WHERE run_id=?", {run})
            ->real("t");
    }
    std::string status(std::int64_t run) { return en::get_run(conn_, run)->text("status"); }
    // Every dollar the finished payrolls paid out of the bank.
    double paid_out() {
        return conn_
            .query_one("SELECT COALESCE(SUM(pl.tb_out), 0) AS t FROM pay_lines pl JOIN "
                       "payroll_runs r ON r.id=pl.run_id WHERE r.status='final'")
            ->real("t");
    }
    // Finalizes the second draft while `meanwhile` runs on another connection after its figuring,
    // before its finish; answers the refusal ("" when it finished).
    std::string finalize_second_while(const std::function<void(tw::db::Connection&)>& meanwhile) {
        try {
            en::finalize_run(conn_, second, false, [&](tw::db::Connection&) {
                auto other = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
                meanwhile(other);
                other.close();
            });
        } catch (const tw::UserError& e) {
            return e.what();
        }
        return "";
    }
};

} // namespace

TEST_F(FinalizeTimeBank, AnotherPayrollFinishedMeanwhileTookTheBank) {
    const auto refused =
        finalize_second_while([&](tw::db::Connection& other) { en::finalize_run(other, first); });
    EXPECT_EQ(refused, REFUSED);
    EXPECT_EQ(status(first), "final");
    EXPECT_EQ(status(second), "draft");
    EXPECT_EQ(paid_out(), 300.0);
    // figured again: the page shows the empty bank
    EXPECT_EQ(tb_out(conn_, second), 0.0);
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_EQ(finalize_second_while([](tw::db::Connection&) {}), "");
    EXPECT_EQ(paid_out(), 300.0);
}

TEST_F(FinalizeTimeBank, ThePayrollThatPutTheMoneyInWasVoidedMeanwhile) {
    const auto refused = finalize_second_while([&](tw::db::Connection& other) {
        other.execute("UPDATE payroll_runs SET status='void' WHERE id=?", {saved});
        other.commit();
    });
    EXPECT_EQ(refused, REFUSED);
    EXPECT_EQ(status(second), "draft");
    EXPECT_EQ(paid_out(), 0.0);
}

TEST_F(FinalizeTimeBank, APayoutStillInTheBankIsFinished) {
    // another payroll put more in meanwhile: nothing of this payout was spent
    EXPECT_EQ(finalize_second_while([&](tw::db::Connection& other) {
                  other.execute("UPDATE pay_lines SET tb_in=50, tb_out=0 WHERE run_id=?", {first});
                  other.execute("UPDATE payroll_runs SET status='final' WHERE id=?", {first});
                  other.commit();
              }),
              "");
    EXPECT_EQ(status(second), "final");
    EXPECT_EQ(paid_out(), 300.0);
}

// Two windows finish the two payrolls at once, each on its own connection, both having figured
// the full bank: one pays it out, the other is refused under the write lock.
TEST_F(FinalizeTimeBank, TwoFinalizesAtOncePayTheBankOutOnce) {
    const std::int64_t runs[2] = {first, second};
    std::string errors[2];
    double figured[2] = {-1, -1};
    std::atomic<int> at_finish{0};
    std::thread windows[2];
    for (int i = 0; i < 2; ++i)
        windows[i] = std::thread([&, i] {
            auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
            try {
                en::finalize_run(mine, runs[i], false, [&](tw::db::Connection& c) {
                    figured[i] = tb_out(c, runs[i]);
                    // both figured before either finishes (a stalled partner lets it go on)
                    ++at_finish;
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    while (at_finish < 2 && std::chrono::steady_clock::now() < until)
                        std::this_thread::yield();
                });
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
            mine.close();
        });
    for (auto& w : windows)
        w.join();
    EXPECT_EQ(figured[0], 300.0);
    EXPECT_EQ(figured[1], 300.0);
    EXPECT_EQ(at_finish, 2);
    EXPECT_EQ((errors[0].empty() ? 1 : 0) + (errors[1].empty() ? 1 : 0), 1)
        << errors[0] << " | " << errors[1];
    for (int i = 0; i < 2; ++i)
        if (!errors[i].empty()) {
            EXPECT_EQ(errors[i], REFUSED);
            EXPECT_EQ(status(runs[i]), "draft");
            EXPECT_EQ(tb_out(conn_, runs[i]), 0.0);
        } else {
            EXPECT_EQ(status(runs[i]), "final");
        }
    EXPECT_EQ(paid_out(), 300.0);
}

// The check under the write lock holds a payout to what the paycheck itself may pay: the bank as
// of its pay date, not money put in by a payroll paid later.
TEST_F(FinalizeTimeBank, MoneyPutInOnALaterPayDateIsNotPaidOutEarlier) {
    const auto refused = finalize_second_while([&](tw::db::Connection& other) {
        // Meanwhile March 6 pays out $100 and April 3 puts $100 in: $300 - $100 = $200 is in
        // the bank on March 20; over every payroll it is $300 - $100 + $100 = $300 again.
        other.execute("UPDATE pay_lines SET tb_out=100, tb_out_hours=5 WHERE run_id=?", {first});
        other.execute("UPDATE payroll_runs SET status='final' WHERE id=?", {first});
        other.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "pay_group_id, status) VALUES (?, '2026-03-15', '2026-03-28', '2026-04-03', "
                      "0, 'final')",
                      {co});
        other.execute("INSERT INTO pay_lines (run_id, employee_id, tb_in, tb_in_rate, tb_in_hours) "
                      "VALUES (?, ?, 100, 20, 5)",
                      {other.last_insert_rowid(), ann});
        other.commit();
    });
    EXPECT_EQ(refused,
              "Not finalized: Ann Lee's time bank changed while this payroll was being finalized "
              "and now holds $200.00, less than the $300.00 this payroll would pay out of it; the "
              "payroll was figured again, so review it and click Finalize again.");
    EXPECT_EQ(status(second), "draft");
    EXPECT_EQ(tb_out(conn_, second), 200.0);
    EXPECT_EQ(finalize_second_while([](tw::db::Connection&) {}), "");
    // $100 on March 6 and $200 on March 20; the April deposit stays in the bank
    EXPECT_EQ(paid_out(), 300.0);
}

// A refused payout leaves lines that may still hold it (the figuring after the refusal can fail
// too): the next Finalize figures them again inside its claim and pays only what the bank holds.
TEST_F(FinalizeTimeBank, StaleLinesLeftByARefusalAreFiguredAgainWhenFinishing) {
    const struct {
        const char* what;
        double first_out; // what the first payroll pays out of the $300 meanwhile
        double second_out;
    } cases[] = {
        {"the whole bank taken meanwhile: $300 - $300 = $0 left", 300.0, 0.0},
        {"$120 taken meanwhile: $300 - $120 = $180 left", 120.0, 180.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto run : {first, second}) {
            exec("UPDATE payroll_runs SET status='draft' WHERE id=?", {run});
            en::compute_run(conn_, run);
        }
        const auto refused = finalize_second_while([&](tw::db::Connection& other) {
            other.execute("UPDATE pay_lines SET tb_out=? WHERE run_id=?", {c.first_out, first});
            other.execute("UPDATE payroll_runs SET status='final' WHERE id=?", {first});
            other.commit();
        });
        EXPECT_NE(refused, "");
        EXPECT_EQ(status(second), "draft");
        // as if the figuring after the refusal had not run: the line still pays out all $300
        exec("UPDATE pay_lines SET tb_out=300 WHERE run_id=?", {second});
        EXPECT_EQ(finalize_second_while([](tw::db::Connection&) {}), "");
        EXPECT_EQ(tb_out(conn_, second), c.second_out);
        EXPECT_EQ(paid_out(), 300.0);
    }
}

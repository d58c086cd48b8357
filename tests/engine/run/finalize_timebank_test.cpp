// Finishing payrolls that pay out one employee's time bank: a finalize figures under the write
// lock that makes it final, so what another finalize (or a void) took from the bank before it is
// seen, and the same money is never paid twice.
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
#include "store/transaction.hpp"
#include "support/test_thread.hpp"

namespace en = tw::engine;
using namespace payroll_test;

namespace {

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
    // Finalizes the second draft while another connection holds the write lock and makes the
    // changes of `meanwhile` (which must not commit them itself); answers the refusal ("" when
    // it finished). The finalize waits for the lock, then figures with those changes.
    std::string finalize_second_while(const std::function<void(tw::db::Connection&)>& meanwhile) {
        std::atomic<bool> holding{false};
        tw::testing::TestThread other([&] {
            auto c = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
            {
                tw::db::Transaction tx(c);
                holding = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                meanwhile(c);
                tx.commit();
            }
            c.close();
        });
        while (!holding)
            std::this_thread::yield();
        std::string refused;
        try {
            en::finalize_run(conn_, second);
        } catch (const tw::UserError& e) {
            refused = e.what();
        }
        other.join();
        return refused;
    }
};

} // namespace

TEST_F(FinalizeTimeBank, AnotherPayrollFinishedFirstLeavesNothingToPayOut) {
    auto other = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
    en::finalize_run(other, first);
    other.close();
    EXPECT_EQ(finalize_second_while([](tw::db::Connection&) {}), "");
    EXPECT_EQ(status(first), "final");
    EXPECT_EQ(status(second), "final");
    EXPECT_EQ(tb_out(conn_, second), 0.0);
    EXPECT_EQ(paid_out(), 300.0);
    EXPECT_FALSE(conn_.in_transaction());
}

// What another window changes while this finalize waits for the lock is what it pays from.
TEST_F(FinalizeTimeBank, WhatChangedWhileWaitingForTheLockIsWhatItPays) {
    const struct {
        const char* what;
        std::function<void(tw::db::Connection&)> meanwhile;
        double second_out;
        double paid_out;
    } cases[] = {
        {"the payroll that put the money in was voided: nothing to pay out",
         [&](tw::db::Connection& c) {
             c.execute("UPDATE payroll_runs SET status='void' WHERE id=?", {saved});
         },
         0.0, 0.0},
        {"another payroll put $50 more in: all $350 paid out",
         [&](tw::db::Connection& c) {
             c.execute("UPDATE pay_lines SET tb_in=50, tb_out=0 WHERE run_id=?", {first});
             c.execute("UPDATE payroll_runs SET status='final' WHERE id=?", {first});
         },
         350.0, 350.0},
        // March 6 pays out $100 and April 3 puts $100 in: $300 - $100 = $200 is in the bank on
        // March 20 (the bank as of the pay date, not money put in by a payroll paid later).
        {"$100 out on March 6, $100 in on April 3: $200 paid on March 20",
         [&](tw::db::Connection& c) {
             c.execute("UPDATE pay_lines SET tb_out=100, tb_out_hours=5 WHERE run_id=?", {first});
             c.execute("UPDATE payroll_runs SET status='final' WHERE id=?", {first});
             c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                       "pay_group_id, status) VALUES (?, '2026-03-15', '2026-03-28', "
                       "'2026-04-03', 0, 'final')",
                       {co});
             c.execute("INSERT INTO pay_lines (run_id, employee_id, tb_in, tb_in_rate, "
                       "tb_in_hours) VALUES (?, ?, 100, 20, 5)",
                       {c.last_insert_rowid(), ann});
         },
         200.0, 300.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("UPDATE payroll_runs SET status='final' WHERE id=?", {saved});
        exec("DELETE FROM pay_lines WHERE run_id IN (SELECT id FROM payroll_runs WHERE "
             "pay_date='2026-04-03')");
        exec("DELETE FROM payroll_runs WHERE pay_date='2026-04-03'");
        exec("UPDATE payroll_runs SET status='draft', finalized_at=NULL WHERE id IN (?, ?)",
             {first, second});
        for (auto run : {first, second}) {
            en::compute_run(conn_, run);
            EXPECT_EQ(tb_out(conn_, run), 300.0);
        }
        EXPECT_EQ(finalize_second_while(c.meanwhile), "");
        EXPECT_EQ(status(second), "final");
        EXPECT_EQ(tb_out(conn_, second), c.second_out);
        EXPECT_EQ(paid_out(), c.paid_out);
    }
}

// Two windows finish the two payrolls at once, each on its own connection: the second figures
// only once the first is final, so the bank is paid out once.
TEST_F(FinalizeTimeBank, TwoFinalizesAtOncePayTheBankOutOnce) {
    const std::int64_t runs[2] = {first, second};
    std::string errors[2];
    double figured[2] = {-1, -1};
    std::atomic<int> at_finish{0};
    tw::testing::TestThread windows[2];
    for (int i = 0; i < 2; ++i)
        windows[i] = tw::testing::TestThread([&, i] {
            auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
            try {
                en::finalize_run(mine, runs[i], false, [&](tw::db::Connection& c) {
                    figured[i] = tb_out(c, runs[i]);
                    // The first waits a while for the other to figure too: were the figuring
                    // outside the lock, both would have figured the full bank.
                    ++at_finish;
                    const auto until =
                        std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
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
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");
    EXPECT_EQ(at_finish, 2);
    // One paid the full bank out, the other found it empty.
    EXPECT_EQ(figured[0] + figured[1], 300.0);
    EXPECT_TRUE(figured[0] == 0.0 || figured[1] == 0.0) << figured[0] << " " << figured[1];
    EXPECT_EQ(status(first), "final");
    EXPECT_EQ(status(second), "final");
    EXPECT_EQ(paid_out(), 300.0);
}

// Lines that still hold a payout the bank no longer has (figured before another payroll took
// it) are figured again inside the finalize, which pays only what the bank holds.
TEST_F(FinalizeTimeBank, StaleLinesAreFiguredAgainWhenFinishing) {
    const struct {
        const char* what;
        double first_out; // what the first payroll paid out of the $300 before
        double second_out;
    } cases[] = {
        {"the whole bank taken before: $300 - $300 = $0 left", 300.0, 0.0},
        {"$120 taken before: $300 - $120 = $180 left", 120.0, 180.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto run : {first, second}) {
            exec("UPDATE payroll_runs SET status='draft', finalized_at=NULL WHERE id=?", {run});
            en::compute_run(conn_, run);
        }
        exec("UPDATE pay_lines SET tb_out=? WHERE run_id=?", {c.first_out, first});
        exec("UPDATE payroll_runs SET status='final' WHERE id=?", {first});
        // the second's line as figured before: it still pays out all $300
        EXPECT_EQ(tb_out(conn_, second), 300.0);
        EXPECT_EQ(finalize_second_while([](tw::db::Connection&) {}), "");
        EXPECT_EQ(tb_out(conn_, second), c.second_out);
        EXPECT_EQ(paid_out(), 300.0);
    }
}

// One finished paycheck to correct: Pat Lee, hourly at 20.00, paid 80 hours (1,600.00) on
// March 6, 2026 for February 15 to 28.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "payroll_fixture.hpp"
#include "support/test_thread.hpp"

class FinishedCheck : public payroll_test::PayrollDb {
protected:
    void SetUp() override {
        PayrollDb::SetUp();
        co = company();
        emp = employee(co, payroll_test::hourly("Pat", "Lee"));
        first = payroll(co);
        input(first, emp);
        tw::engine::compute_run(conn_, first);
        tw::engine::finalize_run(conn_, first, true);
        line = conn_.query_one("SELECT id FROM pay_lines WHERE run_id=?", {first})->integer("id");
    }
    tw::db::Row company_row() {
        return *conn_.query_one("SELECT * FROM companies WHERE id=?", {co});
    }
    // The first day of the finished check's pay period: the day a correction's added hours were
    // worked, where a test doesn't care which.
    tw::dates::Date day_worked() {
        return tw::dates::parse_date(
            conn_.query_one("SELECT period_start FROM payroll_runs WHERE id=?", {first})
                ->text("period_start")
                .substr(0, 10));
    }
    // Finalizes the draft on a connection of its own while `act` runs on another at the same
    // moment; in even rounds the finalize waits `head_start_ms`, so the action goes first and
    // both orders are met. The finalize must go through; answers what the action answered, or
    // its refusal's sentence.
    std::string
    race_finalize(std::int64_t draft, int round, int head_start_ms,
                  const std::function<std::string(tw::db::Connection&, const tw::db::Row&)>& act) {
        std::atomic<int> ready{0};
        std::string finalized, acted;
        tw::testing::TestThread finalize([&] {
            auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
            ++ready;
            while (ready < 2) {
            }
            if (round % 2 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(head_start_ms));
            try {
                tw::engine::finalize_run(mine, draft, true);
            } catch (const std::exception& e) {
                finalized = e.what();
            }
            mine.close();
        });
        tw::testing::TestThread acting([&] {
            auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
            const auto company = *mine.query_one("SELECT * FROM companies WHERE id=?", {co});
            ++ready;
            while (ready < 2) {
            }
            try {
                acted = act(mine, company);
            } catch (const tw::UserError& e) {
                acted = e.what();
            } catch (const std::exception& e) {
                acted = std::string("unexpected: ") + e.what();
            }
            mine.close();
        });
        finalize.join();
        acting.join();
        EXPECT_EQ(finalized, "") << round;
        return acted;
    }
    // Runs `act(conn, company, t)` for t = 0 and 1 on two connections at the same moment;
    // answers what each refusal said, empty for the one that went through.
    std::array<std::string, 2>
    two_at_once(const std::function<void(tw::db::Connection&, const tw::db::Row&, int)>& act) {
        std::atomic<int> ready{0};
        std::array<std::string, 2> said;
        std::vector<tw::testing::TestThread> threads;
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
                const auto company = *mine.query_one("SELECT * FROM companies WHERE id=?", {co});
                ++ready;
                while (ready < 2) {
                }
                try {
                    act(mine, company, t);
                } catch (const std::exception& e) {
                    said[t] = e.what();
                }
                mine.close();
            });
        for (auto& t : threads)
            t.join();
        return said;
    }
    std::int64_t co = 0, emp = 0, first = 0, line = 0;
};

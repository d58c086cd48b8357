// A keyed test database holding finished payrolls written row by row (runs, lines, checks,
// deposits, boxes and the rows that hang off a payroll), for the tests of what happens to a
// payroll after it is finished.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "store/db.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"

namespace finished_runs {

using tw::db::Params;
using tw::db::Value;

// A finished payroll as the fixture made it: one line per employee, and each line's check when
// the payroll was paid by check.
struct Made {
    std::int64_t run = 0;
    std::vector<std::int64_t> lines;
    std::vector<std::int64_t> checks;
};

class FinishedRunsDb : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        // Many small commits: durability on disk is no part of what these tests check.
        conn_.execute("PRAGMA synchronous = OFF");
    }

    // Runs one statement and commits it; answers the new row's id.
    std::int64_t exec(const std::string& sql, const Params& params = {}) {
        conn_.execute(sql, params);
        const std::int64_t id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    // The first column of the first row as text ("(none)" without a row, "" for NULL).
    std::string text(const std::string& sql, const Params& params = {}) {
        auto r = conn_.query_one(sql, params);
        return r ? r->text(r->columns()[0]) : std::string("(none)");
    }
    std::int64_t number(const std::string& sql, const Params& params = {}) {
        auto r = conn_.query_one(sql, params);
        return r ? r->integer(r->columns()[0]) : -1;
    }
    bool is_null(const std::string& sql, const Params& params = {}) {
        auto r = conn_.query_one(sql, params);
        return r && r->is_null(r->columns()[0]);
    }
    tw::db::Row run_row(std::int64_t run_id) {
        return *conn_.query_one("SELECT * FROM payroll_runs WHERE id=?", {run_id});
    }

    // A company whose next printed check is `next_check`.
    std::int64_t company(std::int64_t next_check = 1001) {
        return exec("INSERT INTO companies (name, check_next_number) VALUES ('Acme Tool', ?)",
                    {next_check});
    }
    std::int64_t employee(std::int64_t company_id, const std::string& first,
                          const std::string& last) {
        return exec("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, ?, ?)",
                    {company_id, first, last});
    }
    // A payroll row; `id` 0 lets the database choose it.
    std::int64_t run(std::int64_t company_id, const std::string& start, const std::string& end,
                     const std::string& pay_date, const std::string& status = "final",
                     const std::string& run_type = "regular", std::int64_t id = 0) {
        return exec("INSERT INTO payroll_runs (id, company_id, period_start, period_end, pay_date, "
                    "status, run_type, finalized_at) VALUES (?, ?, ?, ?, ?, ?, ?, "
                    "CASE WHEN ? = 'draft' THEN NULL ELSE '2026-03-12 09:00:00' END)",
                    {id == 0 ? Value{} : Value{id}, company_id, start, end, pay_date, status,
                     run_type, status});
    }
    std::int64_t line(std::int64_t run_id, std::int64_t employee_id, double gross, double net) {
        return exec("INSERT INTO pay_lines (run_id, employee_id, gross, net, check_amount) "
                    "VALUES (?, ?, ?, ?, ?)",
                    {run_id, employee_id, gross, net, net});
    }
    std::int64_t check(std::int64_t company_id, std::int64_t run_id, std::int64_t line_id,
                       std::int64_t employee_id, std::int64_t number, double amount,
                       int print_count = 1, int handwritten = 0,
                       const std::string& status = "issued") {
        return exec("INSERT INTO checks (company_id, run_id, line_id, employee_id, check_number, "
                    "amount, payee, handwritten, issue_date, status, print_count) "
                    "VALUES (?, ?, ?, ?, ?, ?, 'Pat Lee', ?, '2026-03-13', ?, ?)",
                    {company_id, run_id == 0 ? Value{} : Value{run_id},
                     line_id == 0 ? Value{} : Value{line_id}, employee_id, number, amount,
                     std::int64_t{handwritten}, status, std::int64_t{print_count}});
    }
    std::int64_t deposit(std::int64_t run_id, std::int64_t line_id, double amount) {
        return exec("INSERT INTO pay_deposits (line_id, run_id, routing, account, acct_type, "
                    "amount) VALUES (?, ?, '072000326', '4400123', 'checking', ?)",
                    {line_id, run_id, amount});
    }

    // A finished payroll with a line of $1,000.00 gross, $765.43 take-home pay for each
    // employee; paid by check from `first_check` on (0: by direct deposit), printed
    // `print_count` times each.
    Made finished(std::int64_t company_id, const std::vector<std::int64_t>& employees,
                  const std::string& start, const std::string& end, const std::string& pay_date,
                  std::int64_t first_check = 0, int print_count = 0) {
        Made m;
        m.run = run(company_id, start, end, pay_date);
        for (std::size_t i = 0; i < employees.size(); ++i) {
            const std::int64_t l = line(m.run, employees[i], 1000.00, 765.43);
            m.lines.push_back(l);
            if (first_check > 0)
                m.checks.push_back(check(company_id, m.run, l, employees[i],
                                         first_check + std::int64_t(i), 765.43, print_count));
            else
                deposit(m.run, l, 765.43);
        }
        return m;
    }

    // Runs `work` while Finalize's last step of `run` holds the write lock on another connection
    // (its status set final, committed a moment later): `work` waits for the commit and sees
    // the payroll final.
    template <class Work> void while_finalize_commits(std::int64_t run, Work&& work) {
        tw::db::Connection finisher = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
        std::promise<void> locked;
        auto was_locked = locked.get_future();
        // The promise goes with the thread: should its work throw, the wait below ends at once.
        tw::testing::TestThread finish([&, locked = std::move(locked)]() mutable {
            tw::db::Transaction tx(finisher);
            EXPECT_EQ(tx.execute("UPDATE payroll_runs SET status='final' WHERE id=? AND "
                                 "status='finalizing'",
                                 {run}),
                      1);
            locked.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            tx.commit();
        });
        was_locked.wait();
        work();
        finish.join();
        finisher.close();
    }
};

} // namespace finished_runs

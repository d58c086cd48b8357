// A whole payroll of 50 and of 500 employees: BM_ComputeRun figures every line and stores it
// (what Calculate does), BM_FinalizeRun finishes a fresh draft (the lines figured again, the
// deposits, the checks and their numbers, the final status, the sick-time weeks). Both must grow
// linearly with the number of employees; hundreds of employees take well under a second.
// BM_ComputeRunFloor is what figuring can't go below: its reads and writes without the figuring.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "store/db.hpp"
#include "store/transaction.hpp"
#include "store/vault.hpp"
#include "taxes/tables/store.hpp"

namespace {

struct Company {
    std::filesystem::path dir;
    std::string db;
    tw::db::Connection conn;
    std::int64_t id = 0;
    int employees = 0;

    explicit Company(int n) : employees(n) {
        char pattern[] = "/tmp/tw-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        db = (dir / "payroll.db").string();
        conn = tw::db::connect(db, std::string(32, '\x5a'));
        tw::vault::set_key(db, std::string(32, '\x5a')); // bank numbers are sealed with it
        tw::db::init_db(conn);
        tw::taxtables::install_bundled(conn, TW_SOURCE_DIR "/tax_tables");
        conn.execute("INSERT INTO companies (name, pay_frequency, feature_checks, "
                     "feature_direct_deposit) VALUES ('Acme', 'biweekly', 1, 1)");
        id = conn.last_insert_rowid();
        for (int i = 0; i < n; ++i) {
            // Two in three hourly by check with a 401(k) and union dues; one in three salaried,
            // paid into two bank accounts, with a health premium.
            const bool salaried = i % 3 == 2;
            conn.execute("INSERT INTO employees (company_id, first_name, last_name, pay_type, "
                         "hourly_rate, salary_per_period, w4_version, filing_status, "
                         "mi_exemptions, hire_date) VALUES (?, 'Pat', ?, ?, 21.5, 2400, "
                         "'2020', 'single', 1, '2020-01-06')",
                         {id, "Lee" + std::to_string(i), salaried ? "salary_exempt" : "hourly"});
            const std::int64_t emp = conn.last_insert_rowid();
            if (salaried) {
                conn.execute("INSERT INTO deductions (employee_id, name, type, amount) VALUES "
                             "(?, 'Health', 'pretax_125', 85)",
                             {emp});
                conn.execute("INSERT INTO bank_accounts (employee_id, routing, account, "
                             "split_type, split_value, priority, prenote_status) VALUES "
                             "(?, '072000805', '55501234', 'amount', 300, 1, 'none')",
                             {emp});
                conn.execute("INSERT INTO bank_accounts (employee_id, routing, account, "
                             "priority, prenote_status) VALUES "
                             "(?, '072000326', '987654321', 2, 'none')",
                             {emp});
            } else {
                conn.execute("INSERT INTO deductions (employee_id, name, type, percent) VALUES "
                             "(?, '401(k)', 'pretax_401k', 4)",
                             {emp});
                conn.execute("INSERT INTO deductions (employee_id, name, type, amount) VALUES "
                             "(?, 'Union dues', 'posttax', 22)",
                             {emp});
            }
        }
        conn.commit();
    }
    ~Company() {
        conn.close();
        tw::vault::forget(db);
        std::filesystem::remove_all(dir);
    }

    // A draft for the fortnight with everyone on it, 40 hours a week and a little overtime.
    std::int64_t draft() {
        conn.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                     "pay_group_id) VALUES (?, '2026-03-01', '2026-03-14', '2026-03-20', 0)",
                     {id});
        const std::int64_t run = conn.last_insert_rowid();
        conn.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2) "
                     "SELECT ?, id, 40, 42.5 FROM employees WHERE company_id=?",
                     {run, id});
        conn.commit();
        return run;
    }
    void remove(std::int64_t run) {
        conn.execute("DELETE FROM payroll_runs WHERE id=?", {run});
        conn.commit();
    }
};

void BM_ComputeRun(benchmark::State& state) {
    Company c(static_cast<int>(state.range(0)));
    const std::int64_t run = c.draft();
    for (auto _ : state)
        tw::engine::compute_run(c.conn, run);
    state.SetComplexityN(state.range(0));
    state.counters["per_line"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_ComputeRun)
    ->Arg(50)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Every statement one compute_run of the draft runs, in order, with its values written in.
std::vector<std::string> statements_of_compute(Company& c, std::int64_t run) {
    std::vector<std::string> out;
    sqlite3_trace_v2(
        c.conn.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* ctx, void* p, void*) -> int {
            char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p));
            if (sql && std::strncmp(sql, "--", 2) != 0) // not a trigger's own statements
                static_cast<std::vector<std::string>*>(ctx)->emplace_back(sql);
            sqlite3_free(sql);
            return 0;
        },
        &out);
    tw::engine::compute_run(c.conn, run);
    sqlite3_trace_v2(c.conn.handle(), 0, nullptr, nullptr);
    return out;
}

bool starts_with(const std::string& sql, std::string_view word) {
    return sql.size() >= word.size() &&
           std::equal(word.begin(), word.end(), sql.begin(), [](char a, char b) {
               return a == std::toupper(static_cast<unsigned char>(b));
           });
}

// The floor under BM_ComputeRun: the same reads and the same writes of the same lines in one
// write transaction, replayed from a figuring of the draft (each statement prepared beforehand,
// every column of every row read), with no computation between them.
void BM_ComputeRunFloor(benchmark::State& state) {
    Company c(static_cast<int>(state.range(0)));
    const std::int64_t run = c.draft();
    std::vector<sqlite3_stmt*> kept;
    std::size_t reads = 0;
    for (const auto& sql : statements_of_compute(c, run)) {
        const bool read =
            starts_with(sql, "SELECT") || starts_with(sql, "WITH") || starts_with(sql, "PRAGMA");
        if (!read && !starts_with(sql, "INSERT") && !starts_with(sql, "UPDATE") &&
            !starts_with(sql, "DELETE"))
            continue;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(c.conn.handle(), sql.c_str(), -1, &st, nullptr) == SQLITE_OK && st)
            kept.push_back(st);
        reads += read ? 1 : 0;
    }
    for (auto _ : state) {
        tw::db::Transaction tx(c.conn);
        for (sqlite3_stmt* st : kept) {
            while (sqlite3_step(st) == SQLITE_ROW)
                for (int i = 0, n = sqlite3_column_count(st); i < n; ++i)
                    benchmark::DoNotOptimize(sqlite3_column_value(st, i));
            sqlite3_reset(st);
        }
        tx.commit();
    }
    for (sqlite3_stmt* st : kept)
        sqlite3_finalize(st);
    state.counters["reads"] = static_cast<double>(reads);
    state.counters["per_line"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_ComputeRunFloor)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_FinalizeRun(benchmark::State& state) {
    Company c(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t run = c.draft();
        state.ResumeTiming();
        tw::engine::finalize_run(c.conn, run);
        state.PauseTiming();
        c.remove(run);
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FinalizeRun)
    ->Arg(50)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();

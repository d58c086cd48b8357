// A year's withholding summary of a company of 200 employees paid every other week (26
// finished payrolls, 5,200 paychecks, each listed with its check number): the whole report.
#include "output/report_summary.hpp"
#include "store/db.hpp"
#include "store/protect.hpp"
#include "store/vault.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>

namespace {

struct Year {
    std::filesystem::path dir;
    std::string db;
    std::int64_t cid = 0;
    Year() {
        char pattern[] = "/tmp/tw-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        db = (dir / "payroll.db").string();
        tw::protect::setup(db, "correct horse battery");
        auto conn = tw::db::connect(db);
        conn.execute("INSERT INTO companies (name) VALUES ('Acme')");
        cid = conn.last_insert_rowid();
        std::vector<std::int64_t> people;
        for (int i = 0; i < 200; ++i) {
            conn.execute(
                "INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES "
                "(?, 'Pat', ?, ?)",
                {cid, fmt::format("Worker{:03d}", i), fmt::format("123-45-{:04d}", i + 1)});
            people.push_back(conn.last_insert_rowid());
        }
        std::int64_t number = 1000;
        for (int k = 0; k < 26; ++k) {
            const std::string pay = fmt::format("2026-{:02d}-{:02d}", k / 2 + 1, k % 2 ? 20 : 6);
            conn.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                         "pay_date, status, run_type) VALUES (?, ?, ?, ?, 'final', 'regular')",
                         {cid, pay, pay, pay});
            const auto run = conn.last_insert_rowid();
            for (std::int64_t e : people) {
                conn.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, "
                             "ss_wages, med_wages, fit, ss, medicare, mi_tax, net, er_ss, "
                             "er_medicare, futa, suta, ded_401k, check_amount, city_name, "
                             "city_wages, city_tax) VALUES (?, ?, 2000, 1900, 2000, 2000, "
                             "144.15, 124, 29, 71.27, 1531.58, 124, 29, 12, 54, 100, 1531.58, "
                             "'Detroit', 2000, 48)",
                             {run, e});
                conn.execute("INSERT INTO checks (company_id, run_id, line_id, employee_id, "
                             "check_number, amount) VALUES (?, ?, ?, ?, ?, 1531.58)",
                             {cid, run, conn.last_insert_rowid(), e, number++});
            }
        }
        conn.commit();
    }
    ~Year() {
        tw::vault::forget(db);
        std::filesystem::remove_all(dir);
    }
};

Year& year() {
    static Year y;
    return y;
}

void BM_YearSummary(benchmark::State& state) {
    Year& y = year();
    auto conn = tw::db::connect(y.db);
    const auto company = conn.query("SELECT * FROM companies WHERE id = ?", {y.cid}).at(0);
    for (auto _ : state) {
        auto r = tw::reports::withholding_summary(conn, company, "2026-01-01", "2026-12-31",
                                                  "Year 2026");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_YearSummary)->Unit(benchmark::kMillisecond);

// The last section alone: every paycheck of the year with its check number.
void BM_YearPaycheckList(benchmark::State& state) {
    Year& y = year();
    auto conn = tw::db::connect(y.db);
    const auto company = conn.query("SELECT * FROM companies WHERE id = ?", {y.cid}).at(0);
    for (auto _ : state) {
        tw::reports::Report r;
        tw::reports::paycheck_rows(conn, company, "2026-01-01", "2026-12-31", r);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_YearPaycheckList)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

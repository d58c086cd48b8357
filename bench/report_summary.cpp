// A year's withholding summary of a company of 200 employees paid every other week (26
// finished payrolls, 5,200 paychecks, each listed with its check number): the whole report.
#include "output/reports/summary.hpp"
#include "report_company.hpp"

#include <benchmark/benchmark.h>

namespace {

using Year = tw::bench::ReportCompany;

// Built on the first call and kept for the rest of the process. Google Benchmark may call a
// benchmark function several times while it settles the iteration count, and both benchmarks read
// the same company, so the inserts run only once.
Year& year() {
    static Year y("INSERT INTO companies (name) VALUES ('Acme')", [](tw::db::Connection& conn,
                                                                     const Year& c) {
        // Counts on across payrolls instead of restarting in each, so no two checks share a
        // number: with 200 employees the first payroll takes 1000 to 1199 and the last one ends at
        // 6199.
        std::int64_t number = 1000;
        for (int k = 0; k < 26; ++k) {
            const std::string pay = tw::bench::biweekly_pay_date(k);
            const auto run = c.add_run(conn, pay, pay, pay);
            for (std::int64_t e : c.people) {
                conn.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, "
                             "ss_wages, med_wages, fit, ss, medicare, mi_tax, net, er_ss, "
                             "er_medicare, futa, suta, ded_401k, check_amount, city_name, "
                             "city_wages, city_tax) VALUES (?, ?, 2000, 1900, 2000, 2000, "
                             "144.15, 124, 29, 71.27, 1531.58, 124, 29, 12, 54, 100, "
                             "1531.58, 'Detroit', 2000, 48)",
                             {run, e});
                // The row id is read while the arguments are built, before this insert runs, so it
                // is still the pay line's. Another insert placed between the two statements would
                // tie the check to the wrong row.
                conn.execute("INSERT INTO checks (company_id, run_id, line_id, employee_id, "
                             "check_number, amount) VALUES (?, ?, ?, ?, ?, 1531.58)",
                             {c.cid, run, conn.last_insert_rowid(), e, number++});
            }
        }
    });
    return y;
}

void BM_YearSummary(benchmark::State& state) {
    // The company, the connection and the company row are ready before the loop starts, so only
    // the report is timed.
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
        // A new report for each pass, so none starts with rows left by the pass before.
        tw::reports::Report r;
        tw::reports::paycheck_rows(conn, company, "2026-01-01", "2026-12-31", r);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_YearPaycheckList)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// The depositor status of a year for an employer of 200 employees paid weekly for three years
// (2024 to 2026, 157 finished payrolls, 31,400 lines), kept monthly by a small lookback, so the
// status walks back through every year of pay and works the next-day rule of each year before
// forward again; and the next-day paydays of the last year, which start on that status.
#include "output/taxpay/taxpay.hpp"
#include "report_company.hpp"
#include "taxes/tables/store.hpp"

#include <benchmark/benchmark.h>

namespace {

using Employer = tw::bench::ReportCompany;

Employer& employer() {
    static Employer e(
        "INSERT INTO companies (name, ein, depositor_schedule) VALUES ('Acme', '38-1234567', "
        "'monthly')",
        [](tw::db::Connection& conn, const Employer& c) {
            tw::taxtables::install_bundled(conn, TW_SOURCE_DIR "/tax_tables");
            // Every Friday from 2024-01-05 to 2026-12-25, each paying the week before; 3.00 of
            // Form 941 tax a line keeps each lookback under $50,000.
            const auto first = std::chrono::sys_days{std::chrono::year{2024} / 1 / 5};
            for (int k = 0; k < 157; ++k) {
                const auto day = first + std::chrono::days{7 * k};
                const auto run =
                    c.add_run(conn, tw::dates::iso(day - std::chrono::days{12}),
                              tw::dates::iso(day - std::chrono::days{6}), tw::dates::iso(day));
                for (std::int64_t p : c.people)
                    conn.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, "
                                 "ss_wages, med_wages, fit, ss, medicare, er_ss, er_medicare) "
                                 "VALUES (?, ?, 20, 20, 20, 20, 0.10, 1.24, 0.29, 1.24, 0.13)",
                                 {run, p});
            }
        });
    return e;
}

void BM_DepositorStatusOfAYear(benchmark::State& state) {
    Employer& e = employer();
    auto conn = tw::db::connect(e.db);
    const auto company = *tw::db::get_company(conn, e.cid);
    for (auto _ : state) {
        bool semi = tw::taxpay::is_semiweekly_for_year(conn, company, 2027);
        benchmark::DoNotOptimize(semi);
    }
}
BENCHMARK(BM_DepositorStatusOfAYear)->Unit(benchmark::kMillisecond);

void BM_NextDayPaydaysOfAYear(benchmark::State& state) {
    Employer& e = employer();
    auto conn = tw::db::connect(e.db);
    const auto company = *tw::db::get_company(conn, e.cid);
    for (auto _ : state) {
        auto t = tw::taxpay::next_day_triggers(conn, company, 2026);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_NextDayPaydaysOfAYear)->Unit(benchmark::kMillisecond);

// The lookback test alone, of which the status above makes one per year it walks.
void BM_LookbackOfAYear(benchmark::State& state) {
    Employer& e = employer();
    auto conn = tw::db::connect(e.db);
    const auto company = *tw::db::get_company(conn, e.cid);
    for (auto _ : state) {
        auto t = tw::taxpay::lookback_semiweekly(conn, company, 2026);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_LookbackOfAYear)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();

// A year's pay-line totals of a company of 200 employees paid every other week (26 finished
// payrolls, 5,200 lines): the whole year in one record, by month, and per employee. Every
// report and worksheet of a period starts from these.
#include "output/figures/totals.hpp"
#include "report_company.hpp"

#include <benchmark/benchmark.h>

namespace {

using Year = tw::bench::ReportCompany;

// The first benchmark to run pays for building the company, outside its timed loop; the other two
// then read the same rows. None of the three writes to it, so their order doesn't matter.
Year& year() {
    static Year y("INSERT INTO companies (name) VALUES ('Acme')", [](tw::db::Connection& conn,
                                                                     const Year& c) {
        for (int k = 0; k < 26; ++k) {
            const std::string pay = tw::bench::biweekly_pay_date(k);
            // One date serves as period start, period end and pay date, so a payroll can't
            // straddle two months or two years whichever of the dates a query goes by.
            const auto run = c.add_run(conn, pay, pay, pay);
            for (std::int64_t e : c.people)
                conn.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, "
                             "ss_wages, med_wages, fit, ss, medicare, mi_tax, net, er_ss, "
                             "er_medicare, city_name, city_wages, city_tax) VALUES (?, ?, "
                             "2000, 1900, 2000, 2000, 144.15, 124, 29, 71.27, 1531.58, 124, "
                             "29, 'Detroit', 2000, 48)",
                             {run, e});
        }
    });
    return y;
}

void BM_YearTotals(benchmark::State& state) {
    Year& y = year();
    auto conn = tw::db::connect(y.db);
    for (auto _ : state) {
        // All 5,200 lines fall into one record here: at 2,000 each, the gross comes to 10,400,000.
        auto t = tw::reports::totals(conn, tw::reports::Scope{y.cid}, "2026-01-01", "2026-12-31");
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_YearTotals)->Unit(benchmark::kMillisecond);

void BM_YearTotalsByMonth(benchmark::State& state) {
    Year& y = year();
    auto conn = tw::db::connect(y.db);
    for (auto _ : state) {
        // The same lines and dates as the whole-year benchmark, so the difference in time is the
        // cost of splitting by month. 26 pay dates don't divide evenly over twelve months, so the
        // months differ in size.
        auto t = tw::reports::totals_by_month(conn, tw::reports::Scope{y.cid}, "2026-01-01",
                                              "2026-12-31");
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_YearTotalsByMonth)->Unit(benchmark::kMillisecond);

void BM_YearByEmployee(benchmark::State& state) {
    Year& y = year();
    auto conn = tw::db::connect(y.db);
    for (auto _ : state) {
        // Grouped by person, each of the 200 employees has 26 lines, a gross of 52,000 for the
        // year.
        auto t =
            tw::reports::by_employee(conn, tw::reports::Scope{y.cid}, "2026-01-01", "2026-12-31");
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_YearByEmployee)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// A year's W-2/W-3 data worksheet of a company paying every other week (26 finished payrolls),
// for 50, 100 and 200 employees, and one employee's W-2 worksheet (which builds the whole year's
// worksheet and keeps one person) at 200.
#include "output/reports/w2.hpp"
#include "report_company.hpp"
#include "taxes/tables/store.hpp"

#include <benchmark/benchmark.h>

namespace {

using Year = tw::bench::ReportCompany;

void fill(tw::db::Connection& conn, const Year& c) {
    tw::taxtables::install_bundled(conn, TW_SOURCE_DIR "/tax_tables");
    tw::bench::add_w2_year(conn, c);
}

// One company per size, each a function's own static: made after the stores it uses, so it is
// removed before them at exit.
template <int N> Year& sized() {
    static Year y("INSERT INTO companies (name, ein) VALUES ('Acme', '38-1234567')", fill, N);
    return y;
}

Year& year(int employees) {
    switch (employees) {
    case 50:
        return sized<50>();
    case 100:
        return sized<100>();
    default:
        return sized<200>();
    }
}

void BM_W2Worksheet(benchmark::State& state) {
    Year& y = year(static_cast<int>(state.range(0)));
    auto conn = tw::db::connect(y.db);
    const auto company = conn.query("SELECT * FROM companies WHERE id = ?", {y.cid}).at(0);
    for (auto _ : state) {
        auto ws = tw::reports::w2_w3(conn, company, 2026);
        benchmark::DoNotOptimize(ws);
    }
    state.counters["employees"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_W2Worksheet)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_W2OneEmployee(benchmark::State& state) {
    Year& y = year(200);
    auto conn = tw::db::connect(y.db);
    const auto company = conn.query("SELECT * FROM companies WHERE id = ?", {y.cid}).at(0);
    for (auto _ : state) {
        auto r = tw::reports::w2_single(conn, company, 2026, y.people[100]);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_W2OneEmployee)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

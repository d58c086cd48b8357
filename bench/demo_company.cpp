// The practice company a first set-up builds before its first page answers: 41 weekly payrolls,
// each finalized through the real engine, a correction, a direct-deposit file and the extras, on
// a real encrypted database. The owner waits for all of it once.
#include <benchmark/benchmark.h>

#include "bench_app.hpp"
#include "output/demo_company.hpp"

namespace {

using namespace tw;

void BM_DemoCompanyBuild(benchmark::State& state) {
    bench::BenchApp office;
    auto c = db::connect(office.db_path);
    for (auto _ : state) {
        const auto id = seed::create_demo_company(c);
        benchmark::DoNotOptimize(id);
        state.PauseTiming();
        seed::remove_partial_demo(c);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_DemoCompanyBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();

// The holiday library's dates: one year of every entry, as the library page and a company's
// occurrences ask for them, and the slowest kinds on their own. Nothing is cached between calls,
// so each figure is what a page pays every time.
#include <benchmark/benchmark.h>

#include "timekeeping/holidays/dates.hpp"

namespace {

namespace hd = tw::holiday_dates;

void BM_AllEntriesOneYear(benchmark::State& state) {
    int year = 2026;
    for (auto _ : state) {
        std::size_t n = 0;
        for (const auto& h : hd::catalog())
            n += h.dates(year).size();
        benchmark::DoNotOptimize(n);
        year = year == 2030 ? 2026 : year + 1;
    }
    state.counters["per_entry_us"] = benchmark::Counter(
        double(hd::catalog().size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AllEntriesOneYear)->Unit(benchmark::kMicrosecond);

void BM_OneEntry(benchmark::State& state, const char* key) {
    const hd::Holiday* h = hd::by_key(key);
    int year = 2026;
    for (auto _ : state) {
        benchmark::DoNotOptimize(h->dates(year));
        year = year == 2030 ? 2026 : year + 1;
    }
}
BENCHMARK_CAPTURE(BM_OneEntry, diwali, "diwali")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OneEntry, guru_gobind_singh, "guru_gobind_singh")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OneEntry, mid_autumn, "mid_autumn")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OneEntry, eid_al_fitr, "eid_al_fitr")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OneEntry, hanukkah, "hanukkah")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OneEntry, thanksgiving, "thanksgiving")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

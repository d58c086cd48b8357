// What every read of a stored tax table adds to parsing it: filling defaults and program-owned
// sections, then capping support percents.
#include "taxes/tables/table_extras.hpp"
#include "taxes/tables/taxtables.hpp"

#include <benchmark/benchmark.h>

#include <string>

using json = nlohmann::ordered_json;

namespace {

json stored_table() {
    // Each bracket row holds a starting wage, the tax due at that wage and the rate above it. The
    // rows must agree: for married_jointly, (44100 - 19300) x 0.1 = 2480, and 2480 + (120100 -
    // 44100) x 0.12 = 11600.
    json t = json::parse(R"({"schema_version": 1, "year": 2026, "version": "2026.1",
      "effective_date": "2026-01-01",
      "federal": {"brackets": {"standard": {
        "married_jointly": [[0, 0, 0], [19300, 0, 0.1], [44100, 2480, 0.12],
          [120100, 11600, 0.22], [230700, 35932, 0.24], [422850, 82048, 0.32],
          [531750, 116896, 0.35], [788000, 206583.5, 0.37]],
        "single": [[0, 0, 0], [7500, 0, 0.1], [19900, 1240, 0.12], [57900, 5800, 0.22],
          [113200, 17966, 0.24], [209275, 41024, 0.32], [263725, 58448, 0.35],
          [648100, 192979.25, 0.37]],
        "head_of_household": [[0, 0, 0], [15550, 0, 0.1], [33250, 1770, 0.12],
          [83000, 7740, 0.22], [121250, 16155, 0.24], [217300, 39207, 0.32],
          [271750, 56631, 0.35], [656150, 191171, 0.37]]}},
        "step2_unchecked_adjustment": {"married_jointly": 12900, "other": 8600}},
      "deduction_types": {"pretax_401k": {}, "pretax_125": {}, "posttax": {}},
      "city": {"cities": {}}})");
    // Adds 24 cities, so the table has a city section of some size to copy and walk through.
    for (int i = 0; i < 24; ++i)
        t["city"]["cities"]["City " + std::to_string(i)] =
            json{{"resident", 0.01}, {"nonresident", 0.005}, {"exemption", 600}};
    return t;
}

void BM_NormalizeAndCap(benchmark::State& state) {
    const json stored = stored_table();
    for (auto _ : state) {
        // normalize and the cap change the table in place, so each iteration starts from a new
        // copy; without it, later ones would work on a table already filled in. The copy is timed
        // too.
        json t = stored;
        tw::taxtables::normalize(t);
        tw::table_extras::michigan_support_cap(t);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_NormalizeAndCap);

// The baseline for BM_NormalizeAndCap: subtract this time from that one to get the work without
// the copy.
void BM_CopyOnly(benchmark::State& state) {
    const json stored = stored_table();
    for (auto _ : state) {
        json t = stored;
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_CopyOnly);

void BM_CopyFigures(benchmark::State& state) {
    // Looked up once, outside the loop; at throws if there is no entry for 2026.
    const json& figures = tw::table_extras::EXTRAS().at(2026);
    for (auto _ : state) {
        json t = figures;
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_CopyFigures);

} // namespace

BENCHMARK_MAIN();

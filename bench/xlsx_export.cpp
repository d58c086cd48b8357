// A year's payroll register for an employer of 200 employees paid weekly (52 payrolls, 10,400
// lines of ten amounts each) written as a workbook: the layout, the cells, the column widths and
// the deflated package, all in memory.
#include "output/xlsx/xlsx_export.hpp"

#include <benchmark/benchmark.h>

namespace {

using json = nlohmann::ordered_json;

json year_register() {
    json rows = json::array();
    for (int week = 0; week < 52; ++week)
        for (int e = 0; e < 200; ++e) {
            const double gross = 800 + e * 3.25 + week * 0.5;
            rows.push_back(json::array(
                {"Employee " + std::to_string(1000 + e), "2026-W" + std::to_string(week + 1), gross,
                 gross * 0.08, gross * 0.062, gross * 0.0145, gross * 0.0425, 25.0, gross * 0.03,
                 gross * 0.062, gross * 0.0145, gross * 0.7585}));
        }
    json sections = json::array(
        {{{"heading", "Pay lines"},
          {"kind", "table"},
          {"columns",
           {"Employee", "Week", "Gross", "Federal", "Social security", "Medicare", "Michigan",
            "Health", "401(k)", "ER social security", "ER Medicare", "Net"}},
          {"rows", std::move(rows)},
          {"totals",
           {"Total", "", 9'000'000.0, 720'000.0, 558'000.0, 130'500.0, 382'500.0, 260'000.0,
            270'000.0, 558'000.0, 130'500.0, 6'826'500.0}}}});
    return {{"company", {{"name", "Acme Tool & Die"}}},
            {"title", "Payroll register 2026"},
            {"subtitle", "2026-01-01 to 2026-12-31"},
            {"sections", std::move(sections)},
            {"notes", {"All 52 payrolls of the year."}}};
}

void BM_YearRegisterWorkbook(benchmark::State& state) {
    const json rep = year_register();
    for (auto _ : state) {
        auto book = tw::xlsx_export::build(rep);
        benchmark::DoNotOptimize(book);
    }
}
BENCHMARK(BM_YearRegisterWorkbook)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

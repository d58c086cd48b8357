// One paycheck's taxes: Worksheet 1A, social security, Medicare, Michigan and city withholding,
// and the worksheet written as the paycheck's detail stores it.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "core/stored_json.hpp"
#include "taxes/formulas/tax_table.hpp"
#include "taxes/formulas/taxcalc.hpp"
#include "taxes/formulas/w4.hpp"
#include "taxes/tables/taxtables.hpp"

namespace {

using json = nlohmann::ordered_json;

// Takes the shipped file through the steps in order: parsed, normalized in place, then read into
// the typed table the formulas take. The benchmarks call it before their loops, so none of this is
// timed.
tw::taxtables::TaxTable load_table() {
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/tax_tables/us_mi_2026.json");
    std::stringstream ss;
    ss << in.rdbuf();
    json t = tw::stored_json::loads(ss.str());
    tw::taxtables::normalize(t);
    return tw::taxtables::read_table(t);
}

// The W-4 comes from JSON through read_w4, so it is read by the program's own rules and not filled
// in field by field.
tw::taxcalc::W4 married_two_children() {
    return tw::taxcalc::read_w4(json::parse(R"({"filing_status": "married_jointly", "step2": 0,
        "w4_children": 2, "w4_other_deps": 1, "w4_other_credits": 0, "step4a": 0, "step4b": 0,
        "step4c": 0, "fit_exempt": 0, "w4_version": "2020", "nra": 0})"));
}

void BM_Paycheck(benchmark::State& state) {
    const auto tt = load_table();
    const auto w4 = married_two_children();
    // About 50,000 a year over 26 paychecks: 1923.08 x 26 = 50,000.08.
    double wages = 1923.08;
    for (auto _ : state) {
        auto fit = tw::taxcalc::federal_withholding(wages, 26, w4, tt);
        auto ss = tw::taxcalc::social_security(wages, 50000, tt);
        auto med = tw::taxcalc::medicare(wages, 50000, tt);
        double mi = tw::taxcalc::michigan_withholding(wages, 26, 3, 0, tt);
        double city = tw::taxcalc::city_withholding(wages, 26, "Lansing", true, 3, tt);
        // Each result is handed over as used, or the compiler could drop the calculation that made
        // it.
        benchmark::DoNotOptimize(fit);
        benchmark::DoNotOptimize(ss);
        benchmark::DoNotOptimize(med);
        benchmark::DoNotOptimize(mi);
        benchmark::DoNotOptimize(city);
    }
}
BENCHMARK(BM_Paycheck);

// The federal part of BM_Paycheck alone, on the same wages and W-4, to show its share of the
// whole.
void BM_FederalOnly(benchmark::State& state) {
    const auto tt = load_table();
    const auto w4 = married_two_children();
    for (auto _ : state)
        benchmark::DoNotOptimize(tw::taxcalc::federal_withholding(1923.08, 26, w4, tt));
}
BENCHMARK(BM_FederalOnly);

void BM_WorksheetJson(benchmark::State& state) {
    const auto tt = load_table();
    // The worksheet is the second half of the returned pair. It is kept as a value of its own
    // before the loop, so only writing it as JSON is timed.
    const auto ws =
        tw::taxcalc::federal_withholding(1923.08, 26, married_two_children(), tt).second;
    for (auto _ : state)
        benchmark::DoNotOptimize(ws.to_json());
}
BENCHMARK(BM_WorksheetJson);

// City withholding alone, with the arguments BM_Paycheck gives it.
void BM_CityOnly(benchmark::State& state) {
    const auto tt = load_table();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            tw::taxcalc::city_withholding(1923.08, 26, "Lansing", true, 3, tt));
}
BENCHMARK(BM_CityOnly);

void BM_Round2(benchmark::State& state) {
    double x = 1234.5678;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tw::taxcalc::r2(x));
        // Moves the input on, so the rounding cannot be worked out once and reused; this addition
        // is part of the time measured.
        x += 0.001;
    }
}
BENCHMARK(BM_Round2);

} // namespace

BENCHMARK_MAIN();

// Filling an agency's form: the three-page form in the shape of Form 941 filled on its first
// page (the comb EIN, a long name shrunk to fit, an amount, a box and a radio choice) with the
// voucher page kept, and two filled forms joined into one document.
#include "../tests/support/form_fixture.hpp"
#include "output/official/fill.hpp"

#include <benchmark/benchmark.h>

namespace {

namespace of = tw::official_forms;

const std::string& blank() {
    static const std::string pdf = tw::testing::form_pdf(tw::testing::irs_shaped_form());
    return pdf;
}

of::PageMap values() {
    return {{0,
             {{"f1_1[0]", "381234567"},
              {"f1_2[0]", "Great Lakes Precision Tool and Die Manufacturing Company of Michigan"},
              {"f1_3[0]", "1,234.56"},
              {"c1_1[0]", "/1"},
              {"c1_2[0]", "/2"}}},
            {2, {}}};
}

void BM_FillForm(benchmark::State& state) {
    const of::PageMap pages = values();
    for (auto _ : state) {
        auto pdf = of::fill_blank(blank(), pages);
        benchmark::DoNotOptimize(pdf);
    }
}
BENCHMARK(BM_FillForm)->Unit(benchmark::kMillisecond);

void BM_MergeForms(benchmark::State& state) {
    const std::string one = of::fill_blank(blank(), values());
    for (auto _ : state) {
        auto pdf = of::merge({one, one});
        benchmark::DoNotOptimize(pdf);
    }
}
BENCHMARK(BM_MergeForms)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

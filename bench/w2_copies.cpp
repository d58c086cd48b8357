// The W-2 copies PDF of a year of 26 finished payrolls for 200 employees: every employee's
// copies B, C and 2 on plain paper with their notices (600 pages), and on pre-printed forms;
// and the 200 W-2 box records alone, which every W-2 output starts from.
#include "output/w2/copies/w2_copies.hpp"
#include "output/w2/copies/forms.hpp"
#include "report_company.hpp"
#include "taxes/tables/store.hpp"

#include <benchmark/benchmark.h>

namespace {

using Year = tw::bench::ReportCompany;

void fill(tw::db::Connection& conn, const Year& c) {
    tw::taxtables::install_bundled(conn, TW_SOURCE_DIR "/tax_tables");
    tw::bench::add_w2_year(conn, c);
}

Year& year() {
    static Year y("INSERT INTO companies (name, ein) VALUES ('Acme', '38-1234567')", fill, 200);
    return y;
}

void BM_W2Copies(benchmark::State& state) {
    Year& y = year();
    auto conn = tw::db::connect(y.db);
    const auto company = conn.query("SELECT * FROM companies WHERE id = ?", {y.cid}).at(0);
    tw::w2forms::CopiesOptions o;
    o.paper = state.range(0) ? "blank" : "preprinted";
    for (auto _ : state) {
        auto pdf = tw::w2forms::copies_pdf(conn, company, 2026, o);
        benchmark::DoNotOptimize(pdf);
    }
}
BENCHMARK(BM_W2Copies)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_W2Boxes(benchmark::State& state) {
    Year& y = year();
    auto conn = tw::db::connect(y.db);
    const auto company = conn.query("SELECT * FROM companies WHERE id = ?", {y.cid}).at(0);
    for (auto _ : state) {
        auto boxes = tw::w2forms::employee_boxes(conn, company, 2026);
        benchmark::DoNotOptimize(boxes);
    }
}
BENCHMARK(BM_W2Boxes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// The W-2 copies PDF of a year of 26 finished payrolls for 200 employees: every employee's
// copies B, C and 2 on plain paper with their notices (600 pages), and on pre-printed forms;
// and the 200 W-2 box records alone, which every W-2 output starts from.
#include "output/w2copies/w2_copies.hpp"
#include "output/w2copies/forms.hpp"
#include "report_company.hpp"
#include "taxes/taxtables_store.hpp"

#include <benchmark/benchmark.h>

namespace {

using Year = tw::bench::ReportCompany;

void fill(tw::db::Connection& conn, const Year& c) {
    tw::taxtables::install_bundled(conn, TW_SOURCE_DIR "/tax_tables");
    for (int k = 0; k < 26; ++k) {
        const std::string pay = tw::bench::biweekly_pay_date(k);
        const auto run = c.add_run(conn, pay, pay, pay);
        for (std::int64_t e : c.people)
            conn.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, ss_wages, "
                         "med_wages, state_wages, fit, ss, medicare, mi_tax, net, er_ss, "
                         "er_medicare, ded_401k, ot_premium, tips_cash, ss_tips, city_name, "
                         "city_wages, city_tax) VALUES (?, ?, 2000, 1900, 2000, 2000, 1900, "
                         "144.15, 124, 29, 71.27, 1531.58, 124, 29, 100, 37.5, 40, 40, "
                         "'Detroit', 2000, 48)",
                         {run, e});
    }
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

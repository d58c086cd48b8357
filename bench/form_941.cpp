// A quarter's Form 941 worksheet for an employer of 200 employees paid weekly (13 finished
// payrolls, 2,600 lines in the quarter): the totals, the months, the Schedule B detail by pay
// date and the deposit rules of the form's Part 2, all read afresh on every build.
#include "core/dates.hpp"
#include "output/reports/941.hpp"
#include "report_company.hpp"
#include "taxes/tables/store.hpp"

#include <benchmark/benchmark.h>

namespace {

using Quarter = tw::bench::ReportCompany;

Quarter& quarter() {
    static Quarter q(
        "INSERT INTO companies (name, ein) VALUES ('Acme', '38-1234567')",
        [](tw::db::Connection& conn, const Quarter& c) {
            tw::taxtables::install_bundled(conn, TW_SOURCE_DIR "/tax_tables");
            // Thirteen Fridays, 2026-01-02 to 2026-03-27, each paying the week before.
            for (int k = 0; k < 13; ++k) {
                const auto day = std::chrono::sys_days{std::chrono::year{2026} / 1 / 2} +
                                 std::chrono::days{7 * k};
                const auto run =
                    c.add_run(conn, tw::dates::iso(day - std::chrono::days{12}),
                              tw::dates::iso(day - std::chrono::days{6}), tw::dates::iso(day));
                for (std::int64_t e : c.people)
                    conn.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, "
                                 "ss_wages, med_wages, fit, ss, medicare, mi_tax, net, er_ss, "
                                 "er_medicare) VALUES (?, ?, 1000, 1000, 1000, 1000, 72.10, 62, "
                                 "14.50, 35.63, 815.77, 62, 14.50)",
                                 {run, e});
            }
        });
    return q;
}

void BM_Form941Quarter(benchmark::State& state) {
    Quarter& q = quarter();
    auto conn = tw::db::connect(q.db);
    const auto company = *tw::db::get_company(conn, q.cid);
    for (auto _ : state) {
        auto r = tw::reports::form_941(conn, company, 2026, 1);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Form941Quarter)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

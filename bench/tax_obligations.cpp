// The tax payments of a year for an employer of 20 or 200 employees paid every other week (26
// finished payrolls, 520 or 5,200 lines) who withholds Detroit and Lansing city tax and has logged
// a payment for every deposit of the first half: every Form 941, 940, Michigan, city and UIA
// obligation of the year, each with its due date, method and send-by date, settled against the
// payment log and sorted, as the tax payment pages and the dashboard ask for it.
#include "output/taxpay/taxpay.hpp"
#include "report_company.hpp"
#include "taxes/tables/store.hpp"

#include <benchmark/benchmark.h>

namespace {

using Employer = tw::bench::ReportCompany;

Employer make(int employees) {
    return Employer(
        "INSERT INTO companies (name, ein, depositor_schedule, feature_city_tax) VALUES "
        "('Acme', '38-1234567', 'monthly', 1)",
        [](tw::db::Connection& conn, const Employer& c) {
            tw::taxtables::install_bundled(conn, TW_SOURCE_DIR "/tax_tables");
            for (int k = 0; k < 26; ++k) {
                const std::string day = tw::bench::biweekly_pay_date(k);
                const auto run = c.add_run(conn, day, day, day);
                for (std::size_t i = 0; i < c.people.size(); ++i)
                    conn.execute(
                        "INSERT INTO pay_lines (run_id, employee_id, gross, fit, ss, er_ss, "
                        "medicare, er_medicare, mi_tax, futa, futa_wages, suta, suta_wages, "
                        "city_name, city_tax) VALUES (?, ?, 2000, 180, 124, 124, 29, 29, 78, "
                        "1.2, 200, 54, 2000, ?, 20)",
                        {run, c.people[i], std::string(i % 2 ? "Detroit" : "Lansing")});
            }
            for (int m = 1; m <= 6; ++m)
                conn.execute(
                    "INSERT INTO tax_payments (company_id, kind, period_key, amount, "
                    "paid_date) VALUES (?, '941', ?, 194400, ?)",
                    {c.cid, fmt::format("2026-{:02d}", m), fmt::format("2026-{:02d}-14", m + 1)});
        },
        employees);
}

Employer& employer(int employees) {
    static Employer small = make(20), large = make(200);
    return employees == 20 ? small : large;
}

void BM_TaxObligationsOfAYear(benchmark::State& state) {
    Employer& e = employer(static_cast<int>(state.range(0)));
    auto conn = tw::db::connect(e.db);
    const auto company = *tw::db::get_company(conn, e.cid);
    const auto today = tw::dates::parse_date("2026-09-30");
    for (auto _ : state) {
        auto list = tw::taxpay::obligations(conn, company, 2026, today);
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_TaxObligationsOfAYear)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

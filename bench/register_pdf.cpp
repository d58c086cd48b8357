// The payroll register of one payroll of 500 employees, built and drawn as the PDF the payroll
// page downloads.
#include "output/figures/record.hpp"
#include "output/pdf/report_pdf.hpp"
#include "output/reports/register.hpp"
#include "report_company.hpp"
#include "taxes/tables/store.hpp"

#include <benchmark/benchmark.h>

namespace {

using Payroll = tw::bench::ReportCompany;

// Times the whole path from stored pay lines to a finished PDF: the register is read from the
// database, turned into JSON and drawn. The company and its one payroll are built once, on the
// first call of payroll(), which passes the payroll's id back through this struct.
struct Sized {
    std::int64_t run = 0;
};

// The static is constructed on the first call only, and the lambda that sets s.run runs inside
// that construction. A later call with a different Sized would leave its run at 0.
Payroll& payroll(Sized& s) {
    static Payroll p(
        "INSERT INTO companies (name) VALUES ('Acme')",
        [&s](tw::db::Connection& conn, const Payroll& c) {
            tw::taxtables::install_bundled(conn, TW_SOURCE_DIR "/tax_tables");
            s.run = c.add_run(conn, "2026-03-02", "2026-03-15", "2026-03-20");
            // Every person gets the same fixed figures, so the payroll's gross is 500 x 2,000 =
            // 1,000,000.
            for (std::int64_t e : c.people)
                conn.execute("INSERT INTO pay_lines (run_id, employee_id, reg_hours, rate, "
                             "reg_pay, gross, fit_wages, ss_wages, med_wages, fit, ss, medicare, "
                             "mi_tax, net, er_ss, er_medicare, futa, suta, dd_amount, city_name, "
                             "city_wages, city_tax) VALUES (?, ?, 80, 25, 2000, 2000, 1900, 2000, "
                             "2000, 144.15, 124, 29, 71.27, 1531.58, 124, 29, 12, 54, 1531.58, "
                             "'Detroit', 2000, 48)",
                             {s.run, e});
        },
        500);
    return p;
}

void BM_RegisterPdf(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count, and only the first call has the id written.
    static Sized sized;
    Payroll& p = payroll(sized);
    auto conn = tw::db::connect(p.db);
    const auto company = *tw::db::get_company(conn, p.cid);
    for (auto _ : state) {
        const auto pdf = tw::pdf::render_report(
            tw::reports::to_json(tw::reports::payroll_register(conn, company, sized.run)),
            "Tallyworth");
        benchmark::DoNotOptimize(pdf);
    }
}
BENCHMARK(BM_RegisterPdf)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

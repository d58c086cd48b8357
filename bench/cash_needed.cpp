// The cash one payroll of 200 employees needs: the payroll page's card for a draft (due dates by
// the deposit rules) and for a finished payroll (Tax Payments' dates) after a year of finished
// payrolls, the PDF the page downloads, and the quick totals the Dashboard and funding read.
#include "output/figures/record.hpp"
#include "output/payroll/cashneed.hpp"
#include "output/pdf/report_pdf.hpp"
#include "report_company.hpp"
#include "taxes/tables/store.hpp"

#include <benchmark/benchmark.h>

namespace {

using Payroll = tw::bench::ReportCompany;

// Seeds one company with ten finished payrolls and a draft, then times the cash figures for them.
// The ids kept here pass from the seeding callback through Fixture to the benchmarks. Each
// benchmark opens its own connection and reads what it needs before its loop, so only the
// calculation, or the calculation with its PDF, is timed.
struct Runs {
    std::int64_t final_run = 0, draft = 0;
};

// Gives each person the same line, with taxes, deductions and a garnishment all above zero.
// Federal tax and both halves of social security and Medicare come to 144.15 + 2 * 124 + 2 * 29 =
// 450.15 a person.
void lines(tw::db::Connection& conn, const Payroll& c, std::int64_t run) {
    for (std::int64_t e : c.people)
        conn.execute("INSERT INTO pay_lines (run_id, employee_id, reg_hours, rate, reg_pay, gross, "
                     "fit_wages, ss_wages, med_wages, fit, ss, medicare, mi_tax, net, er_ss, "
                     "er_medicare, futa, suta, dd_amount, city_name, city_wages, city_tax, "
                     "ded_401k, ded_hsa, garnish) VALUES (?, ?, 80, 25, 2000, 2000, 1900, 2000, "
                     "2000, 144.15, 124, 29, 71.27, 1431.58, 124, 29, 12, 54, 1431.58, 'Detroit', "
                     "2000, 48, 80, 15, 5)",
                     {run, e});
}

// The static is built on the first call alone, and its callback writes the ids into that call's r.
// A later call with another Runs would leave it at zero.
Payroll& payroll(Runs& r) {
    static Payroll p("INSERT INTO companies (name, paid_before_app) VALUES ('Acme', 'no')",
                     [&r](tw::db::Connection& conn, const Payroll& c) {
                         tw::taxtables::install_bundled(conn, TW_SOURCE_DIR "/tax_tables");
                         // Ten finished payrolls before: the year's deposits and triggers have rows
                         // to read.
                         for (int k = 0; k < 10; ++k) {
                             const std::string pay = tw::bench::biweekly_pay_date(k);
                             // Overwritten on each pass, so the id that stays is the tenth
                             // payroll's, the one with nine finished payrolls seeded before it.
                             r.final_run = c.add_run(conn, pay, pay, pay);
                             lines(conn, c, r.final_run);
                         }
                         conn.execute(
                             "INSERT INTO payroll_runs (company_id, period_start, period_end, "
                             "pay_date, status, run_type) VALUES (?, '2026-06-01', '2026-06-14', "
                             "'2026-06-19', 'draft', 'regular')",
                             {c.cid});
                         // Read before lines() runs, as its inserts would change the last row id.
                         r.draft = conn.last_insert_rowid();
                         lines(conn, c, r.draft);
                     });
    return p;
}

// The order of the members matters: payroll() writes into runs while p is being initialized, so
// runs must be declared, and so constructed, first.
struct Fixture {
    Runs runs;
    Payroll& p = payroll(runs);
};
// Shared by the benchmarks and seeded by whichever asks first, ahead of its timed loop.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// The result is dereferenced unchecked, so the id must be that of a stored run.
tw::db::Row run_row(tw::db::Connection& conn, std::int64_t id) {
    return *conn.query_one("SELECT * FROM payroll_runs WHERE id = ?", {id});
}

void BM_CashNeededDraft(benchmark::State& state) {
    auto& f = fixture();
    auto conn = tw::db::connect(f.p.db);
    const auto company = *tw::db::get_company(conn, f.p.cid);
    const auto run = run_row(conn, f.runs.draft);
    for (auto _ : state)
        benchmark::DoNotOptimize(tw::cashneed::build(conn, company, run));
}
BENCHMARK(BM_CashNeededDraft)->Unit(benchmark::kMillisecond);

void BM_CashNeededFinal(benchmark::State& state) {
    auto& f = fixture();
    auto conn = tw::db::connect(f.p.db);
    const auto company = *tw::db::get_company(conn, f.p.cid);
    const auto run = run_row(conn, f.runs.final_run);
    for (auto _ : state)
        benchmark::DoNotOptimize(tw::cashneed::build(conn, company, run));
}
BENCHMARK(BM_CashNeededFinal)->Unit(benchmark::kMillisecond);

// Times the full path of the download on each pass: the report is figured, turned into JSON and
// rendered, with nothing kept from the pass before.
void BM_CashNeededPdf(benchmark::State& state) {
    auto& f = fixture();
    auto conn = tw::db::connect(f.p.db);
    const auto company = *tw::db::get_company(conn, f.p.cid);
    const auto run = run_row(conn, f.runs.draft);
    for (auto _ : state)
        benchmark::DoNotOptimize(tw::pdf::render_report(
            tw::reports::to_json(tw::cashneed::report(conn, company, run)), "Tallyworth"));
}
BENCHMARK(BM_CashNeededPdf)->Unit(benchmark::kMillisecond);

// Needs only the run's id, so no company or run row is loaded first; it is reported in
// microseconds where the others use milliseconds.
void BM_CashTotals(benchmark::State& state) {
    auto& f = fixture();
    auto conn = tw::db::connect(f.p.db);
    for (auto _ : state)
        benchmark::DoNotOptimize(tw::cashneed::totals(conn, f.runs.draft));
}
BENCHMARK(BM_CashTotals)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

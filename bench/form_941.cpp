// A quarter's Form 941 worksheet for an employer of 200 employees paid weekly (13 finished
// payrolls, 2,600 lines in the quarter): the totals, the months, the Schedule B detail by pay
// date and the deposit rules of Part 2, all read afresh on every build.
#include "core/dates.hpp"
#include "output/report_941.hpp"
#include "store/db.hpp"
#include "store/protect.hpp"
#include "store/vault.hpp"
#include "taxes/taxtables_store.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>

namespace {

struct Quarter {
    std::filesystem::path dir;
    std::string db;
    std::int64_t cid = 0;
    Quarter() {
        char pattern[] = "/tmp/tw-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        db = (dir / "payroll.db").string();
        tw::protect::setup(db, "correct horse battery");
        auto conn = tw::db::connect(db);
        tw::taxtables::install_bundled(conn, TW_SOURCE_DIR "/tax_tables");
        conn.execute("INSERT INTO companies (name, ein) VALUES ('Acme', '38-1234567')");
        cid = conn.last_insert_rowid();
        std::vector<std::int64_t> people;
        for (int i = 0; i < 200; ++i) {
            conn.execute(
                "INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES "
                "(?, 'Pat', ?, ?)",
                {cid, fmt::format("Worker{:03d}", i), fmt::format("123-45-{:04d}", i + 1)});
            people.push_back(conn.last_insert_rowid());
        }
        // Thirteen Fridays, 2026-01-02 to 2026-03-27, each paying the week before.
        for (int k = 0; k < 13; ++k) {
            const auto day =
                std::chrono::sys_days{std::chrono::year{2026} / 1 / 2} + std::chrono::days{7 * k};
            const std::string pay = tw::dates::iso(day);
            const std::string start = tw::dates::iso(day - std::chrono::days{12});
            const std::string end = tw::dates::iso(day - std::chrono::days{6});
            conn.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                         "pay_date, status, run_type) VALUES (?, ?, ?, ?, 'final', 'regular')",
                         {cid, start, end, pay});
            const auto run = conn.last_insert_rowid();
            for (std::int64_t e : people)
                conn.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, "
                             "ss_wages, med_wages, fit, ss, medicare, mi_tax, net, er_ss, "
                             "er_medicare) VALUES (?, ?, 1000, 1000, 1000, 1000, 72.10, 62, "
                             "14.50, 35.63, 815.77, 62, 14.50)",
                             {run, e});
        }
        conn.commit();
    }
    ~Quarter() {
        tw::vault::forget(db);
        std::filesystem::remove_all(dir);
    }
};

Quarter& quarter() {
    static Quarter q;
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

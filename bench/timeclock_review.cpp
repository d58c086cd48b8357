// A two-week time clock file of 2,000 punched shifts, 200 employees' weekdays: the review page an
// owner reads before sending it (every row, its exceptions and the week totals), dispatched
// in-process through the real application, and sending its hours to the draft payroll of the
// period.
#include <fmt/format.h>

#include <string>

#include "bench_app.hpp"
#include "engine/timeclock/apply.hpp"
#include "timekeeping/timeclock/entries.hpp"
#include "timekeeping/timeclock/imports.hpp"

namespace {

using namespace tw;
namespace tc = tw::timeclock;

constexpr int EMPLOYEES = 200;
// The period's weekdays: Monday 2 November 2026 to Friday 13 November.
constexpr int DAYS[] = {2, 3, 4, 5, 6, 9, 10, 11, 12, 13};

struct Office : bench::BenchApp {
    std::int64_t company = 0, run = 0;

    Office() {
        auto c = db::connect(db_path);
        c.execute("INSERT INTO companies (name, pay_frequency, paid_before_app, payday_day) "
                  "VALUES ('Acme Tool', 'biweekly', 'no', 4)");
        company = c.last_insert_rowid();
        for (int e = 0; e < EMPLOYEES; ++e)
            c.execute("INSERT INTO employees (company_id, first_name, last_name, active, "
                      "pay_type, hourly_rate, hire_date, timeclock_id) VALUES (?, ?, ?, 1, "
                      "'hourly', 22.5, '2020-01-06', ?)",
                      {company, fmt::format("Pat{}", e), fmt::format("Lee{}", e),
                       fmt::format("{:04}", 100 + e)});
        c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status) VALUES (?, '2026-11-02', '2026-11-15', '2026-11-20', 'draft')",
                  {company});
        run = c.last_insert_rowid();
        c.commit();
    }

    // A fresh import of the file with its columns chosen and its rows built, ready for review.
    std::int64_t new_import(db::Connection& c) {
        std::vector<tc::FileRow> rows = {{"Emp ID", "Name", "Date", "In", "Out"}};
        for (int day : DAYS)
            for (int e = 0; e < EMPLOYEES; ++e) {
                const int start = 6 + e % 4;
                rows.push_back({fmt::format("{:04}", 100 + e), fmt::format("Lee{}, Pat{}", e, e),
                                fmt::format("2026-11-{:02}", day), fmt::format("{}:00", start),
                                fmt::format("{}:00", start + 8)});
            }
        tc::NewImport more;
        more.run_id = run;
        more.period = {{"2026-11-02", "2026-11-15"}};
        const std::int64_t iid = tc::create_import(c, company, "clock.csv", rows, more);
        tc::Mapping m;
        m.columns = {0, 1, std::nullopt, std::nullopt, 2, 3, 4, std::nullopt, std::nullopt};
        tc::build_entries(c, *db::get_company(c, company), iid, m);
        return iid;
    }
};

Office& office() {
    static Office o;
    return o;
}

void BM_ReviewPage(benchmark::State& state) {
    Office& o = office();
    auto c = db::connect(o.db_path);
    const std::int64_t iid = o.new_import(c);
    o.page(state, fmt::format("/timeclock/{}", iid));
}
BENCHMARK(BM_ReviewPage)->Unit(benchmark::kMillisecond);

// Each pass sends a new file of the same payroll, which replaces the one sent before it.
void BM_SendHours(benchmark::State& state) {
    Office& o = office();
    auto c = db::connect(o.db_path);
    const db::Row company = *db::get_company(c, o.company);
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t iid = o.new_import(c);
        state.ResumeTiming();
        benchmark::DoNotOptimize(tc::apply_to_run(c, company, iid, o.run, "replace"));
    }
}
BENCHMARK(BM_SendHours)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

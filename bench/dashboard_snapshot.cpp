// The Dashboard's snapshot and its cash timeline, as every Dashboard view builds them: a company
// of 200 employees with a year of weekly payrolls behind it (52 finished payrolls, 10,400
// paychecks) and a draft of next week, over a real encrypted database. Timed on a visit after
// the first (each finished payroll's sums already kept) and on a first visit.
#include <chrono>
#include <memory>
#include <string>

#include "bench_app.hpp"
#include "core/dates.hpp"
#include "output/payroll/cashneed_timeline.hpp"
#include "output/payroll/snapshot.hpp"

namespace {

using namespace tw;

constexpr int EMPLOYEES = 200;
constexpr int WEEKS = 52;

// One weekly company with its year of payrolls; each instance is a database of its own.
struct Year : bench::BenchApp {
    std::int64_t company = 0;
    Year() {
        auto c = db::connect(db_path);
        const auto seeded = bench::seed_weekly_company(c, EMPLOYEES, WEEKS);
        company = seeded.company;
        const dates::Date last_friday = seeded.last_friday;
        c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status) VALUES (?, ?, ?, ?, 'draft')",
                  {company, dates::iso(last_friday - std::chrono::days(5)),
                   dates::iso(last_friday + std::chrono::days(1)),
                   dates::iso(last_friday + std::chrono::days(7))});
        c.commit();
    }

    // What a Dashboard view works out: the snapshot and, since there is one, the timeline.
    void view(db::Connection& conn) {
        const db::Row row = *db::get_company(conn, company);
        auto snap = snapshot::build(conn, row, false);
        auto items =
            cashneed::timeline(conn, row, dates::local_today(), nlohmann::ordered_json::array());
        benchmark::DoNotOptimize(snap);
        benchmark::DoNotOptimize(items);
    }
};

void BM_SnapshotAndTimeline(benchmark::State& state) {
    static Year year;
    auto conn = db::connect(year.db_path);
    year.view(conn); // the first view keeps each finished payroll's sums
    for (auto _ : state)
        year.view(conn);
}

// The first view after the program starts: every finished payroll of the window summed afresh.
void BM_SnapshotAndTimelineFirstView(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto year = std::make_unique<Year>();
        {
            auto conn = db::connect(year->db_path);
            state.ResumeTiming();
            year->view(conn);
            state.PauseTiming();
        }
        year.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_SnapshotAndTimeline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotAndTimelineFirstView)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();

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
        c.execute("INSERT INTO companies (name, pay_frequency, payday_day) VALUES ('Acme Tool', "
                  "'weekly', 4)");
        company = c.last_insert_rowid();
        std::vector<std::int64_t> people;
        for (int i = 0; i < EMPLOYEES; ++i) {
            const std::string n = std::to_string(1000 + i);
            c.execute("INSERT INTO employees (company_id, first_name, last_name, active, "
                      "pay_type, hourly_rate, hire_date) VALUES (?, ?, ?, 1, 'hourly', 22.5, "
                      "'2020-01-06')",
                      {company, "Pat" + n, "Lee" + n});
            people.push_back(c.last_insert_rowid());
        }
        // Weekly payrolls paid on Fridays, the newest last week.
        const dates::Date today = dates::local_today();
        const int back = (static_cast<int>(std::chrono::weekday{today}.iso_encoding()) + 2) % 7;
        const dates::Date last_friday = today - std::chrono::days(back == 0 ? 7 : back);
        for (int w = WEEKS - 1; w >= 0; --w) {
            const dates::Date pd = last_friday - std::chrono::days(7 * w);
            c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status) VALUES (?, ?, ?, ?, 'final')",
                      {company, dates::iso(pd - std::chrono::days(12)),
                       dates::iso(pd - std::chrono::days(6)), dates::iso(pd)});
            const std::int64_t run = c.last_insert_rowid();
            for (std::size_t i = 0; i < people.size(); ++i) {
                const double ot = (i + static_cast<std::size_t>(w)) % 9 == 0 ? 3.0 : 0.0;
                c.execute("INSERT INTO pay_lines (run_id, employee_id, reg_hours, ot_hours, gross, "
                          "ot_pay, net, dd_amount, fit, ss, medicare, mi_tax, er_ss, "
                          "er_medicare, futa, suta) VALUES (?, ?, 40, ?, ?, ?, ?, ?, 80, 55.8, "
                          "13.05, 38.25, 55.8, 13.05, 0, 24.3)",
                          {run, people[i], ot, 900.0 + ot * 33.75, ot * 33.75, 700.0 + ot * 25,
                           700.0 + ot * 25});
            }
        }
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

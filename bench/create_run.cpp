// Creating a payroll run for a company whose employees have schedules: the draft, a line each,
// the schedule pre-fill, the reflow around time off and the Timesheet. It must grow linearly with
// the number of employees.
#include "engine/run/setup.hpp"
#include "store/db.hpp"
#include "store/vault.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const char* MON_FRI_8 = R"({"fri": {"hours": 8.0, "kind": "fixed"}, "mon": {"hours": 8.0, )"
                        R"("kind": "fixed"}, "sat": {"kind": "off"}, "sun": {"kind": "off"}, )"
                        R"("thu": {"hours": 8.0, "kind": "fixed"}, "tue": {"hours": 8.0, )"
                        R"("kind": "fixed"}, "wed": {"hours": 8.0, "kind": "fixed"}})";

struct Company {
    std::filesystem::path dir;
    std::string db;
    tw::db::Connection conn;
    std::int64_t id = 0;

    explicit Company(int employees) {
        char pattern[] = "/tmp/tw-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        db = (dir / "payroll.db").string();
        conn = tw::db::connect(db, std::string(32, '\x5a'));
        tw::db::init_db(conn);
        conn.execute("INSERT INTO companies (name, pay_frequency, workweek_start_day) VALUES "
                     "('Acme', 'biweekly', 0)");
        id = conn.last_insert_rowid();
        for (int i = 0; i < employees; ++i) {
            // Half on a saved week, half on the older columns; every tenth has Timesheet days,
            // every fifth an approved day off.
            if (i % 2 == 0)
                conn.execute("INSERT INTO employees (company_id, first_name, last_name, "
                             "hire_date, week_schedule) VALUES (?, 'Pat', ?, '2020-01-06', ?)",
                             {id, "Lee" + std::to_string(i), MON_FRI_8});
            else
                conn.execute("INSERT INTO employees (company_id, first_name, last_name, "
                             "hire_date, scheduled_hours_week, work_days) VALUES "
                             "(?, 'Sam', ?, '2020-01-06', 40, '0,1,2,3,4')",
                             {id, "Roe" + std::to_string(i)});
            const std::int64_t emp = conn.last_insert_rowid();
            if (i % 10 == 0)
                conn.execute("INSERT INTO timesheet_days (company_id, employee_id, work_date, "
                             "worked) VALUES (?, ?, '2026-03-03', 7.5)",
                             {id, emp});
            if (i % 5 == 0)
                conn.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, "
                             "start_date, end_date, amount, unit, status) VALUES "
                             "(?, ?, 'vacation', '2026-03-10', '2026-03-10', 8, 'hours', "
                             "'approved')",
                             {id, emp});
        }
        conn.commit();
    }
    ~Company() {
        conn.close();
        tw::vault::forget(db);
        std::filesystem::remove_all(dir);
    }
};

void BM_CreateRunWithSchedules(benchmark::State& state) {
    // Made afresh for each run of the loop and removed before the program ends.
    Company c(static_cast<int>(state.range(0)));
    tw::engine::NewRun args;
    args.company_id = c.id;
    args.period_start = "2026-03-02";
    args.period_end = "2026-03-15";
    args.pay_date = "2026-03-20";
    args.use_schedule = true;
    for (auto _ : state) {
        auto id = tw::engine::create_run(c.conn, args);
        state.PauseTiming();
        c.conn.execute("DELETE FROM payroll_runs WHERE id=?", {id});
        c.conn.commit();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CreateRunWithSchedules)
    ->Arg(50)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();

// One backup run to a local folder, as Back up now, the daily backup and every finished payroll
// make it: the snapshot, the encrypted file in memory, the crash-safe write and the keep rule,
// over a database of 200 employees with two years of weekly payrolls (104 finished payrolls,
// 20,800 paychecks). Seeded once per process; the folder is emptied between runs so each saves
// a new file under its own name.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/run_backup.hpp"
#include "bench_app.hpp"
#include "core/dates.hpp"

namespace {

using namespace tw;
namespace fs = std::filesystem;

constexpr int EMPLOYEES = 200;
constexpr int WEEKS = 104;

struct TwoYears : bench::BenchApp {
    fs::path folder;
    TwoYears() {
        folder = dir / "backups";
        auto c = db::connect(db_path);
        db::set_setting(c, "backup_local_dir", folder.string());
        c.execute("INSERT INTO companies (name, pay_frequency, payday_day) VALUES ('Acme Tool', "
                  "'weekly', 4)");
        const std::int64_t company = c.last_insert_rowid();
        std::vector<std::int64_t> people;
        for (int i = 0; i < EMPLOYEES; ++i) {
            const std::string n = std::to_string(1000 + i);
            c.execute("INSERT INTO employees (company_id, first_name, last_name, active, "
                      "pay_type, hourly_rate, hire_date) VALUES (?, ?, ?, 1, 'hourly', 22.5, "
                      "'2020-01-06')",
                      {company, "Pat" + n, "Lee" + n});
            people.push_back(c.last_insert_rowid());
        }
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
        c.commit();
    }
};

void BM_BackupRunToLocalFolder(benchmark::State& state) {
    static TwoYears data;
    auto conn = db::connect(data.db_path);
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        const auto made = backup::run_backup(conn, data.db_path, "manual");
        if (!made.ok)
            state.SkipWithError(made.results.front().message.c_str());
        state.PauseTiming();
        for (const auto& e : fs::directory_iterator(data.folder))
            bytes = e.file_size();
        fs::remove_all(data.folder);
        state.ResumeTiming();
    }
    state.counters["file_bytes"] = double(bytes);
}

} // namespace

BENCHMARK(BM_BackupRunToLocalFolder)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_MAIN();

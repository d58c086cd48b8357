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
        bench::seed_weekly_company(c, EMPLOYEES, WEEKS);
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

// Opening the encrypted database with the key and reading one row (every request does this), and
// a sign-in's unlock at the default key-derivation cost.
#include "store/crypto.hpp"
#include "store/db.hpp"
#include "store/protect.hpp"
#include "store/vault.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

const char* kPassword = "correct horse battery";

// A new encrypted database with one company, shared by both benchmarks and deleted at exit.
struct Folder {
    std::filesystem::path dir;
    std::string db;
    std::string dk;
    Folder() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array, not a
        // pointer to a literal.
        char pattern[] = "/tmp/tw-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        db = (dir / "payroll.db").string();
        // Has to come before connect, which is given no key, and before the insert, which needs
        // the companies table.
        dk = tw::protect::setup(db, kPassword).dk;
        auto conn = tw::db::connect(db);
        conn.execute("INSERT INTO companies (name) VALUES ('Acme')");
        conn.commit();
    }
    ~Folder() {
        tw::vault::forget(db);
        std::filesystem::remove_all(dir);
    }
};

Folder& folder() {
    static Folder f;
    return f;
}

void BM_ConnectWithKeyAndReadOneRow(benchmark::State& state) {
    Folder& f = folder();
    for (auto _ : state) {
        // Opened inside the loop, so each iteration pays for opening and closing as well as the
        // read.
        auto conn = tw::db::connect(f.db);
        auto row = conn.query_one("SELECT * FROM companies WHERE id=1");
        benchmark::DoNotOptimize(row);
    }
}
BENCHMARK(BM_ConnectWithKeyAndReadOneRow)->Unit(benchmark::kMillisecond);

void BM_UnlockAtDefaultCost(benchmark::State& state) {
    Folder& f = folder();
    // Reports the exponent, not the cost itself: 14 would mean N = 16,384.
    state.counters["log_n"] = tw::vault::scrypt_log_n();
    for (auto _ : state) {
        auto dk = tw::vault::unlock(f.db, kPassword);
        benchmark::DoNotOptimize(dk);
    }
}
BENCHMARK(BM_UnlockAtDefaultCost)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();

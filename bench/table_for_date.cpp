// The table for a pay date on an encrypted database holding many installed tables: one indexed
// row is read and its document loaded, whatever the number of stored tables.
#include "core/stored_json.hpp"
#include "store/db.hpp"
#include "taxes/tables/store.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using json = nlohmann::ordered_json;

struct Database {
    std::filesystem::path dir;
    tw::db::Connection conn;
    explicit Database(int tables) {
        char pattern[] = "/tmp/tw-bench-tt-XXXXXX";
        dir = ::mkdtemp(pattern);
        // A fixed 32-byte key is handed over directly, so no password is set up or derived here.
        conn = tw::db::connect((dir / "payroll.db").string(), std::string(32, '\x42'));
        tw::db::init_db(conn);
        std::ifstream in(std::string(TW_SOURCE_DIR) + "/tax_tables/us_mi_2026.json");
        std::stringstream text;
        text << in.rdbuf();
        // The shipped table is parsed once; each installed table is a copy with its own version
        // and effective date.
        const json shipped = tw::stored_json::loads(text.str());
        for (int i = 0; i < tables; ++i) {
            json t = shipped;
            t["version"] = "2026." + std::to_string(i);
            // Months repeat every 12 tables, with a zero put before 1 to 9: i = 5 gives
            // 2026-06-01, i = 9 gives 2026-10-01 and i = 12 is January again.
            t["effective_date"] =
                "2026-" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "-01";
            tw::taxtables::apply_table(conn, t);
        }
    }
    ~Database() {
        // Members are destroyed only after this body, so the connection is closed by hand before
        // its file is deleted.
        conn.close();
        std::filesystem::remove_all(dir);
    }
};

void BM_TableForDate(benchmark::State& state) {
    // Installing the tables happens before the loop and is not timed.
    Database d(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto rec = tw::taxtables::table_for_date(d.conn, "2026-06-15");
        benchmark::DoNotOptimize(rec);
    }
}
BENCHMARK(BM_TableForDate)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

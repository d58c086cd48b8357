// The tax-table self-update: one whole check of this year's and next year's publications
// (fourteen documents read from a loopback HTTPS stand-in for the agencies' sites, each parsed,
// two candidates built and checked, nothing installed), the plausibility checks of one candidate
// against last year's table, and the Updates page showing the stored result of such a check.
#include "taxes/autoupdate/autoupdate.hpp"
#include "bench_app.hpp"
#include "core/stored_json.hpp"
#include "store/db.hpp"
#include "support/https_server.hpp"
#include "taxes/agency_site.hpp"
#include "taxes/autoupdate/candidate.hpp"
#include "taxes/tables/store.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace {

using json = nlohmann::ordered_json;
namespace site = tw::testing::agency_site;
using namespace std::chrono;

const json& shipped() {
    static const json doc = [] {
        std::ifstream in(TW_SOURCE_DIR "/tax_tables/us_mi_2026.json");
        std::stringstream ss;
        ss << in.rdbuf();
        return tw::stored_json::loads(ss.str());
    }();
    return doc;
}

tw::bench::BenchApp& app() {
    static tw::bench::BenchApp a;
    return a;
}

// A check with automatic installation off, so every iteration finds the same two years.
void BM_UpdateCheck(benchmark::State& state) {
    tw::testing::HttpsServer server;
    const site::Figures now = site::figures_of(shipped());
    site::publish(server, now, site::next_year(now, 0.025, 190800, 5900));
    auto conn = tw::db::connect(app().db_path);
    tw::db::set_setting(conn, "tt_auto_enabled", tw::db::Value(std::string("0")));
    for (auto _ : state) {
        tw::official_sources::Fetcher fetcher({}, server.options());
        tw::autoupdate::RunOptions o;
        o.today = 2026y / November / 20;
        o.fetcher = &fetcher;
        const json r = tw::autoupdate::run_check(conn, o);
        if (r["status"] != "available")
            state.SkipWithError(r["message"].get<std::string>().c_str());
    }
}
BENCHMARK(BM_UpdateCheck)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Plausibility(benchmark::State& state) {
    json cand = shipped();
    cand["year"] = 2027;
    cand["fica"]["ss_wage_base"] = 190800;
    for (auto _ : state) {
        auto messages = tw::autoupdate::plausibility(cand, shipped());
        benchmark::DoNotOptimize(messages);
    }
}
BENCHMARK(BM_Plausibility)->Unit(benchmark::kMicrosecond);

// The page with the stored result of the check above (both years and their sources).
void BM_UpdatesPage(benchmark::State& state) {
    app().page(state, "/tax-tables/updates");
}
BENCHMARK(BM_UpdatesPage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

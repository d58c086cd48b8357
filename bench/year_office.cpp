// Every page an owner opens in January on a company of the size users have, with its year behind
// it: a Michigan company of 500 employees paid every other week, its 26 payrolls of 2026 made
// through the pages (New payroll, Calculate, Finalize), every 2026 return marked filed on the
// Returns page and the W-2 copies made; beside it a second company of the same EIN with 100
// people and its own year made the same way. Seeded once; each page is asked for as the browser
// asks for it, signed in to the first company on 2027-01-06, and its figure is also said as a
// multiple of a plain signed-in page (the table at the end). Calculate and Finalize are the
// posts of the payroll page; the backup that may follow a Finalize is timed apart. Finalize of
// the year's first and 26th payroll is timed while the year is made, on the history it had then
// (each done three times, deleted and made again between), and reported as its own benchmark.
// The draft page of the first payroll of 2027 is timed as New payroll made it and after
// Calculate. `--people=300` (and `--sister=`, `--payrolls=`) seeds another size; `--brief` a
// small office, each benchmark run once, to see every one run to its end; `--save-pages=DIR`
// writes each page's first answer there.
#include <fmt/format.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench_app.hpp"
#include "engine/run/finalize.hpp"
#include "output/payroll/services.hpp"
#include "store/db_pool.hpp"
#include "year_seed.hpp"

namespace {

using namespace tw;
using bench::year::Client;
using bench::year::Form;

constexpr int TRIALS = 3;
constexpr int YEAR = 26; // biweekly payrolls of 2026

// The office's size and how long each page is timed: as above unless the command line says
// otherwise before the benchmark's own flags (--people=300, say), and small and brief with
// --brief, which runs every benchmark once to its end.
struct Size {
    int people_a = 500, people_b = 100, payrolls = 26;
    double min_time = 1.0;  // seconds each page is asked for
    std::string save_pages; // a folder each timed page's first answer is written to, or none
};
Size& size() {
    static Size s;
    return s;
}

const dates::Date JANUARY_DAY{std::chrono::year{2027} / 1 / 6};

struct Office : bench::BenchApp {
    Client b;
    std::int64_t a = 0, sister = 0;
    std::int64_t draft = 0; // the 27th payroll of the first company, a draft
    std::vector<bench::year::PayrollTimes> times_a;

    Office() {
        const auto t0 = std::chrono::steady_clock::now();
        // Backups go beside the data, never into the account's own backup folder.
        ::setenv("PAYROLL_BACKUP_DIR", (dir / "backups").c_str(), 1);
        bench::year::set_day(dates::Date{std::chrono::year{2026} / 1 / 2});
        {
            auto c = db::connect(db_path);
            taxtables::install_bundled(c, TW_SOURCE_DIR "/tax_tables");
            // The backup after each payroll is timed apart (BM_BackupAfterPayroll): the seeding
            // leaves it out.
            db::set_setting(c, "backup_auto_finalize", db::Value(std::string("0")));
            a = bench::year::add_company(c, "Birch Tool", size().people_a, 0);
            sister = bench::year::add_company(c, "Birch Tool Services", size().people_b, 5000);
            c.execute("UPDATE companies SET ein_shared_ok=1");
            c.commit();
        }
        b.app = app;
        auto conn = db::connect(db_path);
        for (const auto& [company, label] : {std::pair{a, "A"}, std::pair{sister, "B"}}) {
            const auto start = std::chrono::steady_clock::now();
            // The year's last payrolls, all 26 unless fewer are asked for.
            for (int k = YEAR - size().payrolls; k < YEAR; ++k) {
                const auto f = bench::year::fortnight(k);
                bench::year::set_day(f.pay - std::chrono::days{3});
                b.sign_in(company);
                const bool timed = company == a && (k == YEAR - size().payrolls || k == YEAR - 1);
                const auto t = bench::year::make_payroll(b, conn, f, timed ? TRIALS : 1);
                if (company == a)
                    times_a.push_back(t);
            }
            std::printf(
                "Company %s: %d payrolls made in %.1f s\n", label, size().payrolls,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            std::fflush(stdout);
        }
        // January: every 2026 return of both companies marked filed, the W-2 copies made.
        bench::year::set_day(JANUARY_DAY);
        for (const std::int64_t company : {a, sister}) {
            b.sign_in(company);
            file_returns();
            if (const auto r = b.get("/reports/w2-copies?year=2026"); r.status != 200)
                throw std::runtime_error(fmt::format("W-2 copies: {}", r.status));
            b.no_error("W-2 copies");
        }
        // The next payroll of the first company, the first of 2027, a draft.
        b.sign_in(a);
        draft = bench::year::new_payroll(b, bench::year::fortnight(YEAR));
        const double seeding =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf(
            "Seeded in %.1f s: %lld paychecks (%lld with overtime), %lld returns filed, %lld "
            "forms kept; Finalize of %d took "
            "%.0f ms on the first payroll and %.0f ms on the last (fastest of each; "
            "Calculate %.0f / %.0f ms)\n",
            seeding, count("SELECT COUNT(*) FROM pay_lines"),
            count("SELECT COUNT(*) FROM pay_lines WHERE ot_hours > 0"),
            count("SELECT COUNT(*) FROM filings"), count("SELECT COUNT(*) FROM filed_forms"),
            size().people_a,
            *std::min_element(times_a.front().finalize.begin(), times_a.front().finalize.end()) *
                1e3,
            *std::min_element(times_a.back().finalize.begin(), times_a.back().finalize.end()) * 1e3,
            times_a.front().calculate * 1e3, times_a.back().calculate * 1e3);
        std::fflush(stdout);
    }

    long long count(const std::string& sql) {
        auto c = db::connect(db_path);
        return std::get<std::int64_t>(c.query(sql)[0][0]);
    }

    // Every 2026 return the Returns page offers, marked filed today with its own form.
    void file_returns() {
        std::set<std::string> done;
        for (;;) {
            const std::string page = b.get("/tax-payments/returns").body;
            bool posted = false;
            for (const Form& f : bench::year::forms_of(page)) {
                if (f.tag.find("class=\"mark-filed\"") == std::string::npos)
                    continue;
                std::string key;
                for (const auto& [k, v] : f.fields)
                    if (k == "form" || k == "period_key")
                        key += v + " ";
                if (key.find("2026") == std::string::npos || !done.insert(key).second)
                    continue;
                b.post(f.action, f.fields);
                b.no_error("Marking " + key + "filed");
                posted = true;
            }
            if (!posted)
                return;
        }
    }
};

Office& office() {
    static Office o;
    return o;
}

// The fastest time of each benchmark, in ms, in the order they ran.
std::vector<std::pair<std::string, double>>& fastest() {
    static std::vector<std::pair<std::string, double>> kept;
    return kept;
}

double plain_ms() {
    for (const auto& [name, ms] : fastest())
        if (name == "BM_PlainPage")
            return ms;
    return 0;
}

// Times `step` in each iteration, keeps its fastest time and says it as a multiple of the plain
// page's.
// Google Benchmark calls a benchmark more than once while it settles the number of iterations:
// the fastest of all its calls is kept.
void keep_fastest(benchmark::State& state, const std::string& name, double best) {
    auto it = std::find_if(fastest().begin(), fastest().end(),
                           [&](const auto& kept) { return kept.first == name; });
    if (it == fastest().end()) {
        fastest().emplace_back(name, best);
    } else {
        it->second = std::min(it->second, best);
        best = it->second;
    }
    state.counters["fastest_ms"] = best;
    if (plain_ms() > 0)
        state.counters["x_plain"] = best / plain_ms();
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

template <class Step> void measure(benchmark::State& state, const std::string& name, Step&& step) {
    double best = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        step();
        best = std::min(best, ms_since(t0));
    }
    keep_fastest(state, name, best);
}

// The page's first answer kept as NAME.html under --save-pages, so a change that should draw
// the same page can be compared with what was drawn before it.
void save_page(const std::string& name, const std::string& body) {
    if (size().save_pages.empty())
        return;
    const std::string file = size().save_pages + "/" + name + ".html";
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(body.data(), 1, body.size(), f);
        std::fclose(f);
    }
}

void page(benchmark::State& state, const std::string& name, const std::string& path) {
    Office& o = office();
    o.b.sign_in(o.a); // a long run never meets the idle lock
    if (const auto r = o.b.get(path); r.status != 200) {
        state.SkipWithError((std::to_string(r.status) + ": " + path).c_str());
        return;
    } else {
        save_page(name, r.body);
    }
    measure(state, name, [&] {
        const auto r = o.b.get(path);
        benchmark::DoNotOptimize(r.body.data());
    });
}

// The page drawn first after a commit that changes nothing it shows (a setting saved, as every
// payroll finished or setting changed does): what is kept while the data stands is read again.
void first_view(benchmark::State& state, const std::string& name, const std::string& path) {
    Office& o = office();
    o.b.sign_in(o.a);
    if (const auto r = o.b.get(path); r.status != 200) {
        state.SkipWithError((std::to_string(r.status) + ": " + path).c_str());
        return;
    } else {
        save_page(name, r.body);
    }
    auto c = db::connect(o.db_path);
    static int touches = 0;
    double best = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        state.PauseTiming();
        c.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('bench_touch', ?)",
                  {std::to_string(++touches)});
        c.commit();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = o.b.get(path);
        best = std::min(best, ms_since(t0));
        benchmark::DoNotOptimize(r.body.data());
    }
    keep_fastest(state, name, best);
}

void BM_PlainPage(benchmark::State& state) {
    page(state, "BM_PlainPage", "/help");
}
void BM_DashboardAfterCommit(benchmark::State& state) {
    first_view(state, "BM_DashboardAfterCommit", "/");
}
void BM_W2WorksheetAfterCommit(benchmark::State& state) {
    first_view(state, "BM_W2WorksheetAfterCommit", "/reports/w2?year=2026");
}
void BM_W2FilePageAfterCommit(benchmark::State& state) {
    first_view(state, "BM_W2FilePageAfterCommit", "/reports/w2-file?year=2026");
}
void BM_Dashboard(benchmark::State& state) {
    page(state, "BM_Dashboard", "/");
}
void BM_PayrollList(benchmark::State& state) {
    page(state, "BM_PayrollList", "/payroll/");
}
void BM_Form941Q4(benchmark::State& state) {
    page(state, "BM_Form941Q4", "/reports/941?year=2026&quarter=4");
}
void BM_Form941Q4Pdf(benchmark::State& state) {
    page(state, "BM_Form941Q4Pdf", "/reports/941?year=2026&quarter=4&format=pdf");
}
void BM_Form940(benchmark::State& state) {
    page(state, "BM_Form940", "/reports/940?year=2026");
}
void BM_ReturnsPage(benchmark::State& state) {
    page(state, "BM_ReturnsPage", "/tax-payments/returns");
}
void BM_UiaQ4(benchmark::State& state) {
    page(state, "BM_UiaQ4", "/reports/uia1028?year=2026&quarter=4");
}
void BM_Mi5081(benchmark::State& state) {
    page(state, "BM_Mi5081", "/reports/mi5081?year=2026");
}
void BM_W2Worksheet(benchmark::State& state) {
    page(state, "BM_W2Worksheet", "/reports/w2?year=2026");
}
void BM_W2CopiesPdf(benchmark::State& state) {
    page(state, "BM_W2CopiesPdf", "/reports/w2-copies?year=2026");
}
void BM_W2FilePage(benchmark::State& state) {
    page(state, "BM_W2FilePage", "/reports/w2-file?year=2026");
}
void BM_Timesheet(benchmark::State& state) {
    page(state, "BM_Timesheet", "/timesheet/");
}
void BM_TimeClock(benchmark::State& state) {
    page(state, "BM_TimeClock", "/timeclock/builtin");
}
// The 27th payroll's page as New payroll leads to it: everyone's boxes filled in, nothing figured.
// Timed before any Calculate of it.
void BM_DraftPayrollPageAsCreated(benchmark::State& state) {
    Office& o = office();
    if (o.count(fmt::format("SELECT COUNT(*) FROM pay_lines WHERE run_id={}", o.draft)) != 0)
        state.SkipWithError("The draft was figured already");
    page(state, "BM_DraftPayrollPageAsCreated", fmt::format("/payroll/{}", o.draft));
}

// The 27th payroll's page, figured, as Calculate leads to it.
void BM_DraftPayrollPage(benchmark::State& state) {
    Office& o = office();
    bench::year::press(o.b, o.draft, bench::year::run_form(o.b, o.draft), "calculate");
    o.b.no_error("Calculate");
    page(state, "BM_DraftPayrollPage", fmt::format("/payroll/{}", o.draft));
}

// The draft's page drawn first after a commit, as created and after Calculate: what a person
// sees after each save, where nothing kept while the data stands is still current.
void BM_DraftPayrollPageAsCreatedAfterCommit(benchmark::State& state) {
    Office& o = office();
    if (o.count(fmt::format("SELECT COUNT(*) FROM pay_lines WHERE run_id={}", o.draft)) != 0)
        state.SkipWithError("The draft was figured already");
    first_view(state, "BM_DraftPayrollPageAsCreatedAfterCommit",
               fmt::format("/payroll/{}", o.draft));
}
void BM_DraftPayrollPageAfterCommit(benchmark::State& state) {
    first_view(state, "BM_DraftPayrollPageAfterCommit", fmt::format("/payroll/{}", office().draft));
}
// The page as a person meets it after each Calculate: the post's redirect drawn at once, after
// the post's own commit (what the page keeps while the data stands is read again).
void BM_DraftPayrollPageAfterCalculate(benchmark::State& state) {
    Office& o = office();
    o.b.sign_in(o.a);
    const std::string path = fmt::format("/payroll/{}", o.draft);
    { // two connections wait idle, as a server's do once two requests overlapped
        auto one = db_pool::take(o.db_path);
        auto other = db_pool::take(o.db_path);
    }
    double best = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        state.PauseTiming();
        const auto r =
            bench::year::press(o.b, o.draft, bench::year::run_form(o.b, o.draft), "calculate");
        if (r.status != 302)
            state.SkipWithError("Calculate was refused");
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const auto shown = o.b.get(path);
        best = std::min(best, ms_since(t0));
        benchmark::DoNotOptimize(shown.body.data());
    }
    keep_fastest(state, "BM_DraftPayrollPageAfterCalculate", best);
}

// Calculate of the 27th payroll (the first of 2027) of 500, the page's form posted as drawn.
void BM_Calculate(benchmark::State& state) {
    Office& o = office();
    double best = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        state.PauseTiming();
        const Form form = bench::year::run_form(o.b, o.draft);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = bench::year::press(o.b, o.draft, form, "calculate");
        best = std::min(best, ms_since(t0));
        state.PauseTiming();
        if (r.status != 302)
            state.SkipWithError("Calculate was refused");
        o.b.no_error("Calculate");
        state.ResumeTiming();
    }
    if (o.count(fmt::format("SELECT COUNT(*) FROM pay_lines WHERE run_id={}", o.draft)) !=
        size().people_a)
        state.SkipWithError("Calculate did not figure everyone");
    keep_fastest(state, "BM_Calculate", best);
}

// Finalize of the 27th payroll of 500 (the first of 2027, after the year filed): a fresh draft
// calculated on its page each time, finalized, then deleted as Delete this payroll does.
void BM_FinalizeFirstOf2027(benchmark::State& state) {
    Office& o = office();
    auto conn = db::connect(o.db_path);
    double best = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        state.PauseTiming();
        bench::year::press(o.b, o.draft, bench::year::run_form(o.b, o.draft), "calculate");
        o.b.no_error("Calculate");
        Form form = bench::year::run_form(o.b, o.draft);
        // No 2027 table is bundled: the owner ticks paying it with the 2026 figures.
        form.set("confirm_table", "1");
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        bench::year::press(o.b, o.draft, form, "finalize");
        best = std::min(best, ms_since(t0));
        state.PauseTiming();
        bench::year::must_be_final(o.b, conn, o.draft, "The 27th payroll");
        engine::delete_final_run(conn, o.draft, "timed again", true);
        o.draft = bench::year::new_payroll(o.b, bench::year::fortnight(YEAR));
        state.ResumeTiming();
    }
    keep_fastest(state, "BM_FinalizeFirstOf2027", best);
}

// The engine's own part of that Finalize: engine::finalize_run on the same draft, calculated.
void BM_FinalizeRunOf2027(benchmark::State& state) {
    Office& o = office();
    auto conn = db::connect(o.db_path);
    double best = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        state.PauseTiming();
        bench::year::press(o.b, o.draft, bench::year::run_form(o.b, o.draft), "calculate");
        o.b.no_error("Calculate");
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        engine::finalize_run(conn, o.draft, true);
        best = std::min(best, ms_since(t0));
        state.PauseTiming();
        engine::delete_final_run(conn, o.draft, "timed again", true);
        o.draft = bench::year::new_payroll(o.b, bench::year::fortnight(YEAR));
        state.ResumeTiming();
    }
    keep_fastest(state, "BM_FinalizeRunOf2027", best);
}

// Finalize of the year's first and 26th payroll of 500, each timed three times while the year
// was made (on the history it had then: none, and 25 payrolls), as manual times.
void seeded_finalize(benchmark::State& state, const std::string& name,
                     const std::vector<double>& times) {
    std::size_t i = 0;
    for (auto _ : state)
        state.SetIterationTime(times[i++ % times.size()]);
    keep_fastest(state, name, *std::min_element(times.begin(), times.end()) * 1e3);
}
void BM_FinalizeFirstOf2026(benchmark::State& state) {
    seeded_finalize(state, "BM_FinalizeFirstOf2026", office().times_a.front().finalize);
}
void BM_Finalize26thOf2026(benchmark::State& state) {
    seeded_finalize(state, "BM_Finalize26thOf2026", office().times_a.back().finalize);
}

// The backup a Finalize runs after it when automatic backups after payroll are on (the
// program's setting, on for a new data folder): the whole file copied.
void BM_BackupAfterPayroll(benchmark::State& state) {
    Office& o = office();
    auto conn = db::connect(o.db_path);
    double best = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = services::hooks().run_backup(conn, o.db_path, "after payroll");
        best = std::min(best, ms_since(t0));
        if (!r.ok)
            state.SkipWithError("The backup failed");
    }
    keep_fastest(state, "BM_BackupAfterPayroll", best);
}

// Company Setup's save of the phone number, the settings form posted as drawn.
void BM_CompanySetupSave(benchmark::State& state) {
    Office& o = office();
    double best = std::numeric_limits<double>::infinity();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Form form =
            bench::year::form_with(o.b.get("/company/settings").body, "id=\"company-form\"");
        form.set("phone", fmt::format("(517) 555-{:04d}", 200 + n++ % 2));
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = o.b.post(form.action, form.fields);
        best = std::min(best, ms_since(t0));
        state.PauseTiming();
        if (r.status != 302)
            state.SkipWithError(fmt::format("The save answered {}", r.status).c_str());
        o.b.no_error("Company Setup save");
        state.ResumeTiming();
    }
    if (o.count(fmt::format("SELECT COUNT(*) FROM companies WHERE id={} AND phone LIKE "
                            "'(517) 555-02%'",
                            o.a)) != 1)
        state.SkipWithError("The phone number was not saved");
    keep_fastest(state, "BM_CompanySetupSave", best);
}

// The benchmarks in the order they run: each draft page before the Calculate that changes it.
void register_all() {
    const double t = size().min_time;
    const int trials = size().min_time < 1.0 ? 1 : TRIALS;
    for (const auto& [name, fn] : std::vector<std::pair<const char*, void (*)(benchmark::State&)>>{
             {"BM_PlainPage", BM_PlainPage},
             {"BM_Dashboard", BM_Dashboard},
             {"BM_PayrollList", BM_PayrollList},
             {"BM_Form941Q4", BM_Form941Q4},
             {"BM_Form941Q4Pdf", BM_Form941Q4Pdf},
             {"BM_Form940", BM_Form940},
             {"BM_ReturnsPage", BM_ReturnsPage},
             {"BM_UiaQ4", BM_UiaQ4},
             {"BM_Mi5081", BM_Mi5081},
             {"BM_W2Worksheet", BM_W2Worksheet},
             {"BM_W2CopiesPdf", BM_W2CopiesPdf},
             {"BM_W2FilePage", BM_W2FilePage},
             {"BM_DashboardAfterCommit", BM_DashboardAfterCommit},
             {"BM_W2WorksheetAfterCommit", BM_W2WorksheetAfterCommit},
             {"BM_W2FilePageAfterCommit", BM_W2FilePageAfterCommit},
             {"BM_Timesheet", BM_Timesheet},
             {"BM_TimeClock", BM_TimeClock},
             {"BM_DraftPayrollPageAsCreated", BM_DraftPayrollPageAsCreated},
             {"BM_DraftPayrollPageAsCreatedAfterCommit", BM_DraftPayrollPageAsCreatedAfterCommit}})
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->MinTime(t);
    benchmark::RegisterBenchmark("BM_Calculate", BM_Calculate)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(trials + 2);
    benchmark::RegisterBenchmark("BM_DraftPayrollPage", BM_DraftPayrollPage)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(t);
    benchmark::RegisterBenchmark("BM_DraftPayrollPageAfterCommit", BM_DraftPayrollPageAfterCommit)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(t);
    benchmark::RegisterBenchmark("BM_DraftPayrollPageAfterCalculate",
                                 BM_DraftPayrollPageAfterCalculate)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(t);
    for (const auto& [name, fn] : std::vector<std::pair<const char*, void (*)(benchmark::State&)>>{
             {"BM_FinalizeFirstOf2026", BM_FinalizeFirstOf2026},
             {"BM_Finalize26thOf2026", BM_Finalize26thOf2026}})
        benchmark::RegisterBenchmark(name, fn)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(TRIALS);
    benchmark::RegisterBenchmark("BM_FinalizeFirstOf2027", BM_FinalizeFirstOf2027)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(trials);
    benchmark::RegisterBenchmark("BM_FinalizeRunOf2027", BM_FinalizeRunOf2027)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(trials);
    benchmark::RegisterBenchmark("BM_BackupAfterPayroll", BM_BackupAfterPayroll)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(trials == 1 ? 1 : 2);
    benchmark::RegisterBenchmark("BM_CompanySetupSave", BM_CompanySetupSave)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(trials);
}

// Takes the office's own flags (--people=N, --sister=N, --payrolls=N, --brief, --save-pages=DIR)
// off the command
// line, leaving the benchmark's; throws std::invalid_argument when a number is not one.
void read_size(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto number = [&](const char* flag, int& into, int least, int most) {
            const std::string prefix = std::string(flag) + "=";
            if (!arg.starts_with(prefix))
                return false;
            const std::string n = arg.substr(prefix.size());
            if (n.empty() || n.size() > 5 ||
                !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
                std::stoi(n) < least || std::stoi(n) > most)
                throw std::invalid_argument(
                    fmt::format("{}: a whole number from {} to {} is needed", arg, least, most));
            into = std::stoi(n);
            return true;
        };
        if (arg.starts_with("--save-pages=")) {
            size().save_pages = arg.substr(std::string("--save-pages=").size());
        } else if (arg == "--brief") {
            size().people_a = 12;
            size().people_b = 4;
            size().payrolls = 2;
            size().min_time = 0.001;
        } else if (!number("--people", size().people_a, 1, 5000) &&
                   !number("--sister", size().people_b, 1, 5000) &&
                   !number("--payrolls", size().payrolls, 1, YEAR)) {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

} // namespace

int main(int argc, char** argv) {
    try {
        read_size(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    office(); // seeded once, before the first figure
    benchmark::RunSpecifiedBenchmarks();
    const double plain = plain_ms();
    std::printf("\n%-40s %10s %10s\n", "fastest of each", "ms", "x plain");
    for (const auto& [name, ms] : fastest())
        std::printf("%-40s %10.2f %10.1f\n", name.c_str(), ms, plain > 0 ? ms / plain : 0.0);
    benchmark::Shutdown();
    return 0;
}

// One typical paycheck line: hourly, a 401(k) percentage and union dues, Detroit city tax, the
// year to date read from a database holding a year of finished paychecks. BM_Line times the
// whole line; the time spent in database reads is counted alongside: read_us a line, other_us
// the rest of the line's time, read_share the reads' part of the whole.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sqlcipher/sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/dates.hpp"
#include "core/stored_json.hpp"
#include "engine/line/line.hpp"
#include "store/db.hpp"
#include "store/vault.hpp"
#include "taxes/formulas/tax_table.hpp"
#include "taxes/tables/taxtables.hpp"

namespace {

using Clock = std::chrono::steady_clock;
std::int64_t g_read_ns = 0; // time spent reading, nanoseconds
std::int64_t g_prepares = 0;
int g_depth = 0;                // SQLite may prepare inside a step: only the outer call counts
sqlite3_stmt* g_open = nullptr; // the statement being read, from its first step to its reset
Clock::time_point g_opened;

template <typename F> F next_symbol(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

std::int64_t since(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
}

void close_read(sqlite3_stmt* st) {
    if (st && st == g_open) {
        g_read_ns += since(g_opened);
        g_open = nullptr;
    }
}

} // namespace

// The program's own definitions come first in symbol lookup, so the store's connection calls
// these and the library does the work. A read counts from preparing its statement (when it is
// not kept from an earlier call) and from its first step, through the rows turned into the
// store's values, to the statement's reset or finalize.
extern "C" int sqlite3_prepare_v2(sqlite3* db, const char* sql, int n, sqlite3_stmt** st,
                                  const char** tail) {
    using Fn = int (*)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);
    static const Fn real = next_symbol<Fn>("sqlite3_prepare_v2");
    if (g_depth > 0)
        return real(db, sql, n, st, tail);
    ++g_depth;
    const auto t0 = Clock::now();
    const int rc = real(db, sql, n, st, tail);
    g_read_ns += since(t0);
    --g_depth;
    ++g_prepares;
    return rc;
}

extern "C" int sqlite3_step(sqlite3_stmt* st) {
    using Fn = int (*)(sqlite3_stmt*);
    static const Fn real = next_symbol<Fn>("sqlite3_step");
    if (g_depth == 0 && g_open != st) {
        close_read(g_open); // a statement left without a reset ends where the next one starts
        g_open = st;
        g_opened = Clock::now();
    }
    ++g_depth;
    const int rc = real(st);
    --g_depth;
    return rc;
}

extern "C" int sqlite3_reset(sqlite3_stmt* st) {
    using Fn = int (*)(sqlite3_stmt*);
    static const Fn real = next_symbol<Fn>("sqlite3_reset");
    const int rc = real(st);
    close_read(st);
    return rc;
}

extern "C" int sqlite3_finalize(sqlite3_stmt* st) {
    using Fn = int (*)(sqlite3_stmt*);
    static const Fn real = next_symbol<Fn>("sqlite3_finalize");
    const int rc = real(st);
    close_read(st);
    return rc;
}

namespace {

tw::taxtables::TableRecord shipped_table() {
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/tax_tables/us_mi_2026.json");
    std::stringstream ss;
    ss << in.rdbuf();
    auto doc = tw::stored_json::loads(ss.str());
    tw::taxtables::normalize(doc);
    tw::taxtables::TableRecord t;
    t.id = 1;
    t.version = "2026.1";
    t.year = 2026;
    t.figures = tw::taxtables::read_table(doc);
    t.data = std::move(doc);
    t.exact_year = true;
    return t;
}

struct Year {
    std::filesystem::path dir;
    std::string db;
    tw::db::Connection conn;
    tw::db::Row company, emp, inp, run;
    tw::db::Rows deductions, banks;

    Year() {
        char pattern[] = "/tmp/tw-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        db = (dir / "payroll.db").string();
        conn = tw::db::connect(db, std::string(32, '\x5a'));
        tw::db::init_db(conn);
        conn.execute("INSERT INTO companies (id, name, pay_frequency, workweek_start_day, "
                     "feature_city_tax) VALUES (1, 'Acme', 'biweekly', 6, 1)");
        conn.execute("INSERT INTO employees (id, company_id, first_name, last_name, hire_date, "
                     "pay_type, hourly_rate, w4_version, filing_status, mi_exemptions, "
                     "city_exemptions, city_name, city_resident) VALUES (7, 1, 'Ann', 'Lee', "
                     "'2020-01-06', 'hourly', 20.0, '2020', 'single', 1, 1, 'Detroit', 1)");
        conn.execute("INSERT INTO deductions (employee_id, name, type, amount, percent) VALUES "
                     "(7, '401(k)', 'pretax_401k', 0, 5), (7, 'Union dues', 'posttax', 25, 0)");
        // 25 finished biweekly paychecks from January 9, then the draft of December 25.
        const tw::dates::Date first = tw::dates::parse_date("2026-01-09");
        for (int i = 0; i <= 25; ++i) {
            const auto pay = first + std::chrono::days{14 * i};
            const auto start = pay - std::chrono::days{20};
            const auto end = pay - std::chrono::days{7};
            conn.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                         "pay_date, status, run_type) VALUES (1, ?, ?, ?, ?, 'regular')",
                         {tw::dates::iso(start), tw::dates::iso(end), tw::dates::iso(pay),
                          i < 25 ? "final" : "draft"});
            const auto run_id = conn.last_insert_rowid();
            conn.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2) "
                         "VALUES (?, 7, 40, 40)",
                         {run_id});
            if (i < 25)
                conn.execute(
                    "INSERT INTO pay_lines (run_id, employee_id, city_name, rate, reg_hours, "
                    "reg_pay, gross, ded_401k, ded_post, fit_wages, ss_wages, med_wages, "
                    "state_wages, city_wages, futa_subject, futa_wages, suta_subject, suta_wages, "
                    "fit, ss, medicare, mi_tax, city_tax, total_taxes, total_deductions, net, "
                    "er_ss, er_medicare, futa, suta, sick_accrued, sick_balance) VALUES (?, 7, "
                    "'Detroit', 20, 80, 1600, 1600, 80, 25, 1520, 1600, 1600, 1520, 1600, 1600, "
                    "?, 1600, ?, 98.55, 99.2, 23.2, 55.12, 37.85, 313.92, 105, 1181.08, 99.2, "
                    "23.2, ?, ?, 2.67, ?)",
                    {run_id, i < 5 ? 1400.0 : 0.0, i < 6 ? 1500.0 : 0.0, i < 5 ? 8.4 : 0.0,
                     i < 6 ? 40.5 : 0.0, 2.67 * (i + 1)});
        }
        conn.commit();
        company = *tw::db::get_company(conn, 1);
        emp = *conn.query_one("SELECT * FROM employees WHERE id = 7");
        run = *conn.query_one("SELECT * FROM payroll_runs WHERE status = 'draft'");
        inp = *conn.query_one("SELECT * FROM run_inputs WHERE run_id = ?", {run.integer("id")});
        deductions = conn.query("SELECT * FROM deductions WHERE employee_id = 7 ORDER BY id");
    }
    ~Year() {
        conn.close();
        tw::vault::forget(db);
        std::filesystem::remove_all(dir);
    }
};

// `one_read`: the line's reads inside one read transaction, as a payroll figuring all its lines
// may hold it, so SQLite takes the file's lock once instead of once a statement.
void line_bench(benchmark::State& state, bool one_read) {
    Year y;
    const auto tt = shipped_table();
    tw::engine::SickPolicy sick;
    const tw::engine::LineArgs args{y.conn, y.company, y.emp,        y.inp,  y.run,
                                    tt,     sick,      y.deductions, y.banks};
    if (tw::engine::compute_line(args).line.net != 1181.08)
        state.SkipWithError("the line's net pay is not the one worked by hand");
    if (one_read)
        sqlite3_exec(y.conn.handle(), "BEGIN", nullptr, nullptr, nullptr);
    g_read_ns = g_prepares = 0;
    const auto t0 = Clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(tw::engine::compute_line(args));
    const auto all_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
    const double n = static_cast<double>(state.iterations());
    state.counters["read_us"] = static_cast<double>(g_read_ns) / 1000.0 / n;
    state.counters["other_us"] = static_cast<double>(all_ns - g_read_ns) / 1000.0 / n;
    state.counters["read_share"] = static_cast<double>(g_read_ns) / static_cast<double>(all_ns);
    state.counters["prepares"] = static_cast<double>(g_prepares) / n;
    if (one_read)
        sqlite3_exec(y.conn.handle(), "COMMIT", nullptr, nullptr, nullptr);
}

void BM_Line(benchmark::State& state) {
    line_bench(state, false);
}
void BM_LineInOneReadTransaction(benchmark::State& state) {
    line_bench(state, true);
}

BENCHMARK(BM_Line)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LineInOneReadTransaction)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

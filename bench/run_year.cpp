// A payroll of 500 on the 26th biweekly payday of the year against the same payroll on the first:
// figuring it (Calculate's compute_run), its draft page, finishing it (finalize_run, and the
// Finalize click through the application), and the backup a finished payroll makes, measured on
// its own. The year is made by the engine itself: 25 drafts figured and finished one by one, so
// every year-to-date figure, workweek row and sick-time week is what the program stores. Both
// paydays must cost the same: a payroll reads the year in a few grouped passes, never once per
// payroll. `statements` counts what one call runs (a trigger's own statements left out).
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "backup/run_backup.hpp"
#include "bench_app.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "views/runs/actions.hpp"
#include "views/shared/runs_sig.hpp"

namespace {

using namespace tw;
namespace fs = std::filesystem;

constexpr int EMPLOYEES = 500;

// The fortnight of the year's `n`th payday (0 the first), paid the Friday after.
struct Fortnight {
    std::string start, end, pay;
};
Fortnight fortnight(int n) {
    const dates::Date first = dates::parse_date("2025-12-21");
    const dates::Date start = first + std::chrono::days(14 * n);
    return {dates::iso(start), dates::iso(start + std::chrono::days(13)),
            dates::iso(start + std::chrono::days(19))};
}

struct Year : bench::BenchApp {
    db::Connection conn;
    std::int64_t company = 0;
    int payday = 0; // the draft's payday of the year, 0 the first
    fs::path folder;
    std::string csrf;

    explicit Year(int finished) : payday(finished) {
        folder = dir / "backups";
        conn = db::connect(db_path);
        db::set_setting(conn, "backup_local_dir", folder.string());
        conn.execute("INSERT INTO companies (name, ein, pay_frequency, feature_checks, "
                     "feature_direct_deposit) VALUES ('Acme', '38-1234567', 'biweekly', 1, 1)");
        company = conn.last_insert_rowid();
        for (int i = 0; i < EMPLOYEES; ++i) {
            // Two in three hourly by check with a 401(k) and union dues; one in three salaried,
            // paid into two bank accounts, with a health premium.
            const bool salaried = i % 3 == 2;
            conn.execute(
                "INSERT INTO employees (company_id, first_name, last_name, pay_type, "
                "hourly_rate, salary_per_period, w4_version, filing_status, "
                "mi_exemptions, hire_date, state) VALUES (?, 'Pat', ?, ?, 21.5, 2400, "
                "'2020', 'single', 1, '2020-01-06', 'MI')",
                {company, "Lee" + std::to_string(i), salaried ? "salary_exempt" : "hourly"});
            const std::int64_t emp = conn.last_insert_rowid();
            if (salaried) {
                conn.execute("INSERT INTO deductions (employee_id, name, type, amount) VALUES "
                             "(?, 'Health', 'pretax_125', 85)",
                             {emp});
                conn.execute("INSERT INTO bank_accounts (employee_id, routing, account, "
                             "split_type, split_value, priority, prenote_status) VALUES "
                             "(?, '072000805', '55501234', 'amount', 300, 1, 'none')",
                             {emp});
                conn.execute("INSERT INTO bank_accounts (employee_id, routing, account, "
                             "priority, prenote_status) VALUES "
                             "(?, '072000326', '987654321', 2, 'none')",
                             {emp});
            } else {
                conn.execute("INSERT INTO deductions (employee_id, name, type, percent) VALUES "
                             "(?, '401(k)', 'pretax_401k', 4)",
                             {emp});
                conn.execute("INSERT INTO deductions (employee_id, name, type, amount) VALUES "
                             "(?, 'Union dues', 'posttax', 22)",
                             {emp});
            }
        }
        conn.commit();
        for (int n = 0; n < finished; ++n) {
            const std::int64_t run = draft(n);
            engine::compute_run(conn, run);
            conn.commit();
            engine::finalize_run(conn, run);
        }
        // A token the Finalize post carries, kept in the signed-in session.
        httplib::Request raw;
        raw.method = "GET";
        raw.path = "/";
        raw.remote_addr = "127.0.0.1";
        web::Request rq(*app, raw);
        if (auto data = web::session_cookie::decode(cookie, app->secret_key))
            rq.session.load(std::move(*data));
        csrf = security::csrf_token(rq);
        cookie = web::session_cookie::encode(rq.session.data(), app->secret_key);
    }

    // A draft of the `n`th payday with everyone on it, 40 hours a week and a little overtime.
    std::int64_t draft(int n) {
        const Fortnight f = fortnight(n);
        conn.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                     "pay_group_id) VALUES (?, ?, ?, ?, 0)",
                     {company, f.start, f.end, f.pay});
        const std::int64_t run = conn.last_insert_rowid();
        conn.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2) "
                     "SELECT ?, id, 40, 42.5 FROM employees WHERE company_id=?",
                     {run, company});
        conn.commit();
        return run;
    }
    // The draft of this year's payday, figured as Calculate leaves it.
    std::int64_t figured_draft() {
        const std::int64_t run = draft(payday);
        engine::compute_run(conn, run);
        conn.commit();
        return run;
    }
    void remove(std::int64_t run) {
        conn.execute("DELETE FROM payroll_runs WHERE id=?", {run});
        conn.commit();
    }

    // The signature the draft page drew into its Finalize form (the page's work, not the click's).
    std::string drawn_sig(std::int64_t run) {
        const std::string sig = views::runs::preview_sig(conn, run);
        conn.commit();
        return sig;
    }
    // The Finalize click of the page's dialog, answered; the status the application gave.
    int finalize_click(std::int64_t run, const std::string& sig) {
        httplib::Request req;
        req.method = "POST";
        req.target = req.path = "/payroll/" + std::to_string(run);
        req.remote_addr = "127.0.0.1";
        req.headers.emplace("Host", "127.0.0.1:5000");
        req.headers.emplace("Origin", "http://127.0.0.1:5000");
        req.headers.emplace("Content-Type", "application/x-www-form-urlencoded");
        req.headers.emplace("Cookie", "ledgerbay_session=" + cookie);
        req.body = "csrf_token=" + csrf + "&action=finalize&" +
                   views::runs::FINALIZE_CONFIRMED_FIELD + "=1&" + views::runs::SHOWN_SIG_FIELD +
                   "=" + sig;
        httplib::Response res;
        app->handle(req, res);
        return res.status;
    }
    bool final(std::int64_t run) {
        const auto r = conn.query_one("SELECT status FROM payroll_runs WHERE id=?", {run});
        conn.commit();
        return r && r->text("status") == "final";
    }
};

Year& year(int payday) {
    static Year first(0);
    if (payday == 0)
        return first;
    static Year last(25);
    return last;
}

// How many statements `work` runs on the connection.
template <class Work> int statements(db::Connection& conn, Work&& work) {
    int n = 0;
    sqlite3_trace_v2(
        conn.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* ctx, void*, void* x) -> int {
            if (std::strncmp(static_cast<const char*>(x), "--", 2) != 0)
                ++*static_cast<int*>(ctx);
            return 0;
        },
        &n);
    work();
    sqlite3_trace_v2(conn.handle(), 0, nullptr, nullptr);
    return n;
}

int payday_of(const benchmark::State& state) {
    return static_cast<int>(state.range(0)) - 1;
}

// Calculate: every line figured and stored.
void BM_Calculate(benchmark::State& state) {
    Year& y = year(payday_of(state));
    const std::int64_t run = y.figured_draft();
    state.counters["statements"] = statements(y.conn, [&] { engine::compute_run(y.conn, run); });
    for (auto _ : state)
        engine::compute_run(y.conn, run);
    y.remove(run);
}

// The figured draft's page, shown again.
void BM_DraftPage(benchmark::State& state) {
    Year& y = year(payday_of(state));
    const std::int64_t run = y.figured_draft();
    y.page(state, "/payroll/" + std::to_string(run));
    y.remove(run);
}

// What the owner does at each change: one box changed (one person's hours), Calculate (the line
// figured again is changed where it stands) and the draft page it leads to, each timed: what is
// kept of the finished payrolls must outlive a draft's lines changing.
void BM_CalculateChangedAndPage(benchmark::State& state) {
    Year& y = year(payday_of(state));
    const std::int64_t run = y.figured_draft();
    const std::string path = "/payroll/" + std::to_string(run);
    y.get(path);
    double calculate = 0, shown = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        y.conn.execute("UPDATE run_inputs SET hours_wk2 = ? WHERE run_id = ? AND employee_id = "
                       "(SELECT MIN(employee_id) FROM run_inputs WHERE run_id = ?)",
                       {n % 2 ? 42.5 : 43.0, run, run});
        y.conn.commit();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        engine::compute_run(y.conn, run);
        const auto t1 = std::chrono::steady_clock::now();
        y.get(path);
        const auto t2 = std::chrono::steady_clock::now();
        calculate += std::chrono::duration<double, std::milli>(t1 - t0).count();
        shown += std::chrono::duration<double, std::milli>(t2 - t1).count();
        ++n;
    }
    state.counters["calculate_ms"] = calculate / n;
    state.counters["page_ms"] = shown / n;
    y.remove(run);
}

// Finalize's own work: the claim, the figuring under the lock and everything that pays.
void BM_Finalize(benchmark::State& state) {
    Year& y = year(payday_of(state));
    {
        const std::int64_t run = y.figured_draft();
        state.counters["statements"] =
            statements(y.conn, [&] { engine::finalize_run(y.conn, run); });
        y.remove(run);
    }
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t run = y.figured_draft();
        state.ResumeTiming();
        engine::finalize_run(y.conn, run);
        state.PauseTiming();
        y.remove(run);
        state.ResumeTiming();
    }
}

// The Finalize click through the application, its refusals and steps after the final status
// included: without the automatic backup (BM_BackupAfterPayroll times it alone), and with it.
void finalize_click(benchmark::State& state, bool backup) {
    Year& y = year(payday_of(state));
    db::set_setting(y.conn, "backup_auto_finalize", backup ? "1" : "0");
    y.conn.commit();
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t run = y.figured_draft();
        y.get("/payroll/" + std::to_string(run));
        const std::string sig = y.drawn_sig(run);
        state.ResumeTiming();
        const int status = y.finalize_click(run, sig);
        state.PauseTiming();
        if (status != 302 || !y.final(run)) {
            state.SkipWithError("the Finalize click did not finish the payroll");
            return;
        }
        y.remove(run);
        fs::remove_all(y.folder);
        state.ResumeTiming();
    }
}
void BM_FinalizeClick(benchmark::State& state) {
    finalize_click(state, false);
}
void BM_FinalizeClickWithBackup(benchmark::State& state) {
    finalize_click(state, true);
}

// The backup a finished payroll makes, to the local folder, of the database the year left.
void BM_BackupAfterPayroll(benchmark::State& state) {
    Year& y = year(payday_of(state));
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        const auto made = backup::run_backup(y.conn, y.db_path, "after payroll");
        if (!made.ok) {
            state.SkipWithError(made.results.front().message.c_str());
            return;
        }
        state.PauseTiming();
        for (const auto& e : fs::directory_iterator(y.folder))
            bytes = e.file_size();
        fs::remove_all(y.folder);
        state.ResumeTiming();
    }
    state.counters["file_bytes"] = double(bytes);
    std::error_code ec;
    state.counters["db_bytes"] = double(fs::file_size(y.db_path, ec));
}

} // namespace

BENCHMARK(BM_Calculate)->Arg(1)->Arg(26)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DraftPage)->Arg(1)->Arg(26)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalculateChangedAndPage)
    ->Arg(1)
    ->Arg(26)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
BENCHMARK(BM_Finalize)->Arg(1)->Arg(26)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FinalizeClick)->Arg(1)->Arg(26)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FinalizeClickWithBackup)->Arg(26)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BackupAfterPayroll)->Arg(26)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();

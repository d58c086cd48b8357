// The real application over a fresh encrypted database in a temporary folder, an owner signed in,
// and pages asked for in-process: what the page benches share. Each bench seeds its own company.
#pragma once

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_factory.hpp"
#include "core/dates.hpp"
#include "core/process_setup.hpp"
#include "security/users.hpp"
#include "store/db.hpp"
#include "store/protect.hpp"
#include "store/vault.hpp"
#include "taxes/tables/store.hpp"
#include "web/agreement.hpp"
#include "web/application.hpp"
#include "web/security.hpp"
#include "web/session.hpp"

namespace tw::bench {

// Builds a whole application in a temporary folder, signs an owner in once, then answers page
// requests by calling the handler directly, with no socket between. The constructor leaves a
// session cookie that get() sends with each request, so the sign-in is no part of a page's time.
// page() puts get() in the timing loop. seed_weekly_company is separate: a bench calls it with its
// own connection on db_path and commits before asking for pages.
struct BenchApp {
    std::filesystem::path dir;
    std::string db_path;
    std::shared_ptr<web::Application> app;
    std::string cookie;

    BenchApp() {
        // The process as the program's main sets it up.
        process_setup::apply();
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tw-bench-pages-XXXXXX";
        dir = ::mkdtemp(pattern);
        // Both variables are set before create_app runs. The database path replaces one already in
        // the environment (last argument 1); the log N of 10 gives way to one already there (0).
        db_path = (dir / "data" / "payroll.db").string();
        ::setenv("PAYROLL_DB", db_path.c_str(), 1);
        ::setenv("PAYROLL_KDF_LOG_N", "10", 0);
        app = app_factory::create_app();
        protect::setup(db_path, "owner password one");
        agreement::accept(db_path);
        auto c = db::connect(db_path);
        db::init_db(c);
        taxtables::after_schema(c);
        users::ensure_owner(c);
        c.commit();
        // A hand-made request stands in for the login form: sign_in changes the session it
        // carries, and encoding that session with the app's own key gives a cookie the app can
        // read back.
        httplib::Request raw;
        raw.method = "GET";
        raw.path = "/";
        raw.remote_addr = "127.0.0.1";
        web::Request rq(*app, raw);
        security::sign_in(rq, "owner", "owner");
        cookie = web::session_cookie::encode(rq.session.data(), app->secret_key);
    }
    // The vault entry is keyed by the database's path, and removing the folder takes the database
    // with it.
    ~BenchApp() {
        vault::forget(db_path);
        std::filesystem::remove_all(dir);
    }

    // The page's status; its body is made and dropped, as a browser's request would be.
    int get(const std::string& path) {
        // No server parses this request, so the target, path and parameters are filled by hand.
        // "/accountant/?acct_period=year" gives the path "/accountant/" and one parameter; without
        // a "?" find returns npos and substr keeps the whole text.
        httplib::Request req;
        req.method = "GET";
        req.target = path;
        const auto q = path.find('?');
        req.path = path.substr(0, q);
        if (q != std::string::npos)
            httplib::detail::parse_query_text(path.substr(q + 1), req.params);
        req.remote_addr = "127.0.0.1";
        req.headers.emplace("Host", "127.0.0.1:5000");
        req.headers.emplace("Cookie", "ledgerbay_session=" + cookie);
        httplib::Response res;
        app->handle(req, res);
        benchmark::DoNotOptimize(res.body.data());
        return res.status;
    }

    // Times one page, once it has answered 200.
    void page(benchmark::State& state, const std::string& path) {
        // This first request is outside the timing, so what a page does only once is not measured.
        // The loop below drops the status.
        if (const int status = get(path); status != 200) {
            state.SkipWithError((std::to_string(status) + ": " + path).c_str());
            return;
        }
        for (auto _ : state)
            get(path);
    }
};

// A weekly company of `employees` hourly people with `weeks` finished payrolls paid on Fridays,
// the newest last week, written on `c` and left for the caller to commit.
struct WeeklyCompany {
    std::int64_t company = 0;
    // The newest pay date, for callers that must ask for the period the data falls in.
    dates::Date last_friday;
};

inline WeeklyCompany seed_weekly_company(db::Connection& c, int employees, int weeks) {
    c.execute("INSERT INTO companies (name, pay_frequency, payday_day) VALUES ('Acme Tool', "
              "'weekly', 4)");
    WeeklyCompany out;
    out.company = c.last_insert_rowid();
    std::vector<std::int64_t> people;
    for (int i = 0; i < employees; ++i) {
        const std::string n = std::to_string(1000 + i);
        c.execute("INSERT INTO employees (company_id, first_name, last_name, active, pay_type, "
                  "hourly_rate, hire_date) VALUES (?, ?, ?, 1, 'hourly', 22.5, '2020-01-06')",
                  {out.company, "Pat" + n, "Lee" + n});
        people.push_back(c.last_insert_rowid());
    }
    // ISO weekdays run from Monday 1 to Sunday 7, so back is the days since Friday: Monday gives
    // (1 + 2) % 7 = 3, Saturday 1. Friday gives 0 and is taken as 7, which keeps the newest pay
    // date before today.
    const dates::Date today = dates::local_today();
    const int back = (static_cast<int>(std::chrono::weekday{today}.iso_encoding()) + 2) % 7;
    out.last_friday = today - std::chrono::days(back == 0 ? 7 : back);
    // Counts down so the oldest payroll is inserted first and run ids rise with pay dates. With
    // 104 weeks the first is 103 * 7 = 721 days before last_friday.
    for (int w = weeks - 1; w >= 0; --w) {
        const dates::Date pd = out.last_friday - std::chrono::days(7 * w);
        c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status) VALUES (?, ?, ?, ?, 'final')",
                  {out.company, dates::iso(pd - std::chrono::days(12)),
                   dates::iso(pd - std::chrono::days(6)), dates::iso(pd)});
        const std::int64_t run = c.last_insert_rowid();
        for (std::size_t i = 0; i < people.size(); ++i) {
            // Each person has three overtime hours every ninth week, staggered by position. Such a
            // line grosses 900 + 3 * 33.75 = 1001.25, the 33.75 being one and a half times 22.5.
            const double ot = (i + static_cast<std::size_t>(w)) % 9 == 0 ? 3.0 : 0.0;
            c.execute("INSERT INTO pay_lines (run_id, employee_id, reg_hours, ot_hours, gross, "
                      "ot_pay, net, dd_amount, fit, ss, medicare, mi_tax, er_ss, er_medicare, "
                      "futa, suta) VALUES (?, ?, 40, ?, ?, ?, ?, ?, 80, 55.8, 13.05, 38.25, 55.8, "
                      "13.05, 0, 24.3)",
                      {run, people[i], ot, 900.0 + ot * 33.75, ot * 33.75, 700.0 + ot * 25,
                       700.0 + ot * 25});
        }
    }
    return out;
}

} // namespace tw::bench

// The employee list and the finder as a user meets them: a company of 2,000 employees (a tenth
// of them inactive, every one with a sealed SSN), its list page by page, searched and sorted by
// number, and the finder's three kinds of search, dispatched in-process through the real
// application over a real encrypted database.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app_factory.hpp"
#include "security/users.hpp"
#include "store/db.hpp"
#include "store/fieldcrypt.hpp"
#include "store/protect.hpp"
#include "store/vault.hpp"
#include "taxes/taxtables_store.hpp"
#include "web/agreement.hpp"
#include "web/application.hpp"
#include "web/security.hpp"
#include "web/session.hpp"

namespace {

using namespace tw;

// Requests are built by hand and passed straight to the application's handler, so the timings
// cover routing, queries and page rendering but no socket. One Office, shared by all the
// benchmarks, creates a temporary database, fills it and signs the owner in once; get() then sends
// that session cookie with each request. page() checks a path once before it times it. The query
// strings below depend on how the names and numbers are seeded, so the two must change together.
constexpr int EMPLOYEES = 2000;

struct Office {
    std::filesystem::path dir;
    std::string db_path;
    std::shared_ptr<web::Application> app;
    // The encoded session value alone; get() puts the cookie's name in front.
    std::string cookie;

    Office() {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/tw-bench-emplist-XXXXXX";
        dir = ::mkdtemp(pattern);
        // The path must be in the environment before create_app runs. PAYROLL_DB replaces any
        // value already set (last argument 1), while PAYROLL_KDF_LOG_N gives way to one the caller
        // has set (last argument 0).
        db_path = (dir / "data" / "payroll.db").string();
        ::setenv("PAYROLL_DB", db_path.c_str(), 1);
        ::setenv("PAYROLL_KDF_LOG_N", "10", 0);
        app = app_factory::create_app();
        protect::setup(db_path, "owner password one");
        agreement::accept(db_path);
        auto c = db::connect(db_path);
        // The schema has to exist before the first insert below.
        db::init_db(c);
        taxtables::after_schema(c);
        users::ensure_owner(c);
        c.execute("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'biweekly')");
        const std::int64_t company = c.last_insert_rowid();
        static const char* const LAST[] = {"Smith",     "Johnson", "Williams", "Brown",
                                           "Jones",     "Garcia",  "Miller",   "Davis",
                                           "Rodriguez", "Martinez"};
        for (int i = 0; i < EMPLOYEES; ++i) {
            // Always four digits, 1000 to 2999, so it serves as the employee number and as the
            // last four of a distinct SSN. For i = 5 the row is Pat1005 Garcia05, number 1005,
            // clock id T1005, SSN ending in 1005. The last digit of n picks the surname, so every
            // tenth person is a Smith and all the inactive ones are a Martinez.
            const std::string n = std::to_string(1000 + i);
            const std::string ssn = "123-45-" + n.substr(0, 4);
            c.execute("INSERT INTO employees (company_id, first_name, last_name, "
                      "employee_number, timeclock_id, ssn, ssn_last4, active, pay_type, "
                      "hourly_rate, hire_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'hourly', 22.5, "
                      "'2020-01-06')",
                      {company, "Pat" + n, std::string(LAST[i % 10]) + n.substr(2), n, "T" + n,
                       fieldcrypt::seal(c, ssn), n.substr(0, 4),
                       std::int64_t{i % 10 == 9 ? 0 : 1}});
        }
        c.commit();
        // A bare request gives sign_in a session to fill; encoding that with the application's own
        // key yields a cookie its handler accepts, without going through the login page.
        httplib::Request raw;
        raw.method = "GET";
        raw.path = "/";
        raw.remote_addr = "127.0.0.1";
        web::Request rq(*app, raw);
        security::sign_in(rq, "owner", "owner");
        cookie = web::session_cookie::encode(rq.session.data(), app->secret_key);
    }
    // Runs at program exit, since the one Office is a static.
    ~Office() {
        vault::forget(db_path);
        std::filesystem::remove_all(dir);
    }

    int get(const std::string& path) {
        httplib::Request req;
        req.method = "GET";
        req.target = path;
        // Splits what the server would otherwise parse off the wire:
        // "/employees/?q=smith&status=all" becomes the path "/employees/" and two parameters.
        // Without a '?', substr takes the whole string.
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
};

Office& office() {
    static Office o;
    return o;
}

void page(benchmark::State& state, const std::string& path) {
    auto& o = office();
    // This untimed request builds the Office on first use and stops the benchmark on anything but
    // 200, so an error page or a redirect to sign in is never timed as the real page.
    if (const int status = o.get(path); status != 200) {
        state.SkipWithError((std::to_string(status) + ": " + path).c_str());
        return;
    }
    for (auto _ : state)
        o.get(path);
}

void BM_ListFirstPage(benchmark::State& state) {
    page(state, "/employees/");
}
// Page 80 is the last at 25 rows a page: 2,000 / 25. It needs status=all, as the 1,800 active
// employees alone would fill 72.
void BM_ListLastPage(benchmark::State& state) {
    page(state, "/employees/?status=all&page=80");
}
void BM_ListSortedByNumber(benchmark::State& state) {
    page(state, "/employees/?status=all&sort=number&page=40");
}
// 200 of the surnames start with Smith, and all of those employees are active.
void BM_ListSearchByName(benchmark::State& state) {
    page(state, "/employees/?q=smith&status=all");
}
void BM_FindByName(benchmark::State& state) {
    page(state, "/employees/find?q=smi");
}
void BM_FindByNumber(benchmark::State& state) {
    page(state, "/employees/find?id=15");
}
// 1999 is the last four of one employee, i = 999, who is inactive; it is also that person's
// number.
void BM_FindByLastFour(benchmark::State& state) {
    page(state, "/employees/find?q=1999");
}

BENCHMARK(BM_ListFirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListLastPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListSortedByNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListSearchByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindByNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindByLastFour)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

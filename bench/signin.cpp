// What a person waits for at sign-in: the whole sign-in request through the real application at
// the configured key cost (one scrypt, the database opened and brought up to date), and a page
// load once signed in. With --serve PORT: the real application signed in on a loopback server,
// for bench/frame_wrk.sh.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "app/app_factory.hpp"
#include "security/users.hpp"
#include "store/db.hpp"
#include "store/protect.hpp"
#include "store/vault.hpp"
#include "taxes/tables/store.hpp"
#include "web/agreement.hpp"
#include "web/application.hpp"
#include "web/security.hpp"
#include "web/server.hpp"
#include "web/session.hpp"

namespace {

using namespace tw;

// sign_in sends these same words form-encoded, with a plus sign for each space, so the two texts
// must change together.
const char* PASSWORD = "bench password one two";

// One database and one application shared by all the benchmarks here and by --serve. The
// constructor leaves the database locked, so a caller has to go through sign_in before asking for
// a page.
struct Setup {
    std::filesystem::path dir;
    std::string db_path;
    std::shared_ptr<web::Application> app;

    Setup() {
        dir = std::filesystem::temp_directory_path() / "tw-bench-signin";
        // The folder's name is fixed, so whatever an interrupted run left there is cleared before
        // a new database is set up.
        std::filesystem::remove_all(dir);
        db_path = (dir / "payroll.db").string();
        ::setenv("PAYROLL_DB", db_path.c_str(), 1);
        ::unsetenv("PAYROLL_KDF_LOG_N"); // the cost people really pay
        // Created after both environment changes, so a setting read from them here or later is the
        // benchmark's own.
        app = app_factory::create_app();
        // The password is set up before connect, which is given no key of its own.
        protect::setup(db_path, PASSWORD);
        agreement::accept(db_path);
        auto c = db::connect(db_path);
        db::init_db(c);
        taxtables::after_schema(c);
        users::ensure_owner(c);
        c.commit();
        // Drops the key again, so the first sign_in has to unlock with the password and its
        // get_key check cannot pass on a key left from setup.
        vault::forget(db_path);
    }
    ~Setup() {
        vault::forget(db_path);
        std::filesystem::remove_all(dir);
    }

    // Host carries no port, to agree with the Origin that sign_in adds to its post. An empty
    // cookie sends no Cookie header at all, as on a first visit.
    httplib::Request request(const std::string& method, const std::string& path,
                             const std::string& cookie) {
        httplib::Request r;
        r.method = method;
        r.target = r.path = path;
        r.remote_addr = "127.0.0.1";
        r.headers.emplace("Host", "127.0.0.1");
        if (!cookie.empty())
            r.headers.emplace("Cookie", "ledgerbay_session=" + cookie);
        return r;
    }
    // The session value to send next: the response's new one, or the one already held when the
    // response sets none.
    static std::string cookie_of(const httplib::Response& res, const std::string& before) {
        std::string c = res.get_header_value("Set-Cookie");
        if (c.empty())
            return before;
        // Takes what stands between the first equals sign and the first semicolon: "s=abc; Path=/"
        // has them at 1 and 5, so 3 characters from position 2 give "abc".
        return c.substr(c.find('=') + 1, c.find(';') - c.find('=') - 1);
    }

    // Signs in through the sign-in page; answers the signed-in session cookie.
    std::string sign_in() {
        httplib::Response page;
        app->handle(request("GET", "/login", ""), page);
        std::string cookie = cookie_of(page, "");
        // The form's token is kept in the session, so the page is fetched first and the post sends
        // back both that page's cookie and the token read out of it.
        auto data = web::session_cookie::decode(cookie, app->secret_key);
        auto post = request("POST", "/login", cookie);
        post.headers.emplace("Content-Type", "application/x-www-form-urlencoded");
        post.headers.emplace("Origin", "http://127.0.0.1");
        post.body = "username=owner&password=bench+password+one+two&csrf_token=" +
                    (*data)["csrf"].get<std::string>();
        httplib::Response res;
        app->handle(post, res);
        // A redirect alone is not taken as success: the database key must also be in the vault, or
        // the benchmark would time a sign-in that unlocked nothing.
        if (res.status != 302 || !vault::get_key(db_path))
            throw std::runtime_error("sign-in failed: " + std::to_string(res.status));
        return cookie_of(res, cookie);
    }
};

// Built on first use and kept until the program ends, so its cost falls outside the timed loops.
Setup& setup() {
    static Setup s;
    return s;
}

void BM_SignIn(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        state.PauseTiming();
        // Locks the database again with the clock stopped; otherwise later iterations would start
        // with the key from the one before.
        vault::forget(s.db_path);
        state.ResumeTiming();
        benchmark::DoNotOptimize(s.sign_in());
    }
}
BENCHMARK(BM_SignIn)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_PageAfterSignIn(benchmark::State& state, const char* path) {
    auto& s = setup();
    // Signs in once, outside the loop. The same request and cookie then serve every iteration, and
    // cookies set by the responses are not carried on.
    const std::string cookie = s.sign_in();
    auto req = s.request("GET", path, cookie);
    for (auto _ : state) {
        httplib::Response res;
        s.app->handle(req, res);
        // A redirect answers quickly and would pass for a fast page, so any status but 200 is
        // reported as an error.
        if (res.status != 200)
            state.SkipWithError(("status " + std::to_string(res.status)).c_str());
        benchmark::DoNotOptimize(res.body.data());
    }
}
BENCHMARK_CAPTURE(BM_PageAfterSignIn, users, "/users/")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PageAfterSignIn, settings, "/settings/")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PageAfterSignIn, tax_tables, "/tax-tables/")->Unit(benchmark::kMicrosecond);

} // namespace

// Written out instead of BENCHMARK_MAIN because --serve has to be recognised before the benchmark
// library reads the arguments.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) {
        auto& s = setup();
        // Prints the signed-in cookie for the caller to send; endl flushes it, so a script reading
        // the output has it before the server starts.
        std::cout << s.sign_in() << std::endl;
        // The program's own loopback server, as the launcher runs it.
        server::Server svr(s.app, "127.0.0.1", std::atoi(argv[2]));
        svr.start();
        svr.join(std::chrono::hours(24 * 365));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

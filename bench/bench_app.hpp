// The real application over a fresh encrypted database in a temporary folder, an owner signed in,
// and pages asked for in-process: what the page benches share. Each bench seeds its own company.
#pragma once

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app_factory.hpp"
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

struct BenchApp {
    std::filesystem::path dir;
    std::string db_path;
    std::shared_ptr<web::Application> app;
    std::string cookie;

    BenchApp() {
        // The process as the program's main sets it up.
        process_setup::apply();
        char pattern[] = "/tmp/tw-bench-pages-XXXXXX";
        dir = ::mkdtemp(pattern);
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
        httplib::Request raw;
        raw.method = "GET";
        raw.path = "/";
        raw.remote_addr = "127.0.0.1";
        web::Request rq(*app, raw);
        security::sign_in(rq, "owner", "owner");
        cookie = web::session_cookie::encode(rq.session.data(), app->secret_key);
    }
    ~BenchApp() {
        vault::forget(db_path);
        std::filesystem::remove_all(dir);
    }

    // The page's status; its body is made and dropped, as a browser's request would be.
    int get(const std::string& path) {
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
        if (const int status = get(path); status != 200) {
            state.SkipWithError((std::to_string(status) + ": " + path).c_str());
            return;
        }
        for (auto _ : state)
            get(path);
    }
};

} // namespace tw::bench

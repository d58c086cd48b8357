// The frame's own cost per request: in-process dispatch of a signed-in page and of a static file
// (run by scripts/bench), or, with --serve PORT, a loopback server for bench/frame_wrk.sh.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "app/app_factory.hpp"
#include "web/application.hpp"
#include "web/security.hpp"
#include "web/server.hpp"

namespace {

using namespace tw;

alignas(db::Connection) unsigned char dummy_conn[sizeof(db::Connection)];

std::shared_ptr<web::Application> make_app() {
    app_factory::AppOptions o;
    o.db_path = "/tmp/tw-bench/payroll.db";
    o.testing = true;
    o.program_dir = TW_SOURCE_DIR;
    auto& sv = o.services;
    sv.connect = [](const std::string&) {
        return std::shared_ptr<db::Connection>(reinterpret_cast<db::Connection*>(dummy_conn),
                                               [](db::Connection*) {});
    };
    sv.default_settings = [] { return web::Settings{{"date_format", "us"}}; };
    sv.all_settings = [](db::Connection&) { return web::Settings{{"date_format", "us"}}; };
    sv.list_companies = [](db::Connection&) { return db::Rows{}; };
    sv.get_company = [](db::Connection&, std::int64_t) { return std::optional<db::Row>(); };
    sv.get_setting = [](db::Connection&, const std::string&) { return std::string("us"); };
    sv.get_key = [](const std::string&) {
        return std::optional<std::string>(std::string(32, 'k'));
    };
    sv.needs_setup = [](const std::string&) { return false; };
    // The frame alone: its signed-in page and sign-in below stand in for the program's, whose
    // pages read a database this bench has none of.
    o.page_modules = false;
    auto app = app_factory::build_app(std::move(o));
    web::Blueprint main("main"), auth("auth");
    main.route("/", {"GET"}, "dashboard", [](web::Request& rq) {
        return rq.render("message.html",
                         {{"title", "Dashboard"},
                          {"heading", "Dashboard"},
                          {"paragraphs", {"Next payday 2026-11-20.", "Nothing is due."}}});
    });
    auth.route("/login", {"POST"}, "login", [](web::Request& rq) {
        security::sign_in(rq);
        return web::Response();
    });
    app->register_blueprint(main);
    app->register_blueprint(auth);
    return app;
}

// A signed-in session cookie for the app, made through its own sign-in page.
std::string sign_in_cookie(web::Application& app) {
    httplib::Request get;
    get.method = "GET";
    get.target = get.path = "/_ledgerbay/instance";
    get.remote_addr = "127.0.0.1";
    get.headers.emplace("Host", "127.0.0.1");
    httplib::Response r0;
    app.handle(get, r0);
    httplib::Request post;
    post.method = "POST";
    post.target = post.path = "/login";
    post.remote_addr = "127.0.0.1";
    post.headers.emplace("Host", "127.0.0.1");
    post.headers.emplace("X-CSRF-Token", "none");
    // The first POST fails the token check but leaves a token in the session.
    httplib::Response r1;
    app.handle(post, r1);
    std::string c = r1.get_header_value("Set-Cookie");
    c = c.substr(c.find('=') + 1, c.find(';') - c.find('=') - 1);
    auto data = web::session_cookie::decode(c, app.secret_key);
    post.headers.erase("X-CSRF-Token");
    post.headers.emplace("X-CSRF-Token", (*data)["csrf"].get<std::string>());
    post.headers.emplace("Cookie", "ledgerbay_session=" + c);
    httplib::Response r2;
    app.handle(post, r2);
    c = r2.get_header_value("Set-Cookie");
    return c.substr(c.find('=') + 1, c.find(';') - c.find('=') - 1);
}

void dispatch(benchmark::State& state, const char* path, bool cookie) {
    auto app = make_app();
    const std::string c = sign_in_cookie(*app);
    httplib::Request req;
    req.method = "GET";
    req.target = req.path = path;
    req.remote_addr = "127.0.0.1";
    req.headers.emplace("Host", "127.0.0.1:5000");
    if (cookie)
        req.headers.emplace("Cookie", "ledgerbay_session=" + c);
    for (auto _ : state) {
        httplib::Response res;
        app->handle(req, res);
        benchmark::DoNotOptimize(res.body.data());
    }
}

void BM_SignedInPage(benchmark::State& state) {
    dispatch(state, "/", true);
}
void BM_StaticFile(benchmark::State& state) {
    dispatch(state, "/static/app.css", false);
}
BENCHMARK(BM_SignedInPage);
BENCHMARK(BM_StaticFile);

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) {
        auto app = make_app();
        std::cout << sign_in_cookie(*app) << std::endl;
        // The program's own loopback server, as the launcher runs it.
        server::Server svr(app, "127.0.0.1", std::atoi(argv[2]));
        svr.start();
        svr.join(std::chrono::hours(24 * 365));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

// The real application over a real encrypted database in a temporary folder, and browsers
// signed in as any person, for driving the settings pages in-process.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>

#include "app/app_factory.hpp"
#include "core/dates.hpp"
#include "core/local_time.hpp"
#include "security/users.hpp"
#include "store/db.hpp"
#include "store/protect.hpp"
#include "store/vault.hpp"
#include "support/pages.hpp"
#include "taxes/tables/store.hpp"
#include "web/agreement.hpp"
#include "web/application.hpp"
#include "web/session.hpp"
#include "web/templates.hpp"

namespace tw::testing_views {

using testing_frame::Browser;
using testing_frame::Reply;

inline const char* OWNER_PASSWORD = "owner password one";

// Whether a page's text holds `part`.
inline bool has(const std::string& body, const std::string& part) {
    return body.find(part) != std::string::npos;
}

// A page's own content, from its <main> on: the frame's header (the company switch among it)
// is left out, for a test of what the page itself shows.
inline std::string main_of(const std::string& body) {
    const auto at = body.find("<main");
    return at == std::string::npos ? body : body.substr(at);
}

struct RealApp {
    testing_frame::TempDir dir{"tw-views-"};
    std::string db_path;
    std::string recovery_key;
    std::shared_ptr<web::Application> app;

    RealApp() {
        // The program's clock before any page has named a company: the default company's zone,
        // as the pages' own, so a test's "today" is the pages' today.
        local_time::set_program_zone("America/Detroit");
        db_path = (dir.path() / "data" / "payroll.db").string();
        ::setenv("PAYROLL_DB", db_path.c_str(), 1);
        ::setenv("PAYROLL_KDF_LOG_N", "10", 0);
        app = app_factory::create_app();
        auto made = protect::setup(db_path, OWNER_PASSWORD);
        recovery_key = made.recovery_key.value_or("");
        agreement::accept(db_path);
        auto c = db::connect(db_path);
        db::init_db(c);
        taxtables::after_schema(c);
        users::ensure_owner(c);
        c.commit();
        // Stand-ins for pages other modules own, where these pages send people.
        web::Blueprint main("main"), auth("auth"), users_bp("users", "/users"), me("me", "/me");
        auto page = [](const std::string& heading) {
            return [heading](web::Request& rq) {
                return rq.render("message.html", {{"heading", heading}});
            };
        };
        if (!app->router.has_endpoint("main.dashboard"))
            main.route("/", {"GET"}, "dashboard", page("Dashboard"));
        if (!app->router.has_endpoint("auth.recovery_key"))
            auth.route("/recovery-key", {"GET"}, "recovery_key", page("Recovery Key"));
        if (!app->router.has_endpoint("users.index"))
            users_bp.route("/", {"GET"}, "index", page("Users"));
        if (!app->router.has_endpoint("me.home"))
            me.route("/", {"GET"}, "home", page("Me"));
        for (auto* bp : {&main, &auth, &users_bp, &me})
            app->register_blueprint(*bp);
    }
    ~RealApp() {
        vault::forget(db_path);
        local_time::set_program_zone("");
    }

    // A browser whose session was signed in as `user` with `role`.
    Browser as(const std::string& user = "owner", const std::string& role = "owner",
               bool needs_pw = false) {
        httplib::Request raw;
        raw.method = "GET";
        raw.path = "/";
        raw.remote_addr = "127.0.0.1";
        web::Request rq(*app, raw);
        security::sign_in(rq, user, role);
        if (needs_pw)
            rq.session.set("needs_pw", true);
        Browser b;
        b.app = app;
        b.cookie = web::session_cookie::encode(rq.session.data(), app->secret_key);
        return b;
    }

    // Adds a person with a password slot of their own.
    void add_person(const std::string& user, const std::string& role, const std::string& password,
                    bool needs_password, const std::string& display = "") {
        auto c = db::connect(db_path);
        c.execute("INSERT INTO app_users (username, display_name, role, needs_password) VALUES "
                  "(?, ?, ?, ?)",
                  {db::Value(user), db::Value(display), db::Value(role),
                   db::Value(std::int64_t(needs_password))});
        c.commit();
        vault::set_user_password(db_path, *vault::get_key(db_path), user,
                                 std::string_view(password));
    }

    // Runs one statement on a connection of its own and commits; answers the new row's id.
    std::int64_t insert(const std::string& sql, const db::Params& params = {}) {
        auto c = db::connect(db_path);
        c.execute(sql, params);
        const auto id = c.last_insert_rowid();
        c.commit();
        return id;
    }
    // The browser with `token` as its session's form token, for pages that take posts.
    Browser with_token(Browser b, const std::string& token) {
        auto s = b.session();
        s[web::session_keys::CSRF] = token;
        b.cookie = web::session_cookie::encode(s, app->secret_key);
        return b;
    }

    std::string setting(const std::string& key) {
        auto c = db::connect(db_path);
        return db::get_setting(c, key);
    }
    std::int64_t count(const std::string& sql) {
        auto c = db::connect(db_path);
        return std::get<std::int64_t>(c.query(sql)[0][0]);
    }
    // The messages flashed for the next page, each as (message, category).
    std::vector<std::pair<std::string, std::string>> flashes(Browser& b) {
        auto s = b.session();
        if (!s.contains("_fid"))
            return {};
        std::vector<std::pair<std::string, std::string>> out;
        for (auto& [category, message] : app->flashes.take(s["_fid"].get<std::string>()))
            out.emplace_back(message, category);
        return out;
    }
};

// Form text with each value percent-encoded.
inline std::string form(std::initializer_list<std::pair<std::string, std::string>> fields) {
    std::string out;
    for (const auto& [k, v] : fields)
        out += (out.empty() ? "" : "&") + k + "=" + web::url_quote(v);
    return out;
}

// The page text as the template escaped it.
// The year today as the pages see it: a page works on its company's clock (a new company's
// zone is Detroit), so at the turn of the year it can still be last year there.
inline int company_year(const char* zone = "America/Detroit") {
    const local_time::ZoneScope in_company(zone);
    return int(std::chrono::year_month_day(dates::local_today()).year());
}

inline std::string escaped(const std::string& s) {
    return web::escape_html(s);
}

} // namespace tw::testing_views

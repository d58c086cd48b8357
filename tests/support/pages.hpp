// A web application built with fake store services, and a browser that keeps its session
// cookie, for driving the dispatcher in-process.
#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_factory.hpp"
#include "support/source_dir.hpp"
#include "support/temp_folder.hpp"
#include "web/application.hpp"
#include "web/frame_hooks.hpp"
#include "web/security.hpp"

namespace tw::testing_frame {

// The values pair with the column names by position. A row put into FakeStore::companies needs its
// id first and as an int64, because get_company reads row[0] with std::get<std::int64_t>.
inline db::Row make_row(std::vector<std::string> cols, std::vector<db::Value> values) {
    return db::Row(std::make_shared<const std::vector<std::string>>(std::move(cols)),
                   std::move(values));
}

// What the fake store knows and what was asked of it.
struct FakeStore {
    // Empty means no key is held. signed_in fills it and the forget service empties it again.
    std::optional<std::string> key; // the key store's entry for the database
    bool needs_setup = false;
    std::optional<std::string> pending_recovery;
    web::Settings settings = {{"date_format", "us"}};
    db::Rows companies;
    // The connect service raises opened, and the last release of that connection raises closed.
    // Equal counts after a request mean that every connection handed out was given back.
    std::atomic<int> opened{0}, closed{0};
    // Counts calls of forget, including those made when there was no key to drop.
    int forgotten = 0;
};

// Each lambda that needs the store holds its own shared_ptr to it, so the store lives as long as
// the services do. A test may change a field after the application is built and the next call sees
// it.
inline web::Services fake_services(std::shared_ptr<FakeStore> store) {
    web::Services sv;
    // Never used as a connection: the fakes below ignore it.
    alignas(db::Connection) static unsigned char dummy[sizeof(db::Connection)];
    sv.connect = [store](const std::string&) {
        ++store->opened;
        // The pointer refers to static raw storage in which no Connection was ever constructed.
        // The custom deleter therefore just counts; the default one would call delete on memory
        // that didn't come from new.
        return std::shared_ptr<db::Connection>(reinterpret_cast<db::Connection*>(dummy),
                                               [store](db::Connection*) { ++store->closed; });
    };
    // Built afresh on each call and independent of the store, so a test that edits store->settings
    // leaves these defaults as they are.
    sv.default_settings = [] { return web::Settings{{"date_format", "us"}}; };
    sv.all_settings = [store](db::Connection&) { return store->settings; };
    sv.list_companies = [store](db::Connection&) { return store->companies; };
    // A linear search by id that hands back a copy of the row, so a caller's changes don't reach
    // the store. An unknown id gives nullopt.
    sv.get_company = [store](db::Connection&, std::int64_t id) -> std::optional<db::Row> {
        for (auto& row : store->companies)
            if (std::get<std::int64_t>(row[0]) == id)
                return row;
        return std::nullopt;
    };
    sv.get_setting = [store](db::Connection&, const std::string& k) {
        auto it = store->settings.find(k);
        // A missing setting and one stored as an empty string look the same to the caller.
        return it == store->settings.end() ? std::string() : it->second;
    };
    sv.get_key = [store](const std::string&) { return store->key; };
    sv.forget = [store](const std::string&) {
        store->key.reset();
        ++store->forgotten;
    };
    sv.pending_recovery_key = [store](const std::string&, const std::string&) {
        return store->pending_recovery;
    };
    sv.needs_setup = [store](const std::string&) { return store->needs_setup; };
    return sv;
}

struct Reply {
    int status = 0;
    std::string body;
    httplib::Headers headers;
    // Gives one value, or an empty string when the header is absent. For a header that may repeat,
    // such as Set-Cookie, go through headers itself.
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
    std::string location() const { return header("Location"); }
};

// One browser: keeps the session cookie between requests.
struct Browser {
    std::shared_ptr<web::Application> app;
    std::string remote = "127.0.0.1";
    // Set this to an empty string to have send leave the Host header out.
    std::string host = "127.0.0.1:5000";
    bool https = false;
    // The bare value without its name. Empty means no session yet, or one the application has
    // ended.
    std::string cookie;

    Reply send(const std::string& method, const std::string& target, const std::string& body = "",
               std::map<std::string, std::string> headers = {}) {
        httplib::Request req;
        req.method = method;
        req.target = target;
        // The path is cut at the question mark and percent-decoded, with a plus left as it is:
        // "/a%20b?x=1" gives "/a b". Without a query, find returns npos and substr keeps the whole
        // target. The query itself stays in req.target; req.params isn't filled here.
        req.path = httplib::detail::decode_url(target.substr(0, target.find('?')), false);
        req.body = body;
        req.remote_addr = remote;
        if (!host.empty())
            req.headers.emplace("Host", host);
        if (!cookie.empty())
            req.headers.emplace("Cookie", "ledgerbay_session=" + cookie);
        // The lookup is in a std::map and so is case-sensitive: a caller overriding this default
        // must spell the name exactly "Content-Type". A request without a body gets no default
        // type.
        if (!body.empty() && !headers.count("Content-Type"))
            req.headers.emplace("Content-Type", "application/x-www-form-urlencoded");
        // A browser following the program's own links and forms says so.
        if (!headers.count("Sec-Fetch-Site") && !headers.count("no-fetch-site"))
            req.headers.emplace("Sec-Fetch-Site", "same-origin");
        // "no-fetch-site" is a switch for this method, not a real header, so it has to go before
        // the loop below copies the remaining entries into the request.
        headers.erase("no-fetch-site");
        for (auto& [k, v] : headers)
            req.headers.emplace(k, v);
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
        // Just a non-null address that marks the request as having come over TLS. There is no SSL
        // object behind it, so it can be tested for null but not used.
        static int fake_ssl = 0;
        if (https)
            req.ssl = reinterpret_cast<const SSL*>(&fake_ssl);
#endif
        return handle(req);
    }
    // A form posted as a browser sends a chosen file: `bytes` named `filename` under `field`,
    // with the session's CSRF token.
    Reply post_file(const std::string& target, const std::string& field,
                    const std::string& filename, const std::string& bytes,
                    const std::string& content_type) {
        httplib::Request req;
        req.method = "POST";
        req.target = req.path = target;
        req.remote_addr = remote;
        req.headers.emplace("Host", host);
        req.headers.emplace("Cookie", "ledgerbay_session=" + cookie);
        req.headers.emplace("Content-Type", "multipart/form-data; boundary=tw");
        req.body = "multipart";
        // The parts are put straight into req.files, where httplib's server leaves parsed ones, so
        // the body above needs no real boundaries. The session must already hold a CSRF token, or
        // an empty one is sent.
        req.files.emplace("csrf_token", httplib::MultipartFormData{"csrf_token", csrf(), "", ""});
        req.files.emplace(field, httplib::MultipartFormData{field, bytes, filename, content_type});
        return handle(req);
    }
    // The request answered by the application, the session cookie kept as a browser keeps it.
    Reply handle(const httplib::Request& req) {
        httplib::Response res;
        app->handle(req, res);
        // Each Set-Cookie header is taken as the session's, whatever its name, so with several the
        // last one wins.
        for (auto [it, end] = res.headers.equal_range("Set-Cookie"); it != end; ++it) {
            const std::string& c = it->second;
            auto eq = c.find('='), semi = c.find(';');
            // For "ledgerbay_session=abc; Path=/" eq is 17 and semi is 21, so 3 characters from
            // position 18 give "abc". With no semicolon the length becomes huge and substr stops
            // at the end of the string.
            std::string value = c.substr(eq + 1, semi - eq - 1);
            // Max-Age=0 is how a server deletes a cookie, so the browser forgets the value and
            // later requests carry none.
            cookie = c.find("Max-Age=0") != std::string::npos ? "" : value;
        }
        return {res.status, res.body, res.headers};
    }
    Reply get(const std::string& target, std::map<std::string, std::string> headers = {}) {
        return send("GET", target, "", std::move(headers));
    }
    // The session's CSRF token, made by a page render when missing.
    std::string csrf() {
        // This only reads the cookie. It gives an empty string when the cookie doesn't decode or
        // holds no token, so get a page before a post that needs one.
        auto data = web::session_cookie::decode(cookie, app->secret_key);
        return data && data->contains("csrf") ? (*data)["csrf"].get<std::string>() : "";
    }
    nlohmann::ordered_json session() {
        // The result is a decoded copy: changing it doesn't alter the cookie. A cookie that can't
        // be decoded gives an empty object, so callers can use contains without a check.
        auto data = web::session_cookie::decode(cookie, app->secret_key);
        return data ? *data : nlohmann::ordered_json::object();
    }
    Reply post(const std::string& target, std::string body = "",
               std::map<std::string, std::string> headers = {}) {
        std::string token = csrf();
        // With token T, "user=u1" becomes "user=u1&csrf_token=T" and an empty body becomes
        // "csrf_token=T". The "no-token" entry is a switch that suppresses this, and is erased
        // before the headers are sent on.
        if (!token.empty() && !headers.count("no-token"))
            body += (body.empty() ? "" : "&") + ("csrf_token=" + token);
        headers.erase("no-token");
        // Reached when no token was added to an empty body. The filler makes send add the form
        // content type, so the request still arrives as a form post.
        if (body.empty())
            body = "x=1";
        return send("POST", target, body, std::move(headers));
    }
};

using testing::TempDir;

// An application over fake services with a few pages standing in for the real modules.
struct Frame {
    // Declared first and so destroyed last: the folder holding the database path outlives this
    // Frame's own hold on app.
    TempDir dir{"tw-web-"};
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::shared_ptr<web::Application> app;

    // `adjust` changes the program's options before it is built (its running-copy probe's
    // answer, say).
    explicit Frame(bool testing = true,
                   const std::function<void(app_factory::AppOptions&)>& adjust = {}) {
        app_factory::AppOptions o;
        o.db_path = (dir.path() / "data" / "payroll.db").string();
        o.testing = testing;
        o.program_dir = tw::testing::source_path();
        o.services = fake_services(store);
        o.page_modules = false; // the stand-in pages below take their place
        // Runs after the defaults above are set, so it can override each of them, the services
        // included. An empty function is skipped.
        if (adjust)
            adjust(o);
        app = app_factory::build_app(std::move(o));
        web::Blueprint main("main"), auth("auth"), users("users", "/users"),
            timesheet("timesheet", "/timesheet");
        // Returns a handler that keeps its own copy of the heading, since the handler runs long
        // after this call has ended.
        auto page = [](const std::string& heading) {
            return [heading](web::Request& rq) {
                return rq.render("message.html", {{"heading", heading}});
            };
        };
        main.route("/", {"GET"}, "dashboard", page("Dashboard"));
        main.route("/companies", {"GET", "POST"}, "companies", page("Companies"));
        main.route("/data-folder", {"POST"}, "data_folder_choice", page("Data folder"));
        // The body is written by hand instead of rendered. The same date appears as shown text and
        // as a field's value, so a test can tell how each of the two is treated.
        main.route("/form", {"GET", "POST"}, "form_page", [](web::Request& rq) {
            web::Response r;
            r.body = "<p>Paid 2026-10-22.</p><form method=\"post\"><input name=\"company.name\" "
                     "value=\"2026-10-22\"></form>";
            (void)rq;
            return r;
        });
        auth.route("/login", {"GET", "POST"}, "login", [](web::Request& rq) {
            // No password is checked: whatever user and role the form names are signed in, with
            // "owner" for either one left out.
            if (rq.method == "POST") {
                security::sign_in(rq, rq.form().get_or("user", "owner"),
                                  rq.form().get_or("role", "owner"));
                if (rq.form().get_or("needs_pw") == "1")
                    rq.session.set("needs_pw", true);
                return web::redirect("/");
            }
            return rq.render("message.html", {{"heading", "Sign in"}});
        });
        auth.route("/logout", {"POST"}, "logout", [](web::Request& rq) {
            security::sign_out(rq);
            return web::redirect("/login");
        });
        auth.route("/ping", {"POST"}, "ping", [](web::Request& rq) {
            return web::json_response(
                {{"ok", true}, {"idle_minutes", security::state(rq.app)->idle_minutes.load()}});
        });
        auth.route("/idle-check", {"POST"}, "idle_check", [](web::Request&) {
            return web::json_response({{"locked", false}});
        });
        auth.route("/setup", {"GET", "POST"}, "setup", page("Set up"));
        auth.route("/agreement", {"GET", "POST"}, "agreement_page", page("Agreement"));
        auth.route("/recovery-key", {"GET"}, "recovery_key", page("Recovery Key"));
        auth.route("/settings/security", {"GET", "POST"}, "security_settings", page("Security"));
        auth.route("/quit", {"GET", "POST"}, "quit_app", page("Quit"));
        auth.route("/quit/confirm", {"GET"}, "quit_confirm", page("Quit?"));
        users.route("/", {"GET"}, "index", page("Users"));
        users.route("/network", {"POST"}, "network_settings", page("Network"));
        timesheet.route("/", {"GET"}, "index", page("Timesheet"));
        for (auto* bp : {&main, &auth, &users, &timesheet})
            app->register_blueprint(*bp);
    }

    Browser browser() {
        Browser b;
        b.app = app;
        return b;
    }

    // A browser signed in with the data key in memory.
    Browser signed_in(const std::string& role = "owner", bool needs_pw = false) {
        // Set before the login so that the requests below already find a key; 32 bytes of 'k'.
        store->key = std::string(32, 'k');
        Browser b = browser();
        // The page is fetched first so the session has a CSRF token for the post to add. The role
        // goes into the form unencoded, so it must not contain characters such as "&" or "%".
        b.get("/login");
        b.post("/login", "user=u1&role=" + role + (needs_pw ? "&needs_pw=1" : ""));
        return b;
    }

    // The message flashed for the next page (taken from the store).
    std::vector<std::pair<std::string, std::string>> flashes(Browser& b) {
        auto s = b.session();
        // The session holds just the id "_fid"; the messages are kept in app->flashes under it.
        // Without an id there is nothing to take.
        if (!s.contains("_fid"))
            return {};
        return app->flashes.take(s["_fid"].get<std::string>());
    }
};

} // namespace tw::testing_frame

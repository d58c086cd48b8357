// The one web application object of the process: its settings, its shared state and the
// dispatcher that answers every request through the hooks in their fixed order.
#pragma once

#include "web/http_fwd.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/build_info.hpp"
#include "web/kept_forms.hpp"
#include "web/request.hpp"
#include "web/routing.hpp"
#include "web/session.hpp"
#include "web/store_services.hpp"

namespace tw::security {
class State;
}
namespace tw::web {

struct NetworkState;
struct ParsedTemplate; // web/templates.cpp

// One value shared by every request thread, set at start or replaced whole; empty until set.
template <class T> class Shared {
public:
    void set(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<T> value_;
};

// The version stamp of each static file, worked out once per file.
struct StaticVersions {
    std::mutex mutex;
    std::map<std::string, std::string> by_name;
};

// The state the modules keep for the life of the process.
struct Extensions {
    Shared<security::State> security;
    Shared<NetworkState> network;
    Shared<StaticVersions> static_versions;
    // What was learnt of the other data folder at sign-in, by folder.
    Shared<const nlohmann::ordered_json> other_folders;
};

// The application's settings, fixed by the factory for the process's life (start-up notices
// aside). A bare application switches nothing on.
struct Config {
    std::string db_path;
    bool testing = false; // no desktop-lock watch and no tax-table updates
    bool agreement_required = false;
    bool seed_demo = false;
    bool daily_backup = false;
    std::int64_t max_content_length = 0;     // a request body's ceiling in bytes; 0: none
    std::int64_t restore_content_length = 0; // the same for the restore pages
    std::string session_cookie_name = "session";
    std::string session_cookie_samesite; // empty: no SameSite attribute
    bool session_cookie_secure = false;
    std::string build_date;
    std::string build_label; // as of the start, on the computer's clock
    // The build's moment, which each page shows on its company's clock.
    build_info::Built build;
    std::string build_kind = "source";
    // The notices the unlock sequence found; written after start, under config_mutex.
    nlohmann::ordered_json startup_notices = nlohmann::ordered_json::array();
};

using BeforeHook = std::function<std::optional<Response>(Request&)>;
using AfterHook = std::function<void(Request&, Response&)>;
using TeardownHook = std::function<void(Request&)>;
using ContextProcessor = std::function<nlohmann::ordered_json(Request&)>;
// A value any template may name; worked out only for a page whose template (or layout) names it,
// and at most once per request (Request::template_global).
using TemplateGlobal = std::function<nlohmann::ordered_json(Request&)>;
using ErrorHandler = std::function<Response(Request&, const HttpError&)>;
using ServerErrorHandler = std::function<Response(Request&, const std::exception&)>;

struct Application {
    Config config;
    std::function<void()> quit_hook; // QUIT_HOOK: set by the launcher once the server runs
    Extensions extensions;
    // Held while a request thread writes a configuration value after start (startup_notices);
    // readers of such a value take it too.
    std::mutex config_mutex;

    std::string secret_key; // 32 random bytes, made at every start, never stored
    Services services;
    Router router;
    FlashStore flashes;
    KeptForms kept_forms;        // refused forms between their post and their page
    std::string template_folder; // payroll_app/templates
    std::string static_folder;   // payroll_app/static

    // Hooks in registration order; after-request hooks run in reverse order.
    std::vector<BeforeHook> before_request;
    std::vector<AfterHook> after_request;
    std::vector<TeardownHook> teardown;
    std::vector<ContextProcessor> context_processors;
    std::map<std::string, TemplateGlobal> template_globals;
    std::map<int, ErrorHandler> error_handlers;
    ServerErrorHandler server_error; // status 500 and every error no page handled
    std::vector<std::string> before_names, after_names; // the hooks' names, for checks and logs

    // Registers a hook under a name (after-request hooks run last-registered first).
    void add_before(std::string name, BeforeHook hook) {
        before_names.push_back(std::move(name));
        before_request.push_back(std::move(hook));
    }
    void add_after(std::string name, AfterHook hook) {
        after_names.push_back(std::move(name));
        after_request.push_back(std::move(hook));
    }

    // Answers one request through the frame's hooks and pages.
    // `body`: the server left the body unread, for the frame to read within the page's limit.
    void handle(const httplib::Request& req, httplib::Response& res,
                const BodyReader* body = nullptr);
    // Adds a page module's routes.
    void register_blueprint(Blueprint& bp) { router.register_blueprint(bp); }
    // The database path (config.db_path).
    std::string db_path() const;
    // A template's text, read once and kept.
    std::string template_source(const std::string& name);
    // A template parsed once and kept, `partials` drawn into it; read by every request thread.
    std::shared_ptr<const ParsedTemplate> parsed_template(const std::string& name, bool partials);

private:
    std::mutex template_mutex_;
    std::map<std::string, std::string> template_cache_;
    std::mutex parsed_mutex_;
    std::map<std::pair<std::string, bool>, std::shared_ptr<const ParsedTemplate>> parsed_cache_;
};

} // namespace tw::web

// The one web application object of the process: its settings, its shared extension map and the
// dispatcher that answers every request through the hooks in their fixed order.
#pragma once

#include "web/http_fwd.hpp"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "web/request.hpp"
#include "web/routing.hpp"
#include "web/session.hpp"
#include "web/store_services.hpp"

namespace tw::web {

// Values shared by every request thread for the life of the process, by name.
class Extensions {
public:
    void set(const std::string& name, std::any value) {
        std::lock_guard lock(mutex_);
        values_[name] = std::move(value);
    }
    std::optional<std::any> get(const std::string& name) const {
        std::lock_guard lock(mutex_);
        auto it = values_.find(name);
        if (it == values_.end())
            return std::nullopt;
        return it->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::any> values_;
};

using BeforeHook = std::function<std::optional<Response>(Request&)>;
using AfterHook = std::function<void(Request&, Response&)>;
using TeardownHook = std::function<void(Request&)>;
using ContextProcessor = std::function<nlohmann::ordered_json(Request&)>;
using ErrorHandler = std::function<Response(Request&, const HttpError&)>;
using ServerErrorHandler = std::function<Response(Request&, const std::exception&)>;

struct Application {
    nlohmann::ordered_json config;   // "DB_PATH", "DAILY_BACKUP", ... (plain values)
    std::function<void()> quit_hook; // QUIT_HOOK: set by the launcher once the server runs
    Extensions extensions;
    // Held while a request thread writes a configuration value after start (STARTUP_NOTICES);
    // readers of such a value take it too.
    std::mutex config_mutex;

    std::string secret_key; // 32 random bytes, made at every start, never stored
    Services services;
    Router router;
    FlashStore flashes;
    std::string template_folder; // payroll_app/templates
    std::string static_folder;   // payroll_app/static

    // Hooks in registration order; after-request hooks run in reverse order.
    std::vector<BeforeHook> before_request;
    std::vector<AfterHook> after_request;
    std::vector<TeardownHook> teardown;
    std::vector<ContextProcessor> context_processors;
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
    // The database path (configuration DB_PATH).
    std::string db_path() const;
    // A template's text, read once and kept.
    std::string template_source(const std::string& name);

private:
    std::mutex template_mutex_;
    std::map<std::string, std::string> template_cache_;
};

} // namespace tw::web

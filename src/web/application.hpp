// The one web application object of the process: its settings, its shared extension map and the
// dispatcher that answers every request.
#pragma once

#include <httplib.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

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
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::any> values_;
};

struct Application {
    nlohmann::ordered_json config;     // "DB_PATH", "DAILY_BACKUP", ... (plain values)
    std::function<void()> quit_hook;   // QUIT_HOOK: set by the launcher once the server runs
    Extensions extensions;

    // Answers one request through the frame's hooks and pages.
    void handle(const httplib::Request& req, httplib::Response& res);
};

// Makes the application object; DB_PATH is PAYROLL_DB when set, else the database layer's default.
std::shared_ptr<Application> create_app();

}  // namespace tw::web

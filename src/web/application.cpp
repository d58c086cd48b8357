#include "web/application.hpp"

#include <cstdlib>

#include "app/instance_lock.hpp"
#include "core/pyjson.hpp"
#include "core/pypath.hpp"
#include "platform/folder_rights.hpp"
#include "store/db.hpp"
#include "tw/version.hpp"

namespace tw::web {

void Application::handle(const httplib::Request& req, httplib::Response& res) {
    if (req.path == instance_lock::PROBE_PATH && (req.method == "GET" || req.method == "HEAD") &&
        req.remote_addr == "127.0.0.1") {
        nlohmann::ordered_json answer;
        answer["app"] = instance_lock::APP_ID;
        answer["version"] = kVersion;
        answer["data"] = instance_lock::data_hash(config.value("DB_PATH", std::string()));
        res.status = 200;
        res.set_content(pyjson::dumps(answer), "application/json");
        return;
    }
    res.status = 404;
    res.set_content("Not Found", "text/plain");
}

std::shared_ptr<Application> create_app() {
    auto app = std::make_shared<Application>();
    const char* env = std::getenv("PAYROLL_DB");
    std::string db_path = (env && *env) ? env : db::default_db();
    std::string folder = pypath::dirname(pypath::abspath(db_path));
    if (!folder.empty()) folder_rights::make_private_dirs(folder);
    app->config["DB_PATH"] = db_path;
    return app;
}

}  // namespace tw::web

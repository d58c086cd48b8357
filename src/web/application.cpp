// create_app: the factory bound to the real store and vault.
#include "web/application.hpp"

#include "store/db.hpp"

namespace tw::web {

std::shared_ptr<Application> create_app() {
    AppOptions options;
    options.default_db = db::default_db();
    options.program_dir = db::base_dir();
    Services& sv = options.services;
    sv.connect = [](const std::string& path) { return std::make_shared<db::Connection>(db::connect(path)); };
    // The remaining services are bound to the store's modules as they are merged
    // (settings, companies, key store, protect, users, ...).
    return build_app(std::move(options));
}

}  // namespace tw::web

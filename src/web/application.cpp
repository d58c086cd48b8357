// create_app: the factory bound to the real store, key vault and users table.
#include "web/application.hpp"

#include "app/instance_lock.hpp"
#include "platform/folder_rights.hpp"
#include "security/users.hpp"
#include "store/db.hpp"

#if __has_include("store/vault.hpp") && __has_include("store/protect.hpp")
#include "store/protect.hpp"
#include "store/vault.hpp"
#define TW_STORE_SERVICES 1
#endif

namespace tw::web {

std::shared_ptr<Application> create_app() {
    AppOptions options;
    options.default_db = db::default_db();
    options.program_dir = db::base_dir();
    options.make_folder = [](const std::string &folder) {
        folder_rights::make_private_dirs(folder);
    };
    options.data_hash = [](const std::string &db_path) {
        return instance_lock::data_hash(db_path);
    };
    Services &sv = options.services;
    sv.connect = [](const std::string &path) {
        return std::make_shared<db::Connection>(db::connect(path));
    };
    sv.ensure_owner = users::ensure_owner;
    sv.user_role = users::active_role;
#ifdef TW_STORE_SERVICES
    sv.default_settings = [] {
        Settings s;
        for (const auto &[k, v] : db::default_settings())
            s[k] = v;
        return s;
    };
    sv.all_settings = [](db::Connection &c) { return Settings(db::all_settings(c)); };
    sv.list_companies = [](db::Connection &c) { return db::list_companies(c); };
    sv.get_company = [](db::Connection &c, std::int64_t id) { return db::get_company(c, id); };
    sv.get_setting = [](db::Connection &c, const std::string &k) { return db::get_setting(c, k); };
    sv.set_setting = [](db::Connection &c, const std::string &k, const std::string &v) {
        db::set_setting(c, k, db::Value(v));
    };
    sv.backup_before_upgrade = [](db::Connection &c, const std::string &p) {
        return db::backup_before_upgrade(c, p);
    };
    sv.init_db = [](db::Connection &c) { db::init_db(c); };
    sv.get_key = [](const std::string &p) { return vault::get_key(p); };
    sv.forget = [](const std::string &p) { vault::forget(p); };
    sv.pending_recovery_key = [](const std::string &p, const std::string &key) {
        return vault::pending_recovery_key(p, std::string_view(key));
    };
    sv.needs_setup = [](const std::string &p) { return protect::needs_setup(p); };
    sv.resume = [](const std::string &p) { protect::resume(p); };
    sv.finish_after_unlock = [](const std::string &p, const std::string &key) {
        return protect::finish_after_unlock(p, key);
    };
#endif
    return build_app(std::move(options));
}

} // namespace tw::web

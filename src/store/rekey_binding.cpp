// The renewal's key-file operations bound to the key vault and the sealed values, once those
// are part of the program.
#include "store/rekey.hpp"

#include "store/secretbox.hpp"
#include "store/vault.hpp"

namespace tw::rekey {

// The key file operations of the running program.
KeyFile vault_key_file() {
    KeyFile kf;
    kf.load = [](const std::string& p) { return json(vault::load(p)); };
    kf.unwrap_with_password = [](const json& doc, const std::string& pw) {
        return vault::unwrap_with_password(doc, std::string_view(pw), "owner");
    };
    kf.new_recovery_key = [] { return vault::new_recovery_key(); };
    kf.build = [](const std::string& dk, const std::string& pw, const std::string& rk) {
        return json(vault::build(dk, pw, rk));
    };
    kf.seal_pending = [](const std::string& dk, const std::string& rk) {
        return json(vault::seal_pending(dk, rk));
    };
    kf.write_vault_side = [](const std::string& p, const json& doc) {
        vault::write_vault_side(p, doc);
    };
    kf.vault_path_for_db = [](const std::string& p) { return vault::vault_path_for_db(p); };
    // A sign-out while the renewal ran stays a sign-out.
    kf.set_key = [](const std::string& p, const std::string& dk) { vault::replace_key(p, dk); };
    kf.reseal = [](db::Connection& c, const std::string& old_dk, const std::string& new_dk,
                   bool commit) { secretbox::reseal(c, old_dk, new_dk, commit); };
    kf.readable = [](db::Connection& c, const std::string& dk) {
        return secretbox::readable(c, std::optional<std::string_view>(dk));
    };
    kf.lock = &vault::keyfile_lock();
    KeyChangeHooks hooks = key_change_hooks();
    kf.before_rekey = hooks.before;
    kf.after_rekey = hooks.after;
    return kf;
}

namespace {
std::mutex& hooks_lock() {
    static std::mutex m;
    return m;
}
KeyChangeHooks& hooks_held() {
    static KeyChangeHooks hooks;
    return hooks;
}
} // namespace

void set_key_change_hooks(KeyChangeHooks hooks) {
    std::lock_guard l(hooks_lock());
    hooks_held() = std::move(hooks);
}

KeyChangeHooks key_change_hooks() {
    std::lock_guard l(hooks_lock());
    return hooks_held();
}

} // namespace tw::rekey

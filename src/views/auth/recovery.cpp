// The Recovery Key pages: the key shown once, its PDF, and the confirmation it was kept.
#include "views/auth/shared.hpp"

#include "core/local_time.hpp"
#include "core/product.hpp"

#include <hpdf.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <thread>

#include "backup/backup.hpp"
#include "core/json_value.hpp"
#include "core/text.hpp"
#include "platform/paths.hpp"
#include "security/users.hpp"
#include "store/db.hpp"
#include "store/protect.hpp"
#include "store/setting_keys.hpp"
#include "store/vault.hpp"
#include "web/agreement.hpp"
#include "web/rows.hpp"
#include "web/security.hpp"

namespace tw::views::auth_views {

namespace fs = std::filesystem;

namespace {

// Whether the Recovery Key opens the key file in place and gives the data key that is held.
bool opens_the_data(const std::string& path, const std::string& rk) {
    try {
        std::string dk = vault::unwrap_with_recovery(vault::load(path), rk);
        auto held = vault::get_key(path);
        return held && *held == dk;
    } catch (const std::exception&) {
        return false;
    }
}

// The key this session holds for display, only while it still opens the data (a later new
// Recovery Key replaces it), else the key file's pending one; nothing for a sign-in that doesn't
// hold the key (another owner sign-in than the one that made it).
std::optional<std::string> key_to_show(web::Request& rq) {
    if (!security::holds_recovery(rq))
        return std::nullopt;
    if (auto rk = pending_recovery(rq); rk && opens_the_data(db_path(rq), *rk))
        return rk;
    return unconfirmed_recovery(rq);
}

} // namespace

web::Response recovery_key(web::Request& rq) {
    auto rk = key_to_show(rq);
    if (!rk) {
        rq.flash("The Recovery Key is shown only until you confirm it is saved. Make a new one "
                 "under Setup > Password & security if you didn't save it.",
                 "warning");
        return web::redirect(address(rq, "auth.security_settings", "/settings/security"));
    }
    return page(rq, "auth_recovery.html", {{"title", "Your Recovery Key"}, {"rk", *rk}});
}

web::Response recovery_key_pdf(web::Request& rq) {
    auto rk = key_to_show(rq);
    if (!rk)
        return web::redirect(rq.url_for("auth.recovery_key"));
    std::vector<std::string> names;
    for (const auto& row : rq.g.companies)
        if (web::row_int(row, "is_demo").value_or(0) == 0)
            names.push_back(web::row_text(row, "name"));
    std::string app_name = product::NAME;
    if (auto it = rq.g.settings.find(setting_keys::APP_NAME);
        it != rq.g.settings.end() && !it->second.empty())
        app_name = it->second;
    web::Response r;
    r.body = recovery_pdf(*rk, names, app_name, local_time::now("%Y-%m-%d"));
    r.set_header("Content-Type", "application/pdf");
    r.set_header("Content-Disposition", "attachment; filename=Tallyworth-Recovery-Key.pdf");
    r.set_header("Cache-Control", "no-store");
    return r;
}

web::Response recovery_key_done(web::Request& rq) {
    if (!ticked(rq.form(), "saved")) {
        rq.flash("Tick the box once you have printed or saved your Recovery Key.", "error");
        return web::redirect(rq.url_for("auth.recovery_key"));
    }
    // Only the sign-in shown the key says it was saved.
    if (!security::holds_recovery(rq))
        return web::redirect(dashboard(rq));
    const std::string token = rq.session.sign_in().recovery_token;
    rq.session.erase(web::session_keys::RECOVERY_TOKEN);
    if (!token.empty()) {
        auto st = security::state(rq.app);
        std::lock_guard l(st->lock);
        st->pending_recovery.erase(token);
    }
    vault::confirm_recovery(db_path(rq));
    rq.flash("Recovery Key saved. Keep it somewhere safe, away from this computer.", "success");
    return web::redirect(dashboard(rq));
}

std::string stash_recovery(web::Request& rq, const std::string& rk) {
    std::string token =
        security::put_pending_recovery(*security::state(rq.app), rk, rq.session.sign_in().sid);
    rq.session.set(web::session_keys::RECOVERY_TOKEN, token);
    return token;
}

std::optional<std::string> pending_recovery(web::Request& rq) {
    const std::string token = rq.session.sign_in().recovery_token;
    if (token.empty())
        return std::nullopt;
    auto st = security::state(rq.app);
    std::lock_guard l(st->lock);
    auto it = st->pending_recovery.find(token);
    if (it == st->pending_recovery.end() || it->second.expires < security::now())
        return std::nullopt;
    return it->second.key;
}

std::optional<std::string> unconfirmed_recovery(web::Request& rq) {
    const std::string path = db_path(rq);
    auto dk = vault::get_key(path);
    if (!dk)
        return std::nullopt;
    auto rk = vault::pending_recovery_key(path, std::string_view(*dk));
    // Shown to the sign-in that holds it alone: another owner sign-in doesn't take it over.
    if (!rk || !security::holds_recovery(rq))
        return std::nullopt;
    stash_recovery(rq, *rk);
    return rk;
}

void drop_other_recoveries(web::Request& rq) {
    const std::string own = rq.session.sign_in().recovery_token;
    auto st = security::state(rq.app);
    std::lock_guard l(st->lock);
    std::erase_if(st->pending_recovery, [&](const auto& kv) { return kv.first != own; });
}

} // namespace tw::views::auth_views

// The agreement and first-run set-up: a new data file, one brought from elsewhere, or a backup put
// back.
#include "views/auth/shared.hpp"

#include "core/local_time.hpp"
#include "core/log.hpp"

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
#include "store/vault.hpp"
#include "views/shared/backup_made.hpp"
#include "views/shared/pages.hpp"
#include "web/agreement.hpp"
#include "web/restore_gate.hpp"
#include "web/rows.hpp"
#include "web/security.hpp"

namespace tw::views::auth_views {

namespace fs = std::filesystem;

namespace {

// The Welcome page's folder offers.
json import_ctx(const std::string& path, bool existing) {
    json out = {{"legacy_folders", json::array()}, {"data_dir", nullptr}};
    if (existing)
        return out;
    const std::string data_dir = fs::absolute(path).lexically_normal().parent_path().string();
    out["data_dir"] = data_dir;
    try {
        for (const auto& folder : paths::find_legacy_folders()) {
            if (fs::absolute(folder).lexically_normal().string() == data_dir)
                continue;
            out["legacy_folders"].push_back({{"path", folder}, {"text", paths::describe(folder)}});
        }
    } catch (const std::exception&) {
        tw::log_ignored("Looking for older data folders");
    }
    return out;
}

web::Response render_setup(web::Request& rq, bool existing, bool offers, json extra = {}) {
    json view = offers ? import_ctx(db_path(rq), existing)
                       : json{{"legacy_folders", json::array()}, {"data_dir", nullptr}};
    view["existing"] = existing;
    view["has_legacy"] = !view["legacy_folders"].empty();
    view["title"] = "Welcome";
    view["min_password"] = vault::MIN_PASSWORD;
    for (auto& [k, v] : extra.items())
        view[k] = v;
    return page(rq, "auth_setup.html", view);
}

// A form value, or nothing when it was left blank.
std::optional<std::string> filled(const web::MultiDict& form, const std::string& field) {
    std::string value = form.get_or(field);
    if (text::strip(value).empty())
        return std::nullopt;
    return value;
}

} // namespace

web::Response agreement_page(web::Request& rq) {
    const std::string path = db_path(rq);
    auto nxt = next_target(rq);
    if (rq.method == "POST") {
        if (rq.form().get_or("agree") != "yes") {
            rq.flash("Tick “I have read and agree” to continue. If you don't agree, quit "
                     "Tallyworth from its own window or its icon.",
                     "error");
            json values = json::object();
            if (nxt)
                values["next"] = *nxt;
            return web::redirect(rq.url_for("auth.agreement_page", values));
        }
        agreement::accept(path);
        return web::redirect(nxt ? *nxt : dashboard(rq));
    }
    auto record = agreement::acceptance(path);
    if (record && record->contains("accepted_at") && (*record)["accepted_at"].is_string())
        (*record)["accepted_at"] = views::local_stamp((*record)["accepted_at"].get<std::string>());
    return page(
        rq, "auth_agreement.html",
        {{"title", "Agreement"},
         {"agreement_paragraphs", agreement::paragraphs(agreement::text(rq.app.static_folder))},
         {"version", agreement::VERSION},
         {"effective", agreement::EFFECTIVE},
         {"record", record ? *record : json()},
         {"accepted", agreement::accepted(path)},
         {"next", nxt ? json(*nxt) : json()}});
}

web::Response setup(web::Request& rq) {
    const std::string path = db_path(rq);
    if (!protect::needs_setup(path))
        return web::redirect(rq.url_for("auth.login"));
    const bool existing = protect::has_plaintext_data(path);
    if (rq.method != "POST")
        return render_setup(rq, existing, true);
    const auto& form = rq.form();
    const std::string pw = form.get_or("password"), pw2 = form.get_or("password2");
    std::optional<std::string> error = pw_error(form);
    if (!error && !ticked(form, "understand"))
        error = "Tick the box to confirm you understand that a lost password and Recovery Key "
                "can't be recovered.";
    if (error) {
        rq.flash(*error, "error");
        // Passwords are never sent back into the page; the page only says which were fine.
        const bool first_ok = !vault::check_password_rules(pw);
        return render_setup(rq, existing, true,
                            {{"kept1", first_ok},
                             {"kept2", first_ok && pw == pw2},
                             {"understood", ticked(form, "understand")}});
    }
    protect::SetupResult made;
    {
        security::UnlockingScope unlocking;
        try {
            made = protect::setup(path, pw, true);
        } catch (const vault::VaultError& e) {
            rq.flash(e.what(), "error");
            return render_setup(rq, existing, false);
        } catch (const protect::MigrationError& e) {
            rq.flash(e.what(), "error");
            return render_setup(rq, existing, false);
        }
        security::sign_in(rq);
        std::vector<std::string> messages;
        try {
            messages = security::on_unlocked(rq.app);
        } catch (const security::UpgradeWaits& e) {
            security::undo_sign_in(rq);
            vault::forget(path);
            flash_all(rq, e.messages);
            rq.flash(e.what(), "error");
            return web::redirect(rq.url_for("auth.login"));
        }
        owner_signed_in(path);
        if (made.info.migrated)
            rq.flash("Your payroll data is now encrypted (" +
                         std::to_string(made.info.rows.value_or(0)) +
                         " records checked). The unencrypted copy was deleted.",
                     "success");
        if (made.info.secrets_cleared.value_or(0) > 0)
            rq.flash(text::counted(*made.info.secrets_cleared, "saved password") +
                         " could not be moved and must be entered again (Email / Backup pages).",
                     "warning");
        flash_all(rq, messages);
    }
    if (made.recovery_key)
        stash_recovery(rq, *made.recovery_key);
    return web::redirect(rq.url_for("auth.recovery_key"));
}

web::Response setup_import(web::Request& rq) {
    const std::string path = db_path(rq);
    if (!protect::needs_setup(path) || protect::has_plaintext_data(path))
        return web::redirect(rq.url_for("auth.setup"));
    const auto& form = rq.form();
    std::string folder = text::strip(form.get_or("folder_typed"));
    while (!folder.empty() && folder.front() == '"')
        folder.erase(folder.begin());
    while (!folder.empty() && folder.back() == '"')
        folder.pop_back();
    if (folder.empty())
        folder = text::strip(form.get_or("folder"));
    if (folder.empty()) {
        rq.flash("Choose one of the folders found, or type the folder that has run.bat and "
                 "payroll.db in it.",
                 "error");
        return web::redirect(rq.url_for("auth.setup"));
    }
    if (folder[0] == '~') {
        const char* home = std::getenv("HOME");
        folder = std::string(home ? home : "") + folder.substr(1);
    }
    fs::path src = fs::absolute(folder).lexically_normal();
    std::error_code ec;
    if (fs::is_regular_file(src, ec))
        src = src.parent_path();
    std::string shown = src.string();
    while (shown.size() > 1 && shown.back() == '/')
        shown.pop_back();
    std::vector<std::string> copied;
    try {
        copied = paths::import_legacy(shown, fs::absolute(path).parent_path().string());
    } catch (const paths::ImportError_& e) {
        rq.flash(e.what(), "error");
        return web::redirect(rq.url_for("auth.setup"));
    }
    std::string names;
    for (const auto& n : copied)
        names += (names.empty() ? "" : ", ") + n;
    rq.flash("Copied your Tallyworth data from " + shown + " (" + names +
                 "). The old folder was not changed; you can delete it once everything looks "
                 "right here.",
             "success");
    if (protect::needs_setup(path))
        return web::redirect(rq.url_for("auth.setup"));
    rq.flash("Sign in with the password you used in the old copy.", "success");
    return web::redirect(rq.url_for("auth.login"));
}

web::Response setup_restore(web::Request& rq) {
    const std::string path = db_path(rq);
    if (!protect::needs_setup(path) || protect::has_plaintext_data(path))
        return web::redirect(rq.url_for("auth.setup"));
    if (auto w = wait_message(rq)) {
        rq.flash(*w, "error");
        return web::redirect(rq.url_for("auth.setup"));
    }
    const auto& files = rq.files();
    auto upload = files.find("file");
    if (upload == files.end() || upload->second.filename.empty()) {
        rq.flash("Choose the backup file to restore.", "error");
        return web::redirect(rq.url_for("auth.setup"));
    }
    const auto& form = rq.form();
    const auto password = filled(form, "backup_password");
    const auto recovery = filled(form, "backup_recovery");
    security::UnlockingScope unlocking;
    json manifest;
    std::string wrong;
    security::Attempt verdict;
    try {
        // The wait, the check and the count are one step, so tries sent together can't all
        // slip past the count.
        verdict = security::state(rq.app)->limiter.attempt([&] {
            try {
                manifest =
                    backup::restore_new_install(path, web::upload_source(upload->second), password,
                                                recovery, filled(form, "restore_new_password"));
                return true;
            } catch (const vault::WrongPassword& e) {
                wrong = e.what();
                return false;
            }
        });
    } catch (const backup::BackupError& e) {
        rq.flash(e.what(), "error");
        return web::redirect(rq.url_for("auth.setup"));
    }
    if (!verdict.right()) {
        rq.flash(
            verdict.waiting()
                ? wait_message(rq).value_or("Too many wrong tries. Wait a moment and try again.")
                : wrong + " Use the password you had when the backup was made, or "
                          "your Recovery Key.",
            "error");
        return web::redirect(rq.url_for("auth.setup"));
    }
    security::sign_in(rq);
    if (!unlock_sequence(rq, true))
        return web::redirect(rq.url_for("auth.login"));
    owner_signed_in(db_path(rq));
    if (recovery && !password) {
        auto st = security::state(rq.app);
        {
            std::lock_guard hold(st->lock);
            st->pending_recovery.clear();
        }
        rq.flash("Restored the backup from " + views::backup_made_at(manifest) +
                     " with your Recovery Key. Sign in from now on with your new password.",
                 "success");
    } else {
        rq.flash("Restored the backup from " + views::backup_made_at(manifest) +
                     ". Sign in from now on with the password you used then.",
                 "success");
    }
    if (rq.app.router.has_endpoint("auth.security_settings"))
        return web::redirect(rq.url_for("auth.security_settings", {{"restored", 1}}));
    return web::redirect("/settings/security?restored=1");
}

} // namespace tw::views::auth_views

/*
 * Serves the pages that stand before the payroll data: agreement, first setup, sign-in, forgotten
 * password, Recovery Key and quitting. The handlers that open data share one path: the app-wide
 * limiter runs the password check as a single step, then security::sign_in marks the session, then
 * the unlock messages are flashed or the sign-in is undone. That order matters, because a stopped
 * upgrade has to find a sign-in to take back. A Recovery Key waiting to be confirmed lives in the
 * app's state under a session token, guarded by the state's lock, with the key file's pending copy
 * as the fallback.
 */
#include "views/auth_views.hpp"
#include "core/local_time.hpp"

#include <hpdf.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <thread>

#include "app/app_window.hpp"
#include "app/data_location.hpp"
#include "app/paths.hpp"
#include "backup/backup.hpp"
#include "core/pyvalue.hpp"
#include "core/text.hpp"
#include "core/log.hpp"
#include "security/security.hpp"
#include "security/users.hpp"
#include "store/db.hpp"
#include "store/protect.hpp"
#include "store/vault.hpp"
#include "views/backup_views.hpp"
#include "web/agreement.hpp"
#include "web/rows.hpp"

namespace tw::views::auth_views {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// The person who signed in, as far as the sign-in needs it.
struct Person {
    // The name as login cleaned it: stripped and in lower case, with "owner" standing in for a
    // blank field.
    std::string username;
    std::string role;
    // True while the person still has the temporary password they were given; login then sends
    // them to choose their own before anything else.
    bool needs_password = false;
    std::string label; // display name, else user name
};

// Where an owner goes when no other target is given. The fallback "/" applies when no dashboard
// endpoint is registered.
std::string dashboard(const web::Request &rq) {
    return address(rq, "main.dashboard", "/");
}

// Browsers leave an unticked box out of the form altogether, so a non-empty value means ticked,
// whatever its text is; even "0" counts.
bool ticked(const web::MultiDict &form, const std::string &field) {
    return !form.get_or(field).empty();
}

// The target of a request's `next` (query string, then form), when it is a local path.
std::optional<std::string> next_target(web::Request &rq) {
    // A `next` in the query string wins even when it is empty, because only its presence is
    // tested; the form is looked at for a POST without one. A raw value that safe_next turns down
    // comes back as nothing, and the callers then use their own default.
    std::string raw;
    if (auto v = rq.args.get("next"))
        raw = *v;
    else if (rq.method == "POST")
        raw = rq.form().get_or("next");
    return security::safe_next(raw);
}

// The view is taken by value, so adding the flag that marks these pages leaves the caller's object
// unchanged.
web::Response page(web::Request &rq, const std::string &tmpl, json view) {
    view["auth_page"] = true;
    return rq.render(tmpl, view);
}

void flash_all(web::Request &rq, const std::vector<std::string> &messages) {
    for (const auto &m : messages)
        rq.flash(m, "success");
}

// Runs the unlock sequence and flashes its messages. False when it stopped before upgrading the
// data: the sign-in just made is taken back, and the key too when this attempt loaded it.
bool unlock_sequence(web::Request &rq, bool loaded_here) {
    // The caller must already have signed the session in, since the failure path undoes exactly
    // that. On false the caller has to send the person back to the sign-in page, not on to any
    // data.
    try {
        flash_all(rq, security::on_unlocked(rq.app));
        return true;
    } catch (const security::UpgradeWaits &e) {
        security::undo_sign_in(rq);
        // The key is shared by everybody signed in. When it was already loaded before this
        // attempt, forgetting it here would lock the others out of data they are working on.
        if (loaded_here)
            vault::forget(db_path(rq));
        flash_all(rq, e.messages);
        rq.flash(e.what(), "error");
        return false;
    }
}

// Whether anyone besides the owner has a password in the key file.
bool several(const std::string &path) {
    // The answer picks the wording on the sign-in page: with the owner alone it speaks of a
    // password only, otherwise of a user name or password.
    for (const auto &u : vault::password_users(path))
        if (u != "owner")
            return true;
    return false;
}

// Whether the data this key opens lists `who` as an active user: a password slot alone signs
// nobody in (the owner needs no row).
bool on_the_list(const std::string &path, const std::string &who, const std::string &dk) {
    if (who == "owner")
        return true;
    // The data is opened with the key passed in, so the answer depends on that key and not on one
    // held already. A database that can't be opened or read answers false, which turns the person
    // away.
    try {
        db::Connection conn = db::connect(path, dk);
        return users::active_role(conn, who).has_value();
    } catch (const std::exception &) {
        return false;
    }
}

// Turns a name whose password was right into a Person, or throws WrongPassword. It connects
// without giving a key, so login calls it after vault::unlock, and inside the limiter's attempt so
// that this refusal is handled like a wrong password.
Person signed_in_person(const std::string &path, const std::string &who, bool loaded_here) {
    std::optional<db::Row> row;
    std::optional<db::Connection> conn;
    try {
        conn = db::connect(path);
        row = users::get(*conn, who);
    } catch (const std::exception &) {
        row.reset(); // a failed read counts as no row
    }
    // Everyone but the owner needs a row marked active, and a missing "active" value counts as 0,
    // that is, not active. The owner passes without a row, so a failed read of the users can't
    // keep the owner out.
    if (who != "owner" && (!row || web::row_int(*row, "active").value_or(0) == 0)) {
        if (loaded_here) // never the key other signed-in people are using
            vault::forget(path);
        throw vault::WrongPassword("Wrong user name or password.");
    }
    try {
        if (conn)
            users::signed_in(*conn, who);
    } catch (const std::exception &) {
        // The sign-in time is a record, not a condition of signing in.
    }
    Person p{who, "owner", false, who};
    if (row) {
        // The owner's role never comes from the row. Whatever the table holds for "owner", the
        // role stays "owner"; for others the row decides.
        if (who != "owner")
            p.role = web::row_text(*row, "role");
        p.needs_password = web::row_int(*row, "needs_password").value_or(0) != 0;
        // A display name of spaces only strips to nothing, and the label stays the user name.
        std::string name = text::strip(web::row_text(*row, "display_name"));
        if (!name.empty())
            p.label = name;
    }
    return p;
}


// The Welcome page's folder offers.
json import_ctx(const std::string &path, bool existing) {
    json out = {{"legacy_folders", json::array()}, {"data_dir", nullptr}};
    // With unencrypted data already in place there is nothing to import, so no folders are offered
    // and data_dir stays null.
    if (existing)
        return out;
    const std::string data_dir = fs::absolute(path).lexically_normal().parent_path().string();
    out["data_dir"] = data_dir;
    try {
        for (const auto &folder : paths::find_legacy_folders()) {
            // The folder in use may turn up in the search and must not be offered as a source for
            // itself. Both sides are made absolute and normal first, so "/data/./tw" is recognised
            // as "/data/tw".
            if (fs::absolute(folder).lexically_normal().string() == data_dir)
                continue;
            out["legacy_folders"].push_back({{"path", folder}, {"text", paths::describe(folder)}});
        }
    } catch (const std::exception &) {
        // The search is only a convenience: when it fails, the page still opens with the folders
        // listed up to then.
        tw::log_ignored("Looking for older data folders");
    }
    return out;
}

// Draws the Welcome page. With `offers` false the search for older folders is skipped, as after a
// failed setup. The entries of `extra` are written last, so they replace any value of the same
// name set here.
web::Response render_setup(web::Request &rq, bool existing, bool offers, json extra = {}) {
    json view = offers ? import_ctx(db_path(rq), existing)
                       : json{{"legacy_folders", json::array()}, {"data_dir", nullptr}};
    view["existing"] = existing;
    view["has_legacy"] = !view["legacy_folders"].empty();
    view["title"] = "Welcome";
    view["min_password"] = vault::MIN_PASSWORD;
    for (auto &[k, v] : extra.items())
        view[k] = v;
    return page(rq, "auth_setup.html", view);
}

web::Response agreement_page(web::Request &rq) {
    const std::string path = db_path(rq);
    auto nxt = next_target(rq);
    if (rq.method == "POST") {
        // Without the exact answer "yes" nothing is recorded. The redirect carries `next` along,
        // so the person still reaches the page first asked for after agreeing on the second try.
        if (rq.form().get_or("agree") != "yes") {
            rq.flash("Tick “I have read and agree” to continue, or click Close Tallyworth if you "
                     "don't agree.",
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
    return page(rq, "auth_agreement.html",
                {{"title", "Agreement"},
                 {"agreement_text", agreement::text(rq.app.static_folder)},
                 {"version", agreement::VERSION},
                 {"effective", agreement::EFFECTIVE},
                 {"record", record ? *record : json()},
                 {"accepted", agreement::accepted(path)},
                 {"next", nxt ? json(*nxt) : json()}});
}

web::Response setup(web::Request &rq) {
    const std::string path = db_path(rq);
    // Once a key file has been set up this page must not run again; the visitor is sent to sign in
    // instead.
    if (!protect::needs_setup(path))
        return web::redirect(rq.url_for("auth.login"));
    const bool existing = protect::has_plaintext_data(path);
    if (rq.method != "POST")
        return render_setup(rq, existing, true);
    const auto &form = rq.form();
    const std::string pw = form.get_or("password"), pw2 = form.get_or("password2");
    std::optional<std::string> error = pw_error(form);
    if (!error && !ticked(form, "understand"))
        error = "Tick the box to confirm you understand that a lost password and Recovery Key "
                "can't be recovered.";
    if (error) {
        rq.flash(*error, "error");
        // Passwords are never sent back into the page; the page only says which were fine.
        const bool first_ok = !vault::check_password_rules(pw);
        // The second box counts as fine only when the first does too: two equal passwords that
        // break the rules give false for both, while a good first one with a different second
        // gives true and false.
        return render_setup(rq, existing, true,
                            {{"kept1", first_ok}, {"kept2", first_ok && pw == pw2},
                             {"understood", ticked(form, "understand")}});
    }
    protect::SetupResult made;
    {
        // The scope covers the whole block, from making the key to the last unlock message, and
        // ends before the Recovery Key is stashed.
        security::UnlockingScope unlocking;
        try {
            made = protect::setup(path, pw, true);
        } catch (const vault::VaultError &e) {
            rq.flash(e.what(), "error");
            return render_setup(rq, existing, false);
        } catch (const protect::MigrationError &e) {
            rq.flash(e.what(), "error");
            return render_setup(rq, existing, false);
        }
        security::sign_in(rq);
        std::vector<std::string> messages;
        try {
            messages = security::on_unlocked(rq.app);
        } catch (const security::UpgradeWaits &e) {
            // The same retreat as unlock_sequence, but the key is forgotten without asking, since
            // setup itself has just loaded it. The function leaves before the Recovery Key is
            // stashed; after_sign_in looks for an unconfirmed one in the key file at the next
            // sign-in.
            security::undo_sign_in(rq);
            vault::forget(path);
            flash_all(rq, e.messages);
            rq.flash(e.what(), "error");
            return web::redirect(rq.url_for("auth.login"));
        }
        // The unlock messages were kept in a list until now, so the person reads first what
        // happened to the data and then what the unlocking had to say.
        if (made.info.migrated)
            rq.flash("Your payroll data is now encrypted (" +
                         std::to_string(made.info.rows.value_or(0)) +
                         " records checked). The unencrypted copy was deleted.",
                     "success");
        if (made.info.secrets_cleared.value_or(0) > 0)
            rq.flash(std::to_string(*made.info.secrets_cleared) +
                         " saved password(s) could not be moved and must be entered again "
                         "(Email / Backup pages).",
                     "warning");
        flash_all(rq, messages);
    }
    // The new key reaches the next page through the app's state and a session token; it is never
    // put into the address or a message.
    if (made.recovery_key)
        stash_recovery(rq, *made.recovery_key);
    return web::redirect(rq.url_for("auth.recovery_key"));
}

web::Response setup_import(web::Request &rq) {
    const std::string path = db_path(rq);
    // Importing is allowed only into an empty place. Where a key file or unencrypted data exists,
    // the copy could land on top of it, so the request goes back to setup.
    if (!protect::needs_setup(path) || protect::has_plaintext_data(path))
        return web::redirect(rq.url_for("auth.setup"));
    const auto &form = rq.form();
    // The typed folder wins over the one picked from the list. Surrounding double quotes are
    // removed, as pasted paths often have them: "\"/old/tw\"" becomes "/old/tw".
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
    // The shell isn't involved here, so the tilde must be expanded by hand: "~/old" with HOME set
    // to "/home/me" becomes "/home/me/old". Reading folder[0] relies on the check for an empty
    // folder above.
    if (folder[0] == '~') {
        const char *home = std::getenv("HOME");
        folder = std::string(home ? home : "") + folder.substr(1);
    }
    fs::path src = fs::absolute(folder).lexically_normal();
    std::error_code ec;
    // Someone may type the path of payroll.db itself; its folder is then used. The error_code form
    // makes an unreadable path answer false where the other form would throw, and leaves the
    // complaint to import_legacy.
    if (fs::is_regular_file(src, ec))
        src = src.parent_path();
    std::string shown = src.string();
    // Normalising keeps a trailing slash, so "/old/tw/" is cut to "/old/tw" for the import and the
    // message. The size test leaves the root "/" as it is.
    while (shown.size() > 1 && shown.back() == '/')
        shown.pop_back();
    std::vector<std::string> copied;
    try {
        copied = paths::import_legacy(shown, fs::absolute(path).parent_path().string());
    } catch (const paths::ImportError_ &e) {
        rq.flash(e.what(), "error");
        return web::redirect(rq.url_for("auth.setup"));
    }
    std::string names;
    for (const auto &n : copied)
        names += (names.empty() ? "" : ", ") + n;
    rq.flash("Copied your Tallyworth data from " + shown + " (" + names +
                 "). The old folder was not changed; you can delete it once everything looks "
                 "right here.",
             "success");
    // The state is asked again because the copy may have changed it. If setup is still needed the
    // person goes on to choose a password; otherwise the copied key file already has one and they
    // sign in.
    if (protect::needs_setup(path))
        return web::redirect(rq.url_for("auth.setup"));
    rq.flash("Sign in with the password you used in the old copy.", "success");
    return web::redirect(rq.url_for("auth.login"));
}

// A form value, or nothing when it was left blank.
std::optional<std::string> filled(const web::MultiDict &form, const std::string &field) {
    // Only the test for blank uses the stripped text. The value is returned as typed, because
    // spaces at the ends can be part of a password: " ab " stays " ab ", while three spaces count
    // as nothing.
    std::string value = form.get_or(field);
    if (text::strip(value).empty())
        return std::nullopt;
    return value;
}

// The text of a manifest's `created_at`, or "?" without one.
std::string made_at(const json &manifest) {
    if (!manifest.is_object() || !manifest.contains("created_at"))
        return "?";
    const json &v = manifest["created_at"];
    if (v.is_string())
        return v.get<std::string>().empty() ? "?" : v.get<std::string>();
    // Null, false, zero and an empty list or object count as no date, like the empty string above;
    // any other value is shown as text.
    if (v.is_null() || (v.is_boolean() && !v.get<bool>()) ||
        (v.is_number() && v.get<double>() == 0.0) || (v.is_structured() && v.empty()))
        return "?";
    return pyvalue::str(v);
}

web::Response setup_restore(web::Request &rq) {
    const std::string path = db_path(rq);
    // A restore writes a whole installation, so it is refused as soon as a key file or unencrypted
    // data is there.
    if (!protect::needs_setup(path) || protect::has_plaintext_data(path))
        return web::redirect(rq.url_for("auth.setup"));
    // This check spares the person an upload that would be refused. The limiter decides for itself
    // again inside attempt, which is the check that counts.
    if (auto w = wait_message(rq)) {
        rq.flash(*w, "error");
        return web::redirect(rq.url_for("auth.setup"));
    }
    const auto &files = rq.files();
    auto upload = files.find("file");
    if (upload == files.end() || upload->second.filename.empty()) {
        rq.flash("Choose the backup file to restore.", "error");
        return web::redirect(rq.url_for("auth.setup"));
    }
    const auto &form = rq.form();
    // Blank fields become nothing here, so the restore can tell a password that wasn't given from
    // one that was; the choice of the closing message below depends on it too.
    const auto password = filled(form, "backup_password");
    const auto recovery = filled(form, "backup_recovery");
    security::UnlockingScope unlocking;
    json manifest;
    std::string wrong;
    int verdict = 0;
    try {
        // The wait, the check and the count are one step, so tries sent together can't all
        // slip past the count.
        verdict = security::state(rq.app)->limiter.attempt([&] {
            try {
                manifest = backup::restore_new_install(path, upload->second.bytes(), password,
                                                       recovery,
                                                       filled(form, "restore_new_password"));
                return true;
            } catch (const vault::WrongPassword &e) {
                // The reason is kept outside the lambda because the limiter takes back only true
                // or false; it becomes the first part of the message shown for a verdict of 0.
                wrong = e.what();
                return false;
            }
        });
    } catch (const backup::BackupError &e) {
        rq.flash(e.what(), "error");
        return web::redirect(rq.url_for("auth.setup"));
    }
    // A negative verdict means the check passed. Zero means it ran and the password was wrong;
    // above zero a wait is due, and the sentence about waiting is shown in place of the reason.
    if (verdict >= 0) {
        rq.flash(verdict > 0 ? wait_message(rq).value_or(
                                   "Too many wrong tries. Wait a moment and try again.")
                             : wrong + " Use the password you had when the backup was made, or "
                                       "your Recovery Key.",
                 "error");
        return web::redirect(rq.url_for("auth.setup"));
    }
    security::sign_in(rq);
    // The key counts as loaded here without asking: setup was still needed when this request
    // began, so nobody else was working with this data.
    if (!unlock_sequence(rq, true))
        return web::redirect(rq.url_for("auth.login"));
    // The Recovery Key alone opened the backup, so the person signs in with the new password typed
    // on the form. All Recovery Keys held for display are dropped, those of other sessions
    // included, under the lock the other readers of the map take.
    if (recovery && !password) {
        auto st = security::state(rq.app);
        {
            std::lock_guard hold(st->lock);
            st->pending_recovery.clear();
        }
        rq.flash("Restored the backup from " + made_at(manifest) +
                     " with your Recovery Key. Sign in from now on with your new password.",
                 "success");
    } else {
        rq.flash("Restored the backup from " + made_at(manifest) +
                     ". Sign in from now on with the password you used then.",
                 "success");
    }
    // The security page is registered by another module. Its address is written out as a fallback,
    // with the same "restored" mark in the query.
    if (rq.app.router.has_endpoint("auth.security_settings"))
        return web::redirect(rq.url_for("auth.security_settings", {{"restored", 1}}));
    return web::redirect("/settings/security?restored=1");
}

web::Response render_login(web::Request &rq, const std::optional<std::string> &nxt) {
    auto idle = rq.args.get("idle");
    return page(rq, "auth_login.html",
                {{"title", "Sign in"},
                 {"next", nxt ? json(*nxt) : json()},
                 {"idle", idle ? json(*idle) : json()},
                 {"several", several(db_path(rq))}});
}

web::Response login(web::Request &rq) {
    const std::string path = db_path(rq);
    if (protect::needs_setup(path))
        return web::redirect(rq.url_for("auth.setup"));
    auto nxt = next_target(rq);
    // Both halves are needed: a session can still say signed in when the key is no longer held in
    // memory, and then the password must be asked for again.
    if (rq.session.truthy("auth") && vault::is_unlocked(path))
        return web::redirect(nxt ? *nxt : dashboard(rq));
    if (rq.method != "POST")
        return render_login(rq, nxt);
    if (auto w = wait_message(rq)) {
        rq.flash(*w, "error");
        return render_login(rq, nxt);
    }
    const auto &form = rq.form();
    // Names are compared in lower case without outer spaces, so " Clerk " signs in as "clerk". A
    // blank name means the owner, which lets the page do without a name field when there is only
    // one user.
    std::string who = text::lower(text::strip(form.get_or("username")));
    if (who.empty())
        who = "owner";
    const std::string password = form.get_or("password");
    security::UnlockingScope unlocking;
    std::optional<Person> person;
    bool loaded_here = false;
    int verdict = 0;
    try {
        // Everything that can refuse a person runs inside the attempt, so an unknown name, a
        // person no longer active and a wrong password all end in the same verdict and message,
        // giving no hint which it was.
        verdict = security::state(rq.app)->limiter.attempt([&] {
            try {
                // This must be read before unlock, which loads the key; afterwards the answer
                // would always be that it was loaded already, and no failure would take it back
                // out.
                loaded_here = !vault::is_unlocked(path);
                vault::unlock(path, password, who, [&](const std::string &dk) {
                    return on_the_list(path, who, dk);
                });
                person = signed_in_person(path, who, loaded_here);
                return true;
            } catch (const vault::WrongPassword &) {
                return false;
            }
        });
    } catch (const vault::VaultError &e) {
        rq.flash(e.what(), "error");
        return render_login(rq, nxt);
    }
    // Here a wait is asked for first, since the wrong try just counted may itself have started
    // one; only without a wait does the message speak of a wrong password.
    if (verdict >= 0) {
        if (auto w = wait_message(rq))
            rq.flash(*w, "error");
        else
            rq.flash(several(path) ? "Wrong user name or password. Passwords are case-sensitive; "
                                     "check Caps Lock."
                                   : "Wrong password. Passwords are case-sensitive; check Caps Lock.",
                     "error");
        return render_login(rq, nxt);
    }
    // The person is set just before the lambda reports success, so it may be read once the verdict
    // is negative.
    security::sign_in(rq, person->username, person->role);
    try {
        data_location::remember_other(rq.app, path, password);
    } catch (const std::exception &) {
        // The second folder's figures only refine a Dashboard notice.
    }
    flash_repair(rq, path);
    if (!unlock_sequence(rq, loaded_here))
        return render_login(rq, nxt);
    if (person->role != "owner") {
        // A temporary password overrides any `next`: the flag is put in the session and the person
        // goes to the password page.
        if (person->needs_password) {
            rq.session.set("needs_pw", true);
            rq.flash("Welcome, " + person->label +
                         ". Choose your own password now (the one you were given is temporary).",
                     "warning");
            return web::redirect(address(rq, "auth.security_settings", "/settings/security"));
        }
        // A return target is followed only when the role may open it. An address that matches no
        // route gives an empty endpoint, and users::allowed decides on that; a refused target
        // leads to the role's own landing page.
        if (nxt && users::allowed(person->role, endpoint_for(rq, *nxt)))
            return web::redirect(*nxt);
        return web::redirect(landing_address(rq, person->role));
    }
    return after_sign_in(rq, nxt);
}

web::Response logout(web::Request &rq) {
    // sign_out answers true when the data was locked as a result. The staged backup files are
    // cleared only then, since other people may still be using them while they stay signed in.
    if (security::sign_out(rq)) {
        backup_views::purge_staging(db_path(rq));
        rq.flash("Signed out. Your data is locked.", "success");
    } else
        rq.flash("Signed out. The others signed in on the office network go on working.",
                 "success");
    security::csrf_token(rq);
    return web::redirect(rq.url_for("auth.login"));
}

web::Response ping(web::Request &rq) {
    // The idle time is loaded afresh from the shared state for each ping, so the page that asks
    // gets the value in force now.
    return web::json_response(
        {{"ok", true}, {"idle_minutes", security::state(rq.app)->idle_minutes.load()}});
}

web::Response idle_check(web::Request &) {
    return web::json_response({{"locked", false}});
}

web::Response recover(web::Request &rq) {
    const std::string path = db_path(rq);
    if (protect::needs_setup(path))
        return web::redirect(rq.url_for("auth.setup"));
    if (rq.method != "POST")
        return page(rq, "auth_recover.html", {{"title", "Forgot your password?"}});
    // Shows the same form again with the reason. Nothing typed goes into the view, so neither the
    // key nor the passwords come back in the page.
    auto again = [&](const std::string &message) {
        rq.flash(message, "error");
        return page(rq, "auth_recover.html", {{"title", "Forgot your password?"}});
    };
    if (auto w = wait_message(rq))
        return again(*w);
    const auto &form = rq.form();
    // The new password is checked before the limiter is involved, so a typing slip in it doesn't
    // use up a try of the Recovery Key.
    if (auto e = pw_error(form))
        return again(*e);
    security::UnlockingScope unlocking;
    std::string wrong;
    // Read before the reset for the same reason as in login: later it couldn't tell whether this
    // request loaded the key.
    const bool loaded_here = !vault::is_unlocked(path);
    int verdict = 0;
    try {
        verdict = security::state(rq.app)->limiter.attempt([&] {
            try {
                vault::reset_with_recovery(path, form.get_or("recovery_key"),
                                           form.get_or("password"));
                return true;
            } catch (const vault::WrongPassword &e) {
                wrong = e.what();
                return false;
            }
        });
    } catch (const vault::VaultError &e) {
        return again(e.what());
    }
    if (verdict > 0)
        return again(*wait_message(rq));
    if (verdict == 0)
        return again(wrong);
    security::sign_in(rq);
    flash_repair(rq, path);
    const bool unlocked = unlock_sequence(rq, loaded_here);
    // Said even when the upgrade stopped, because the password has been changed by then and the
    // old one won't work at the next sign-in.
    rq.flash("New password set. Your Recovery Key still works; make a new one under Setup > "
             "Password & security if someone else may have seen it.",
             "success");
    if (!unlocked)
        return web::redirect(rq.url_for("auth.login"));
    return after_sign_in(rq);
}

// Whether the Recovery Key opens the key file in place and gives the data key that is held.
bool opens_the_data(const std::string &path, const std::string &rk) {
    // Opening the key file isn't enough; the data key inside must equal the one held in memory. A
    // key file that can't be loaded, a key that doesn't fit and no held key all answer false.
    try {
        std::string dk = vault::unwrap_with_recovery(vault::load(path), rk);
        auto held = vault::get_key(path);
        return held && *held == dk;
    } catch (const std::exception &) {
        return false;
    }
}

// The key this session holds for display, only while it still opens the data (a later new
// Recovery Key replaces it), else the key file's pending one.
std::optional<std::string> key_to_show(web::Request &rq) {
    // A key made in another session can replace the stashed one, and showing the old one would
    // have the person print a key that opens nothing. Such a key is passed over for the pending
    // one in the key file.
    if (auto rk = pending_recovery(rq); rk && opens_the_data(db_path(rq), *rk))
        return rk;
    return unconfirmed_recovery(rq);
}

web::Response recovery_key(web::Request &rq) {
    auto rk = key_to_show(rq);
    if (!rk) {
        rq.flash("The Recovery Key is shown only until you confirm it is saved. Make a new one "
                 "under Setup > Password & security if you didn't save it.",
                 "warning");
        return web::redirect(address(rq, "auth.security_settings", "/settings/security"));
    }
    return page(rq, "auth_recovery.html", {{"title", "Your Recovery Key"}, {"rk", *rk}});
}

web::Response recovery_key_pdf(web::Request &rq) {
    auto rk = key_to_show(rq);
    // The page, not the download, explains why no key can be shown, so the request is sent there.
    if (!rk)
        return web::redirect(rq.url_for("auth.recovery_key"));
    std::vector<std::string> names;
    // Demo companies stay off the printed sheet; a row without the mark counts as a real company.
    for (const auto &row : rq.g.companies)
        if (web::row_int(row, "is_demo").value_or(0) == 0)
            names.push_back(web::row_text(row, "name"));
    std::string app_name = "Tallyworth";
    if (auto it = rq.g.settings.find("app_name"); it != rq.g.settings.end() && !it->second.empty())
        app_name = it->second;
    web::Response r;
    r.body = recovery_pdf(*rk, names, app_name, local_time::now("%Y-%m-%d"));
    r.set_header("Content-Type", "application/pdf");
    r.set_header("Content-Disposition", "attachment; filename=Tallyworth-Recovery-Key.pdf");
    // The file contains the key in plain text, so no browser or proxy cache may keep a copy.
    r.set_header("Cache-Control", "no-store");
    return r;
}

web::Response recovery_key_done(web::Request &rq) {
    if (!ticked(rq.form(), "saved")) {
        rq.flash("Tick the box once you have printed or saved your Recovery Key.", "error");
        return web::redirect(rq.url_for("auth.recovery_key"));
    }
    const std::string token = rq.session.text("recovery_token");
    // Both places that key_to_show reads have to be cleared: the copy held for this session here,
    // and the pending one in the key file by confirm_recovery below. With just one gone, the key
    // would still be shown.
    rq.session.erase("recovery_token");
    if (!token.empty()) {
        auto st = security::state(rq.app);
        std::lock_guard l(st->lock);
        st->pending_recovery.erase(token);
    }
    vault::confirm_recovery(db_path(rq));
    rq.flash("Recovery Key saved. Keep it somewhere safe, away from this computer.", "success");
    return web::redirect(dashboard(rq));
}

web::Response quit_confirm(web::Request &rq) {
    // Works out where Cancel leads from the page the person came from. It stays empty without a
    // Referer, and the dashboard is used when safe_next gives nothing back.
    std::string back;
    const std::string referer = rq.header("Referer");
    // scheme://host[:port]/path?query#fragment
    auto scheme_end = referer.find("://");
    if (scheme_end != std::string::npos) {
        // After the scheme, "host:80/staff?page=2#top" splits into netloc "host:80" and tail
        // "/staff?page=2"; the part from "#" is dropped. Then p is "/staff", the query "page=2",
        // and back becomes "/staff?page=2".
        std::string rest = referer.substr(scheme_end + 3);
        auto path_start = rest.find_first_of("/?#");
        std::string netloc = rest.substr(0, path_start);
        std::string tail = path_start == std::string::npos ? "" : rest.substr(path_start);
        tail = tail.substr(0, tail.find('#'));
        auto q = tail.find('?');
        std::string p = tail.substr(0, q), query = q == std::string::npos ? "" : tail.substr(q + 1);
        // Only a page of this same host counts. Addresses starting with "/quit" are left out, or
        // Cancel would lead back to the quitting pages. The test for an empty p protects the look
        // at its first character.
        if (netloc == rq.host() && !p.empty() && p[0] == '/' && p.rfind("/quit", 0) != 0)
            back = query.empty() ? p : p + "?" + query;
    }
    // The Cancel target passes the same check as every other return target.
    auto safe = security::safe_next(back);
    return page(rq, "auth_quit.html", {{"title", "Close Tallyworth"},
                                       {"back", safe ? *safe : dashboard(rq)}});
}

web::Response quit_app(web::Request &rq) {
    // Opening the address with GET closes nothing; it takes a POST to stop the program.
    if (rq.method != "POST")
        return web::redirect(rq.url_for("auth.login"));
    backup_views::purge_staging(db_path(rq));
    security::lock(rq);
    // Copied out of the app, and then into the thread, because the thread outlives this request
    // and must not reach through rq.
    std::function<void()> hook = rq.app.quit_hook;
    std::thread([hook] {
        // The pause gives the answer below time to reach the browser before the process ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        try {
            app_window::close_all();
        } catch (const std::exception &) {
            tw::log_ignored("Closing the program's windows on quitting");
        }
        if (hook) {
            hook();
        } else {
            // _Exit ends the process without flushing streams or running destructors, so the
            // output is flushed by hand first. Nothing placed after it would run.
            std::cout.flush();
            std::_Exit(0);
        }
    }).detach();
    return page(rq, "auth_stopped.html", {{"title", "Tallyworth has closed"}, {"plain", true}});
}

// A rounded rectangle path (libharu draws none of its own).
void rounded_rect(HPDF_Page p, float x, float y, float w, float h, float r) {
    // A cubic curve comes closest to a quarter circle when its control points lie about 0.5523 of
    // the radius from the ends; for r = 8 that is about 4.42. The path starts on the bottom edge
    // and runs anticlockwise, and the caller must stroke or fill it.
    const float k = 0.5523f * r;
    HPDF_Page_MoveTo(p, x + r, y);
    HPDF_Page_LineTo(p, x + w - r, y);
    HPDF_Page_CurveTo(p, x + w - r + k, y, x + w, y + r - k, x + w, y + r);
    HPDF_Page_LineTo(p, x + w, y + h - r);
    HPDF_Page_CurveTo(p, x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h);
    HPDF_Page_LineTo(p, x + r, y + h);
    HPDF_Page_CurveTo(p, x + r - k, y + h, x, y + h - r + k, x, y + h - r);
    HPDF_Page_LineTo(p, x, y + r);
    HPDF_Page_CurveTo(p, x, y + r - k, x + r - k, y, x + r, y);
    HPDF_Page_ClosePath(p);
}

// libharu accepts text only between BeginText and EndText. The point x, y is the left end of the
// baseline, counted in points from the bottom left of the page.
void text_at(HPDF_Page p, HPDF_Font font, float size, float x, float y, const std::string &s) {
    HPDF_Page_SetFontAndSize(p, font, size);
    HPDF_Page_BeginText(p);
    HPDF_Page_TextOut(p, x, y, s.c_str());
    HPDF_Page_EndText(p);
}

// Names people type may be in any language; these system fonts (Debian's fonts-dejavu-core) draw
// them, embedded in the page. The 14 standard PDF fonts cover Latin-1 at most.
constexpr const char *UNICODE_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char *UNICODE_SANS_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The embedded font of `file` taking UTF-8 text, or nothing when the file is not there.
HPDF_Font unicode_font(HPDF_Doc pdf, const char *file) {
    // Tested first because a file libharu can't open would go to the error handler, which throws
    // and would cost the whole sheet. A missing font only leads to the plain fallback.
    if (::access(file, R_OK) != 0)
        return nullptr;
    const char *name = HPDF_LoadTTFontFromFile(pdf, file, HPDF_TRUE);
    return name ? HPDF_GetFont(pdf, name, "UTF-8") : nullptr;
}

// Without the embedded font a standard font draws the text: a character outside ASCII shows as "?".
std::string ascii_only(const std::string &s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80)
            out += s[i];
        else if ((c & 0xC0) != 0x80)
            out += '?';
    }
    return out;
}

// libharu calls this for any failed operation. It throws, so the drawing code needs no test after
// each call, and the status appears in hexadecimal, the way libharu lists its codes.
void hpdf_error(HPDF_STATUS error_no, HPDF_STATUS detail_no, void *) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "PDF drawing failed (libharu error %04X, detail %u)",
                  static_cast<unsigned>(error_no), static_cast<unsigned>(detail_no));
    throw std::runtime_error(buf);
}

} // namespace

std::string db_path(const web::Request &rq) {
    return rq.app.db_path();
}

std::string address(const web::Request &rq, const std::string &endpoint,
                    const std::string &fallback) {
    // Routes come from several modules, so a page may link to an endpoint that isn't registered;
    // the written-out fallback then stands in for url_for.
    return rq.app.router.has_endpoint(endpoint) ? rq.url_for(endpoint) : fallback;
}

std::string landing_address(const web::Request &rq, const std::string &role) {
    // The role's landing page is chosen with a test for which endpoints exist, so the choice can
    // depend on what is registered; address checks the result once more.
    const std::string endpoint =
        users::landing(role, [&](const std::string &e) { return rq.app.router.has_endpoint(e); });
    return address(rq, endpoint, "/");
}

std::optional<std::string> wait_message(web::Request &rq) {
    // The limiter belongs to the app's state, so login, recover and setup_restore share one count.
    // Zero or less means no wait; 1 gives "1 second" and 5 gives "5 seconds".
    int w = security::state(rq.app)->limiter.wait();
    if (w <= 0)
        return std::nullopt;
    return "Too many wrong tries. Wait " + std::to_string(w) + " second" + (w == 1 ? "" : "s") +
           " and try again.";
}

std::optional<std::string> pw_error(const web::MultiDict &form, const std::string &field1,
                                    const std::string &field2) {
    const std::string a = form.get_or(field1), b = form.get_or(field2);
    // The comparison comes first, so a mismatch is reported before any fault in the password
    // itself. Two empty boxes match and are left to the rules.
    if (a != b)
        return "The two passwords don't match. Type the same password in both boxes.";
    return vault::check_password_rules(a);
}

std::string endpoint_for(const web::Request &rq, const std::string &path) {
    try {
        // The router matches paths without a query, so "/staff?page=2" is looked up as "/staff".
        // It is matched as GET because a redirect is followed with one. No match, a router error
        // or an exception all give an empty name.
        auto m = rq.app.router.match(path.substr(0, path.find('?')), "GET");
        return m.rule && m.error == 0 ? m.rule->endpoint : "";
    } catch (...) {
        return "";
    }
}

web::Response after_sign_in(web::Request &rq, const std::optional<std::string> &nxt) {
    // The order matters: unconfirmed_recovery also stashes what it finds, and it is asked only
    // when this session holds no key yet. When the reminder wins, `nxt` is dropped.
    if (!pending_recovery(rq) && unconfirmed_recovery(rq)) {
        rq.flash("Your Recovery Key was made but not confirmed as saved. Print or save it now, "
                 "then tick the box.",
                 "warning");
        return web::redirect(rq.url_for("auth.recovery_key"));
    }
    return web::redirect(nxt ? *nxt : dashboard(rq));
}

void flash_repair(web::Request &rq, const std::string &path) {
    // Tells of a repair made to the data while the vault was opened, so callers run it after the
    // password or Recovery Key has been accepted.
    if (auto kept = vault::take_repaired(path))
        rq.flash("Your data file could not be read with your key file after an interrupted 'Make "
                 "a new Recovery Key', so Tallyworth put back the copy it saved just before. The "
                 "unreadable file was kept as " +
                     *kept + "; your Recovery Key is the one you had before.",
                 "warning");
    auto copies = vault::take_copies_not_opening(path);
    if (!copies.empty()) {
        std::string names;
        // Joined with a comma before each name but the first: two copies a and b read "a, b".
        for (const auto &n : copies)
            names += (names.empty() ? "" : ", ") + n;
        rq.flash("These upgrade safety copies in the data folder no longer open with your "
                 "password or Recovery Key: " +
                     names + ". They are of no use any more; you may delete them.",
                 "warning");
    }
}

std::string stash_recovery(web::Request &rq, const std::string &rk) {
    // The key itself stays on the server; the session holds just the token that finds it. Stashing
    // again points the session at the new entry.
    std::string token = security::put_pending_recovery(*security::state(rq.app), rk);
    rq.session.set("recovery_token", token);
    return token;
}

std::optional<std::string> pending_recovery(web::Request &rq) {
    const std::string token = rq.session.text("recovery_token");
    if (token.empty())
        return std::nullopt;
    auto st = security::state(rq.app);
    // The map is shared by all sessions, so it is read under the lock, and the key is copied out
    // before the lock is released.
    std::lock_guard l(st->lock);
    auto it = st->pending_recovery.find(token);
    // An entry past its time is treated like a missing one, so key_to_show turns to the key file
    // next.
    if (it == st->pending_recovery.end() || it->second.expires < security::now())
        return std::nullopt;
    return it->second.key;
}

std::optional<std::string> unconfirmed_recovery(web::Request &rq) {
    const std::string path = db_path(rq);
    // The pending key can be read only with the data key, so while the data is locked the answer
    // is nothing.
    auto dk = vault::get_key(path);
    if (!dk)
        return std::nullopt;
    auto rk = vault::pending_recovery_key(path, std::string_view(*dk));
    // Stashed on the way out, so the next request of this session finds it through
    // pending_recovery without going to the key file again.
    if (rk)
        stash_recovery(rq, *rk);
    return rk;
}

void drop_other_recoveries(web::Request &rq) {
    const std::string own = rq.session.text("recovery_token");
    auto st = security::state(rq.app);
    std::lock_guard l(st->lock);
    // Every held key but this session's own is dropped. A session without a token has an empty
    // `own`, so it keeps no entry of its own and the others all go.
    std::erase_if(st->pending_recovery, [&](const auto &kv) { return kv.first != own; });
}

std::string recovery_pdf(const std::string &rk, const std::vector<std::string> &company_names,
                         const std::string &app_name, const std::string &today) {
    HPDF_Doc pdf = HPDF_New(hpdf_error, nullptr);
    if (!pdf)
        throw std::runtime_error("PDF drawing failed: out of memory");
    // Frees the document on every way out, an exception from hpdf_error included. It is set up
    // after the null check, so it always has a document to free.
    struct Free {
        HPDF_Doc d;
        ~Free() { HPDF_Free(d); }
    } guard{pdf};
    // A program name outside ASCII would be changed by ascii_only, so the comparison fails and the
    // title field becomes plain "Recovery Key".
    const std::string title = app_name + " Recovery Key";
    // The document's title field takes plain text only; the page itself shows the name as typed.
    HPDF_SetInfoAttr(pdf, HPDF_INFO_TITLE,
                     (ascii_only(title) == title ? title : std::string("Recovery Key")).c_str());
    HPDF_Page p = HPDF_AddPage(pdf);
    // US Letter in points, 8.5 by 11 inches at 72 each. The positions below are worked out for
    // this size, with margins of 72 at the sides.
    HPDF_Page_SetWidth(p, 612);
    HPDF_Page_SetHeight(p, 792);
    HPDF_Font helv = HPDF_GetFont(pdf, "Helvetica", nullptr);
    HPDF_Font bold = HPDF_GetFont(pdf, "Helvetica-Bold", nullptr);
    HPDF_Font oblique = HPDF_GetFont(pdf, "Helvetica-Oblique", nullptr);
    HPDF_Font courier = HPDF_GetFont(pdf, "Courier-Bold", nullptr);
    // Must come before the two fonts below, because the "UTF-8" encoding they ask for is unknown
    // to the document until this call.
    HPDF_UseUTFEncodings(pdf);
    HPDF_Font names = unicode_font(pdf, UNICODE_SANS);
    HPDF_Font names_bold = unicode_font(pdf, UNICODE_SANS_BOLD);
    // Text a person typed (the program's and the companies' names).
    auto typed_at = [&](bool heading, float size, float x, float y, const std::string &s) {
        // Each weight falls back by itself: with only the bold file missing, headings use
        // Helvetica-Bold and lose their non-ASCII letters, while the other names are drawn in
        // full.
        HPDF_Font font = heading ? names_bold : names;
        if (font)
            text_at(p, font, size, x, y, s);
        else
            text_at(p, heading ? bold : helv, size, x, y, ascii_only(s));
    };

    float y = 720;
    typed_at(true, 22, 72, y, title);
    y -= 24;
    std::string made = "Made " + today;
    if (!company_names.empty()) {
        std::string joined;
        for (const auto &n : company_names)
            joined += (joined.empty() ? "" : ", ") + n;
        // Any number of companies may be joined here, so the text is cut to 80 to keep it to a
        // single line.
        made += " for " + text::truncate(joined, 80);
    }
    typed_at(false, 10, 72, y, made);
    y -= 40;
    // libharu takes colours from 0 to 1, so each byte is divided by 255: 0x1f becomes about 0.12.
    HPDF_Page_SetRGBStroke(p, 0x1f / 255.0f, 0x5f / 255.0f, 0x8b / 255.0f);
    HPDF_Page_SetLineWidth(p, 1.5f);
    // With y at 656 by now, the box reaches from 594 up to 674 and from 72 to 540 across; the two
    // halves of the key sit on baselines 638 and 610 inside it.
    rounded_rect(p, 72, y - 62, 612 - 144, 80, 8);
    HPDF_Page_Stroke(p);
    auto centred = [&](const std::string &s, float baseline) {
        HPDF_Page_SetFontAndSize(p, courier, 21);
        // The width is measured with the page's current font, so the font must be set first.
        // Courier at 21 points takes 12.6 a character: 19 characters make 239.4, and the line
        // starts at 306 - 119.7 = 186.3.
        float w = HPDF_Page_TextWidth(p, s.c_str());
        text_at(p, courier, 21, 306 - w / 2, baseline, s);
    };
    // The key is split over two lines at its middle separator. Of 39 characters, 0 to 18 go on the
    // first line, 19 is left out, and 20 to 38 go on the second.
    centred(rk.substr(0, 19), y - 18);
    // The size test matters because substr throws when its start lies beyond the end of the
    // string.
    centred(rk.size() > 20 ? rk.substr(20, 19) : "", y - 46);
    y -= 100;
    const std::pair<bool, const char *> lines[] = {
        {true, "What it is for"},
        {false, "If you forget your Tallyworth password, this key lets you set a new one (Sign-in "
                "page >"},
        {false, "Forgot your password?). It also opens your encrypted backups on a new computer."},
        {true, "Keep it safe"},
        {false, "Store this page somewhere safe and away from the computer, for example with "
                "your business"},
        {false, "papers or in a safe. Anyone with this key and a copy of your data can open it."},
        {true, "Important"},
        {false, "Your payroll data is encrypted. Without your password AND without this Recovery "
                "Key, nobody"},
        {false, "can recover it: not you, not the seller, not a computer shop. There is no back "
                "door."},
        {false, "If you make a new Recovery Key (Setup > Password & security), this one stops "
                "working; print the"},
        {false, "new one."}};
    // Lines are broken by hand, as TextOut doesn't wrap; longer wording needs a new entry. Each
    // takes 16 points and a heading 8 more, so three headings among eleven lines bring y from 556
    // down to 356, well above the footer at 57.6.
    for (const auto &[heading, line] : lines) {
        if (heading)
            y -= 8;
        text_at(p, heading ? bold : helv, heading ? 11.0f : 10.5f, 72, y, line);
        y -= 16;
    }
    HPDF_Page_SetRGBFill(p, 0x66 / 255.0f, 0x66 / 255.0f, 0x66 / 255.0f);
    text_at(p, oblique, 8.5f, 72, 57.6f,
            "Letters and digits only; dashes and spaces don't matter. O/0, I/1 and B/8 are "
            "treated the same.");
    HPDF_SaveToStream(pdf);
    HPDF_UINT32 size = HPDF_GetStreamSize(pdf);
    std::string out(size, '\0');
    // On the way in, `got` is the room in the buffer; on return it is the number of bytes read,
    // and the string is cut to that.
    HPDF_UINT32 got = size;
    HPDF_ReadFromStream(pdf, reinterpret_cast<HPDF_BYTE *>(out.data()), &got);
    out.resize(got);
    return out;
}

// The redirects above name these endpoints with "auth." in front, so a name changed here must be
// changed there too. Handlers that accept both methods tell showing from doing by rq.method.
void register_routes(web::Blueprint &bp) {
    bp.route("/agreement", {"GET", "POST"}, "agreement_page", agreement_page);
    bp.route("/setup", {"GET", "POST"}, "setup", setup);
    bp.route("/setup/import", {"POST"}, "setup_import", setup_import);
    bp.route("/setup/restore", {"POST"}, "setup_restore", setup_restore);
    bp.route("/recovery-key", {"GET"}, "recovery_key", recovery_key);
    bp.route("/recovery-key.pdf", {"GET"}, "recovery_key_pdf", recovery_key_pdf);
    bp.route("/recovery-key/done", {"POST"}, "recovery_key_done", recovery_key_done);
    bp.route("/login", {"GET", "POST"}, "login", login);
    // POST only, so following or preloading a link can't sign anyone out.
    bp.route("/logout", {"POST"}, "logout", logout);
    bp.route("/quit/confirm", {"GET"}, "quit_confirm", quit_confirm);
    bp.route("/quit", {"GET", "POST"}, "quit_app", quit_app);
    bp.route("/ping", {"POST"}, "ping", ping);
    bp.route("/idle-check", {"POST"}, "idle_check", idle_check);
    bp.route("/recover", {"GET", "POST"}, "recover", recover);
}

} // namespace tw::views::auth_views

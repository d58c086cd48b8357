// Signing in and out, the session pings and the forgotten-password page.
#include "views/auth/shared.hpp"

#include "core/local_time.hpp"

#include <hpdf.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <thread>

#include "backup/backup.hpp"
#include "backup/staging.hpp"
#include "core/json_value.hpp"
#include "core/text.hpp"
#include "platform/paths.hpp"
#include "security/users.hpp"
#include "store/db.hpp"
#include "store/protect.hpp"
#include "store/vault.hpp"
#include "web/agreement.hpp"
#include "web/rows.hpp"
#include "web/security.hpp"

namespace tw::views::auth_views {

namespace fs = std::filesystem;

namespace {

// Sign-ins (and forgotten-password resets) under way at once: each waits for the slow password
// check, one after another, and then for the unlock sequence. A stream of posts (a window sending
// /login over and over) would otherwise keep every worker of the server waiting here, and no
// page, set-up or running-copy probe would be answered; the posts past these few are answered at
// once instead, unchecked and uncounted.
std::atomic<int> signing_in{0};

struct SignInTurn {
    const bool held = signing_in.fetch_add(1) < MAX_SIGN_INS;
    SignInTurn() = default;
    ~SignInTurn() { signing_in.fetch_sub(1); }
    SignInTurn(const SignInTurn&) = delete;
    SignInTurn& operator=(const SignInTurn&) = delete;
};

web::Response render_login(web::Request& rq, const std::optional<std::string>& nxt) {
    auto idle = rq.args.get("idle");
    return page(rq, "auth_login.html",
                {{"title", "Sign in"},
                 {"next", nxt ? json(*nxt) : json()},
                 {"idle", idle ? json(*idle) : json()},
                 {"several", several(db_path(rq))}});
}

} // namespace

web::Response login(web::Request& rq) {
    const std::string path = db_path(rq);
    if (protect::needs_setup(path))
        return web::redirect(rq.url_for("auth.setup"));
    auto nxt = next_target(rq);
    if (const web::SignIn who = rq.session.sign_in(); who.auth && vault::is_unlocked(path)) {
        // Already signed in: the page asked for when the role opens it, else the role's start.
        if (nxt && users::allowed(who.role, endpoint_for(rq, *nxt)))
            return web::redirect(*nxt);
        return web::redirect(landing_address(rq, who.role));
    }
    if (rq.method != "POST")
        return render_login(rq, nxt);
    if (auto w = wait_message(rq)) {
        rq.flash(*w, "error");
        return render_login(rq, nxt);
    }
    const SignInTurn turn;
    if (!turn.held) {
        rq.flash(SIGN_IN_BUSY, "error");
        return render_login(rq, nxt);
    }
    const auto& form = rq.form();
    std::string who = text::lower(text::strip(form.get_or("username")));
    if (who.empty())
        who = "owner";
    const std::string password = form.get_or("password");
    security::UnlockingScope unlocking;
    std::optional<Person> person;
    bool loaded_here = false;
    security::Attempt verdict;
    try {
        verdict = security::state(rq.app)->limiter.attempt([&] {
            try {
                loaded_here = !vault::is_unlocked(path);
                vault::unlock(path, password, who,
                              [&](const std::string& dk) { return on_the_list(path, who, dk); });
                person = signed_in_person(path, who, loaded_here);
                return true;
            } catch (const vault::WrongPassword&) {
                return false;
            }
        });
    } catch (const vault::VaultError& e) {
        rq.flash(e.what(), "error");
        return render_login(rq, nxt);
    }
    if (!verdict.right()) {
        if (auto w = wait_message(rq))
            rq.flash(*w, "error");
        else
            rq.flash(several(path)
                         ? "Wrong user name or password. Passwords are case-sensitive; "
                           "check Caps Lock."
                         : "Wrong password. Passwords are case-sensitive; check Caps Lock.",
                     "error");
        return render_login(rq, nxt);
    }
    security::sign_in(rq, person->username, person->role);
    try {
        if (rq.app.services.remember_other)
            rq.app.services.remember_other(rq.app, path, password);
    } catch (const std::exception&) {
        // The second folder's figures only refine a Dashboard notice.
    }
    flash_repair(rq, path);
    if (!unlock_sequence(rq, loaded_here))
        return render_login(rq, nxt);
    if (person->role != "owner") {
        if (person->needs_password) {
            rq.session.set(web::session_keys::NEEDS_PW, true);
            rq.flash("Welcome, " + person->label +
                         ". Choose your own password now (the one you were given is temporary).",
                     "warning");
            return web::redirect(address(rq, "auth.security_settings", "/settings/security"));
        }
        if (nxt && users::allowed(person->role, endpoint_for(rq, *nxt)))
            return web::redirect(*nxt);
        return web::redirect(landing_address(rq, person->role));
    }
    return after_sign_in(rq, nxt);
}

web::Response logout(web::Request& rq) {
    if (security::sign_out(rq)) {
        backup::purge_staging(db_path(rq));
        rq.flash("Signed out. Your data is locked.", "success");
    } else
        rq.flash("Signed out. The others signed in on the office network go on working.",
                 "success");
    security::csrf_token(rq);
    return web::redirect(rq.url_for("auth.login"));
}

web::Response ping(web::Request& rq) {
    return web::json_response(
        {{"ok", true}, {"idle_minutes", security::state(rq.app)->idle_minutes.load()}});
}

web::Response idle_check(web::Request&) {
    return web::json_response({{"locked", false}});
}

web::Response recover(web::Request& rq) {
    const std::string path = db_path(rq);
    if (protect::needs_setup(path))
        return web::redirect(rq.url_for("auth.setup"));
    if (rq.method != "POST")
        return page(rq, "auth_recover.html", {{"title", "Forgot your password?"}});
    auto again = [&](const std::string& message) {
        rq.flash(message, "error");
        return page(rq, "auth_recover.html", {{"title", "Forgot your password?"}});
    };
    if (auto w = wait_message(rq))
        return again(*w);
    const SignInTurn turn;
    if (!turn.held)
        return again(SIGN_IN_BUSY);
    const auto& form = rq.form();
    if (auto e = pw_error(form))
        return again(*e);
    security::UnlockingScope unlocking;
    std::string wrong;
    const bool loaded_here = !vault::is_unlocked(path);
    security::Attempt verdict;
    try {
        verdict = security::state(rq.app)->limiter.attempt([&] {
            try {
                vault::reset_with_recovery(path, form.get_or("recovery_key"),
                                           form.get_or("password"));
                return true;
            } catch (const vault::WrongPassword& e) {
                wrong = e.what();
                return false;
            }
        });
    } catch (const vault::VaultError& e) {
        return again(e.what());
    }
    if (verdict.waiting())
        return again(*wait_message(rq));
    if (verdict.wrong())
        return again(wrong);
    // Someone else may know the old password: every sign-in made with it ends, on both
    // listeners, as when the password is changed; the one made now goes on.
    security::end_sign_ins(rq, security::AccessChange::reset, "owner");
    security::sign_in(rq);
    flash_repair(rq, path);
    const bool unlocked = unlock_sequence(rq, loaded_here);
    rq.flash("New password set. Your Recovery Key still works; make a new one under Setup > "
             "Password & security if someone else may have seen it.",
             "success");
    if (!unlocked)
        return web::redirect(rq.url_for("auth.login"));
    return after_sign_in(rq);
}

std::string db_path(const web::Request& rq) {
    return rq.app.db_path();
}

std::string address(const web::Request& rq, const std::string& endpoint,
                    const std::string& fallback) {
    return rq.app.router.has_endpoint(endpoint) ? rq.url_for(endpoint) : fallback;
}

std::string landing_address(const web::Request& rq, const std::string& role) {
    const std::string endpoint =
        users::landing(role, [&](const std::string& e) { return rq.app.router.has_endpoint(e); });
    return address(rq, endpoint, "/");
}

std::optional<std::string> wait_message(web::Request& rq) {
    const auto w = security::state(rq.app)->limiter.wait().count();
    if (w <= 0)
        return std::nullopt;
    return "Too many wrong tries. Wait " + text::counted(w, "second") + " and try again.";
}

std::optional<std::string> pw_error(const web::MultiDict& form, const std::string& field1,
                                    const std::string& field2) {
    const std::string a = form.get_or(field1), b = form.get_or(field2);
    if (a != b)
        return "The two passwords don't match. Type the same password in both boxes.";
    return vault::check_password_rules(a);
}

std::string endpoint_for(const web::Request& rq, const std::string& path) {
    try {
        auto m = rq.app.router.match(path.substr(0, path.find('?')), "GET");
        return m.rule && m.error == 0 ? m.rule->endpoint : "";
    } catch (...) {
        return "";
    }
}

web::Response after_sign_in(web::Request& rq, const std::optional<std::string>& nxt) {
    if (!pending_recovery(rq) && unconfirmed_recovery(rq)) {
        rq.flash("Your Recovery Key was made but not confirmed as saved. Print or save it now, "
                 "then tick the box.",
                 "warning");
        return web::redirect(rq.url_for("auth.recovery_key"));
    }
    return web::redirect(nxt ? *nxt : dashboard(rq));
}

void flash_repair(web::Request& rq, const std::string& path) {
    if (auto kept = vault::take_repaired(path))
        rq.flash("Your data file could not be read with your key file after an interrupted 'Make "
                 "a new Recovery Key', so Tallyworth put back the copy it saved just before. The "
                 "unreadable file was kept as " +
                     *kept + "; your Recovery Key is the one you had before.",
                 "warning");
    auto copies = vault::take_copies_not_opening(path);
    if (!copies.empty()) {
        std::string names;
        for (const auto& n : copies)
            names += (names.empty() ? "" : ", ") + n;
        rq.flash("These upgrade safety copies in the data folder no longer open with your "
                 "password or Recovery Key: " +
                     names + ". They are of no use any more; you may delete them.",
                 "warning");
    }
}

} // namespace tw::views::auth_views

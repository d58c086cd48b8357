/*
 * Serves the password and security page: GET shows it, and a POST's `action` picks a password
 * change, a new lock time or a new Recovery Key, the last two for the owner only. A refused entry
 * is shown again with its reason beside the box; most other outcomes flash a message and redirect.
 * Both password checks go through the one limiter in the shared security state, so wrong tries at
 * either add up. A renewal stashes the new key under a token in this session and ends on the
 * Recovery Key page, which reads it from there.
 */
#include "views/auth/security.hpp"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "core/box_text.hpp"
#include "core/text.hpp"
#include "security/users.hpp"
#include "store/audit.hpp"
#include "store/db.hpp"
#include "store/rekey.hpp"
#include "store/setting_keys.hpp"
#include "store/vault.hpp"
#include "views/auth/auth.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"
#include "web/application.hpp"
#include "web/fields.hpp"
#include "web/request.hpp"
#include "web/rows.hpp"
#include "web/security.hpp"

namespace tw::views::auth_security {

using auth_views::landing_address;
using auth_views::pw_error;
using auth_views::stash_recovery;
using auth_views::wait_message;

using json = nlohmann::ordered_json;

namespace {

const char* ROLE_OWNER = "owner";

// A sign-in that stores no name goes by "owner", which is then also the username looked up in
// app_users and given to the password change.
std::string person(const web::Request& rq) {
    std::string u = rq.session.sign_in().user;
    return u.empty() ? ROLE_OWNER : u;
}

std::string role_of(const web::Request& rq) {
    std::string r = rq.session.sign_in().role;
    return r.empty() ? ROLE_OWNER : r;
}

// The error's operating-system description when it carries one, else its own text.
std::string describe(const std::exception& e) {
    // what() of a filesystem error also names the call and the paths; the code's message is just
    // the reason, such as "No space left on device", and fits into a sentence for the user.
    if (auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e))
        return fs->code().message();
    if (auto* se = dynamic_cast<const std::system_error*>(&e))
        return se->code().message();
    return e.what();
}

// Three answers: the id, an empty string when the key file loads but holds no id, and nothing when
// it can't be loaded. new_recovery relies on the difference between the last two.
std::optional<std::string> key_id_of(const std::string& db_path) {
    try {
        json doc = vault::load(db_path);
        if (doc.contains("key_id") && doc["key_id"].is_string())
            return doc["key_id"].get<std::string>();
        return std::string();
    } catch (...) {
        return std::nullopt;
    }
}

// Without an open database or a matching row the page still gets a record, holding the username
// alone.
json me_record(web::Request& rq) {
    const std::string name = person(rq);
    if (rq.g.conn) {
        auto rows = rq.g.conn->query("SELECT * FROM app_users WHERE username=?", {db::Value(name)});
        if (!rows.empty())
            return web::row_to_json(rows[0]);
    }
    return json{{"username", name}};
}

std::string joined(const json& names) {
    std::string out;
    for (const auto& n : names) {
        if (!out.empty())
            out += ", ";
        out += box_text::text(n);
    }
    return out;
}

// After a refused lock time: what was typed and the sentence beside its box.
struct TypedIdle {
    // Kept as text, so that an entry such as "abc" or "500" stands in the box again instead of the
    // saved minutes.
    std::string typed, why;
};

// A refused password change: the box it is said beside, and why.
struct PasswordRefusal {
    // show compares `box` with "current_password" and "new_password"; any other name would put no
    // message on the page.
    std::string box, why;
};

// Both optional arguments stay empty for a plain view. The lock time then comes from the running
// state, which set_idle updates, and not from the settings table.
web::Response show(web::Request& rq, const std::optional<TypedIdle>& idle = std::nullopt,
                   const std::optional<PasswordRefusal>& password = std::nullopt) {
    const std::string path = security::db_path(rq.app);
    json doc = vault::load(path);
    // Only the key file's plain facts reach the page, never its sealed slots.
    json v = json::object();
    // A fact the key file lacks is left out of `v` altogether.
    for (const char* k : {"key_id", "created_at", "password_changed_at", "recovery_created_at"})
        if (doc.contains(k))
            v[k] = doc[k];
    // The key file's stamps are the program's local time, shown as every moment is.
    for (const char* k : {"created_at", "password_changed_at", "recovery_created_at"})
        if (v.contains(k) && v[k].is_string())
            v[k] = views::local_stamp(v[k]);
    auto restored = rq.args.get("restored");
    json view = {
        {"v", v},
        {"idle", idle ? json(idle->typed)
                      : json(std::to_string(security::state(rq.app)->idle_minutes.load()))},
        {"idle_err", idle ? typed_form::beside_box("auto_lock_minutes", idle->why) : json(nullptr)},
        {"current_pw_err", password && password->box == "current_password"
                               ? typed_form::beside_box("current_password", password->why)
                               : json(nullptr)},
        {"new_pw_err", password && password->box == "new_password"
                           ? typed_form::beside_box("new_password", password->why)
                           : json(nullptr)},
        {"restored", restored && !restored->empty()},
        {"is_owner", role_of(rq) == ROLE_OWNER},
        {"me", me_record(rq)}};
    return rq.render("auth_security.html", view);
}

// The redirect after a POST means that reloading the page doesn't send the form again.
web::Response back(web::Request& rq) {
    return web::redirect(rq.url_for("auth.security_settings"));
}

// How long a new Recovery Key waits for another key-file change to finish.
constexpr std::chrono::seconds KEYFILE_WAIT{60};

// Drops the key this request held for display after the renewal did not happen.
void forget_stashed(web::Request& rq) {
    // Read before the session forgets it, as the token is also the key of the entry in the shared
    // map. Without a token there is nothing to drop.
    const std::string token = rq.session.sign_in().recovery_token;
    if (token.empty())
        return;
    rq.session.erase(web::session_keys::RECOVERY_TOKEN);
    // pending_recovery is shared by all sessions, so it is changed only under the state's lock.
    auto st = security::state(rq.app);
    std::lock_guard l(st->lock);
    st->pending_recovery.erase(token);
}

web::Response change_password(web::Request& rq) {
    const auto& f = rq.form();
    // The new password is checked before the limiter is asked, so two entries that don't match
    // never count as a wrong try.
    if (auto err = pw_error(f, "new_password", "new_password2")) {
        rq.flash(*err, "error");
        return show(rq, std::nullopt, PasswordRefusal{"new_password", *err});
    }
    auto st = security::state(rq.app);
    security::Attempt verdict;
    try {
        if (!rq.g.conn)
            throw vault::VaultError(vault::LOCKED_MESSAGE);
        // The wait, the check and the count are one step, so tries sent together can't all
        // slip past the count.
        verdict = st->limiter.attempt([&] {
            try {
                users::change_own_password(*rq.g.conn, security::db_path(rq.app), person(rq),
                                           f.get_or("current_password"), f.get_or("new_password"));
                return true;
            } catch (const vault::WrongPassword&) {
                // Turned into false so that the limiter counts a wrong try. Other errors leave the
                // attempt as exceptions, and the vault's own are told to the user below.
                return false;
            }
        });
    } catch (const vault::VaultError& e) {
        rq.flash(e.what(), "error");
        return show(rq);
    }
    if (verdict.waiting()) {
        // The wait can run out between the verdict and this call; wait_message then gives nothing,
        // hence the fixed sentence.
        rq.flash(wait_message(rq).value_or("Too many wrong tries. Wait a moment and try again."),
                 "error");
        return show(rq);
    }
    if (verdict.wrong()) {
        const std::string why =
            "Your current password is not right, so the password was not changed.";
        rq.flash(why, "error");
        return show(rq, std::nullopt, PasswordRefusal{"current_password", why});
    }
    // The person's other sign-ins end with the old password; this one goes on.
    security::end_sign_ins(rq, security::AccessChange::own_password, person(rq));
    // Read before it is erased, because it decides below where the person goes: someone other than
    // the owner who had to replace a password lands on their role's page instead of returning
    // here.
    const bool had_needs_pw = rq.session.sign_in().needs_pw;
    rq.session.erase(web::session_keys::NEEDS_PW);
    const std::string role = role_of(rq);
    if (had_needs_pw && role != ROLE_OWNER) {
        rq.flash("Password changed: from now on you sign in with it.", "success");
        return web::redirect(landing_address(rq, role));
    }
    if (role != ROLE_OWNER)
        rq.flash("Password changed. Use the new password next time you sign in.", "success");
    else
        rq.flash("Password changed. Use the new password next time you sign in. Backups made "
                 "before today open with the old password or with your Recovery Key.",
                 "success");
    return back(rq);
}

// Takes 1 to 480: "0", "481" and "abc" are refused, and the page shows the entry again with the
// rule's sentence.
web::Response set_idle(web::Request& rq) {
    const auto minutes = web::fields::whole_number(
        rq.form().get_or("auto_lock_minutes"),
        web::fields::WholeNumberRule(1, 480,
                                     "Lock after must be a whole number of minutes from 1 to 480.")
            .digits_at_most(6));
    if (!minutes) {
        rq.flash(minutes.error, "error");
        return show(rq, TypedIdle{rq.form().get_or("auto_lock_minutes"), minutes.error});
    }
    // Not caught here: unlike in change_password, a locked database is left to the caller.
    if (!rq.g.conn)
        throw vault::Locked(vault::LOCKED_MESSAGE);
    // Stored first, then made live: if the write throws, the running lock time still agrees with
    // the stored one. The live value lets the change hold without a restart.
    db::set_setting(*rq.g.conn, setting_keys::AUTO_LOCK_MINUTES,
                    db::Value(std::to_string(*minutes)));
    security::state(rq.app)->idle_minutes = static_cast<int>(*minutes);
    rq.flash("Tallyworth will lock after " + text::counted(*minutes, "minute") +
                 " without activity.",
             "success");
    return back(rq);
}

// Another key-file change held the lock for longer than a person waits at a page.
struct KeyFileBusy : std::runtime_error {
    // A type of its own, so that a busy lock is told apart from a failed renewal. It is a
    // runtime_error too, so its handler must stand before the one for std::exception.
    KeyFileBusy() : std::runtime_error("busy") {}
};

// Makes the new key in one limited attempt, then sorts the outcome: lock busy, failed with the new
// key file already in place, failed before that, refused password, or done. Only when the new key
// is in force may the stashed key stay and the other sign-ins end.
web::Response new_recovery(web::Request& rq) {
    const std::string path = security::db_path(rq.app);
    auto st = security::state(rq.app);
    json report = json::object();
    bool made = false; // the new key file was in place when a step failed
    security::Attempt verdict;
    try {
        // Throttle first, then the key-file lock, in the order every sign-in takes them.
        verdict = st->limiter.attempt([&] {
            // Created unlocked so that the wait can have a limit. It is let go when the lambda
            // ends, so the messages and the marking of other users below run without it.
            std::unique_lock hold(vault::keyfile_lock(), std::defer_lock);
            if (!hold.try_lock_for(KEYFILE_WAIT))
                throw KeyFileBusy();
            // Read under the lock, so no other key-file change can slip in between this reading
            // and the one after a failure.
            const auto before = key_id_of(path);
            try {
                // The callback puts the new key into this session while the renewal is still
                // running, which is why the failure paths below have to take it out again.
                rekey::new_recovery(
                    rekey::vault_key_file(), path, rq.form().get_or("recovery_password"),
                    [&rq](const std::string& key) { stash_recovery(rq, key); }, &report);
            } catch (const vault::WrongPassword&) {
                return false;
            } catch (...) {
                // A changed id proves that the new key file was put in place before the step that
                // failed. If either reading fails, `made` stays false and the failure is told as
                // one that changed nothing.
                const auto after = key_id_of(path);
                made = before && after && *after != *before;
                throw;
            }
            // Keys held for other sessions no longer open anything: only this session's stays.
            auth_views::drop_other_recoveries(rq);
            return true;
        });
    } catch (const KeyFileBusy&) {
        rq.flash("Another change to the passwords or the Recovery Key is still running, so no new "
                 "Recovery Key was made. Wait a minute and try again.",
                 "error");
        return back(rq);
    } catch (const std::exception& e) {
        // From here the old Recovery Key is void, so the stashed key is kept and the user is sent
        // to see it, although a later step failed.
        if (made) {
            security::end_sign_ins(rq, security::AccessChange::new_recovery_key);
            security::log_line(std::string(" A step after making the new Recovery Key failed: ") +
                               e.what());
            rq.flash("New Recovery Key made and your data re-encrypted, but a clean-up step "
                     "afterwards failed (" +
                         describe(e) +
                         "); Tallyworth finishes it the next time you sign in. The old Recovery "
                         "Key no longer opens your data. Print or save the new key now.",
                     "warning");
            return web::redirect(rq.url_for("auth.recovery_key"));
        }
        // The stashed key belongs to a renewal that didn't take place, so it must not be shown as
        // the Recovery Key.
        forget_stashed(rq);
        security::log_line(std::string(" Making a new Recovery Key failed: ") + e.what());
        rq.flash("No new Recovery Key was made: " + describe(e) +
                     ". Your data, your password and your Recovery Key are unchanged. Close "
                     "other programs that may be using the data folder (backup or sync "
                     "software), check the free disk space, and try again.",
                 "error");
        return back(rq);
    }
    // Covers both a wrong password and a try made during a wait; neither made a key.
    if (!verdict.right()) {
        forget_stashed(rq);
        if (verdict.waiting())
            rq.flash(
                wait_message(rq).value_or("Too many wrong tries. Wait a moment and try again."),
                "error");
        else
            rq.flash("Your password is not right, so no new Recovery Key was made.", "error");
        return back(rq);
    }
    // The other people's passwords no longer open the data, and the new key is this sign-in's
    // alone to see: every other sign-in ends, at this computer and on the office network.
    security::end_sign_ins(rq, security::AccessChange::new_recovery_key);
    rq.flash("New Recovery Key made and your data re-encrypted. The old Recovery Key no longer "
             "opens your data or any new backup; backups made before today still open with the "
             "old key or password, so delete old backups you no longer trust. Print or save the "
             "new key now.",
             "success");
    // The report starts as an empty object and the renewal fills it, so each list is tested for
    // being there before it is read.
    if (report.contains("copies_rekeyed") && !report["copies_rekeyed"].empty())
        rq.flash("The upgrade safety copies (" + joined(report["copies_rekeyed"]) +
                     ") were re-encrypted too and still open with your password and the new "
                     "Recovery Key.",
                 "info");
    if (report.contains("copies_not_opening") && !report["copies_not_opening"].empty())
        rq.flash("These upgrade safety copies could not be re-encrypted and no longer open with "
                 "your password or Recovery Key: " +
                     joined(report["copies_not_opening"]) + ". You may delete them.",
                 "warning");
    std::vector<std::string> names;
    // The renewal is already done at this point. A failure here is therefore only logged, and the
    // user still reaches the page with the new key.
    try {
        auto conn = db::connect(path);
        names = users::after_new_recovery(conn, path);
    } catch (const std::exception& e) {
        security::log_line(std::string(" Marking the other people's passwords failed: ") +
                           e.what());
        names.clear();
    }
    // These people can't sign in until the owner acts, so they are named: two of them read as
    // "ann, bob".
    if (!names.empty()) {
        std::string list;
        for (const auto& n : names)
            list += (list.empty() ? "" : ", ") + n;
        rq.flash("The new key means the other people's passwords no longer open Tallyworth: give " +
                     list + " a new password under Setup > Users.",
                 "warning");
    }
    return web::redirect(rq.url_for("auth.recovery_key"));
}

} // namespace

web::Response security_settings(web::Request& rq) {
    if (rq.method != "POST")
        return show(rq);
    const std::string action = rq.form().get_or("action");
    // Checked once, before the branches, so neither owner action can run for another role.
    // "password" is left out because everyone changes their own.
    if ((action == "idle" || action == "recovery") && role_of(rq) != ROLE_OWNER) {
        rq.flash("Only the owner can change that.", "error");
        return back(rq);
    }
    if (action == "password")
        return change_password(rq);
    if (action == "idle")
        return set_idle(rq);
    if (action == "recovery")
        return new_recovery(rq);
    // An unknown or missing action changes nothing and just shows the page.
    return show(rq);
}

// Other code reaches this page as "auth.security_settings", so the blueprint passed in must be the
// one named "auth".
void register_routes(web::Blueprint& bp) {
    bp.route("/settings/security", {"GET", "POST"}, "security_settings", security_settings);
}

} // namespace tw::views::auth_security

#include "views/backup/backup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

#include "backup/backup.hpp"
#include "backup/backup_status.hpp"
#include "backup/legacy.hpp"
#include "backup/names.hpp"
#include "backup/remote.hpp"
#include "backup/remote_sftp.hpp"
#include "backup/restored.hpp"
#include "backup/run_backup.hpp"
#include "backup/safety.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "store/full_disk.hpp"
#include "store/secretbox.hpp"
#include "store/vault.hpp"
#include "views/backup/restore.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"
#include "web/fields.hpp"
#include "web/security.hpp"

namespace tw::views::backup_views {

using json = nlohmann::ordered_json;

const std::vector<std::string> FLAGS = {"backup_local_enabled", "backup_remote_enabled",
                                        "backup_auto_finalize", "backup_auto_daily"};

const std::vector<std::string> OWNER_FIELDS = {
    "backup_local_dir",       "backup_remote_enabled", "backup_remote_url", "backup_remote_user",
    "backup_remote_password", "clear_remote_password", "backup_keep",       "backup_history"};

namespace {

// The refused form kept across the redirect, so its sentences stand beside their boxes.
constexpr const char* KEPT_FORM = "backup_settings";
// The kept form's entries that name the box of each refusal, in the refusals' order.
constexpr const char* REFUSED_FIELD = "_refused_field";
// The form name the Back up now button's token is claimed under.
constexpr std::string_view BACKUP_NOW = "backup_now";
// Boxes whose text is never kept in the session.
const std::vector<std::string> SECRET_FIELDS = {"backup_remote_password", "backup_passphrase",
                                                "backup_passphrase2", "csrf_token"};

// Two passphrases anyone would try first, named in the refusal of an easy one.
constexpr const char* EASY_EXAMPLES = "\"password1234\" or \"payroll2026\"";
// The rows of the backup log the page shows.
constexpr int LOG_ROWS = 15;

bool ticked(const web::MultiDict& form, const std::string& key) {
    const auto v = form.get(key);
    return v && !v->empty();
}

std::string setting(const std::map<std::string, std::string>& s, const std::string& key) {
    const auto it = s.find(key);
    return it == s.end() ? std::string() : it->second;
}

void store(db::Connection& conn, const std::string& key, const std::string& value) {
    db::set_setting(conn, key, db::Value(value));
}

// The port a server listens on when its address names none.
int port_of(const backup::ServerAddress& a) {
    if (a.port)
        return *a.port;
    if (a.scheme == "https")
        return 443;
    if (a.scheme == "http")
        return 80;
    if (a.scheme == "sftp")
        return 22;
    if (a.scheme == "ftp" || a.scheme == "ftps")
        return 21;
    return 0;
}

std::optional<backup::ServerAddress> read_address(const std::string& url) {
    if (url.empty())
        return std::nullopt;
    try {
        return backup::split_address(url);
    } catch (const backup::BackupError&) {
        return std::nullopt;
    }
}

// The address with the password of a "user:password@" inside it cut out, so that a box or a
// kept form never holds it; the user name stays, so the refusal still reads true.
std::string without_password(const std::string& url) {
    const auto start = url.find("//");
    if (start == std::string::npos)
        return url;
    const auto end = url.find_first_of("/?#", start + 2);
    const std::string_view authority =
        std::string_view(url).substr(start + 2, end == std::string::npos ? end : end - start - 2);
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos)
        return url;
    const auto colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos)
        return url;
    return url.substr(0, start + 2 + colon) + url.substr(start + 2 + at);
}

// A sentence for a destination that can't be made from the saved settings or a server that
// failed; other failures reach the error page.
template <class Work> std::optional<std::string> server_failure(Work work) {
    try {
        work();
        return std::nullopt;
    } catch (const backup::BackupError& e) {
        return std::string(e.what());
    } catch (const secretbox::ValueError& e) {
        // The stored password can't be opened (carried over from another installation).
        return std::string(e.what());
    }
}

void save_passphrase(db::Connection& conn, const web::MultiDict& form,
                     std::vector<Refusal>& refused) {
    if (ticked(form, "clear_passphrase")) {
        store(conn, "backup_passphrase_enc", "");
        return;
    }
    const std::string pp = form.get_or("backup_passphrase");
    if (pp.empty())
        return;
    if (pp != form.get_or("backup_passphrase2")) {
        refused.push_back({"backup_passphrase2", PASSPHRASES_DIFFER});
        return;
    }
    if (text::length(pp) < std::size_t(vault::MIN_PASSWORD)) {
        refused.push_back(
            {"backup_passphrase",
             fmt::format("Use a passphrase of at least {} characters", vault::MIN_PASSWORD)});
        return;
    }
    if (vault::check_password_rules(std::string_view(pp))) {
        refused.push_back({"backup_passphrase",
                           std::string("That passphrase is too easy to guess (for example ") +
                               EASY_EXAMPLES +
                               "); use a few random words and a number. The passphrase was "
                               "not changed"});
        return;
    }
    store(conn, "backup_passphrase_enc", secretbox::encrypt(conn, pp));
}

// Whether another role's post asks to change an owner-only setting: a box posted with text
// other than the stored one, or a check box ticked that is stored off.
bool touches_owner_fields(const web::MultiDict& form, const std::map<std::string, std::string>& s) {
    for (const char* key : {"backup_local_dir", "backup_remote_url", "backup_remote_user"})
        if (const auto v = form.get(key); v && text::strip_spaces(*v) != setting(s, key))
            return true;
    if (ticked(form, "backup_remote_password") || ticked(form, "clear_remote_password"))
        return true;
    for (const char* key : {"backup_remote_enabled", "backup_history"})
        if (ticked(form, key) != (setting(s, key) == "1"))
            if (form.has(key))
                return true;
    if (const auto v = form.get("backup_keep");
        v && text::strip_spaces(*v) != setting(s, "backup_keep"))
        return true;
    return false;
}

} // namespace

bool same_server(const std::string& old_url, const std::string& old_user,
                 const std::string& new_url, const std::string& new_user) {
    if (old_user != new_user)
        return false;
    if (old_url == new_url)
        return true;
    const auto a = read_address(old_url), b = read_address(new_url);
    if (!a || !b)
        return false;
    return a->scheme == b->scheme && a->host == b->host && port_of(*a) == port_of(*b);
}

Saved save_settings(db::Connection& conn, const web::MultiDict& form, bool owner) {
    Saved out;
    const auto before = db::all_settings(conn);
    const std::string url = text::strip_spaces(form.get_or("backup_remote_url"));
    const std::string user = text::strip_spaces(form.get_or("backup_remote_user"));
    const bool new_password = !form.get_or("backup_remote_password").empty();

    // A refused address refuses the whole save: nothing of it is written, so an address
    // holding a password never reaches the settings or the backups that copy them.
    if (owner && !url.empty())
        try {
            backup::for_url(url);
        } catch (const backup::BackupError& e) {
            out.address_refused = true;
            out.refused.push_back({"backup_remote_url", e.what()});
            return out;
        }
    // So does a number of backups to keep that isn't one: nothing else is saved beside it.
    const std::string typed_keep = form.get_or("backup_keep");
    const auto keep = web::fields::whole_number(
        typed_keep.empty() ? "30" : typed_keep,
        web::fields::WholeNumberRule(1, MAX_KEEP, KEEP_REFUSED).digits_at_most(12));
    if (owner && !keep) {
        out.refused.push_back({"backup_keep", KEEP_REFUSED});
        return out;
    }

    // The stored password belongs to the server it was typed for: a post that points the
    // address or user elsewhere without a new password drops it before anything connects.
    if (!setting(before, "backup_remote_password_enc").empty() && !new_password &&
        !ticked(form, "clear_remote_password") &&
        !same_server(
            setting(before, "backup_remote_url"), setting(before, "backup_remote_user"),
            owner || form.has("backup_remote_url") ? url : setting(before, "backup_remote_url"),
            owner || form.has("backup_remote_user") ? user
                                                    : setting(before, "backup_remote_user"))) {
        store(conn, "backup_remote_password_enc", "");
        out.password_dropped = true;
    }
    if (!owner && touches_owner_fields(form, before)) {
        out.owner_fields_refused = true;
        out.refused.push_back({"server", OWNER_ONLY_REFUSED});
    }

    for (const auto& key : FLAGS) {
        if (!owner && key == "backup_remote_enabled")
            continue;
        store(conn, key, ticked(form, key) ? "1" : "0");
    }
    if (owner) {
        store(conn, "backup_local_dir", text::strip_spaces(form.get_or("backup_local_dir")));
        store(conn, "backup_remote_url", url);
        store(conn, "backup_remote_user", user);
        if (ticked(form, "clear_remote_password"))
            store(conn, "backup_remote_password_enc", "");
        else if (new_password)
            store(conn, "backup_remote_password_enc",
                  secretbox::encrypt(conn, form.get_or("backup_remote_password")));
        store(conn, "backup_history", ticked(form, "backup_history") ? "1" : "0");
        store(conn, "backup_keep", std::to_string(*keep));
    }
    save_passphrase(conn, form, out.refused);
    const std::string shown_url = owner ? url : setting(before, "backup_remote_url");
    const bool remote_on = owner ? ticked(form, "backup_remote_enabled")
                                 : setting(before, "backup_remote_enabled") == "1";
    if (remote_on && shown_url.empty())
        out.refused.push_back({"backup_remote_url", ADDRESS_MISSING});
    return out;
}

namespace {

db::Connection& conn_of(web::Request& rq) {
    if (!rq.g.conn)
        throw vault::Locked(vault::LOCKED_MESSAGE);
    return *rq.g.conn;
}

std::optional<backup::Remote> saved_remote(db::Connection& conn) {
    std::optional<backup::Remote> r;
    server_failure([&] { r = backup::remote_from_settings(conn); });
    return r;
}

std::optional<std::string> known_hosts_of(db::Connection& conn) {
    const auto r = saved_remote(conn);
    return r ? r->known_hosts : std::nullopt;
}

std::string key_words(const backup::sftp::HostKey& k) {
    return k.fingerprint + " (" + k.type + ") for " + k.name;
}

// Trusts only the key the page showed: the post carries its fingerprint, and a key met since
// (a backup run reaching another server in its place) stays pending, named in the refusal.
void trust_key(web::Request& rq, db::Connection& conn) {
    namespace sftp = backup::sftp;
    const auto r = saved_remote(conn);
    const auto known = r ? r->known_hosts : std::nullopt;
    const auto done =
        sftp::trust_pending_host_key(known, text::strip_spaces(rq.form().get_or("sftp_host_key")));
    switch (done.result) {
    case sftp::Trust::trusted:
        rq.flash("Server key " + key_words(*done.key) + " trusted. Test the connection again.",
                 "success");
        return;
    case sftp::Trust::another_key:
        rq.flash("The server key waiting to be trusted is now " + key_words(*done.key) +
                     ", not the one the page showed, so nothing was trusted. Compare this "
                     "fingerprint with whoever runs the server before trusting it.",
                 "error");
        return;
    case sftp::Trust::nothing_pending:
        break;
    }
    if (r && r->type == backup::RemoteType::SFTP &&
        sftp::has_trusted_key(known, sftp::known_hosts_name(r->host, r->port)))
        // A changed key is never made pending: the way on goes through forgetting the old one.
        rq.flash("A key is already trusted for this server and no other key waits to be trusted. "
                 "If the test says the server's key does not match, compare the new fingerprint "
                 "with whoever runs the server; only if they match, choose 'Forget server key' "
                 "and test again.",
                 "warning");
    else
        rq.flash("There is no server key waiting to be trusted. Test the connection first.",
                 "warning");
}

// One backup for each form shown: the backup copies the data on a connection of its own, outside
// any transaction, so the form's claim is committed ahead and kept only when a copy was made.
void back_up_now(web::Request& rq, db::Connection& conn) {
    form_once::Ahead claim(rq, BACKUP_NOW);
    if (!claim.taken()) {
        rq.flash(form_once::again("backup"), "info");
        return;
    }
    // A backup that can't be made at all (locked, the data busy for a minute, no room on the
    // disk) is said in its sentence, as a destination's failure is.
    try {
        const auto result = backup::run_backup(conn, rq.app.db_path(), "manual");
        for (const auto& r : result.results) {
            rq.flash(r.message, r.ok ? "success" : "error");
            if (r.ok && (r.destination == "local" || r.destination == "server"))
                claim.made();
        }
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
    } catch (const std::exception& e) {
        if (!db::is_full(e))
            throw;
        rq.flash(db::FULL_MESSAGE, "error");
    }
}

void run_action(web::Request& rq, const std::string& action) {
    db::Connection& conn = conn_of(rq);
    if (action == "trust_key") {
        trust_key(rq, conn);
    } else if (action == "forget_key") {
        backup::sftp::forget_host_keys(known_hosts_of(conn));
        rq.flash("Saved server keys forgotten. The next test shows the server's key before "
                 "anything is sent.",
                 "success");
    } else if (action == "test") {
        std::string said;
        if (const auto failed = server_failure(
                [&] { said = backup::test(backup::remote_from_settings(conn, &rq.g.settings)); }))
            rq.flash("Connection test failed: " + *failed, "error");
        else
            rq.flash(said + ". Test passed.", "success");
    } else if (action == "now") {
        back_up_now(rq, conn);
    }
}

std::string index_url(web::Request& rq, bool with_remote) {
    return rq.url_for("backup.index") + (with_remote ? "?remote=1" : "");
}

// The owner's answer to the question a restore leaves: whether the restored data's backup
// folder and online server stay. Nothing else of the settings is read from this form.
web::Response answer_places(web::Request& rq, bool owner) {
    db::Connection& conn = conn_of(rq);
    const std::string choice = rq.form().get_or("places");
    if (!owner)
        rq.flash(OWNER_ONLY_REFUSED, "error");
    else if (choice != "keep" && choice != "new")
        rq.flash(PLACES_UNCHOSEN, "error");
    else if (!backup::answer_places(conn, choice == "keep"))
        rq.flash(PLACES_ANSWERED, "warning");
    else
        rq.flash(choice == "keep" ? PLACES_KEPT : PLACES_NEW, "success");
    rq.g.settings = db::page_settings(conn);
    return web::redirect(index_url(rq, false));
}

web::Response post(web::Request& rq) {
    db::Connection& conn = conn_of(rq);
    const auto& form = rq.form();
    const std::string action = form.get_or("action", "save");
    const bool owner = security::can_open(rq, "backup.delete_legacy");
    if (action == "places")
        return answer_places(rq, owner);
    const Saved saved = save_settings(conn, form, owner);
    if (saved.password_dropped)
        rq.flash(PASSWORD_DROPPED, "warning");
    for (const auto& r : saved.refused)
        rq.flash(r.sentence, "error");
    if (saved.refused.empty() && action == "save")
        rq.flash(SAVED, "success");
    if (!saved.refused.empty()) {
        typed_form::Fields kept;
        for (const auto& [k, v] : form.items())
            if (std::find(SECRET_FIELDS.begin(), SECRET_FIELDS.end(), k) == SECRET_FIELDS.end())
                kept.emplace_back(k, k == "backup_remote_url" ? without_password(v) : v);
        std::vector<std::string> sentences;
        for (const auto& r : saved.refused) {
            kept.emplace_back(REFUSED_FIELD, r.field);
            sentences.push_back(r.sentence);
        }
        typed_form::keep(rq, KEPT_FORM, kept, sentences);
    }
    rq.g.settings = db::page_settings(conn);
    // A post that tried to move the server is not acted on: the test or backup would go to the
    // server the owner saved, under a login that was not asked for.
    if (!owner && (action == "trust_key" || action == "forget_key"))
        // Which server keys are trusted decides where the stored login goes: the owner's call.
        rq.flash(KEYS_OWNER_ONLY, "error");
    else if (!saved.owner_fields_refused && !saved.address_refused)
        // A refused address was not saved: the action would go to the server saved before.
        run_action(rq, action);
    return web::redirect(index_url(rq, !form.get_or("show_remote").empty()));
}

// One box's shown text and the sentences beside it.
struct Shown {
    const std::map<std::string, std::string>& s;
    const std::optional<typed_form::Kept>& kept;
    bool owner;

    // What was typed stands only in boxes the person may change; the rest show what is stored.
    bool typed(const std::string& key) const {
        return kept && (owner || std::find(OWNER_FIELDS.begin(), OWNER_FIELDS.end(), key) ==
                                     OWNER_FIELDS.end());
    }

    std::string text(const std::string& key) const {
        if (typed(key))
            for (const auto& [k, v] : kept->fields)
                if (k == key)
                    return v;
        return setting(s, key);
    }
    bool on(const std::string& key) const {
        if (typed(key)) {
            for (const auto& [k, v] : kept->fields)
                if (k == key)
                    return !v.empty();
            return false;
        }
        return setting(s, key) == "1";
    }
    json errors(const std::string& key) const {
        json out = json::array();
        if (!kept)
            return out;
        std::size_t i = 0;
        for (const auto& [k, v] : kept->fields)
            if (k == REFUSED_FIELD) {
                if (v == key && i < kept->refused.size())
                    out.push_back(kept->refused[i]);
                ++i;
            }
        return out;
    }
};

json field(const Shown& shown, const std::string& key) {
    const json errs = shown.errors(key);
    // An address saved by an older version may still hold a password.
    const std::string text =
        key == "backup_remote_url" ? without_password(shown.text(key)) : shown.text(key);
    return {{"value", text}, {"errors", errs}, {"invalid", !errs.empty()}};
}

// A log row's destination as the page names it.
std::string destination_word(const std::string& d) {
    if (d == "local")
        return "Folder";
    if (d == "server")
        return "Online server";
    if (d == "encryption")
        return "Passphrase";
    if (d == "none")
        return "Nowhere";
    return d;
}

json log_rows(db::Connection& conn) {
    json out = json::array();
    for (const auto& r :
         conn.query(fmt::format("SELECT * FROM backup_log ORDER BY id DESC LIMIT {}", LOG_ROWS))) {
        const bool ok = r.text("status") == "ok";
        out.push_back({{"created_at", local_time(r.text("created_at"))},
                       {"reason", r.text("reason")},
                       {"file_name", r.text("file_name")},
                       {"destination", destination_word(r.text("destination"))},
                       {"ok", ok},
                       {"status", ok ? "OK" : "Failed"},
                       {"message", r.text("message")}});
    }
    return out;
}

web::Response page(web::Request& rq) {
    db::Connection& conn = conn_of(rq);
    const auto s = db::all_settings(conn);
    const auto kept = typed_form::take(rq, KEPT_FORM);
    const bool owner = security::can_open(rq, "backup.delete_legacy");
    const Shown shown{s, kept, owner};
    const std::string folder = backup::local_dir(s);

    json remote_list = nullptr, remote_error = nullptr;
    const bool show_remote = !rq.args.get_or("remote").empty();
    if (show_remote && !setting(s, "backup_remote_url").empty()) {
        std::vector<std::string> names;
        if (const auto failed = server_failure(
                [&] { names = backup::list(backup::remote_from_settings(conn, &s)); }))
            remote_error = *failed;
        else {
            remote_list = json::array();
            for (const auto& n : backup::newest_first(std::move(names)))
                remote_list.push_back(n);
        }
    }
    const auto st = backup::status(s, tw::clock::seconds_now(), page_date_form());
    json legacy = json::array();
    if (owner)
        for (const auto& n : backup::legacy_plain_backups(folder))
            legacy.push_back(n);

    json pending_key = nullptr;
    if (owner)
        if (const auto k = backup::sftp::pending_host_key(known_hosts_of(conn)))
            pending_key = {{"fingerprint", k->fingerprint}, {"type", k->type}, {"name", k->name}};

    const json log = log_rows(conn);
    const bool ask = owner && backup::places_to_confirm(s);
    const std::string asked_dir = text::strip(setting(s, "backup_local_dir"));
    json places = {{"ask", ask},
                   {"folder", asked_dir.empty() ? std::string() : backup::shown_dir(asked_dir)},
                   {"server", without_password(setting(s, "backup_remote_url"))},
                   {"server_on", setting(s, "backup_remote_enabled") == "1"}};
    json view = {
        {"title", "Backup"},
        {"save_url", rq.url_for("backup.index")},
        {"owner", owner},
        {"folder", backup::shown_dir(folder)},
        {"folder_full", folder},
        {"default_dir", backup::shown_dir(backup::default_dir())},
        {"backup_local_enabled", shown.on("backup_local_enabled")},
        {"backup_remote_enabled", shown.on("backup_remote_enabled")},
        {"backup_auto_finalize", shown.on("backup_auto_finalize")},
        {"backup_auto_daily", shown.on("backup_auto_daily")},
        {"backup_history", shown.on("backup_history")},
        {"backup_local_dir", field(shown, "backup_local_dir")},
        {"backup_remote_url", field(shown, "backup_remote_url")},
        {"backup_remote_user", field(shown, "backup_remote_user")},
        {"backup_keep", field(shown, "backup_keep")},
        {"backup_passphrase", field(shown, "backup_passphrase")},
        {"backup_passphrase2", field(shown, "backup_passphrase2")},
        {"server_errors", shown.errors("server")},
        {"has_server_errors", !shown.errors("server").empty()},
        {"pending_key", pending_key},
        {"has_remote_pw", !setting(s, "backup_remote_password_enc").empty()},
        {"has_passphrase", !setting(s, "backup_passphrase_enc").empty()},
        {"show_remote", show_remote},
        {"remote_list", remote_list},
        {"remote_error", remote_error},
        {"remote_url_set", !setting(s, "backup_remote_url").empty()},
        {"list_remote_url", index_url(rq, true)},
        {"log", log},
        {"has_log", !log.empty()},
        {"status", {{"level", st.level}, {"message", st.message}, {"ok", st.level == "ok"}}},
        {"legacy_plain", legacy},
        {"has_legacy", !legacy.empty()},
        {"delete_legacy_url", rq.url_for("backup.delete_legacy")},
        {"places", places},
        {"restore", restore_choices(rq, folder, remote_list)}};
    return rq.render("backup.html", view);
}

} // namespace

web::Response index(web::Request& rq) {
    if (rq.method == "POST")
        return post(rq);
    return page(rq);
}

web::Response delete_legacy(web::Request& rq) {
    db::Connection& conn = conn_of(rq);
    const auto back = web::redirect(rq.url_for("backup.index"));
    if (!ticked(rq.form(), "confirm_delete_legacy")) {
        rq.flash("Tick the box to confirm deleting the unencrypted older backups.", "error");
        return back;
    }
    const auto s = db::all_settings(conn);
    if (setting(s, "backup_last_success_at").empty()) {
        rq.flash("Make a new (encrypted) backup first, then delete the old ones.", "error");
        return back;
    }
    const auto done = backup::delete_legacy_plain(backup::local_dir(s));
    const std::size_t n = done.deleted.size();
    rq.flash("Deleted " + text::counted(static_cast<long long>(n), "unencrypted older backup") +
                 ".",
             "success");
    for (const auto& [name, why] : done.failed)
        rq.flash(fmt::format("{} could not be deleted ({}).", name, why), "error");
    return back;
}

void register_routes(web::Blueprint& bp) {
    bp.route("/", {"GET", "POST"}, "index", index);
    bp.route("/delete-legacy", {"POST"}, "delete_legacy", delete_legacy);
    bp.route("/restore", {"POST"}, "restore_start", restore_start);
    bp.route("/restore/confirm", {"POST"}, "restore_confirm", restore_confirm);
}

} // namespace tw::views::backup_views

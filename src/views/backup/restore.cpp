#include "views/backup/restore.hpp"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "backup/backup.hpp"
#include "backup/keep.hpp"
#include "backup/remote.hpp"
#include "backup/safety.hpp"
#include "backup/staging.hpp"
#include "core/box_text.hpp"
#include "core/local_time.hpp"
#include "core/log.hpp"
#include "core/staged_bytes.hpp"
#include "core/text.hpp"
#include "security/users.hpp"
#include "store/audit.hpp"
#include "store/crypto.hpp"
#include "store/db.hpp"
#include "store/fieldcrypt.hpp"
#include "store/vault.hpp"
#include "timekeeping/timeclock/waiting.hpp"
#include "views/shared/backup_made.hpp"
#include "views/shared/pages.hpp"
#include "web/restore_gate.hpp"
#include "web/security.hpp"

namespace tw::views::backup_views {

namespace fs = std::filesystem;

namespace {

bool plain_token(const std::string& token) {
    if (token.empty() || token.size() > 64)
        return false;
    for (const char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

// The last part of a posted path, whichever separator it uses.
std::string last_part(const std::string& name) {
    const auto cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

std::string size_text(std::uintmax_t bytes) {
    if (bytes < 1024)
        return fmt::format("{} bytes", bytes);
    if (bytes < 1024 * 1024)
        return fmt::format("{:.1f} KB", double(bytes) / 1024.0);
    return fmt::format("{:.1f} MB", double(bytes) / (1024.0 * 1024.0));
}

db::Connection& conn_of(web::Request& rq) {
    if (!rq.g.conn)
        throw vault::Locked(vault::LOCKED_MESSAGE);
    return *rq.g.conn;
}

web::Response to_backup_page(web::Request& rq) {
    return web::redirect(rq.url_for("backup.index"));
}

std::string text_of(const json& man, const char* key) {
    if (!man.contains(key))
        return "";
    const auto& v = man[key];
    return box_text::text(v);
}

web::Response confirmation(web::Request& rq, const json& man, const std::string& token,
                           const std::string& source, std::size_t size) {
    const std::string path = rq.app.db_path();
    return rq.render(
        "backup_restore.html",
        {{"title", "Restore a backup"},
         // "2026-12-17T22:06:44" as people read a time
         {"created_at", views::backup_made_at(man)},
         {"app_version", text_of(man, "app_version")},
         {"format", text_of(man, "format")},
         // A passphrase opens a backup made with one, and an older-format backup sealed by one.
         {"show_passphrase", man.value("has_passphrase", false) == true ||
                                 man.value("format", backup::FORMAT) != backup::FORMAT},
         {"token", token},
         {"source", source},
         {"size", size_text(size)},
         {"same_key", same_key(man, path)},
         {"confirm_url", rq.url_for("backup.restore_confirm")},
         {"back_url", rq.url_for("backup.index")}});
}

// A system error as people read it: its description, and the file it names.
std::string system_sentence(const std::exception& e) {
    if (const auto* f = dynamic_cast<const fs::filesystem_error*>(&e)) {
        std::string out = f->code().message();
        if (!f->path1().empty())
            out += " (" + f->path1().filename().string() + ")";
        return out;
    }
    if (const auto* s = dynamic_cast<const std::system_error*>(&e))
        return s->code().message();
    return e.what();
}

using Said = std::vector<std::pair<std::string, std::string>>; // (message, category)

// What became of the confirmations that claimed their staged backup lately, one per token, so a
// second confirmation of the same token (a double click, a second window) is told, not run.
struct Outcome {
    bool finished = false;
    bool restored = false;
    Said said;
    std::chrono::steady_clock::time_point at;
};

struct Claims {
    std::mutex mutex;
    std::condition_variable ended;
    std::map<std::string, Outcome> by_token;
};

Claims& claims() {
    static Claims* c = new Claims; // outlives every request thread still winding down at exit
    return *c;
}

// The staged backup was taken by another confirmation of the same token.
class TakenAlready : public std::runtime_error {
public:
    TakenAlready() : std::runtime_error("taken") {}
};
// The staged backup went (an hour old, or a sign-out) before this confirmation took it.
class StagedGone : public std::runtime_error {
public:
    StagedGone() : std::runtime_error("gone") {}
};

// Run holding the restore gate alone, before anything is written: the staged copy is renamed
// to its taken name, so of two confirmations of one token only the first restores.
void claim(const std::string& token, const fs::path& staged, const fs::path& taken) {
    Claims& c = claims();
    std::lock_guard lock(c.mutex);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(c.by_token, [&](const auto& entry) {
        return entry.second.finished &&
               now - entry.second.at > std::chrono::seconds(STAGED_SECONDS);
    });
    if (c.by_token.contains(token))
        throw TakenAlready();
    std::error_code ec;
    fs::rename(staged, taken, ec);
    if (ec)
        throw StagedGone();
    c.by_token[token] = Outcome{false, false, {}, now};
}

void note_outcome(const std::string& token, bool restored, const Said& said) {
    Claims& c = claims();
    {
        std::lock_guard lock(c.mutex);
        auto& o = c.by_token[token];
        o.finished = true;
        o.restored = restored;
        o.said = said;
        o.at = std::chrono::steady_clock::now();
    }
    c.ended.notify_all();
}

// The first confirmation's outcome once it is known (waiting a while for a restore still
// running); none when no confirmation of this token claimed its backup in this run.
std::optional<Outcome> claimed_outcome(const std::string& token) {
    Claims& c = claims();
    std::unique_lock lock(c.mutex);
    if (!c.by_token.contains(token))
        return std::nullopt;
    c.ended.wait_for(lock, web::restore_gate::WAIT, [&] {
        const auto it = c.by_token.find(token);
        return it == c.by_token.end() || it->second.finished;
    });
    const auto it = c.by_token.find(token);
    if (it == c.by_token.end())
        return std::nullopt;
    return it->second;
}

// A second confirmation of a claimed token: told what the first did, and sent where it went.
web::Response answer_claimed(web::Request& rq, const std::optional<Outcome>& o) {
    if (!o || !o->finished) {
        rq.flash(STILL_RESTORING, "error");
        return to_backup_page(rq);
    }
    if (o->restored)
        rq.flash(JUST_RESTORED, "info");
    for (const auto& [message, category] : o->said)
        rq.flash(message, category);
    return o->restored ? web::redirect(rq.url_for("main.dashboard")) : to_backup_page(rq);
}

} // namespace

fs::path staging_dir(const std::string& db_path) {
    const fs::path folder = fs::absolute(db_path).parent_path() / backup::STAGING_FOLDER;
    fs::create_directories(folder);
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code one;
        const auto at = it->last_write_time(one);
        if (one || now - at <= std::chrono::seconds(STAGED_SECONDS))
            continue;
        try {
            if (it->symlink_status(one).type() == fs::file_type::regular)
                vault::secure_delete(it->path().string());
            else
                fs::remove(it->path(), one);
            staged_bytes::release(backup::staged_id(it->path().stem().string()));
        } catch (const std::exception&) {
            // Another request removed it first, or it can't go now: the next look tries again.
        }
    }
    return folder;
}

bool restorable_server_name(const std::string& name) {
    return name.size() > 4 && name.ends_with(".zip") && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name != ".zip";
}

bool same_key(const json& manifest, const std::string& db_path) {
    if (!manifest.contains("format") || manifest["format"] != backup::FORMAT)
        return false;
    const auto dk = vault::get_key(db_path);
    if (!dk || !manifest.contains("key_id") || !manifest["key_id"].is_string())
        return false;
    return vault::key_id(*dk) == manifest["key_id"].get<std::string>();
}

json restore_choices(web::Request& rq, const std::string& folder, const json& remote_list) {
    json local = json::array();
    for (const auto& f : backup::list_local(folder))
        local.push_back({{"name", f.name},
                         {"size", size_text(f.size)},
                         {"modified", views::local_stamp(f.modified)}});
    json remote = json::array();
    if (remote_list.is_array())
        for (const auto& n : remote_list)
            remote.push_back(n);
    return {{"url", rq.url_for("backup.restore_start")},
            {"local", local},
            {"has_local", !local.empty()},
            {"remote", remote},
            {"has_remote", !remote.empty()}};
}

web::Response restore_start(web::Request& rq) {
    db::Connection& conn = conn_of(rq);
    const auto s = db::all_settings(conn);
    const auto& form = rq.form();
    // A downloaded backup is held in memory; an upload or a file of the backup folder is read
    // where it lies, a part at a time.
    std::string downloaded, source;
    std::optional<backup::Source> from;
    json man;
    try {
        const auto& files = rq.files();
        const auto upload = files.find("file");
        const std::string local = last_part(form.get_or("local"));
        const std::string remote = last_part(form.get_or("remote"));
        if (upload != files.end() && !upload->second.filename.empty()) {
            from = web::upload_source(upload->second);
            source = upload->second.filename;
        } else if (!local.empty()) {
            const std::string folder = backup::local_dir(s);
            bool listed = false;
            for (const auto& f : backup::list_local(folder))
                listed = listed || f.name == local;
            if (!listed)
                throw backup::BackupError("Backup file not found in the backup folder.");
            from = backup::Source::of_file((fs::path(folder) / local).string());
            source = local;
        } else if (!remote.empty()) {
            if (!restorable_server_name(remote))
                throw backup::BackupError("Backup file not found on the server.");
            downloaded = backup::download(backup::remote_from_settings(conn, &s), remote);
            from = backup::Source(downloaded);
            source = "server: " + remote;
        } else {
            throw backup::BackupError("Choose a backup file.");
        }
        man = backup::read_manifest(*from);
    } catch (const backup::BackupError& e) {
        rq.flash(std::string("Cannot restore: ") + e.what(), "error");
        return to_backup_page(rq);
    } catch (const UserError& e) {
        rq.flash(std::string("Cannot restore: ") + e.what(), "error");
        return to_backup_page(rq);
    } catch (const std::system_error& e) {
        rq.flash("Cannot restore: " + system_sentence(e), "error");
        return to_backup_page(rq);
    }
    const std::string token = crypto::hex(crypto::random_bytes(TOKEN_LENGTH / 2));
    const fs::path staged = staging_dir(rq.app.db_path()) / (token + ".zip");
    const auto dk = vault::get_key(rq.app.db_path());
    if (!dk)
        throw vault::Locked(vault::LOCKED_MESSAGE);
    // Counted with everything kept between pages before it is written: the oldest make way.
    try {
        staged_bytes::admit(backup::staged_id(token), from->size(), [p = staged.string()] {
            try {
                std::error_code gone;
                if (fs::symlink_status(p, gone).type() == fs::file_type::regular)
                    vault::secure_delete(p);
            } catch (const std::exception&) {
                // Left for the hour's clean-up.
            }
        });
    } catch (const UserError& e) {
        rq.flash(std::string("Cannot restore: ") + e.what(), "error");
        return to_backup_page(rq);
    }
    try {
        backup::stage(staged.string(), *from, *dk, token);
    } catch (const std::system_error& e) {
        // A full disk, or a file of the backup folder changed while it was read: nothing waits.
        staged_bytes::release(backup::staged_id(token));
        rq.flash("Cannot restore: " + system_sentence(e), "error");
        return to_backup_page(rq);
    }
    return confirmation(rq, man, token, source, from->size());
}

web::Response restore_confirm(web::Request& rq) {
    const auto& form = rq.form();
    const std::string token = form.get_or("token");
    if (!plain_token(token))
        return to_backup_page(rq);
    const std::string path = rq.app.db_path();
    const fs::path folder = staging_dir(path);
    const fs::path staged = folder / (token + ".zip");
    // Where the staged copy goes once a confirmation has taken it for its restore.
    const fs::path taken = folder / (token + ".taken");
    std::error_code ec;
    if (fs::symlink_status(staged, ec).type() != fs::file_type::regular) {
        if (const auto first = claimed_outcome(token))
            return answer_claimed(rq, first);
        rq.flash(EXPIRED, "error");
        return to_backup_page(rq);
    }
    if (form.get_or("confirm").empty()) {
        rq.flash(TICK_TO_CONFIRM, "error");
        return to_backup_page(rq);
    }
    // The staged backup, opened into an unnamed scratch file that goes with this request.
    std::optional<ScratchFile> opened;
    try {
        const auto dk = vault::get_key(path);
        if (dk)
            opened = backup::unstage(staged.string(), *dk, token, folder.string());
        if (!opened) {
            // Sealed under a data key the data no longer has (a new Recovery Key since), or
            // damaged: it can't be restored.
            vault::secure_delete(staged.string());
            staged_bytes::release(backup::staged_id(token));
            rq.flash(EXPIRED, "error");
            return to_backup_page(rq);
        }
    } catch (const std::system_error&) {
        // Taken by the other confirmation between the look and the read.
        if (const auto first = claimed_outcome(token))
            return answer_claimed(rq, first);
        throw;
    }
    const backup::Source from = backup::Source::of_file(opened->path());
    auto again = [&] {
        return confirmation(rq, backup::read_manifest(from), token, "the same file", from.size());
    };
    const std::string current = form.get_or("current_password");
    const auto verdict = security::state(rq.app)->limiter.attempt(
        [&] { return !current.empty() && vault::verify_password(path, current); });
    if (verdict.waiting()) {
        rq.flash(fmt::format("Too many wrong tries. Wait {} seconds and try again.",
                             verdict.wait.count()),
                 "error");
        return again();
    }
    if (!verdict.right()) {
        rq.flash(WRONG_CURRENT, "error");
        return again();
    }
    auto filled = [&](const char* key) -> std::optional<std::string> {
        const std::string v = form.get_or(key);
        return v.empty() ? std::nullopt : std::optional<std::string>(v);
    };
    const auto passphrase = filled("passphrase");
    const auto then_password = filled("backup_password");
    const auto recovery = filled("backup_recovery");

    enum class Failed { none, retry, unchanged, unknown, other_took_it, gone };
    Failed failed = Failed::none;
    std::string message;
    json manifest;
    std::string safety_file;
    bool mine = false; // this confirmation took the staged copy
    rq.g.conn.reset();
    try {
        const auto done = web::run_restore(
            rq.app, from, passphrase, then_password, recovery,
            [&] {
                claim(token, staged, taken);
                staged_bytes::release(backup::staged_id(token));
                // The waiting time clock files counted and set aside are the replaced data's; held
                // alone here, no request reaches them meanwhile.
                timeclock::waiting::forget_database(path);
                mine = true;
            },
            // The restored data lists its own people: every other sign-in ends, on both
            // listeners, and only the owner's that restored it goes on.
            [&] { security::end_sign_ins(rq, security::AccessChange::restore); });
        manifest = done.manifest;
        safety_file = done.safety_file;
    } catch (const TakenAlready&) {
        failed = Failed::other_took_it;
    } catch (const StagedGone&) {
        failed = Failed::gone;
    } catch (const web::restore_gate::RestoreRunning& e) {
        // Another restore held the data all along: nothing was touched, so the same confirmation
        // may be sent again.
        failed = Failed::retry, message = e.what();
    } catch (const backup::NeedsCredentials& e) {
        failed = Failed::retry, message = e.what();
    } catch (const backup::WrongCredentials& e) {
        failed = Failed::retry, message = e.what();
    } catch (const backup::BackupError& e) {
        failed = Failed::unchanged, message = e.what();
    } catch (const std::system_error& e) {
        failed = Failed::unchanged, message = system_sentence(e);
    } catch (const std::exception& e) {
        tw::log_line(std::string("Restore failed: ") + e.what());
        failed = Failed::unknown, message = *e.what() ? e.what() : "std::exception";
    }
    rq.g.conn = rq.app.services.connect(path);
    if (mine) {
        try {
            timeclock::waiting::settle(*rq.g.conn);
        } catch (const std::exception&) {
            tw::log_ignored("Counting the restored data's waiting time clock files");
        }
    }

    if (failed == Failed::other_took_it)
        return answer_claimed(rq, claimed_outcome(token));
    if (failed == Failed::gone) {
        rq.flash(EXPIRED, "error");
        return to_backup_page(rq);
    }
    if (failed == Failed::retry && !mine) {
        rq.flash("Restore failed, nothing was changed: " + message, "error");
        return again();
    }
    if (failed != Failed::none) {
        const std::string said =
            failed == Failed::unknown
                ? "Restore failed: " + message +
                      ". If your data doesn't look right, restore the safety copy "
                      "(Tallyworth-before-restore-\u2026) from the backup folder."
                : "Restore failed, nothing was changed: " + message;
        rq.flash(said, "error");
        // Data left in an unknown state may be the backup's already.
        if (failed == Failed::unknown)
            security::end_sign_ins(rq, security::AccessChange::restore);
        if (mine) {
            note_outcome(token, false, {{said, "error"}});
            vault::secure_delete(taken.string());
        } else {
            vault::secure_delete(staged.string());
        }
        return to_backup_page(rq);
    }
    const std::string said = fmt::format("Restored the backup from {}. A safety copy of the data "
                                         "you had before is in {}.",
                                         views::backup_made_at(manifest), safety_file);
    note_outcome(token, true, {{said, "success"}});
    vault::secure_delete(taken.string());
    db::Connection& conn = *rq.g.conn;
    try {
        fieldcrypt::seal_all(conn, vault::get_key(path));
    } catch (const std::exception&) {
        tw::log_ignored("Sealing the restored data's plain values");
    }
    // Data of another installation may have no owner's sign-in yet (the unlock adds it, and a
    // restore unlocks nothing): without it the owner's session would end at the next page.
    try {
        users::ensure_owner(conn);
    } catch (const std::exception&) {
        tw::log_ignored("Adding the owner's sign-in to the restored data");
    }
    audit::Entry entry;
    entry.entity = "backup";
    entry.note = fmt::format("Restored the backup made {} (safety copy: {})",
                             views::backup_made_at(manifest, true),
                             safety_file.empty() ? "" : fs::path(safety_file).filename().string());
    entry.commit = true;
    audit::log(conn, "restore", entry);
    rq.flash(said, "success");
    return web::redirect(rq.url_for("main.dashboard"));
}

} // namespace tw::views::backup_views

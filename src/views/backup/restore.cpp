#include "views/backup/restore.hpp"

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <system_error>

#include "backup/backup.hpp"
#include "backup/keep.hpp"
#include "backup/remote.hpp"
#include "backup/safety.hpp"
#include "backup/staging.hpp"
#include "core/atomic_file.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "security/users.hpp"
#include "store/audit.hpp"
#include "store/crypto.hpp"
#include "store/db.hpp"
#include "store/fieldcrypt.hpp"
#include "store/vault.hpp"
#include "views/shared/pages.hpp"
#include "web/restore_gate.hpp"
#include "web/security.hpp"

namespace tw::views::backup_views {

namespace fs = std::filesystem;

namespace {

std::string whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::system_error(errno, std::generic_category(), path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
    return v.is_string() ? v.get<std::string>() : v.dump();
}

std::string shown_time(std::string stamp) {
    if (stamp.size() > 10 && stamp[10] == 'T')
        stamp[10] = ' ';
    return stamp;
}

web::Response confirmation(web::Request& rq, const json& man, const std::string& token,
                           const std::string& source, std::size_t size) {
    const std::string path = rq.app.db_path();
    return rq.render(
        "backup_restore.html",
        {{"title", "Restore a backup"},
         // "2026-12-17T22:06:44" as people read a time
         {"created_at", shown_time(text_of(man, "created_at"))},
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
        local.push_back({{"name", f.name}, {"size", size_text(f.size)}, {"modified", f.modified}});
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
    std::string bytes, source;
    json man;
    try {
        const auto& files = rq.files();
        const auto upload = files.find("file");
        const std::string local = last_part(form.get_or("local"));
        const std::string remote = last_part(form.get_or("remote"));
        if (upload != files.end() && !upload->second.filename.empty()) {
            bytes = std::string(upload->second.bytes());
            source = upload->second.filename;
        } else if (!local.empty()) {
            const std::string folder = backup::local_dir(s);
            bool listed = false;
            for (const auto& f : backup::list_local(folder))
                listed = listed || f.name == local;
            if (!listed)
                throw backup::BackupError("Backup file not found in the backup folder.");
            bytes = whole_file(fs::path(folder) / local);
            source = local;
        } else if (!remote.empty()) {
            if (!restorable_server_name(remote))
                throw backup::BackupError("Backup file not found on the server.");
            bytes = backup::download(backup::remote_from_settings(conn, &s), remote);
            source = "server: " + remote;
        } else {
            throw backup::BackupError("Choose a backup file.");
        }
        man = backup::read_manifest(bytes);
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
    atomic_file::write(staged.string(), bytes, atomic_file::Sync::forced, 0600, ".part");
    return confirmation(rq, man, token, source, bytes.size());
}

web::Response restore_confirm(web::Request& rq) {
    const auto& form = rq.form();
    const std::string token = form.get_or("token");
    if (!plain_token(token))
        return to_backup_page(rq);
    const std::string path = rq.app.db_path();
    const fs::path staged = staging_dir(path) / (token + ".zip");
    std::error_code ec;
    if (fs::symlink_status(staged, ec).type() != fs::file_type::regular) {
        rq.flash(EXPIRED, "error");
        return to_backup_page(rq);
    }
    if (form.get_or("confirm").empty()) {
        rq.flash(TICK_TO_CONFIRM, "error");
        return to_backup_page(rq);
    }
    const std::string bytes = whole_file(staged);
    auto again = [&] {
        return confirmation(rq, backup::read_manifest(bytes), token, "the same file", bytes.size());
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

    enum class Failed { none, retry, unchanged, unknown };
    Failed failed = Failed::none;
    std::string message;
    json manifest;
    std::string safety_file;
    rq.g.conn.reset();
    try {
        const auto done = web::run_restore(rq.app, bytes, passphrase, then_password, recovery);
        manifest = done.manifest;
        safety_file = done.safety_file;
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

    if (failed == Failed::retry) {
        rq.flash("Restore failed, nothing was changed: " + message, "error");
        return again();
    }
    if (failed != Failed::none) {
        rq.flash(failed == Failed::unknown
                     ? "Restore failed: " + message +
                           ". If your data doesn't look right, restore the safety copy "
                           "(Tallyworth-before-restore-\u2026) from the backup folder."
                     : "Restore failed, nothing was changed: " + message,
                 "error");
        vault::secure_delete(staged.string());
        return to_backup_page(rq);
    }
    vault::secure_delete(staged.string());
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
    const std::string made = text_of(manifest, "created_at");
    audit::Entry entry;
    entry.entity = "backup";
    entry.note = fmt::format("Restored the backup made {} (safety copy: {})", made,
                             safety_file.empty() ? "" : fs::path(safety_file).filename().string());
    entry.commit = true;
    audit::log(conn, "restore", entry);
    rq.flash(fmt::format("Restored the backup from {}. A safety copy of the data you had before "
                         "is in {}.",
                         made, safety_file),
             "success");
    return web::redirect(rq.url_for("main.dashboard"));
}

} // namespace tw::views::backup_views

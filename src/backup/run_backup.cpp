#include "backup/run_backup.hpp"

#include <filesystem>
#include <map>
#include <system_error>

#include "backup/keep.hpp"
#include "backup/names.hpp"
#include "backup/remote.hpp"
#include "backup/safety.hpp"
#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "core/zoned_stamp.hpp"
#include "store/schema_gate.hpp"
#include "store/secretbox.hpp"
#include "store/transaction.hpp"

namespace tw::backup {

namespace fs = std::filesystem;

const char* const NO_DESTINATION = "No backup destination is turned on.";

namespace {

std::string setting(const std::map<std::string, std::string>& s, const std::string& key) {
    const auto it = s.find(key);
    return it == s.end() ? "" : it->second;
}

// The system's reason of a failed write, without the paths libstdc++ puts in its own text.
std::string reason_of(const std::exception& e) {
    if (const auto* s = dynamic_cast<const std::system_error*>(&e))
        return s->code().message();
    return e.what();
}

struct Rule {
    int keep;
    bool history;
    std::optional<std::chrono::local_seconds> now;
};

DestinationResult to_local(const Built& built, const std::string& folder, const Rule& rule) {
    const std::string shown = shown_dir(folder);
    try {
        const std::string path = save_local(built, folder);
        // Only once the new file is whole in its place may older ones go.
        const auto removed = prune_local(folder, rule.keep, rule.history, rule.now);
        return {
            "local", true,
            "Saved " + fs::path(path).filename().string() + " in " + shown +
                (removed.empty() ? "" : "; removed " + std::to_string(removed.size()) + " old")};
    } catch (const std::exception& e) {
        return {"local", false, "Could not write to " + shown + " (" + reason_of(e) + ")"};
    }
}

DestinationResult to_server(db::Connection& conn, const std::map<std::string, std::string>& s,
                            const Built& built, const Rule& rule) {
    std::string kind = "the server";
    std::string message;
    try {
        const Remote remote = remote_from_settings(conn, &s);
        kind = remote.kind;
        // One login serves the upload, the listing and the deletes.
        Session session(remote);
        session.upload(built.file_name, built.bytes);
        message = "Uploaded " + built.file_name + " to " + remote.kind;
        // The upload stands whatever pruning then meets: the new copy is on the server.
        try {
            const auto removed = prune_remote(session, rule.keep, rule.history, rule.now);
            if (!removed.empty())
                message += "; removed " + std::to_string(removed.size()) + " old";
        } catch (const UserError& e) {
            message += std::string(" (old backups not pruned: ") + e.what() + ")";
        } catch (const std::exception& e) {
            message += " (old backups not pruned: " + text::truncate(e.what(), 200) + ")";
        }
    } catch (const UserError& e) {
        return {"server", false, e.what()};
    } catch (const std::exception& e) {
        // Whatever stopped the copy is a failed outcome, logged and shown, so the Dashboard
        // never calls a run fine whose server copy is missing.
        return {"server", false,
                "Upload to " + kind + " failed (" + text::truncate(e.what(), 200) + ")."};
    }
    return {"server", true, message};
}

void record(db::Connection& conn, const RunResult& r, const std::string& reason,
            std::int64_t size) {
    std::string summary;
    bool stored = false;
    for (const auto& d : r.results) {
        summary += (summary.empty() ? "" : "; ") + d.message;
        stored = stored || (d.ok && (d.destination == "local" || d.destination == "server"));
    }
    // Shared by every company: the moment with its offset, so each shows it on its own clock.
    const std::string at = zoned_stamp::now();
    db::in_write_transaction(conn, [&](db::Transaction& tx) {
        for (const auto& d : r.results)
            tx.execute("INSERT INTO backup_log (reason, file_name, destination, status, message, "
                       "size) VALUES (?, ?, ?, ?, ?, ?)",
                       {reason, r.file_name, d.destination, d.ok ? "ok" : "failed",
                        text::truncate(d.message, LOG_MESSAGE_CHARS), size});
        const std::pair<const char*, std::string> values[] = {
            {"backup_last_at", at},
            {"backup_last_status", r.ok ? "ok" : "failed"},
            {"backup_last_message", summary},
        };
        for (const auto& [key, value] : values)
            tx.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)",
                       {key, value});
        // A copy that is somewhere counts as a backup, even when another outcome failed.
        if (stored)
            tx.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES "
                       "('backup_last_success_at', ?)",
                       {at});
    });
}

} // namespace

int keep_count(const std::map<std::string, std::string>& settings) {
    const std::string raw = setting(settings, "backup_keep");
    if (raw.empty())
        return DEFAULT_KEEP;
    const auto n = numbers::read_int(raw);
    if (!n)
        return DEFAULT_KEEP;
    return *n < 1 ? 1 : *n > 1000000 ? 1000000 : int(*n);
}

bool history_on(const std::map<std::string, std::string>& settings) {
    return setting(settings, "backup_history") != "0";
}

RunResult run_backup(db::Connection& conn, const std::string& db_path, const std::string& reason,
                     std::optional<std::chrono::system_clock::time_point> now) {
    const auto settings = [&] {
        const db::schema_gate::Reading reading;
        return db::all_settings(conn);
    }();
    RunResult out;
    std::optional<std::string> passphrase;
    if (const std::string sealed = setting(settings, "backup_passphrase_enc"); !sealed.empty()) {
        try {
            if (std::string opened = secretbox::decrypt(conn, sealed); !opened.empty())
                passphrase = std::move(opened);
        } catch (const std::exception& e) {
            // Made without it all the same (a password or the Recovery Key opens it), and said.
            out.results.push_back({"encryption", false, e.what()});
        }
    }
    Built built = passphrase ? build(db_path, *passphrase, now) : build(db_path, std::nullopt, now);
    out.file_name = built.file_name;
    out.manifest = built.manifest;
    // The keep rule counts from the moment the new file is named for.
    const Rule rule{keep_count(settings), history_on(settings), when(built.file_name)};

    const bool local = setting(settings, "backup_local_enabled") == "1";
    const bool server = setting(settings, "backup_remote_enabled") == "1";
    if (local)
        out.results.push_back(to_local(built, local_dir(settings), rule));
    if (server)
        out.results.push_back(to_server(conn, settings, built, rule));
    if (!local && !server)
        out.results.push_back({"none", false, NO_DESTINATION});
    out.ok = true;
    for (const auto& d : out.results)
        out.ok = out.ok && d.ok;
    record(conn, out, reason, std::int64_t(built.bytes.size()));
    return out;
}

} // namespace tw::backup

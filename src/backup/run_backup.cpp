#include "backup/run_backup.hpp"

#include <filesystem>
#include <map>
#include <system_error>

#include "backup/backup.hpp"
#include "backup/safety.hpp"
#include "core/local_time.hpp"
#include "core/log.hpp"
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

// The extra passphrase; one that won't open leaves the backup without it (it still opens with a
// password or the Recovery Key).
std::string passphrase_of(db::Connection& conn, const std::map<std::string, std::string>& s) {
    const std::string sealed = setting(s, "backup_passphrase_enc");
    if (sealed.empty())
        return "";
    try {
        return secretbox::decrypt(conn, sealed);
    } catch (const std::exception& e) {
        log_line(std::string("Backup made without its extra passphrase, which didn't open: ") +
                 e.what());
        return "";
    }
}

DestinationResult to_local(const Built& built, const std::string& folder) {
    try {
        fs::create_directories(folder);
        const std::string path = save_file(built, folder);
        return {"local", true,
                "Saved " + fs::path(path).filename().string() + " in " + shown_dir(folder) + "."};
    } catch (const fs::filesystem_error& e) {
        // Its own text repeats the full paths; the reason alone follows the folder as shown.
        return {"local", false,
                "Could not write to " + shown_dir(folder) + " (" + e.code().message() + ")"};
    } catch (const std::exception& e) {
        return {"local", false, "Could not write to " + shown_dir(folder) + " (" + e.what() + ")"};
    }
}

void record(db::Connection& conn, const RunResult& r, const std::string& reason,
            const std::string& at) {
    std::string summary;
    for (const auto& d : r.results)
        summary += (summary.empty() ? "" : "; ") + d.message;
    db::in_write_transaction(conn, [&](db::Transaction& tx) {
        for (const auto& d : r.results)
            tx.execute("INSERT INTO backup_log (reason, file_name, destination, status, message, "
                       "size) VALUES (?, ?, ?, ?, ?, 0)",
                       {reason, r.file_name, d.destination, d.ok ? "ok" : "failed", d.message});
        const std::pair<const char*, std::string> values[] = {
            {"backup_last_at", at},
            {"backup_last_status", r.ok ? "ok" : "failed"},
            {"backup_last_message", summary},
        };
        for (const auto& [key, value] : values)
            tx.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)",
                       {key, value});
        if (r.ok)
            tx.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES "
                       "('backup_last_success_at', ?)",
                       {at});
    });
}

} // namespace

RunResult run_backup(db::Connection& conn, const std::string& db_path, const std::string& reason,
                     const std::optional<std::string>& now) {
    const auto settings = db::all_settings(conn);
    const bool local = setting(settings, "backup_local_enabled") == "1";
    const bool server = setting(settings, "backup_remote_enabled") == "1";
    const std::string at = now ? *now : local_time::now("%Y-%m-%d %H:%M:%S");
    RunResult out;
    if (!local && !server) {
        out.results.push_back({"none", false, NO_DESTINATION});
        record(conn, out, reason, at);
        return out;
    }
    const std::string passphrase = passphrase_of(conn, settings);
    const Built built = passphrase.empty() ? build(db_path) : build(db_path, passphrase);
    out.file_name = built.file_name;
    if (local)
        out.results.push_back(to_local(built, local_dir(settings)));
    if (server)
        // Sending to a backup server is not part of this version: said, never skipped silently.
        out.results.push_back({"server", false,
                               "Backups to a server are not available in this version; the "
                               "backup server was not sent this backup."});
    out.ok = true;
    for (const auto& d : out.results)
        out.ok = out.ok && d.ok;
    record(conn, out, reason, at);
    return out;
}

} // namespace tw::backup

// One backup to every destination the Backup settings turn on, each destination pruned by the
// keep rule, with its outcome kept in backup_log and the backup_last_* settings the Dashboard
// reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup.hpp"
#include "store/db.hpp"

namespace tw::backup {

// One outcome: "encryption" (the stored passphrase didn't open), "local" (the local backup
// folder), "server" or "none".
struct DestinationResult {
    std::string destination;
    bool ok = false;
    std::string message;
};

struct RunResult {
    bool ok = false;                        // every outcome succeeded, "encryption" included
    std::string file_name;                  // as built, without the number the local folder may add
    std::vector<DestinationResult> results; // encryption, local, server, none (those there are)
    json manifest;                          // the backup's manifest as built
};

// The message of the only result when every destination is turned off.
extern const char* const NO_DESTINATION;
// The longest message a backup_log row keeps.
inline constexpr std::size_t LOG_MESSAGE_CHARS = 500;
// How many backups each destination keeps when backup_keep says nothing readable.
inline constexpr int DEFAULT_KEEP = 30;

// backup_keep as a keep count: a whole number raised to at least 1; DEFAULT_KEEP when empty or
// not a whole number.
int keep_count(const std::map<std::string, std::string>& settings);
// backup_history: on unless it is exactly "0".
bool history_on(const std::map<std::string, std::string>& settings);

// Makes one encrypted backup of the database at `db_path` (with the extra backup passphrase when
// one is set; one that won't open is the failed "encryption" outcome and the backup is made
// without it), saves it crash-safely in the local folder and uploads it to the server, each when
// turned on, and prunes each by the keep rule after its copy is in place. A destination that
// fails says so in its own outcome. Logs one backup_log row per outcome with `reason`, then sets
// backup_last_at (the clock's local time), backup_last_status, backup_last_message and, when the
// local folder or the server took it, backup_last_success_at. `now` dates the file and the keep
// rule (the clock when not given). Throws (BackupError and others) when the backup itself can't
// be made, having logged and set nothing. Must not be called inside a transaction: the snapshot
// reads the database file on a connection of its own.
RunResult run_backup(db::Connection& conn, const std::string& db_path,
                     const std::string& reason = "manual",
                     std::optional<std::chrono::system_clock::time_point> now = std::nullopt);

} // namespace tw::backup

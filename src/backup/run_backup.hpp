// One backup to every destination the Backup settings turn on, with its outcome kept in
// backup_log and the backup_last_* settings the Dashboard reads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace tw::backup {

// One destination's outcome: "local" (the local backup folder), "server" or "none".
struct DestinationResult {
    std::string destination;
    bool ok = false;
    std::string message;
};

struct RunResult {
    bool ok = false; // every destination took the backup
    std::string file_name;
    std::vector<DestinationResult> results; // the local folder first, then the server
};

// The message of the only result when every destination is turned off.
extern const char* const NO_DESTINATION;

// Makes one encrypted backup of the database at `db_path` (with the extra backup passphrase when
// one is set and opens) and saves it crash-safely to each destination turned on; a destination
// that fails says so in its own result. Records each result in backup_log with `reason` and sets
// backup_last_at (`now`, "YYYY-MM-DD HH:MM:SS" local, else the clock), backup_last_status,
// backup_last_message and, when every destination took it, backup_last_success_at. Throws
// (BackupError and others) when the backup itself can't be made. Must not be called inside a
// transaction: the snapshot reads the database file on a connection of its own.
RunResult run_backup(db::Connection& conn, const std::string& db_path, const std::string& reason,
                     const std::optional<std::string>& now = std::nullopt);

} // namespace tw::backup

// Backups of the whole encrypted database: the backup file (a zip with an encrypted payload and a
// manifest that carries a copy of the key file), opening and checking one with any credential,
// staging its database for a restore, and restoring it into a new, empty installation.
// A backup holds the database and the key file only: the office network's certificates and keys
// beside them stay out, since the authority's key would let whoever holds a copy vouch for sites
// to every office computer (the listener makes new ones after a restore).
#pragma once

#include "core/errors.hpp"
#include "core/scratch_file.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::db {
class Connection;
}

namespace tw::backup {

using json = nlohmann::ordered_json;

// A backup or restore failure the user can act on; its sentence is shown unchanged.
class BackupError : public UserError {
public:
    using UserError::UserError;
};
// The backup opens only with a credential that was not given.
class NeedsCredentials : public BackupError {
public:
    using BackupError::BackupError;
};
// Credentials were given and none of them opens the backup.
class WrongCredentials : public BackupError {
public:
    using BackupError::BackupError;
};
// An SFTP server's key is not trusted yet; nothing, the password included, was sent.
class UnknownHostKey : public BackupError {
public:
    using BackupError::BackupError;
};

inline constexpr int FORMAT = 2;
inline constexpr int LEGACY_FORMAT = 1;
inline constexpr const char* PREFIX = "Tallyworth-backup-";
inline constexpr const char* OLD_PREFIX = "Ledgerbay-backup-";
inline constexpr const char* SAFETY_PREFIX = "Tallyworth-before-restore-";
inline constexpr const char* OLD_SAFETY_PREFIX = "Ledgerbay-before-restore-";
inline constexpr const char* DELETE_PREFIX = "before-deleting-company-";
inline constexpr const char* MANIFEST_APP = "Ledger Bay";
inline const std::vector<std::string> MANIFEST_APPS = {"Ledger Bay", "Tallyworth"};
inline constexpr const char* DEFAULT_FOLDER = "Tallyworth Backups";
inline constexpr const char* OLD_DEFAULT_FOLDER = "Ledgerbay Backups";
inline constexpr int TIMEOUT = 30;
inline constexpr int HISTORY_WEEKS = 52;
inline constexpr int HISTORY_MONTHS = 84;
// Bound into every payload's associated data; changing it makes every backup unreadable.
inline constexpr std::string_view AAD = "tallyworth.backup.aad2";
// The sentences of a backup file that is not whole, in either format.
inline constexpr const char* DAMAGED = "Checksum mismatch: the backup file is damaged.";
inline constexpr const char* FAILED_CHECK =
    "The database inside the backup failed its integrity check.";
// The largest member read from a backup into memory (a payload or a database).
inline constexpr std::uint64_t MAX_MEMBER = std::uint64_t(2) << 30;

// A backup file made in memory.
struct Built {
    std::string file_name;
    std::string bytes;
    json manifest;
};

// A backup file to read: bytes in memory, or a file read a part at a time where it lies (an
// upload waiting on the disk, a file of the backup folder), so a large backup is never held whole.
struct Source {
    std::string_view bytes;
    std::string file; // when given, the backup is this file and `bytes` is unused

    Source(std::string_view b) : bytes(b) {}
    Source(const std::string& b) : bytes(b) {}
    Source(const char* b) : bytes(b) {}
    static Source of_file(std::string path);
    // The backup's size in bytes (0 when its file can't be read).
    std::uint64_t size() const;
};

// An opened backup: its manifest, its database and, for format 2, the backup's data key. An old
// backup's database is in clear, so it is held in memory (`db`) and never written to a disk;
// a current one's is still encrypted under `dk`, and waits in an unnamed scratch file
// (`db_file`), which a stop leaves nothing of.
struct Opened {
    json manifest;
    std::string db;
    std::optional<std::string> dk;
    bool legacy = false;
    std::optional<std::string> legacy_key;
    std::optional<ScratchFile> db_file;
};

// Key derivations, snapshot and scratch files.
// The key that seals a backup's own key: HKDF-SHA256 of the data key with the wrap label.
std::string bk_kek(std::string_view dk);
// The key that seals the data key under a backup passphrase: scrypt(N=2^log_n, r=8, p=1).
std::string pp_kek(std::string_view passphrase, std::string_view salt, int log_n = 15);
// A consistent copy of the live database, still encrypted with `dk`, as bytes.
std::string snapshot(const std::string& db_path, std::string_view dk);
// How long an online copy waits in all for another connection's write to end before it gives up.
inline constexpr std::chrono::seconds BUSY_BOUND{60};
// The sentences of a copy that gave up waiting, for a backup and for a restore.
inline constexpr const char* BUSY_BACKUP =
    "The data stayed busy for a minute, so no backup was made; try again.";
inline constexpr const char* BUSY_RESTORE =
    "The data stayed busy for a minute, so nothing was restored.";
// Copies every page of `src` into `dst` with the engine's online backup, in one step. Another
// connection's write only delays it; when the copy still can't go on after BUSY_BOUND in all, a
// BackupError with `busy` (BUSY_BACKUP or BUSY_RESTORE), nothing copied.
void copy_pages(db::Connection& src, db::Connection& dst, std::string_view busy);
// The folder beside the database that holds the scratch copies of its encrypted pages, open to
// its owner alone (0700); a stop leaves them there, never in the system's temporary folder.
inline constexpr const char* SCRATCH_DIR = "scratch";
std::string scratch_dir(const std::string& db_path);
// At start: makes the database's scratch folder (0700), removes what a stop left in it and uses
// it for every scratch copy after; answers how many leftovers were removed.
int open_scratch(const std::string& db_path);
// A fresh scratch path "lb-<random>.db" in the scratch folder opened at start (the system's
// temporary folder only before any was); nothing exists there.
std::string tmp_path();
// A fresh scratch path in the scratch folder of that database.
std::string tmp_path(const std::string& db_path);
// Deletes the file and its -journal, -wal and -shm side files where they exist.
void remove(const std::string& path);

// The backup file.
// Makes a complete backup of the database in memory (no file is written but the snapshot's).
// BackupError when the program is locked, when the key file is not that of the data key (a
// re-key meanwhile), or when the database is too large for a backup to hold.
Built build(const std::string& db_path, std::optional<std::string_view> passphrase = std::nullopt,
            std::optional<std::chrono::system_clock::time_point> now = std::nullopt,
            std::optional<std::string> dk = std::nullopt);
// Writes a built backup into `folder` under its own name, or with "-2", "-3", ... before ".zip"
// when that name is taken, crash-safely through "<name>.part" (a stop leaves that behind, and
// the first unlock after it removes it: backup::remove_unfinished); answers the path written.
std::string save_file(const Built& built, const std::string& folder);
// The screened manifest of a backup file; BackupError when it is not one this program can open.
json read_manifest(const Source& backup);
// A version text as up to three whole numbers; empty when a kept part is not a number.
std::vector<std::int64_t> vtuple(const json& version);
// BackupError when the backup was made by a newer program.
void refuse_newer(const json& manifest);
// The data key a format-2 backup was made with, from whichever credential opens it.
std::string backup_dk(const json& manifest, std::optional<std::string_view> dk = std::nullopt,
                      std::optional<std::string_view> password = std::nullopt,
                      std::optional<std::string_view> recovery = std::nullopt,
                      std::optional<std::string_view> passphrase = std::nullopt);
// A sealed value {nonce, wrapped} of the secret under the key with the label as associated data.
json seal(std::string_view kek, std::string_view secret, std::string_view label);
// The secret of a sealed value, or nothing when it does not open.
std::optional<std::string> open_seal(std::string_view kek, const json& sealed,
                                     std::string_view label);
// Lower-case hexadecimal SHA-256.
std::string sha(std::string_view bytes);
// BackupError unless the image opens with `dk`, passes its integrity check and has `companies`.
void integrity(std::string_view image, std::string_view dk);
// The same check of a database file where it lies, or of an unnamed scratch file.
void integrity_file(const std::string& path, std::string_view dk);
void integrity(const ScratchFile& file, std::string_view dk);

// Opening and staging.
// Verifies and unpacks a backup of either format a part at a time, so memory stays small whatever
// its size: a current backup's database (encrypted) goes to a scratch file as it is decrypted
// and hashed; an old one's, in clear, is held in memory and never written.
Opened open_backup(const Source& backup, std::optional<std::string_view> passphrase = std::nullopt,
                   std::optional<std::string_view> password = std::nullopt,
                   std::optional<std::string_view> recovery = std::nullopt,
                   std::optional<std::string_view> dk = std::nullopt);
// A scratch database file holding the backup's database under `dk`; the caller removes it.
std::string staged_db(const Opened& opened, std::string_view dk);

// Restore.
// First start on a new computer: installs the backup's database and key file into an empty
// installation and keeps its data key in memory, and notes the restore (backup/restored);
// answers the manifest. The marker
// "<db>.restore-pending" is on the disk while it installs, so that whatever a stop leaves before
// the key file is in place is removed at the next start (protect::undo_unfinished_restore).
json restore_new_install(const std::string& db_path, const Source& backup,
                         std::optional<std::string> password = std::nullopt,
                         std::optional<std::string> recovery = std::nullopt,
                         std::optional<std::string> new_password = std::nullopt);

namespace testing {
// Makes the next new-install restore fail right after the numbered install step (0: never):
// 1 marker, 2 part file written, 3 in place, 4 key file, 5 key in memory, 6 new password,
// 7 schema.
void stop_after(int step);
// Makes the process kill itself (SIGKILL) right after that step instead, as a power cut would
// stop it; only for a child process made to be killed.
void kill_after(int step);
// Runs `hook` at each named step of making a backup ("key taken", "key file read"), to put a
// change of the key between them (nothing: no hook).
void on_build_step(std::function<void(std::string_view step)> hook);
// The largest payload a backup may have (0: MAX_MEMBER), to refuse a large database cheaply.
void largest_payload(std::uint64_t bytes);
// Another bound than BUSY_BOUND for copy_pages (zero: BUSY_BOUND again), so a test sees it run out.
void busy_bound(std::chrono::milliseconds bound);
} // namespace testing

} // namespace tw::backup

// Restoring a backup into the running program: the backup's data takes the place of all data
// (every company at once) under this installation's own data key, so the current passwords and
// Recovery Key keep opening it; a complete safety backup of the current data is on the disk first.
#pragma once

#include "backup/backup.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tw::backup {

struct Restored {
    json manifest;           // the opened backup's manifest (the page shows its created_at)
    std::string safety_file; // full path of the safety backup of the data as it was
};

// Runs `work` with every other user of the database held off: no request, background step or
// second restore reads or commits until `work` returns. The frame gives its process-wide gate
// (web::restore_gate::exclusive); without one, work runs as it is (a single-user test).
using Exclusive = std::function<void(const std::function<void()>& work)>;

// Replaces the data of the database at `conn_path` with the backup's. In order: the live key
// (BackupError "Sign in before restoring a backup." when locked), open_backup with the
// credentials (its BackupError, NeedsCredentials or WrongCredentials unchanged; a backup made
// here before a new Recovery Key, as the key file shows it, gets a NeedsCredentials that says
// which credentials open it);
// then, holding `exclusive` and this process's writer gate of the file: settings and folder, the
// saved passphrase (one that doesn't open is left out), the safety backup SAFETY_PREFIX + stamp
// + ".zip" ("-2", "-3" ... when the name is taken) written crash-safely through save_file, the
// backup staged under the live key, the staged database copied into the live file in place by
// the engine's online backup (the live file is never moved or truncated, and the key file is
// never touched), the schema brought up to date and the restore noted (backup/restored: the last
// backup is the restored one, and the Backup page asks about its folder and server). The staging
// file is removed on every path. Nothing is written before the safety backup is whole on the disk.
// BackupError BUSY_RESTORE when the data stays busy past the bound.
Restored restore(const std::string& conn_path, const Source& backup,
                 std::optional<std::string> passphrase = std::nullopt,
                 std::optional<std::string> password = std::nullopt,
                 std::optional<std::string> recovery = std::nullopt,
                 const Exclusive& exclusive = nullptr);

namespace testing {
// Runs `hook` at each named point of a restore into the running program, in order: "held" (the
// gates are held), "safety written", "staged", "copying" (after each part of the copy, only
// while copy_in_parts is set), "copied", "schema"; nothing: no hook. A hook that throws stops
// the restore there, as a failure would; one that raises SIGKILL stops the process there.
void on_restore_step(std::function<void(std::string_view step)> hook);
// Copies the staged database into the live one `pages` pages at a time (0: all in one step),
// so a test can stop the process in the middle of the copy.
void copy_in_parts(int pages);
} // namespace testing

} // namespace tw::backup

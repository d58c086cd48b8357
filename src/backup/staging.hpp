// Uploaded backups that wait for a restore confirmation: the folder they wait in, their sealing
// while they wait and their clean-up, which signing out and Quit run.
#pragma once

#include "backup/backup.hpp"
#include "core/scratch_file.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tw::backup {

// The folder next to the database where uploaded backups wait for the restore confirmation.
inline constexpr const char* STAGING_FOLDER = "restore_staging";

// Writes a backup file that waits for its confirmation to `path`, crash-safely and open to its
// owner alone, sealed (AES-256-GCM, in parts, bound to `token`) under a key derived from the data
// key: an older backup holds its database in clear, and no database is ever on the disk in clear.
// The backup is read a part at a time: memory holds a part, never the file.
void stage(const std::string& path, const Source& backup, std::string_view dk,
           std::string_view token);
// The backup file a stage() wrote at `sealed_path`, opened a part at a time into an unnamed
// scratch file of `folder` (gone with its holder), or nothing when it doesn't open under this
// data key and token (a new Recovery Key made meanwhile, another token's file, a damaged or
// cut-short file). std::system_error when a file can't be read or written.
std::optional<ScratchFile> unstage(const std::string& sealed_path, std::string_view dk,
                                   std::string_view token, const std::string& folder);

// The name a staged backup of `token` is counted under with everything kept between pages
// (core/staged_bytes).
std::string staged_id(std::string_view token);

// Overwrites with random bytes and deletes every file in the staging folder; never fails.
void purge_staging(const std::string& db_path);

} // namespace tw::backup

// Uploaded backups that wait for a restore confirmation: the folder they wait in, their sealing
// while they wait and their clean-up, which signing out and Quit run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::backup {

// The folder next to the database where uploaded backups wait for the restore confirmation.
inline constexpr const char* STAGING_FOLDER = "restore_staging";

// Writes a backup file that waits for its confirmation to `path`, crash-safely and open to its
// owner alone, sealed (AES-256-GCM, in parts, bound to `token`) under a key derived from the data
// key: an older backup holds its database in clear, and no database is ever on the disk in clear.
void stage(const std::string& path, std::string_view bytes, std::string_view dk,
           std::string_view token);
// The backup file a stage() wrote, or nothing when it doesn't open under this data key and token
// (a new Recovery Key made meanwhile, another token's file, a damaged or cut-short file).
std::optional<std::string> unstage(std::string_view sealed, std::string_view dk,
                                   std::string_view token);

// Overwrites with random bytes and deletes every file in the staging folder; never fails.
void purge_staging(const std::string& db_path);

} // namespace tw::backup

// Uploaded backups that wait for a restore confirmation: the folder they wait in and their
// clean-up, which signing out and Quit run.
#pragma once

#include <string>

namespace tw::backup {

// The folder next to the database where uploaded backups wait for the restore confirmation.
inline constexpr const char* STAGING_FOLDER = "restore_staging";

// Overwrites with random bytes and deletes every file in the staging folder; never fails.
void purge_staging(const std::string& db_path);

} // namespace tw::backup

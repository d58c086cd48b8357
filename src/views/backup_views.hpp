// The Backup page's module. For now only the clean-up of uploaded backups that wait for a
// restore confirmation, which signing out and Quit run.
#pragma once

#include <string>

namespace tw::views::backup_views {

// The folder next to the database where uploaded backups wait for the restore confirmation.
inline constexpr const char* STAGING_FOLDER = "restore_staging";

// Overwrites with random bytes and deletes every file in the staging folder; never fails.
void purge_staging(const std::string& db_path);

} // namespace tw::views::backup_views

// The owner's two restore steps: a backup fetched, checked and staged under a random token with
// a confirmation page of what it holds, then restored after the tick box and the current
// password. Staged copies wait at most an hour in the data folder's staging folder, sealed under
// the data key (backup::stage), since an older backup holds its database in clear.
#pragma once

#include <filesystem>
#include <string>

#include "web/request.hpp"

namespace tw::views::backup_views {

using json = nlohmann::ordered_json;

// A staged copy older than this is deleted at the next look into the folder.
inline constexpr int STAGED_SECONDS = 3600;
// Hex characters of a token (12 random bytes).
inline constexpr std::size_t TOKEN_LENGTH = 24;

inline constexpr const char* EXPIRED = "The restore request expired. Choose the backup again.";
inline constexpr const char* TICK_TO_CONFIRM =
    "Tick the box to confirm that the current data will be replaced.";
inline constexpr const char* WRONG_CURRENT =
    "Your current password is not right, so nothing was restored.";
// A confirmation sent again (a double click, a second window) after its backup was restored.
inline constexpr const char* JUST_RESTORED =
    "This backup was just restored, so it was not restored a second time.";
// The same, while the first confirmation's restore hasn't ended yet.
inline constexpr const char* STILL_RESTORING =
    "This backup is being restored from another window; it is not restored twice.";

// The staging folder beside the database (made when missing), its hour-old copies deleted.
std::filesystem::path staging_dir(const std::string& db_path);
// Whether a server file name may be fetched for a restore: a ".zip" name without a folder.
bool restorable_server_name(const std::string& name);
// Whether the backup's manifest says it was made under the data key held now for `db_path`.
bool same_key(const json& manifest, const std::string& db_path);

// The restore part of the Backup page: the upload form, the folder's backups to pick from and
// the server's when listed (`remote_list` null otherwise).
json restore_choices(web::Request& rq, const std::string& folder, const json& remote_list);

// POST /backup/restore and /backup/restore/confirm.
web::Response restore_start(web::Request& rq);
web::Response restore_confirm(web::Request& rq);

} // namespace tw::views::backup_views

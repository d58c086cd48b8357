// Which of a folder's backups stay (the keep rule), pruning the rest from the local folder and
// from the server after a backup run, and the local folder's backups as the pages list them.
#pragma once

#include "backup/remote.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tw::backup {

// The names to keep of `names`: only the program's own backups (is_backup_name) are ever in it.
// The newest `keep` of them (every one when `keep` is 0 or less); with `history` also the newest
// of each Monday-to-Sunday week since 364 days before `now` and of each of the HISTORY_MONTHS
// calendar months up to `now`'s, and every one whose name holds no real date and time. `now` is
// local time, the clock's when not given.
std::set<std::string> keep_names(const std::vector<std::string>& names, int keep,
                                 bool history = false,
                                 std::optional<std::chrono::local_seconds> now = std::nullopt);

// Deletes from `folder` every backup the keep rule doesn't keep; answers the deleted names,
// oldest first. A missing folder prunes nothing; a listing or delete error reaches the caller,
// what went before it staying deleted.
std::vector<std::string> prune_local(const std::string& folder, int keep, bool history = false,
                                     std::optional<std::chrono::local_seconds> now = std::nullopt);

// The same on the server, through list() and remove_file(); the destination's errors reach the
// caller as it raised them.
std::vector<std::string> prune_remote(const Remote& remote, int keep, bool history = false,
                                      std::optional<std::chrono::local_seconds> now = std::nullopt);
// The same within a session, over the connection it already holds.
std::vector<std::string> prune_remote(Session& session, int keep, bool history = false,
                                      std::optional<std::chrono::local_seconds> now = std::nullopt);

// One backup file of the local folder as the pages show it.
struct LocalFile {
    std::string name;
    std::uintmax_t size = 0;
    std::string modified; // local time, "YYYY-MM-DD HH:MM"
};

// The regular backups, the safety backups of restores and those made before deleting a company
// in `folder`, newest first by the time in their names; empty when the folder is missing.
std::vector<LocalFile> list_local(const std::string& folder);

} // namespace tw::backup

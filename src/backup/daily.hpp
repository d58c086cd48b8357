// The daily backup: made at the first unlock after the program starts, unless a backup already
// succeeded that day.
#pragma once

#include <optional>
#include <string>

#include "backup/run_backup.hpp"
#include "core/dates.hpp"

namespace tw::backup {

// On a connection of its own to `db_path` (closed again whatever happens): nothing when
// backup_auto_daily isn't "1" or backup_last_success_at is dated `today` (the local date when not
// given); else a backup run with the reason "daily" and its result. Errors (locked, the backup
// can't be made) reach the caller.
std::optional<RunResult> maybe_daily(const std::string& db_path,
                                     std::optional<dates::Date> today = std::nullopt);

} // namespace tw::backup

// Backup file names: which names are the program's own backups, the stamp they sort by, and
// when each was made, read from the name alone.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::backup {

// Whether the whole name is "Tallyworth-backup-" or "Ledgerbay-backup-", 8 digits, "-",
// 6 digits, optionally "-" and digits, then ".zip" (letter case counts).
bool is_backup_name(std::string_view name);
// The text after the first "-backup-", so backups of either product name sort together by
// when they were made; the whole name when it holds none.
std::string stamp(std::string_view name);
// The program's own backups among the names, oldest first by (stamp, name) as text.
std::vector<std::string> ours(const std::vector<std::string>& names);
// When the backup was made (local time, no time zone): the stamp's first 15 characters as
// YYYYMMDD-HHMMSS; nothing when they aren't a real date and time.
std::optional<std::chrono::local_seconds> when(std::string_view name);

} // namespace tw::backup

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
// Sorts backup names in the order they were made: by the stamp's date and time, then by the
// number a later backup of the same second gets ("-2", "-3", ... after the plain name), then
// by name; a stamp that holds no date and time sorts as text.
bool made_before(std::string_view a, std::string_view b);
// The program's own backups among the names, oldest first (`made_before`).
std::vector<std::string> ours(const std::vector<std::string>& names);
// The names, newest first (`made_before`).
std::vector<std::string> newest_first(std::vector<std::string> names);
// When the backup was made (local time, no time zone): the stamp's first 15 characters as
// YYYYMMDD-HHMMSS; nothing when they aren't a real date and time.
std::optional<std::chrono::local_seconds> when(std::string_view name);

} // namespace tw::backup

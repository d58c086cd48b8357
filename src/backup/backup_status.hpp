// The one-line state of the backups for the Dashboard: the last one failed, none yet, none for a
// week, or when the last one was made.
#pragma once

#include <ctime>
#include <map>
#include <string>

#include "core/local_time.hpp"

namespace tw::backup {

struct Status {
    std::string level; // "ok" or "warning"
    std::string message;
};

// From the backup settings (`backup_last_status`, `backup_last_at`, `backup_last_message`,
// `backup_last_success_at`) as of `now`, the local wall clock: the age of the last success is
// the difference of the two clock readings, whatever a change of summer time did between them.
// The times in the message are shown as every moment is, their dates in `form`.
Status status(const std::map<std::string, std::string>& settings, local_time::WallTime now,
              local_time::DateForm form = local_time::DateForm::us);
// The same as of a moment, read on this thread's local clock.
Status status(const std::map<std::string, std::string>& settings, std::time_t now,
              local_time::DateForm form = local_time::DateForm::us);

} // namespace tw::backup

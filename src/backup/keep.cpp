#include "backup/keep.hpp"

#include "backup/backup.hpp"

namespace tw::backup {

std::set<std::string> keep_names(const std::vector<std::string>&, int, bool,
                                 std::optional<std::chrono::local_seconds>) {
    throw BackupError("Keeping backups is not ready yet.");
}

std::vector<std::string> prune_local(const std::string&, int, bool,
                                     std::optional<std::chrono::local_seconds>) {
    throw BackupError("Keeping backups is not ready yet.");
}

std::vector<std::string> prune_remote(const Remote&, int, bool,
                                      std::optional<std::chrono::local_seconds>) {
    throw BackupError("Keeping backups is not ready yet.");
}

std::vector<LocalFile> list_local(const std::string&) {
    throw BackupError("Keeping backups is not ready yet.");
}

} // namespace tw::backup

#include "backup/restore.hpp"

#include <stdexcept>

namespace tw::backup {

Restored restore(const std::string&, std::string_view, std::optional<std::string>,
                 std::optional<std::string>, std::optional<std::string>, const Exclusive&) {
    throw BackupError("Restoring into the running program is not available in this version.");
}

namespace testing {
void on_restore_step(std::function<void(std::string_view)>) {}
void copy_in_parts(int) {}
} // namespace testing

} // namespace tw::backup

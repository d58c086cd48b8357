// Stand-in folder values until the launcher's own definitions arrive.
#include "store/db.hpp"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace tw::db {
namespace {
std::mutex folder_mutex;
std::string& data_folder() {
    static std::string folder = [] {
        const char* env = std::getenv("PAYROLL_DATA_DIR");
        return std::string(env && *env ? env : std::filesystem::current_path().string());
    }();
    return folder;
}
}  // namespace

const char* const MISSING_SQLCIPHER =
    "The encryption package SQLCipher is missing. Close this window and start Tallyworth with "
    "run.bat (Windows) or run.sh (Mac/Linux) so it can install it. Supported on Debian 12.";

bool sqlc_available() { return true; }

std::string base_dir() { return std::filesystem::current_path().string(); }
std::string tax_table_dir() { return (std::filesystem::path(base_dir()) / "tax_tables").string(); }

std::string data_dir() {
    std::lock_guard lock(folder_mutex);
    return data_folder();
}

std::string default_db() { return (std::filesystem::path(data_dir()) / "payroll.db").string(); }

void set_data_dir(const std::string& folder) {
    std::lock_guard lock(folder_mutex);
    data_folder() = folder;
}

}  // namespace tw::db

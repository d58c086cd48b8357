// The database layer's folder values and its engine check.
#include <mutex>
#include <optional>
#include <string>

#include "core/lexical_path.hpp"
#include "platform/paths.hpp"
#include "store/db.hpp"

namespace tw::db {
namespace {

std::mutex folders_mutex;
std::optional<std::string> data_dir_value;
std::optional<std::string> default_db_value;

// DATA_DIR and DEFAULT_DB take the paths module's answer once, when first asked.
void load_folders(std::unique_lock<std::mutex>&) {
    if (data_dir_value)
        return;
    data_dir_value = paths::data_dir();
    default_db_value = lexical_path::join(*data_dir_value, "payroll.db");
}

bool engine_present() {
    // Before the engine starts: without its memory statistics every allocation of every
    // connection would pass one process-wide lock, which makes parallel requests queue.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(":memory:", &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(handle);
        return false;
    }
    bool present = false;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, "PRAGMA cipher_version", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* v = sqlite3_column_text(stmt, 0);
        present = v && *v;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return present;
}

} // namespace

const char* const MISSING_SQLCIPHER =
    "The database encryption package (SQLCipher) is not installed, so Tallyworth can't open your "
    "data. Close this window and start Tallyworth with ./run so it can install it. ./run supports "
    "Debian 12 with SQLCipher 3.4 or later and OpenSSL 3 (libsqlcipher0 and libssl3).";

bool sqlc_available() {
    static const bool present = engine_present();
    return present;
}

std::string base_dir() {
    return paths::resource_dir();
}

std::string tax_table_dir() {
    return lexical_path::join(base_dir(), "tax_tables");
}

std::string data_dir() {
    std::unique_lock lock(folders_mutex);
    load_folders(lock);
    return *data_dir_value;
}

std::string default_db() {
    std::unique_lock lock(folders_mutex);
    load_folders(lock);
    return *default_db_value;
}

void set_data_dir(const std::string& folder) {
    std::unique_lock lock(folders_mutex);
    data_dir_value = folder;
    default_db_value = lexical_path::join(folder, "payroll.db");
}

} // namespace tw::db

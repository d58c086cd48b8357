#include "backup/daily.hpp"

#include "store/db.hpp"

namespace tw::backup {

std::optional<RunResult> maybe_daily(const std::string& db_path, std::optional<dates::Date> today) {
    db::Connection conn = db::connect(db_path);
    const auto settings = db::all_settings(conn);
    const auto setting = [&](const char* key) {
        const auto it = settings.find(key);
        return it == settings.end() ? std::string() : it->second;
    };
    if (setting("backup_auto_daily") != "1")
        return std::nullopt;
    // Only a success counts: a day whose runs all failed is tried again.
    const std::string day = dates::iso(today.value_or(dates::local_today()));
    if (setting("backup_last_success_at").substr(0, 10) == day)
        return std::nullopt;
    return run_backup(conn, db_path, "daily");
}

} // namespace tw::backup

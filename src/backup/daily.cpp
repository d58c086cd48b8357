#include "backup/daily.hpp"

#include "store/db.hpp"
#include "store/schema_gate.hpp"

namespace tw::backup {

std::optional<RunResult> maybe_daily(const std::string& db_path, std::optional<dates::Date> today) {
    // Read once any schema being made is whole (the first unlock makes it).
    std::optional<db::schema_gate::Reading> reading(std::in_place);
    db::Connection conn = db::connect(db_path);
    const auto settings = db::all_settings(conn);
    reading.reset();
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

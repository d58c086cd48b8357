#include "backup/backup_status.hpp"

#include <fmt/format.h>

#include <chrono>

#include "core/text.hpp"

namespace tw::backup {

namespace {

std::string setting(const std::map<std::string, std::string>& s, const std::string& key) {
    const auto it = s.find(key);
    return it == s.end() ? std::string() : it->second;
}

} // namespace

Status status(const std::map<std::string, std::string>& settings, local_time::WallTime now) {
    if (setting(settings, "backup_last_status") == "failed")
        return {"warning",
                fmt::format("The last backup ({}) failed: {}", setting(settings, "backup_last_at"),
                            text::truncate(setting(settings, "backup_last_message"), 200))};
    const std::string last = setting(settings, "backup_last_success_at");
    if (last.empty())
        return {"warning", "No backup has been made yet."};
    // Both are wall-clock readings: their fields are compared as they stand.
    const auto when = local_time::wall_time(last);
    const std::chrono::seconds age = when ? now - *when : std::chrono::days(999);
    if (age > std::chrono::days(7))
        return {"warning", fmt::format("No backup in the last 7 days (last one {}).", last)};
    return {"ok", fmt::format("Last backup {}.", last)};
}

Status status(const std::map<std::string, std::string>& settings, std::time_t now) {
    const auto wall = local_time::wall_time(local_time::at(now, "%Y-%m-%dT%H:%M:%S"));
    return status(settings, wall.value_or(local_time::wall_now()));
}

} // namespace tw::backup

/*
 * Turns the stored backup settings into a level and one sentence. The checks run in a fixed order
 * and the first that applies answers: a failed last run warns even when an earlier success is
 * recent, then no success at all, then one older than seven days, and only what remains is ok. The
 * overload taking a moment converts it to a wall-clock reading and leaves the decision to the
 * other.
 */
#include "backup/backup_status.hpp"

#include <fmt/format.h>

#include <chrono>

#include "core/text.hpp"

namespace tw::backup {

namespace {

// A missing key reads as empty text, so the checks below treat an absent setting and a blank one
// alike.
std::string setting(const std::map<std::string, std::string>& s, const std::string& key) {
    const auto it = s.find(key);
    return it == s.end() ? std::string() : it->second;
}

} // namespace

Status status(const std::map<std::string, std::string>& settings, local_time::WallTime now,
              local_time::DateForm form) {
    if (setting(settings, "backup_last_status") == "failed")
        return {
            "warning",
            fmt::format("The last backup ({}) failed: {}",
                        local_time::shown_local_stamp(setting(settings, "backup_last_at"), form),
                        text::truncate(setting(settings, "backup_last_message"), 200))};
    const std::string last = setting(settings, "backup_last_success_at");
    if (last.empty())
        return {"warning", "No backup has been made yet."};
    // Compared as wall-clock readings of this clock: a stamp written with its offset (on another
    // company's clock, perhaps) is first read as this clock's reading of that moment.
    auto when = local_time::wall_time(last);
    if (!when)
        if (const auto moment = local_time::local_moment(last))
            when = local_time::wall_time(local_time::at(*moment, "%Y-%m-%dT%H:%M:%S"));
    // A stamp that neither reading understands counts as 999 days old, so it ends in the warning
    // instead of passing as recent. An age of exactly 7 days is still ok.
    const std::chrono::seconds age = when ? now - *when : std::chrono::days(999);
    const std::string shown = local_time::shown_local_stamp(last, form);
    if (age > std::chrono::days(7))
        return {"warning", fmt::format("No backup in the last 7 days (last one {}).", shown)};
    return {"ok", fmt::format("Last backup {}.", shown)};
}

Status status(const std::map<std::string, std::string>& settings, std::time_t now,
              local_time::DateForm form) {
    const auto wall = local_time::wall_time(local_time::at(now, "%Y-%m-%dT%H:%M:%S"));
    return status(settings, wall.value_or(local_time::wall_now()), form);
}

} // namespace tw::backup

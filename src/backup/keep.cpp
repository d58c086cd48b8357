#include "backup/keep.hpp"

#include "backup/backup.hpp"
#include "backup/names.hpp"
#include "core/local_time.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

namespace tw::backup {

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

local_seconds local_now() {
    // The wall clock's fields, as the names write them.
    return local_seconds{local_time::wall_now().time_since_epoch()};
}

// The names of the folder's entries that may be backups (no folders); none for a missing folder.
std::vector<std::string> entry_names(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::is_directory(folder))
        return names;
    for (const auto& e : fs::directory_iterator(folder))
        if (!e.is_directory())
            names.push_back(e.path().filename().string());
    return names;
}

// The backups among `names` the rule doesn't keep, oldest first.
std::vector<std::string> removable(const std::vector<std::string>& names, int keep, bool history,
                                   std::optional<local_seconds> now) {
    const std::set<std::string> kept = keep_names(names, keep, history, now);
    std::vector<std::string> out;
    for (auto& n : ours(names))
        if (!kept.contains(n))
            out.push_back(std::move(n));
    return out;
}

std::string replaced_all(std::string s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

} // namespace

std::set<std::string> keep_names(const std::vector<std::string>& names, int keep, bool history,
                                 std::optional<local_seconds> now) {
    // A name without a real date and time can't be called old by any rule, so it always stays;
    // it takes no place among the newest `keep` either, which would push out a real backup.
    std::vector<std::pair<local_seconds, std::string>> dated;
    std::set<std::string> kept;
    for (auto& name : ours(names)) {
        if (const auto made = when(name))
            dated.emplace_back(*made, std::move(name));
        else
            kept.insert(std::move(name));
    }
    const std::size_t first =
        keep > 0 && std::size_t(keep) < dated.size() ? dated.size() - std::size_t(keep) : 0;
    for (std::size_t i = first; i < dated.size(); ++i)
        kept.insert(dated[i].second);
    if (!history)
        return kept;

    const local_days today = floor<days>(now.value_or(local_now()));
    const local_days week_cut = today - days{7 * HISTORY_WEEKS};
    const year_month_day ymd{today};
    // The first of the month HISTORY_MONTHS - 1 months back: with today's month, HISTORY_MONTHS.
    int y = int(ymd.year());
    int m = int(unsigned(ymd.month())) - (HISTORY_MONTHS - 1);
    while (m <= 0) {
        m += 12;
        --y;
    }
    const local_days month_cut{year{y} / month{unsigned(m)} / day{1}};

    std::map<local_days, std::string> by_week;
    std::map<std::pair<int, unsigned>, std::string> by_month;
    // Oldest first: a later backup takes its week's and its month's place.
    for (const auto& [made, name] : dated) {
        const local_days date = floor<days>(made);
        if (date >= week_cut) {
            const unsigned from_monday = weekday{date}.iso_encoding() - 1;
            by_week[date - days{from_monday}] = name;
        }
        if (date >= month_cut) {
            const year_month_day d{date};
            by_month[{int(d.year()), unsigned(d.month())}] = name;
        }
    }
    for (auto& [week, name] : by_week)
        kept.insert(name);
    for (auto& [month, name] : by_month)
        kept.insert(name);
    return kept;
}

std::vector<std::string> prune_local(const std::string& folder, int keep, bool history,
                                     std::optional<local_seconds> now) {
    const std::vector<std::string> gone = removable(entry_names(folder), keep, history, now);
    for (const auto& name : gone)
        fs::remove(fs::path(folder) / name);
    return gone;
}

std::vector<std::string> prune_remote(Session& session, int keep, bool history,
                                      std::optional<local_seconds> now) {
    const std::vector<std::string> gone = removable(session.list(), keep, history, now);
    for (const auto& name : gone)
        session.remove_file(name);
    return gone;
}

std::vector<std::string> prune_remote(const Remote& remote, int keep, bool history,
                                      std::optional<local_seconds> now) {
    Session session(remote);
    return prune_remote(session, keep, history, now);
}

std::vector<LocalFile> list_local(const std::string& folder) {
    std::vector<LocalFile> out;
    if (!fs::is_directory(folder))
        return out;
    std::vector<std::pair<std::string, std::string>> keyed;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (!name.ends_with(".zip"))
            continue;
        const bool safety = name.starts_with(SAFETY_PREFIX) || name.starts_with(OLD_SAFETY_PREFIX);
        if (!is_backup_name(name) && !safety && !name.starts_with(DELETE_PREFIX))
            continue;
        // Only plain files: a link could show, and hand a restore, a file from elsewhere.
        if (!e.is_regular_file() || e.is_symlink())
            continue;
        // A restore's safety backup sorts by the time in its name among the regular ones.
        keyed.emplace_back(replaced_all(name, "-before-restore-", "-backup-"), name);
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return made_before(b.first, a.first) ||
               (!made_before(a.first, b.first) && a.second > b.second);
    });
    for (const auto& [key, name] : keyed) {
        const fs::path p = fs::path(folder) / name;
        const auto size = fs::file_size(p);
        const auto modified = fs::file_time_type::clock::to_sys(fs::last_write_time(p));
        out.push_back({name, size,
                       local_time::at(system_clock::to_time_t(
                                          time_point_cast<system_clock::duration>(modified)),
                                      "%Y-%m-%d %H:%M")});
    }
    return out;
}

} // namespace tw::backup

#include "backup/names.hpp"

#include <algorithm>

namespace tw::backup {

namespace {

bool digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int number(std::string_view s) {
    int v = 0;
    for (const char c : s)
        v = v * 10 + (c - '0');
    return v;
}

// A name's place in the order backups are made: the stamp's YYYYMMDD-HHMMSS, the number
// save_file gives a name already taken that second (the plain name is the first), then the
// name. Without a date and time the whole stamp stands first and the number is 0.
struct Made {
    std::string when;
    long long nth = 0;
    std::string_view name;
    auto operator<=>(const Made&) const = default;
};

Made made_of(std::string_view name) {
    Made m{stamp(name), 0, name};
    const std::string_view s = m.when;
    if (s.size() < 15 || !digits(s.substr(0, 8)) || s[8] != '-' || !digits(s.substr(9, 6)))
        return m;
    std::string_view rest = s.substr(15);
    if (const auto dot = rest.rfind('.'); dot != std::string_view::npos)
        rest = rest.substr(0, dot);
    if (rest.empty())
        m.nth = 1;
    else if (rest[0] == '-' && digits(rest.substr(1)) && rest.size() <= 10)
        m.nth = number(rest.substr(1));
    else
        return m; // something else follows the time: text order
    m.when.resize(15);
    return m;
}

} // namespace

bool made_before(std::string_view a, std::string_view b) {
    return made_of(a) < made_of(b);
}

bool is_backup_name(std::string_view name) {
    std::string_view rest;
    for (const std::string_view prefix : {"Tallyworth-backup-", "Ledgerbay-backup-"})
        if (name.starts_with(prefix))
            rest = name.substr(prefix.size());
    // "YYYYMMDD-HHMMSS" then ".zip", or "-N...".zip
    if (rest.size() < 19 || !rest.ends_with(".zip"))
        return false;
    if (!digits(rest.substr(0, 8)) || rest[8] != '-' || !digits(rest.substr(9, 6)))
        return false;
    const std::string_view tail = rest.substr(15, rest.size() - 15 - 4);
    return tail.empty() || (tail[0] == '-' && digits(tail.substr(1)));
}

std::string stamp(std::string_view name) {
    const auto at = name.find("-backup-");
    return std::string(at == std::string_view::npos ? name : name.substr(at + 8));
}

std::vector<std::string> ours(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& n : names)
        if (is_backup_name(n))
            out.push_back(n);
    std::stable_sort(out.begin(), out.end(), made_before);
    return out;
}

std::vector<std::string> newest_first(std::vector<std::string> names) {
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return made_before(b, a); });
    return names;
}

std::optional<std::chrono::local_seconds> when(std::string_view name) {
    const std::string s = stamp(name);
    if (s.size() < 15)
        return std::nullopt;
    const std::string_view v(s.data(), 15);
    if (!digits(v.substr(0, 8)) || v[8] != '-' || !digits(v.substr(9, 6)))
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day day{year{number(v.substr(0, 4))}, month{unsigned(number(v.substr(4, 2)))},
                             std::chrono::day{unsigned(number(v.substr(6, 2)))}};
    const int hh = number(v.substr(9, 2)), mm = number(v.substr(11, 2)),
              ss = number(v.substr(13, 2));
    // Year 0 is no calendar date (the years of a date start at 1).
    if (!day.ok() || day.year() < year{1} || hh > 23 || mm > 59 || ss > 59)
        return std::nullopt;
    return local_days{day} + hours{hh} + minutes{mm} + seconds{ss};
}

} // namespace tw::backup

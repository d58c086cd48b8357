#include "backup/backup_status.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <optional>

namespace tw::backup {

namespace {

std::string setting(const std::map<std::string, std::string>& s, const std::string& key) {
    const auto it = s.find(key);
    return it == s.end() ? std::string() : it->second;
}

// A local "YYYY-MM-DD[ HH:MM[:SS]]" stamp (a "T" may stand for the blank), or nothing.
std::optional<std::time_t> read_stamp(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10)
        return std::nullopt;
    if (text.size() > 10) {
        const char sep = text[10];
        int more = 0;
        if ((sep != ' ' && sep != 'T') ||
            std::sscanf(text.c_str() + 11, "%2d:%2d%n", &h, &mi, &more) != 2 || more != 5)
            return std::nullopt;
        std::size_t at = 16;
        if (text.size() > at) {
            int secs = 0;
            if (std::sscanf(text.c_str() + at, ":%2d%n", &s, &secs) != 1 || secs != 3)
                return std::nullopt;
            at += 3;
            // Fractions of a second are allowed and ignored.
            if (text.size() > at && text[at] != '.')
                return std::nullopt;
        }
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) || tm.tm_mday != d)
        return std::nullopt;
    return t;
}

// The first `n` characters of UTF-8 text.
std::string first_chars(const std::string& text, std::size_t n) {
    std::size_t count = 0, i = 0;
    for (; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == n)
                break;
            ++count;
        }
    }
    return text.substr(0, i);
}

} // namespace

Status status(const std::map<std::string, std::string>& settings, std::time_t now) {
    if (setting(settings, "backup_last_status") == "failed")
        return {"warning",
                fmt::format("The last backup ({}) failed: {}", setting(settings, "backup_last_at"),
                            first_chars(setting(settings, "backup_last_message"), 200))};
    const std::string last = setting(settings, "backup_last_success_at");
    if (last.empty())
        return {"warning", "No backup has been made yet."};
    const auto when = read_stamp(last);
    const double age = when ? std::difftime(now, *when) : 999.0 * 86400;
    if (age > 7.0 * 86400)
        return {"warning", fmt::format("No backup in the last 7 days (last one {}).", last)};
    return {"ok", fmt::format("Last backup {}.", last)};
}

} // namespace tw::backup

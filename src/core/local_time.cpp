#include "core/local_time.hpp"

#include <chrono>
#include <ctime>
#include <optional>

namespace tw::local_time {

std::string now(const char* format) {
    return at(std::time(nullptr), format);
}

std::string at(std::time_t moment, const char* format) {
    std::tm tm{};
    localtime_r(&moment, &tm);
    char buf[128];
    std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

std::string from_utc(std::string_view stamp) {
    const auto digits = [&](std::size_t at, std::size_t n, int& out) {
        out = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (stamp[i] < '0' || stamp[i] > '9')
                return false;
            out = out * 10 + (stamp[i] - '0');
        }
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (stamp.size() != 19 || stamp[4] != '-' || stamp[7] != '-' ||
        (stamp[10] != ' ' && stamp[10] != 'T') || stamp[13] != ':' || stamp[16] != ':' ||
        !digits(0, 4, y) || !digits(5, 2, mo) || !digits(8, 2, d) || !digits(11, 2, h) ||
        !digits(14, 2, mi) || !digits(17, 2, s) || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 ||
        mi > 59 || s > 60)
        return std::string(stamp);
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return at(timegm(&tm), "%Y-%m-%d %H:%M:%S");
}

// A stored time as the wall clock read it: "YYYY-MM-DD", then optionally "T" or a blank and
// "HH:MM" or "HH:MM:SS" with a fraction of a second. Anything else (a time zone among it) is no
// time at all.
std::optional<WallTime> wall_time(const std::string& t) {
    auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
        if (at + n > t.size())
            return std::nullopt;
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (t[i] < '0' || t[i] > '9')
                return std::nullopt;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    const auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2);
    if (!y || !mo || !d || t.size() < 10 || t[4] != '-' || t[7] != '-')
        return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(*y),
                                          std::chrono::month(static_cast<unsigned>(*mo)),
                                          std::chrono::day(static_cast<unsigned>(*d))};
    if (!ymd.ok())
        return std::nullopt;
    int h = 0, mi = 0, sec = 0;
    std::size_t at = 10;
    if (t.size() > 10) {
        if ((t[10] != 'T' && t[10] != ' ') || t.size() < 16 || t[13] != ':')
            return std::nullopt;
        const auto hh = digits(11, 2), mm = digits(14, 2);
        if (!hh || !mm || *hh > 23 || *mm > 59)
            return std::nullopt;
        h = *hh;
        mi = *mm;
        at = 16;
        if (t.size() > 16) {
            const auto ss = digits(17, 2);
            if (t[16] != ':' || !ss || *ss > 59)
                return std::nullopt;
            sec = *ss;
            at = 19;
            if (t.size() > 19) {
                if (t[19] != '.' || t.size() == 20)
                    return std::nullopt;
                for (std::size_t i = 20; i < t.size(); ++i)
                    if (t[i] < '0' || t[i] > '9')
                        return std::nullopt;
                at = t.size();
            }
        }
    }
    if (at != t.size())
        return std::nullopt;
    return std::chrono::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) +
           std::chrono::seconds(sec);
}

WallTime wall_now() {
    return wall_time(now("%Y-%m-%dT%H:%M:%S"))
        .value_or(
            std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
}

} // namespace tw::local_time

#include "core/local_time.hpp"

#include <ctime>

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

} // namespace tw::local_time

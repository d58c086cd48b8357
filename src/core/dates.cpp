#include "core/dates.hpp"

#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>

namespace tw::dates {

std::optional<Date> read_date(std::string_view s) {
    if (s.size() != 10)
        return std::nullopt;
    int part[3] = {0, 0, 0};
    for (std::size_t i = 0, p = 0; i < 10; ++i) {
        if (i == 4 || i == 7) {
            if (s[i] != '-')
                return std::nullopt;
            ++p;
        } else if (s[i] >= '0' && s[i] <= '9') {
            part[p] = part[p] * 10 + (s[i] - '0');
        } else {
            return std::nullopt;
        }
    }
    const std::chrono::year_month_day ymd{std::chrono::year{part[0]},
                                          std::chrono::month{static_cast<unsigned>(part[1])},
                                          std::chrono::day{static_cast<unsigned>(part[2])}};
    if (part[0] < 1 || !ymd.ok())
        return std::nullopt;
    return Date(ymd);
}

std::optional<Date> read_typed_date(std::string_view typed) {
    while (!typed.empty() && (typed.front() == ' ' || typed.front() == '\t'))
        typed.remove_prefix(1);
    while (!typed.empty() && (typed.back() == ' ' || typed.back() == '\t'))
        typed.remove_suffix(1);
    const auto d = read_date(typed);
    if (!d)
        return std::nullopt;
    const int year = int(std::chrono::year_month_day(*d).year());
    if (year < FIRST_TYPED_YEAR || year > LAST_TYPED_YEAR)
        return std::nullopt;
    return d;
}

Date parse_date(std::string_view s) {
    if (auto d = read_date(s))
        return *d;
    throw std::invalid_argument("not a YYYY-MM-DD date: " + std::string(s));
}

std::string iso(Date d) {
    const std::chrono::year_month_day ymd{d};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()));
    return buf;
}

Date local_today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return Date(
        std::chrono::year_month_day{std::chrono::year{tm.tm_year + 1900},
                                    std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
                                    std::chrono::day{static_cast<unsigned>(tm.tm_mday)}});
}

int quarter_of(std::string_view iso) {
    if (iso.size() < 7 || iso[5] < '0' || iso[5] > '9' || iso[6] < '0' || iso[6] > '9')
        throw std::invalid_argument("A date without a month: " + std::string(iso));
    const int month = (iso[5] - '0') * 10 + (iso[6] - '0');
    return (month - 1) / 3 + 1;
}

std::pair<Date, Date> month_bounds(int year, int month) {
    if (month < 1 || month > 12)
        throw std::invalid_argument("A month is 1 to 12, not " + std::to_string(month) + ".");
    if (year < 1 || year > 9999)
        throw std::invalid_argument("No calendar dates in the year " + std::to_string(year) + ".");
    using namespace std::chrono;
    const auto ym = std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)};
    return {sys_days{ym / day{1}}, sys_days{ym / std::chrono::last}};
}

std::pair<Date, Date> quarter_bounds(int year, int quarter) {
    if (quarter < 1 || quarter > 4)
        throw std::invalid_argument("A quarter is 1 to 4, not " + std::to_string(quarter) + ".");
    return {month_bounds(year, 3 * quarter - 2).first, month_bounds(year, 3 * quarter).second};
}

} // namespace tw::dates

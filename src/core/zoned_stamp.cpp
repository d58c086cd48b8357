/*
 * Writes a moment as a local wall-clock stamp ending in its UTC offset, and reads such a stamp
 * back into the thread's wall clock. at() does the writing; now() and at_wall() find a moment and
 * pass it on, while wall_clock() goes the other way through local_time. zone_name() stands apart
 * and asks the time zone database.
 */
#include "core/zoned_stamp.hpp"

#include <date/tz.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/clock.hpp"
#include "core/local_time.hpp"

namespace tw::zoned_stamp {

std::string at(std::time_t moment) {
    std::string out = local_time::at(moment, "%Y-%m-%dT%H:%M:%S");
    const auto wall = local_time::wall_time(out);
    if (!wall)
        return out;
    // The local fields less the moment is the offset the clock had then.
    const long long minutes = (wall->time_since_epoch().count() - (long long)moment) / 60;
    // A zone's offset is under a day; anything else is no zone's.
    const int size = int((minutes < 0 ? -minutes : minutes) % (24 * 60));
    char buf[16];
    // At -300 minutes size is 300, which gives "-05:00"; the sign is read from minutes because
    // size no longer has one.
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", minutes < 0 ? '-' : '+', size / 60, size % 60);
    return out + buf;
}

std::string now() {
    return at(clock::seconds_now());
}

std::string at_wall(local_time::WallTime wall) {
    // Floor rounds down rather than toward zero, so a time before 1970 still leaves a time of day
    // from 00:00:00 up.
    const auto day = std::chrono::floor<std::chrono::days>(wall);
    const std::chrono::year_month_day ymd{day};
    const std::chrono::hh_mm_ss hms{wall - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), int(hms.hours().count()),
                  int(hms.minutes().count()), int(hms.seconds().count()));
    const auto moment = local_time::local_moment(buf);
    return moment ? at(*moment) : std::string(buf);
}

std::optional<local_time::WallTime> wall_clock(std::string_view stamp) {
    const auto moment = local_time::local_moment(stamp);
    if (!moment)
        return std::nullopt;
    return local_time::wall_time(local_time::at(*moment, "%Y-%m-%dT%H:%M:%S"));
}

std::string zone_name() {
    try {
        const std::string named = local_time::zone();
        if (!named.empty())
            return date::locate_zone(named)->name();
    } catch (const std::exception&) {
        // a name the database doesn't know: local_time writes the computer's time then
    }
    // A try of its own, so a name the database rejects above still leads here.
    try {
        if (const char* tz = std::getenv("TZ"); tz && *tz)
            return date::locate_zone(tz[0] == ':' ? tz + 1 : tz)->name();
        return date::current_zone()->name();
    } catch (const std::exception&) {
        return "";
    }
}

} // namespace tw::zoned_stamp

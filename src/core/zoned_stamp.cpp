#include "core/zoned_stamp.hpp"

#include <date/tz.h>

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
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", minutes < 0 ? '-' : '+', size / 60, size % 60);
    return out + buf;
}

std::string now() {
    return at(clock::seconds_now());
}

std::string zone_name() {
    try {
        const std::string named = local_time::zone();
        if (!named.empty())
            return date::locate_zone(named)->name();
    } catch (const std::exception&) {
        // a name the database doesn't know: local_time writes the computer's time then
    }
    try {
        if (const char* tz = std::getenv("TZ"); tz && *tz)
            return date::locate_zone(tz[0] == ':' ? tz + 1 : tz)->name();
        return date::current_zone()->name();
    } catch (const std::exception&) {
        return "";
    }
}

} // namespace tw::zoned_stamp

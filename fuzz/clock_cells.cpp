// The time clock's cell readers over text of any kind: they never throw, a time read is a time
// of day, hours read are from 0 to the most a cell holds, and an offset read is less than a day.
#include "timekeeping/timeclock/cells.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {
void check_time(const std::optional<tw::timeclock::ClockTime>& t) {
    if (t && (t->hour < 0 || t->hour > 23 || t->minute < 0 || t->minute > 59 || t->second < 0 ||
              t->second > 59))
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tw::timeclock;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* fmt : {"auto", "mdy", "dmy", "ymd"}) {
        (void)parse_date(text, fmt);
        const CellTime t = parse_time(text, fmt);
        check_time(t.time);
        const Punch p = parse_punch(text, fmt);
        check_time(p.time);
        if (p.offset && (!p.time || std::chrono::abs(*p.offset) >= std::chrono::hours{24}))
            __builtin_trap();
    }
    if (const auto h = parse_hours(text); h && !(*h >= 0 && *h <= MAX_CELL_HOURS))
        __builtin_trap();
    check_time(round_time(parse_time(text).time, 7));
    return 0;
}

// The time readers over text of any length: a time typed in Company Setup or the Timesheet, a
// time zone's name, the clock's stored moments and the pages' time filters. Whatever comes in,
// a time read is a time of day and a date read has its shape.
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/holidays/hours.hpp"
#include "views/shared/pages.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto typed = tw::timeclock::typed_time(text);
    if (typed.time && (typed.time->hour < 0 || typed.time->hour > 23 || typed.time->minute < 0 ||
                       typed.time->minute > 59))
        __builtin_trap();
    if (typed.date && typed.date->size() != 10)
        __builtin_trap();
    // A name the check lets through is short: it is never a path to wander with.
    if (tw::timeclock::valid_zone(text) && text.find("..") != std::string::npos)
        __builtin_trap();
    (void)tw::holidays::read_moment(text);
    (void)tw::views::local_time(text);
    (void)tw::views::clock12(text);
    return 0;
}

// The computer's local time now, as text (the change history and sign-in stamps use it).
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tw::local_time {

// Now in the computer's time zone, written with strftime's `format`.
std::string now(const char* format = "%Y-%m-%d %H:%M:%S");
// A moment in the computer's time zone, written with strftime's `format`.
std::string at(std::time_t moment, const char* format);
// A time stamp the database wrote itself (CURRENT_TIMESTAMP, in UTC: "YYYY-MM-DD HH:MM:SS") as
// the computer's local time in the same form; any other text comes back unchanged.
std::string from_utc(std::string_view stamp);

// A moment of the local wall clock, its fields counted as if in UTC (differences are wall-clock
// differences, as the schedules want them).
using WallTime = std::chrono::sys_seconds;
// A stored time as the wall clock read it: "YYYY-MM-DD", then optionally "T" or a blank and
// "HH:MM" or "HH:MM:SS" with a fraction of a second. Anything else (a time zone among it) is no
// time at all.
std::optional<WallTime> wall_time(const std::string& t);
// The wall clock now.
WallTime wall_now();

} // namespace tw::local_time

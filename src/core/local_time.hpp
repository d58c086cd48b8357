// The computer's local time now, as text (the change history and sign-in stamps use it).
#pragma once

#include <ctime>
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

} // namespace tw::local_time

// The computer's local time now, as text (the change history and sign-in stamps use it).
#pragma once

#include <ctime>
#include <string>

namespace tw::local_time {

// Now in the computer's time zone, written with strftime's `format`.
std::string now(const char* format = "%Y-%m-%d %H:%M:%S");
// A moment in the computer's time zone, written with strftime's `format`.
std::string at(std::time_t moment, const char* format);

} // namespace tw::local_time

// Stamps the program writes that keep their meaning wherever they are read: the local wall clock
// with the offset from UTC it had then, and the name of the zone a local stamp was written in.
#pragma once

#include <ctime>
#include <string>

namespace tw::zoned_stamp {

// The moment on the thread's clock (local_time), to the second, with its offset from UTC:
// "2027-01-02T04:19:00-05:00". local_time::shown_local_stamp shows it as that very moment.
std::string at(std::time_t moment);
std::string now();

// The name of the zone local_time writes in now: the thread's (else the program's) zone, else
// the computer's ("America/Detroit", "UTC"); empty when the time zone database knows none.
std::string zone_name();

} // namespace tw::zoned_stamp

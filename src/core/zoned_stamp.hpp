// Stamps the program writes that keep their meaning wherever they are read: the local wall clock
// with the offset from UTC it had then, and the name of the zone a local stamp was written in.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "core/local_time.hpp"

namespace tw::zoned_stamp {

// The moment on the thread's clock (local_time), to the second, with its offset from UTC:
// "2027-01-02T04:19:00-05:00". local_time::shown_local_stamp shows it as that very moment.
std::string at(std::time_t moment);
std::string now();
// The moment the thread's wall clock reads `wall` (a skipped or repeated hour as
// local_time::local_moment takes it), stamped as at() writes it.
std::string at_wall(local_time::WallTime wall);

// The thread's wall clock at the moment a stamp names, for waits counted on the wall clock: a
// stamp carrying its offset is that moment wherever it was written; a zone-less one (written
// before stamps carried their offset) is read on the thread's clock as it always was. Nothing
// for text that is no stamp.
std::optional<local_time::WallTime> wall_clock(std::string_view stamp);

// The name of the zone local_time writes in now: the thread's (else the program's) zone, else
// the computer's ("America/Detroit", "UTC"); empty when the time zone database knows none.
std::string zone_name();

} // namespace tw::zoned_stamp

// Local time on one clock: the company's time zone while a thread works for a company (the frame
// sets it for each request), else the computer's. The one place a moment is written for a person
// to read (shown), and the stamps written for files and records (now, at).
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tw::local_time {

// The time zone this thread writes times in: an IANA name ("America/Detroit"), or empty for the
// computer's own zone. A name the time zone database doesn't know writes the computer's time.
// Per thread, so requests for two companies never see each other's zone.
std::string zone();
void set_zone(std::string_view iana_name);
// The zone of a thread that names none (a sign-in page, the background checks): the zone of the
// company last worked for, kept for the whole program; empty for the computer's.
void set_program_zone(std::string_view iana_name);

// Sets the thread's zone for as long as it lives and puts the one before it back after.
class ZoneScope {
public:
    explicit ZoneScope(std::string_view iana_name);
    ~ZoneScope();
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    std::string before_;
};

// How a moment is shown on every page, letter, PDF and e-mail: the date, the time on a 12-hour
// clock to the minute and the zone's abbreviation, "01/01/2027 1:32 PM EST", in the thread's zone.
// With `iso` the date is written "2027-01-01" (the user's date setting on pages), the rest alike.
enum class DateForm { us, iso };
std::string shown(std::time_t moment, DateForm form = DateForm::us);
// A stamp the database wrote in UTC ("YYYY-MM-DD HH:MM[:SS]", a "T" or a blank between, an
// optional fraction of a second, "Z" or "+HH:MM" after it) shown as above; text that is no such
// stamp comes back as it is, so a value is never hidden.
std::string shown_utc_stamp(std::string_view stamp, DateForm form = DateForm::us);
// The same for a stamp the program wrote in local time, read in the thread's zone (at the hour a
// fall change repeats, the earlier of the two). A stamp carrying its own offset is that moment.
std::string shown_local_stamp(std::string_view stamp, DateForm form = DateForm::us);
// A local stamp written in the zone `written_in` (an IANA name; empty for the thread's own) shown
// in the thread's zone, as shown() writes it: a stamp of a company read after its zone changed
// keeps its moment. A stamp carrying its own offset is that moment; text that is no stamp comes
// back as it is.
std::string shown_stamp_written_in(std::string_view stamp, std::string_view written_in,
                                   DateForm form = DateForm::us);
// A local stamp written in the zone `written_in` rewritten as the thread's zone writes the same
// moment, "YYYY-MM-DD HH:MM:SS", so stamps of before and after a zone change sort and show
// alike; one carrying its own offset is that moment; one of the thread's own zone, and text that
// is no stamp, come back as they are.
std::string restamped(std::string_view stamp, std::string_view written_in);
// The moment a local stamp of the thread's zone names (at a fall change the earlier; a time the
// spring change skipped as if the clocks had not yet moved); nothing for text that is no stamp.
std::optional<std::time_t> local_moment(std::string_view stamp);

// Now in the thread's zone, written with strftime's `format` (for stored stamps and file names).
std::string now(const char* format = "%Y-%m-%d %H:%M:%S");
// A moment in the thread's zone, written with strftime's `format`.
std::string at(std::time_t moment, const char* format);
// A time stamp the database wrote itself (CURRENT_TIMESTAMP, in UTC: "YYYY-MM-DD HH:MM:SS") as
// the thread's local time in the same form; any other text comes back unchanged.
std::string from_utc(std::string_view stamp);
// The same for a stamp to the minute or the second ("YYYY-MM-DD HH:MM[:SS]", a "T" or a blank
// between), written "YYYY-MM-DD HH:MM"; any other text comes back unchanged.
std::string from_utc_minutes(std::string_view stamp);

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

// The punch clock's punches on their way to pay: a pay period's shifts stored as an ordinary
// time clock import, one row per shift, so they get the review every imported file gets; and a
// reviewed import's hours put on the Timesheet as each person's hours worked per day.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "security/users.hpp"
#include "store/db.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/punchclock/pairs.hpp"
#include "timekeeping/punchclock/terms.hpp"
#include "timekeeping/timeclock/imports.hpp"

namespace tw::punchclock {

// The import's source name and the first words of its file name.
inline constexpr const char* SOURCE = "Tallyworth time clock";

// The fixed column layout the clock's rows are read with: a header, then name, date (year
// first), In and Out per row. Each call gives a fresh copy.
timeclock::Mapping mapping();

// The longest period one import takes, as the import page's.
inline constexpr int MAX_PERIOD_DAYS = 31;

// What making an import gave, beside the import itself.
struct Made {
    std::int64_t import_id = 0;
    std::vector<StillIn> still_in; // people still at work, whose shift is not in the import yet
    std::vector<Shift> before;     // night shifts of the earlier period ending inside this one
    // One sentence per person still in and per such night shift, for the page to show.
    std::vector<std::string> warnings;
};

// Pairs the period's punches (YYYY-MM-DD, as given) into shifts and stores them as one import
// under review, with each entry given the employee who punched it, all in one commit. `run_id`
// is the draft payroll the import is for. An import of the same period and payroll still under
// review that holds the very same shifts is answered instead, nothing stored (a second click).
// Throws ClockError when the period has no shift (people only still clocked in count for
// nothing) or is not 1 to 31 days long; nothing is stored then.
Made make_import(db::Connection& conn, const db::Row& company, std::string_view period_start,
                 std::string_view period_end, std::optional<std::int64_t> run_id = std::nullopt,
                 std::optional<std::chrono::system_clock::time_point> now = std::nullopt);

// The sentences of make_import's warnings.
std::string still_in_warning(const StillIn& s);
std::string before_warning(const Shift& s);

// What putting an import's hours on the Timesheet did.
struct OnTimesheet {
    int written = 0;                  // days saved
    std::vector<std::string> skipped; // one sentence per day refused or cut at 24 hours
    // The first and last day saved, when any: the days whose drafts must take the hours again.
    std::optional<std::pair<dates::Date, dates::Date>> days;
    // The draft regular payrolls whose period shares a day with them, earliest pay date first:
    // each still holds the hours it had until the caller brings the Timesheet into it.
    std::vector<std::int64_t> drafts;
};

// Writes the hours worked of the company's import `iid` onto the Timesheet, day by day per
// employee (a shift's hours count on the day it started; the day's sick and vacation hours and
// note stay). One write transaction that holds only while the import is under review: an import
// in a payroll is refused, so its hours are never paid twice. Refuses with ClockError while an
// exception other than "No hours" is open; a day the Timesheet refuses is skipped with its
// sentence, and a day of more than 24 hours is saved at 24 with a sentence saying so. `who` is
// the signed-in person, whose locations bound the employees changed (nobody: none can be).
OnTimesheet to_timesheet(db::Connection& conn, const db::Row& company, std::int64_t iid,
                         const std::optional<users::SignedIn>& who);

namespace testing {
// Called inside to_timesheet once the import was found under review, before any day is saved.
inline std::function<void()> after_check;
} // namespace testing

} // namespace tw::punchclock

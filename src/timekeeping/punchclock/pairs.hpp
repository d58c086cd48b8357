// A pay period's punches paired into shifts: each person's In and Out punches in time order,
// an In and the Out after it making one shift, what has no partner a shift with one side only.
// A shift belongs to the day its In falls on (its Out may fall on the next day); a person whose
// last In has no Out yet and is recent enough is still at work and left out until they clock out.
// Reads only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"
#include "timekeeping/punchclock/terms.hpp"

namespace tw::punchclock {

// One shift: at least one of the two punches is there.
struct Shift {
    std::int64_t emp_id = 0;
    std::string name; // first name, a blank, last name
    std::optional<std::string> in_at, out_at;
    // Where it starts (its In, else its Out) and its day, the first ten characters of that.
    const std::string& start() const { return in_at ? *in_at : *out_at; }
    std::string day() const { return start().substr(0, 10); }
    bool operator==(const Shift&) const = default;
};

// Someone whose last punch is an In that may still be going on.
struct StillIn {
    std::int64_t emp_id = 0;
    std::string name, in_at;
    bool operator==(const StillIn&) const = default;
};

// The longest believable shift when neither the caller nor the company says.
inline constexpr double DEFAULT_MAX_SHIFT_HOURS = 14;

struct Paired {
    // The shifts dated inside the period, by name then start (both as plain text).
    std::vector<Shift> shifts;
    // The people still at work whose In falls inside the period, in the order people came.
    std::vector<StillIn> still_in;
    // Shifts dated the day before the period whose Out falls inside it: they belong to the
    // earlier period, whose own pairing may have seen them still going on, so the caller names
    // them rather than let them go unpaid unnoticed. In the order of `shifts`.
    std::vector<Shift> before;
};

// Pairs the company's punches of the period (YYYY-MM-DD, both days included). A trailing In is
// judged against `now` (the current time when none) and the longest believable shift (the
// company's tc_max_shift_hours when none or 0, and 14 when that is empty or 0): longer ago, it
// is a forgotten clock-out, a shift with no Out; else the person is still in. Throws ClockError
// for a day that is not a date, ImportError_ for a zone the time zone database doesn't know.
Paired pairs(db::Connection& conn, const db::Row& company, std::string_view period_start,
             std::string_view period_end,
             std::optional<std::chrono::system_clock::time_point> now = std::nullopt,
             std::optional<double> max_shift_hours = std::nullopt);

} // namespace tw::punchclock

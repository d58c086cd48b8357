// The paid hours of one punched shift: both punches rounded as the company's time settings say,
// placed on real moments in the company's zone (or at the UTC offset a punch carries), the real
// time between them less the unpaid break, and what the owner must decide when a punch falls in
// the hour the clocks skip or repeat. Works on its arguments only.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"
#include "timekeeping/timeclock/cells.hpp"

namespace tw::timeclock {

// One reading of a shift whose length depends on which of two repeated times was meant.
struct ShiftOption {
    double hours = 0;
    std::string label;            // "8 hours (in 01:30 EDT, out 08:30 EST)"
    std::string start_at, end_at; // UTC text, YYYY-MM-DDTHH:MM:SS+00:00
};

struct ShiftResult {
    std::optional<double> hours;      // none while the owner must decide, or the punches are wrong
    ClockTime time_in, time_out;      // the punches as rounded (unchanged, seconds kept, without)
    std::string problem;              // "", "dst_invalid", "dst_ambiguous" or "bad_time"
    std::string dst;                  // "" or "crosses"
    std::vector<ShiftOption> options; // the readings of "dst_ambiguous", shortest first
    std::optional<std::string> start_at, end_at;
    std::string src; // "offset" when a punch carried a UTC offset, else "local"
};

// The shift from `t_in` on `d` to `t_out` (on `d_out` when the file gives its date), each punch
// at its offset when it carries one. An out date before the in date is "bad_time". When both
// punches carry offsets, an out punch earlier than the in punch in real time means the next day;
// otherwise an out wall time not later than the in one does. Throws ImportError_ for an unknown
// company zone.
ShiftResult shift_calc(const db::Row& company, dates::Date d, ClockTime t_in, ClockTime t_out,
                       std::optional<dates::Date> d_out = std::nullopt,
                       std::optional<std::chrono::minutes> tz_in = std::nullopt,
                       std::optional<std::chrono::minutes> tz_out = std::nullopt);

// The hours and rounded punches of two plain punches on one date.
struct ShiftHours {
    std::optional<double> hours;
    ClockTime time_in, time_out;
};
ShiftHours shift_hours(dates::Date d, ClockTime t_in, ClockTime t_out, const db::Row& company);

// The hour columns of a time entry made from a shift.
struct EntryFields {
    std::optional<double> hours;
    std::string time_in, time_out; // "HH:MM", seconds dropped
    std::string problem, dst;
    std::string hours_alt; // the readings as JSON, "" without any
    std::optional<std::string> start_at, end_at;
    std::string src;
};
EntryFields entry_fields(const ShiftResult& calc);

// How far, in hours, a clock's own total may be from its punches: each punch may move half a
// rounding step, the clock may or may not have taken the break off, and a tenth of an hour more.
double mismatch_allowance(const db::Row& company);

// A time of day as "HH:MM".
std::string hhmm(ClockTime t);
// A real moment as the entries store it.
std::string utc_text(std::chrono::sys_seconds at);

} // namespace tw::timeclock

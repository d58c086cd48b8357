// The company's punch record: the punches taken in from the clock and those the owner adds by
// hand for a missed clock-in or clock-out. A wrong punch is never deleted, only marked removed;
// adding and removing are written to the change history with the change.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"
#include "timekeeping/punchclock/terms.hpp"

namespace tw::punchclock {

// One clock_punches row with its employee's names.
struct Punch {
    std::int64_t id = 0, company_id = 0, employee_id = 0;
    std::string punch_at; // local date and time in the company's zone with its UTC offset
    std::string kind;     // "in" or "out"
    std::string device, ip;
    std::optional<std::string> line_hash; // none for a punch added by hand
    std::string source;                   // "clock" or "added"
    std::string note, added_by;
    bool removed = false;
    std::string removed_by, created_at;
    std::string first_name, last_name;
    // The local date: the first ten characters of punch_at.
    std::string day() const { return punch_at.substr(0, 10); }
};

// The reasons are kept to this many characters.
inline constexpr std::size_t NOTE_CHARS = 200;

// The company's punches whose local date lies from `start` to `end` (YYYY-MM-DD, both
// included), oldest first by their text, then by id; one employee's when `emp_id` is given
// (0 counts as none); removed ones only `with_removed`. Reads only.
std::vector<Punch> punches(db::Connection& conn, std::int64_t company_id, std::string_view start,
                           std::string_view end, std::optional<std::int64_t> emp_id = std::nullopt,
                           bool with_removed = false);
std::vector<Punch> punches(db::Connection& conn, std::int64_t company_id, dates::Date start,
                           dates::Date end, std::optional<std::int64_t> emp_id = std::nullopt,
                           bool with_removed = false);

// Adds a missed punch for the company's employee at the wall time typed for the day in the
// company's zone (a UTC offset typed with the time is ignored), with the reason and who added
// it, and its change-history row, in one commit. Answers the new punch's id. Throws ClockError
// before anything is written, also for a day after `today` or before January 1 of the year
// ADDED_PUNCH_YEARS_BACK years before today's.
constexpr int ADDED_PUNCH_YEARS_BACK = 2;
std::int64_t add_punch(db::Connection& conn, const db::Row& company, std::int64_t emp_id,
                       std::string_view day, std::string_view clock_time, std::string_view kind,
                       std::string_view note, std::string_view by, dates::Date today);

// Marks the company's punch removed with the reason and who removed it, and writes its
// change-history row, in one commit; the row stays. Throws ClockError before anything is written.
void remove_punch(db::Connection& conn, const db::Row& company, std::int64_t pid,
                  std::string_view note, std::string_view by);

// The people whose latest punch of the last four local dates (today in the company's zone and
// the three before) is an In: that punch of each, in the order of each person's first punch of
// those days. Removed punches don't count. Reads only.
std::vector<Punch>
clocked_in_now(db::Connection& conn, const db::Row& company,
               std::optional<std::chrono::system_clock::time_point> now = std::nullopt);

} // namespace tw::punchclock

// Everything unusual in a time clock import that the owner must fix or approve before its hours
// go into a payroll: rows that can't be read or matched, missed punches, daylight-saving
// questions, duplicates, long and short days, overtime and unusual weeks, employees of another
// pay group, inactive employees with hours and active ones without any. Worked out afresh on
// every call from the entries, the company's settings and the import's approvals; only the
// approvals are stored (timeclock::approve).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"
#include "timekeeping/timeclock/imports.hpp"
#include "timekeeping/workweeks/split.hpp"

namespace tw::timeclock {

// One exception of an import.
struct ImportException {
    std::string key;    // stays the same while its cause stays, so an approval keeps applying
    std::string kind;   // a kind of KIND_LABELS
    std::string label;  // the kind's label
    std::string detail; // the sentence for the owner
    std::optional<std::int64_t> employee_id; // none for a row matched to nobody
    std::string name;                        // "First Last", or the file's label of the row
    std::vector<std::int64_t> entries;       // the entries concerned
    std::string week;                        // the workweek's first date for the week kinds
    bool approved = false;                   // approved, and of a kind that can be
    std::string approved_note;               // the approval's note, also for a kind that can't
    bool approvable = false;
    // A clock total that differs from the punches: the clock's total and what the punches give.
    std::optional<double> clock_hours, punch_hours;
};

// The company's limits for the checks; an empty or 0 setting takes the fallback shown.
struct ExceptionLimits {
    double max_shift = 14;    // tc_max_shift_hours (14)
    double low_day = 1;       // tc_low_day_hours (0: no check)
    double high_day = 12;     // tc_high_day_hours (24)
    double ot_week = 40;      // tc_ot_week_hours (40)
    double high_week = 50;    // tc_high_week_hours (0: no check)
    double low_week_pct = 50; // tc_low_week_pct (0: no check)
};
// Throws std::invalid_argument for a setting that is not a number.
ExceptionLimits exception_limits(const db::Row& company);

// The name of a pay group ("(removed group)" for one that no longer exists), from the caller that
// reads pay groups.
using GroupNameFn = std::function<std::string(std::int64_t gid)>;

// What an employee's line of the payroll holds when the file has no hours of theirs, as sending
// the file treats it: schedule hours pre-filled and untouched are taken off (0 hours worked
// paid), hours typed on the payroll or from the Timesheet stay.
enum class LineHeld { nothing, prefilled, typed, timesheet };
struct HeldHours {
    LineHeld held = LineHeld::nothing;
    double hours = 0;
};
// The engine knows the pre-fill's rule: it answers for the import's payroll.
using HeldFn = std::function<HeldHours(std::int64_t employee_id)>;

// The import's exceptions in the order the checks make them: rows, then days, then (for an
// import with a pay period) other pay groups, weeks, inactive employees with hours and employees
// without hours. Reads only. `sibling` gives the hours at the companies of the same EIN (the
// engine knows them); without it they are not counted. `held` says what approving an employee
// without hours does to their line; without it the sentence says it for every kind of line.
std::vector<ImportException> exceptions(db::Connection& conn, const db::Row& company,
                                        const Import& imp, const GroupNameFn& group_name,
                                        const SiblingFn& sibling = {}, const HeldFn& held = {});

// The exceptions still open (not approved), in the same order: what keeps an import's hours out
// of a payroll.
std::vector<ImportException> unresolved(const std::vector<ImportException>& exs);

// How many weeks the period's days make, rounded up, at least 1.
int period_weeks(const std::string& ps, const std::string& pe);

} // namespace tw::timeclock

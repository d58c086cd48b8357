// A draft's lines whose days a finished payroll already paid (another pay group's, or its own
// group's for the same days: a second payroll of a paid period): each such line handled once,
// left out, noted, or its hours filled in again for the days still to be paid, so that no day is
// paid twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/pay_schedule.hpp"
#include "store/db.hpp"

namespace tw::engine {

// How the hours of a draft were filled in, for filling them in again for unpaid days.
struct PrefillMode {
    enum class Kind { automatic, schedule, same_hours };
    Kind kind = Kind::automatic;
    double per_week = 0.0; // the same hours a week for everyone (same_hours only)

    // Worked out line by line from each line's own pre-fill.
    static PrefillMode automatic() { return {}; }
    // Each employee's own schedule.
    static PrefillMode schedule() { return {Kind::schedule, 0.0}; }
    // The same hours a week for everyone (0 for none).
    static PrefillMode same_hours(double hours) { return {Kind::same_hours, hours}; }
};

// The hours worked the pre-fill would give if the employee were employed only on the unpaid
// days: one number per piece on semimonthly and monthly pay, else [week 1, week 2]; empty when
// no range survives the hire and termination dates. `company` carries the payroll group's
// frequency; `per_week` nothing for the employee's schedule. Reads only.
std::vector<double> unpaid_prefill(db::Connection& conn, const db::Row& company, const db::Row& emp,
                                   const db::Row& run, const std::vector<Piece>& ranges,
                                   std::optional<double> per_week);

// Handles, once per line, the employees of a draft regular payroll whose days a finished payroll
// paid (paid_in_finished), and answers the notes written, in order. Its writes are one transaction,
// committed at the end; inside a caller's open transaction they are a savepoint of it, so the
// caller's work is never committed here. Nothing for a missing, finished, bonus or correction
// payroll.
std::vector<std::string> apply_paid_elsewhere(db::Connection& conn, const db::Row& company,
                                              std::int64_t run_id,
                                              PrefillMode per_week = PrefillMode::automatic());

// The same, told as payroll creation tells it: nothing for each employee's schedule, else the
// hours a week filled in for everyone.
std::vector<std::string> apply_paid_elsewhere(db::Connection& conn, const db::Row& company,
                                              std::int64_t run_id, std::optional<double> per_week);

} // namespace tw::engine

// Timesheet days into a draft payroll: an employee with Timesheet days in the period gets the
// payroll's hours worked (by workweek), sick and vacation hours from them; one whose days were
// all cleared goes back to typed hours. The payroll's pieces and frequency are handed in by the
// engine, which owns how a period is cut.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::timesheet {

using Piece = std::pair<dates::Date, dates::Date>;

// What one employee's Timesheet days give one payroll, split as the frequency types hours.
struct Totals {
    double wk1 = 0, wk2 = 0;
    std::vector<double> pieces;       // semimonthly and monthly pay only
    std::vector<bool> piece_has_days; // per piece: stored as a whole 0 when it has none
    double sick = 0, vacation = 0;
    int days = 0;
};

// The period and how its hours are typed: the frequency of the company record the payroll is
// figured with ("weekly" when empty) and its workweek pieces (used for semimonthly and monthly).
struct Period {
    std::int64_t company_id = 0;
    dates::Date start, end;
    std::string frequency;
    std::vector<Piece> pieces;
};

// The employee's totals, or nothing when they have no Timesheet day in the period.
std::optional<Totals> run_totals(db::Connection& conn, const Period& period,
                                 std::int64_t employee_id);

// Puts the Timesheet into a draft regular payroll (`run` is its payroll_runs row); leaves any
// other payroll alone. Its work is one transaction (a savepoint inside a caller's); every write
// re-checks that the payroll is still a draft, and a payroll that stopped being one is left as it
// was (an empty answer). Answers the employees whose lines now use the Timesheet.
std::vector<std::int64_t> apply_to_run(db::Connection& conn, const db::Row& run,
                                       const Period& period);

} // namespace tw::timesheet

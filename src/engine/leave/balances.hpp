// Sick and vacation balances as of a date, summed afresh on every call from the finished
// paychecks, the hand adjustments and the corrections of finished paychecks. The benefit year is
// the calendar year: what is left carries into the next year under a cap, and with a sick-time
// frontload nothing carries at all. Also the stored answer to how much sick time an employee had
// left when the program was first used part way through a year.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/base/kept_lines.hpp"
#include "store/db.hpp"

namespace tw::engine {

enum class LeaveKind { sick, vacation };

// Caps on what carries into each year, with one for the years not listed (none: no cap).
struct CarryCapsByYear {
    std::map<int, double> years;
    std::optional<double> fallback;
};

// The cap on what carries into the next year: none, the same hours every year, or by year.
using CarryoverCap = std::variant<std::monostate, double, CarryCapsByYear>;

// The cap on what carries into `year`; none when there is no cap.
std::optional<double> cap_for_year(const CarryoverCap& cap, int year);

// One year's balance, in hours rounded to four places.
struct LeaveSummary {
    double carry_in = 0;    // carried in from the year before
    double adjustments = 0; // hand adjustments dated in the year
    double accrued = 0;     // earned on finished paychecks paid in the year
    double used = 0;        // used on those paychecks, plus corrections dated in the year
    double balance = 0;     // carry_in + adjustments + accrued - used; may be negative
    bool operator==(const LeaveSummary&) const = default;
};

// One calendar year of what a balance counts, unrounded.
struct LeaveYearTally {
    double accrued = 0, used = 0, adjustments = 0;
};

// What every balance of one kind asked for by a payroll's figuring counts, read for all of its
// employees at once (one statement instead of one for each line): each employee's years, with
// the as-of date, the payroll left out and `include_as_of` they were read for. Only an employee
// whose bank is his record alone is read from it; an employee read without an entry counted
// nothing. Read inside the figuring's transaction, so nothing changes under it.
struct LeaveTallies {
    LeaveKind kind = LeaveKind::sick;
    std::string as_of;
    std::int64_t excluded = -1;
    bool include_as_of = true;
    std::set<std::int64_t> read_for; // the employees read; any other is asked of the database
    std::map<std::int64_t, std::map<int, LeaveYearTally>> by_employee;
    // Sick time: the employees read whose bank is their record alone, so their balance asks
    // nothing of the employer's companies and people; any other read is asked of them.
    std::set<std::int64_t> own_bank;
};

// The tallies of `kind` for the employees included on payroll `run_id`, as leave_summary would
// read them for each with the same as-of date, payroll left out and `include_as_of`.
LeaveTallies leave_tallies_for_run(db::Connection& conn, std::int64_t run_id, LeaveKind kind,
                                   std::string_view as_of_date,
                                   std::optional<std::int64_t> exclude_run_id,
                                   bool include_as_of = true);

// The same for the employees `employee_ids` (any number; an id without a record counts nothing).
LeaveTallies leave_tallies_for(db::Connection& conn, const std::vector<std::int64_t>& employee_ids,
                               LeaveKind kind, std::string_view as_of_date,
                               std::optional<std::int64_t> exclude_run_id,
                               bool include_as_of = true);

// The sick and vacation tallies of `employee_ids` read in one statement, each as
// leave_tallies_for answers it for its kind.
struct BothLeaveTallies {
    LeaveTallies sick, vacation;
};
// Both kinds' tallies of the employees included on payroll `run_id`, each as
// leave_tallies_for_run answers it for its kind: the paychecks added up from what is kept of the
// finished payrolls (engine/base/kept_lines; `through`, when given, what kept_runs answers for
// the same date, `include_as_of` and payroll left out), the rest read in one statement.
BothLeaveTallies both_leave_tallies_for_run(db::Connection& conn, std::int64_t run_id,
                                            std::string_view as_of_date,
                                            std::optional<std::int64_t> exclude_run_id,
                                            bool include_as_of = true,
                                            const KeptRuns* through = nullptr);
// `employees`, when given, holds rows the caller read already (by id, with the id and company_id
// columns at least): they tell whose sick bank is his record alone without reading them again.
BothLeaveTallies
both_leave_tallies_for(db::Connection& conn, const std::vector<std::int64_t>& employee_ids,
                       std::string_view as_of_date, std::optional<std::int64_t> exclude_run_id,
                       bool include_as_of = true,
                       const std::map<std::int64_t, const db::Row*>* employees = nullptr);

// The sums of sick and vacation hours on one employee's finished paychecks of the as-of date's
// year through the as-of date, each added in the order the tallies read the paychecks, and the
// paychecks counted.
struct PaycheckLeaveSums {
    double sick_accrued = 0, sick_used = 0, vac_accrued = 0, vac_used = 0;
    std::int64_t lines = 0;
};

// both_leave_tallies_for of one employee, `as_of_date` counted, when every finished paycheck of
// his through `as_of_date` was paid in its year and they are summed already (`paychecks`, read
// with the year to date): only the hand adjustments and the corrections are read.
BothLeaveTallies both_leave_tallies_with(db::Connection& conn, std::int64_t employee_id,
                                         std::string_view as_of_date,
                                         std::optional<std::int64_t> exclude_run_id,
                                         const PaycheckLeaveSums& paychecks);

// The balance of `emp` (an employees row, or a record with its id and, for sick time, whatever
// sick_person_ids reads) for the calendar year of `as_of_date` (YYYY-MM-DD). Sick time counts
// every record of the same person across the EIN: one bank. `exclude_run_id` leaves one payroll
// out (the one being figured); `include_as_of` counts what is dated on the as-of date itself,
// so a payroll finished earlier on the same pay date is in the balance. Any failure of a query
// is an error, so a balance is never figured from part of the history; only a database without
// the corrections table is figured without corrections. One statement reads the history. A date
// that is not YYYY-MM-DD throws std::invalid_argument. `read`, when it was read for the same kind,
// date, payroll left out and `include_as_of`, answers for an employee whose bank is his record
// alone instead of the queries.
LeaveSummary leave_summary(db::Connection& conn, const db::Row& emp, LeaveKind kind,
                           std::string_view as_of_date, const CarryoverCap& carryover_cap,
                           bool frontload = false,
                           std::optional<std::int64_t> exclude_run_id = std::nullopt,
                           bool include_as_of = true, const LeaveTallies* read = nullptr);

// The day a balance shown on `today` (YYYY-MM-DD) counts to. A payroll is mostly finished a few
// days before its pay date, and its paychecks have earned and used their hours by then: the
// employee's latest finished paycheck paid after today moves the day to its pay date (and the
// year shown with it), so the hours just paid are counted at once.
struct BalanceDay {
    std::string as_of;                  // YYYY-MM-DD
    std::optional<std::int64_t> run_id; // the payroll paid after today, when there is one
};
BalanceDay balance_day(db::Connection& conn, std::int64_t employee_id, std::string_view today);

// The employee's own cap on vacation carried into a new year: empty (or blank) is no cap, 0
// carries nothing; a value that isn't a number throws std::invalid_argument.
CarryoverCap vacation_cap(const db::Row& emp);

// The answer stored on the employee for a year: the frontload an earlier payroll provider
// already gave, and the sick hours used before this program.
struct SickOpening {
    double grant = 0;
    double used = 0;
    bool operator==(const SickOpening&) const = default;
};

// The stored answer when it was given for `year`; none for another year, none answered or an
// empty record. A stored hour figure that is not a finite number throws std::invalid_argument.
std::optional<SickOpening> sick_opening(const db::Row& emp, int year);

} // namespace tw::engine

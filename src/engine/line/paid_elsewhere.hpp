// Days of a draft's period already paid to its employees by a finished payroll of another pay
// group: finding them and putting them into words. Reads only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/pay_schedule.hpp"
#include "store/db.hpp"

namespace tw::engine {

// Date ranges as words: "2026-10-26 to 2026-10-31, 2026-11-03 and 2026-11-05 to 2026-11-06".
// A range of one day is its date alone; no ranges give empty text.
std::string ranges_text(const std::vector<Piece>& ranges);

// One employee's days of a payroll's period already paid in another pay group.
struct PaidElsewhere {
    std::vector<Date> covered; // paid days of this period, ascending
    std::vector<Piece> unpaid; // the other days, as runs of consecutive days
    Date through{};            // period end of the latest payroll that paid them, not cut
    bool prefix = false;       // whether the period's first day is paid
    std::int64_t run_id = 0;   // that latest payroll
    std::string group;         // its pay group as payroll lists label it
};

// Employee id and record, in the order the employees were first met.
using PaidElsewhereList = std::vector<std::pair<std::int64_t, PaidElsewhere>>;

// The days of `run`'s period paid to its employees by finished regular payrolls of another pay
// group of the company. `emp_ids` limits the employees looked at (an empty list finds nobody).
// Nothing for a bonus payroll. Reads only.
PaidElsewhereList
paid_in_other_groups(db::Connection& conn, const db::Row& run,
                     const std::optional<std::vector<std::int64_t>>& emp_ids = std::nullopt);

// The same, with the days finished payrolls of `run`'s own pay group paid too (a second payroll
// of a paid period): what every pre-fill of hours without the time of day (each employee's
// schedule, the same hours for everyone, the same as the last payroll) leaves out, so none draws
// again what a finished check paid. Reads only.
PaidElsewhereList
paid_in_finished(db::Connection& conn, const db::Row& run,
                 const std::optional<std::vector<std::int64_t>>& emp_ids = std::nullopt);

// The opening of every note: "Jane Roe was already paid through 2026-11-01 in payroll #12
// (Weekly staff)".
std::string paid_elsewhere_head(const std::string& name, const PaidElsewhere& p);

// What was done for a line with days paid elsewhere, which picks the note's ending.
enum class PaidCase {
    all_paid,       // left out of the payroll
    salary_full,    // the company pays a full salary in a partial period: a warning decides
    salary_exempt,  // the salary is prorated to the unpaid days
    hours_filled,   // hours filled in for the unpaid days
    hours_to_enter, // hours for the unpaid days still to be typed
};

// The whole note of a line: the head, the case's ending, and for a salaried employee in an
// hours case the sentence about proration. `first_name` is the employee's as stored.
std::string paid_note(const std::string& head, PaidCase how, const std::vector<Piece>& unpaid,
                      const std::string& first_name, bool salaried);

// The employee's hire and termination dates: the first ten characters of each read as a date,
// nothing when blank or not a date. Never fails.
std::pair<std::optional<Date>, std::optional<Date>> employed_dates(const db::Row& emp);

} // namespace tw::engine

// The workweeks a change to finished payrolls touches, reckoned again afterwards: each week whose
// finished payrolls now pay more or less overtime than its hours make, said in a sentence that
// names the payrolls and offers their correction. Reads only.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/db.hpp"
#include "timekeeping/workweeks/split.hpp"

namespace tw::engine {

// One employee's workweek paid wrong.
struct WeekPaidWrong {
    std::int64_t employee_id = 0;
    std::string name; // "First Last"
    timeclock::WeekOwed week;
};
using WeeksPaidWrong = std::vector<WeekPaidWrong>;

// What a change to a payroll touches: its company and pay group, its period's workweeks and the
// employees it has a line for. Read before a change that deletes the payroll.
struct WeekScope {
    std::int64_t run_id = 0;
    db::Row company; // as the payroll's pay group pays
    std::set<std::string> weeks;
    std::vector<std::int64_t> employees;
    double threshold = 40;
};
// Nothing when the payroll is gone.
std::optional<WeekScope> week_scope(db::Connection& conn, std::int64_t run_id);

// The scope's workweeks, of each of its employees, whose finished payrolls pay other overtime
// than the week owes (whatever the payroll's own status now).
WeeksPaidWrong weeks_paid_wrong(db::Connection& conn, const std::optional<WeekScope>& scope);

// The workweeks paid wrong of the company's finished payrolls of the last six weeks before its
// latest finished period's end: what a change of the company's workweek may leave.
WeeksPaidWrong recent_weeks_paid_wrong(db::Connection& conn, std::int64_t company_id);

// The weeks of `after` that `before` didn't hold as they are: what the change left paid wrong.
WeeksPaidWrong newly_paid_wrong(const WeeksPaidWrong& before, const WeeksPaidWrong& after);

// "Ann Lee's workweek of 03/04/2026 to 03/10/2026 now holds 27.00 hours and owes no overtime,
// but payroll #12 paid 11.00 overtime hours in it: Void & correct payroll #12 to pay the week
// right." for each week; empty when there are none.
std::string paid_wrong_said(const WeeksPaidWrong& weeks);

} // namespace tw::engine

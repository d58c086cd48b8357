// A line's hours by workweek: the label of a workweek piece, the hours the same person worked in
// those workweeks at the other companies of the EIN, the time clock's split of the payroll worked
// out once per computation, a salaried non-exempt line's workweek rows, and the hours worked in
// each workweek piece. Other rules of the line (the regular rate, the salaried overtime, the
// tip-credit check) read these. Reads only.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/pay_schedule.hpp"
#include "engine/line/state.hpp"
#include "timekeeping/workweeks/split.hpp"

namespace tw::engine {

// "11/02" for a one-day piece, else "11/02-11/08".
std::string segment_label(Date a, Date b);

using timeclock::SiblingHours;
using timeclock::SiblingWeek;

// The hours the same person worked in each of `weeks` (this company's workweek first days) on
// finished payrolls of the other companies with this company's EIN: their time clock rows when
// there are any, else their typed hours spread over that company's schedule; with the pay at
// each line's rate (else the person's hourly rate there). Weeks without such hours have no entry.
SiblingHours sibling_hours(db::Connection& conn, const db::Row& company, const db::Row& emp,
                           const std::set<std::string>& weeks);

// The time clock's workweek split of the payroll; with a cache it is asked for once per
// computation (an answer of nothing included).
std::optional<timeclock::RunWorkweeks> run_workweeks(db::Connection& conn, const db::Row& company,
                                                     const db::Row& run, LineCache* cache);

// One workweek of a salaried non-exempt line: its first day, hours already on earlier payrolls
// in it, hours on this payroll.
struct SalariedWeek {
    std::string start;
    double prior = 0, hours = 0;
    // the overtime this check owes in the week, the week's other checks' paid overtime taken off
    std::optional<double> ot;
};

// The time clock's rows for the employee when the hours came from the time clock (`ot_wk`
// given) and there are any; else the typed hours' workweek rows (`typed_ot`'s "weeks"); else
// the typing pieces paired with the typed hours.
std::vector<SalariedWeek> salaried_workweeks(db::Connection& conn, const db::Row& company,
                                             const db::Row& run, std::int64_t emp_id,
                                             const std::vector<double>& weeks,
                                             std::optional<double> ot_wk, const json* typed_ot,
                                             LineCache* cache = nullptr);

// Hours worked in each of `pieces` (in their order): the typed boxes as they are when they are
// the pieces; the time clock's rows when the hours came from it; else the typed hours spread
// over the employee's workdays. Rounded to 4 places unless taken as typed.
std::vector<double> hours_by_piece(db::Connection& conn, const db::Row& company, const db::Row& run,
                                   const db::Row& emp, const std::vector<double>& weeks,
                                   const std::vector<Piece>& pieces,
                                   std::optional<double> ot_wk = std::nullopt,
                                   LineCache* cache = nullptr);

} // namespace tw::engine

// The bookkeeping of prefilled hours on a draft's line: reading a line's hours per workweek
// piece, telling the program's own figures from typed ones, the column values a write sets,
// and the arithmetic of making room for holidays, time off and typed leave. The caller reads
// and writes the run_inputs rows.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/pay_schedule.hpp"
#include "store/db.hpp"

namespace tw::engine {

// A line's current hours worked per piece, each rounded to 2 places.
std::vector<double> cur_pieces(const Company& company, const RunInput& inp);

// Whether a line's hours are still what the program last wrote into it.
bool prefilled_untouched(const Company& company, const RunInput& inp);

// The hours of a piece list as stored: "[40.0, 32.5]".
std::string pieces_text(const std::vector<double>& vals);

// The run_inputs columns that writing hours into a line sets; `week_hours` only for a company
// that keeps hours piece by piece.
struct WrittenHours {
    double hours_wk1 = 0, hours_wk2 = 0;
    std::optional<std::string> week_hours;
    std::string sched_last;
};
WrittenHours write_values(const Company& company, const std::vector<double>& vals);

// The new hours of a line with a baseline after room is made for leave per piece and typed
// leave beyond approved time off; empty when the line was typed over, unreadable, or unchanged
// (and already recorded). `last_text` and `base_text` are the stored JSON arrays.
std::optional<std::vector<double>> reflow_line(const std::string& base_text,
                                               const std::string& last_text,
                                               const std::vector<double>& cur,
                                               std::vector<double> leave, double extra);

// Typed sick and vacation hours beyond the approved time off already on the line.
struct TypedLeaveInputs {
    RunInput inp;                           // the line
    std::string vac_method;                 // the employee's vac_method
    std::optional<double> hours_per_day;    // one number of hours in a day of time off, if known
    double per_week = 0;                    // hours of one week of time off
    bool saved_week_has_variable = false;   // a day-by-day week with a variable day
    std::map<std::string, double> approved; // approved time off in hours by request kind
};
double typed_leave_hours(const TypedLeaveInputs& in);

// One day of an employee's week: kind "fixed" with its set hours, "variable" or "off".
struct ScheduleDay {
    std::string kind = "off";
    std::optional<double> hours;
};

// (week 1 hours, week 2 hours, hours per piece) prefilled from the employee's schedule: from
// the saved day-by-day week when `saved_week_hours_on` is given (hours of a date, 0 on a day
// off or a variable day), else from `scheduled_hours_week` spread over the workdays.
struct Prefill {
    double wk1 = 0.0, wk2 = 0.0;
    std::vector<double> pieces;
};
Prefill schedule_prefill(const Company& company, const Employee& emp, Date ps, Date pe,
                         int workweek_start, const std::set<int>& workdays,
                         const std::function<double(Date)>* saved_week_hours_on);

// A paid holiday the employee has off on this payroll, with the hours paid for it.
struct HolidayOff {
    Date date;
    double applied = 0.0;
};
// The part of an approved request put on this payroll: its hours and days, and the request's
// counted time-off days (the company's time-off weekdays from its first to its last day).
struct TimeOffPart {
    double hours = 0.0;
    Date start, end;
    std::vector<Date> counted_days;
};
// Leave hours per piece from holidays off and approved time off, date by date, each date
// capped at that date's scheduled hours; not rounded.
std::vector<double> leave_by_piece(Date ps, Date pe, const std::vector<Piece>& segs,
                                   const std::vector<HolidayOff>& holidays,
                                   const std::vector<TimeOffPart>& time_off,
                                   const std::function<ScheduleDay(Date)>& schedule_day,
                                   bool has_saved_week);

// Runs of consecutive days as (first, last) pairs, in date order.
std::vector<Piece> date_ranges(std::vector<Date> dates);

// The same from the company and employee records: the workweek as the time clock settings give
// it, the employee's workdays and saved week. An employee record holding an unreadable figure
// gets no pre-fill rather than stopping the payroll.
Prefill schedule_prefill(db::Connection& conn, const db::Row& company, const db::Row& emp, Date ps,
                         Date pe);

// The employee's weekly hours spread over the period's pieces by their workdays, counting only
// dates from lo to hi; each piece rounded to 2 places.
std::vector<double> week_pieces(db::Connection& conn, const db::Row& company, const db::Row& emp,
                                Date ps, Date pe, double per_week,
                                std::optional<Date> lo = std::nullopt,
                                std::optional<Date> hi = std::nullopt);

// Whether a run_inputs row's hours are still the program's own; a row holding an unreadable
// figure counts as typed over, so nothing rewrites it.
bool prefilled_untouched(const db::Row& company, const db::Row& inp);

// Writes hours per piece into a draft's line and records them as the program's own; no commit.
void write_pieces(db::Connection& conn, const Company& company, std::int64_t run_id,
                  std::int64_t emp_id, const std::vector<double>& vals);

// The leave the payroll's holiday rows off and its approved time off put on one employee's line,
// per piece (`emp` holds the employee's id, vac_method and schedule columns); not rounded.
std::vector<double> leave_by_piece(db::Connection& conn, const db::Row& company, const db::Row& run,
                                   const db::Row& emp, const std::vector<Piece>& segs);

// Sick and vacation typed on the line beyond the approved time off already on it.
double typed_leave_hours(db::Connection& conn, std::int64_t run_id, const db::Row& inp,
                         const db::Row& emp);

// Lets the pre-filled hours of a draft's lines make room for its paid holidays off, approved
// time off and typed leave, piece by piece; lines whose hours were typed are left alone. One
// transaction (a savepoint inside a caller's); a payroll that is missing or not a draft is left
// alone.
void reflow_schedule(db::Connection& conn, const db::Row& company, std::int64_t run_id);

} // namespace tw::engine

// Starting a new regular payroll's hours at the same as the last finished payroll of its pay
// group, and the record each copied line keeps of what was copied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/pay_schedule.hpp"
#include "store/db.hpp"

namespace tw::engine {

// The time off the copied-from line had: its hours and kinds ("sick", "vacation", "holiday",
// "unpaid", in that order).
struct CopiedOff {
    double hours = 0.0;
    std::vector<std::string> kinds;
};

// What was copied onto a line (run_inputs.copied).
struct Copied {
    std::int64_t run = 0;            // the payroll copied from
    std::string pay_date;            // its pay date
    std::optional<std::string> note; // the workweeks differed: how the hours were split
    std::optional<std::vector<double>>
        hours;                    // hours written, one per box; none when salaried exempt
    std::optional<CopiedOff> off; // time off on the old line whose hours were copied
    std::optional<double> tips_cash, tips_charged; // tips copied
};

// The record as stored: a JSON object with its fields in the order above.
std::string copied_text(const Copied& c);

// The record a run_inputs row keeps; nothing when the row has no such column, the text is
// empty or unreadable, or holds something other than an object. A field of the wrong kind
// reads as absent. Never throws.
std::optional<Copied> copied_info(const db::Row& input);

// The shape of a list of pieces: (days in the piece, weekday of its first day) each. Two periods
// are cut into the same workweeks when their shapes are equal.
std::vector<std::pair<int, int>> seg_shape(const std::vector<Piece>& pieces);

// Kinds of time off as words for the review: "sick time", "vacation and holiday time",
// "sick time and unpaid time off", "unpaid time off".
std::string time_off_words(const std::vector<std::string>& kinds);

// A total of hours split over a period's pieces in proportion to the weights: the schedule's
// pieces, else the full-time week's, else equal shares of `pieces`. The last value takes the
// rounding remainder, so the values add up to the total.
std::vector<double> split_like_schedule(double total, const std::vector<double>& schedule,
                                        const std::vector<double>& full_time, std::size_t pieces);

// The note of a copy whose hours were split because the workweeks differed.
std::string split_note(std::int64_t old_run, int old_days, int old_pieces, int new_days,
                       int new_pieces, double total);

// The time off on an employee's line of an earlier payroll: its sick, vacation and holiday
// hours and the unpaid absence applied to it (a request in weeks at the employee's hours in a
// week of time off); nothing when there is none.
std::optional<CopiedOff> source_time_off(db::Connection& conn, std::int64_t run_id,
                                         std::int64_t employee_id);

// Copies hours worked and tips onto the new draft's lines from the last finished regular
// payroll of its pay group, for the employees on both. `company` is the record the new payroll
// is figured with. Answers the payroll copied from, or nothing. Does not commit.
std::optional<db::Row> copy_last_payroll(db::Connection& conn, const db::Row& company,
                                         std::int64_t run_id);

} // namespace tw::engine

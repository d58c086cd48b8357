/*
 * Applies a company's holidays to a payroll by passing the call on to the timekeeping code and
 * returning its count. The two single-row actions read none of their arguments: each ends in a
 * UserError, so neither returns a string.
 */
#include "engine/holiday_runs.hpp"

#include "core/errors.hpp"
#include "timekeeping/holidays.hpp"

namespace tw::engine {

int apply_holidays(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                   bool /*compute*/, bool /*manual*/) {
    return holidays::apply_to_run(conn, company, run_id, false);
}

std::string pay_holiday_anyway(db::Connection&, const db::Row&, std::int64_t, std::int64_t, bool) {
    throw UserError("That holiday row isn't in this draft payroll.");
}

std::string set_holiday_worked(db::Connection&, const db::Row&, std::int64_t, std::int64_t,
                               const std::string&, const std::string&, double) {
    throw UserError("Pick a draft payroll.");
}

} // namespace tw::engine

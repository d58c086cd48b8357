// Pay periods and paydays of a pay schedule, and the cutting of a pay period into workweek
// pieces with each piece's share of an employee's weekly hours. Calendar dates only: no time
// of day, so daylight-saving changes never move a period.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "engine/facts.hpp"

namespace tw::engine {

using Piece = std::pair<Date, Date>;

using dates::iso;
using dates::parse_date;
// Weekday numbered 0 (Monday) to 6 (Sunday).
int weekday(Date d);
using dates::local_today;

// The last day of d's month.
Date month_end(Date d);

// The company's workweek start day (0 Monday to 6 Sunday), 0 when not set.
int workweek_day(const Company& company);

// (period start, period end) paid on a weekly or biweekly payday; empty for other frequencies.
std::optional<Piece> period_for_payday(const Company& company, Date pay_date,
                                       const std::optional<std::string>& freq = std::nullopt);

// The payday after `last_pay_date`.
Date next_payday(const Company& company, Date last_pay_date,
                 const std::optional<std::string>& freq = std::nullopt);

// (period start, period end, pay date) of the next payroll after the latest one, or of the first
// payroll when there is none.
std::tuple<Date, Date, Date> next_period(const Company& company,
                                         const std::optional<LastRun>& last = std::nullopt,
                                         std::optional<Date> today = std::nullopt);

// The period cut before every day on which the workweek starts (0 Monday to 6 Sunday).
std::vector<Piece> workweek_pieces(Date ps, Date pe, int workweek_start);

// The workweek pieces of a pay period by the company's frequency: one piece for weekly pay,
// week 1 and week 2 for biweekly pay, workweek pieces otherwise.
std::vector<Piece> period_segments(const Company& company, Date ps, Date pe, int workweek_start);

// A line's hours worked per piece (`hours_wk1`, `hours_wk2`, `week_hours`), by the company's
// frequency. `week_hours` that is not a JSON list of numbers falls back to week 1 + week 2.
std::vector<double> input_weeks(const Company& company, const RunInput& inp);

// An employee's weekly hours spread over the pieces of a pay period by the employee's workdays
// (0 Monday to 6 Sunday), counting only days from lo to hi; each piece rounded to 2 places.
std::vector<double> week_pieces(const Company& company, const std::set<int>& workdays, Date ps,
                                Date pe, double per_week, int workweek_start,
                                std::optional<Date> lo = std::nullopt,
                                std::optional<Date> hi = std::nullopt);

} // namespace tw::engine

// Pay periods and paydays of a pay schedule, and the cutting of a pay period into workweek
// pieces with each piece's share of an employee's weekly hours. Calendar dates only: no time
// of day, so daylight-saving changes never move a period.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "engine/base/facts.hpp"
#include "store/db.hpp"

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

// The weekday (0 = Monday) on which the company's earliest finished or voided payroll period
// started; Monday when there is none.
int workweek_day(db::Connection& conn, std::int64_t company_id);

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

// A payroll the schedule proposes: its period, and its pay date moved off a day the banks are
// closed as the company's `closed_day_rule` says.
struct Proposal {
    Date period_start, period_end, pay_date;
    Date scheduled;     // the schedule's own pay date, before any move
    std::string closed; // why `scheduled` is closed ("a bank holiday (New Year's Day)"), or empty
    // The period the earlier payroll's last payday was taken to pay, when this first payroll
    // follows it and only that pay date is known; empty otherwise.
    std::string assumed;
};

// The pay date the company's rule makes of a scheduled one that falls on a closed day.
Date move_pay_date(const Company& company, Date scheduled);

// The scheduled payday that the company's closed-day rule moved to the business day `paid`:
// `paid` itself, or one of the closed days the rule moves to it (those right after it when pay
// moves to the day before, right before it when pay moves to the day after). Weekly and biweekly
// pay take the one on the Company Setup payday, else on the weekday most of `other_paydays` fell
// on; twice-a-month and monthly pay take the one that ends a pay period. `paid` when none is.
Date payday_before_move(const Company& company, Date paid,
                        const std::vector<Date>& other_paydays = {});

// The payroll after `last` (the group's latest regular payroll, draft or finished), or the first
// one seen from `today` when there is none. With a latest payroll the period starts the day after
// its period end, whatever pay date it was given, so it never overlaps it; a weekly or biweekly
// pay date is the payday that pays that period.
Proposal propose_payroll(const Company& company, const std::optional<LastRun>& last, Date today);

// The latest payroll as the proposal after `p` reads it: its schedule's pay date, not the moved
// one, so a move never shifts the payrolls after it.
LastRun as_last(const Proposal& p);

// The proposal, among `last`'s and the ones after it, whose period holds the days first to
// last_day; nothing when the days come before the first proposal or straddle two periods.
std::optional<Proposal> proposal_holding(const Company& company, const std::optional<LastRun>& last,
                                         Date today, Date first, Date last_day);

// One sentence saying the pay date was moved off a closed day (or kept on one); empty when the
// scheduled pay date is a business day.
std::string pay_date_note(const Proposal& p);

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

// The pieces in which a payroll's hours are typed, with the company's workweek as the time
// clock settings give it (chosen, else learned from the first finished payroll).
std::vector<Piece> period_segments(db::Connection& conn, const db::Row& company, Date ps, Date pe);
// The period cut where the company's workweek starts, whatever the frequency.
std::vector<Piece> workweek_pieces(db::Connection& conn, const db::Row& company, Date ps, Date pe);

// Paychecks a year of the company's frequency: the tax-table document's federal pay_periods
// entry when present and not 0, else FREQ_PERIODS, else 52.
int periods_per_year(const db::Row& company, const nlohmann::ordered_json& tax_table);

// A prorated salary's share of the period: the scheduled workdays it pays for of those of the
// period, and the dates it pays for.
struct Proration {
    int num = 0, den = 0;
    std::vector<Date> paid_days;
};
// The most time off one payroll can pay, with the words of the messages that hold leave back.
// Without `with_hours` the hours are left 0, for a line whose leave has no hours to compare:
// the employee's week is then not worked out.
struct PeriodCap {
    double hours = 0, weeks = 0;
    std::string label, span;
};
PeriodCap period_cap(const db::Row& company, const db::Row& run, const db::Row& emp,
                     const std::optional<Proration>& prorate = std::nullopt,
                     bool with_hours = true);

// Hours in one day of time off, or nothing when days can't be turned into hours without dates.
std::optional<double> scheduled_hours_per_day(const db::Row& emp);
// Whether this is the employee's last paycheck (terminated on or before the period end).
bool final_pay(const db::Row& emp, const db::Row& run);
// A list page's number from its query value; at least 1.
std::int64_t page_arg(const std::optional<std::string>& raw);

} // namespace tw::engine

// Hours counted into the company's workweeks: typed hours spread evenly over the employee's
// workdays, the workweek split of a payroll's applied time clock imports, and the overtime of
// typed hours worked out by workweek. Reads only.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::timeclock {

// Hours typed for the dates from `first` to `last`, both included.
struct TypedBlock {
    dates::Date first, last;
    double hours = 0;
};

// Hours worked day by day, as the Timesheet keeps them.
using DayHours = std::vector<std::pair<dates::Date, double>>;

// Typed hours spread over days: each block's hours evenly over the employee's workdays in it
// (all its days when none is a workday), unrounded. Without blocks: week 1 takes the first
// seven days when biweekly (the rest takes week 2), else the whole period takes week 1.
// With `by_day` (the line's hours came from dated days), a block holding hours of those days
// hands its hours to them in their proportion instead, so each day keeps what was worked on it.
std::vector<std::pair<dates::Date, double>>
typed_spread(const db::Row& company, const db::Row& emp, dates::Date ps, dates::Date pe, double w1,
             double w2, bool biweekly, const std::optional<std::vector<TypedBlock>>& blocks = {},
             const DayHours* by_day = nullptr);

// One employee's hours in one workweek: `prior` counted first, this payroll's `hours`, and the
// overtime of those hours.
struct WeekRow {
    std::string start; // the workweek's first day, YYYY-MM-DD
    double prior = 0, hours = 0, ot = 0;
};

// The workweek split of a payroll's applied time clock imports, by employee id.
struct RunWorkweeks {
    std::map<std::int64_t, std::vector<WeekRow>> by_emp;
};

// The first day of the company workweek (starting on weekday `day`, 0 = Monday, at hour:minute)
// that holds noon of `d`.
dates::Date workweek_of(dates::Date d, int day, int hour = 0, int minute = 0);

// The same person's hours at another company with this EIN: one workweek piece or typed day.
struct SiblingRun {
    std::string company, pay_date;
    double hours = 0, rate = 0;
};

// The same person's work in one of this company's workweeks at the other companies with this
// EIN: the hours, their straight-time pay at each payroll's rate, and where they come from.
struct SiblingWeek {
    double hours = 0, pay = 0;
    std::vector<SiblingRun> runs;
};
using SiblingHours = std::map<std::string, SiblingWeek>; // by workweek first day

// Finds an employee's sister-company hours for a set of workweek first days (the engine knows
// the employer's companies and people).
using SiblingFn =
    std::function<SiblingHours(const db::Row& emp, const std::set<std::string>& weeks)>;

// The weekly overtime threshold of the tax table in force on the date; 40 without one.
double ot_threshold(db::Connection& conn, const std::string& period_end);

// Nothing when the payroll has no applied import; else the hours of all its applied imports
// (the same punch counted once) by employee and workweek, in time order after the hours already
// in the workweek (earlier imports, typed earlier payrolls, the sister companies), with the
// overtime past the weekly threshold.
std::optional<RunWorkweeks> run_workweeks(db::Connection& conn, const db::Row& company,
                                          std::int64_t run_id, const SiblingFn& sibling = {});

// An earlier payroll's typed hours in one workweek.
struct PriorRun {
    std::int64_t run_id = 0;
    std::string pay_date;
    double hours = 0;
};

// Hours already in one workweek before this payroll: typed on earlier payrolls of this company
// (`typed`, by payroll in `runs`) plus the sister companies' (`other`); `hours` is both.
struct PriorWeek {
    double hours = 0, typed = 0;
    std::vector<PriorRun> runs;
    std::vector<SiblingRun> other;
};

// The hours per piece kept as JSON text in a line's `week_hours` (empty entries count 0); none
// when the text is empty, unreadable or holds anything but finite numbers, so typed hours never
// stop a payroll.
std::optional<std::vector<double>> week_hours_figures(std::string_view text);

// The hours typed per workweek piece of a twice-a-month or monthly line: the stored list when it
// reads as one, else week 1 + week 2 as one figure.
std::vector<double> typed_figures(const db::Row& line);

// The period cut before every day the workweek starts (0 = Monday).
std::vector<std::pair<dates::Date, dates::Date>> cut_at_workweeks(dates::Date ps, dates::Date pe,
                                                                  int day);

// The employee's hours in the wanted workweeks from this company's earlier draft or finished
// payrolls that ended before `before` (their typed hours spread over the workdays; a payroll
// with time clock rows for the employee adds nothing here), plus the sister companies' hours.
std::map<std::string, PriorWeek> prior_hours(db::Connection& conn, const db::Row& company,
                                             const db::Row& emp, const std::string& before,
                                             const std::set<std::string>& weeks,
                                             std::int64_t exclude_run, const SiblingFn& sibling);

// The employee's hours in the wanted workweeks from this company's earlier applied time clock
// imports, dated before `before`; the same punch in two imports counts once.
std::map<std::string, double> import_prior(db::Connection& conn, const db::Row& company,
                                           std::int64_t emp_id, const std::string& before,
                                           const std::set<std::string>& weeks);

// "including 4.00 hours on Company A's payroll paid 2026-11-13; ... (same EIN, so the same
// employer)": the hours summed per company and pay date.
std::string other_text(const std::vector<SiblingRun>& other);

// The overtime of typed hours worked out by the company's workweek.
struct TypedOt {
    double ot = 0;
    std::string warning;
    struct Week {
        std::string week;
        double prior = 0, hours = 0, ot = 0;
        std::vector<PriorRun> typed_runs;
        std::vector<SiblingRun> other;
    };
    std::vector<Week> weeks;
    std::vector<double> piece_prior;
    // The record as a paycheck's detail keeps it.
    nlohmann::ordered_json to_json() const;
};

// Nothing when the pay weeks are the company's workweeks and nothing earlier (an earlier payroll
// or import, or a sister company) falls in them; else the overtime by workweek of the typed hours
// spread over the employee's workdays, the hours already in each workweek counted first, flagged
// as an estimate. `weeks` are the typed figures; `by_day`, when the hours came from the
// Timesheet, puts them in the workweeks of the days they were worked (no estimate then).
std::optional<TypedOt> typed_workweek_ot(db::Connection& conn, const db::Row& company,
                                         const db::Row& run, const db::Row& emp,
                                         const std::vector<double>& weeks, double thr,
                                         const SiblingFn& sibling = {},
                                         const DayHours* by_day = nullptr);

} // namespace tw::timeclock

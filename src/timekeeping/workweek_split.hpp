// Hours counted into the company's workweeks: typed hours spread evenly over the employee's
// workdays, the workweek split of a payroll's applied time clock imports, and the overtime of
// typed hours worked out by workweek. Reads only.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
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

// Typed hours spread over days: each block's hours evenly over the employee's workdays in it
// (all its days when none is a workday), unrounded. Without blocks: week 1 takes the first
// seven days when biweekly (the rest takes week 2), else the whole period takes week 1.
std::vector<std::pair<dates::Date, double>>
typed_spread(const db::Row& company, const db::Row& emp, dates::Date ps, dates::Date pe, double w1,
             double w2, bool biweekly, const std::optional<std::vector<TypedBlock>>& blocks = {});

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

// Nothing when the payroll has no applied import; else its entries' hours by employee and
// workweek, overtime over the company's time clock weekly limit (40 when blank).
std::optional<RunWorkweeks> run_workweeks(db::Connection& conn, const db::Row& company,
                                          std::int64_t run_id);

// The overtime of typed hours worked out by the company's workweek.
struct TypedOt {
    double ot = 0;
    std::string warning;
    struct Week {
        std::string week;
        double prior = 0, hours = 0, ot = 0;
    };
    std::vector<Week> weeks;
    std::vector<double> piece_prior;
    // The record as a paycheck's detail keeps it.
    nlohmann::ordered_json to_json() const;
};

// Nothing when every typed week or piece lies in one company workweek (the pay weeks are then
// the workweeks); else the overtime by workweek of the hours spread over the employee's
// workdays, flagged as an estimate. `weeks` are the typed figures; `segments` the pieces they
// were typed for (used for twice-a-month and monthly pay).
std::optional<TypedOt>
typed_workweek_ot(db::Connection& conn, const db::Row& company, const db::Row& run,
                  const db::Row& emp, const std::vector<double>& weeks, double thr,
                  const std::vector<std::pair<dates::Date, dates::Date>>& segments);

} // namespace tw::timeclock

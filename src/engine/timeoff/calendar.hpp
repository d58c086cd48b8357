// The call-in calendar: the days an employee already has taken or paid, the sick and vacation
// time free, the longest sick absence new days are part of, and the picked days of its form.
// Reads only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/quantity.hpp"
#include "store/db.hpp"
#include "timekeeping/base/places.hpp"
#include "timekeeping/base/schedule.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace tw::timeoff {

// The days from `start` to `end` (YYYY-MM-DD) held by the employee's waiting or approved
// requests and call-ins, each with its label ("Called in sick", "Vacation (waiting)").
std::map<std::string, std::string> recorded_days(db::Connection& conn, const db::Row& company,
                                                 std::int64_t emp_id, const std::string& start,
                                                 const std::string& end);

// The company's payrolls in `status` (bonus payrolls left out) of the employee's pay group, or
// with a line for the employee, whose period meets `start`..`end`: their id, pay_date,
// period_start and period_end, earliest period first.
db::Rows employee_runs(db::Connection& conn, const db::Row& company, const db::Row& emp,
                       const std::string& start, const std::string& end, std::string_view status);

// The days from `start` to `end` that a finished payroll (bonus payrolls left out) of the
// employee's pay group, or one with a line for the employee, already paid: every calendar day of
// its period.
std::set<std::string> finalized_days(db::Connection& conn, const db::Row& company,
                                     const db::Row& emp, const std::string& start,
                                     const std::string& end);

// The days from `start` to `end` of the employee's waiting or approved sick time.
std::set<dates::Date> sick_days(db::Connection& conn, const db::Row& company, std::int64_t emp_id,
                                const std::string& start, const std::string& end);

// The longest absence, in scheduled workdays, that the new sick days are part of.
int longest_sick_absence(db::Connection& conn, const db::Row& company, const db::Row& emp,
                         const std::vector<dates::Date>& new_days);

// The sick or vacation time free on the calendar's date.
struct FreeTime {
    bool tracked = false;
    std::optional<double> free;
    std::string unit;
    std::optional<bool> negative_allowed;
    double per_week = 0.0;
};

// What the call-in page draws for one employee, over a window of 400 days back and 120 ahead.
struct Calendar {
    double hpd = 0.0;
    std::vector<int> workdays;
    std::string today;
    schedule::Week days;
    bool has_fixed = false;
    std::map<std::string, std::string> recorded;
    std::vector<std::string> final;
    FreeTime sick, vacation;
    std::map<std::string, std::string> holidays;
};
// `today` defaults to the computer's local date.
Calendar calendar_data(db::Connection& conn, const db::Row& company, const db::Row& emp,
                       std::optional<dates::Date> today = std::nullopt);

// A call-in day's hours in the unit of the employee's balance: hours, or part of a week for
// vacation kept in weeks (a UserError when no weekly hours are known).
struct DayAmount {
    double amount = 0.0;
    std::string unit;
};
// Refuses, worded for `audience`, vacation kept in weeks of an employee with no weekly schedule.
DayAmount amount_for(const db::Row& emp, std::string_view kind, double hours,
                     places::Audience audience);

// The box of a call-in day's hours, the form's and the Change form's alike: hours of one day.
inline constexpr quantity::Box CALLIN_HOURS{.unit = quantity::Unit::hours, .most = 24};

// A call-in day whose hours box can't be read: the page says it beside that day's box.
class DayRefused : public UserError {
public:
    DayRefused(std::string day_iso, const std::string& sentence)
        : UserError(sentence), day(std::move(day_iso)) {}
    std::string day; // YYYY-MM-DD
};

// The picked days of the call-in form ("day_YYYY-MM-DD" fields) with their hours as typed, read
// by CALLIN_HOURS, in the form's order; a DayRefused names the first box that can't be read.
std::vector<std::pair<dates::Date, double>> parse_days(const Form& form);

} // namespace tw::timeoff

// Time-off requests: their kinds, statuses and units, the days a range counts, the words every
// time-off sentence writes amounts and dates in, and what of them was applied to a payroll.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "core/rounding.hpp"
#include "store/db.hpp"

namespace tw::timeoff {

// Time-off amounts and balances are kept to four places, ties to even on the binary value.
inline double r4(double x) {
    return rounding::half_even_on_binary(x, 4);
}

// The kind of a request for unpaid absence.
inline const std::string UNPAID = "unpaid";

// The kinds of request in order, each with the words people read.
inline constexpr std::array<std::pair<const char*, const char*>, 5> KINDS = {{
    {"vacation", "Vacation"},
    {"sick", "Sick time"},
    {"floating", "Personal day"},
    {"birthday", "Birthday holiday"},
    {"unpaid", "Unpaid absence"},
}};

// The kinds a call-in recorded on the call-in calendar may have, with their call-in words.
inline constexpr std::array<std::pair<const char*, const char*>, 3> CALLIN_KINDS = {{
    {"sick", "Called in sick"},
    {"vacation", "Vacation day"},
    {"unpaid", "Unpaid absence"},
}};

// The statuses of a request in order, with their words.
inline constexpr std::array<std::pair<const char*, const char*>, 4> STATUSES = {{
    {"pending", "Waiting"},
    {"approved", "Approved"},
    {"denied", "Denied"},
    {"cancelled", "Cancelled"},
}};

// The kinds counted in days: personal days and the birthday holiday.
inline constexpr std::array<const char*, 2> DAY_KINDS = {"floating", "birthday"};
bool is_day_kind(std::string_view kind);

// Day names by weekday number (0 = Monday), as the time-off weekday settings list them.
inline constexpr std::array<const char*, 7> WEEKDAYS = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// The label of a kind, a call-in kind or a status; the key itself when it has none.
std::string kind_label(std::string_view kind);
std::string callin_label(std::string_view kind);
std::string status_label(std::string_view status);

// The unit a kind is counted in for the employee: "days" for personal days and the birthday,
// "weeks" for vacation kept in weeks, else "hours".
std::string unit_for(const db::Row& emp, std::string_view kind);

// A number with at most two decimals, trailing zeros dropped: 8, 0.25, 2.67 (the binary value
// of 2.675 lies below it).
std::string n(double x);
// An amount in the unit it is kept in, the unit's word in the number the amount needs: "1 hour",
// "0.5 hours", "2 days"; no unit is hours.
std::string in_unit(double amount, std::string_view unit);
// An amount in its unit in plain words: "1 day (8 hrs)", "2 hours (0.25 of a day)",
// "2 days (0.4 weeks)". The employee's hours a day and days a week turn whole days into words;
// without them the amount stands in its own unit.
std::string amount_text(double amount, std::string_view unit, const db::Row* emp = nullptr);
// Every date from `start` to `end` (YYYY-MM-DD), both included; empty when end is before start.
// Throws for a text that isn't a date.
std::vector<dates::Date> day_list(const std::string& start, const std::string& end);

// The company's paid days off (observed dates) from `start` to `end`, for everyone alike; empty
// without a connection or when the holiday settings can't be read.
std::set<dates::Date> paid_holiday_dates(db::Connection* conn, const db::Row& company,
                                         dates::Date start, dates::Date end);
// The paid days off from `start` to `end` this employee is paid for, with the holiday's name.
// Collisions still waiting for a decision pay nobody yet.
std::map<dates::Date, std::string> paid_holidays_for(db::Connection* conn, const db::Row& company,
                                                     const db::Row& emp, dates::Date start,
                                                     dates::Date end);

// The set hours of a range for an employee whose week is saved day by day, paid holidays left
// out: the total (nothing for an employee on the older columns) and the variable days.
struct ScheduleHours {
    std::optional<double> total;
    std::vector<dates::Date> variable_days;
};
ScheduleHours schedule_hours(db::Connection* conn, const db::Row& company, const db::Row& emp,
                             dates::Date start, dates::Date end);

// The amount a request of `kind` from `start` to `end` suggests, in the kind's unit: the set hours
// of the range, else its counted days that no paid holiday pays, in days, weeks or hours (8 a day
// when no number is known).
double default_amount(const db::Row& emp, std::string_view kind, const db::Row& company,
                      dates::Date start, dates::Date end, db::Connection* conn = nullptr);

// A posted form as its fields came, in order; a name may come twice.
using Form = std::vector<std::pair<std::string, std::string>>;
// The first value of the field, or nothing when it wasn't posted.
std::optional<std::string> form_value(const Form& form, std::string_view name);
// The first value of the field, or empty text when it wasn't posted.
std::string form_text(const Form& form, std::string_view name);

// The company's request `rid` with its employee's first_name, last_name and vac_method; nothing
// for another company's number.
std::optional<db::Row> get(db::Connection& conn, std::int64_t company_id, std::int64_t rid);
// Every column of the company's employee `emp_id`; nothing for another company's number.
std::optional<db::Row> employee(db::Connection& conn, std::int64_t company_id, std::int64_t emp_id);

// One request's share put on a payroll, in the request's own unit ("hours", "days", "weeks").
struct Applied {
    double amount = 0.0;
    std::string unit = "hours";
};

// What of an employee's requests of one kind was applied to a payroll, in the order applied.
// An empty unit reads as "hours"; an amount that is not a finite number is left out, so one bad
// row never stops the payroll that reads it.
std::vector<Applied> applied_to_run(db::Connection& conn, std::int64_t run_id,
                                    std::int64_t employee_id, const std::string& kind);

// The days a request from `start` to `end` counts: those whose weekday (0 Monday to 6 Sunday) is
// one of the company's time-off weekdays (`tor_weekdays`; Monday to Friday when none is valid),
// or every date when none of them is one.
std::vector<dates::Date> counted_days(const db::Row& company, dates::Date start, dates::Date end);

} // namespace tw::timeoff

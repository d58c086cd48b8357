// What an employee has for a time-off request: the sick or vacation balance on a date, what other
// requests already hold, the yearly allowance of personal days and the birthday holiday, and the
// record the request screen shows while a request is filled in. Reads only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/db.hpp"
#include "timekeeping/base/places.hpp"

namespace tw::timeoff {

// (available, held, fits): the balance or allowance before this request (nothing when the kind
// isn't tracked), what other requests hold, and whether the amount fits what is left (always
// when nothing is tracked).
struct Check {
    std::optional<double> available;
    double held = 0.0;
    bool fits = true;
};

// The sick or vacation balance on `as_of` (YYYY-MM-DD), to four places; nothing for unpaid
// absence, for vacation that isn't tracked and when no tax table is installed.
std::optional<double> balance(db::Connection& conn, const db::Row& company, const db::Row& emp,
                              std::string_view kind, const std::string& as_of);

// How much of request `rid` is in payrolls that aren't void, to four places.
double applied_amount(db::Connection& conn, std::int64_t rid);

// What the employee's approved requests of the kind, and the waiting ones made before
// `exclude_id` (every waiting one without it), still hold once finished payrolls have paid them.
// A finished regular payroll over an approved request's dates that took none of it (its
// Timesheet paid the leave, or it was finished without the request) ends the hold of that part.
double committed(db::Connection& conn, std::int64_t emp_id, std::string_view kind,
                 std::optional<std::int64_t> exclude_id = std::nullopt);

// The check of a personal day ("floating") or birthday holiday against the year's allowance.
Check day_kind_check(db::Connection& conn, const db::Row& company, const db::Row& emp,
                     std::string_view kind, double amount, int year,
                     std::optional<std::int64_t> exclude_id = std::nullopt);

// The year a request is counted in: the birthday's year for the birthday holiday, else the year
// of its first day; nothing without a first day.
std::optional<int> req_year(const db::Row& company, const db::Row* emp, std::string_view kind,
                            const std::string& start_date);

// The check of any kind; `year` matters only for the day kinds (the year of `as_of` without it).
Check check(db::Connection& conn, const db::Row& company, const db::Row& emp, std::string_view kind,
            double amount, const std::string& as_of,
            std::optional<std::int64_t> exclude_id = std::nullopt,
            std::optional<int> year = std::nullopt);

// Whether a request over what is left may be approved: vacation follows the company's negative
// vacation rule, every other kind the time-off setting.
bool over_allowed(const db::Row& company, std::string_view kind);

// Why vacation of an employee whose vacation isn't tracked can't be put on a payroll: with no
// balance the payroll stops at any vacation unless the company allows a negative balance.
// Nothing for other kinds, tracked vacation, or a company that allows it. `then` ends the
// sentence ("approve", "record it"), worded for `audience`.
std::optional<std::string> untracked_vacation_refusal(const db::Row& company, const db::Row& emp,
                                                      std::string_view kind, std::string_view then,
                                                      places::Audience audience);

// What the request screen shows while a request is filled in. The last five figures are set
// only when `tracked`.
struct Availability {
    std::string unit;
    bool tracked = false;
    std::string kind;
    std::optional<double> hpd; // hours in one day of time off; nothing when `varies`
    bool hpd_assumed = false;
    bool varies = false;
    bool negative_allowed = false;
    bool vacation_rule = false;
    std::optional<double> balance, other, free, after;
    bool over = false;
};
// `as_of` defaults to today (the computer's local date).
Availability availability(db::Connection& conn, const db::Row& company, const db::Row& emp,
                          std::string_view kind, std::optional<double> amount = std::nullopt,
                          std::optional<std::int64_t> exclude_id = std::nullopt,
                          std::optional<std::string> as_of = std::nullopt,
                          std::optional<int> year = std::nullopt);

} // namespace tw::timeoff

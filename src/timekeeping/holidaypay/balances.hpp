// Personal (floating) days and the birthday holiday of one employee for one year: the days
// granted, carried in, used and paid out, and what is left, worked out afresh from the time-off
// requests and the payrolls' holiday rows on every call; and the rules a personal-day or
// birthday request must pass. Reads only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/dates.hpp"
#include "store/db.hpp"
#include "timekeeping/base/places.hpp"

namespace tw::holidays {

// Personal days a year for the employee: their own number when set (0 is a number), else the
// company's.
double float_allowance(const db::Row& company, const db::Row* emp);
// Whether anyone in the company gets personal days: the company's number, or any employee's own
// (former employees too). Without a connection only the company's number is asked.
bool personal_days_on(db::Connection* conn, const db::Row& company);
// Whether the employee gets personal days at all.
bool personal_days_for(const db::Row& company, const db::Row& emp);
// Personal days granted for a year: none before the hire year; the nearest half day of the
// months from the hire month on in the hire year when the company prorates.
double float_grant(const db::Row& company, const db::Row& emp, int year);
// Days of approved requests of `kind` whose first day is in the year, and days paid out on
// holiday rows of kind "payout_<kind>" dated in the year on payrolls that aren't void.
std::pair<double, double> float_used(db::Connection& conn, std::int64_t emp_id, int year,
                                     const std::string& kind);

// The personal days of one year, in days.
struct FloatBalance {
    int year = 0;
    double grant = 0, carried = 0, used = 0, paid_out = 0, balance = 0, expired = 0;
};
// None for a year before the first counted one (the hire year, the company's first year of
// personal days, never more than ten years back). Year 0 is this year.
std::optional<FloatBalance> float_balance(db::Connection& conn, const db::Row& company,
                                          const db::Row& emp, int year = 0);

// Personal days to pay out on this payroll (0 when none): the unused days of the termination
// year of an employee whose last day is on or before the payroll's period end, when the company
// pays them out.
double payout_due(db::Connection& conn, const db::Row& company, const db::Row& emp,
                  const db::Row& run);

// The first and last day a birthday day may fall on for one birthday year; none when the
// birthday holiday is off or the employee has no birthday.
std::optional<std::pair<dates::Date, dates::Date>> birthday_window(const db::Row& company,
                                                                   const db::Row& emp, int year);
// The birthday year a requested day is charged to (a window may cross New Year).
int birthday_year_for(const db::Row& company, const db::Row& emp, dates::Date day);
// Days of approved birthday requests charged to the birthday year, leaving out request
// `exclude_id`; with `pending_before`, waiting requests entered before it count too (every
// waiting one when there is no such request).
double birthday_used(db::Connection& conn, const db::Row& company, const db::Row& emp, int year,
                     std::optional<std::int64_t> exclude_id = std::nullopt,
                     bool pending_before = false);

// The birthday holiday of one birthday year, in days.
struct BirthdayBalance {
    int year = 0;
    double grant = 0, used = 0, paid_out = 0, balance = 0;
    std::pair<dates::Date, dates::Date> window;
    // Paid with each payroll, no request needed: the fields below are set only then.
    bool automatic = false;
    std::optional<dates::Date> day_off; // nothing: no workday left in the birthday's workweek
    std::string note;                   // why the day off moved or none is left
    std::optional<dates::Date> eligible_from;
};
// None when the birthday holiday is off or the employee has no birthday. Year 0 is this year.
std::optional<BirthdayBalance> birthday_balance(db::Connection& conn, const db::Row& company,
                                                const db::Row& emp, int year = 0);

// Refuses with a UserError a personal-day ("floating") or birthday ("birthday") request that
// breaks a rule: one calendar year, whole or half days, the birthday holiday on and asked for in
// its window after the new-hire wait, at most one day. Days left are not compared here. The
// refusals are worded for `audience`.
void check_float_request(const db::Row& company, const db::Row& emp, std::string_view kind,
                         dates::Date start, dates::Date end, double amount,
                         places::Audience audience);

} // namespace tw::holidays

// Personal (floating) days and the birthday holiday of one employee for one year: the days
// granted, carried in, used and paid out, and what is left, worked out afresh from the time-off
// requests and the payrolls' holiday rows on every call. Reads only.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::holidays {

// Personal days a year for the employee: their own number when set (0 is a number), else the
// company's.
double float_allowance(const db::Row& company, const db::Row* emp);
// Whether the employee gets personal days at all.
bool personal_days_for(const db::Row& company, const db::Row& emp);
// Personal days granted for a year: none before the hire year; the nearest half day of the
// months from the hire month on in the hire year when the company prorates.
double float_grant(const db::Row& company, const db::Row& emp, int year);

// The personal days of one year, in days.
struct FloatBalance {
    int year = 0;
    double grant = 0, carried = 0, used = 0, paid_out = 0, balance = 0, expired = 0;
};
// None for a year before the first counted one (the hire year, the company's first year of
// personal days, never more than ten years back).
std::optional<FloatBalance> float_balance(db::Connection& conn, const db::Row& company,
                                          const db::Row& emp, int year);

// The first and last day a birthday day may fall on for one birthday year; none when the
// birthday holiday is off or the employee has no birthday.
std::optional<std::pair<dates::Date, dates::Date>> birthday_window(const db::Row& company,
                                                                   const db::Row& emp, int year);
// The birthday year a requested day is charged to (a window may cross New Year).
int birthday_year_for(const db::Row& company, const db::Row& emp, dates::Date day);

// The birthday holiday of one birthday year, in days.
struct BirthdayBalance {
    int year = 0;
    double grant = 0, used = 0, paid_out = 0, balance = 0;
    std::pair<dates::Date, dates::Date> window;
    bool automatic = false; // paid with each payroll, no request needed
    std::optional<dates::Date> eligible_from;
};
// None when the birthday holiday is off or the employee has no birthday.
std::optional<BirthdayBalance> birthday_balance(db::Connection& conn, const db::Row& company,
                                                const db::Row& emp, int year);

// Personal days to pay out on this payroll (0 when none): the unused days of an employee whose
// last day falls in or before the payroll's period, when the company pays them out.
double payout_due(db::Connection& conn, const db::Row& company, const db::Row& emp,
                  const db::Row& run);

} // namespace tw::holidays

// The automatic birthday holiday: each employee's birthday as a paid day off on the payroll
// whose period holds its day off, moved within its workweek when needed, paid once a birthday.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"
#include "timekeeping/holidays/settings.hpp"

namespace tw::holidays {

// The new-hire waiting period in days (0: none).
int bday_wait(const db::Row& company);
// The employee's birthday in a year (28 February for 29 February in a common year); nothing
// without a birth date.
std::optional<dates::Date> birthday_in(const db::Row& emp, int year);
// The first day of the company's workweek that holds `d`; an unset start day is Monday.
dates::Date workweek_start(const db::Row& company, dates::Date d);
// The first day the birthday holiday is owed: the hire date plus the waiting period; nothing
// without a hire date.
std::optional<dates::Date> bday_eligible_from(const db::Row& company, const db::Row& emp);

// One year's birthday and the day off it gives.
struct BirthdayDayOff {
    std::optional<dates::Date> birthday; // nothing: no birth date
    std::optional<dates::Date> day_off;  // nothing: no usable day left in its workweek
    std::string note;                    // why the day moved or none is left; empty otherwise
};
// The day off of the year's birthday: the birthday when it is a workday, not a paid day off and
// inside the employment, else the nearest such day of its workweek, the earlier on a tie.
// `off_dates` are the paid days off; without them the calendar is read for that workweek.
BirthdayDayOff birthday_observed(db::Connection& conn, const db::Row& company, const db::Row& emp,
                                 int year, const std::set<dates::Date>* off_dates = nullptr);

// The birthday year a day off is charged to: the year whose birthday shares its workweek.
int bday_year_of(const db::Row& company, const db::Row& emp, dates::Date d);

// An automatic birthday day paid (applied hours above 0) on a payroll that isn't void.
struct PaidBirthday {
    std::int64_t run_id = 0;
    std::string hdate;
    double applied = 0;
    std::string pay_date, status;
};
// The birthday days paid for that birthday year, drafts included, leaving out `exclude_run`.
std::vector<PaidBirthday> bday_paid_rows(db::Connection& conn, const db::Row& company,
                                         const db::Row& emp, int year,
                                         std::optional<std::int64_t> exclude_run = std::nullopt);

} // namespace tw::holidays

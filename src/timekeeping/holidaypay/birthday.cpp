/*
 * Finds the day off a birthday gives in a year, the birthday year a given day belongs to, and the
 * payroll rows that already paid it. Everything hangs on the workweek: birthday_observed searches
 * the seven days of the week holding the birthday, and bday_year_of goes back from a day to its
 * year by comparing week starts, so both must keep using workweek_start. bday_paid_rows charges
 * each stored row through bday_year_of. The waiting period enters only through bday_eligible_from;
 * birthday_observed doesn't apply it.
 */
#include "timekeeping/holidaypay/birthday.hpp"
#include "core/dates.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "timekeeping/holidays/fields.hpp"
#include "timekeeping/holidays/holidays.hpp"
#include "timekeeping/holidays/hours.hpp"

namespace tw::holidays {
namespace {

using dates::Date;
using std::chrono::days;
namespace f = fields;

} // namespace

int bday_wait(const db::Row& company) {
    return static_cast<int>(f::whole(company, "float_birthday_wait", BDAY_WAIT_DEFAULT));
}

std::optional<Date> birthday_in(const db::Row& emp, int year) {
    const auto born = f::date(emp, "birth_date");
    if (!born)
        return std::nullopt;
    const std::chrono::year_month_day b(*born);
    // Built unchecked, then tested: 29 February in 2025 is not ok() and becomes the 28th, while in
    // 2028 it stays.
    std::chrono::year_month_day d{std::chrono::year{year}, b.month(), b.day()};
    if (!d.ok())
        d = std::chrono::year{year} / std::chrono::February / 28;
    return Date(d);
}

Date workweek_start(const db::Row& company, Date d) {
    const auto start = f::whole(company, "workweek_start_day", 0);
    // The remainder must not be negative, or the week would start after d. With start 6 (Sunday)
    // and a Wednesday (2), -4 becomes 3, and three days back is Sunday.
    return d - days{numbers::pymod(dates::weekday(d) - start, 7)};
}

std::optional<Date> bday_eligible_from(const db::Row& company, const db::Row& emp) {
    const auto hired = f::date(emp, "hire_date");
    if (!hired)
        return std::nullopt;
    return *hired + days{bday_wait(company)};
}

BirthdayDayOff birthday_observed(db::Connection& conn, const db::Row& company, const db::Row& emp,
                                 int year, const std::set<Date>* off_dates) {
    const auto b = birthday_in(emp, year);
    if (!b)
        return {std::nullopt, std::nullopt, "No birthday on the employee's page."};
    const Date s = workweek_start(company, *b);
    // Declared outside the branch because off_dates may point to it until the function returns.
    std::set<Date> looked_up;
    if (!off_dates) {
        for (const auto& o : occurrences(conn, company, s, s + days{6}))
            if (o.paid && o.observed)
                looked_up.insert(*o.observed);
        off_dates = &looked_up;
    }
    const std::set<int> workdays = emp_workdays(company, emp);
    const auto hired = f::date(emp, "hire_date");
    const auto left = f::date(emp, "term_date");
    // The hire date and the last day both count as employed; a missing date leaves that side open.
    auto usable = [&](Date d) {
        return workdays.count(dates::weekday(d)) && !off_dates->count(d) &&
               !(hired && d < *hired) && !(left && d > *left);
    };
    if (usable(*b))
        return {b, b, ""};

    // The first match wins, so a paid holiday on a non-workday is reported as the holiday. The
    // last case follows by elimination, as usable() has already failed.
    const char* cause = off_dates->count(*b) ? "a paid holiday"
                        : !workdays.count(dates::weekday(*b))
                            ? "not one of this employee's workdays"
                            : "outside their employment";
    std::optional<Date> best;
    // The walk stays inside the workweek even when a day beyond it is nearer: with a Monday start
    // and Monday to Friday workdays, a Sunday birthday moves back to Friday, not on to the next
    // day.
    for (int i = 0; i < 7; ++i) {
        const Date d = s + days{i};
        if (!usable(d))
            continue;
        // nearest first; on a tie the earlier day, which the walk from the week's start meets first
        if (!best || std::abs((d - *b).count()) < std::abs((*best - *b).count()))
            best = d;
    }
    if (!best)
        return {b, std::nullopt,
                fmt::format("The birthday ({}) is {} and no other workday is left that workweek.",
                            dates::with_weekday(*b), cause)};
    return {b, best,
            fmt::format("The birthday ({}) is {}, so the day off is {}, the same workweek.",
                        dates::with_weekday(*b), cause, dates::with_weekday(*best))};
}

int bday_year_of(const db::Row& company, const db::Row& emp, Date d) {
    const int y = f::year_of(d);
    const Date week = workweek_start(company, d);
    // The neighbouring years catch a week that crosses New Year. For a birthday on 1 January 2026
    // and a Monday start, 31 December 2025 is charged to 2026.
    for (int candidate : {y, y + 1, y - 1})
        if (auto b = birthday_in(emp, candidate); b && workweek_start(company, *b) == week)
            return candidate;
    return y;
}

std::vector<PaidBirthday> bday_paid_rows(db::Connection& conn, const db::Row& company,
                                         const db::Row& emp, int year,
                                         std::optional<std::int64_t> exclude_run) {
    // The birthday year can't be filtered in the query, since hdate may lie in the calendar year
    // before or after it. A null exclude_run makes the last condition true for every row.
    std::vector<PaidBirthday> out;
    // applied is compared as a number: SQLite orders text above every number
    for (const auto& r :
         conn.query("SELECT h.run_id, h.hdate, h.applied, r.pay_date, r.status FROM holiday_pay h "
                    "JOIN payroll_runs r ON r.id = h.run_id WHERE h.employee_id = ? AND h.hkey = ? "
                    "AND h.kind = 'off' AND COALESCE(NULLIF(h.applied, ''), 0) > 0 "
                    "AND COALESCE(r.status, '') <> 'void' AND (? IS NULL OR h.run_id <> ?)",
                    {emp.integer("id"), std::string(BDAY_KEY),
                     exclude_run ? db::Value(*exclude_run) : db::Value(),
                     exclude_run ? db::Value(*exclude_run) : db::Value()})) {
        const std::string hdate = f::text(r, "hdate");
        if (hdate.empty() || bday_year_of(company, emp, dates::parse_date(hdate)) != year)
            continue;
        out.push_back({r.integer("run_id"), hdate, f::number(r, "applied"), f::text(r, "pay_date"),
                       f::text(r, "status")});
    }
    return out;
}

} // namespace tw::holidays

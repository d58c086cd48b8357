// The company's paid holidays and the holiday rows of a draft payroll, as far as creating a
// payroll needs them: which holidays are chosen, whether the birthday holiday is paid without a
// request, the payroll's holiday rows, and a holiday date as the pages write it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::holidays {

// The pay type of a salaried employee exempt from overtime.
inline constexpr const char* SALARY_EXEMPT = "salary_exempt";

// A holiday the company pays, or pays a premium for working.
struct Chosen {
    std::string hkey; // library key, or "custom:<id>"
    std::string name;
    bool paid = false;
    double premium = 1.0;
};

// Every holiday the company pays or pays a premium for (library choices, then its own).
std::vector<Chosen> chosen(db::Connection& conn, const db::Row& company);

// A workday text ("0,1,2,3,4": weekday numbers, 0 = Monday, joined by commas) as a set: blank
// pieces are skipped; an empty text, a piece that isn't a whole number or an empty result give
// the set of `fallback`.
std::set<int> read_days(std::string_view text, std::string_view fallback = "0,1,2,3,4");
// The weekdays the company works (hol_workdays).
std::set<int> company_workdays(const db::Row& company);
// The weekdays the employee works: the saved week's workdays (possibly none), else their own
// work_days, else the company's.
std::set<int> emp_workdays(const db::Row& company, const db::Row& emp);
// Whether the employee is salaried exempt (an empty pay type counts as hourly).
bool is_exempt(const db::Row& emp);

// The company's paid holidays observed from `start` to `end`: day (YYYY-MM-DD) to the holiday's
// name. The calendar of observed dates is not part of this program yet, so there are none.
std::map<std::string, std::string> paid_days_off(db::Connection& conn, const db::Row& company,
                                                 dates::Date start, dates::Date end);

// Whether the birthday holiday is on and paid on payrolls without a time-off request.
bool bday_auto(const db::Row& company);

// The draft payroll's holiday rows: answers how many it has. Rows typed or changed by hand are
// kept; the rows the calendar makes for paid days off come with the holiday-pay rules, which
// this program does not figure yet, so nothing is added here and nothing is committed.
int apply_to_run(db::Connection& conn, const db::Row& company, std::int64_t run_id, bool compute);

// "Fri 01/09/2026": the weekday's first three letters and the date as MM/DD/YYYY.
std::string fmt(dates::Date d);

// Copies every holiday row of one payroll to another, leaving the first payroll's rows in place;
// does not commit.
void copy_rows(db::Connection& conn, std::int64_t from_run_id, std::int64_t to_run_id);

// Two paid holidays observed on one day of a payroll's period, not yet decided.
struct Collision {
    std::string name; // the holiday
    dates::Date date; // the day both fall on
    std::string with; // the other holiday
};

// The company's undecided holiday collisions observed within the payroll's period. The calendar
// that works out observed dates is not part of this program yet, so there are none to find.
std::vector<Collision> open_collisions_for_run(db::Connection& conn, const db::Row& company,
                                               const db::Row& run);

} // namespace tw::holidays

// The company's chosen holidays and their dates: each holiday's own date in a year, the day off
// the weekend rule gives it, the collisions of two paid days off on one date and their stored
// decisions, the dates on which a premium applies; and, for creating a payroll, whether the
// birthday holiday is paid without a request, and a holiday date as the pages write it.
#pragma once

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
#include "timekeeping/holidays/choices.hpp"
#include "timekeeping/holidays/settings.hpp"

namespace tw::holidays {

// The pay type of a salaried employee exempt from overtime.
inline constexpr const char* SALARY_EXEMPT = "salary_exempt";

// A holiday the company chose, from the library or its own.
struct Entry {
    std::string key; // library key, or "custom:<id>"
    std::string name;
    std::string group;                                      // library group, or "custom"
    std::function<std::vector<dates::Date>(int year)> rule; // its dates in a year
    bool paid = false;
    double premium = 1.0;   // 1.0 when stored empty or 0
    std::string weekend;    // its own weekend rule as stored ("company" follows the company's)
    bool sunday = false;    // always falls on a Sunday
    bool sundown = false;   // begins at sundown the evening before its first full day
    bool estimated = false; // lunar dates that can be a day off
    int order = 0;          // catalogue position, or 1000 plus the custom day's position
    std::string note;       // the library note, or a custom day's rule in words
};

// The company's chosen holidays: library holidays it pays or pays a premium for, in catalogue
// order, then its own, by id.
std::vector<Entry> chosen(db::Connection& conn, const db::Row& company);

// The date function of a custom holiday: a "fixed" February 29 falls on the 28th in other years.
std::function<std::vector<dates::Date>(int)> custom_rule(const CustomDay& c);

// The day off the weekend rule gives a holiday on `actual` (nothing for no day off), and the
// sentence that explains it (empty when the day stays and needs no word).
std::pair<std::optional<dates::Date>, std::string> observe(const Entry& e, dates::Date actual,
                                                           const db::Row& company);

// Two paid days off on one date: the one that gives way carries this record.
struct Collision {
    dates::Date date; // the shared date
    std::string with; // the holiday that keeps the date
    std::string with_key;
    std::optional<std::string> choice; // the answer in force: the decision, else the setting
    dates::Date prev;                  // where "prev" would move it
    dates::Date next;                  // where "next" would move it
    std::string setting;               // hol_collision ("ask" when empty)
};

// One year's occurrence of one chosen holiday.
struct Occurrence {
    std::string key, name, group;
    dates::Date actual;                  // its own date that year
    std::optional<dates::Date> observed; // the day off; nothing for none that year
    bool paid = false;
    double premium = 1.0;
    bool estimated = false;
    int order = 0;
    std::vector<std::string> notes;
    std::optional<Collision> collision;     // set on a holiday that gave way
    bool unresolved = false;                // its collision waits for a decision
    bool double_pay = false;                // paid twice on the shared date
    bool moved = false;                     // the day off is not its own date
    std::vector<dates::Date> premium_dates; // ascending; empty without a premium above 1.0
    std::vector<std::string> collides_with; // on a holiday that kept its date: who gave way
};

// The chosen holidays that count from `start` to `end` (both included): by their paid day off or
// a premium date. Sorted by day off (own date when none), then order.
std::vector<Occurrence> occurrences(db::Connection& conn, const db::Row& company, dates::Date start,
                                    dates::Date end);
// The occurrences of January 1 to December 31 of the year.
std::vector<Occurrence> year_list(db::Connection& conn, const db::Row& company, int year);
// Every library holiday's dates in the year, by key, moved a day earlier for the sundown ones
// when the company pays them on the eve. No choice, correction or weekend rule applies.
std::map<std::string, std::vector<dates::Date>> library_dates(int year,
                                                              const db::Row* company = nullptr);

// The company's collision decisions by (holiday key, own date YYYY-MM-DD).
std::map<std::pair<std::string, std::string>, std::string> decisions(db::Connection& conn,
                                                                     std::int64_t company_id);
// The first day after `d` (before it when step is -1) on one of `workdays` and not `taken`;
// the 30th day all the same when none of 30 is.
dates::Date next_workday(dates::Date d, int step, const std::set<int>& workdays,
                         const std::set<dates::Date>& taken);
// Settles every date on which two paid days off land, in place: the holiday the weekend rule
// moved there keeps it, else the lower order; the other moves, is paid twice, or waits.
void resolve(db::Connection& conn, const db::Row& company, std::vector<Occurrence>& occ);

// The occurrences from `start` to `end` that gave way in a collision.
std::vector<Occurrence> collisions(db::Connection& conn, const db::Row& company, dates::Date start,
                                   dates::Date end);
// The collisions from today to today plus months x 30.5 days (549 days for 18 months).
std::vector<Occurrence> upcoming_collisions(db::Connection& conn, const db::Row& company,
                                            std::optional<dates::Date> today = std::nullopt,
                                            double months = 18);
// Stores the answer to one collision ("prev", "next" or "both"), or clears it with "ask", for
// the holiday that gives way on its own date (YYYY-MM-DD). Throws UserError for another answer.
void decide(db::Connection& conn, const db::Row& company, const std::string& hkey,
            const std::string& actual, const std::string& decision);
// The collisions still waiting for a decision whose day off lies in the payroll's period.
std::vector<Occurrence> open_collisions_for_run(db::Connection& conn, const db::Row& company,
                                                const db::Row& run);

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

// The company's paid days off from `start` to `end`: day (YYYY-MM-DD) to the holiday's name
// (two names joined by " and " when both are paid on one day).
std::map<std::string, std::string> paid_days_off(db::Connection& conn, const db::Row& company,
                                                 dates::Date start, dates::Date end);

// Whether the birthday holiday is on and paid on payrolls without a time-off request.
bool bday_auto(const db::Row& company);

} // namespace tw::holidays

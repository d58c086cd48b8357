// The Timesheet: hours worked, sick and vacation hours typed day by day per employee, before any
// payroll. A day with a row is used on the payroll of its period; a day inside a finished regular
// payroll that paid the employee is locked. Nothing here commits except apply_to_run: callers
// save a batch of days in one write transaction and commit once.
//
// Timesheet days into a draft payroll: an employee with Timesheet days in the period gets the
// payroll's hours worked (by workweek), sick and vacation hours from them; one whose days were
// all cleared goes back to typed hours. The payroll's pieces and frequency are handed in by the
// engine, which owns how a period is cut.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "security/users.hpp"
#include "store/db.hpp"

namespace tw::timesheet {

// The hour fields of a day, in the order they are shown, saved and added up.
inline constexpr std::array<const char*, 3> FIELDS = {"worked", "sick", "vacation"};
// The most hours of one value and of one day's total.
inline constexpr double MAX_DAY = 24.0;

// One employee's day.
struct Day {
    double worked = 0, sick = 0, vacation = 0;
    std::string note;
    double get(std::string_view field) const;
};
// (employee id, day as YYYY-MM-DD).
using Key = std::pair<std::int64_t, std::string>;
using Days = std::map<Key, Day>;
// The finished payroll that paid the employee for the day.
using PaidDays = std::map<Key, std::int64_t>;

// The first day of the company workweek holding `any_day` (workweek_start_day: 0 = Monday,
// NULL or empty counting as Monday), and that week's seven days.
dates::Date week_start(const db::Row& company, dates::Date any_day);
std::array<dates::Date, 7> week_days(const db::Row& company, dates::Date any_day);

// The employees on the sheet from `start` to `end`: active, hired by the last day, not let go
// before the first, never salaried exempt; by last name, then first name.
std::vector<db::Row> employees_for(db::Connection& conn, const db::Row& company, dates::Date start,
                                   dates::Date end);
// The days with a row from `start` to `end` (both included), of one employee when an id is given.
Days days_for(db::Connection& conn, std::int64_t company_id, dates::Date start, dates::Date end,
              std::optional<std::int64_t> employee_id = std::nullopt);
// The locked days from `start` to `end`: each employee's days inside a finished regular payroll
// that holds a pay line for them.
PaidDays paid_days(db::Connection& conn, std::int64_t company_id, dates::Date start,
                   dates::Date end);

// Typed hours as whole hundredths from 0 to 24 (empty: 0); refuses anything else with a sentence.
double read_hours(std::string_view typed);

// What was typed for a day: a field left out keeps its stored value.
struct Typed {
    std::optional<std::string> worked, sick, vacation;
};
// A day's values after a save.
struct Saved {
    double worked = 0, sick = 0, vacation = 0;
};
// Saves one day of one employee (all three at zero removes the row). Refuses, before writing, an
// employee of another company, one outside the signed-in person's locations, a locked day, a
// value that isn't 0 to 24 hours, and a day of more than 24 hours. Call it inside the caller's
// write transaction.
Saved save_day(db::Connection& conn, const db::Row& company,
               const std::optional<users::SignedIn>& who, std::int64_t employee_id, dates::Date day,
               const Typed& values);
// Removes the employee's unlocked days from `start` to `end`; answers how many. Refuses, before
// removing any, a day that a payroll being finalized pays. Call it inside the caller's write
// transaction.
int clear(db::Connection& conn, const db::Row& company, const std::optional<users::SignedIn>& who,
          std::int64_t employee_id, dates::Date start, dates::Date end);

// The employee's set hours that day (0 on a day off or a variable day).
double usual_hours(const db::Row& company, const db::Row& emp, dates::Date day);
// Whether the day is one of the employee's workdays.
bool is_workday(const db::Row& company, const db::Row& emp, dates::Date day);

// A day "fill in usual hours" left empty on purpose, and why ("Independence Day",
// "approved time off", "before their hire date", "after their last day").
struct Passed {
    dates::Date day;
    std::string why;
};
struct Fill {
    std::vector<dates::Date> filled; // in the order given
    std::vector<Passed> passed;      // usual workdays left empty, in the order given
};
// Fills the employee's empty, unlocked usual workdays among `days` (ascending) with their set
// hours, through save_day. Paid holidays observed that day, approved time off and days outside
// the employee's hire and last day are left empty and named in `passed`, so a day is never paid
// twice or paid unworked.
Fill fill_usual(db::Connection& conn, const db::Row& company,
                const std::optional<users::SignedIn>& who, const db::Row& emp,
                const std::vector<dates::Date>& days);

using Piece = std::pair<dates::Date, dates::Date>;

// Which of a line's boxes come from the Timesheet, in FIELDS order (worked, sick, vacation).
using Fields = std::array<bool, 3>;

// What one employee's Timesheet days give one payroll, split as the frequency types hours.
struct Totals {
    double wk1 = 0, wk2 = 0;
    std::vector<double> pieces;       // semimonthly and monthly pay only
    std::vector<bool> piece_has_days; // per piece: stored as a whole 0 when it has none
    double sick = 0, vacation = 0;
    // Vacation counted in days, for an employee whose vacation is kept in weeks (filled by the
    // caller that knows the employee; 0 otherwise).
    double vacation_days = 0;
    int days = 0;
    // The fields some day of the period has hours of: only those replace what the line holds,
    // so a sick day on the Timesheet never wipes the hours worked typed on the payroll.
    Fields has{};
};

// The period and how its hours are typed: the frequency of the company record the payroll is
// figured with ("weekly" when empty) and its workweek pieces (used for semimonthly and monthly).
struct Period {
    std::int64_t company_id = 0;
    dates::Date start, end;
    std::string frequency;
    std::vector<Piece> pieces;
    // By employee, the days of the period (YYYY-MM-DD) a finished payroll of another pay group
    // already paid: their Timesheet hours are not taken again.
    std::map<std::int64_t, std::set<std::string>> paid_elsewhere;
};

// The employee's totals, or nothing when they have no Timesheet day in the period (days paid
// elsewhere don't count).
std::optional<Totals> run_totals(db::Connection& conn, const Period& period,
                                 std::int64_t employee_id);

// The employee's hours worked on the Timesheet day by day in the period, ascending, leaving out
// the days paid elsewhere: what the line's hours worked are made of, so overtime can be counted
// by the workweek each day falls in.
std::vector<std::pair<dates::Date, double>> worked_days(db::Connection& conn, const Period& period,
                                                        std::int64_t employee_id);

// Which boxes of a draft line (its run_inputs row) the Timesheet fills: none when the line's
// hours are typed. A line marked before the Timesheet filled boxes field by field has all three.
Fields fields_used(const db::Row& line);

// The employees whose hours worked in the payroll come from a time clock import sent to it
// (rows left out or without hours don't count). The Timesheet leaves their hours-worked boxes,
// and the overtime the clock counted by workweek, as the clock wrote them. Reads only.
std::set<std::int64_t> clock_lines(db::Connection& conn, std::int64_t run_id);

// Puts the Timesheet into a draft regular payroll (`run` is its payroll_runs row); leaves any
// other payroll alone, and the hours worked of clock_lines to the clock. Its work is one
// transaction (a savepoint inside a caller's); every write re-checks that the payroll is still a
// draft, and a payroll that stopped being one is left as it was (an empty answer). Answers the
// employees whose lines now use the Timesheet. `claimed`: the payroll is being finalized by this
// caller, which brings in the days saved before its claim (a draft's update may have lost the race
// to it); after the claim no day can change.
enum class Holding { draft, claimed };
std::vector<std::int64_t> apply_to_run(db::Connection& conn, const db::Row& run,
                                       const Period& period, Holding holding = Holding::draft);

// The employees whose lines use the Timesheet, when the draft regular payroll's boxes already
// hold everything apply_to_run would write (every Timesheet row of the period is compared, so
// a day added, changed or removed since counts); nothing when it would write, or the payroll is
// no longer such a draft. Reads only: a page shown again takes no write lock.
std::optional<std::vector<std::int64_t>> applied_already(db::Connection& conn, const db::Row& run,
                                                         const Period& period);

} // namespace tw::timesheet

// Hours counted into the company's workweeks: typed hours spread evenly over the employee's
// workdays, the workweek split of a payroll's applied time clock imports, and the overtime of
// typed hours worked out by workweek. Reads only.
#pragma once

#include <nlohmann/json.hpp>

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
#include "timekeeping/workweeks/shares.hpp"

namespace tw::timeclock {

// Hours typed for the dates from `first` to `last`, both included.
struct TypedBlock {
    dates::Date first, last;
    double hours = 0;
};

// Hours worked day by day, as the Timesheet keeps them.
using DayHours = std::vector<std::pair<dates::Date, double>>;

// Typed hours spread over days: each block's hours evenly over the employee's workdays in it
// (all its days when none is a workday), unrounded. Without blocks: week 1 takes the first
// seven days when biweekly (the rest takes week 2), else the whole period takes week 1.
// With `by_day` (the line's hours came from dated days), a block holding hours of those days
// hands its hours to them in their proportion instead, so each day keeps what was worked on it.
std::vector<std::pair<dates::Date, double>>
typed_spread(const db::Row& company, const db::Row& emp, dates::Date ps, dates::Date pe, double w1,
             double w2, bool biweekly, const std::optional<std::vector<TypedBlock>>& blocks = {},
             const DayHours* by_day = nullptr);

// The typed blocks of a twice-a-month or monthly period: its workweek pieces, each with the
// hours typed for it (`week_hours` in piece order; 0 where the list has no entry).
std::vector<TypedBlock> typed_blocks(db::Connection& conn, const db::Row& company, dates::Date ps,
                                     dates::Date pe, const std::vector<double>& week_hours);

// One employee's hours in one workweek: `prior` counted first, this payroll's `hours`, and the
// overtime of those hours; `later`, the part of `prior` finished payrolls of later periods paid.
struct WeekRow {
    std::string start; // the workweek's first day, YYYY-MM-DD
    double prior = 0, hours = 0, ot = 0, later = 0;
};

// The workweek split of a payroll's applied time clock imports, by employee id.
struct RunWorkweeks {
    std::map<std::int64_t, std::vector<WeekRow>> by_emp;
};

// The same person's hours at another company with this EIN: one workweek piece or typed day.
struct SiblingRun {
    std::string company, pay_date;
    double hours = 0, rate = 0;
};

// The same person's work in one of this company's workweeks at the other companies with this
// EIN: the hours, their straight-time pay at each payroll's rate, and where they come from.
struct SiblingWeek {
    double hours = 0, pay = 0;
    std::vector<SiblingRun> runs;
};
using SiblingHours = std::map<std::string, SiblingWeek>; // by workweek first day

// Finds an employee's sister-company hours for a set of workweek first days (the engine knows
// the employer's companies and people).
using SiblingFn =
    std::function<SiblingHours(const db::Row& emp, const std::set<std::string>& weeks)>;

// The weekly overtime threshold of the tax table in force on the date; 40 without one.
double ot_threshold(db::Connection& conn, const std::string& period_end);

// Where another payroll's hours of a workweek come from: typed without daily detail and spread
// over the employee's workdays, or the days they were worked (the Timesheet's, the time clock's).
enum class HoursFrom { typed, timesheet, clock };

// Another payroll's hours in one workweek.
struct PriorRun {
    std::int64_t run_id = 0;
    std::string pay_date;
    double hours = 0;
    HoursFrom from = HoursFrom::typed;
};

// One entry's piece of one workweek, as the overtime is worked out in time order.
struct WeekPiece {
    std::int64_t entry_id = 0;
    Moment start;
    double hours = 0; // unrounded
};

// One employee's workweek in an import: the hours counted first (`prior`: earlier imports'
// clock hours before this file's first piece, plus `typed_prior`), this file's hours and their
// overtime; figures rounded to 2 places.
struct ImportWeek {
    std::string start;                  // the workweek's first local date
    std::string start_label, end_label; // "Sun 2026-03-01", "Sat 2026-03-07"
    double prior = 0, hours = 0, total = 0, ot = 0, typed_prior = 0;
    std::vector<PriorRun> typed_runs;
    // Hours of finished payrolls of later periods, counted in `prior` too.
    double later = 0;
    std::vector<PriorRun> later_runs;
    bool partial = false; // the workweek reaches outside the import's period
    std::vector<WeekPiece> pieces;
};

// An import's hours by employee (in the order their first usable row comes) and workweek.
struct ImportWorkweeks {
    std::vector<std::pair<std::int64_t, std::vector<ImportWeek>>> by_emp;
    // entries cut at a workweek start: (workweek first date, hours to 4 places) per piece
    std::map<std::int64_t, std::vector<std::pair<std::string, double>>> split;
    int day = 0;      // the workweek's first weekday, 0 = Monday
    std::string time; // its start time, HH:MM
};

// The import's hours (`ents` in place of its own entries when given) cut into the company's
// workweeks, each week's overtime in time order after the hours already in it. `imp` needs
// id, period_start, period_end and run_id.
ImportWorkweeks workweeks(db::Connection& conn, const db::Row& company, const db::Row& imp,
                          const db::Rows* ents = nullptr, const SiblingFn& sibling = {});

// The ids of the payroll's applied imports, ascending.
std::vector<std::int64_t> run_imports(db::Connection& conn, std::int64_t run_id);

// The entries of those imports together, import by import in the review's order, with time
// punched on more than one clock counted once.
db::Rows run_entries(db::Connection& conn, const std::vector<std::int64_t>& imp_ids);

// "Sat 2026-03-07" for a workweek from midnight ending when the one of `end_date` starts, else
// "Mon 2026-03-09 06:00".
std::string week_end_label(dates::Date end_date, const Workweek& ww);

// Hours between a row's time_in and time_out on the wall clock; an out at or before the in
// passes midnight.
double wall_hours(const db::Row& e);

// Which seven-day block of the period starting `ps` holds `d`: 0, 1, ...; -1 the week before.
int week_index(const std::string& d, const std::string& ps);

// Nothing when the payroll has no applied import; else the hours of all its applied imports
// (time on two clocks counted once, shifts cut at the workweek start in real time) by employee
// and workweek, in time order after the hours already in the workweek (earlier imports, typed
// earlier payrolls, the sister companies), with the overtime past the weekly threshold.
std::optional<RunWorkweeks> run_workweeks(db::Connection& conn, const db::Row& company,
                                          std::int64_t run_id, const SiblingFn& sibling = {});

// Hours already in one workweek before this payroll: typed on earlier payrolls of this company
// (`typed`, by payroll in `runs`) plus the sister companies' (`other`); `hours` is both.
struct PriorWeek {
    double hours = 0, typed = 0;
    std::vector<PriorRun> runs;
    std::vector<SiblingRun> other;
};

// Hours of one workweek on this company's finished payrolls of later periods: how many, the
// overtime those payrolls paid on the week, and by payroll.
struct LaterWeek {
    double hours = 0, paid_ot = 0;
    std::vector<PriorRun> runs;
};

// The employee's hours in `weeks` on finished payrolls (other than `exclude_run`) whose period
// starts after `after` and by the end of the last week: a payroll of an earlier period figured
// after one of a later period counts them, so the workweek's overtime is paid whichever payroll
// paid its hours. Each hour counts on the day it was worked: a line's clock rows by their real
// time, its Timesheet days on their days, typed hours spread over the workdays. `thr` is the
// weekly overtime threshold, for a line that kept no overtime by workweek.
std::map<std::string, LaterWeek> later_hours(db::Connection& conn, const db::Row& company,
                                             const db::Row& emp, const std::string& after,
                                             const std::set<std::string>& weeks,
                                             std::int64_t exclude_run, double thr);

// The hours per piece kept as JSON text in a line's `week_hours` (empty entries count 0); none
// when the text is empty, unreadable or holds anything but finite numbers, so typed hours never
// stop a payroll.
std::optional<std::vector<double>> week_hours_figures(std::string_view text);

// The hours typed per workweek piece of a twice-a-month or monthly line: the stored list when it
// reads as one, else week 1 + week 2 as one figure.
std::vector<double> typed_figures(const db::Row& line);

// The period cut before every day the workweek starts (0 = Monday).
std::vector<std::pair<dates::Date, dates::Date>> cut_at_workweeks(dates::Date ps, dates::Date pe,
                                                                  int day);

// The employee's hours in the wanted workweeks from this company's earlier draft or finished
// payrolls that ended before `before` (their typed hours spread over the workdays by each
// payroll's own pay group's frequency; a payroll with time clock rows for the employee adds
// nothing here), plus the sister companies' hours.
std::map<std::string, PriorWeek> prior_hours(db::Connection& conn, const db::Row& company,
                                             const db::Row& emp, const std::string& before,
                                             const std::set<std::string>& weeks,
                                             std::int64_t exclude_run, const SiblingFn& sibling);

// The employee's hours in the wanted workweeks from this company's earlier applied time clock
// imports, dated before `before`: time on two clocks counted once, each shift's hours in the
// workweeks its real time falls in.
std::map<std::string, double> import_prior(db::Connection& conn, const db::Row& company,
                                           std::int64_t emp_id, const std::string& before,
                                           const std::set<std::string>& weeks);

// "including 4.00 hours on Company A's payroll paid 2026-11-13; ... (same EIN, so the same
// employer)": the hours summed per company and pay date.
std::string other_text(const std::vector<SiblingRun>& other);

// The overtime of typed hours worked out by the company's workweek.
struct TypedOt {
    double ot = 0;
    // The line's note on how the overtime was worked out; empty where the hours can't come to
    // overtime however they fell in the workweeks, so there is nothing to check.
    std::string warning;
    struct Week {
        std::string week;
        double prior = 0, hours = 0, ot = 0;
        std::vector<PriorRun> typed_runs;
        std::vector<SiblingRun> other;
    };
    std::vector<Week> weeks;
    std::vector<double> piece_prior;
    // The record as a paycheck's detail keeps it.
    nlohmann::ordered_json to_json() const;
};

// What the overtime of typed hours reads of the weeks before a payroll's period, read once for
// all of its employees instead of once a line: each employee's lines of this company's earlier
// draft and finished payrolls (with whether his clock rows count them instead) and his entries of
// applied imports, from two weeks before the period. Read inside the figuring's transaction, so
// nothing changes under it; an employee not read, another payroll or another company is asked of
// the database.
struct EarlierWork {
    std::int64_t company_id = 0, run_id = 0;
    std::string period_start, from; // YYYY-MM-DD: the period's first day, the first day read
    std::set<std::int64_t> read_for;
    std::map<std::int64_t, db::Rows> lines, entries; // by employee, as each line would read them
};
EarlierWork earlier_work_for(db::Connection& conn, const db::Row& company, const db::Row& run,
                             const std::vector<std::int64_t>& employee_ids);

// Nothing when the pay weeks are the company's workweeks and nothing earlier (an earlier payroll
// or import, or a sister company) falls in them; else the overtime by workweek of the typed hours
// spread over the employee's workdays, the hours already in each workweek counted first, flagged
// as an estimate. `weeks` are the typed figures; `by_day`, when the hours came from the
// Timesheet, puts them in the workweeks of the days they were worked (no estimate then). `read`,
// when it was read for this payroll and employee, answers for the earlier payrolls and imports.
std::optional<TypedOt> typed_workweek_ot(db::Connection& conn, const db::Row& company,
                                         const db::Row& run, const db::Row& emp,
                                         const std::vector<double>& weeks, double thr,
                                         const SiblingFn& sibling = {},
                                         const DayHours* by_day = nullptr,
                                         const EarlierWork* read = nullptr);

} // namespace tw::timeclock

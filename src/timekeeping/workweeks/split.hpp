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
#include "timekeeping/workweeks/count_once.hpp"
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

// One employee's hours in one workweek: `prior` on the other payrolls of the week, this
// payroll's `hours`, and the overtime this payroll owes; `later`, the part of `prior` finished
// payrolls of later periods paid; `counted`, whose they were ("another payroll", "3 other
// payrolls").
struct WeekRow {
    std::string start; // the workweek's first day, YYYY-MM-DD
    double prior = 0, hours = 0, ot = 0, later = 0;
    std::string counted;
};

// The workweek split of a payroll's applied time clock imports, by employee id.
struct RunWorkweeks {
    std::map<std::int64_t, std::vector<WeekRow>> by_emp;
};

// The same person's hours at another company with this EIN: one workweek piece or typed day.
struct SiblingRun {
    std::string company, pay_date;
    double hours = 0, rate = 0;
    std::int64_t run_id = 0;
    double ot = 0; // the overtime it paid in the week
};

// The same person's work in one of this company's workweeks at the other companies with this
// EIN: the hours, their straight-time pay at each payroll's rate, and where they come from.
struct SiblingWeek {
    double hours = 0, pay = 0;
    std::vector<SiblingRun> runs;
    double paid_ot = 0; // the overtime those checks paid in the week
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

// Which pay period another payroll paid, beside the one being figured.
enum class PeriodOf { earlier, same, later };

// Another payroll's hours in one workweek, and the overtime it paid on them.
struct PriorRun {
    std::int64_t run_id = 0;
    std::string pay_date;
    double hours = 0;
    HoursFrom from = HoursFrom::typed;
    PeriodOf period = PeriodOf::earlier;
    double ot = 0;
    double straight = 0; // the straight-time pay of those hours, as that check paid them
};

// Every hour of one workweek on the employer's other payrolls: this company's finished payrolls
// of any period and source (`runs`, each hour on the day or moment it was worked, with the
// overtime each paid there) and the sister companies' (`other`, `sister` hours). `hours` is all.
struct WeekLedger {
    double hours = 0, paid_ot = 0, sister = 0, straight = 0;
    std::vector<PriorRun> runs;
    std::vector<SiblingRun> other;
};
using Ledger = std::map<std::string, WeekLedger>; // by workweek first day

// The payroll the ledger is read for: left out of it, and the period its others are placed
// against; the weekly threshold, for a finished line that kept no overtime by workweek.
struct LedgerOf {
    std::int64_t run_id = 0;
    std::string period_start, period_end;
    double threshold = 40;
};

// The one reckoning of the employee's workweeks: every other payroll's hours in `weeks` (a
// voided, deleted or draft payroll holds none; a correction's copy is its own payroll), and the
// hours worked a saved correction adds on a day of them that no finished check paid yet (at the
// overtime it figured), whichever payroll is to carry them. Every path that counts another
// payroll's hours toward overtime reads them here.
Ledger week_ledger(db::Connection& conn, const db::Row& company, const db::Row& emp,
                   const std::set<std::string>& weeks, const LedgerOf& of,
                   const SiblingFn& sibling = {});

// The hours worked on the days from `ps` to `pe` that the company's finished checks (but payroll
// `except`'s) paid the employee, by workweek first day, as each check stored them: what an earned
// bonus for that period is shared over.
std::map<std::string, double> period_hours(db::Connection& conn, const db::Row& company,
                                           const db::Row& emp, dates::Date ps, dates::Date pe,
                                           std::int64_t except);

// The first days of the company's workweeks that the days from `ps` to `pe` fall in.
std::set<std::string> weeks_of_days(db::Connection& conn, const db::Row& company, dates::Date ps,
                                    dates::Date pe);

// What one check paid in one workweek: the hours worked on each day, their straight-time pay and
// the overtime hours and premium it paid there.
struct PaidWeek {
    std::string week;                   // the workweek's first day when the check was finished
    std::map<std::string, double> days; // hours worked by date, YYYY-MM-DD
    double hours = 0, straight = 0, ot = 0, premium = 0;
    HoursFrom from = HoursFrom::typed;
};

// A check's row as it was stored when the check was finished, with its payroll's dates.
struct StoredWeek : PaidWeek {
    std::int64_t run_id = 0;
    std::string pay_date, period_start, period_end;
};

// "typed", "timesheet", "clock": the stored name of where hours came from, and back.
std::string_view from_name(HoursFrom from);
HoursFrom from_named(std::string_view name);

// A payroll line's hours worked (payroll `run_id`, employee `emp`), each on the day it was
// worked, in the company's workweeks: its own clock rows by their real time, else its Timesheet
// days (the `paid` days another finished check paid left out), else its typed hours spread by the
// frequency it is paid at. What a check stores as it is finished; read nowhere else.
std::vector<PaidWeek> line_days_by_week(db::Connection& conn, const db::Row& company,
                                        const db::Row& emp, std::int64_t run_id,
                                        const std::set<std::string>& paid = {});

// The stored rows of the finished checks of company `company_id` for employee `emp_id` whose
// workweek starts from `lo` to `hi` (ISO dates), but payroll `except`'s: a voided, deleted or
// draft payroll has none. The one read of the stored rows.
std::vector<StoredWeek> stored_weeks(db::Connection& conn, std::int64_t company_id,
                                     std::int64_t emp_id, const std::string& lo,
                                     const std::string& hi, std::int64_t except = 0);

// A stored row's hours in the workweeks of `zone` and `ww`: its own week when that is still a
// workweek's first day, else each day's hours in the week it falls in now.
std::map<std::string, double> in_weeks(const StoredWeek& row, const std::string& zone,
                                       const Workweek& ww);

// Hours worked a Pay › Corrections correction adds (or, negative, takes back) on a known day, read
// from its saved difference (`diff`): the day, the hours, the overtime among them and the
// corrected check's regular rate. Nothing for one that changes no hours worked or names no day.
struct AddedWorked {
    dates::Date day;
    double hours = 0, ot = 0, rate = 0;
};
std::optional<AddedWorked> added_worked(std::string_view diff);

// By employee (only `emp_id` when given), what the company's finished checks other than payroll
// `except`'s paid of the days from `ps` to `pe`: the one reading every pre-fill of hours from
// the time kept (the Timesheet, clock files, the built-in clock) leaves out, so a second payroll
// of a paid period never draws time a check paid, and still draws an extra shift of a paid day.
// Read from the rows each check stored as it was finished; the clock time from the clock rows
// of the checks whose rows say they paid clock time.
PaidTimes paid_time(db::Connection& conn, std::int64_t company_id, std::int64_t except,
                    dates::Date ps, dates::Date pe,
                    std::optional<std::int64_t> emp_id = std::nullopt);

// By employee, the days from `ps` to `pe` (YYYY-MM-DD) on which a finished check of the
// company other than payroll `except` paid hours worked (paid_time's days): a Timesheet fill
// never takes them again.
std::map<std::int64_t, std::set<std::string>> days_paid(db::Connection& conn,
                                                        std::int64_t company_id,
                                                        std::int64_t except, dates::Date ps,
                                                        dates::Date pe);

// The overtime a payroll with `hours` in the week owes: the week's hours past the threshold, less
// what the other payrolls paid of it, within its own hours.
double owed_ot(const WeekLedger* others, double hours, double thr);

// A workweek whose finished payrolls paid other overtime than its hours make.
struct WeekOwed {
    std::string week;
    double hours = 0, owed = 0, paid = 0;
    std::vector<PriorRun> runs;
    std::vector<SiblingRun> other; // the sister companies' checks of the week
};
// The employee's workweeks among `weeks` whose finished payrolls now pay more or less overtime
// than the week owes.
std::vector<WeekOwed> week_owed(db::Connection& conn, const db::Row& company, const db::Row& emp,
                                const std::set<std::string>& weeks, double thr,
                                const SiblingFn& sibling = {});

// "another payroll" for one, "3 other payrolls" for more.
std::string payrolls_counted(const std::vector<PriorRun>& runs, std::size_t sister_runs);

// ", and 32.00 hours that another payroll paid in the same workweek were counted with them: this
// payroll pays the overtime the week still owes" without its comma: one week or payroll said as
// one.
std::string counted_first_said(double hours, const std::vector<PriorRun>& runs,
                               std::size_t sister_runs, std::size_t weeks);

// One entry's piece of one workweek, as the overtime is worked out in time order.
struct WeekPiece {
    std::int64_t entry_id = 0;
    Moment start;
    double hours = 0; // unrounded
};

// One employee's workweek in an import: the hours of the week's other payrolls (`prior`, by
// payroll in `runs` and the sister companies' in `other`, with the overtime they paid), this
// file's hours and the overtime this payroll owes; figures rounded to 2 places.
struct ImportWeek {
    std::string start;                  // the workweek's first local date
    std::string start_label, end_label; // "Sun 2026-03-01", "Sat 2026-03-07"
    double prior = 0, hours = 0, total = 0, ot = 0, paid_ot = 0;
    std::vector<PriorRun> runs;
    std::vector<SiblingRun> other;
    // Hours of finished payrolls of later periods, counted in `prior` too.
    double later = 0;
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
// workweeks, each week's overtime reckoned with the week's other payrolls (week_ledger). `imp`
// needs id, period_start, period_end and run_id.
ImportWorkweeks workweeks(db::Connection& conn, const db::Row& company, const db::Row& imp,
                          const db::Rows* ents = nullptr, const SiblingFn& sibling = {});

// The ids of the payroll's applied imports, ascending.
std::vector<std::int64_t> run_imports(db::Connection& conn, std::int64_t run_id);

// The entries of those imports together, import by import in the review's order, with time
// punched on more than one clock counted once; while their payroll is a draft (or being
// finished), without the time a finished check already paid (paid_time).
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
// and workweek, with the overtime the week owes this payroll (week_ledger).
std::optional<RunWorkweeks> run_workweeks(db::Connection& conn, const db::Row& company,
                                          std::int64_t run_id, const SiblingFn& sibling = {});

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
        std::vector<PriorRun> runs;
        std::vector<SiblingRun> other;
    };
    std::vector<Week> weeks;
    std::vector<double> piece_prior;
    // The record as a paycheck's detail keeps it.
    nlohmann::ordered_json to_json() const;
};

// Nothing when the pay weeks are the company's workweeks and no other payroll (of this company
// or a sister company) has hours in them; else the overtime by workweek of the typed hours
// spread over the employee's workdays, reckoned with the week's other payrolls, flagged as an
// estimate. `weeks` are the typed figures; `by_day`, when the hours came from the Timesheet,
// puts them in the workweeks of the days they were worked (no estimate then).
std::optional<TypedOt> typed_workweek_ot(db::Connection& conn, const db::Row& company,
                                         const db::Row& run, const db::Row& emp,
                                         const std::vector<double>& weeks, double thr,
                                         const SiblingFn& sibling = {},
                                         const DayHours* by_day = nullptr);

} // namespace tw::timeclock

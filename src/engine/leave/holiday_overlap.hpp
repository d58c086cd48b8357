// Leave typed over a paid holiday: sick or vacation hours on a line that also pays a holiday can
// pay the same scheduled day twice. Also the names of the holidays paid on a line, why days of
// leave can't be paid for an uneven week, and the vacation weeks already granted this year.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"
#include "timekeeping/base/schedule.hpp"

namespace tw::engine {

// The label of the payroll line's tick that pays sick or vacation over a paid holiday: the
// line shows it and the overlap message quotes it.
inline constexpr const char* PAY_OVER_HOLIDAY_TICK = "Pay sick or vacation over a holiday anyway";

// The payroll a line belongs to; no id for a payroll not yet stored.
struct PayrollRef {
    std::optional<std::int64_t> id;
    std::string run_type; // empty counts as "regular"
    std::string period_start, period_end;
};
PayrollRef read_payroll_ref(const db::Row& run);

// A paid holiday the employee had off, as the payroll's holiday rows hold it.
struct HolidayRow {
    std::string hdate; // as stored; its first ten characters are the date
    std::string name;
    double applied = 0.0;
};

// The holidays off paid on a line (applied hours above 0), in date order; none for a payroll
// not yet stored.
std::vector<HolidayRow> holidays_off(db::Connection& conn, std::optional<std::int64_t> run_id,
                                     std::int64_t employee_id);

// The names of those holidays, each once, without " (double pay)", in date order.
std::vector<std::string> holiday_names(const std::vector<HolidayRow>& rows);
std::vector<std::string> holiday_names(db::Connection& conn, std::optional<std::int64_t> run_id,
                                       std::int64_t employee_id);
// The names joined by ", ".
std::string holidays_named(db::Connection& conn, std::optional<std::int64_t> run_id,
                           std::int64_t employee_id);

// What the check weighs for one line.
struct OverlapFacts {
    PayrollRef run;
    std::string name;                 // the employee's name as messages show it
    std::string pay_type;             // empty counts as "hourly"
    bool final_pay = false;           // the employee's last paycheck
    std::optional<dates::Date> hired; // employed-day limits; none when blank or no date
    std::optional<dates::Date> left;
    schedule::Week week;              // the employee's week, Monday first (with holiday hours)
    double holiday_hours = 0.0;       // on the line
    bool ticked = false;              // PAY_OVER_HOLIDAY_TICK
    std::vector<HolidayRow> holidays; // the line's holidays off, in date order
    std::optional<double> worked, sick, vac;
};

// The facts of a line from its rows: the employee's name, pay type, week and employed days, the
// line's holiday hours and 'Pay it anyway', and the payroll's holiday rows. `company` is the
// company record the payroll is figured with. The week and the holidays are read only for a line
// with holiday hours: the check weighs nothing else. Holiday hours that are no finite number
// throw std::invalid_argument.
OverlapFacts overlap_facts(db::Connection& conn, const db::Row& company, const db::Row& run,
                           const db::Row& emp, const db::Row& inp, std::optional<double> worked,
                           std::optional<double> sick, std::optional<double> vac);

// The check's result. Hours are rounded to 2 places on the binary value, ties to even, as the
// other hours a payroll's set-up works out; `hol` is as typed.
struct HolidayOverlap {
    double sched = 0.0, hol = 0.0, room = 0.0, hol_in_sched = 0.0, leave = 0.0, worked = 0.0;
    std::vector<std::string> names;
    bool block = false;  // leave doesn't fit beside the holidays: a day would be paid twice
    bool ticked = false; // PAY_OVER_HOLIDAY_TICK is ticked on the line
    std::string text;    // the message; empty when there is nothing to say
};

// Nothing when the check doesn't apply: no holiday hours, a bonus payroll, final pay, a salaried
// exempt employee, a week with a variable day or no set hours, or no scheduled hours in the
// period. A period date that is no date throws std::invalid_argument.
std::optional<HolidayOverlap> holiday_overlap(const OverlapFacts& facts);
// The same from the line's rows (overlap_facts); reads only.
std::optional<HolidayOverlap> holiday_overlap(db::Connection& conn, const db::Row& company,
                                              const db::Row& run, const db::Row& emp,
                                              const db::Row& inp, std::optional<double> worked,
                                              std::optional<double> sick,
                                              std::optional<double> vac);

// Why days of sick or vacation typed for this employee can't be paid: their saved week has
// workdays of different set hours or a variable day. Empty text when days turn into hours.
std::string days_refused(const db::Row& emp);

// The largest vacation weeks granted on the employee's finished, non-bonus paychecks from
// January 1 of the pay date's year through the pay date, leaving out `exclude_run_id` (none or 0
// leaves out nothing); 0 when none. A stored detail that doesn't read is passed over, so one bad
// line never stops the employee's later paychecks.
double prior_vac_entitled(db::Connection& conn, std::int64_t emp_id, std::string_view pay_date,
                          std::optional<std::int64_t> exclude_run_id);

} // namespace tw::engine

// Which pay period of an employee's pay schedule a check belongs to. A check is of the period
// whose scheduled payday is nearest its pay date, whatever period dates its payroll carries: a
// bonus paid with the regular check, an off-cycle payroll dated inside a regular period and a
// pay date moved off a bank holiday all belong to the regular payday's period. Every figure the
// law sets per pay period (a levy's exempt amount, the limits of disposable pay, the minimum-wage
// floor, an order's amount per pay period) is shared by the checks this says share a period.
#pragma once

#include <string>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::engine::pay_period {

using dates::Date;

// A pay schedule as far as its paydays go: its frequency ("weekly", "biweekly", "semimonthly",
// "monthly"; anything else counts as weekly), one scheduled payday of a weekly or biweekly
// schedule, and the days from a period's end to its payday of a twice-a-month or monthly one,
// whose periods end on the 15th and the month's last day.
struct Schedule {
    std::string freq = "weekly";
    Date payday;
    int lag = 0;
};

// The pay dates of one pay period: every check paid from `first` to `last` belongs to the
// period whose scheduled payday is `payday`.
struct Period {
    Date first, last, payday;
    bool operator==(const Period&) const = default;
};

// The schedule's paydays from about two months before `around` to two months after, in order.
std::vector<Date> paydays_near(const Schedule& s, Date around);

// The period a check paid on `pay_date` belongs to: the scheduled payday nearest it, the earlier
// of two as near.
Period period_of(const Schedule& s, Date pay_date);

// The employee's schedule near a pay date: the frequency of the employee's pay group (the
// company's for the main group) and, as its payday, the scheduled pay date (before a move off a
// closed day) of that group's regular payroll, draft or finished, paid nearest `pay_date`;
// without one, `pay_date` itself. Weekly and biweekly paydays keep the Company Setup payday when
// one is set. `company` is the companies row.
Schedule employee_schedule(db::Connection& conn, const db::Row& company, const db::Row& emp,
                           Date pay_date);

// The period of the employee's schedule a check paid on `pay_date` (YYYY-MM-DD) belongs to.
Period employee_period(db::Connection& conn, const db::Row& company, const db::Row& emp,
                       const std::string& pay_date);

} // namespace tw::engine::pay_period

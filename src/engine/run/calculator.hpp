// The paycheck calculator: one employee's next paycheck figured by the engine on a payroll that
// exists only in memory (run id 0), with other hours, leave, a bonus, a new rate, salary or extra
// withholding, and the smallest bonus that leaves a chosen take-home amount. Reads only: nothing
// is written to the database or the change history.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "engine/line/pay_line.hpp"
#include "store/db.hpp"

namespace tw::calculator {

using json = nlohmann::ordered_json;
using dates::Date;

// The run input of an employee who typed nothing: every column of run_inputs with its schema
// default, except the payroll and employee ids and the time-bank withdrawal columns, so a what-if
// paycheck never takes money out of the time bank.
db::Row blank_input(db::Connection& conn);

// A line as the engine figured it: the pay line and its detail.
struct Figures {
    engine::PayLine line;
    json detail = json::object();
};

// The employee fields a what-if overrides; each is set only when it differs from the employee's.
struct Changes {
    std::optional<double> hourly_rate, salary_per_period, step4c;
    bool empty() const { return !hourly_rate && !salary_per_period && !step4c; }
};

// The employee's next regular payroll: the company record with the employee's pay frequency and
// the three dates.
struct NextDates {
    db::Row company;
    Date period_start, period_end, pay_date;
};

// What the user typed: hours per box (in the order of week_labels), leave hours, a gift bonus and
// an earned bonus (which raises the overtime rate), and the new rate, salary and extra federal
// withholding (none keeps the employee's own).
struct WhatIfInput {
    std::vector<double> hours;
    double sick = 0.0, vacation = 0.0, bonus = 0.0, bonus_nd = 0.0;
    std::optional<double> rate, salary, extra_fit;
};

// A what-if paycheck: as the employee is set up today, and with the changes when there are any.
struct WhatIf {
    Figures now;
    std::optional<Figures> changed;
    Date period_start, period_end, pay_date;
    db::Row emp;
    Changes changes;
};

// The bonus found by the gross-up and its bonus check.
struct GrossUp {
    double bonus = 0.0;
    Figures figures;
    Date pay_date;
    db::Row emp;
};

// The widening of the gross-up stops past this many dollars.
inline constexpr double MAX_GROSS_UP = 1000000.0;

// The employee's row; UserError when the employee isn't the company's.
db::Row employee(db::Connection& conn, const db::Row& company, std::int64_t emp_id);

// The employee's next regular payroll on their pay group's schedule, as seen from `today`.
NextDates next_dates(db::Connection& conn, const db::Row& company, const db::Row& emp,
                     std::optional<Date> today = std::nullopt);

// The labels of the hours boxes: one per workweek or workweek piece of the period.
std::vector<std::string> week_labels(db::Connection& conn, const db::Row& co, Date ps, Date pe);

// The what-if payroll record ("regular" or "bonus"), id 0, in the employee's pay group.
db::Row what_if_run(const db::Row& company, Date ps, Date pe, Date pd, const db::Row& emp,
                    const std::string& run_type = "regular");

// The run-input fields made from the hours boxes, by the pay frequency of `co`.
struct Boxes {
    double hours_wk1 = 0.0, hours_wk2 = 0.0;
    std::optional<std::string> week_hours; // set only for hours kept piece by piece
    std::optional<double> sick_hours, vacation_hours, bonus, bonus_nd;
};
Boxes week_boxes(const db::Row& co, const std::vector<double>& hours);

// One line figured by the engine in what-if mode with the boxes and changes over a blank input.
Figures figure(db::Connection& conn, const db::Row& co, const db::Row& emp, const db::Row& run,
               const Boxes& boxes, const Changes& changes = {});

// The what-if paycheck for the employee's next regular payroll.
WhatIf paycheck(db::Connection& conn, const db::Row& company, std::int64_t emp_id,
                const WhatIfInput& in, std::optional<Date> today = std::nullopt);

// The smallest whole number of cents, at least the take-home's, that `enough` accepts: doubling
// from twice the take-home, then halving the range. UserError when the doubling passes the limit.
std::int64_t smallest_enough(std::int64_t take_home_cents,
                             const std::function<bool(std::int64_t cents)>& enough);

// The smallest bonus, in whole cents, whose bonus check leaves at least `take_home`.
GrossUp gross_up(db::Connection& conn, const db::Row& company, std::int64_t emp_id,
                 double take_home, std::optional<Date> today = std::nullopt);

} // namespace tw::calculator

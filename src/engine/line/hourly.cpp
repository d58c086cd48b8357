#include "engine/line/hourly.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/line/leave_hours.hpp"
#include "engine/line/paid_elsewhere.hpp"
#include "engine/line/tipped_rate.hpp"
#include "engine/line/workweeks.hpp"
#include "engine/rules/benefits.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/holidays/holidays.hpp"
#include "timekeeping/timesheet/timesheet.hpp"
#include "timekeeping/workweeks/shares.hpp"
#include "timekeeping/workweeks/split.hpp"

namespace tw::engine {
namespace {

using rounding::r2;

using db::column_text;

double column_number(const db::Row& row, std::string_view column) {
    return line_figure(row, column);
}

// The row with each listed column it has set to its cleared value.
db::Row cleared(const db::Row& row) {
    auto columns = std::make_shared<std::vector<std::string>>(row.columns());
    std::vector<db::Value> values;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const std::string name = text::lower((*columns)[i]);
        if (name == "week_hours")
            values.emplace_back(std::string("[]"));
        else if (name == "sick_hours" || name == "vacation_hours" || name == "vacation_weeks" ||
                 name == "vacation_days" || name == "holiday_hours" || name == "hours_wk1" ||
                 name == "hours_wk2" || name == "ot_hours")
            values.emplace_back(std::int64_t(0));
        else
            values.push_back(row[i]);
    }
    return db::Row(std::move(columns), std::move(values));
}

taxcalc::GrossPay figure_gross(const LineState& st, std::optional<double> ot) {
    return taxcalc::gross_pay(
        column_number(st.emp, "hourly_rate"), st.weeks, column_number(st.inp, "sick_hours"),
        st.vac_pay_hours, column_number(st.inp, "holiday_hours"), column_number(st.inp, "bonus"),
        st.ot.weekly_threshold_hours, st.ot.multiplier, ot);
}

std::string class_rate_name(const std::string& cls) {
    if (cls == "tipped")
        return "cash wage";
    if (cls == "minor")
        return "minor (85%) rate";
    if (cls == "training")
        return "training wage";
    return "rate";
}

// Paid earned sick time is never paid below the full minimum wage, whatever the class.
void sick_at_full_minimum(const LineArgs& a, LineState& st) {
    const double full_min =
        benefits::required_rate(*st.tt_doc, "regular", "", "", st.pay_date).full;
    const double own = column_number(st.emp, "hourly_rate");
    if (!(full_min > own + 1e-09))
        return;
    (void)a;
    st.sick_rate = full_min;
    const double sick_h = column_number(st.inp, "sick_hours");
    const double new_sick = rounding::r2_times(sick_h, full_min);
    st.gp.gross = r2(st.gp.gross + new_sick - st.gp.sick_pay);
    st.gp.sick_pay = new_sick;
    st.sick_calc = (st.sick_calc.empty() ? fmt::format("{:.2f} hrs", sick_h) : st.sick_calc) +
                   fmt::format(" × {} (Michigan minimum wage) = {}", money::dollars(full_min),
                               money::dollars(new_sick));
    std::string cls = column_text(st.emp, "min_wage_class");
    if (cls.empty())
        cls = "regular";
    st.warnings.push_back(fmt::format(
        "Sick time paid at the full Michigan minimum wage of ${:.2f} an hour, not the {} {}: "
        "paid earned sick time can't be paid less than the full minimum wage{} (MCL 408.963(8)).",
        full_min, money::dollars(own), class_rate_name(cls),
        cls == "tipped" ? ", and tips don't count toward it" : ""));
}

// The line's hours worked day by day when the Timesheet filled them (days another pay group or
// another finished check already paid left out, as they were left out of the hours); nothing
// for typed hours.
std::optional<timeclock::DayHours> timesheet_days(const LineArgs& a, const LineState& st) {
    if (!timesheet::fields_used(st.inp)[0] || !a.run.has("id") || a.run.is_null("id"))
        return std::nullopt;
    const std::int64_t emp_id = st.emp.integer("id");
    timesheet::Period period;
    period.company_id = a.company.integer("id");
    period.start = parse_date(column_text(a.run, "period_start").substr(0, 10));
    period.end = parse_date(column_text(a.run, "period_end").substr(0, 10));
    std::optional<PaidElsewhere> paid;
    if (a.reads && a.reads->run_id == a.run.integer("id")) {
        if (const PaidElsewhere* read = a.reads->paid_elsewhere_of(emp_id))
            paid = *read;
    } else {
        for (auto& [id, p] : paid_in_other_groups(a.conn, a.run, std::vector<std::int64_t>{emp_id}))
            if (id == emp_id)
                paid = std::move(p);
    }
    if (paid)
        for (const Date d : paid->covered)
            period.paid_elsewhere[emp_id].insert(iso(d));
    // days a finished check of the company paid were left out of the hours too
    auto finished = timeclock::days_paid(a.conn, period.company_id, a.run.integer("id"),
                                         period.start, period.end);
    if (const auto it = finished.find(emp_id); it != finished.end())
        period.paid_elsewhere[emp_id].merge(it->second);
    return timesheet::worked_days(a.conn, period, emp_id);
}

} // namespace

std::optional<double> clock_overtime(const db::Row& inp) {
    return line_figure_or_none(inp, "ot_hours");
}

namespace {

// The overtime of a line whose hours came from the time clock, reckoned now with the week's
// other payrolls (the split of the payroll's applied files), never as it was figured when a file
// was sent; none when the payroll holds no clock rows of the employee, so the hours are reckoned
// as typed.
std::optional<double> reckoned_clock_ot(const LineArgs& a, LineState& st) {
    const auto split = run_workweeks(a.conn, a.company, a.run, a.cache);
    if (!split)
        return std::nullopt;
    const auto rows = split->by_emp.find(st.emp.integer("id"));
    if (rows == split->by_emp.end() || rows->second.empty())
        return std::nullopt;
    double ot = 0.0;
    json weeks = json::object();
    for (const auto& r : rows->second) {
        ot += r.ot;
        weeks[r.start] = r.ot;
    }
    st.ot_by_week = std::move(weeks);
    double hours = 0.0;
    for (double w : st.weeks)
        hours += w;
    return std::min(r2(ot), r2(hours));
}

// "…, counting 32.00 hours another payroll paid in the same workweek: this payroll pays the
// overtime the week still owes." for the rows of the week that other payrolls share.
std::string clock_note(double ot, const std::vector<timeclock::WeekRow>& rows) {
    double counted = 0.0;
    std::size_t weeks = 0;
    std::set<std::string> whose;
    for (const auto& r : rows)
        if (r.prior > 0.004) {
            counted += r.prior;
            ++weeks;
            whose.insert(r.counted);
        }
    std::string out = fmt::format("Overtime {:.2f} hours, worked out by workweek from the time "
                                  "clock import (shifts split at the start of the workweek)",
                                  ot);
    if (weeks > 0) {
        const std::string who = whose.size() == 1 ? *whose.begin() : "other payrolls";
        out += fmt::format(", counting {:.2f} hours {} paid in the same workweek{}: this payroll "
                           "pays the overtime the week{} still owe{}",
                           counted, who, weeks >= 2 ? "s" : "", weeks >= 2 ? "s" : "",
                           weeks >= 2 ? "" : "s");
    }
    return out + ".";
}

// The overtime of pay weeks that are the company's workweeks and hold no other payroll's hours:
// each week's own hours past the threshold, by the week's first day, so the week's later
// reckonings read what this line paid. None for other frequencies (their pieces are reckoned by
// workweek whenever they could share one) and before the company's workweek is set.
std::optional<json> own_weeks_ot(const LineArgs& a, const LineState& st) {
    const std::string freq = column_text(a.company, "pay_frequency");
    if ((freq != "weekly" && freq != "biweekly") || column_text(a.run, "period_start").empty())
        return std::nullopt;
    // A workweek not chosen yet is learned from the first finished payroll: until then its weeks
    // are no one's, and a line without a record counts its own hours past the threshold.
    if (column_text(a.company, "workweek_start_day").empty())
        return std::nullopt;
    const Date ps = parse_date(column_text(a.run, "period_start").substr(0, 10));
    const std::string zone = timeclock::company_zone(a.company);
    const timeclock::Workweek ww = timeclock::workweek_setting(a.conn, a.company);
    const double thr = st.ot.weekly_threshold_hours;
    json out = json::object();
    const std::size_t n = freq == "biweekly" ? 2 : 1;
    for (std::size_t i = 0; i < n && i < st.weeks.size(); ++i)
        out[iso(timeclock::typed_week(ps + std::chrono::days(7 * static_cast<int>(i)), zone, ww))] =
            std::max(0.0, st.weeks[i] - thr);
    return out;
}

} // namespace

void hourly_gross(const LineArgs& a, const RoundArgs&, LineState& st) {
    st.ot_by_week.reset();
    st.ot_wk = clock_overtime(st.inp);
    st.exempt = (st.pay_type.empty() ? "hourly" : st.pay_type) == holidays::SALARY_EXEMPT;
    if (st.ot_wk && !st.bonus_run)
        st.ot_wk = reckoned_clock_ot(a, st);
    st.gp = figure_gross(st, st.ot_wk);
    if (st.bonus_run) {
        for (auto& w : st.weeks)
            w = 0.0;
        st.inp = cleared(st.inp);
        st.vac_pay_hours = 0.0;
        const double bonus_amt = r2(column_number(st.inp, "bonus"));
        st.gp = taxcalc::GrossPay{};
        st.gp.bonus = bonus_amt;
        st.gp.gross = bonus_amt;
    }
    st.typed_ot.reset();
    if (!st.ot_wk && !st.exempt && !st.bonus_run) {
        const auto sibling = [&](const db::Row& e, const std::set<std::string>& wks) {
            return sibling_hours(a.conn, a.company, e, wks);
        };
        const auto by_day = timesheet_days(a, st);
        const auto typed = timeclock::typed_workweek_ot(a.conn, a.company, a.run, st.emp, st.weeks,
                                                        st.ot.weekly_threshold_hours, sibling,
                                                        by_day ? &*by_day : nullptr);
        if (typed) {
            st.typed_ot = typed->to_json();
            json weeks = json::object();
            for (const auto& w : typed->weeks)
                weeks[w.week] = w.ot;
            st.ot_by_week = std::move(weeks);
            st.gp = figure_gross(st, typed->ot);
            if (!typed->warning.empty())
                st.warnings.push_back(typed->warning);
        } else {
            st.ot_by_week = own_weeks_ot(a, st);
        }
    }
    st.tipped =
        column_text(st.emp, "min_wage_class") == "tipped" &&
        numbers::truthy(a.company.has("feature_tips") ? db::value_json(a.company["feature_tips"])
                                                      : json(nullptr));
    st.sick_rate.reset();
    if (!st.bonus_run && !st.exempt && !st.sal_ne && st.gp.sick_pay > 0)
        sick_at_full_minimum(a, st);
    // Sick hours at a blank or zero rate would be paid nothing: the payroll stops until the
    // rate is set, since paid sick time is owed at least the full minimum wage.
    const double sick_h = column_number(st.inp, "sick_hours");
    if (!st.bonus_run && !st.exempt && !st.sal_ne && sick_h > 0 && !(st.gp.sick_pay > 0.004))
        st.blocks.push_back(fmt::format(
            "Sick time of {:.2f} hours can't be paid: the employee has no hourly rate. Type the "
            "hourly rate on the employee's page, or take the sick hours off this payroll: paid "
            "earned sick time can't be paid less than the full minimum wage (MCL 408.963(8)).",
            sick_h));
    if (st.tipped && st.gp.ot_hours > 0)
        tipped_overtime(st.gp, tipped_rates(*st.tt_doc, st.emp, st.pay_date, st.ot.multiplier),
                        st.ot.multiplier);
    if (st.ot_wk && !st.exempt && !st.bonus_run)
        if (const auto split = run_workweeks(a.conn, a.company, a.run, a.cache))
            if (const auto rows = split->by_emp.find(st.emp.integer("id"));
                rows != split->by_emp.end())
                st.warnings.push_back(clock_note(st.gp.ot_hours, rows->second));
}

} // namespace tw::engine

/*
 * Turns the vacation and sick time of a line into hours and writes the sentences that show the
 * arithmetic. leave_as_hours picks weeks_method or typed_vacation by the employee's vacation
 * method, then runs sick_days, and all three leave their results in the round's state. It has to
 * run after the set-up, which fills st.emp and st.inp, and before the steps that read
 * st.vac_pay_hours or the row's sick_hours. Figures are read through line_figure, so a value that
 * is no finite number stops the line with an error.
 */
#include "engine/line/leave_hours.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/decimal.hpp"
#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/leave/holiday_overlap.hpp"
#include "engine/leave/vacation.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/base/schedule.hpp"

namespace tw::engine {
namespace {

using rounding::r2;
using rounding::r4;

using db::column_text;

double column_number(const db::Row& row, std::string_view column) {
    return line_figure(row, column);
}

// An empty unit counts as hours, so rows without one take the plain hours path.
std::string unit_of(const db::Row& inp, std::string_view column) {
    std::string u = column_text(inp, column);
    return u.empty() ? "hours" : u;
}

// A copy of the row with one column set (added at the end when the row lacks it).
db::Row with_value(const db::Row& row, const std::string& name, db::Value value) {
    // A row holds its column names through a shared pointer, so the names are copied before one
    // may be added; rows sharing the old list keep theirs.
    auto columns = std::make_shared<std::vector<std::string>>(row.columns());
    std::vector<db::Value> values;
    for (std::size_t i = 0; i < row.size(); ++i)
        values.push_back(row[i]);
    bool found = false;
    for (std::size_t i = 0; i < columns->size(); ++i)
        if (text::lower((*columns)[i]) == text::lower(name)) {
            // Names match without regard to case, and the loop runs on after a match, so `value`
            // is copied here and not moved.
            values[i] = value;
            found = true;
        }
    if (!found) {
        columns->push_back(name);
        values.push_back(std::move(value));
    }
    return db::Row(std::move(columns), std::move(values));
}

// Builds display text only: 8 hours at 20 read as 160. No pay is set from it.
std::string pay_text(double hours, double rate) {
    return fmt::format("{:.2f} hrs × {} = {}", hours, money::dollars(rate),
                       money::dollars(rounding::r2_times(hours, rate)));
}

// Vacation kept in weeks: the effective weeks come first because vacation_average takes them, then
// the weeks used are multiplied by the average week. The average is stored even when no vacation
// is used.
void weeks_method(const LineArgs& a, LineState& st) {
    const VacationCompany vc = read_vacation_company(a.company);
    const VacationEmployee ve = read_vacation_employee(st.emp);
    const VacationWeeks eff = effective_vac_weeks(vc, ve, st.pay_date);
    st.vac_weeks_eff = eff.weeks;
    st.step_note = eff.note;
    // The choice rests on how the note begins, so rewording those notes where they are written
    // would silence this warning.
    if (eff.note.starts_with("Seniority") || eff.note.starts_with("No hire"))
        st.warnings.push_back(eff.note);
    double used = st.bonus_run ? 0.0 : column_number(st.inp, "vacation_weeks");
    std::string days_note;
    const double days = column_number(st.inp, "vacation_days");
    // Typed days replace the typed weeks. With no days per week on the employee, 5 are assumed: 2
    // days become 2 / 5 = 0.4 weeks, and at an average week of 38 hours that pays 15.2 hours.
    if (column_text(st.inp, "vacation_unit") == "days" && days != 0.0 && !st.bonus_run) {
        st.vac_days_used = days;
        double dpw = column_number(st.emp, "scheduled_days_week");
        if (dpw == 0.0)
            dpw = 5.0;
        used = rounding::exact(4, {days}, {dpw});
        days_note =
            fmt::format("{} of a {}-day week = ", text::quantity(days, "day"), num_text(dpw));
    }
    st.vac_weeks_used = used;
    const VacationAverage avg = vacation_average(
        a.conn, vc, ve, st.pay_date,
        a.run.has("id") ? std::optional(a.run.integer("id")) : std::nullopt, st.vac_weeks_eff);
    st.vac_avg = vac_avg_json(avg);
    st.vac_pay_hours = rounding::r2_times(used, avg.avg);
    // Without vacation on the line the calculation stays empty and the average's warning isn't
    // shown, since it would concern nothing paid.
    if (used != 0.0) {
        const double rate = column_number(st.emp, "hourly_rate");
        st.vac_calc = days_note +
                      fmt::format("{} × {:.2f} hrs = ", text::quantity(used, "week"), avg.avg) +
                      pay_text(st.vac_pay_hours, rate) + ". Average week: " + vac_avg_text(avg);
        if (!avg.warning.empty())
            st.warnings.push_back(avg.warning);
    }
}

// Each branch sets st.vac_pay_hours, which is why leave_as_hours needn't reset it. The rate is
// read only for the calculation text.
void typed_vacation(LineState& st) {
    const std::string unit = unit_of(st.inp, "vacation_unit");
    const double rate = column_number(st.emp, "hourly_rate");
    const double days = column_number(st.inp, "vacation_days");
    const double weeks = column_number(st.inp, "vacation_weeks");
    if (unit == "days" && days != 0.0 && !st.bonus_run) {
        st.vac_days_used = days;
        st.vac_day_hours = scheduled_hours_per_day(st.emp);
        const double per_day = st.vac_day_hours.value_or(0.0);
        st.vac_pay_hours = rounding::r2_times(days, per_day);
        // Days without scheduled hours come out as 0 hours paid. A reason from days_refused holds
        // the line; otherwise a warning is enough. The calculation is still written and shows the
        // 0.
        if (per_day == 0.0) {
            std::string refused = days_refused(st.emp);
            if (!refused.empty())
                st.blocks.push_back(refused);
            else
                st.warnings.push_back(
                    "Vacation entered in days, but no Weekly schedule (set hours per day) is set "
                    "for this employee (or scheduled hours and days per week) - no vacation "
                    "paid.");
        }
        st.vac_calc = fmt::format("{} × {:.2f} hrs/day = ", text::quantity(days, "day"), per_day) +
                      pay_text(st.vac_pay_hours, rate);
    } else if (unit == "weeks" && weeks != 0.0 && !st.bonus_run) {
        // A week with variable days has no fixed total, so its hours are set to 0 and the line is
        // blocked; a schedule that is simply absent only warns. With 40 scheduled hours, 1.5 weeks
        // give 60.
        const auto w = schedule::explicit_week(st.emp);
        const bool variable = w && schedule::has_variable(*w);
        const double wk_hours = variable ? 0.0 : schedule::per_week(st.emp);
        st.vac_pay_hours = rounding::r2_times(weeks, wk_hours);
        if (wk_hours == 0.0) {
            if (variable)
                st.blocks.push_back(schedule::days_message(st.emp));
            else
                st.warnings.push_back(
                    "Vacation entered in weeks, but no weekly schedule is set for this employee "
                    "- no vacation paid. Enter vacation hours instead, or set the schedule on the "
                    "employee's page.");
        }
        st.vac_calc =
            fmt::format("{} × {:.2f} hrs/week = ", text::quantity(weeks, "week"), wk_hours) +
            pay_text(st.vac_pay_hours, rate);
    } else {
        // Also reached on a bonus payroll, and when the unit is days or weeks but that figure is
        // 0; the typed hours are then taken as they stand.
        st.vac_pay_hours = column_number(st.inp, "vacation_hours");
    }
}

void sick_days(LineState& st) {
    const double days = column_number(st.inp, "sick_days");
    if (unit_of(st.inp, "sick_unit") != "days" || days == 0.0 || st.bonus_run)
        return;
    st.sick_days_used = days;
    const auto sday = scheduled_hours_per_day(st.emp);
    const double per_day = sday.value_or(0.0);
    const double hours = rounding::r2_times(days, per_day);
    // Later steps read sick time from sick_hours, so the converted figure goes there and replaces
    // any typed hours: 2 days of 8 hours store 16. Only the round's row changes; args.inp keeps
    // what was typed, and each round starts from it again.
    st.inp = with_value(st.inp, "sick_hours", hours);
    if (per_day == 0.0) {
        std::string refused = days_refused(st.emp);
        if (!refused.empty())
            st.blocks.push_back(refused);
        else
            st.warnings.push_back(
                "Sick time entered in days, but no schedule is set for this employee (Weekly "
                "schedule on the employee's page) - no sick time paid. Enter sick hours instead, "
                "or set the schedule on the employee's page.");
    }
    st.sick_calc = fmt::format("{} × {:.2f} hrs/day = {:.2f} hrs", text::quantity(days, "day"),
                               per_day, hours);
}

} // namespace

std::optional<double> line_figure_or_none(const db::Row& row, std::string_view column) {
    if (!row.has(column))
        return std::nullopt;
    const json v = db::value_json(row[column]);
    std::optional<double> x;
    try {
        x = numbers::number_or_none(v);
    } catch (const std::invalid_argument&) {
        // Text that can't be read becomes NaN, so it meets the same refusal below as a typed "nan"
        // or "inf".
        x = std::nan("");
    }
    if (x && !std::isfinite(*x)) {
        // The column name becomes words for the message: sick_days reads as "sick days".
        std::string name(column);
        std::replace(name.begin(), name.end(), '_', ' ');
        throw UserError("The " + name + " figure is not a number. Type it again.");
    }
    return x;
}

double line_figure(const db::Row& row, std::string_view column) {
    return line_figure_or_none(row, column).value_or(0.0);
}

// Absent hours and weeks are written as null under their keys, so a reader can tell "not known"
// from 0.
json vac_avg_json(const VacationAverage& avg) {
    auto opt = [](const std::optional<double>& v) { return v ? json(*v) : json(nullptr); };
    return json{{"avg", avg.avg},
                {"warning", avg.warning},
                {"basis", avg.basis},
                {"basis_label", avg.basis_label},
                {"divisor", avg.divisor},
                {"divisor_source", avg.divisor_source},
                {"vac_weeks", avg.vac_weeks},
                {"source", avg.source},
                {"period", avg.period},
                {"ytd_hours", opt(avg.ytd_hours)},
                {"ytd_weeks", opt(avg.ytd_weeks)},
                {"basis_hours", opt(avg.basis_hours)}};
}

// The calculation texts and day counts are cleared first because the paths below set them only
// when they apply; a leftover would describe leave that isn't on the line. st.in_weeks is also
// read by the leave limits.
void leave_as_hours(const LineArgs& a, const RoundArgs&, LineState& st) {
    st.in_weeks = column_text(st.emp, "vac_method") == VAC_WEEKS;
    st.vac_avg.reset();
    st.vac_calc.clear();
    st.vac_days_used.reset();
    st.vac_day_hours.reset();
    if (st.in_weeks)
        weeks_method(a, st);
    else
        typed_vacation(st);
    st.sick_calc.clear();
    st.sick_days_used.reset();
    sick_days(st);
}

} // namespace tw::engine

/*
 * Works out how many hours a week of vacation is paid at, normally past hours divided by a number
 * of working weeks. vacation_average settles the vacation weeks first, since the automatic divisor
 * depends on them, then the settings, then sums finished pay lines over the basis window. If that
 * history is not enough it falls back to opening hours, then to scheduled hours. The text
 * functions at the end explain the result, and depend on its source, basis and divisor source to
 * know which fields were filled.
 */
#include "engine/leave/vacation_average.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "core/decimal.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/vocabulary.hpp"

namespace tw::engine {
namespace {

using namespace std::chrono;

const char* const MINUS = "\u2212";
const char* const DIVIDE = "\u00f7";

std::string basis_label(const std::string& basis) {
    for (const auto& [key, label] : AVG_BASES)
        if (key == basis)
            return label;
    return "";
}

bool is_basis(const std::string& basis) {
    // Known means having a label, so an AVG_BASES entry with an empty label would be treated as
    // unknown.
    return !basis_label(basis).empty();
}

std::string format(const char* pattern, double x) {
    char buf[400];
    std::snprintf(buf, sizeof buf, pattern, x);
    return buf;
}

// The ISO text of a day of year `y`, `month_day` written "MM-DD".
std::string on(int y, const char* month_day) {
    char buf[32];
    // The year is padded to four digits because these dates are compared as text, in SQL and
    // below.
    std::snprintf(buf, sizeof buf, "%04d-%s", y, month_day);
    return buf;
}

// A stored number of a query: NULL as 0; anything else must be a finite number, so hours that
// are not a number stop the figure rather than pay a nan week.
double finite(const db::Value& v, const char* what) {
    if (std::holds_alternative<std::monostate>(v))
        return 0.0;
    auto n = db::value_number(v);
    if (!n || !std::isfinite(*n))
        throw std::invalid_argument(std::string(what) + " is not a number");
    return *n;
}

// What the finished lines of one basis window hold.
struct Window {
    double hours = 0.0;
    std::int64_t lines = 0;
    std::optional<std::string> first_start, last_end;
};

// Its two placeholders come first, so callers bind the employee and the excluded run before
// anything they append. Leaving out that run keeps a payroll from feeding its own average.
const char* const HISTORY = " FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id"
                            " WHERE pl.employee_id = ? AND r.status = 'final' AND r.id <> ?";

Window window(db::Connection& conn, const VacationEmployee& emp, std::int64_t exclude,
              bool include_paid, const std::string& from, const std::string& to, bool to_included) {
    // NULL is replaced per column, because in SQL one NULL would make the line's whole sum NULL:
    // 40 regular hours with NULL overtime must count as 40.
    std::string hours = "COALESCE(pl.reg_hours, 0) + COALESCE(pl.ot_hours, 0)";
    if (include_paid)
        hours += " + COALESCE(pl.sick_hours, 0) + COALESCE(pl.holiday_hours, 0)";
    const std::string sql =
        // An old program's check kept as a past payroll may name no period.
        "SELECT SUM(" + hours +
        "), COUNT(*), MIN(NULLIF(r.period_start, '')), "
        "MAX(NULLIF(r.period_end, ''))" +
        HISTORY + " AND r.pay_date >= ? AND r.pay_date " + (to_included ? "<=" : "<") + " ?";
    // SUM over no lines comes back as NULL, which finite() turns into 0; the line count is what
    // tells no history from zero hours.
    auto row = conn.query_one(sql, {emp.id, exclude, from, to});
    Window w;
    if (!row)
        return w;
    w.hours = finite((*row)[0], "hours worked");
    w.lines = static_cast<std::int64_t>(finite((*row)[1], "a count of paychecks"));
    if (!std::holds_alternative<std::monostate>((*row)[2]))
        w.first_start = db::value_text((*row)[2]);
    if (!std::holds_alternative<std::monostate>((*row)[3]))
        w.last_end = db::value_text((*row)[3]);
    return w;
}

} // namespace

double auto_divisor(std::optional<double> weeks_per_year) {
    const double w = weeks_per_year.value_or(0.0);
    // 2 weeks give 50. Weeks below 0, from 52 up or nan give 52, so the result is never zero or
    // negative.
    return (w >= 0 && w < 52) ? 52.0 - w : 52.0;
}

VacSettings vac_settings(const VacationCompany& company, const VacationEmployee& emp,
                         std::optional<double> weeks) {
    VacSettings s;
    // The employee's divisor wins over the company's, and a zero or negative one counts as not
    // set, so it never becomes a division by zero.
    if (emp.vac_divisor && *emp.vac_divisor > 0) {
        s.divisor = *emp.vac_divisor;
        s.divisor_source = "employee";
    } else if (company.vac_divisor_default && *company.vac_divisor_default > 0) {
        s.divisor = *company.vac_divisor_default;
        s.divisor_source = "company";
    } else {
        // The weeks passed in come before the fixed weeks, so a seniority step also moves the
        // divisor: going from 2 weeks to 3 takes it from 50 to 49.
        s.divisor = auto_divisor(weeks ? weeks : std::optional<double>(emp.vac_weeks_per_year));
        s.divisor_source = "auto";
    }
    s.basis = !emp.vac_avg_basis.empty()               ? emp.vac_avg_basis
              : !company.vac_avg_basis_default.empty() ? company.vac_avg_basis_default
                                                       : "prev_year";
    // An unknown basis on the employee goes straight to the previous year, without trying the
    // company's default.
    if (!is_basis(s.basis))
        s.basis = "prev_year";
    return s;
}

VacationAverage vacation_average(db::Connection& conn, const VacationCompany& company,
                                 const VacationEmployee& emp, std::string_view pay_date,
                                 std::optional<std::int64_t> exclude_run_id,
                                 std::optional<double> weeks) {
    const dates::Date d = dates::parse_date(pay_date);
    if (!weeks)
        weeks = effective_vac_weeks(company, emp, pay_date).weeks;
    const VacSettings set = vac_settings(company, emp, weeks);
    // Stands for no excluded run, so the same query and bindings serve both cases.
    const std::int64_t exclude = exclude_run_id.value_or(-1);

    auto first = conn.query_one(std::string("SELECT MIN(r.pay_date)") + HISTORY, {emp.id, exclude});
    std::optional<std::string> earliest;
    if (first && !std::holds_alternative<std::monostate>((*first)[0]))
        earliest = db::value_text((*first)[0]);

    VacationAverage out;
    out.basis = set.basis;
    out.basis_label = basis_label(set.basis);
    out.divisor = set.divisor;
    out.divisor_source = set.divisor_source;
    out.vac_weeks = weeks.value_or(0.0);
    out.source = "app";

    const int year = int(year_month_day{d}.year());
    const std::string day = dates::iso(d);
    double hours = 0.0;
    // Numerator and denominator stay apart so that rounding happens once, at the end. The pair 1
    // and 1 leaves the hours as they are.
    std::pair<double, double> per_year{1.0, 1.0}; // what the hours are scaled by
    bool enough = false;
    std::string partial;
    if (set.basis == "prev_year") {
        const int y = year - 1;
        const std::string late = on(y, "01-14");
        const Window w = window(conn, emp, exclude, emp.vac_avg_include_paid, on(y, "01-01"),
                                on(y, "12-31"), true);
        hours = w.hours;
        enough = w.lines > 0;
        out.period = std::to_string(y);
        // Hours that start after January 14 may be incomplete, but not for someone hired on the
        // day the first period starts or later. An employee hired in 2019 whose first 2024 period
        // starts 2024-03-04 gets the warning; one hired 2024-03-04 does not. An empty hire date
        // sorts before any date, so it warns too. The average is still used.
        if (enough && w.first_start && *w.first_start > late &&
            emp.hire_date < w.first_start->substr(0, 10)) {
            const std::string who = emp.first_name.empty() ? "the employee" : emp.first_name;
            partial = "This app has " + std::to_string(y) + " hours only from " + *w.first_start +
                      "; if " + who + " worked earlier in " + std::to_string(y) +
                      ", enter 'Opening hours worked' instead.";
        }
    } else if (set.basis == "last_52") {
        // 364 days are 52 whole weeks, and the pay date itself is left out: for 2025-01-10 the
        // window runs from 2024-01-12 to 2025-01-09.
        const std::string start = dates::iso(d - days(364));
        const Window w = window(conn, emp, exclude, emp.vac_avg_include_paid, start, day, false);
        hours = w.hours;
        // History must reach back to the window's start. Otherwise a few months of hours would be
        // divided as though they were a full year.
        enough = earliest && *earliest <= start;
        out.period = start + " to " + dates::iso(d - days(1));
    } else {
        const Window w =
            window(conn, emp, exclude, emp.vac_avg_include_paid, on(year, "01-01"), day, false);
        enough = w.lines > 0;
        if (enough) {
            double elapsed = 1.0, days_elapsed = 7.0;
            if (w.first_start && w.last_end) {
                const auto span = dates::parse_date(w.last_end->substr(0, 10)) -
                                  dates::parse_date(w.first_start->substr(0, 10));
                // Both end days count, hence the added 1: January 1 to 14 differ by 13 but make 14
                // days, or 2 weeks. Less than a week counts as one, which limits how far a short
                // period is scaled up.
                elapsed = std::max(1.0, double(span.count() + 1) / 7.0);
                days_elapsed = std::max(7.0, double(span.count() + 1));
            }
            out.ytd_hours = rounding::r2(w.hours);
            // ties to even on the binary value, as this figure has always been shown
            out.ytd_weeks = rounding::half_even_on_binary(elapsed, 2);
            // annualized as hours × 52 × 7 / days, exact for the roundings below
            hours = w.hours;
            // With 80 hours in 14 days this gives 80 × 364 / 14 = 2,080 hours a year. The rounded
            // ytd_weeks is for display and takes no part in it.
            per_year = {52.0 * 7.0, days_elapsed};
        }
        out.period = std::to_string(year) + " to date";
    }

    if (enough) {
        out.basis_hours = rounding::exact(2, {hours, per_year.first}, {per_year.second});
        // Figured from the unrounded factors, not from basis_hours, so no rounding is carried into
        // the pay: 2,080 hours over a divisor of 50 give 41.6.
        out.avg = rounding::exact(2, {hours, per_year.first}, {per_year.second, set.divisor});
        out.warning = partial;
        return out;
    }
    // Reached when the app's history falls short, so opening hours never override a usable window.
    // 1,900 hours with a divisor of 50 give 38.
    if (emp.vac_opening_hours && *emp.vac_opening_hours > 0) {
        out.source = "opening";
        out.basis_hours = rounding::r2(*emp.vac_opening_hours);
        out.avg = rounding::exact(2, {*emp.vac_opening_hours}, {set.divisor});
        return out;
    }
    const double sched = emp.scheduled_hours_week;
    out.source = "scheduled";
    // Already hours per week, so the divisor is not applied, and basis_hours stays unset.
    out.avg = rounding::r2(sched);
    std::string paid_at =
        sched != 0 ? format("scheduled hours per week (%.2f)", sched)
                   : std::string("0 hours. Set the Weekly schedule (or Usual hours per week) or "
                                 "'Opening hours worked' on the employee's page");
    std::string warning = text::strip(emp.first_name + " " + emp.last_name) +
                          ": not enough hours history in the app for '" + out.basis_label +
                          "' - vacation week paid at " + paid_at;
    while (!warning.empty() && warning.back() == ' ')
        warning.pop_back();
    out.warning = warning + ".";
    return out;
}

std::string divisor_text(const VacationAverage& avg) {
    // A set divisor is shown bare; an automatic one shows its working from the same weeks it was
    // derived from.
    if (avg.divisor_source != "auto")
        return num_text(avg.divisor);
    return num_text(avg.divisor) + " (52 " + MINUS + " " +
           text::quantity(avg.vac_weeks, "vacation week") + ")";
}

std::string vac_avg_text(const VacationAverage& avg) {
    // Must come first: this source has no basis hours, and the formula below would show 0 hours
    // divided.
    if (avg.source == "scheduled")
        return format("%.2f hrs (scheduled hours per week)", avg.avg);
    std::string extra;
    // The to-date figures are filled when the app's own hours were used; with opening hours on
    // this basis they would print as 0.
    if (avg.basis == "ytd" && avg.source == "app")
        extra = " (" + num_text(avg.ytd_hours.value_or(0.0)) + " hrs in " +
                num_text(avg.ytd_weeks.value_or(0.0)) + " wks, annualized)";
    const std::string src = avg.source == "opening" ? " opening" : "";
    // The example above reads "2,080 hrs (80 hrs in 2 wks, annualized)", then the divisor and "=
    // 41.60 hrs".
    return num_text(avg.basis_hours.value_or(0.0)) + src + " hrs" + extra + " " + DIVIDE + " " +
           divisor_text(avg) + " = " + format("%.2f hrs", avg.avg);
}

} // namespace tw::engine

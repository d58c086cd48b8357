#include "engine/corrections/figure.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <set>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "timekeeping/workweeks/split.hpp"

namespace tw::corrections {

using rounding::r2;
using rounding::r4;

namespace {

// The most hours of one kind a check can have been short or over.
constexpr double MOST_HOURS = 1000;
constexpr const char* MOST_HOURS_TEXT = "1,000";
// A change of hours this small is no change.
constexpr double NO_CHANGE = 0.0001;

// The threshold in its shortest form: 40, 37.5.
std::string short_number(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
}

// The check's workweeks that already hold the threshold's hours on it and the other finished
// payrolls of the week (the week's one reckoning): a regular hour added in one of them is an
// hour of overtime.
std::vector<std::string> full_weeks_said(db::Connection& conn, const db::Row& company,
                                         const CheckLine& line, double threshold) {
    std::vector<std::string> out;
    const auto emp = conn.query_one("SELECT * FROM employees WHERE id=?", {line.employee_id});
    if (!emp || line.period_start.empty() || line.period_end.empty())
        return out;
    const std::set<std::string> weeks =
        timeclock::weeks_of_days(conn, company, dates::parse_date(line.period_start.substr(0, 10)),
                                 dates::parse_date(line.period_end.substr(0, 10)));
    timeclock::LedgerOf of;
    of.threshold = threshold;
    for (const auto& [wk, l] : timeclock::week_ledger(conn, company, *emp, weeks, of)) {
        if (l.hours + 1e-9 < threshold)
            continue;
        std::vector<std::string> others;
        for (const auto& r : l.runs)
            if (r.run_id != line.run_id)
                others.push_back(fmt::format("{:.2f} on payroll #{}", r.hours, r.run_id));
        const auto start = dates::parse_date(wk);
        out.push_back(fmt::format(
            "The workweek of {} to {} already holds {:.2f} hours{}: regular hours added that were "
            "worked in it are overtime (over {} in the workweek). Type them as overtime hours.",
            dates::us(start), dates::us(start + std::chrono::days(6)), l.hours,
            others.empty() ? std::string()
                           : " on this check and other payrolls (" + text::join(others, ", ") + ")",
            short_number(threshold)));
    }
    return out;
}

// Where hours worked added on `day` fall: the overtime among `added`, past the threshold of the
// day's workweek with every finished check's hours there (this one's too), less the overtime
// those checks already paid there.
// The finished checks' ledger of the workweek holding `day`, if any check paid there.
std::optional<timeclock::WeekLedger> ledger_of_day(db::Connection& conn, const db::Row& company,
                                                   const CheckLine& line, dates::Date day,
                                                   double threshold) {
    const auto emp = conn.query_one("SELECT * FROM employees WHERE id=?", {line.employee_id});
    if (!emp)
        return std::nullopt;
    const std::set<std::string> weeks = timeclock::weeks_of_days(conn, company, day, day);
    timeclock::LedgerOf of;
    of.threshold = threshold;
    auto ledger = timeclock::week_ledger(conn, company, *emp, weeks, of);
    const auto l = ledger.find(*weeks.begin());
    if (l == ledger.end())
        return std::nullopt;
    return std::move(l->second);
}

double added_overtime(db::Connection& conn, const db::Row& company, const CheckLine& line,
                      dates::Date day, double added, double threshold) {
    const auto l = ledger_of_day(conn, company, line, day, threshold);
    return r4(timeclock::owed_ot(l ? &*l : nullptr, added, threshold));
}

// The overtime among `taken` hours worked taken back from `day`: what the finished checks paid
// there past what the week then owes, no more than this check paid there (nor its overtime).
double taken_overtime(db::Connection& conn, const db::Row& company, const CheckLine& line,
                      dates::Date day, double taken, double threshold, double check_ot) {
    const auto l = ledger_of_day(conn, company, line, day, threshold);
    if (!l)
        return 0;
    double own = 0;
    for (const auto& r : l->runs)
        if (r.run_id == line.run_id)
            own += r.ot;
    const double owed_after = std::max(0.0, l->hours - taken - threshold);
    const double over = std::max(0.0, l->paid_ot - owed_after);
    return r4(std::clamp(std::min({over, own, check_ot}), 0.0, taken));
}

} // namespace

std::optional<dates::Date> parse_worked_on(const std::string& typed, const CheckLine& line,
                                           dates::Date today) {
    if (text::strip(typed).empty())
        return std::nullopt;
    const auto day = dates::read_typed(typed);
    if (!day)
        throw UserError(dates::typed_refusal("The day the hours were worked", typed));
    const std::string on = dates::iso(*day);
    const std::string first = line.period_start.substr(0, 10), last = line.period_end.substr(0, 10);
    if (on < first || on > last)
        throw UserError("The day the hours were worked must fall in the pay period of the check, " +
                        dates::us(first) + " to " + dates::us(last) + ".");
    if (*day > today)
        throw UserError("The day the hours were worked can't be after today, " + dates::us(today) +
                        ".");
    return day;
}

TypedHours parse_hours(const std::array<std::string, 5>& typed) {
    TypedHours out;
    const numbers::TypedNumber rule{.sign = true, .thousands = true};
    for (std::size_t i = 0; i < TYPES.size(); ++i) {
        const std::string text = text::strip(typed[i]);
        if (text.empty())
            continue;
        // Commas only between thousands (1,000): "7,5" is refused, never read as 75 hours.
        const auto x = numbers::read_typed(text, rule);
        const std::string label = TYPES[i].label;
        if (!x)
            throw UserError(label + " hours must be a number, e.g. 8 or 7.5.");
        if (*x < 0 || *x > MOST_HOURS)
            throw UserError(label + " hours must be from 0 to " + MOST_HOURS_TEXT + ".");
        out[i] = r4(*x);
    }
    return out;
}

std::string deadline_for(const std::string& orig_pay_date) {
    return dates::iso(dates::add_months(dates::parse_date(orig_pay_date), DEADLINE_MONTHS));
}

std::string prior_year_refusal(const std::string& pay_date, dates::Date today) {
    const std::string paid_year = pay_date.substr(0, 4);
    if (!(paid_year < dates::iso(today).substr(0, 4)))
        return {};
    std::string no = PRIOR_YEAR_NO;
    for (int i = 0; i < 2; ++i)
        no.replace(no.find("%s"), 2, paid_year);
    return no;
}

std::string prior_year_note(const std::string& pay_date, dates::Date today) {
    const std::string paid_year = pay_date.substr(0, 4);
    if (!(paid_year < dates::iso(today).substr(0, 4)))
        return {};
    return "Paid in " + paid_year +
           ": hours still owed can be paid, but an overpayment can't be "
           "taken back (it would change the employee's " +
           paid_year + " wages and W-2).";
}

Figured figure(db::Connection& conn, const db::Row& company, std::int64_t line_id,
               const TypedHours& wanted, std::optional<dates::Date> today,
               std::optional<dates::Date> worked_on) {
    Figured f;
    f.view = paid_view(conn, company, line_id);
    const PayModel& m = f.view.model;
    const Hours& now = f.view.now;
    for (std::size_t i = 0; i < TYPES.size(); ++i)
        f.want[i] = wanted[i].value_or(now[i]);
    // Hours worked added on a known day are regular or overtime as their workweek makes them.
    const double added = r4(f.want[REG] + f.want[OT] - now[REG] - now[OT]);
    const bool by_hours = m.ptype == "hourly" || m.ptype == "tipped";
    // Hours with no day would count in no workweek, so their overtime could be owed twice; hours
    // taken back with none would stay in the week, so its overtime would be paid again.
    if (by_hours && added > NO_CHANGE && !worked_on)
        throw UserError(DAY_NEEDED);
    // (asked once nothing else refuses them: an overpayment that can't be taken back needs none)
    const bool day_taken_needed = by_hours && added < -NO_CHANGE && !worked_on;
    const bool placed = worked_on && std::fabs(added) > NO_CHANGE && by_hours;
    if (placed && added > 0) {
        f.worked_on = dates::iso(*worked_on);
        f.added_ot = added_overtime(conn, company, f.view.line, *worked_on, added, m.threshold);
        f.want[OT] = r4(now[OT] + f.added_ot);
        f.want[REG] = r4(now[REG] + added - f.added_ot);
    } else if (placed) {
        // Overtime hours typed are taken back as typed; regular hours alone taken back take with
        // them the overtime their week then owes no more.
        f.worked_on = dates::iso(*worked_on);
        const bool ot_typed = wanted[OT] && std::fabs(*wanted[OT] - now[OT]) > NO_CHANGE;
        if (ot_typed) {
            f.added_ot = r4(f.want[OT] - now[OT]);
        } else {
            const double taken_ot = taken_overtime(conn, company, f.view.line, *worked_on, -added,
                                                   m.threshold, now[OT]);
            f.added_ot = -taken_ot;
            f.want[OT] = r4(now[OT] - taken_ot);
            f.want[REG] = r4(now[REG] + added + taken_ot);
        }
    }
    bool changed[5] = {};
    bool any = false;
    for (std::size_t i = 0; i < TYPES.size(); ++i) {
        f.hours[i] = r4(f.want[i] - now[i]);
        changed[i] = std::fabs(f.hours[i]) > NO_CHANGE;
        any = any || changed[i];
    }
    const bool worked_changed = changed[REG] || changed[OT];
    f.refusal = f.view.refusal;
    if (f.refusal.empty() && !any)
        f.refusal = "Type the hours that should have been paid: they are the same as what was "
                    "paid.";
    if (f.refusal.empty() && worked_changed && !m.no_worked.empty()) {
        const bool no_overtime = f.want[OT] <= NO_CHANGE && now[OT] <= NO_CHANGE;
        const bool allowed =
            no_overtime && (m.flat_ok == "no_ot" ||
                            (m.flat_ok == "decrease" && f.want[REG] <= now[REG] + NO_CHANGE));
        if (!allowed)
            f.refusal = m.no_worked;
    }
    if (f.refusal.empty() && changed[VAC] && !m.no_vac.empty())
        f.refusal = m.no_vac;
    if (f.refusal.empty() && !m.no_ot.empty() && f.want[OT] > NO_CHANGE)
        f.refusal = m.no_ot;
    const PayFigures before = pay_for(m, now);
    const PayFigures after = pay_for(m, f.want);
    if (f.refusal.empty() && m.ptype == "sal_ne" && worked_changed && m.weeks == 1 && !m.prorated &&
        std::fabs(after.ot_hours - f.want[OT]) > 0.005)
        f.refusal = "For a salaried non-exempt employee, overtime is the hours over " +
                    short_number(m.threshold) + " in the workweek: with " +
                    hrs(f.want[REG] + f.want[OT]) + " hours worked, type " + hrs(after.ot_hours) +
                    " overtime hours.";

    double total = 0;
    for (std::size_t i = 0; i < TYPES.size(); ++i) {
        DiffRow row{TYPES[i].key,
                    TYPES[i].label,
                    now[i],
                    f.want[i],
                    f.hours[i],
                    type_rate(m, i),
                    r2(after.pay[i] - before.pay[i])};
        total += row.dollars;
        f.rows.push_back(std::move(row));
    }
    const double regrate = r2(after.regrate - before.regrate);
    if (std::fabs(regrate) > 0.004) {
        f.rows.push_back(DiffRow{"regrate", "Overtime on the regular rate (earned bonus)",
                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt, regrate});
        total += regrate;
    }
    const double topup = r2(after.topup - before.topup);
    if (std::fabs(topup) > 0.004) {
        f.rows.push_back(DiffRow{"topup", "Tip credit top-up", std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, topup});
        total += topup;
    }
    f.total = r2(total);
    f.premium = r2(after.premium - before.premium);
    f.kind = f.total > 0.004 ? "owed" : f.total < -0.004 ? "over" : "hours";
    if (f.refusal.empty() && f.kind == "over")
        f.refusal = prior_year_refusal(f.view.line.pay_date, today.value_or(dates::local_today()));
    if (day_taken_needed && f.refusal.empty())
        throw UserError(DAY_TAKEN_NEEDED);

    if ((m.ptype == "hourly" || m.ptype == "tipped") && m.weeks == 1 && worked_changed && !placed) {
        const double worked = f.want[REG] + f.want[OT];
        const double due = std::max(0.0, worked - m.threshold);
        if (std::fabs(due - f.want[OT]) > 0.005)
            f.warnings.push_back("Overtime is the hours over " + short_number(m.threshold) +
                                 " in a workweek: with " + hrs(worked) + " hours worked, " +
                                 hrs(due) + " are overtime. Check the overtime hours.");
    }
    if ((m.ptype == "hourly" || m.ptype == "tipped") && f.hours[REG] > NO_CHANGE && !placed)
        for (auto& w : full_weeks_said(conn, company, f.view.line, m.threshold))
            f.warnings.push_back(std::move(w));
    if (m.ptype == "exempt" && any)
        f.warnings.push_back("A salaried exempt employee's salary doesn't change with hours: this "
                             "correction moves hours only ($0).");
    return f;
}

} // namespace tw::corrections

#include "engine/run/week_pay.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/workweeks/split.hpp"

namespace tw::engine {
namespace {

using json = nlohmann::ordered_json;
using rounding::r4;

double number_in(const json& obj, const char* key) {
    return obj.is_object() && obj.contains(key) ? numbers::number_or_zero(obj[key]) : 0.0;
}

// The overtime the line paid in each workweek, as its detail keeps it (or, kept before, its typed
// hours' workweeks or the clock split `clock_split` as sent); a line that kept none
// paid its own hours past the threshold in each week, never more than its overtime hours.
std::map<std::string, double> ot_of_weeks(const json& detail, const std::string& clock_split,
                                          const std::vector<timeclock::PaidWeek>& weeks,
                                          double line_ot, double thr) {
    std::map<std::string, double> out;
    if (detail.is_object() && detail.contains("ot_by_week") && detail["ot_by_week"].is_object()) {
        for (const auto& [wk, v] : detail["ot_by_week"].items())
            out[wk] = numbers::number_or_zero(v);
        return out;
    }
    // lines finished before kept their typed hours' workweeks, or the clock split as sent
    if (detail.is_object() && detail.contains("typed_ot") && detail["typed_ot"].is_object() &&
        detail["typed_ot"].contains("weeks") && detail["typed_ot"]["weeks"].is_array()) {
        for (const auto& w : detail["typed_ot"]["weeks"])
            if (w.is_object() && w.contains("week") && w["week"].is_string())
                out[w["week"].get<std::string>()] = number_in(w, "ot");
        return out;
    }
    if (const auto kept = json::parse(clock_split, nullptr, false); kept.is_object()) {
        for (const auto& [wk, v] : kept.items())
            out[wk] = numbers::number_or_zero(v);
        return out;
    }
    double left = line_ot;
    for (const auto& w : weeks) {
        const double ot = std::min(left, std::max(0.0, w.hours - thr));
        out[w.week] = ot;
        left -= ot;
    }
    return out;
}

void store_line(db::Connection& conn, const db::Row& run, const db::Row& company,
                const db::Row& line, const db::Row* emp, const std::set<std::string>& paid,
                double thr) {
    if (!emp)
        return;
    const auto weeks = timeclock::line_days_by_week(conn, company, *emp, run.integer("id"), paid);
    double hours = 0.0;
    for (const auto& w : weeks)
        hours += w.hours;
    if (!(hours > 0))
        return;
    const auto detail = json::parse(db::column_text(line, "detail"), nullptr, false);
    double rate = db::number_or_zero(line, "rate");
    if (rate == 0.0) // a line kept without its rate paid the employee's
        rate = db::number_or_zero(*emp, "hourly_rate");
    // a salary's regular rate is its week's pay over the hours it pays for
    if (detail.is_object() && detail.contains("salary_nonexempt"))
        rate = number_in(detail["salary_nonexempt"], "regular_rate");
    // a tipped employee's regular rate is the cash wage and the tip credit taken together
    if (number_in(detail, "tip_regular") > 0)
        rate = number_in(detail, "tip_regular");
    // An earned bonus is spread over the hours it was paid with; a holiday premium under 1.5x
    // belongs to the workweek of its holiday, where the line kept it by week.
    const double hol_noncred = number_in(detail, "hol_noncred");
    std::map<std::string, double> noncred_of;
    double placed = 0.0;
    if (hol_noncred != 0.0 && detail.contains("holiday_premium") &&
        detail["holiday_premium"].is_array()) {
        for (const auto& p : detail["holiday_premium"])
            if (p.is_object() && p.contains("week") && p["week"].is_string() &&
                std::any_of(weeks.begin(), weeks.end(), [&](const auto& w) {
                    return w.week == p["week"].get<std::string>();
                })) {
                noncred_of[p["week"].get<std::string>()] += number_in(p, "noncred");
                placed += number_in(p, "noncred");
            }
        // kept before by week, or in weeks the line no longer names: spread as the bonus is
        if (std::fabs(placed - hol_noncred) > 0.004)
            noncred_of.clear();
    }
    const double extra =
        db::number_or_zero(line, "bonus_nd") + (noncred_of.empty() ? hol_noncred : 0.0);
    const bool clocked = !weeks.empty() && weeks.front().from == timeclock::HoursFrom::clock;
    const auto ot = ot_of_weeks(detail, clocked ? db::column_text(line, "ot_weeks") : std::string(),
                                weeks, db::number_or_zero(line, "ot_hours"), thr);
    double ot_total = 0.0;
    for (const auto& w : weeks)
        if (const auto k = ot.find(w.week); k != ot.end())
            ot_total += k->second;
    const double premium =
        db::number_or_zero(line, "ot_premium") + db::number_or_zero(line, "ot_regrate_pay");
    for (const auto& w : weeks) {
        const auto k = ot.find(w.week);
        const double ot_w = k != ot.end() ? k->second : 0.0;
        json days = json::object();
        for (const auto& [d, h] : w.days)
            days[d] = h;
        conn.execute(
            "INSERT INTO week_pay (run_id, company_id, employee_id, week, days, hours, "
            "straight_pay, ot_hours, ot_premium, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {run.integer("id"), run.integer("company_id"), emp->integer("id"), w.week, days.dump(),
             w.hours,
             r4(rounding::exact(4, {w.hours, rate}) +
                rounding::exact(4, {extra, w.hours}, {hours}) +
                (noncred_of.count(w.week) ? noncred_of[w.week] : 0.0)),
             r4(ot_w), ot_total > 0 ? rounding::exact(4, {premium, ot_w}, {ot_total}) : 0.0,
             std::string(timeclock::from_name(w.from))});
    }
}

// An earned bonus on a bonus payroll: its share of each workweek of the period, a row of no hours
// whose straight-time pay is the share, with the overtime on the regular rate it paid there.
void store_bonus_weeks(db::Connection& conn, const db::Row& run, const db::Row& line) {
    const auto detail = json::parse(db::column_text(line, "detail"), nullptr, false);
    if (!detail.is_object() || !detail.contains("bonus_weeks") || !detail["bonus_weeks"].is_array())
        return;
    for (const auto& w : detail["bonus_weeks"]) {
        if (!w.is_object() || !w.contains("week") || !w["week"].is_string())
            continue;
        conn.execute(
            "INSERT INTO week_pay (run_id, company_id, employee_id, week, days, hours, "
            "straight_pay, ot_hours, ot_premium, source) VALUES (?, ?, ?, ?, '{}', 0, ?, 0, ?, ?)",
            {run.integer("id"), run.integer("company_id"), line.integer("employee_id"),
             w["week"].get<std::string>(), r4(number_in(w, "share")), r4(number_in(w, "ot_pay")),
             std::string(timeclock::from_name(timeclock::HoursFrom::typed))});
    }
}

// The hours worked a correction carried on the line added (or took back) on a known day: a row
// of their own in that day's workweek, priced at the corrected check's rate, with the overtime
// among them.
// `diffs` are the employee's corrections carried on the line, in the order they were made.
void store_corrections(db::Connection& conn, const db::Row& run, const db::Row& company,
                       std::int64_t emp_id, const std::vector<std::string>& diffs) {
    for (const auto& diff : diffs) {
        const auto added = timeclock::added_worked(diff);
        if (!added)
            continue;
        const auto& [day, hours, ot, rate] = *added;
        json days = json::object();
        days[dates::iso(day)] = hours;
        conn.execute(
            "INSERT INTO week_pay (run_id, company_id, employee_id, week, days, hours, "
            "straight_pay, ot_hours, ot_premium, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {run.integer("id"), run.integer("company_id"), emp_id,
             *timeclock::weeks_of_days(conn, company, day, day).begin(), days.dump(), hours,
             rounding::exact(4, {hours, rate}), r4(ot), rounding::exact(4, {ot, rate, 0.5}),
             std::string(timeclock::from_name(timeclock::HoursFrom::typed))});
    }
}

} // namespace

void store_week_pay(db::Connection& conn, std::int64_t run_id) {
    conn.execute("DELETE FROM week_pay WHERE run_id=?", {run_id});
    const auto run = get_run(conn, run_id);
    if (!run)
        return;
    const std::string type = db::column_text(*run, "run_type");
    if (type == "imported")
        return;            // pay from before this program has no days
    if (type == "bonus") { // a bonus pays no hours: only an earned bonus's share of its weeks
        for (const auto& line :
             conn.query("SELECT pl.employee_id, pl.detail FROM pay_lines pl JOIN run_inputs ri ON "
                        "ri.run_id=pl.run_id AND ri.employee_id=pl.employee_id WHERE pl.run_id=? "
                        "AND COALESCE(ri.include,1)=1 AND pl.bonus_nd<>0 ORDER BY pl.employee_id",
                        {run_id}))
            store_bonus_weeks(conn, *run, line);
        return;
    }
    const auto given = db::get_company(conn, run->integer("company_id"));
    if (!given)
        return;
    const db::Row company = paygroups::company_for_run(conn, *run, *given);
    const auto ps = dates::parse_date(run->text("period_start").substr(0, 10));
    const auto pe = dates::parse_date(run->text("period_end").substr(0, 10));
    const auto paid = timeclock::days_paid(conn, run->integer("company_id"), run_id, ps, pe);
    const double thr = timeclock::ot_threshold(conn, run->text("period_end"));
    static const std::set<std::string> none;
    static const std::vector<std::string> no_corrections;
    const db::Rows lines = conn.query(
        "SELECT ri.employee_id, ri.ot_weeks, pl.rate, pl.detail, pl.bonus_nd, pl.ot_hours, "
        "pl.ot_premium, pl.ot_regrate_pay FROM run_inputs ri LEFT JOIN pay_lines pl "
        "ON pl.run_id=ri.run_id AND pl.employee_id=ri.employee_id WHERE ri.run_id=? "
        "AND COALESCE(ri.include,1)=1 ORDER BY ri.employee_id",
        {run_id});
    // The payroll's people and the corrections its lines carry, each read in a few statements
    // for all of them, never one per line.
    std::vector<std::int64_t> ids;
    ids.reserve(lines.size());
    for (const auto& line : lines)
        ids.push_back(line.integer("employee_id"));
    const std::map<std::int64_t, db::Row> people = employees_by_id(conn, ids);
    std::unordered_map<std::int64_t, std::vector<std::string>> corrections;
    for (const auto& c : conn.query("SELECT cl.employee_id, c.diff FROM correction_lines cl JOIN "
                                    "pay_corrections c ON c.id=cl.correction_id WHERE "
                                    "cl.run_id=? AND cl.kind='correction' ORDER BY c.id",
                                    {run_id}))
        corrections[c.integer("employee_id")].push_back(db::column_text(c, "diff"));
    for (const auto& line : lines) {
        const std::int64_t emp_id = line.integer("employee_id");
        const auto p = paid.find(emp_id);
        const auto e = people.find(emp_id);
        store_line(conn, *run, company, line, e != people.end() ? &e->second : nullptr,
                   p != paid.end() ? p->second : none, thr);
        const auto c = corrections.find(emp_id);
        store_corrections(conn, *run, company, emp_id,
                          c != corrections.end() ? c->second : no_corrections);
    }
}

int fill_week_pay(db::Connection& conn) {
    int n = 0;
    for (const auto& r : conn.query(
             "SELECT r.id FROM payroll_runs r WHERE r.status IN ('final', 'void') AND NOT EXISTS "
             "(SELECT 1 FROM week_pay w WHERE w.run_id=r.id) ORDER BY r.pay_date, r.id")) {
        store_week_pay(conn, r.integer("id"));
        ++n;
    }
    return n;
}

} // namespace tw::engine

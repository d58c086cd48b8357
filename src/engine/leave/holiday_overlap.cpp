/*
 * Judges whether the sick or vacation hours typed on a payroll line fit into the scheduled hours
 * that its paid holidays leave free. overlap_facts gathers what is needed from the database rows,
 * and the overload of holiday_overlap that takes those facts does the arithmetic without a
 * database, so a caller can also fill in the facts itself. The outcome is no result, a result
 * without text, a blocking message or a milder reminder to check the hours worked. days_refused
 * and prior_vac_entitled stand apart from that path and answer separate questions about leave.
 */
#include "engine/leave/holiday_overlap.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/leave/vacation.hpp"
#include "timekeeping/holidays/holidays.hpp"

namespace tw::engine {
namespace {

using json = nlohmann::ordered_json;

// holiday_names cuts this ending off before it compares names, so "Labor Day" and "Labor Day
// (double pay)" are listed as one holiday.
const char* const DOUBLE_PAY = " (double pay)";

// Hours of this check are rounded like the other hours a payroll's set-up works out: to nearest
// on the binary value, ties to even (2.675 gives 2.67), never by the money rounding.
double hours2(double x) {
    return rounding::half_even_on_binary(x, 2);
}

// The verb is part of the phrase because the caller adds only " already paid." after it. Without
// names the general wording keeps the sentence whole, as when the holiday hours were typed on a
// line that has no holiday rows.
std::string holiday_phrase(const std::vector<std::string>& names) {
    if (names.size() == 1)
        return "the holiday (" + names.front() + ") is";
    if (names.size() > 1)
        return "the holidays (" + text::join(names, ", ") + ") are";
    return "the holiday is";
}

std::string text_of(const db::Row& row, const char* column) {
    return row.has(column) ? row.text(column) : std::string();
}

// A date column's first ten characters as a date; none when blank or no date.
std::optional<dates::Date> date_of(const db::Row& row, const char* column) {
    // Stripping comes first so that leading spaces don't use up the ten characters; a time after
    // the date is cut off. The view points into text that lives only until this statement ends, so
    // it must not be kept.
    return dates::read_date(std::string_view(text::strip(text_of(row, column))).substr(0, 10));
}

} // namespace

// The id and the run type may be missing from the row and then keep their defaults, but both
// period dates are read without a test, so a caller's row must carry them.
PayrollRef read_payroll_ref(const db::Row& run) {
    PayrollRef r;
    if (run.has("id") && !run.is_null("id"))
        r.id = run.integer("id");
    if (run.has("run_type"))
        r.run_type = run.text("run_type");
    r.period_start = run.text("period_start");
    r.period_end = run.text("period_end");
    return r;
}

std::vector<HolidayRow> holidays_off(db::Connection& conn, std::optional<std::int64_t> run_id,
                                     std::int64_t employee_id) {
    std::vector<HolidayRow> out;
    if (!run_id)
        return out;
    // The applied hours are tested here, by the value's kind: in SQL a stored text would count
    // as more than any number.
    for (const auto& r : conn.query("SELECT hdate, name, applied FROM holiday_pay "
                                    "WHERE run_id = ? AND employee_id = ? AND kind = 'off' "
                                    "ORDER BY hdate, id",
                                    {*run_id, employee_id})) {
        const auto applied = db::value_number(r["applied"]);
        // Written as "not above 0" so that a value that is not a number fails it too; the finite
        // test then drops infinity.
        if (!applied || !(*applied > 0) || !std::isfinite(*applied))
            continue;
        out.push_back({r.text("hdate"), r.text("name"), *applied});
    }
    return out;
}

std::vector<std::string> holiday_names(const std::vector<HolidayRow>& rows) {
    std::vector<std::string> names;
    for (const auto& r : rows) {
        // The ending is removed before the test for an empty name, so a name made of nothing else
        // is dropped. Searching the list instead of using a set keeps the date order of the rows.
        const std::string name = text::replace_all(r.name, DOUBLE_PAY, "");
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return names;
}

std::vector<std::string> holiday_names(db::Connection& conn, std::optional<std::int64_t> run_id,
                                       std::int64_t employee_id) {
    return holiday_names(holidays_off(conn, run_id, employee_id));
}

std::string holidays_named(db::Connection& conn, std::optional<std::int64_t> run_id,
                           std::int64_t employee_id) {
    return text::join(holiday_names(conn, run_id, employee_id), ", ");
}

OverlapFacts overlap_facts(db::Connection& conn, const db::Row& company, const db::Row& run,
                           const db::Row& emp, const db::Row& inp, std::optional<double> worked,
                           std::optional<double> sick, std::optional<double> vac) {
    OverlapFacts f;
    f.run = read_payroll_ref(run);
    f.name = text::strip(text_of(emp, "first_name") + " " + text_of(emp, "last_name"));
    f.pay_type = text_of(emp, "pay_type");
    f.final_pay = final_pay(emp, run);
    f.hired = date_of(emp, "hire_date");
    f.left = date_of(emp, "term_date");
    // A missing, null or empty value leaves the hours at 0, which switches the check off. Anything
    // else has to read as a finite number, because taking a damaged value as 0 would silently skip
    // the check.
    if (inp.has("holiday_hours") && !inp.is_null("holiday_hours")) {
        const db::Value& v = inp["holiday_hours"];
        const auto* s = std::get_if<std::string>(&v);
        if (!s || !s->empty()) {
            const auto n = db::value_number(v);
            if (!n || !std::isfinite(*n))
                throw std::invalid_argument("holiday_hours is not a number");
            f.holiday_hours = *n;
        }
    }
    if (inp.has("leave_over_holiday_ok"))
        f.ticked = numbers::whole_number(db::value_json(inp["leave_over_holiday_ok"])) != 0;
    // Leaving the week and holidays unread is sound only because holiday_overlap returns on zero
    // hours before it looks at either of them.
    if (f.holiday_hours > 0) {
        f.week = schedule::week(emp, &company);
        f.holidays = holidays_off(conn, f.run.id, emp.integer("id"));
    }
    f.worked = worked;
    f.sick = sick;
    f.vac = vac;
    return f;
}

std::optional<HolidayOverlap> holiday_overlap(const OverlapFacts& f) {
    const double hol = f.holiday_hours;
    // This test has to stay ahead of the week tests, since overlap_facts leaves the week unfilled
    // when there are no holiday hours.
    if (!(hol > 0) || f.run.run_type == "bonus" || f.final_pay ||
        f.pay_type == holidays::SALARY_EXEMPT)
        return std::nullopt;
    // without set hours on every workday the period's scheduled hours can't be known
    if (schedule::has_variable(f.week) || schedule::fixed_total(f.week) == 0.0)
        return std::nullopt;

    // Both limits are inclusive: someone hired on the Wednesday of a Monday to Friday week of
    // 8-hour days has three employed days and 24 scheduled hours. Days outside employment count
    // neither as scheduled hours nor as room for leave.
    std::vector<dates::Date> employed;
    const dates::Date last = dates::parse_date(f.run.period_end);
    for (dates::Date d = dates::parse_date(f.run.period_start); d <= last;
         d += std::chrono::days(1))
        if ((!f.hired || d >= *f.hired) && (!f.left || d <= *f.left))
            employed.push_back(d);
    double sched_sum = 0.0;
    for (auto d : employed)
        sched_sum += schedule::hours_on(f.week, d);
    const double sched = hours2(sched_sum);
    if (!(sched > 0))
        return std::nullopt;

    // A set, so two rows on the same date take that day out only once. A row whose date can't be
    // read is left out here, though its name can still appear in the message.
    std::set<dates::Date> holiday_dates;
    if (f.run.id)
        for (const auto& h : f.holidays)
            if (auto d = dates::read_date(std::string_view(h.hdate).substr(0, 10)))
                holiday_dates.insert(*d);
    // Known holiday dates give the room exactly: with five 8-hour days, a holiday on Monday leaves
    // 32 hours, while one on a free Saturday leaves all 40. Without dates the typed holiday hours
    // are subtracted instead, and the room stops at 0 when they exceed the schedule.
    double room = 0.0;
    if (!holiday_dates.empty()) {
        double left = 0.0;
        for (auto d : employed)
            if (!holiday_dates.count(d))
                left += schedule::hours_on(f.week, d);
        room = hours2(left);
    } else {
        room = hours2(std::max(0.0, sched - hol));
    }

    HolidayOverlap out;
    out.sched = sched;
    out.hol = hol;
    out.room = room;
    // The scheduled hours the holidays take up; 0 when they fell on days without hours, and then
    // leave can't pay a day twice.
    out.hol_in_sched = hours2(sched - room);
    out.names = f.run.id ? holiday_names(f.holidays) : std::vector<std::string>{};
    out.leave = hours2(f.sick.value_or(0.0) + f.vac.value_or(0.0));
    out.worked = hours2(f.worked.value_or(0.0));
    out.ticked = f.ticked;

    // The 0.005 is half of the last decimal kept, so binary rounding alone never tips the
    // comparison. With 40 hours scheduled and 32 of room, 40 hours of leave block the line and 32
    // don't. When the holidays take no scheduled hours, leave above the room gives neither a block
    // nor a text.
    if (out.leave > room + 0.005 && out.hol_in_sched > 0.005) {
        out.block = true;
        out.text = f.name + ": " + num_text(out.leave) + " h of sick/vacation plus " +
                   num_text(hol) + " h of holiday is more than the " + num_text(sched) +
                   " scheduled hours this period: " + holiday_phrase(out.names) + " already paid.";
        // The tick changes only the wording: block stays true, so a user of the result has to read
        // both flags.
        if (out.ticked)
            out.text += std::string(" Paid anyway: '") + PAY_OVER_HOLIDAY_TICK +
                        "' is ticked on this line.";
        else
            out.text += " Lower the sick/vacation hours to " + num_text(room) + ", or tick '" +
                        PAY_OVER_HOLIDAY_TICK +
                        "' on this line if the employee is really owed both.";
    } else if (out.leave <= room + 0.005 && room + 0.005 < out.worked + out.leave) {
        // Leave fits here, but the hours worked don't fit beside it: with 32 hours of room, 30
        // worked and 8 of leave exceed it, and with 8 holiday hours the text reports 46 paid for
        // 40 scheduled. This is only a reminder, so block stays false.
        out.text = f.name + " is paid " + num_text(out.worked + out.leave + hol) +
                   " h this period (worked " + num_text(out.worked) + " + leave " +
                   num_text(out.leave) + " + holiday " + num_text(hol) + ") for " +
                   num_text(sched) + " scheduled hours; check that the hours worked are right.";
        if (std::find(out.names.begin(), out.names.end(), "Birthday") != out.names.end())
            out.text += " If they worked their birthday, that's right: they're paid for the "
                        "hours worked and the birthday too.";
    }
    return out;
}

std::optional<HolidayOverlap> holiday_overlap(db::Connection& conn, const db::Row& company,
                                              const db::Row& run, const db::Row& emp,
                                              const db::Row& inp, std::optional<double> worked,
                                              std::optional<double> sick,
                                              std::optional<double> vac) {
    return holiday_overlap(overlap_facts(conn, company, run, emp, inp, worked, sick, vac));
}

std::string days_refused(const db::Row& emp) {
    // Only a week saved for the employee can refuse days. One whose hours are all 0 is let through
    // here, because it has no workdays of different lengths to explain.
    const auto saved = schedule::explicit_week(emp);
    if (saved && !schedule::per_day(emp) &&
        (schedule::has_variable(*saved) || schedule::fixed_total(*saved) > 0))
        return schedule::days_message(emp);
    return "";
}

double prior_vac_entitled(db::Connection& conn, std::int64_t emp_id, std::string_view pay_date,
                          std::optional<std::int64_t> exclude_run_id) {
    const std::string to(pay_date);
    const std::string from = to.substr(0, 4) + "-01-01";
    const std::int64_t exclude = exclude_run_id.value_or(0);
    double best = 0.0;
    bool any = false;
    // Dates are compared as text, which follows the calendar for year-month-day dates. A null run
    // type compared with 'bonus' would give null and drop the row, so it is turned into 'regular'
    // first.
    for (const auto& r : conn.query("SELECT pl.detail FROM pay_lines pl "
                                    "JOIN payroll_runs r ON r.id = pl.run_id "
                                    "WHERE pl.employee_id = ? AND r.status = 'final' "
                                    "AND r.pay_date >= ? AND r.pay_date <= ? AND r.id <> ? "
                                    "AND COALESCE(NULLIF(r.run_type, ''), 'regular') <> 'bonus'",
                                    {emp_id, from, to, exclude})) {
        const std::string text = r.text("detail");
        if (text.empty())
            continue;
        json detail;
        try {
            detail = stored_json::loads(text);
        } catch (const std::invalid_argument&) {
            // One damaged line must not stop every later paycheck of the year: the weeks it
            // granted are unknown, and the other lines still tell what was granted.
            log_ignored("Reading the vacation weeks granted on a finished paycheck");
            continue;
        }
        if (!detail.is_object() || !detail.contains("vac_entitled"))
            continue;
        const json& v = detail["vac_entitled"];
        std::optional<double> weeks;
        if (v.is_number())
            weeks = v.get<double>();
        else if (v.is_string())
            weeks = numbers::read_float(v.get_ref<const std::string&>());
        if (!weeks || !std::isfinite(*weeks) || *weeks == 0.0)
            continue;
        // The flag lets the first figure replace the starting 0 whatever its size; after that the
        // largest wins, so 2, 3 and 1 give 3.
        best = any ? std::max(best, *weeks) : *weeks;
        any = true;
    }
    return best;
}

} // namespace tw::engine

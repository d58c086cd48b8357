/*
 * Works out from saved requests and payroll periods which days an employee has recorded or been
 * paid for, and turns typed hours into balance amounts. Labels and sick days both come from one
 * query for waiting and approved records, spread over days by one shared rule and then cut to the
 * window asked for. The calendar builder combines those days with the schedule, the paid holidays
 * and the free sick and vacation time. Dates travel as YYYY-MM-DD text, whose text order is date
 * order; the cutting and the SQL comparisons rely on that.
 */
#include "engine/timeoff/calendar.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/timeoff/balance.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/holidays/holidays.hpp"

namespace tw::timeoff {

namespace {

// Typed hours: a sign reads, so a negative is refused by the range with its own sentence.

// The waiting and approved records of the employee whose range meets start..end, oldest first,
// so that of two records on one day the later one's label is the one kept.
db::Rows standing_records(db::Connection& conn, const db::Row& company, std::int64_t emp_id,
                          const std::string& start, const std::string& end,
                          const char* kind = nullptr) {
    // Two ranges meet when each starts no later than the other ends. For a window of the 10th to
    // the 20th, a record of the 8th to the 10th is found, and one that ends on the 9th isn't.
    std::string sql = "SELECT id, kind, start_date, end_date, status, source "
                      "FROM time_off_requests WHERE company_id = ? AND employee_id = ? "
                      "AND status IN ('pending', 'approved') AND start_date <= ? "
                      "AND end_date >= ?";
    // `end` is bound before `start`: the record's first day is held against the window's end, and
    // its last day against the window's start.
    db::Params params = {company.integer("id"), emp_id, end, start};
    if (kind) {
        sql += " AND kind = ?";
        params.emplace_back(std::string(kind));
    }
    return conn.query(sql + " ORDER BY id", params);
}

// The days a record covers: a one-day record its own date, whatever the weekday; a longer one
// the days the company counts for time off.
std::vector<dates::Date> covered(const db::Row& company, const db::Row& r) {
    const std::string s = r.text("start_date"), e = r.text("end_date");
    if (s == e)
        return {dates::parse_date(s)};
    return counted_days(company, dates::parse_date(s), dates::parse_date(e));
}

// Days a week, 5 when the employee's record leaves it empty or 0.
double days_a_week(const db::Row& emp) {
    const double d = db::number_or_zero(emp, "scheduled_days_week");
    return d == 0.0 ? 5.0 : d;
}

// Answers 0 when the day's hours are unknown or not finite, so callers can test for 0 and never
// multiply by a NaN.
double hours_per_day(const db::Row& emp) {
    const auto h = engine::scheduled_hours_per_day(emp);
    return h && std::isfinite(*h) ? *h : 0.0;
}

// Asks without an amount and without a request to leave out, so `free` is what remains before
// anything new is picked. It stays empty when the balance isn't tracked, which is different from a
// free time of 0.
FreeTime free_time(db::Connection& conn, const db::Row& company, const db::Row& emp,
                   std::string_view kind, const std::string& as_of, double per_week) {
    const Availability a =
        availability(conn, company, emp, kind, std::nullopt, std::nullopt, as_of);
    FreeTime f;
    f.tracked = a.tracked;
    if (a.tracked)
        f.free = a.free;
    f.unit = a.unit;
    f.negative_allowed = a.negative_allowed;
    f.per_week = per_week;
    return f;
}

} // namespace

std::map<std::string, std::string> recorded_days(db::Connection& conn, const db::Row& company,
                                                 std::int64_t emp_id, const std::string& start,
                                                 const std::string& end) {
    std::map<std::string, std::string> out;
    for (const auto& r : standing_records(conn, company, emp_id, start, end)) {
        std::string label = r.text("source") == "callin" ? callin_label(r.text("kind"))
                                                         : kind_label(r.text("kind"));
        if (r.text("status") == "pending")
            label += " (waiting)";
        for (const auto d : covered(company, r)) {
            const std::string day = dates::iso(d);
            // A record that meets the window may still start before it or run past it, so each day
            // is tested again. Assigning by key lets a later record replace the label of an
            // earlier one.
            if (day >= start && day <= end)
                out[day] = label;
        }
    }
    return out;
}

db::Rows employee_runs(db::Connection& conn, const db::Row& company, const db::Row& emp,
                       const std::string& start, const std::string& end, std::string_view status) {
    const std::int64_t group = paygroups::employee_group(emp);
    db::Rows out;
    // The query takes in every pay group, and the test below keeps the employee's own group or a
    // payroll with a line for them, so a payroll of another group that has their line still
    // counts. COALESCE matters: a NULL run_type compared with 'bonus' gives NULL, and the payroll
    // would drop out.
    for (auto& r : conn.query(
             "SELECT r.id, r.pay_date, r.period_start, r.period_end, r.pay_group_id, EXISTS "
             "(SELECT 1 FROM run_inputs ri WHERE ri.run_id = r.id AND ri.employee_id = ?) AS "
             "has_line FROM payroll_runs r WHERE r.company_id = ? AND r.status = ? AND "
             "COALESCE(r.run_type, '') <> 'bonus' AND r.period_start <= ? AND r.period_end >= ? "
             "ORDER BY r.period_start, r.id",
             {emp.integer("id"), company.integer("id"), std::string(status), end, start}))
        if (paygroups::id_of(r["pay_group_id"]) == group || r.integer("has_line") != 0)
            out.push_back(std::move(r));
    return out;
}

std::set<std::string> finalized_days(db::Connection& conn, const db::Row& company,
                                     const db::Row& emp, const std::string& start,
                                     const std::string& end) {
    std::set<std::string> out;
    for (const auto& r : employee_runs(conn, company, emp, start, end, "final")) {
        // Only the part of the period inside the window is listed: a period of the 1st to the 14th
        // in a window of the 10th to the 20th gives the 10th to the 14th. The set takes up days
        // that two payrolls share.
        const std::string from = std::max(r.text("period_start"), start);
        const std::string to = std::min(r.text("period_end"), end);
        for (const auto d : day_list(from, to))
            out.insert(dates::iso(d));
    }
    return out;
}

std::set<dates::Date> sick_days(db::Connection& conn, const db::Row& company, std::int64_t emp_id,
                                const std::string& start, const std::string& end) {
    std::set<dates::Date> out;
    for (const auto& r : standing_records(conn, company, emp_id, start, end, "sick"))
        for (const auto d : covered(company, r)) {
            const std::string day = dates::iso(d);
            if (day >= start && day <= end)
                out.insert(d);
        }
    return out;
}

// Joins the new days with the recorded sick days, then walks both ways from each new day. With a
// Monday to Friday week, a recorded Friday and a new Monday give 2: the weekend is passed over,
// and Thursday and Tuesday, both worked, end the walks.
int longest_sick_absence(db::Connection& conn, const db::Row& company, const db::Row& emp,
                         const std::vector<dates::Date>& new_days) {
    if (new_days.empty())
        return 0;
    const auto [first, last] = std::minmax_element(new_days.begin(), new_days.end());
    // The walks stop at these bounds as well, so an absence is followed at most 45 days beyond the
    // first and last new day.
    const dates::Date lo = *first - std::chrono::days{45};
    const dates::Date hi = *last + std::chrono::days{45};
    std::set<dates::Date> sick =
        sick_days(conn, company, emp.integer("id"), dates::iso(lo), dates::iso(hi));
    sick.insert(new_days.begin(), new_days.end());
    std::set<int> workdays = holidays::emp_workdays(company, emp);
    // Without this fallback an employee with no known workdays would have no scheduled day to end
    // a walk, and sick days far apart would join into one absence.
    if (workdays.empty())
        workdays = {0, 1, 2, 3, 4};
    // The company's days off count as not scheduled for everyone, paid to this employee or not.
    const std::set<dates::Date> off = paid_holiday_dates(&conn, company, lo, hi);
    const auto scheduled = [&](dates::Date d) {
        return workdays.count(dates::weekday(d)) && !off.count(d);
    };
    // A sick day counts, a scheduled workday worked ends the walk, anything else is passed over.
    const auto walk = [&](dates::Date d, std::chrono::days step) {
        int count = 0;
        for (; d >= lo && d <= hi; d += step) {
            if (sick.count(d))
                ++count;
            else if (scheduled(d))
                break;
        }
        return count;
    };
    int longest = 0;
    // The backward walk starts on the day itself and the forward walk on the next day, so the day
    // is counted once.
    for (const auto d : new_days)
        longest = std::max(longest, walk(d, std::chrono::days{-1}) +
                                        walk(d + std::chrono::days{1}, std::chrono::days{1}));
    return longest;
}

Calendar calendar_data(db::Connection& conn, const db::Row& company, const db::Row& emp,
                       std::optional<dates::Date> today) {
    const dates::Date day = today.value_or(dates::local_today());
    const dates::Date lo = day - std::chrono::days{400};
    const dates::Date hi = day + std::chrono::days{120};
    const std::string start = dates::iso(lo), end = dates::iso(hi);

    Calendar c;
    c.hpd = hours_per_day(emp);
    const std::set<int> workdays = holidays::emp_workdays(company, emp);
    c.workdays.assign(workdays.begin(), workdays.end());
    c.today = dates::iso(day);
    c.days = schedule::week(emp, &company);
    c.has_fixed = std::any_of(c.days.begin(), c.days.end(),
                              [](const schedule::Day& d) { return d.kind == schedule::FIXED; });
    c.recorded = recorded_days(conn, company, emp.integer("id"), start, end);
    const std::set<std::string> paid = finalized_days(conn, company, emp, start, end);
    c.final.assign(paid.begin(), paid.end());

    // Weekly hours come from the schedule first, else from the day's hours times the days a week:
    // 8 hours and 5 days give 40. It stays 0 when neither is known.
    double per_week = schedule::per_week(emp);
    if (per_week == 0.0)
        per_week = c.hpd != 0.0 ? c.hpd * days_a_week(emp) : 0.0;
    c.sick = free_time(conn, company, emp, "sick", c.today, per_week);
    c.vacation = free_time(conn, company, emp, "vacation", c.today, per_week);

    for (const auto& [d, name] : paid_holidays_for(&conn, company, emp, lo, hi))
        c.holidays[dates::iso(d)] = name;
    return c;
}

// Vacation kept in weeks becomes a share of the employee's week, to four places: 8 hours of a
// 40-hour week are 0.2. Other amounts stay in hours.
DayAmount amount_for(const db::Row& emp, std::string_view kind, double hours,
                     places::Audience audience) {
    if (unit_for(emp, kind) != "weeks")
        return {rounding::half_even_on_binary(hours, 4), "hours"};
    double week = schedule::per_week(emp);
    if (week <= 0.0)
        week = hours_per_day(emp) * days_a_week(emp);
    // Stops before the division below, which has no meaning without weekly hours.
    if (week <= 0.0)
        throw UserError(
            places::weeks_without_schedule(audience, db::column_text(emp, "first_name")));
    return {rounding::half_even_on_binary(hours / week, 4), "weeks"};
}

std::vector<std::pair<dates::Date, double>> parse_days(const Form& form) {
    std::vector<std::pair<dates::Date, double>> out;
    std::set<std::string> seen;
    for (const auto& [name, value] : form) {
        // A name posted twice counts with its first value only.
        if (!name.starts_with("day_") || !seen.insert(name).second)
            continue;
        const std::string rest = name.substr(4);
        const auto d = dates::read_date(rest);
        // A name that holds no date has no day to point at, so this is a plain UserError; the
        // refusals below carry the day so that the page can mark its box.
        if (!d)
            throw UserError(fmt::format("A picked day isn't a date ({}).", rest));
        const std::string iso = dates::iso(*d);
        // Tested before the box is read, so that an empty box gets the sentence about the schedule
        // instead of the reader's own.
        if (text::strip(value).empty())
            throw DayRefused(iso, fmt::format("Type the hours for {}: that day has no set hours on "
                                              "the schedule (a variable day or a day off).",
                                              dates::short_with_weekday(*d)));
        // Kept as typed: the payroll pays the hours the day took, never a rounded figure.
        const auto read = quantity::read_box(value, CALLIN_HOURS);
        if (!read)
            throw DayRefused(iso, fmt::format("Hours for {}: {}", iso, read.sentence));
        // Refuses 0 and, because the test is written as a negation, NaN as well, which `<= 0.0`
        // would let through.
        if (!(*read.value > 0.0))
            throw DayRefused(iso,
                             fmt::format("Hours for {} must be more than 0 and at most 24.", iso));
        out.emplace_back(*d, *read.value);
    }
    return out;
}

} // namespace tw::timeoff

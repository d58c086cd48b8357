/*
 * Works out what a paid day off is worth in hours and how many clocked hours fall on one local
 * day. daily_hours weighs the schedule against average_day, which averages finished payroll lines,
 * and takes its words from no_hours when neither gives a figure. On the clock side, clock_entry
 * turns rows into entries, and hours_on reads their punches through read_moment and measures them
 * against the two midnights from local_bounds. No state is kept between calls.
 */
#include "timekeeping/holidays/hours.hpp"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/base/schedule.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/holidays/holidays.hpp"

namespace tw::holidays {

namespace {

using std::chrono::days;

// The weekday number serves directly as the index into schedule::NAMES, so both must number the
// days alike.
std::string weekday_name(dates::Date d) {
    return schedule::NAMES[static_cast<std::size_t>(dates::weekday(d))];
}

} // namespace

// Office alone: a sentence a supervisor reads words this through places::no_hours_why.
std::string no_hours(const db::Row& emp, std::optional<dates::Date> on_date) {
    if (!on_date || !schedule::explicit_week(emp))
        return "no hours: set the Weekly schedule on the employee's page";
    // The wording claims there is no pay history; that holds because daily_hours comes here only
    // after average_day returned nothing.
    if (schedule::day(emp, *on_date).kind == schedule::VARIABLE)
        return fmt::format("no hours: {} is a variable day for this employee and there is no pay "
                           "history to average yet; type the holiday hours on the payroll",
                           weekday_name(*on_date));
    return "no hours: set the schedule on the employee's page";
}

std::optional<UsualHours> average_day(db::Connection& conn, const db::Row& company,
                                      const db::Row& emp, std::optional<dates::Date> on_date) {
    auto weeks = static_cast<std::int64_t>(db::number_or_zero(company, "hol_avg_weeks"));
    // A stored 0 means 13 weeks, a window of 91 days: for a day off on 2026-07-03 it starts on
    // 2026-04-03.
    if (weeks == 0)
        weeks = 13;
    const dates::Date end = on_date.value_or(dates::local_today());
    // The query tests a payroll's last day against this window, start included and end not. A
    // payroll still running on the day off therefore stays out, while one that began before start
    // counts whole.
    const dates::Date start = end - days{7 * weeks};
    // Finished payrolls count, the old program's imported checks too; bonus payrolls never do.
    const db::Rows rows =
        conn.query("SELECT r.period_start, r.period_end, l.reg_hours, l.ot_hours FROM pay_lines l "
                   "JOIN payroll_runs r ON r.id = l.run_id WHERE l.employee_id = ? "
                   "AND r.status = 'final' AND COALESCE(NULLIF(r.run_type, ''), 'regular') <> "
                   "'bonus' AND r.period_end >= ? AND r.period_end < ?",
                   {emp.integer("id"), dates::iso(start), dates::iso(end)});
    if (rows.empty())
        return std::nullopt;

    struct Period {
        dates::Date from, to;
    };
    // Kept past the loop because counting workdays by calendar needs the dates again.
    std::vector<Period> periods;
    double hours = 0.0;
    std::int64_t calendar_days = 0;
    for (const auto& r : rows) {
        hours += db::number_or_zero(r, "reg_hours") + db::number_or_zero(r, "ot_hours");
        const Period p{dates::parse_date(r.text("period_start")),
                       dates::parse_date(r.text("period_end"))};
        // Both ends of a period belong to it, hence the + 1: the 1st to the 14th is 13 + 1 = 14
        // days.
        calendar_days += (p.to - p.from).count() + 1;
        periods.push_back(p);
    }
    const double covered =
        rounding::half_even_on_binary(static_cast<double>(calendar_days) / 7.0, 4);
    // Both values are divided by or into below, so a history without hours or days ends here as no
    // history.
    if (hours <= 0 || covered <= 0)
        return std::nullopt;

    double per_week = 0.0, workdays = 0.0;
    // A set number of days a week is multiplied out: 13 weeks at 5 days are 65 workdays, and 520
    // hours make 8.00 a day. Without it, the actual dates of each period are checked against the
    // employee's workdays.
    if (const double set = db::number_or_zero(emp, "scheduled_days_week"); set != 0) {
        per_week = set;
        workdays = covered * per_week;
    } else {
        std::set<int> on = emp_workdays(company, emp);
        // With no workdays known, days 0 to 4 in the numbering of dates::weekday stand in, or the
        // count below would be zero.
        if (on.empty())
            on = {0, 1, 2, 3, 4};
        per_week = static_cast<double>(on.size());
        for (const auto& p : periods)
            for (dates::Date d = p.from; d <= p.to; d += days{1})
                workdays += on.count(dates::weekday(d)) ? 1 : 0;
    }
    // A short period can hold no workday at all; this keeps the division below from dividing by
    // zero.
    if (workdays <= 0)
        return std::nullopt;
    // Half to even on the binary value, as the usual day always was; never the money rounding.
    const double average = rounding::half_even_on_binary(hours / workdays, 2);
    // The weeks are shown to one place, but the weekly hours divide by the four-place figure. %g
    // prints 5 days as "5" and 4.5 as "4.5".
    const std::string how =
        fmt::sprintf("average of the last %s: %.2f hours a week / %g workdays",
                     text::quantity(rounding::half_even_on_binary(covered, 1), "week", {}, 1),
                     hours / covered, per_week);
    return UsualHours{average, how};
}

UsualHours daily_hours(db::Connection& conn, const db::Row& company, const db::Row& emp,
                       std::optional<dates::Date> on_date) {
    std::optional<double> scheduled = schedule::per_day(emp);
    std::string scheduled_how = "scheduled hours per day";
    const bool saved_week = schedule::explicit_week(emp).has_value();
    if (saved_week && on_date) {
        const schedule::Day day = schedule::day(emp, *on_date, &company);
        if (day.kind == schedule::FIXED && day.hours) {
            scheduled = *day.hours;
            scheduled_how = fmt::format("scheduled hours on {}s", weekday_name(*on_date));
        } else {
            // Once a week is saved, it alone speaks for a dated day. The general hours per day are
            // dropped for a day without fixed hours, so that the average can take over.
            scheduled.reset();
        }
    }
    // Zero scheduled hours count as no schedule, so a fixed day of 0 hours also falls through to
    // the average.
    const bool has_scheduled = scheduled && *scheduled != 0;
    const std::optional<UsualHours> average = average_day(conn, company, emp, on_date);

    if (company.has("hol_hours_basis") && company.text("hol_hours_basis") == "average") {
        if (average)
            return *average;
        if (has_scheduled)
            return {*scheduled, scheduled_how + " (no pay history to average yet)"};
        return {0.0, no_hours(emp, on_date)};
    }
    if (has_scheduled)
        return {*scheduled, scheduled_how};
    if (average)
        return {average->hours, average->how + (saved_week ? " (no set hours that day)"
                                                           : " (no Weekly schedule set)")};
    return {0.0, no_hours(emp, on_date)};
}

ClockEntry clock_entry(const db::Row& row) {
    ClockEntry e;
    // NULL leaves hours empty and hours_on skips the row, whereas a stored 0 is a decided figure.
    if (!row.is_null("hours"))
        e.hours = db::number_or_zero(row, "hours");
    e.excluded = db::number_or_zero(row, "excluded") != 0;
    e.employee_id = static_cast<std::int64_t>(db::number_or_zero(row, "employee_id"));
    e.start_at = db::column_text(row, "start_at");
    e.end_at = db::column_text(row, "end_at");
    e.work_date = db::column_text(row, "work_date");
    return e;
}

std::optional<std::chrono::sys_time<std::chrono::microseconds>> read_moment(std::string_view text) {
    // YYYY-MM-DD, 'T' or a blank, HH:MM, optionally :SS and a fraction of one to six digits,
    // then 'Z' or an offset of +HH:MM or +HHMM.
    const std::string s = text::strip(text);
    // The length is tested before s[10] is read, since the first shape check proves only ten
    // characters; 16 is the length of date, separator and HH:MM.
    if (!scan::shaped_at(s, 0, "####-##-##") || s.size() < 16 || (s[10] != 'T' && s[10] != ' ') ||
        !scan::shaped_at(s, 11, "##:##"))
        return std::nullopt;
    std::size_t at = 16;
    int second = 0;
    std::string fraction;
    if (scan::shaped_at(s, at, ":##")) {
        second = std::stoi(s.substr(at + 1, 2));
        at += 3;
        if (at < s.size() && s[at] == '.') {
            const std::size_t n = scan::digits(s, at + 1);
            if (n < 1 || n > 6)
                return std::nullopt;
            fraction = s.substr(at + 1, n);
            at += 1 + n;
        }
    }
    const std::string z = s.substr(at);
    // The whole remainder must be the offset, so a missing offset or trailing text is refused.
    if (z != "Z" && !((z.starts_with('+') || z.starts_with('-')) &&
                      (scan::shaped(z.substr(1), "##:##") || scan::shaped(z.substr(1), "####"))))
        return std::nullopt;
    const auto d = dates::read_date(s.substr(0, 10));
    // The shape checks have already proved these characters to be digits, so only the ranges are
    // left to test; 24:00 and a 60th second are refused.
    const int hour = std::stoi(s.substr(11, 2)), minute = std::stoi(s.substr(14, 2));
    if (!d || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // Padding on the right turns the fraction into microseconds: "5" becomes "500000", and no
    // fraction becomes "000000".
    fraction.resize(6, '0');
    std::int64_t offset = 0; // minutes east of UTC
    if (z != "Z") {
        const std::string digits = z.substr(1);
        const int oh = std::stoi(digits.substr(0, 2));
        // Taking the last two digits suits both +HH:MM and +HHMM.
        const int om = std::stoi(digits.substr(digits.size() - 2));
        if (oh > 23 || om > 59)
            return std::nullopt;
        offset = (z[0] == '-' ? -1 : 1) * (oh * 60 + om);
    }
    using namespace std::chrono;
    // An offset east of UTC is subtracted: 22:00 at -04:00 is -240 minutes, which gives 02:00 UTC
    // on the next day.
    return sys_time<microseconds>{*d} + hours{hour} + minutes{minute} + seconds{second} +
           microseconds{std::stoll(fraction)} - minutes{offset};
}

std::pair<std::chrono::sys_seconds, std::chrono::sys_seconds>
local_bounds(dates::Date day, const std::string& zone) {
    // Each midnight is worked out in the zone by itself; adding 24 hours to the first would be
    // wrong on the day of a clock change.
    return {timeclock::boundary(day, 0, 0, zone), timeclock::boundary(day + days{1}, 0, 0, zone)};
}

double hours_on(const std::vector<ClockEntry>& entries, dates::Date day, const std::string& zone) {
    using seconds_f = std::chrono::duration<double>;
    const auto [day_start, day_end] = local_bounds(day, zone);
    const std::string iso_day = dates::iso(day);
    double total = 0.0;
    for (const auto& e : entries) {
        if (!e.hours || e.excluded || e.employee_id == 0)
            continue;
        const auto from = read_moment(e.start_at), to = read_moment(e.end_at);
        // Unreadable punches, or an end not after the start, fall through to the work date below.
        if (from && to) {
            const double span = seconds_f(*to - *from).count();
            if (span > 0) {
                // A shift with both punches counts by elapsed time only, never by its work date.
                const auto lo =
                    std::max<std::chrono::sys_time<std::chrono::microseconds>>(*from, day_start);
                const auto hi =
                    std::min<std::chrono::sys_time<std::chrono::microseconds>>(*to, day_end);
                // Negative when the shift lies outside the day. For 7.5 paid hours from 20:00 to
                // 04:00, the first day gets 7.5 * 4 / 8 = 3.75, so an unpaid break is spread
                // evenly.
                const double overlap = seconds_f(hi - lo).count();
                if (overlap > 0)
                    total += *e.hours * overlap / span;
                continue;
            }
        }
        if (e.work_date == iso_day)
            total += *e.hours;
    }
    return rounding::half_even_on_binary(total, 4);
}

} // namespace tw::holidays

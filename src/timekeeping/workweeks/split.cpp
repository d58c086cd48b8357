/*
 * Works out which company workweek paid hours fall in and how much overtime a week still owes.
 * Clock rows come through run_entries, and workweeks splits them by real time; typed hours go
 * through typed_spread onto days and by typed_week into weeks. Both paths ask week_ledger what
 * other payrolls hold for the same employee and weeks, and owed_ot turns that and the payroll's
 * own hours into overtime. line_days_by_week figures a payroll line by week and day, while
 * stored_weeks and paid_time read such figures back from week_pay. Dates are compared as
 * YYYY-MM-DD text.
 */
#include "timekeeping/workweeks/split.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "core/decimal.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "store/id_lists.hpp"
#include "store/row_numbers.hpp"
#include "taxes/tables/store.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/holidays/hours.hpp"
#include "timekeeping/timesheet/timesheet.hpp"
#include "timekeeping/workweeks/count_once.hpp"

namespace tw::timeclock {
namespace {

using dates::Date;
using json = nlohmann::ordered_json;

// Monday is 0 and Sunday 6, the numbering that a Workweek's day is compared with.
int weekday_of(Date d) {
    return static_cast<int>(std::chrono::weekday{d}.iso_encoding()) - 1;
}

double column_number(const db::Row& row, std::string_view column) {
    return row.has(column) ? numbers::number_or_zero(db::value_json(row[column])) : 0.0;
}

using db::column_text;

// Hours kept in the detail: nearest on the binary value, ties to even.
double round_to(double x, int places) {
    return rounding::half_even_on_binary(x, places);
}

// The row's id; 0 for a record not stored (the paycheck calculator's).
std::int64_t id_of(const db::Row& row, std::string_view column = "id") {
    return row.has(column) && !row.is_null(column) ? row.integer(column) : 0;
}

Date date_of(const db::Row& row, std::string_view column) {
    return dates::parse_date(column_text(row, column).substr(0, 10));
}

// A line's typed hours spread by the frequency its payroll was paid at.
std::vector<std::pair<Date, double>> spread_line(db::Connection& conn, const db::Row& company,
                                                 const db::Row& emp, const db::Row& line,
                                                 const std::string& freq,
                                                 const DayHours* by_day = nullptr) {
    const Date ps = date_of(line, "period_start"), pe = date_of(line, "period_end");
    std::optional<std::vector<TypedBlock>> blocks;
    if (freq == "semimonthly" || freq == "monthly")
        blocks = typed_blocks(conn, company, ps, pe, typed_figures(line));
    return typed_spread(company, emp, ps, pe, column_number(line, "hours_wk1"),
                        column_number(line, "hours_wk2"), freq == "biweekly", blocks, by_day);
}

// The frequency a payroll line (read with line_columns) was paid at.
std::string paid_frequency(const db::Row& company, const db::Row& line) {
    return line.is_null("paid_frequency") ? column_text(company, "pay_frequency")
                                          : line.text("paid_frequency");
}

// The import's entries in the order the review lists them.
db::Rows import_entries(db::Connection& conn, std::int64_t import_id) {
    return conn.query("SELECT t.* FROM time_entries t LEFT JOIN employees e ON e.id=t.employee_id "
                      "WHERE t.import_id=? ORDER BY COALESCE(e.last_name, t.raw_employee), "
                      "e.first_name, t.work_date, t.time_in, t.row_no, t.id",
                      {import_id});
}

std::string hhmm(const Workweek& ww) {
    return fmt::format("{:02d}:{:02d}", ww.hour, ww.minute);
}

std::string day_label(Date d) {
    return std::string(WEEKDAY_NAMES[static_cast<std::size_t>(dates::weekday(d))]).substr(0, 3) +
           " " + dates::iso(d);
}

} // namespace

// Turns typed hours into hours per date. Given blocks win over `biweekly`, which makes two blocks;
// otherwise the whole period is one block holding `w1`. Inside a block the hours follow the
// Timesheet days in proportion or, lacking those, are split evenly over the employee's workdays:
// 40 hours over Monday to Friday give 8 a day. The result is empty when no block has hours.
std::vector<std::pair<Date, double>>
typed_spread(const db::Row& company, const db::Row& emp, Date ps, Date pe, double w1, double w2,
             bool biweekly, const std::optional<std::vector<TypedBlock>>& blocks,
             const DayHours* by_day) {
    std::vector<TypedBlock> bs;
    if (blocks) {
        bs = *blocks;
    } else if (biweekly) {
        // A period of seven days or fewer ends the first block at its own end and leaves the
        // second with its last day before its first, which the loop skips.
        Date mid = std::min(pe, ps + std::chrono::days(6));
        bs.push_back({ps, mid, w1});
        bs.push_back({mid + std::chrono::days(1), pe, w2});
    } else {
        bs.push_back({ps, pe, w1});
    }
    const std::set<int> workdays = workdays_for(company, emp);
    std::vector<std::pair<Date, double>> out;
    for (const auto& b : bs) {
        // The negated test skips a NaN figure along with zero and negative ones.
        if (!(b.hours > 0) || b.last < b.first)
            continue;
        if (by_day) {
            // The Timesheet days act as weights and the typed figure stays the total: 40 typed
            // hours over days of 6 and 4 become 24 and 16. A block with no such day falls through
            // to the even spread.
            double weight = 0;
            for (const auto& [d, h] : *by_day)
                if (b.first <= d && d <= b.last && h > 0)
                    weight += h;
            if (weight > 0) {
                for (const auto& [d, h] : *by_day)
                    if (b.first <= d && d <= b.last && h > 0)
                        out.emplace_back(d, b.hours * (h / weight));
                continue;
            }
        }
        std::vector<Date> used, all;
        for (Date d = b.first; d <= b.last; d += std::chrono::days(1)) {
            all.push_back(d);
            if (workdays.count(weekday_of(d)))
                used.push_back(d);
        }
        // A block made up of days off, such as a lone weekend, uses all its days; that keeps the
        // hours and keeps the divisor below from being zero.
        if (used.empty())
            used = all;
        const double share = b.hours / static_cast<double>(used.size());
        for (Date d : used)
            out.emplace_back(d, share);
    }
    return out;
}

// Reads a stored JSON list of hours, one figure for each workweek piece of the period. Nothing
// comes back for empty, unreadable, non-list or empty-list text, which tells typed_figures to use
// the two stored columns.
std::optional<std::vector<double>> week_hours_figures(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    json arr;
    try {
        arr = stored_json::loads(text, 8);
    } catch (const std::invalid_argument&) {
        return std::nullopt; // unreadable text falls back to the two stored figures
    }
    if (!arr.is_array() || arr.empty())
        return std::nullopt;
    std::vector<double> out;
    for (const auto& e : arr) {
        // A blank cell counts as 0 and holds its place, because typed_blocks matches figures to
        // workweek pieces by position.
        if (e.is_null() || (e.is_string() && e.get_ref<const std::string&>().empty())) {
            out.push_back(0.0);
            continue;
        }
        auto v = numbers::read_number(e);
        if (!v || !std::isfinite(*v))
            return std::nullopt;
        out.push_back(*v);
    }
    return out;
}

std::vector<double> typed_figures(const db::Row& line) {
    if (auto figures = week_hours_figures(column_text(line, "week_hours")))
        return *figures;
    // The sum becomes a single figure, which typed_blocks puts on the first workweek piece.
    return {column_number(line, "hours_wk1") + column_number(line, "hours_wk2")};
}

// Cuts a period before every later date that falls on weekday `day`. With day 6 (Sunday),
// 2024-01-01 to 2024-01-15 gives 1-6, 7-13 and 14-15 January. Pieces are whole dates; the
// workweek's time of day plays no part here.
std::vector<std::pair<Date, Date>> cut_at_workweeks(Date ps, Date pe, int day) {
    std::vector<std::pair<Date, Date>> out;
    if (pe < ps)
        return {{ps, pe}};
    Date start = ps;
    // Starts a day after `ps`: a period that begins on the workweek's weekday would otherwise open
    // with an empty piece.
    for (Date d = ps + std::chrono::days(1); d <= pe; d += std::chrono::days(1))
        if (weekday_of(d) == day) {
            out.emplace_back(start, d - std::chrono::days(1));
            start = d;
        }
    out.emplace_back(start, pe);
    return out;
}

// Weekly hours above which overtime starts, from the tax table for the period's end. A stored
// figure of 0 or less also falls back to 40, since it would make every hour overtime.
double ot_threshold(db::Connection& conn, const std::string& period_end) {
    try {
        const double thr =
            taxtables::table_for_date(conn, period_end).figures.overtime.weekly_threshold_hours;
        return thr > 0 ? thr : 40.0;
    } catch (const taxtables::NoTaxTable&) {
        return 40.0; // no table installed yet: the federal 40 hours
    } catch (const taxtables::TaxTableError&) {
        return 40.0; // a table without the figure: the federal 40 hours
    }
}

std::vector<TypedBlock> typed_blocks(db::Connection& conn, const db::Row& company, Date ps, Date pe,
                                     const std::vector<double>& week_hours) {
    std::vector<TypedBlock> out;
    const auto segments = cut_at_workweeks(ps, pe, workweek_setting(conn, company).day);
    // Pairs pieces and figures by position. A piece with no figure gets 0 hours, and figures past
    // the last piece are left out.
    for (std::size_t i = 0; i < segments.size(); ++i)
        out.push_back(
            {segments[i].first, segments[i].second, i < week_hours.size() ? week_hours[i] : 0.0});
    return out;
}

// `end_date` is the first date of the next workweek. For a midnight start the label names the last
// full day, so 2024-01-15 gives Sun 2024-01-14; with a 17:00 start it gives Mon 2024-01-15 17:00.
std::string week_end_label(Date end_date, const Workweek& ww) {
    if (ww.hour == 0 && ww.minute == 0)
        return day_label(end_date - std::chrono::days(1));
    return day_label(end_date) + " " + hhmm(ww);
}

// Hours between the wall-clock times of an entry, with no zone or daylight-saving change taken
// into account: 22:00 to 06:00 is 360 - 1320 = -960 minutes, plus 1440 makes 480, or 8 hours.
double wall_hours(const db::Row& e) {
    // HH:MM or HH:MM:SS; only hours and minutes count (anything else counts as midnight)
    auto minutes_of = [&](std::string_view column) {
        const std::string t = column_text(e, column);
        auto digit = [&](std::size_t i) { return t[i] >= '0' && t[i] <= '9'; };
        if (t.size() < 5 || t[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4))
            return 0;
        return ((t[0] - '0') * 10 + (t[1] - '0')) * 60 + (t[3] - '0') * 10 + (t[4] - '0');
    };
    int minutes = minutes_of("time_out") - minutes_of("time_in");
    if (minutes <= 0)
        minutes += 1440; // past midnight; equal times are a whole day
    return minutes / 60.0;
}

int week_index(const std::string& d, const std::string& ps) {
    const auto n =
        (dates::parse_date(d.substr(0, 10)) - dates::parse_date(ps.substr(0, 10))).count();
    // Plain division rounds toward zero, which would put the day before the period in week 0. Here
    // -1 gives -((1 + 6) / 7) = -1, -7 also gives -1 and -8 gives -2.
    return static_cast<int>(n >= 0 ? n / 7 : -((-n + 6) / 7)); // rounded down, also before
}

// Ascending ids matter: run_entries and run_workweeks take the last one as the newest import.
std::vector<std::int64_t> run_imports(db::Connection& conn, std::int64_t run_id) {
    std::vector<std::int64_t> out;
    for (const auto& r :
         conn.query("SELECT id FROM time_imports WHERE run_id=? AND status='applied' ORDER BY id",
                    {run_id}))
        out.push_back(r.integer("id"));
    return out;
}

// All clock rows of the given imports, with each stretch of time counted once across them. For a
// payroll not yet finished, time that finished checks paid comes off as well.
db::Rows run_entries(db::Connection& conn, const std::vector<std::int64_t>& imp_ids) {
    db::Rows all;
    for (std::int64_t id : imp_ids) {
        db::Rows rows = import_entries(conn, id);
        all.insert(all.end(), std::make_move_iterator(rows.begin()),
                   std::make_move_iterator(rows.end()));
    }
    // Has to come before `imp_ids.back()`, which needs at least one id.
    if (imp_ids.empty())
        return count_once(all);
    // A payroll still to be finished draws only the time no finished check paid (the same file
    // sent to a second payroll of the period pays nothing twice); a finished one keeps its rows.
    const auto run = conn.query_one(
        "SELECT r.id, r.company_id, r.period_start, r.period_end FROM time_imports i JOIN "
        "payroll_runs r ON r.id=i.run_id AND r.company_id=i.company_id WHERE i.id=? AND "
        "r.status IN ('draft', 'finalizing')",
        {imp_ids.back()});
    if (!run)
        return count_once(all);
    const auto ps = dates::read_date(column_text(*run, "period_start").substr(0, 10));
    const auto pe = dates::read_date(column_text(*run, "period_end").substr(0, 10));
    if (!ps || !pe)
        return count_once(all);
    return unpaid_rows(count_once(all),
                       paid_time(conn, run->integer("company_id"), run->integer("id"), *ps, *pe));
}

namespace {

// What a payroll line's hours are read with (`r` the payroll, `ri` its input row): its period and
// boxes, the frequency it is paid at, and whether its applied clock rows count its hours.
std::string ledger_columns() {
    // The pay group's frequency wins over the company's. The conditions behind `clocked` match
    // those of the entry query in line_paid_weeks; if they came apart, a line could be marked as
    // clocked and find no rows.
    return "SELECT r.id, r.status, r.period_start, r.period_end, r.pay_date, ri.hours_wk1, "
           "ri.hours_wk2, "
           "ri.week_hours, ri.ts_used, ri.ts_fields, COALESCE((SELECT g.pay_frequency FROM "
           "pay_groups g WHERE "
           "g.id=r.pay_group_id AND g.company_id=r.company_id), (SELECT c.pay_frequency FROM "
           "companies c WHERE c.id=r.company_id)) AS paid_frequency, EXISTS (SELECT 1 FROM "
           "time_entries t JOIN time_imports i ON i.id=t.import_id WHERE i.run_id=r.id AND "
           "i.status='applied' AND t.employee_id=ri.employee_id AND COALESCE(t.excluded,0)=0 AND "
           "t.work_date BETWEEN r.period_start AND r.period_end) AS clocked";
}

// A line's hours worked, each on its day in the company's workweeks: its own clock rows by their
// real time (each stretch once; a piece past the workweek's start is dated the week's first day),
// else its Timesheet days, else its typed hours spread by the frequency it was paid at.
std::vector<PaidWeek> line_paid_weeks(db::Connection& conn, const db::Row& company,
                                      const db::Row& emp, const db::Row& line,
                                      const std::set<std::string>& paid) {
    const std::string zone = company_zone(company);
    const Workweek ww = workweek_setting(conn, company);
    std::map<std::string, PaidWeek> out;
    const auto add = [&](Date week, Date day, double h, HoursFrom from) {
        if (!(h > 0))
            return;
        PaidWeek& w = out[dates::iso(week)];
        w.week = dates::iso(week);
        // Holds the day within the week's seven dates: a Sunday night shift's piece after a Monday
        // week start has a Sunday work date, and is put on the Monday.
        w.days[dates::iso(std::clamp(day, week, week + std::chrono::days(6)))] += h;
        w.hours += h;
        w.from = from;
    };
    // One source counts for the whole line; clock rows rule out the Timesheet and typed hours, so
    // no hour is taken from two of them.
    if (line.integer("clocked") != 0) {
        const db::Rows own = conn.query(
            "SELECT t.* FROM time_entries t JOIN time_imports i ON i.id=t.import_id WHERE "
            "i.run_id=? AND i.status='applied' AND t.employee_id=? AND COALESCE(t.excluded,0)=0 "
            "AND t.work_date BETWEEN ? AND ? ORDER BY i.id, t.work_date, t.time_in, t.row_no, t.id",
            {line.integer("id"), id_of(emp), column_text(line, "period_start").substr(0, 10),
             column_text(line, "period_end").substr(0, 10)});
        // What a check being finished pays: none of the clock time a finished check paid
        // before it. One finished already (kept by an upgrade) keeps the rows it paid.
        const PaidTimes before =
            column_text(line, "status") == "final"
                ? PaidTimes{}
                : paid_time(conn, id_of(company), line.integer("id"), date_of(line, "period_start"),
                            date_of(line, "period_end"), id_of(emp));
        // Each step works on the result of the one before: overlaps go, then paid time goes, and
        // what is left is cut into workweeks.
        for (const auto& r : unpaid_rows(count_once(own), before))
            for (const auto& p : shares(r, zone, ww))
                add(p.week, date_of(r, "work_date"), p.hours, HoursFrom::clock);
    } else {
        std::optional<DayHours> days;
        if (timesheet::fields_used(line)[0]) {
            timesheet::Period period{id_of(company),
                                     date_of(line, "period_start"),
                                     date_of(line, "period_end"),
                                     "",
                                     {},
                                     {}};
            period.paid_elsewhere[id_of(emp)] = paid;
            days = timesheet::worked_days(conn, period, id_of(emp));
        }
        const auto spread = spread_line(conn, company, emp, line, paid_frequency(company, line),
                                        days ? &*days : nullptr);
        for (const auto& [d, h] : spread)
            add(typed_week(d, zone, ww), d, h, days ? HoursFrom::timesheet : HoursFrom::typed);
    }
    std::vector<PaidWeek> list;
    // Rounding waits until all pieces are added, so the errors of single pieces don't pile up. The
    // day figures and the total are rounded separately and may differ in the last place.
    for (auto& [wk, w] : out) {
        for (auto& [d, h] : w.days)
            h = round_to(h, 4);
        w.hours = round_to(w.hours, 4);
        list.push_back(std::move(w));
    }
    return list;
}

} // namespace

std::string_view from_name(HoursFrom from) {
    return from == HoursFrom::clock       ? "clock"
           : from == HoursFrom::timesheet ? "timesheet"
                                          : "typed";
}

// The inverse of from_name. Unknown text reads as typed, which paid_time then treats as paid
// without a time of day.
HoursFrom from_named(std::string_view name) {
    return name == "clock"       ? HoursFrom::clock
           : name == "timesheet" ? HoursFrom::timesheet
                                 : HoursFrom::typed;
}

// Works for one payroll and employee; a payroll with no input row for the employee gives an empty
// list. `paid` matters just for a line drawn from Timesheet days.
std::vector<PaidWeek> line_days_by_week(db::Connection& conn, const db::Row& company,
                                        const db::Row& emp, std::int64_t run_id,
                                        const std::set<std::string>& paid) {
    const auto line = conn.query_one(
        ledger_columns() +
            " FROM payroll_runs r JOIN run_inputs ri ON ri.run_id=r.id WHERE r.id=? AND "
            "ri.employee_id=?",
        {run_id, id_of(emp)});
    if (!line)
        return {};
    return line_paid_weeks(conn, company, emp, *line, paid);
}

// The employee's week rows from finished payrolls, with a first date from `lo` to `hi`, both
// included, ordered by pay date. The payroll `except` is left out; callers with none to leave out
// pass -1.
std::vector<StoredWeek> stored_weeks(db::Connection& conn, std::int64_t company_id,
                                     std::int64_t emp_id, const std::string& lo,
                                     const std::string& hi, std::int64_t except) {
    std::vector<StoredWeek> out;
    // One person's weeks through their own index: the company's weeks (`+` keeps its index out)
    // are every person's.
    for (const auto& r : conn.query(
             "SELECT w.run_id, w.week, w.days, w.hours, w.straight_pay, w.ot_hours, w.ot_premium, "
             "w.source, r.pay_date, r.period_start, r.period_end FROM week_pay w JOIN "
             "payroll_runs r ON r.id=w.run_id WHERE +w.company_id=? AND w.employee_id=? AND "
             "r.company_id=w.company_id AND r.status='final' AND w.week>=? AND w.week<=? AND "
             "w.run_id<>? ORDER BY r.pay_date, r.id, w.week",
             {company_id, emp_id, lo, hi, except})) {
        StoredWeek w;
        w.run_id = r.integer("run_id");
        w.week = r.text("week");
        // Parsing without exceptions yields a discarded value for bad text; the week then has no
        // days but still carries its hours.
        const auto days = json::parse(column_text(r, "days"), nullptr, false);
        if (days.is_object())
            for (const auto& [d, h] : days.items())
                w.days[d] = numbers::number_or_zero(h);
        w.hours = r.real("hours");
        w.straight = r.real("straight_pay");
        w.ot = r.real("ot_hours");
        w.premium = r.real("ot_premium");
        w.from = from_named(column_text(r, "source"));
        w.pay_date = column_text(r, "pay_date");
        w.period_start = column_text(r, "period_start").substr(0, 10);
        w.period_end = column_text(r, "period_end").substr(0, 10);
        out.push_back(std::move(w));
    }
    return out;
}

// Gives a stored week's hours under the workweek now in force. A row whose first date has the
// current weekday keeps its total; otherwise its days are placed anew. After a move from Monday to
// a Sunday midnight start, the week of 2024-01-08 sends Sunday the 14th to week 2024-01-14 and the
// other days to 2024-01-07.
std::map<std::string, double> in_weeks(const StoredWeek& row, const std::string& zone,
                                       const Workweek& ww) {
    std::map<std::string, double> out;
    if (weekday_of(dates::parse_date(row.week)) == ww.day) {
        out[row.week] = row.hours;
        return out;
    }
    for (const auto& [d, h] : row.days)
        out[dates::iso(typed_week(dates::parse_date(d), zone, ww))] += h;
    return out;
}

// Collects, by employee, the days finished checks paid within `ps` to `pe` and the clock time
// behind them. The week_pay rows are read first; the entry query follows if some day came from
// clock rows. `except` is the payroll being figured, whose own rows mustn't count against it.
PaidTimes paid_time(db::Connection& conn, std::int64_t company_id, std::int64_t except, Date ps,
                    Date pe, std::optional<std::int64_t> emp_id) {
    PaidTimes out;
    // A week that began up to seven days before the period can hold days in it.
    const std::string lo = dates::iso(ps - std::chrono::days(7)), hi = dates::iso(pe);
    const std::string first = dates::iso(ps), last = dates::iso(pe);
    // Appended to both queries, with the id bound last in each, so its placeholder has to stay the
    // final one.
    const std::string one = emp_id ? " AND w.employee_id=?" : "";
    db::Params params{company_id, except, lo, hi};
    if (emp_id)
        params.push_back(*emp_id);
    bool clocked = false;
    for (const auto& r :
         conn.query("SELECT w.employee_id, w.days, w.source FROM week_pay w JOIN payroll_runs r ON "
                    "r.id=w.run_id WHERE w.company_id=? AND r.company_id=w.company_id AND "
                    "r.status='final' AND w.run_id<>? AND w.week>=? AND w.week<=?" +
                        one,
                    params)) {
        const auto days = json::parse(column_text(r, "days"), nullptr, false);
        if (!days.is_object())
            continue;
        const bool timed = from_named(column_text(r, "source")) == HoursFrom::clock;
        // The week may reach past the period, so each day is checked by itself; days with zero or
        // negative hours don't count as paid.
        for (const auto& [d, h] : days.items())
            if (numbers::number_or_zero(h) > 0 && d >= first && d <= last) {
                PaidTime& p = out[r.integer("employee_id")];
                p.days.insert(d);
                if (!timed)
                    p.untimed.insert(d);
                clocked = clocked || timed;
            }
    }
    if (!clocked)
        return out;
    // The clock rows those checks paid, each stretch once; a night shift of the day before
    // reaches into the first day.
    db::Params rows_params{company_id,
                           except,
                           lo,
                           hi,
                           dates::iso(ps - std::chrono::days(1)),
                           dates::iso(pe + std::chrono::days(1))};
    if (emp_id)
        rows_params.push_back(*emp_id);
    // DISTINCT because an entry joins every clock week the check paid its employee: two such weeks
    // in a payroll would return each entry twice.
    db::Rows rows = conn.query(
        "SELECT DISTINCT t.* FROM week_pay w JOIN payroll_runs r ON r.id=w.run_id JOIN "
        "time_imports i ON i.run_id=w.run_id AND i.status='applied' JOIN time_entries t ON "
        "t.import_id=i.id AND t.employee_id=w.employee_id WHERE w.company_id=? AND "
        "r.company_id=w.company_id AND r.status='final' AND w.run_id<>? AND w.source='clock' "
        "AND w.week>=? AND w.week<=? AND COALESCE(t.excluded,0)=0 AND t.work_date BETWEEN ? "
        "AND ?" +
            one + " ORDER BY t.id",
        rows_params);
    for (const auto& row : count_once(rows)) {
        const holidays::ClockEntry e = holidays::clock_entry(row);
        const auto p = out.find(e.employee_id);
        if (p == out.end() || e.start_at.empty() || e.end_at.empty())
            continue;
        const auto a = holidays::read_moment(e.start_at), b = holidays::read_moment(e.end_at);
        if (a && b && *b > *a)
            p->second.clocked.emplace_back(*a, *b);
    }
    for (auto& [emp, p] : out) {
        auto& list = p.clocked;
        // unpaid_parts depends on this ascending order. Intervals that overlap or touch are then
        // joined: 08:00-10:00 and 10:00-12:00 become 08:00-12:00.
        std::sort(list.begin(), list.end());
        std::vector<std::pair<Moment, Moment>> joined;
        for (const auto& iv : list)
            if (!joined.empty() && iv.first <= joined.back().second)
                joined.back().second = std::max(joined.back().second, iv.second);
            else
                joined.push_back(iv);
        list = std::move(joined);
    }
    return out;
}

std::map<std::int64_t, std::set<std::string>>
days_paid(db::Connection& conn, std::int64_t company_id, std::int64_t except, Date ps, Date pe) {
    std::map<std::int64_t, std::set<std::string>> out;
    for (auto& [emp, p] : paid_time(conn, company_id, except, ps, pe))
        out[emp] = std::move(p.days);
    return out;
}

// Takes the worked hours out of a correction's stored diff. Nothing comes back without a readable
// `worked_on` date or with hours that round to 0; negative hours, which take time back, are kept.
std::optional<AddedWorked> added_worked(std::string_view diff_text) {
    const auto diff = json::parse(diff_text, nullptr, false);
    if (!diff.is_object() || !diff.contains("worked_on") || !diff["worked_on"].is_string())
        return std::nullopt;
    const auto day = dates::read_date(diff["worked_on"].get<std::string>());
    const auto number_in = [](const json& obj, const char* key) {
        return obj.is_object() && obj.contains(key) ? numbers::number_or_zero(obj[key]) : 0.0;
    };
    const double hours =
        diff.contains("hours")
            ? rounding::r4(number_in(diff["hours"], "reg") + number_in(diff["hours"], "ot"))
            : 0.0;
    if (!day || std::fabs(hours) < 0.00005)
        return std::nullopt;
    AddedWorked out{*day, hours, number_in(diff, "added_ot"), 0.0};
    // The pay rate comes from the row keyed `reg`; without one the rate stays 0 and the hours
    // carry no straight-time pay.
    if (diff.contains("rows") && diff["rows"].is_array())
        for (const auto& r : diff["rows"])
            if (r.is_object() && r.value("key", "") == "reg")
                out.rate = number_in(r, "rate");
    return out;
}

// Hours finished payrolls paid on days from `ps` to `pe`, added up by current workweek. The days
// are placed afresh by typed_week, so a week that reaches past the period counts just with its
// days inside. An `except` of 0 means no payroll is left out.
std::map<std::string, double> period_hours(db::Connection& conn, const db::Row& company,
                                           const db::Row& emp, Date ps, Date pe,
                                           std::int64_t except) {
    std::map<std::string, double> out;
    const std::string zone = company_zone(company);
    const Workweek ww = workweek_setting(conn, company);
    const std::string first = dates::iso(ps), last = dates::iso(pe);
    for (const auto& row :
         stored_weeks(conn, id_of(company), id_of(emp), dates::iso(ps - std::chrono::days(7)), last,
                      except ? except : std::int64_t(-1)))
        for (const auto& [d, h] : row.days)
            if (d >= first && d <= last && h != 0.0)
                out[dates::iso(typed_week(dates::parse_date(d), zone, ww))] += h;
    // Paid hours and hours taken back can cancel; a week left at zero is removed. erase hands back
    // the next position, so the loop doesn't step on a removed entry.
    for (auto it = out.begin(); it != out.end();) {
        it->second = round_to(it->second, 4);
        it = std::fabs(it->second) < 0.00005 ? out.erase(it) : std::next(it);
    }
    return out;
}

// Adds up what stands against each asked-for week outside the payroll in `of`: week rows of
// finished payrolls, hours from open corrections, and the weeks `sibling` reports. Hours, overtime
// paid and straight-time pay are summed per week, and `runs` and `other` keep where they came
// from. A week with nothing has no entry, so callers look it up instead of indexing.
Ledger week_ledger(db::Connection& conn, const db::Row& company, const db::Row& emp,
                   const std::set<std::string>& weeks, const LedgerOf& of,
                   const SiblingFn& sibling) {
    Ledger out;
    if (weeks.empty())
        return out;
    const std::string zone = company_zone(company);
    const Workweek ww = workweek_setting(conn, company);
    // Rows of the week before and after too: a workweek moved since puts their days in these.
    const std::string lo = dates::iso(dates::parse_date(*weeks.begin()) - std::chrono::days(7));
    const std::string hi = dates::iso(dates::parse_date(*weeks.rbegin()) + std::chrono::days(7));
    for (const auto& row : stored_weeks(conn, id_of(company), id_of(emp), lo, hi,
                                        of.run_id ? of.run_id : std::int64_t(-1))) {
        // A row whose period overlaps this one in part counts as the same period; earlier and
        // later need it wholly outside.
        const PeriodOf period = row.period_end < of.period_start   ? PeriodOf::earlier
                                : row.period_start > of.period_end ? PeriodOf::later
                                                                   : PeriodOf::same;
        for (const auto& [wk, h] : in_weeks(row, zone, ww)) {
            if (!weeks.count(wk))
                continue;
            // A bonus payroll's share of an earned bonus pays no hours but raises the week's
            // straight-time pay; hours a correction took back count as less.
            if (h == 0.0) {
                // Pay without hours has no share to scale by, so it's added whole, and no run is
                // listed for it.
                if (row.hours == 0.0 && row.straight != 0.0)
                    out[wk].straight += row.straight;
                continue;
            }
            // Overtime counts in the week it was paid in; a week it names no more paid none.
            const double ot = wk == row.week ? row.ot : 0.0;
            // Pay follows the hours when a stored week is spread over two: of 800 paid for 40
            // hours, 10 hours carry 200.
            const double straight = row.hours != 0 ? row.straight * (h / row.hours) : 0.0;
            WeekLedger& l = out[wk];
            l.hours += h;
            l.paid_ot += ot;
            l.straight += straight;
            l.runs.push_back({row.run_id, row.pay_date, round_to(h, 2), row.from, period,
                              round_to(ot, 4), round_to(straight, 4)});
        }
    }
    // Hours worked a saved correction adds that no finished check paid yet: they are owed in
    // their day's week at what the correction figured, whichever payroll is to carry them; once
    // a finished check pays them its own week_pay row holds them (and a void gives them back).
    // Those of a correction of a check voided since are carried by no payroll, so count nowhere.
    for (const auto& c : conn.query(
             "SELECT c.diff, c.orig_run_id, o.pay_date, o.period_start, o.period_end FROM "
             "pay_corrections c JOIN payroll_runs o ON o.id=c.orig_run_id WHERE c.company_id=? "
             "AND c.employee_id=? AND c.status='open' AND o.status='final' AND NOT EXISTS "
             "(SELECT 1 FROM correction_lines cl JOIN payroll_runs r ON r.id=cl.run_id WHERE "
             "cl.correction_id=c.id AND cl.kind='correction' AND r.status='final' AND r.id<>?)",
             {id_of(company), id_of(emp), of.run_id})) {
        const auto added = added_worked(column_text(c, "diff"));
        if (!added)
            continue;
        const std::string wk = dates::iso(typed_week(added->day, zone, ww));
        if (!weeks.count(wk))
            continue;
        const std::string ps = column_text(c, "period_start").substr(0, 10),
                          pe = column_text(c, "period_end").substr(0, 10);
        const PeriodOf period = pe < of.period_start ? PeriodOf::earlier
                                : ps > of.period_end ? PeriodOf::later
                                                     : PeriodOf::same;
        // The hours a correction adds are priced at its own `reg` rate, overtime hours included.
        const double straight = rounding::exact(4, {added->hours, added->rate});
        WeekLedger& l = out[wk];
        l.hours += added->hours;
        l.paid_ot += added->ot;
        l.straight += straight;
        l.runs.push_back({c.integer("orig_run_id"), column_text(c, "pay_date"),
                          round_to(added->hours, 2), HoursFrom::typed, period,
                          round_to(added->ot, 4), straight});
    }
    // `sibling` may be empty. Its hours go into both `hours` and `sister`: the second is a part of
    // the first and mustn't be added to it.
    if (sibling)
        for (const auto& [wk, s] : sibling(emp, weeks)) {
            WeekLedger& l = out[wk];
            l.hours += s.hours;
            l.sister += s.hours;
            l.paid_ot += s.paid_ot;
            l.straight += s.pay;
            l.other.insert(l.other.end(), s.runs.begin(), s.runs.end());
        }
    for (auto& [wk, l] : out) {
        l.hours = round_to(l.hours, 4);
        l.sister = round_to(l.sister, 4);
        l.paid_ot = round_to(l.paid_ot, 4);
        l.straight = round_to(l.straight, 4);
    }
    return out;
}

// The workweeks that the days of a period fall in; the first can begin before `ps`, as with a
// period starting midweek.
std::set<std::string> weeks_of_days(db::Connection& conn, const db::Row& company, Date ps,
                                    Date pe) {
    const std::string zone = company_zone(company);
    const Workweek ww = workweek_setting(conn, company);
    std::set<std::string> out;
    for (Date d = ps; d <= pe; d += std::chrono::days(1))
        out.insert(dates::iso(typed_week(d, zone, ww)));
    return out;
}

// Overtime this payroll still has to pay for a week. With 40 as the threshold, 30 hours elsewhere
// and 20 here owe 10; 45 elsewhere with 5 overtime paid and 8 here owe 13 - 5 = 8; 50 elsewhere
// with none paid and 4 here would owe 14, but the cap at the payroll's own hours makes it 4.
double owed_ot(const WeekLedger* others, double hours, double thr) {
    const double before = others ? others->hours : 0.0;
    const double paid = others ? others->paid_ot : 0.0;
    const double week_ot = std::max(0.0, before + hours - thr);
    // Negative hours would put the upper bound under the lower one, which std::clamp doesn't
    // allow; max keeps it at 0.
    return std::clamp(week_ot - paid, 0.0, std::max(0.0, hours));
}

// Lists weeks whose paid overtime differs from what their total hours call for, in either
// direction. With a threshold of 40, a week of 46 hours with 4 paid has `owed` 6 and `paid` 4.
std::vector<WeekOwed> week_owed(db::Connection& conn, const db::Row& company, const db::Row& emp,
                                const std::set<std::string>& weeks, double thr,
                                const SiblingFn& sibling) {
    std::vector<WeekOwed> out;
    LedgerOf of;
    of.threshold = thr;
    for (const auto& [wk, l] : week_ledger(conn, company, emp, weeks, of, sibling)) {
        WeekOwed w;
        w.week = wk;
        w.hours = l.hours;
        w.owed = round_to(std::max(0.0, l.hours - thr), 4);
        w.paid = l.paid_ot;
        w.runs = l.runs;
        w.other = l.other;
        if (std::fabs(w.owed - w.paid) > 0.004)
            out.push_back(std::move(w));
    }
    return out;
}

// A payroll can appear once for each week it paid, so ids are counted, not entries. `sister_runs`
// comes as a finished count: two ids and one sister run give "3 other payrolls".
std::string payrolls_counted(const std::vector<PriorRun>& runs, std::size_t sister_runs) {
    std::set<std::int64_t> ids;
    for (const auto& r : runs)
        ids.insert(r.run_id);
    const std::size_t n = ids.size() + sister_runs;
    return n == 1 ? "another payroll" : std::to_string(n) + " other payrolls";
}

// Sets an import's hours, by employee and workweek, beside what other payrolls hold for the same
// weeks. The rows are first cut into pieces, then the ledger is read once per employee, and
// owed_ot gives the overtime of each week. Rows passed in `ents` are taken as they come, so the
// caller must have counted them once.
ImportWorkweeks workweeks(db::Connection& conn, const db::Row& company, const db::Row& imp,
                          const db::Rows* ents, const SiblingFn& sibling) {
    const std::string zone = company_zone(company);
    const Workweek ww = workweek_setting(conn, company);
    const std::string ps = column_text(imp, "period_start").substr(0, 10);
    const std::string pe = column_text(imp, "period_end").substr(0, 10);
    const std::int64_t imp_id = id_of(imp);
    const double thr = ot_threshold(conn, pe);
    ImportWorkweeks out;
    out.day = ww.day;
    out.time = hhmm(ww);
    db::Rows own;
    if (!ents) // a file alone is counted as the payroll counts it: each stretch of time once
        own = count_once(import_entries(conn, imp_id));
    const db::Rows& rows = ents ? *ents : own;

    std::vector<std::int64_t> order; // employees in the order their first piece comes
    std::map<std::int64_t, std::map<std::string, std::vector<WeekPiece>>> weeks_of;
    for (const auto& r : rows) {
        const std::string wd = column_text(r, "work_date").substr(0, 10);
        if (wd.empty() || wd < ps || wd > pe)
            continue;
        const auto cut = shares(r, zone, ww);
        if (cut.empty())
            continue;
        const std::int64_t entry_id = id_of(r);
        if (cut.size() >= 2) // copies of one row counted once share its id: their pairs join
            for (const auto& p : cut)
                out.split[entry_id].emplace_back(dates::iso(p.week), round_to(p.hours, 4));
        const std::int64_t emp_id = holidays::clock_entry(r).employee_id;
        if (!weeks_of.count(emp_id))
            order.push_back(emp_id);
        for (const auto& p : cut)
            weeks_of[emp_id][dates::iso(p.week)].push_back({entry_id, p.start, p.hours});
    }
    LedgerOf of;
    // Keeps the import's own payroll out of the ledger; otherwise its hours would count as prior
    // and again as its own.
    of.run_id = id_of(imp, "run_id");
    of.period_start = ps;
    of.period_end = pe;
    of.threshold = thr;
    for (std::int64_t emp_id : order) {
        auto& weeks = weeks_of[emp_id];
        Ledger ledger;
        // Without an employee record the ledger stays empty, and the weeks are shown with no prior
        // hours.
        if (auto emp = conn.query_one("SELECT * FROM employees WHERE id=?", {emp_id})) {
            std::set<std::string> wanted;
            for (const auto& [wk, list] : weeks)
                wanted.insert(wk);
            ledger = week_ledger(conn, company, *emp, wanted, of, sibling);
        }
        std::vector<ImportWeek> rows_out;
        for (auto& [wk, list] : weeks) {
            std::stable_sort(list.begin(), list.end(), [](const WeekPiece& x, const WeekPiece& y) {
                return x.start < y.start;
            });
            double hours = 0.0;
            for (const auto& p : list)
                hours += p.hours;
            ImportWeek row;
            const auto l = ledger.find(wk);
            const WeekLedger* others = l != ledger.end() ? &l->second : nullptr;
            if (others) {
                row.runs = others->runs;
                row.other = others->other;
                row.paid_ot = round_to(others->paid_ot, 2);
                for (const auto& r : others->runs)
                    if (r.period == PeriodOf::later)
                        row.later += r.hours;
            }
            const double before = others ? others->hours : 0.0;
            const Date start = dates::parse_date(wk);
            row.start = wk;
            row.start_label = day_label(start) + (ww.hour || ww.minute ? " " + hhmm(ww) : "");
            row.end_label = week_end_label(start + std::chrono::days(7), ww);
            row.prior = round_to(before, 2);
            row.hours = round_to(hours, 2);
            row.total = round_to(before + hours, 2);
            // Figured from unrounded hours, so it can differ by 0.01 from what the rounded columns
            // suggest.
            row.ot = round_to(owed_ot(others, hours, thr), 2);
            row.later = round_to(row.later, 2);
            // The week reaches outside the period, so its hours here may not be all of it: in a
            // period of 2024-01-01 to 2024-01-15 the Monday week of the 15th ends on the 21st.
            row.partial = wk < ps || dates::iso(start + std::chrono::days(6)) > pe;
            row.pieces = std::move(list);
            rows_out.push_back(std::move(row));
        }
        out.by_emp.emplace_back(emp_id, std::move(rows_out));
    }
    return out;
}

// No value means the payroll has no applied import; an empty result means the newest import isn't
// the given company's, or that no row gave a piece.
std::optional<RunWorkweeks> run_workweeks(db::Connection& conn, const db::Row& company,
                                          std::int64_t run_id, const SiblingFn& sibling) {
    const auto ids = run_imports(conn, run_id);
    if (ids.empty())
        return std::nullopt;
    // the newest import names the period; every import's rows count, each hour once
    auto imp = conn.query_one("SELECT id, company_id, run_id, period_start, period_end FROM "
                              "time_imports WHERE id=? AND company_id=?",
                              {ids.back(), id_of(company)});
    RunWorkweeks out;
    if (!imp)
        return out;
    const db::Rows ents = run_entries(conn, ids);
    for (const auto& [emp_id, weeks] : workweeks(conn, company, *imp, &ents, sibling).by_emp)
        for (const auto& w : weeks)
            out.by_emp[emp_id].push_back({w.start, w.prior, w.hours, w.ot, w.later,
                                          payrolls_counted(w.runs, w.other.size())});
    return out;
}

// One part for each pair of company and pay date, so two weeks of one sister payroll read as one
// sum.
std::string other_text(const std::vector<SiblingRun>& other) {
    std::map<std::pair<std::string, std::string>, double> sums; // ordered by code point
    for (const auto& o : other)
        sums[{o.company, o.pay_date}] += o.hours;
    std::vector<std::string> parts;
    for (const auto& [key, h] : sums)
        parts.push_back(
            fmt::format("{:.2f} hours on {}'s payroll paid {}", h, key.first, key.second));
    return "including " + text::join(parts, "; ") + " (same EIN, so the same employer)";
}

// Runs are written as plain arrays whose positions carry the meaning: id, pay date, hours for
// `typed_runs`; company, pay date, hours, rate for `other`. A reader has to know the order.
json TypedOt::to_json() const {
    json rows = json::array();
    for (const auto& w : weeks) {
        json runs = json::array(), others = json::array();
        for (const auto& r : w.runs)
            runs.push_back(json::array({r.run_id, r.pay_date, r.hours}));
        for (const auto& o : w.other)
            others.push_back(json::array({o.company, o.pay_date, o.hours, o.rate}));
        rows.push_back(json{{"week", w.week},
                            {"prior", w.prior},
                            {"hours", w.hours},
                            {"ot", w.ot},
                            {"typed_runs", std::move(runs)},
                            {"other", std::move(others)}});
    }
    return json{{"ot", ot}, {"warning", warning}, {"weeks", rows}, {"piece_prior", piece_prior}};
}

// Overtime for hours typed by pay week, judged by workweek. The figures are spread over days, the
// days gathered into workweeks, and each week's sum goes through owed_ot with what the ledger
// holds. No value comes back when there are no hours, or when no other payroll shares the weeks
// and every pay week lies in a workweek of its own; the typed figures are then the workweeks'
// hours. Otherwise a warning text is set just when overtime is owed or could be.
std::optional<TypedOt> typed_workweek_ot(db::Connection& conn, const db::Row& company,
                                         const db::Row& run, const db::Row& emp,
                                         const std::vector<double>& weeks, double thr,
                                         const SiblingFn& sibling, const DayHours* by_day) {
    const std::string freq = column_text(company, "pay_frequency");
    const bool biweekly = freq == "biweekly";
    const bool split_pieces = freq == "semimonthly" || freq == "monthly";
    const double w1 = weeks.empty() ? 0.0 : weeks[0];
    const double w2 = weeks.size() > 1 ? weeks[1] : 0.0;
    const Date ps = date_of(run, "period_start"), pe = date_of(run, "period_end");
    const Workweek ww = workweek_setting(conn, company);
    std::optional<std::vector<TypedBlock>> blocks;
    if (split_pieces)
        blocks = typed_blocks(conn, company, ps, pe, weeks);
    const auto spread = typed_spread(company, emp, ps, pe, w1, w2, biweekly, blocks, by_day);
    if (spread.empty())
        return std::nullopt;
    // Every hour sits on a day it was worked: nothing is estimated.
    bool dated = by_day != nullptr;
    // Without `by_day` the flag starts false and the && keeps the null pointer from being
    // followed. A single day filled by the even spread makes the whole result an estimate.
    for (const auto& [d, h] : spread)
        dated = dated && std::any_of(by_day->begin(), by_day->end(), [&](const auto& day) {
                    return day.first == d && day.second > 0;
                });
    std::map<std::string, double> week_hours;
    std::vector<std::string> reached;                     // in the order the spread reaches them
    std::map<std::size_t, std::set<std::string>> touches; // block -> its workweeks
    std::map<std::string, std::set<std::size_t>> touched_by;
    std::map<std::size_t, double> block_hours;
    const std::string zone = company_zone(company);
    for (const auto& [d, h] : spread) {
        const std::string wk = dates::iso(typed_week(d, zone, ww));
        if (!week_hours.count(wk))
            reached.push_back(wk);
        week_hours[wk] += h;
        // Finds the pay week a day was typed in: by date range for workweek pieces, by days since
        // the start for biweekly, where day 6 is block 0 and day 7 onward block 1. Other
        // frequencies have block 0 alone.
        std::size_t block = 0;
        if (split_pieces) {
            for (std::size_t i = 0; i < blocks->size(); ++i)
                if ((*blocks)[i].first <= d && d <= (*blocks)[i].last) {
                    block = i;
                    break;
                }
        } else if (biweekly) {
            block = std::min<std::size_t>(1, static_cast<std::size_t>((d - ps).count() / 7));
        }
        touches[block].insert(wk);
        touched_by[wk].insert(block);
        block_hours[block] += h;
    }
    std::set<std::string> wanted;
    for (const auto& [wk, h] : week_hours)
        wanted.insert(wk);
    LedgerOf of;
    of.run_id = id_of(run);
    of.period_start = dates::iso(ps);
    of.period_end = dates::iso(pe);
    of.threshold = thr;
    const Ledger ledger = week_ledger(conn, company, emp, wanted, of, sibling);
    bool crossed = false;
    // A pay week reaching two workweeks, or a workweek reached by two pay weeks: the typed
    // figures are not the workweeks' hours.
    for (const auto& [block, wks] : touches)
        crossed = crossed || wks.size() > 1;
    for (const auto& [wk, blocks_in] : touched_by)
        crossed = crossed || blocks_in.size() > 1;
    if (ledger.empty() && !crossed)
        return std::nullopt;

    TypedOt out;
    double total_ot = 0.0, counted = 0.0;
    std::vector<PriorRun> counted_runs;
    std::vector<SiblingRun> others;
    std::size_t weeks_counted = 0;
    std::map<std::string, double> before_of;
    for (const auto& [wk, h] : week_hours) {
        const auto l = ledger.find(wk);
        const WeekLedger* other = l != ledger.end() ? &l->second : nullptr;
        const double before = other ? other->hours : 0.0;
        before_of[wk] = before;
        const double ot = owed_ot(other, h, thr);
        total_ot += ot;
        TypedOt::Week row{wk, round_to(before, 2), round_to(h, 2), round_to(ot, 2), {}, {}};
        if (other) {
            row.runs = other->runs;
            row.other = other->other;
            if (before > 0.004)
                ++weeks_counted;
        }
        // Adds the rounded figures, so the total in the warning agrees with the weeks listed.
        counted += round_to(before, 2);
        counted_runs.insert(counted_runs.end(), row.runs.begin(), row.runs.end());
        others.insert(others.end(), row.other.begin(), row.other.end());
        out.weeks.push_back(std::move(row));
    }
    out.ot = round_to(total_ot, 4);
    out.piece_prior.assign(std::max<std::size_t>(1, weeks.size()), 0.0);
    // Weeks go in the order reached and later ones overwrite, so a pay week touching two workweeks
    // ends up with the prior hours of the last one.
    for (const auto& wk : reached)
        for (std::size_t block : touched_by[wk])
            if (block < out.piece_prior.size())
                out.piece_prior[block] = round_to(before_of[wk], 4);
    // Whether the hours could come to overtime at all: dated hours are what they are; hours
    // spread evenly could sit anywhere in their pay week, so a workweek may hold all of every
    // pay week that reaches it. Where none can pass the threshold there is nothing to check.
    bool could_owe = total_ot > 0.0;
    if (!dated)
        for (const auto& [wk, blocks_in] : touched_by) {
            // The highest the week could come to: two pay weeks of 30 hours both reaching it could
            // give it 60, above 40, although the even spread shows less.
            double most = before_of[wk];
            for (std::size_t block : blocks_in)
                most += block_hours[block];
            // The small margin keeps sums such as an exact 40 from passing the threshold through
            // floating-point error.
            could_owe = could_owe || most > thr + 1e-9;
        }
    // The weeks and prior hours are still returned, with no warning text set.
    if (!could_owe)
        return out;
    std::string when = WEEKDAY_NAMES[static_cast<std::size_t>(ww.day)];
    if (ww.hour != 0 || ww.minute != 0)
        when += fmt::format(" {:02d}:{:02d}", ww.hour, ww.minute);
    out.warning =
        dated ? fmt::format("Overtime {:.2f} hours, worked out by workweek (week starting {}) "
                            "from the hours of each Timesheet day",
                            out.ot, when)
              : fmt::format("Overtime {:.2f} hours, worked out by workweek (week starting {}): "
                            "the hours were typed without daily detail, so each week's hours "
                            "were spread evenly over the employee's workdays",
                            out.ot, when);
    if (counted != 0.0)
        out.warning +=
            ", " + counted_first_said(counted, counted_runs, others.size(), weeks_counted);
    if (!others.empty())
        out.warning += " (" + other_text(others) + ")";
    out.warning += dated ? "." : ". Check it (estimated).";
    return out;
}

// Builds the middle of the warning, singular or plural by `weeks`: one payroll and one week read
// "and 12.00 hours that another payroll paid in the same workweek were counted with them: this
// payroll pays the overtime the week still owes".
std::string counted_first_said(double hours, const std::vector<PriorRun>& runs,
                               std::size_t sister_runs, std::size_t weeks) {
    return fmt::format("and {:.2f} hours {} paid in the same workweek{} were counted with "
                       "them: this payroll pays the overtime the week{} still owe{}",
                       hours, "that " + payrolls_counted(runs, sister_runs), weeks >= 2 ? "s" : "",
                       weeks >= 2 ? "s" : "", weeks >= 2 ? "" : "s");
}

} // namespace tw::timeclock

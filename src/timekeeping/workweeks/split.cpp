#include "timekeeping/workweeks/split.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <stdexcept>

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

// How far before a period the earlier work read ahead for a payroll reaches: each line's
// workweeks start within a week before its period, and the day before that is asked for.
constexpr int EARLIER_DAYS = 14;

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

std::string day_before(const std::set<std::string>& weeks) {
    return dates::iso(dates::parse_date(*weeks.begin()) - std::chrono::days(1));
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

// Another payroll line's hours on the days they were worked, when no clock rows count it: its
// Timesheet days where the Timesheet gave its hours worked (time off is no hours worked), else
// its typed hours spread by the frequency it was paid at.
std::pair<std::vector<std::pair<Date, double>>, HoursFrom>
line_days(db::Connection& conn, const db::Row& company, const db::Row& emp, const db::Row& line) {
    std::optional<DayHours> days;
    if (timesheet::fields_used(line)[0])
        days = timesheet::worked_days(conn,
                                      {id_of(company),
                                       date_of(line, "period_start"),
                                       date_of(line, "period_end"),
                                       "",
                                       {},
                                       {}},
                                      id_of(emp));
    auto spread = spread_line(conn, company, emp, line, paid_frequency(company, line),
                              days ? &*days : nullptr);
    return {std::move(spread), days ? HoursFrom::timesheet : HoursFrom::typed};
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

std::vector<std::pair<Date, double>>
typed_spread(const db::Row& company, const db::Row& emp, Date ps, Date pe, double w1, double w2,
             bool biweekly, const std::optional<std::vector<TypedBlock>>& blocks,
             const DayHours* by_day) {
    std::vector<TypedBlock> bs;
    if (blocks) {
        bs = *blocks;
    } else if (biweekly) {
        Date mid = std::min(pe, ps + std::chrono::days(6));
        bs.push_back({ps, mid, w1});
        bs.push_back({mid + std::chrono::days(1), pe, w2});
    } else {
        bs.push_back({ps, pe, w1});
    }
    const std::set<int> workdays = workdays_for(company, emp);
    std::vector<std::pair<Date, double>> out;
    for (const auto& b : bs) {
        if (!(b.hours > 0) || b.last < b.first)
            continue;
        if (by_day) {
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
        if (used.empty())
            used = all;
        const double share = b.hours / static_cast<double>(used.size());
        for (Date d : used)
            out.emplace_back(d, share);
    }
    return out;
}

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
    return {column_number(line, "hours_wk1") + column_number(line, "hours_wk2")};
}

std::vector<std::pair<Date, Date>> cut_at_workweeks(Date ps, Date pe, int day) {
    std::vector<std::pair<Date, Date>> out;
    if (pe < ps)
        return {{ps, pe}};
    Date start = ps;
    for (Date d = ps + std::chrono::days(1); d <= pe; d += std::chrono::days(1))
        if (weekday_of(d) == day) {
            out.emplace_back(start, d - std::chrono::days(1));
            start = d;
        }
    out.emplace_back(start, pe);
    return out;
}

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
    for (std::size_t i = 0; i < segments.size(); ++i)
        out.push_back(
            {segments[i].first, segments[i].second, i < week_hours.size() ? week_hours[i] : 0.0});
    return out;
}

std::string week_end_label(Date end_date, const Workweek& ww) {
    if (ww.hour == 0 && ww.minute == 0)
        return day_label(end_date - std::chrono::days(1));
    return day_label(end_date) + " " + hhmm(ww);
}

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
    return static_cast<int>(n >= 0 ? n / 7 : -((-n + 6) / 7)); // rounded down, also before
}

std::vector<std::int64_t> run_imports(db::Connection& conn, std::int64_t run_id) {
    std::vector<std::int64_t> out;
    for (const auto& r :
         conn.query("SELECT id FROM time_imports WHERE run_id=? AND status='applied' ORDER BY id",
                    {run_id}))
        out.push_back(r.integer("id"));
    return out;
}

db::Rows run_entries(db::Connection& conn, const std::vector<std::int64_t>& imp_ids) {
    db::Rows all;
    for (std::int64_t id : imp_ids) {
        db::Rows rows = import_entries(conn, id);
        all.insert(all.end(), std::make_move_iterator(rows.begin()),
                   std::make_move_iterator(rows.end()));
    }
    return count_once(all);
}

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
    if (weeks_of.empty())
        return out;

    std::string lo = "9999-12-31", hi = "0000-01-01";
    for (const auto& [emp_id, weeks] : weeks_of) {
        lo = std::min(lo, weeks.begin()->first);
        hi = std::max(hi, weeks.rbegin()->first);
    }
    lo = dates::iso(dates::parse_date(lo) - std::chrono::days(8));
    hi = dates::iso(dates::parse_date(hi) + std::chrono::days(8));
    // The company's other applied imports of periods wholly before or after this one: their
    // clock hours already in these workweeks, each stretch of time counted once.
    db::Rows other_rows = conn.query(
        std::string("SELECT t.* FROM time_entries t JOIN time_imports i ON i.id=t.import_id "
                    "WHERE i.company_id=? AND i.status='applied' AND ") +
            LIVE_RUN +
            " AND i.id<>? AND COALESCE(t.excluded,0)=0 AND t.work_date BETWEEN ? AND ? "
            "AND (i.period_end<? OR i.period_start>?) "
            "AND t.work_date BETWEEN i.period_start AND i.period_end",
        {id_of(company), imp_id, lo, hi, ps, pe});
    std::map<std::int64_t, std::map<std::string, std::vector<std::pair<Moment, double>>>> others;
    for (const auto& r : count_once(other_rows))
        for (const auto& p : shares(r, zone, ww))
            others[holidays::clock_entry(r).employee_id][dates::iso(p.week)].emplace_back(p.start,
                                                                                          p.hours);

    for (std::int64_t emp_id : order) {
        auto& weeks = weeks_of[emp_id];
        std::map<std::string, PriorWeek> typed;
        std::map<std::string, LaterWeek> later;
        if (auto emp = conn.query_one("SELECT * FROM employees WHERE id=?", {emp_id})) {
            std::set<std::string> wanted;
            for (const auto& [wk, list] : weeks)
                wanted.insert(wk);
            typed = prior_hours(conn, company, *emp, ps, wanted, id_of(imp, "run_id"), sibling);
            later = later_hours(conn, company, *emp, pe, wanted, id_of(imp, "run_id"), thr);
        }
        std::vector<ImportWeek> rows_out;
        for (auto& [wk, list] : weeks) {
            std::stable_sort(list.begin(), list.end(), [](const WeekPiece& x, const WeekPiece& y) {
                return x.start < y.start;
            });
            double before = 0.0;
            for (const auto& [when, h] : others[emp_id][wk])
                if (when < list.front().start)
                    before += h; // clock hours after this file's first piece come later
            ImportWeek row;
            if (auto t = typed.find(wk); t != typed.end()) {
                before += t->second.hours;
                row.typed_prior = round_to(t->second.hours, 2);
                row.typed_runs = t->second.runs;
            }
            // A finished payroll of a later period already paid its hours of this workweek, at
            // straight time unless it found them past the threshold: they count first, and this
            // payroll pays the overtime the week owes beyond what that one paid.
            const double earlier_only = before;
            double paid_later = 0.0;
            if (auto l = later.find(wk); l != later.end()) {
                before += l->second.hours;
                paid_later = l->second.paid_ot;
                row.later = round_to(l->second.hours, 2);
                row.later_runs = l->second.runs;
            }
            double running = before, ot = 0.0;
            for (const auto& p : list) {
                ot += std::max(0.0, running + p.hours - std::max(thr, running));
                running += p.hours;
            }
            if (row.later != 0.0)
                ot = std::max(0.0, ot + std::max(0.0, before - thr) -
                                       std::max(0.0, earlier_only - thr) - paid_later);
            const Date start = dates::parse_date(wk);
            row.start = wk;
            row.start_label = day_label(start) + (ww.hour || ww.minute ? " " + hhmm(ww) : "");
            row.end_label = week_end_label(start + std::chrono::days(7), ww);
            row.prior = round_to(before, 2);
            row.hours = round_to(running - before, 2);
            row.total = round_to(running, 2);
            row.ot = round_to(ot, 2);
            row.partial = wk < ps || dates::iso(start + std::chrono::days(6)) > pe;
            row.pieces = std::move(list);
            rows_out.push_back(std::move(row));
        }
        out.by_emp.emplace_back(emp_id, std::move(rows_out));
    }
    return out;
}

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
            out.by_emp[emp_id].push_back({w.start, w.prior, w.hours, w.ot, w.later});
    return out;
}

namespace {

// What a payroll line's typed hours are read with (`r` the payroll, `ri` its input row): its
// period and boxes, the frequency it was paid at and whether the employee's live clock rows
// dated in its period count it instead.
std::string line_columns() {
    return std::string("SELECT r.id, r.period_start, r.period_end, r.pay_date, ri.hours_wk1, "
                       "ri.hours_wk2, ri.week_hours, ri.ts_used, ri.ts_fields, COALESCE((SELECT "
                       "g.pay_frequency FROM pay_groups g WHERE g.id=r.pay_group_id AND "
                       "g.company_id=r.company_id), (SELECT c.pay_frequency FROM companies c "
                       "WHERE c.id=r.company_id)) AS paid_frequency, ri.employee_id AS "
                       "ww_employee, EXISTS (SELECT 1 FROM time_entries t JOIN time_imports i ON "
                       "i.id=t.import_id WHERE i.run_id=r.id AND i.status='applied' AND ") +
           LIVE_RUN +
           " AND t.employee_id=ri.employee_id AND COALESCE(t.excluded,0)=0 AND t.work_date "
           "BETWEEN r.period_start AND r.period_end) AS clocked";
}

// The earlier payroll lines prior_hours counts, by employee, for the employees `who` names (the
// IN's inside, its parameters in `who_params`): this company's draft and finished payrolls
// other than `exclude_run` that ended before `before` and on or after `from`, each with whether
// the employee's live clock rows dated in its period count it instead. In the order of the
// company's payrolls by status, pay date and id, as the index gives them.
std::map<std::int64_t, db::Rows> earlier_lines(db::Connection& conn, std::int64_t company_id,
                                               const std::string& who, const db::Params& who_params,
                                               const std::string& before, const std::string& from,
                                               std::int64_t exclude_run) {
    // Each payroll is spread by the frequency it was paid at: its own pay group's, else the
    // company's own (the record handed in may carry another group's).
    db::Params params{company_id};
    params.insert(params.end(), who_params.begin(), who_params.end());
    params.insert(params.end(), {before, from, exclude_run ? exclude_run : std::int64_t(-1)});
    std::map<std::int64_t, db::Rows> out;
    for (auto& line : conn.query(
             line_columns() +
                 " FROM payroll_runs r JOIN run_inputs ri ON ri.run_id=r.id WHERE r.company_id=? "
                 "AND r.status IN ('final','draft') AND ri.employee_id IN (" +
                 who +
                 ") AND ri.include=1 AND r.period_end<? AND r.period_end>=? AND r.id<>? "
                 "ORDER BY r.status, r.pay_date, r.id",
             params)) {
        const std::int64_t emp_id = line.integer("ww_employee");
        out[emp_id].push_back(std::move(line));
    }
    return out;
}

// The applied imports' entries import_prior counts, by employee, for the employees `who` names:
// dated on or after `from` and before `before`, inside their import's period, in the order they
// were stored (which decides which of two overlapping punches keeps the time).
std::map<std::int64_t, db::Rows>
earlier_entries(db::Connection& conn, std::int64_t company_id, const std::string& who,
                const db::Params& who_params, const std::string& from, const std::string& before) {
    db::Params params{company_id};
    params.insert(params.end(), who_params.begin(), who_params.end());
    params.insert(params.end(), {from, before});
    std::map<std::int64_t, db::Rows> out;
    for (auto& r : conn.query(
             std::string("SELECT t.* FROM time_entries t JOIN time_imports i ON "
                         "i.id=t.import_id WHERE i.company_id=? AND i.status='applied' AND ") +
                 LIVE_RUN + " AND t.employee_id IN (" + who +
                 ") AND COALESCE(t.excluded,0)=0 AND t.work_date>=? AND t.work_date<? AND "
                 "t.work_date BETWEEN i.period_start AND i.period_end ORDER BY t.id",
             params)) {
        const std::int64_t emp_id = r.integer("employee_id");
        out[emp_id].push_back(std::move(r));
    }
    return out;
}

// The earlier work read ahead for the employee whose `column` is on or after `from`: what one
// line's own statement would have read.
db::Rows from_on(const std::map<std::int64_t, db::Rows>& read, std::int64_t emp_id,
                 std::string_view column, const std::string& from) {
    db::Rows out;
    if (const auto found = read.find(emp_id); found != read.end())
        for (const auto& r : found->second)
            if (r.text(column) >= from)
                out.push_back(r);
    return out;
}

// prior_hours with the company's zone and workweek already read, and the lines when they were
// read ahead (`read`, already cut to the weeks).
std::map<std::string, PriorWeek> prior_hours_in(db::Connection& conn, const db::Row& company,
                                                const db::Row& emp, const std::string& before,
                                                const std::set<std::string>& weeks,
                                                std::int64_t exclude_run, const SiblingFn& sibling,
                                                const std::string& zone, const Workweek& ww,
                                                const db::Rows* read = nullptr) {
    std::map<std::string, PriorWeek> out;
    if (weeks.empty())
        return out;
    db::Rows asked;
    if (!read)
        // No payroll ends on or after the day before the first week and before `before` when
        // that day is not before it: nothing to ask.
        if (const std::string from = day_before(weeks); from < before)
            asked = std::move(earlier_lines(conn, id_of(company), "?", {id_of(emp)}, before, from,
                                            exclude_run)[id_of(emp)]);
    const db::Rows& lines = read ? *read : asked;
    std::map<std::string, std::map<std::pair<std::int64_t, std::string>, double>> by_run;
    std::map<std::int64_t, HoursFrom> from_of;
    for (const auto& line : lines) {
        if (line.integer("clocked") != 0)
            continue; // its real times are counted from the time entries
        const auto [days, from] = line_days(conn, company, emp, line);
        from_of[line.integer("id")] = from;
        for (const auto& [d, h] : days) {
            const std::string wk = dates::iso(typed_week(d, zone, ww));
            if (!weeks.count(wk))
                continue;
            PriorWeek& p = out[wk];
            p.hours += h;
            p.typed += h;
            by_run[wk][{line.integer("id"), line.text("pay_date")}] += h;
        }
    }
    if (sibling)
        for (const auto& [wk, s] : sibling(emp, weeks)) {
            PriorWeek& p = out[wk];
            p.hours += s.hours;
            p.other.insert(p.other.end(), s.runs.begin(), s.runs.end());
        }
    for (auto& [wk, p] : out) {
        for (const auto& [key, h] : by_run[wk])
            p.runs.push_back({key.first, key.second, round_to(h, 2), from_of[key.first]});
        p.hours = round_to(p.hours, 4);
        p.typed = round_to(p.typed, 4);
    }
    return out;
}

// import_prior with the company's zone and workweek already read, and the entries when they
// were read ahead (`read`, already cut to the weeks).
std::map<std::string, double> import_prior_in(db::Connection& conn, const db::Row& company,
                                              std::int64_t emp_id, const std::string& before,
                                              const std::set<std::string>& weeks,
                                              const std::string& zone, const Workweek& ww,
                                              const db::Rows* read = nullptr) {
    std::map<std::string, double> out;
    if (weeks.empty())
        return out;
    db::Rows asked;
    if (!read)
        // No entry is dated on or after the day before the first week and before `before` when
        // that day is not before it: nothing to ask.
        if (const std::string from = day_before(weeks); from < before)
            asked = std::move(
                earlier_entries(conn, id_of(company), "?", {emp_id}, from, before)[emp_id]);
    for (const auto& r : count_once(read ? *read : asked))
        for (const auto& p : shares(r, zone, ww))
            if (const std::string wk = dates::iso(p.week); weeks.count(wk))
                out[wk] += p.hours;
    return out;
}

} // namespace

std::map<std::string, PriorWeek> prior_hours(db::Connection& conn, const db::Row& company,
                                             const db::Row& emp, const std::string& before,
                                             const std::set<std::string>& weeks,
                                             std::int64_t exclude_run, const SiblingFn& sibling) {
    if (weeks.empty())
        return {};
    return prior_hours_in(conn, company, emp, before, weeks, exclude_run, sibling,
                          company_zone(company), workweek_setting(conn, company));
}

std::map<std::string, LaterWeek> later_hours(db::Connection& conn, const db::Row& company,
                                             const db::Row& emp, const std::string& after,
                                             const std::set<std::string>& weeks,
                                             std::int64_t exclude_run, double thr) {
    std::map<std::string, LaterWeek> out;
    if (weeks.empty())
        return out;
    const std::string zone = company_zone(company);
    const Workweek ww = workweek_setting(conn, company);
    const std::string last = dates::iso(dates::parse_date(*weeks.rbegin()) + std::chrono::days(6));
    if (last <= after)
        return out; // the weeks end with the period: no later period shares them
    for (const auto& line : conn.query(
             line_columns() +
                 ", pl.detail AS line_detail, ri.ot_weeks AS line_ot_weeks FROM payroll_runs r "
                 "JOIN run_inputs ri ON ri.run_id=r.id JOIN pay_lines pl ON pl.run_id=r.id AND "
                 "pl.employee_id=ri.employee_id WHERE r.company_id=? AND r.status='final' AND "
                 "ri.employee_id=? AND ri.include=1 AND r.period_start>? AND r.period_start<=? "
                 "AND r.id<>? ORDER BY r.pay_date, r.id",
             {id_of(company), id_of(emp), after, last,
              exclude_run ? exclude_run : std::int64_t(-1)})) {
        std::map<std::string, double> mine;
        // The overtime it paid in each workweek: as its line kept it by workweek, or, where it
        // kept none, its own hours past the threshold.
        std::map<std::string, double> its_ot;
        json kept;
        HoursFrom from = HoursFrom::clock;
        if (line.integer("clocked") != 0) {
            // Its own clock rows, each stretch of time once, in the workweeks their real time
            // falls in; the overtime its import worked out, by workweek.
            const std::string ps = column_text(line, "period_start").substr(0, 10);
            const std::string pe = column_text(line, "period_end").substr(0, 10);
            const db::Rows own = conn.query(
                "SELECT t.* FROM time_entries t JOIN time_imports i ON i.id=t.import_id WHERE "
                "i.run_id=? AND i.status='applied' AND t.employee_id=? AND t.work_date BETWEEN ? "
                "AND ? ORDER BY i.id, t.work_date, t.time_in, t.row_no, t.id",
                {line.integer("id"), id_of(emp), ps, pe});
            for (const auto& r : count_once(own)) {
                for (const auto& p : shares(r, zone, ww))
                    if (const std::string wk = dates::iso(p.week); weeks.count(wk))
                        mine[wk] += p.hours;
            }
            kept = json::parse(column_text(line, "line_ot_weeks"), nullptr, false);
        } else {
            auto [days, typed_from] = line_days(conn, company, emp, line);
            from = typed_from;
            for (const auto& [d, h] : days)
                if (const std::string wk = dates::iso(typed_week(d, zone, ww)); weeks.count(wk))
                    mine[wk] += h;
            const std::string text = column_text(line, "line_detail");
            const auto detail = json::parse(text.empty() ? "{}" : text, nullptr, false);
            if (detail.is_object() && detail.contains("typed_ot") &&
                detail["typed_ot"].is_object() && detail["typed_ot"].contains("weeks") &&
                detail["typed_ot"]["weeks"].is_array())
                for (const auto& w : detail["typed_ot"]["weeks"])
                    if (w.is_object() && w.contains("week") && w["week"].is_string())
                        kept[w["week"].get<std::string>()] = w.contains("ot") ? w["ot"] : json();
        }
        for (const auto& [wk, h] : mine)
            its_ot[wk] = kept.is_object() && kept.contains(wk) ? numbers::number_or_zero(kept[wk])
                                                               : std::max(0.0, h - thr);
        for (const auto& [wk, h] : mine) {
            LaterWeek& l = out[wk];
            l.hours += h;
            l.paid_ot += its_ot[wk];
            l.runs.push_back({line.integer("id"), line.text("pay_date"), round_to(h, 2), from});
        }
    }
    for (auto& [wk, l] : out) {
        l.hours = round_to(l.hours, 4);
        l.paid_ot = round_to(l.paid_ot, 4);
    }
    return out;
}

std::map<std::string, double> import_prior(db::Connection& conn, const db::Row& company,
                                           std::int64_t emp_id, const std::string& before,
                                           const std::set<std::string>& weeks) {
    if (weeks.empty())
        return {};
    return import_prior_in(conn, company, emp_id, before, weeks, company_zone(company),
                           workweek_setting(conn, company));
}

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

json TypedOt::to_json() const {
    json rows = json::array();
    for (const auto& w : weeks) {
        json runs = json::array(), others = json::array();
        for (const auto& r : w.typed_runs)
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

EarlierWork earlier_work_for(db::Connection& conn, const db::Row& company, const db::Row& run,
                             const std::vector<std::int64_t>& employee_ids) {
    EarlierWork out;
    out.company_id = id_of(company);
    out.run_id = id_of(run);
    out.period_start = dates::iso(date_of(run, "period_start"));
    // Every line's weeks start within a week before its period: two weeks back holds them all.
    out.from = dates::iso(date_of(run, "period_start") - std::chrono::days(EARLIER_DAYS));
    out.read_for.insert(employee_ids.begin(), employee_ids.end());
    const std::vector<std::int64_t> ids(out.read_for.begin(), out.read_for.end());
    for (std::size_t at = 0; at < ids.size(); at += db::ID_CHUNK) {
        const db::Params chunk(
            ids.begin() + static_cast<std::ptrdiff_t>(at),
            ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), at + db::ID_CHUNK)));
        const std::string who = db::placeholders(chunk.size());
        for (auto& [emp_id, rows] : earlier_lines(conn, out.company_id, who, chunk,
                                                  out.period_start, out.from, out.run_id))
            out.lines[emp_id] = std::move(rows);
        for (auto& [emp_id, rows] :
             earlier_entries(conn, out.company_id, who, chunk, out.from, out.period_start))
            out.entries[emp_id] = std::move(rows);
    }
    return out;
}

std::optional<TypedOt> typed_workweek_ot(db::Connection& conn, const db::Row& company,
                                         const db::Row& run, const db::Row& emp,
                                         const std::vector<double>& weeks, double thr,
                                         const SiblingFn& sibling, const DayHours* by_day,
                                         const EarlierWork* read) {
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
    const std::string before = dates::iso(ps);
    // What the figuring read ahead for this payroll's employees, cut to this line's weeks.
    std::optional<db::Rows> lines_read, entries_read;
    if (read && read->company_id == id_of(company) && read->run_id == id_of(run) &&
        read->period_start == before && read->read_for.count(id_of(emp)) &&
        day_before(wanted) >= read->from) {
        lines_read = from_on(read->lines, id_of(emp), "period_end", day_before(wanted));
        entries_read = from_on(read->entries, id_of(emp), "work_date", day_before(wanted));
    }
    const auto prior = prior_hours_in(conn, company, emp, before, wanted, id_of(run), sibling, zone,
                                      ww, lines_read ? &*lines_read : nullptr);
    const auto imports = import_prior_in(conn, company, id_of(emp), before, wanted, zone, ww,
                                         entries_read ? &*entries_read : nullptr);
    bool crossed = false;
    // A pay week reaching two workweeks, or a workweek reached by two pay weeks: the typed
    // figures are not the workweeks' hours.
    for (const auto& [block, wks] : touches)
        crossed = crossed || wks.size() > 1;
    for (const auto& [wk, blocks_in] : touched_by)
        crossed = crossed || blocks_in.size() > 1;
    const auto later = later_hours(conn, company, emp, dates::iso(pe), wanted, id_of(run), thr);
    if (prior.empty() && imports.empty() && later.empty() && !crossed)
        return std::nullopt;

    TypedOt out;
    double total_ot = 0.0, counted_first = 0.0, counted_later = 0.0;
    std::vector<SiblingRun> others;
    std::map<std::string, double> before_of;
    for (const auto& [wk, h] : week_hours) {
        auto p = prior.find(wk);
        auto im = imports.find(wk);
        const double earlier =
            (p != prior.end() ? p->second.hours : 0.0) + (im != imports.end() ? im->second : 0.0);
        // A finished payroll of a later period paid its hours of the week first: the week's
        // overtime beyond what that payroll paid is this one's.
        double later_h = 0.0, later_ot = 0.0;
        if (auto l = later.find(wk); l != later.end()) {
            later_h = l->second.hours;
            later_ot = l->second.paid_ot;
        }
        counted_later += later_h;
        before_of[wk] = earlier + later_h;
        const double ot = std::max(0.0, std::max(0.0, earlier + later_h + h - thr) -
                                            std::max(0.0, earlier - thr) - later_ot);
        total_ot += ot;
        TypedOt::Week row{wk, round_to(earlier + later_h, 2), round_to(h, 2), round_to(ot, 2), {},
                          {}};
        if (p != prior.end()) {
            row.typed_runs = p->second.runs;
            row.other = p->second.other;
        }
        counted_first += round_to(earlier, 2);
        others.insert(others.end(), row.other.begin(), row.other.end());
        out.weeks.push_back(std::move(row));
    }
    out.ot = round_to(total_ot, 4);
    out.piece_prior.assign(std::max<std::size_t>(1, weeks.size()), 0.0);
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
            double most = before_of[wk];
            for (std::size_t block : blocks_in)
                most += block_hours[block];
            could_owe = could_owe || most > thr + 1e-9;
        }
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
    if (counted_first != 0.0)
        out.warning += fmt::format(
            ", and {:.2f} hours from earlier payrolls in the same workweek{} were counted first",
            counted_first, out.weeks.size() >= 2 ? "s" : "");
    if (!others.empty())
        out.warning += " (" + other_text(others) + ")";
    if (counted_later != 0.0)
        out.warning += fmt::format(", and {:.2f} hours a finished payroll of a later period paid "
                                   "in the same workweek{} at straight time were counted first: "
                                   "this payroll pays the overtime they make",
                                   counted_later, out.weeks.size() >= 2 ? "s" : "");
    out.warning += dated ? "." : ". Check it (estimated).";
    return out;
}

} // namespace tw::timeclock

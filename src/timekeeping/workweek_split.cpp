#include "timekeeping/workweek_split.hpp"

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
#include "store/row_numbers.hpp"
#include "taxes/taxtables_store.hpp"
#include "timekeeping/timeclock.hpp"
#include "timekeeping/timeclock_terms.hpp"
#include "timekeeping/timesheet.hpp"

namespace tw::timeclock {
namespace {

using dates::Date;
using json = nlohmann::ordered_json;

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

// A line's typed hours spread by its company's frequency.
std::vector<std::pair<Date, double>> spread_line(const db::Row& company, const db::Row& emp,
                                                 const db::Row& line, int workweek_day,
                                                 const DayHours* by_day = nullptr) {
    const std::string freq = column_text(company, "pay_frequency");
    const Date ps = date_of(line, "period_start"), pe = date_of(line, "period_end");
    std::optional<std::vector<TypedBlock>> blocks;
    if (freq == "semimonthly" || freq == "monthly") {
        const auto figures = typed_figures(line);
        blocks.emplace();
        const auto pieces = cut_at_workweeks(ps, pe, workweek_day);
        for (std::size_t i = 0; i < pieces.size(); ++i)
            blocks->push_back(
                {pieces[i].first, pieces[i].second, i < figures.size() ? figures[i] : 0.0});
    }
    return typed_spread(company, emp, ps, pe, column_number(line, "hours_wk1"),
                        column_number(line, "hours_wk2"), freq == "biweekly", blocks, by_day);
}

// The employee's time clock rows applied to one payroll, dated inside its period; the same
// punch in two imports counts once.
db::Rows clock_rows(db::Connection& conn, std::int64_t run_id, std::int64_t emp_id,
                    const std::string& ps, const std::string& pe) {
    return conn.query(std::string("SELECT DISTINCT t.work_date, t.time_in, t.time_out, t.hours "
                                  "FROM time_entries t JOIN time_imports i ON i.id=t.import_id "
                                  "WHERE i.run_id=? AND i.status='applied' AND ") +
                          LIVE_RUN +
                          " AND t.employee_id=? AND COALESCE(t.excluded,0)=0 AND t.work_date "
                          "BETWEEN ? AND ?",
                      {run_id, emp_id, ps, pe});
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

Date workweek_of(Date d, int day, int hour, int minute) {
    Date start = d - std::chrono::days(numbers::pymod(weekday_of(d) - day, 7));
    // noon of the start day before the week's start time belongs to the week before
    if (start == d && hour * 60 + minute > 12 * 60)
        start -= std::chrono::days(7);
    return start;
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

std::optional<RunWorkweeks> run_workweeks(db::Connection& conn, const db::Row& company,
                                          std::int64_t run_id, const SiblingFn& sibling) {
    db::Rows imports = conn.query("SELECT id, period_start, period_end, run_id FROM time_imports "
                                  "WHERE run_id=? AND status='applied' ORDER BY id",
                                  {run_id});
    if (imports.empty())
        return std::nullopt;
    const db::Row& newest = imports.back();
    const std::string ps = column_text(newest, "period_start");
    const std::string pe = column_text(newest, "period_end");
    const Workweek ww = workweek_setting(conn, company);
    const double thr = ot_threshold(conn, pe);
    // every import of the payroll together; the same punch on two clocks counts once
    db::Rows rows = conn.query(
        "SELECT DISTINCT e.employee_id, e.work_date, e.time_in, e.time_out, e.hours "
        "FROM time_entries e JOIN time_imports i ON i.id = e.import_id "
        "WHERE i.run_id=? AND i.status='applied' AND COALESCE(e.excluded,0)=0 "
        "AND e.employee_id IS NOT NULL AND e.hours IS NOT NULL AND e.work_date BETWEEN ? AND ? "
        "ORDER BY e.work_date, e.time_in",
        {run_id, ps, pe});
    // a piece: (date and time in, as text, so pieces sort in time order; hours)
    using Piece = std::pair<std::string, double>;
    std::vector<std::int64_t> order;
    std::map<std::int64_t, std::map<std::string, std::vector<Piece>>> pieces;
    for (const auto& r : rows) {
        auto d = dates::read_date(column_text(r, "work_date").substr(0, 10));
        if (!d)
            continue;
        const std::int64_t emp_id = r.integer("employee_id");
        if (!pieces.count(emp_id))
            order.push_back(emp_id);
        const std::string wk = dates::iso(workweek_of(*d, ww.day, ww.hour, ww.minute));
        pieces[emp_id][wk].emplace_back(column_text(r, "work_date").substr(0, 10) + " " +
                                            column_text(r, "time_in"),
                                        column_number(r, "hours"));
    }
    RunWorkweeks out;
    if (pieces.empty())
        return out;
    std::string lo = "9999-12-31", hi = "0000-01-01";
    for (const auto& [emp_id, weeks] : pieces)
        for (const auto& [wk, list] : weeks) {
            lo = std::min(lo, wk);
            hi = std::max(hi, wk);
        }
    lo = dates::iso(dates::parse_date(lo) - std::chrono::days(8));
    hi = dates::iso(dates::parse_date(hi) + std::chrono::days(8));
    // hours of the company's other imports, of periods wholly before or after this one
    db::Rows other_rows = conn.query(
        std::string("SELECT DISTINCT t.employee_id, t.work_date, t.time_in, t.time_out, t.hours "
                    "FROM time_entries t JOIN time_imports i ON i.id=t.import_id "
                    "WHERE i.company_id=? AND i.status='applied' AND ") +
            LIVE_RUN +
            " AND COALESCE(i.run_id,-1)<>? AND COALESCE(t.excluded,0)=0 AND t.hours IS NOT NULL "
            "AND t.work_date BETWEEN ? AND ? AND (i.period_end<? OR i.period_start>?) "
            "AND t.work_date BETWEEN i.period_start AND i.period_end",
        {id_of(company), run_id, lo, hi, ps, pe});
    std::map<std::int64_t, std::map<std::string, std::vector<Piece>>> others;
    for (const auto& r : other_rows) {
        auto d = dates::read_date(column_text(r, "work_date").substr(0, 10));
        if (!d || r.is_null("employee_id"))
            continue;
        const std::string wk = dates::iso(workweek_of(*d, ww.day, ww.hour, ww.minute));
        others[r.integer("employee_id")][wk].emplace_back(
            column_text(r, "work_date").substr(0, 10) + " " + column_text(r, "time_in"),
            column_number(r, "hours"));
    }
    for (std::int64_t emp_id : order) {
        auto& weeks = pieces[emp_id];
        std::map<std::string, PriorWeek> typed;
        if (auto emp = conn.query_one("SELECT * FROM employees WHERE id=?", {emp_id})) {
            std::set<std::string> wanted;
            for (const auto& [wk, list] : weeks)
                wanted.insert(wk);
            typed = prior_hours(conn, company, *emp, ps, wanted, id_of(newest, "run_id"), sibling);
        }
        for (auto& [wk, list] : weeks) {
            std::stable_sort(list.begin(), list.end(),
                             [](const Piece& x, const Piece& y) { return x.first < y.first; });
            double before = 0.0;
            for (const auto& [when, h] : others[emp_id][wk])
                if (when < list.front().first)
                    before += h;
            if (auto t = typed.find(wk); t != typed.end())
                before += t->second.hours;
            double running = before, ot = 0.0;
            for (const auto& [when, h] : list) {
                ot += std::max(0.0, running + h - std::max(thr, running));
                running += h;
            }
            out.by_emp[emp_id].push_back(
                {wk, round_to(before, 2), round_to(running - before, 2), round_to(ot, 2)});
        }
    }
    return out;
}

std::map<std::string, PriorWeek> prior_hours(db::Connection& conn, const db::Row& company,
                                             const db::Row& emp, const std::string& before,
                                             const std::set<std::string>& weeks,
                                             std::int64_t exclude_run, const SiblingFn& sibling) {
    std::map<std::string, PriorWeek> out;
    if (weeks.empty())
        return out;
    const Workweek ww = workweek_setting(conn, company);
    const std::int64_t emp_id = id_of(emp);
    db::Rows lines = conn.query(
        "SELECT r.id, r.period_start, r.period_end, r.pay_date, ri.hours_wk1, ri.hours_wk2, "
        "ri.week_hours, ri.ts_used, ri.ts_fields FROM payroll_runs r JOIN run_inputs ri ON "
        "ri.run_id=r.id WHERE r.company_id=? AND r.status IN ('final','draft') AND "
        "ri.employee_id=? "
        "AND ri.include=1 AND r.period_end<? AND r.period_end>=? AND r.id<>?",
        {id_of(company), emp_id, before, day_before(weeks),
         exclude_run ? exclude_run : std::int64_t(-1)});
    std::map<std::string, std::map<std::pair<std::int64_t, std::string>, double>> by_run;
    for (const auto& line : lines) {
        if (!clock_rows(conn, line.integer("id"), emp_id, line.text("period_start"),
                        line.text("period_end"))
                 .empty())
            continue; // its real times are counted from the time entries
        // Hours worked from the Timesheet are counted in the workweeks of their days.
        std::optional<DayHours> days;
        if (timesheet::fields_used(line)[0])
            days = timesheet::worked_days(conn,
                                          {id_of(company),
                                           date_of(line, "period_start"),
                                           date_of(line, "period_end"),
                                           "",
                                           {},
                                           {}},
                                          emp_id);
        for (const auto& [d, h] :
             spread_line(company, emp, line, ww.day, days ? &*days : nullptr)) {
            const std::string wk = dates::iso(workweek_of(d, ww.day, ww.hour, ww.minute));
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
            p.runs.push_back({key.first, key.second, round_to(h, 2)});
        p.hours = round_to(p.hours, 4);
        p.typed = round_to(p.typed, 4);
    }
    return out;
}

std::map<std::string, double> import_prior(db::Connection& conn, const db::Row& company,
                                           std::int64_t emp_id, const std::string& before,
                                           const std::set<std::string>& weeks) {
    std::map<std::string, double> out;
    if (weeks.empty())
        return out;
    const Workweek ww = workweek_setting(conn, company);
    db::Rows rows =
        conn.query(std::string("SELECT DISTINCT t.work_date, t.time_in, t.time_out, t.hours "
                               "FROM time_entries t JOIN time_imports i ON i.id=t.import_id "
                               "WHERE i.company_id=? AND i.status='applied' AND ") +
                       LIVE_RUN +
                       " AND t.employee_id=? AND COALESCE(t.excluded,0)=0 AND t.work_date>=? AND "
                       "t.work_date<? AND t.work_date BETWEEN i.period_start AND i.period_end",
                   {id_of(company), emp_id, day_before(weeks), before});
    for (const auto& r : rows) {
        auto d = dates::read_date(r.text("work_date").substr(0, 10));
        if (!d || r.is_null("hours"))
            continue;
        const std::string wk = dates::iso(workweek_of(*d, ww.day, ww.hour, ww.minute));
        if (weeks.count(wk))
            out[wk] += column_number(r, "hours");
    }
    return out;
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

std::optional<TypedOt> typed_workweek_ot(db::Connection& conn, const db::Row& company,
                                         const db::Row& run, const db::Row& emp,
                                         const std::vector<double>& weeks, double thr,
                                         const SiblingFn& sibling, const DayHours* by_day) {
    const std::string freq = column_text(company, "pay_frequency");
    const bool biweekly = freq == "biweekly";
    const bool pieces = freq == "semimonthly" || freq == "monthly";
    const double w1 = weeks.empty() ? 0.0 : weeks[0];
    const double w2 = weeks.size() > 1 ? weeks[1] : 0.0;
    const Date ps = date_of(run, "period_start"), pe = date_of(run, "period_end");
    const Workweek ww = workweek_setting(conn, company);
    std::vector<std::pair<Date, Date>> segments;
    std::optional<std::vector<TypedBlock>> blocks;
    if (pieces) {
        segments = cut_at_workweeks(ps, pe, ww.day);
        blocks.emplace();
        for (std::size_t i = 0; i < segments.size(); ++i)
            blocks->push_back(
                {segments[i].first, segments[i].second, i < weeks.size() ? weeks[i] : 0.0});
    }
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
    for (const auto& [d, h] : spread) {
        const std::string wk = dates::iso(workweek_of(d, ww.day, ww.hour, ww.minute));
        if (!week_hours.count(wk))
            reached.push_back(wk);
        week_hours[wk] += h;
        std::size_t block = 0;
        if (pieces) {
            for (std::size_t i = 0; i < segments.size(); ++i)
                if (segments[i].first <= d && d <= segments[i].second) {
                    block = i;
                    break;
                }
        } else if (biweekly) {
            block = std::min<std::size_t>(1, static_cast<std::size_t>((d - ps).count() / 7));
        }
        touches[block].insert(wk);
        touched_by[wk].insert(block);
    }
    std::set<std::string> wanted;
    for (const auto& [wk, h] : week_hours)
        wanted.insert(wk);
    const std::string before = dates::iso(ps);
    const auto prior = prior_hours(conn, company, emp, before, wanted, id_of(run), sibling);
    const auto imports = import_prior(conn, company, id_of(emp), before, wanted);
    bool crossed = false;
    // A pay week reaching two workweeks, or a workweek reached by two pay weeks: the typed
    // figures are not the workweeks' hours.
    for (const auto& [block, wks] : touches)
        crossed = crossed || wks.size() > 1;
    for (const auto& [wk, blocks_in] : touched_by)
        crossed = crossed || blocks_in.size() > 1;
    if (prior.empty() && imports.empty() && !crossed)
        return std::nullopt;

    TypedOt out;
    double total_ot = 0.0, counted_first = 0.0;
    std::vector<SiblingRun> others;
    std::map<std::string, double> before_of;
    for (const auto& [wk, h] : week_hours) {
        auto p = prior.find(wk);
        auto im = imports.find(wk);
        const double earlier =
            (p != prior.end() ? p->second.hours : 0.0) + (im != imports.end() ? im->second : 0.0);
        before_of[wk] = earlier;
        const double ot = std::max(0.0, earlier + h - thr) - std::max(0.0, earlier - thr);
        total_ot += ot;
        TypedOt::Week row{wk, round_to(earlier, 2), round_to(h, 2), round_to(ot, 2), {}, {}};
        if (p != prior.end()) {
            row.typed_runs = p->second.runs;
            row.other = p->second.other;
        }
        counted_first += row.prior;
        others.insert(others.end(), row.other.begin(), row.other.end());
        out.weeks.push_back(std::move(row));
    }
    out.ot = round_to(total_ot, 4);
    out.piece_prior.assign(std::max<std::size_t>(1, weeks.size()), 0.0);
    for (const auto& wk : reached)
        for (std::size_t block : touched_by[wk])
            if (block < out.piece_prior.size())
                out.piece_prior[block] = round_to(before_of[wk], 4);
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
    out.warning += dated ? "." : ". Check it (estimated).";
    return out;
}

} // namespace tw::timeclock

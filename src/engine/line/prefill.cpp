/*
 * Works out the hours an employee's schedule gives for a pay period, split into pieces by week,
 * and lowers them again when leave takes part of that time. The calculations work on plain
 * records, and overloads that take database rows read those records and call them. Two stored
 * lists steer the process: sched_base holds the full scheduled hours and sched_last the hours last
 * written. A line whose present hours no longer match sched_last is taken as changed by hand and
 * left alone. reflow_schedule ties it together for a whole draft: it reads the leave, recalculates
 * each line with reflow_line and stores the result with write_pieces.
 */
#include "engine/line/prefill.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "timekeeping/base/schedule.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace tw::engine {
namespace {

using json = nlohmann::ordered_json;

// A stored JSON array of numbers; empty when the text is not such an array.
std::optional<std::vector<double>> read_array(const std::string& text) {
    json arr;
    try {
        // Blank text counts as an empty array, so a blank column gives a list without numbers,
        // while unreadable text gives nothing at all. Callers tell the two apart.
        arr = stored_json::loads(text.empty() ? "[]" : text, 8);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    if (!arr.is_array())
        return std::nullopt;
    std::vector<double> out;
    for (const auto& e : arr) {
        if (!e.is_number())
            return std::nullopt;
        out.push_back(e.get<double>());
    }
    return out;
}

// Pads with zeros, or cuts, so that lists of different lengths can be compared index by index; a
// missing piece counts as 0 hours.
void fit(std::vector<double>& v, size_t n) {
    v.resize(n, 0.0);
}

} // namespace

// Gives the line's present hours in the same shape as the stored piece lists: one number for each
// week when the company is multi, otherwise the two hours columns. Rounding to two decimals
// matches what write_values stores.
std::vector<double> cur_pieces(const Company& company, const RunInput& inp) {
    std::vector<double> out;
    if (company.multi()) {
        for (double v : input_weeks(company, inp))
            out.push_back(rounding::half_even_on_binary(v, 2));
    } else {
        out.push_back(rounding::half_even_on_binary(inp.hours_wk1, 2));
        out.push_back(rounding::half_even_on_binary(inp.hours_wk2, 2));
    }
    return out;
}

// Compares the present hours with sched_last, piece by piece. A blank, empty or unreadable
// sched_last answers false, because there is no pre-fill to compare with.
bool prefilled_untouched(const Company& company, const RunInput& inp) {
    auto last = read_array(inp.sched_last);
    if (!last || last->empty())
        return false;
    std::vector<double> cur;
    if (!inp.sched_base.empty()) {
        cur = cur_pieces(company, inp);
    } else {
        // Without a sched_base the two hours columns are compared as they stand, whether or not
        // the company is multi.
        cur = {inp.hours_wk1, inp.hours_wk2};
    }
    size_t n = std::max(last->size(), cur.size());
    fit(*last, n);
    fit(cur, n);
    // A stored 40 still matches 40.004 but not 40.01. Written as a negated "less than", the test
    // also counts a NaN as changed.
    for (size_t i = 0; i < n; ++i)
        if (!(std::fabs((*last)[i] - cur[i]) < 0.005))
            return false;
    return true;
}

std::string pieces_text(const std::vector<double>& vals) {
    json arr = json::array();
    for (double v : vals)
        arr.push_back(v);
    return stored_json::dumps(arr);
}

// Puts pieces into the form the run_inputs columns take, with negatives raised to 0. For a multi
// company, 38.5, 40 and -1 become hours_wk1 78.5, hours_wk2 0 and the list 38.5, 40, 0. sched_last
// gets the same rounded numbers as the hours, so a later comparison finds them untouched.
WrittenHours write_values(const Company& company, const std::vector<double>& vals) {
    std::vector<double> v;
    for (double x : vals)
        v.push_back(rounding::half_even_on_binary(std::max(0.0, x), 2));
    WrittenHours out;
    if (company.multi()) {
        double total = 0.0;
        for (double x : v)
            total += x;
        out.hours_wk1 = rounding::half_even_on_binary(total, 2);
        out.hours_wk2 = 0;
        out.week_hours = pieces_text(v);
        out.sched_last = pieces_text(v);
    } else {
        out.hours_wk1 = v.empty() ? 0.0 : v[0];
        out.hours_wk2 = v.size() > 1 ? v[1] : 0.0;
        out.sched_last = pieces_text(v);
    }
    return out;
}

// Gives a line's new hours, or nothing when the line should stay as it is: a stored list is
// unreadable, a piece was changed by hand, or the result equals the present hours. `leave` is
// hours already placed on pieces, and `extra` is hours with no date that must be spread.
std::optional<std::vector<double>> reflow_line(const std::string& base_text,
                                               const std::string& last_text,
                                               const std::vector<double>& cur_in,
                                               std::vector<double> leave, double extra) {
    auto base = read_array(base_text);
    // Before the first reflow nothing has been written to sched_last, so the base stands in as the
    // last known hours.
    auto last = read_array(last_text.empty() ? base_text : last_text);
    if (!base || !last)
        return std::nullopt;
    std::vector<double> cur = cur_in;
    size_t n = std::max(base->size(), cur.size());
    fit(*base, n);
    fit(*last, n);
    fit(cur, n);
    fit(leave, n);
    // One edited piece stops the whole line, so typed hours are not overwritten in any week.
    for (size_t i = 0; i < n; ++i)
        if (std::fabs(cur[i] - (*last)[i]) > 0.005)
            return std::nullopt;
    // Spreads the undated hours in proportion to what each piece has left. With a base of 40 and
    // 40, leave of 8 and 0, and 4 extra, the room is 32 and 40; the pieces lose a further 1.78 and
    // 2.22 and end at 30.22 and 37.78. Extra beyond the total room is dropped, as a piece can't go
    // below 0.
    if (extra > 0) {
        std::vector<double> room(n);
        double total = 0.0;
        for (size_t i = 0; i < n; ++i) {
            room[i] = std::max(0.0, (*base)[i] - leave[i]);
            total += room[i];
        }
        if (total > 0)
            for (size_t i = 0; i < n; ++i)
                leave[i] += std::min(room[i], extra * room[i] / total);
    }
    std::vector<double> fresh(n);
    // With no sched_last yet, the result is handed back even if the hours are equal, so that the
    // caller records it.
    bool changed = last_text.empty();
    for (size_t i = 0; i < n; ++i) {
        // Subtracts from the base and not from the present hours. Running this twice therefore
        // doesn't take the leave off twice, and leave that was withdrawn gives its hours back.
        fresh[i] = rounding::half_even_on_binary(std::max(0.0, (*base)[i] - leave[i]), 2);
        if (fresh[i] != rounding::half_even_on_binary(cur[i], 2))
            changed = true;
    }
    if (!changed)
        return std::nullopt;
    return fresh;
}

// Counts the sick and vacation hours typed on the line beyond what approved requests already
// cover, since those are placed by date elsewhere. Each kind is floored at 0 on its own: 16 sick
// hours typed with 8 approved gives 8, and vacation typed below its approved amount doesn't reduce
// that.
double typed_leave_hours(const TypedLeaveInputs& in) {
    // Without a known day length, leave typed in days counts as 0 hours.
    double per_day = in.hours_per_day.value_or(0.0);
    double sick = in.inp.sick_unit == "days" ? in.inp.sick_days * per_day : in.inp.sick_hours;
    double vac;
    const std::string& vu = in.inp.vacation_unit;
    if (in.vac_method == VAC_WEEKS)
        vac = 0.0;
    else if (vu == "days")
        vac = in.inp.vacation_days * per_day;
    else if (vu == "weeks")
        vac = in.saved_week_has_variable ? 0.0 : in.inp.vacation_weeks * in.per_week;
    else
        vac = in.inp.vacation_hours;
    auto approved = [&](const char* kind) {
        auto it = in.approved.find(kind);
        return it == in.approved.end() ? 0.0 : it->second;
    };
    return rounding::half_even_on_binary(
        std::max(0.0, sick - approved("sick")) + std::max(0.0, vac - approved("vacation")), 4);
}

// Prefers the saved week, adding up its hours day by day; without one it splits
// scheduled_hours_week through week_pieces. An empty Prefill means there is nothing to fill in, as
// for exempt salaries, a weekly figure of 0 or less, or a total of 0.
Prefill schedule_prefill(const Company& company, const Employee& emp, Date ps, Date pe,
                         int workweek_start, const std::set<int>& workdays,
                         const std::function<double(Date)>* saved_week_hours_on) {
    if (emp.pay_type == "salary_exempt")
        return {};
    const std::optional<Date>&lo = emp.hire_date, &hi = emp.term_date;
    std::vector<double> pieces;
    if (saved_week_hours_on) {
        for (const auto& [first, last] : period_segments(company, ps, pe, workweek_start)) {
            double sum = 0.0;
            // Hire and termination dates are both counted as worked, and a missing one leaves that
            // side open. With 8 hours each weekday, someone hired on a Wednesday gets 24 in that
            // week.
            for (Date d = first; d <= last; d += std::chrono::days{1})
                if ((!lo || d >= *lo) && (!hi || d <= *hi))
                    sum += (*saved_week_hours_on)(d);
            pieces.push_back(rounding::half_even_on_binary(sum, 2));
        }
    } else {
        double per_week = emp.scheduled_hours_week;
        if (per_week <= 0)
            return {};
        pieces = week_pieces(company, workdays, ps, pe, per_week, workweek_start, lo, hi);
    }
    double total = 0.0;
    for (double p : pieces)
        total += p;
    if (total == 0.0)
        return {};
    // A multi company carries the total in the first figure and the weeks in the list; otherwise
    // the first two pieces are the figures and the list stays empty.
    if (company.multi())
        return {rounding::half_even_on_binary(total, 2), 0.0, pieces};
    return {pieces.empty() ? 0.0 : pieces[0], pieces.size() > 1 ? pieces[1] : 0.0, {}};
}

// Places leave on dates, limits each date to the hours scheduled there, then adds the dates up by
// segment. The result has one entry for each segment, in the same order. Holidays go first because
// time off is then spread around them.
std::vector<double> leave_by_piece(Date ps, Date pe, const std::vector<Piece>& segs,
                                   const std::vector<HolidayOff>& holidays,
                                   const std::vector<TimeOffPart>& time_off,
                                   const std::function<ScheduleDay(Date)>& schedule_day,
                                   bool has_saved_week) {
    std::vector<double> out(segs.size(), 0.0);
    // Dates in the order they were first met, so the sums add in a fixed order.
    std::vector<std::pair<Date, double>> by_date;
    // Maps a date to its position in by_date, so several leaves on one date share a single entry
    // and the cap below applies to their sum.
    std::map<Date, size_t> where;
    auto add = [&](Date d, double h) {
        auto it = where.find(d);
        if (it == where.end()) {
            where[d] = by_date.size();
            by_date.push_back({d, h});
        } else {
            by_date[it->second].second += h;
        }
    };
    std::set<Date> holiday_dates;
    for (const auto& h : holidays) {
        if (!(h.applied > 0))
            continue;
        holiday_dates.insert(h.date);
        add(h.date, h.applied);
    }
    // Weight of a day when time off is spread: only fixed days have one, so variable days and days
    // off draw no share here.
    auto hours_on = [&](Date d) {
        ScheduleDay day = schedule_day(d);
        return day.kind == "fixed" ? day.hours.value_or(0.0) : 0.0;
    };
    for (const auto& part : time_off) {
        if (!(part.hours > 0))
            continue;
        std::vector<std::pair<Date, double>> days;
        double total = 0.0;
        for (Date d = part.start; d <= part.end; d += std::chrono::days{1}) {
            // Days outside the period and holidays get no share, so all of the part's hours fall
            // on the remaining days. Six hours over days of 8 and 4 become 4 and 2.
            if (d < ps || d > pe || holiday_dates.count(d))
                continue;
            double w = hours_on(d);
            days.push_back({d, w});
            total += w;
        }
        // No day in reach has fixed hours, so the part is spread evenly instead: over its counted
        // days in the period without the holidays, then over the same days with them, and as a
        // last resort on the period's first day. The total is thus at least 1 before the division
        // below.
        if (total == 0.0) {
            std::vector<Date> counted;
            for (Date d : part.counted_days)
                if (d >= ps && d <= pe)
                    counted.push_back(d);
            days.clear();
            for (Date d : counted)
                if (!holiday_dates.count(d))
                    days.push_back({d, 1.0});
            if (days.empty())
                for (Date d : counted)
                    days.push_back({d, 1.0});
            if (days.empty())
                days.push_back({ps, 1.0});
            total = static_cast<double>(days.size());
        }
        for (const auto& [d, w] : days)
            if (w > 0)
                add(d, part.hours * w / total);
    }
    for (auto& [d, h] : by_date) {
        ScheduleDay day = schedule_day(d);
        // An 8-hour holiday plus 3 hours of time off on a fixed 8-hour day takes only 8. A
        // variable day without a saved week has no known length and stays uncapped; other days
        // that aren't fixed are capped at 0.
        if (!(day.kind == "variable" && !has_saved_week)) {
            double cap = day.kind == "fixed" ? day.hours.value_or(0.0) : 0.0;
            h = std::min(h, cap);
        }
        // A date goes to the first segment that holds it; one outside them all lowers nothing.
        for (size_t i = 0; i < segs.size(); ++i) {
            if (segs[i].first <= d && d <= segs[i].second) {
                out[i] += h;
                break;
            }
        }
    }
    return out;
}

// Sorts its own copy, then extends the last run while dates follow each other: the 3rd, 1st, 2nd
// and 5th give 1st to 3rd and 5th to 5th. Dates should be distinct, as a repeated one opens a new
// run.
std::vector<Piece> date_ranges(std::vector<Date> dates) {
    std::sort(dates.begin(), dates.end());
    std::vector<Piece> runs;
    for (Date d : dates) {
        if (!runs.empty() && d == runs.back().second + std::chrono::days{1})
            runs.back().second = d;
        else
            runs.push_back({d, d});
    }
    return runs;
}

namespace {

// One approved request as applied to the payroll. `amount` is counted in `unit`, while `hours` is
// the stored hours figure; leave_for picks between them by kind.
struct TimeOffRow {
    std::string kind, unit;
    double amount = 0, hours = 0;
    Date start, end;
};

// The holiday rows off and the approved time off of one payroll, by employee.
struct RunLeave {
    std::map<std::int64_t, std::vector<HolidayOff>> holidays;
    std::map<std::int64_t, std::vector<TimeOffRow>> time_off;
};

// Loads the leave of a whole payroll, or of one employee when `only` is given. Rows with
// unreadable dates are logged and skipped, so one bad row doesn't hide the rest. Ordering by id
// keeps the sums in a fixed order.
RunLeave read_run_leave(db::Connection& conn, std::int64_t run_id,
                        std::optional<std::int64_t> only = std::nullopt) {
    RunLeave out;
    std::string emp_cond = only ? " AND employee_id=?" : "";
    // Both queries share this list, so each must place the payroll id before the employee id.
    db::Params params{run_id};
    if (only)
        params.push_back(*only);
    for (const auto& r :
         conn.query("SELECT employee_id, hdate, applied FROM holiday_pay WHERE run_id=? AND "
                    "kind='off'" +
                        emp_cond + " ORDER BY id",
                    params)) {
        double applied = db::number_or_zero(r, "applied");
        auto d = dates::read_date(r.text("hdate").substr(0, 10));
        if (!(applied > 0))
            continue;
        if (!d) {
            log_ignored("Reading a holiday row's date");
            continue;
        }
        out.holidays[r.integer("employee_id")].push_back({*d, applied});
    }
    std::string req_cond = only ? " AND r.employee_id=?" : "";
    for (const auto& r : conn.query(
             "SELECT r.employee_id, r.kind, r.unit, r.start_date, r.end_date, a.amount, a.hours "
             "FROM time_off_applied a JOIN time_off_requests r ON r.id=a.request_id "
             "WHERE a.run_id=?" +
                 req_cond + " ORDER BY a.id",
             params)) {
        auto a = dates::read_date(r.text("start_date").substr(0, 10));
        auto b = dates::read_date(r.text("end_date").substr(0, 10));
        if (!a || !b) {
            log_ignored("Reading a time-off request's dates");
            continue;
        }
        std::string unit = r.text("unit");
        out.time_off[r.integer("employee_id")].push_back(
            {r.text("kind"), unit.empty() ? "hours" : unit, db::number_or_zero(r, "amount"),
             db::number_or_zero(r, "hours"), *a, *b});
    }
    return out;
}

// Turns one employee's leave rows into the dated form leave_by_piece takes. The employee is looked
// up by the row's "id", so a joined row must carry the employee's id under that name.
std::vector<double> leave_for(const RunLeave& leave, const db::Row& company, Date ps, Date pe,
                              const db::Row& emp, const std::vector<Piece>& segs) {
    const std::int64_t id = emp.integer("id");
    const schedule::Week week = schedule::week(emp, &company);
    const bool saved = schedule::explicit_week(emp).has_value();
    std::vector<HolidayOff> hol;
    if (auto it = leave.holidays.find(id); it != leave.holidays.end())
        hol = it->second;
    std::vector<TimeOffPart> parts;
    if (auto it = leave.time_off.find(id); it != leave.time_off.end()) {
        for (const auto& t : it->second) {
            double h;
            // These two kinds use the stored hours whatever their unit; weeks are multiplied by
            // the employee's weekly hours, and other amounts are taken as hours.
            if (t.kind == "floating" || t.kind == "birthday")
                h = t.hours;
            else if (t.unit == "weeks")
                h = t.amount * schedule::per_week(emp);
            else
                h = t.amount;
            parts.push_back({h, t.start, t.end, timeoff::counted_days(company, t.start, t.end)});
        }
    }
    auto day_of = [&](Date d) {
        const schedule::Day& x = week[weekday(d)];
        return ScheduleDay{x.kind, x.hours};
    };
    return leave_by_piece(ps, pe, segs, hol, parts, day_of, saved);
}

// `inp` supplies the typed figures and employee_id, `emp` the schedule columns; one joined row can
// serve as both.
double typed_for(const RunLeave& leave, const db::Row& inp, const db::Row& emp) {
    TypedLeaveInputs in;
    in.inp = read_run_input(inp);
    in.vac_method = emp.has("vac_method") ? emp.text("vac_method") : "";
    in.hours_per_day = schedule::per_day(emp);
    in.per_week = schedule::per_week(emp);
    auto saved = schedule::explicit_week(emp);
    in.saved_week_has_variable = saved && schedule::has_variable(*saved);
    // Only requests counted in hours are added to the approved sums, by kind; typed_leave_hours
    // then looks up sick and vacation.
    if (auto it = leave.time_off.find(inp.integer("employee_id")); it != leave.time_off.end())
        for (const auto& t : it->second)
            if (t.unit == "hours")
                in.approved[t.kind] += t.amount;
    return typed_leave_hours(in);
}

std::pair<Date, Date> run_period(const db::Row& run) {
    return {parse_date(run.text("period_start").substr(0, 10)),
            parse_date(run.text("period_end").substr(0, 10))};
}

} // namespace

Prefill schedule_prefill(db::Connection& conn, const db::Row& company, const db::Row& emp, Date ps,
                         Date pe) {
    try {
        const Company co = read_company(company);
        const Employee e = read_employee(emp);
        // The workweek's first day is looked up only for a multi company; otherwise 0 is passed.
        const int wws = co.multi() ? timeclock::workweek_setting(conn, company).day : 0;
        const std::set<int> workdays = timeclock::workdays_for(company, emp);
        if (auto saved = schedule::explicit_week(emp)) {
            // The lambda holds this copy by reference, so it must live until the call below
            // returns, which it does within this block.
            const schedule::Week w = *saved;
            std::function<double(Date)> hours_on = [&w](Date d) {
                return schedule::hours_on(w, d);
            };
            return schedule_prefill(co, e, ps, pe, wws, workdays, &hours_on);
        }
        return schedule_prefill(co, e, ps, pe, wws, workdays, nullptr);
    } catch (const std::invalid_argument&) {
        // Unreadable figures give an empty pre-fill instead of an error, so a caller working
        // through many employees can go on.
        log_ignored("Pre-filling an employee's scheduled hours");
        return {};
    }
}

// Unlike the row overload of schedule_prefill, this one catches nothing: an unreadable figure
// reaches the caller as an exception.
std::vector<double> week_pieces(db::Connection& conn, const db::Row& company, const db::Row& emp,
                                Date ps, Date pe, double per_week, std::optional<Date> lo,
                                std::optional<Date> hi) {
    const Company co = read_company(company);
    const int wws = co.multi() ? timeclock::workweek_setting(conn, company).day : 0;
    return week_pieces(co, timeclock::workdays_for(company, emp), ps, pe, per_week, wws, lo, hi);
}

bool prefilled_untouched(const db::Row& company, const db::Row& inp) {
    try {
        return prefilled_untouched(read_company(company), read_run_input(inp));
    } catch (const std::invalid_argument&) {
        // Unreadable figures answer the same as hours changed by hand.
        return false;
    }
}

// Hours and sched_last change in one statement, so they can't drift apart. week_hours is touched
// only when write_values fills it, and sched_base is left as it was for the next reflow.
void write_pieces(db::Connection& conn, const Company& company, std::int64_t run_id,
                  std::int64_t emp_id, const std::vector<double>& vals) {
    WrittenHours w = write_values(company, vals);
    if (w.week_hours)
        conn.execute("UPDATE run_inputs SET hours_wk1=?, hours_wk2=?, week_hours=?, sched_last=? "
                     "WHERE run_id=? AND employee_id=?",
                     {w.hours_wk1, w.hours_wk2, *w.week_hours, w.sched_last, run_id, emp_id});
    else
        conn.execute("UPDATE run_inputs SET hours_wk1=?, hours_wk2=?, sched_last=? "
                     "WHERE run_id=? AND employee_id=?",
                     {w.hours_wk1, w.hours_wk2, w.sched_last, run_id, emp_id});
}

std::vector<double> leave_by_piece(db::Connection& conn, const db::Row& company, const db::Row& run,
                                   const db::Row& emp, const std::vector<Piece>& segs) {
    auto [ps, pe] = run_period(run);
    return leave_for(read_run_leave(conn, run.integer("id"), emp.integer("id")), company, ps, pe,
                     emp, segs);
}

double typed_leave_hours(db::Connection& conn, std::int64_t run_id, const db::Row& inp,
                         const db::Row& emp) {
    return typed_for(read_run_leave(conn, run_id, inp.integer("employee_id")), inp, emp);
}

// Makes room for leave in the pre-filled hours of a draft; a payroll in another status, or one not
// found, is left untouched. All lines are handled inside one transaction, and lines without a
// sched_base are not selected.
void reflow_schedule(db::Connection& conn, const db::Row& company, std::int64_t run_id) {
    db::Transaction tx(conn);
    auto run = get_run(conn, run_id);
    if (!run || run->text("status") != "draft")
        return;
    const Company co = read_company(company);
    auto [ps, pe] = run_period(*run);
    std::vector<Piece> segs = period_segments(conn, company, ps, pe);
    // The pieces must line up with the two hours columns, so there are exactly two here. Leave
    // dated in a third segment then finds no piece and lowers nothing.
    if (!co.multi()) {
        if (segs.size() >= 2)
            segs.resize(2);
        else
            segs.push_back({pe, pe}); // never receives anything: a date takes the first piece
    }
    // Every line is read before the first is written.
    auto lines =
        conn.query("SELECT ri.*, e.id AS id, e.scheduled_hours_week, e.scheduled_hours_day, "
                   "e.scheduled_days_week, e.vac_method, e.week_schedule, e.work_days "
                   "FROM run_inputs ri JOIN employees e ON e.id=ri.employee_id "
                   "WHERE ri.run_id=? AND COALESCE(ri.sched_base,'')<>'' ORDER BY ri.employee_id",
                   {run_id});
    // Read once for the whole payroll instead of once for each line.
    const RunLeave leave = read_run_leave(conn, run_id);
    for (const auto& line : lines) {
        std::optional<std::vector<double>> fresh;
        try {
            const RunInput inp = read_run_input(line);
            fresh = reflow_line(inp.sched_base, inp.sched_last, cur_pieces(co, inp),
                                leave_for(leave, company, ps, pe, line, segs),
                                typed_for(leave, line, line));
        } catch (const std::invalid_argument&) {
            // A figure stored unreadably: that line keeps its hours, the others go on.
            log_ignored("Making room for leave in a line's pre-filled hours");
            continue;
        }
        if (!fresh)
            continue;
        // A stored base may hold more or fewer than two numbers; two are kept so that sched_last
        // matches the hours columns.
        if (!co.multi())
            fresh->resize(2, 0.0);
        write_pieces(conn, co, run_id, line.integer("employee_id"), *fresh);
    }
    tx.commit();
}

} // namespace tw::engine

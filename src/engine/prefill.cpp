/*
 * Works out the hours a payroll starts with from an employee's schedule, piece by piece, and later
 * decides whether those hours may be replaced. write_values rounds a list of pieces and keeps a
 * text copy in sched_last. prefilled_untouched and reflow_line read such text back and compare it
 * with the present hours, which is how a hand-made change is told from a filled-in figure.
 * leave_by_piece spreads holidays and time off over the same pieces, giving the shape reflow_line
 * takes as leave. Lists of different length are made equal with zeros before they are compared.
 */
#include "engine/prefill.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "engine/vocabulary.hpp"

namespace tw::engine {
namespace {

using json = nlohmann::ordered_json;

// A stored JSON array of numbers; empty when the text is not such an array.
std::optional<std::vector<double>> read_array(const std::string& text) {
    json arr;
    try {
        // Empty text is read as an empty array, so it gives an empty list and not nothing;
        // prefilled_untouched tests for both.
        arr = stored_json::loads(text.empty() ? "[]" : text, 8);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    if (!arr.is_array())
        return std::nullopt;
    std::vector<double> out;
    for (const auto& e : arr) {
        // One element that isn't a number rejects the whole array. Skipping it would shift the
        // later hours onto the wrong pieces.
        if (!e.is_number())
            return std::nullopt;
        out.push_back(e.get<double>());
    }
    return out;
}

// Pads with zeros or cuts to n entries, so that lists can be walked with one index.
void fit(std::vector<double>& v, size_t n) {
    v.resize(n, 0.0);
}

} // namespace

std::vector<double> cur_pieces(const Company& company, const RunInput& inp) {
    std::vector<double> out;
    if (company.multi()) {
        for (double v : input_weeks(company, inp))
            out.push_back(rounding::half_even_on_binary(v, 2));
    } else {
        // Both weeks are listed even when the second is 0, so the list has two entries here.
        out.push_back(rounding::half_even_on_binary(inp.hours_wk1, 2));
        out.push_back(rounding::half_even_on_binary(inp.hours_wk2, 2));
    }
    return out;
}

// Needs a non-empty sched_last; the shorter list is padded, so a stored [40] matches weeks of 40
// and 0.
bool prefilled_untouched(const Company& company, const RunInput& inp) {
    auto last = read_array(inp.sched_last);
    if (!last || last->empty())
        return false;
    std::vector<double> cur;
    if (!inp.sched_base.empty()) {
        cur = cur_pieces(company, inp);
    } else {
        // Without a base the two week fields are compared as they stand, neither rounded nor taken
        // through input_weeks.
        cur = {inp.hours_wk1, inp.hours_wk2};
    }
    size_t n = std::max(last->size(), cur.size());
    fit(*last, n);
    fit(cur, n);
    // The test is a negated "less than" so that a NaN, for which every comparison is false, counts
    // as a change.
    for (size_t i = 0; i < n; ++i)
        if (!(std::fabs((*last)[i] - cur[i]) < 0.005))
            return false;
    return true;
}

std::string pieces_text(const std::vector<double>& vals) {
    // An explicit array makes an empty list come out as [] and not as null, the value a default
    // json has.
    json arr = json::array();
    for (double v : vals)
        arr.push_back(v);
    return stored_json::dumps(arr);
}

WrittenHours write_values(const Company& company, const std::vector<double>& vals) {
    std::vector<double> v;
    // Each piece is raised to 0 and rounded before the total is taken, so the total agrees with
    // the stored pieces: 40, 38.5 and -2 become 40, 38.5 and 0, total 78.5.
    for (double x : vals)
        v.push_back(rounding::half_even_on_binary(std::max(0.0, x), 2));
    WrittenHours out;
    if (company.multi()) {
        double total = 0.0;
        for (double x : v)
            total += x;
        // Adding binary fractions can leave a tiny remainder, so the sum is rounded once more.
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

// Gives the base less the leave for each piece. Nothing comes back when a text can't be read, when
// the present hours differ from those last written, or when the result would change nothing.
std::optional<std::vector<double>> reflow_line(const std::string& base_text,
                                               const std::string& last_text,
                                               const std::vector<double>& cur_in,
                                               std::vector<double> leave, double extra) {
    auto base = read_array(base_text);
    // Before anything was written back, the base itself is what the present hours must match.
    auto last = read_array(last_text.empty() ? base_text : last_text);
    if (!base || !last)
        return std::nullopt;
    std::vector<double> cur = cur_in;
    size_t n = std::max(base->size(), cur.size());
    fit(*base, n);
    fit(*last, n);
    fit(cur, n);
    fit(leave, n);
    for (size_t i = 0; i < n; ++i)
        if (std::fabs(cur[i] - (*last)[i]) > 0.005)
            return std::nullopt;
    // Extra leave is shared in proportion to the hours each piece has left. With base 40 and 40,
    // leave 8 and 0, and extra 9, the room is 32 and 40, the shares are 4 and 5, and the fresh
    // pieces are 28 and 35. A share stops at its piece's room, so extra beyond the total room is
    // dropped.
    if (extra > 0) {
        std::vector<double> room(n);
        double total = 0.0;
        for (size_t i = 0; i < n; ++i) {
            room[i] = std::max(0.0, (*base)[i] - leave[i]);
            total += room[i];
        }
        // With no room anywhere the division would be by zero.
        if (total > 0)
            for (size_t i = 0; i < n; ++i)
                leave[i] += std::min(room[i], extra * room[i] / total);
    }
    std::vector<double> fresh(n);
    // With no last text a result is given even if the numbers are equal.
    bool changed = last_text.empty();
    for (size_t i = 0; i < n; ++i) {
        fresh[i] = rounding::half_even_on_binary(std::max(0.0, (*base)[i] - leave[i]), 2);
        if (fresh[i] != rounding::half_even_on_binary(cur[i], 2))
            changed = true;
    }
    if (!changed)
        return std::nullopt;
    return fresh;
}

double typed_leave_hours(const TypedLeaveInputs& in) {
    // Without hours per day, leave typed in days counts as 0.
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
    // Each kind is held at 0 by itself, so a surplus of one can't eat into the other: sick 8
    // against 12 approved and vacation 16 against 8 give 0 + 8 = 8, not 4.
    return rounding::half_even_on_binary(
        std::max(0.0, sick - approved("sick")) + std::max(0.0, vac - approved("vacation")), 4);
}

Prefill schedule_prefill(const Company& company, const Employee& emp, Date ps, Date pe,
                         int workweek_start, const std::set<int>& workdays,
                         const std::function<double(Date)>* saved_week_hours_on) {
    if (emp.pay_type == "salary_exempt")
        return {};
    // Both dates are inclusive, and a missing one leaves that side open.
    const std::optional<Date>&lo = emp.hire_date, &hi = emp.term_date;
    std::vector<double> pieces;
    if (saved_week_hours_on) {
        // A saved week is asked day by day, and days outside employment add nothing: at 8 hours
        // Monday to Friday, a hire on Wednesday gives that week 24.
        for (const auto& [first, last] : period_segments(company, ps, pe, workweek_start)) {
            double sum = 0.0;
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
    // A multi company gets the total in the first field and the pieces beside it; others get their
    // first two pieces and an empty list.
    if (company.multi())
        return {rounding::half_even_on_binary(total, 2), 0.0, pieces};
    return {pieces.empty() ? 0.0 : pieces[0], pieces.size() > 1 ? pieces[1] : 0.0, {}};
}

// Collects leave hours by date, caps each date, then adds it to its segment; the result has one
// entry per segment, in the same order.
std::vector<double> leave_by_piece(Date ps, Date pe, const std::vector<Piece>& segs,
                                   const std::vector<HolidayOff>& holidays,
                                   const std::vector<TimeOffPart>& time_off,
                                   const std::function<ScheduleDay(Date)>& schedule_day,
                                   bool has_saved_week) {
    std::vector<double> out(segs.size(), 0.0);
    // Dates in the order they were first met, so the sums add in a fixed order.
    std::vector<std::pair<Date, double>> by_date;
    // Points from a date to its entry in by_date, so repeated leave on one day gathers in one sum
    // and the cap below applies to that sum.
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
        // A holiday with no applied hours doesn't claim its date, which stays open to time off.
        if (!(h.applied > 0))
            continue;
        holiday_dates.insert(h.date);
        add(h.date, h.applied);
    }
    auto hours_on = [&](Date d) {
        ScheduleDay day = schedule_day(d);
        return day.kind == "fixed" ? day.hours.value_or(0.0) : 0.0;
    };
    // Each part's hours are spread by scheduled hours: 9 hours over fixed days of 8 and 4 become 6
    // and 3. Weights are totalled over the days kept, so the hours of a part reaching past the
    // period all land inside it.
    for (const auto& part : time_off) {
        if (!(part.hours > 0))
            continue;
        std::vector<std::pair<Date, double>> days;
        double total = 0.0;
        for (Date d = part.start; d <= part.end; d += std::chrono::days{1}) {
            if (d < ps || d > pe || holiday_dates.count(d))
                continue;
            double w = hours_on(d);
            days.push_back({d, w});
            total += w;
        }
        // With no fixed hours to weigh by, days count equally: first the counted days in the
        // period that aren't holidays, then those days with holidays, and last the period's first
        // day. This also keeps the division below from being by zero.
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
        // Only a variable day without a saved week is left uncapped. A fixed day holds at most its
        // own hours, so 6 and 4 on an 8-hour day give 8, and other days hold 0.
        if (!(day.kind == "variable" && !has_saved_week)) {
            double cap = day.kind == "fixed" ? day.hours.value_or(0.0) : 0.0;
            h = std::min(h, cap);
        }
        // Holidays weren't tested against the period above; a date in no segment adds nothing
        // here.
        for (size_t i = 0; i < segs.size(); ++i) {
            if (segs[i].first <= d && d <= segs[i].second) {
                out[i] += h;
                break;
            }
        }
    }
    return out;
}

// Sorting first lets each date be compared with the last run alone: the 3rd, 4th, 5th and 8th give
// 3 to 5 and 8 to 8. Dates should be distinct.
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

} // namespace tw::engine

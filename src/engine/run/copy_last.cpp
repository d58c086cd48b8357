/*
 * Fills the lines of a new draft payroll with the hours and tips of the last finished regular
 * payroll of its pay group. copy_last_payroll drives the work: it finds the old payroll, compares
 * how the two periods are cut into workweeks, then reads each included old line whose employee is
 * also on the new one, and carries its hours over box by box or splits their total anew. Every
 * line it handles also gets a JSON record of what was copied; copied_text writes that format and
 * copied_info reads it, so the two must change together. Hours that can't be read are left out
 * while the tips and the record are still written.
 */
#include "engine/run/copy_last.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/line/paid_elsewhere.hpp"
#include "engine/line/prefill.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/base/schedule.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace tw::engine {
namespace {

using json = nlohmann::ordered_json;

// Copied hours and tips keep two places, rounded on the binary value as the pre-fill is.
double round2(double x) {
    return rounding::half_even_on_binary(x, 2);
}

// Gives nothing for text, null and non-finite values instead of throwing, so a caller can treat a
// field of the wrong kind as absent.
std::optional<double> finite_number(const json& v) {
    if (!v.is_number() || v.is_boolean())
        return std::nullopt;
    double d = v.get<double>();
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

// One bad element drops the whole list: the values belong to boxes by position, and leaving one
// out would shift those after it. An empty array is still a list, with no values.
std::optional<std::vector<double>> number_list(const json& v) {
    if (!v.is_array())
        return std::nullopt;
    std::vector<double> out;
    for (const auto& e : v) {
        auto d = finite_number(e);
        if (!d)
            return std::nullopt;
        out.push_back(*d);
    }
    return out;
}

double sum(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v)
        s += x;
    return s;
}

// A stored JSON array of numbers; nothing when the text is not one.
std::optional<std::vector<double>> stored_numbers(const std::string& text_in) {
    try {
        return number_list(stored_json::loads(text_in, 8));
    } catch (const std::exception&) {
        return std::nullopt; // an unreadable pre-fill is no pre-fill
    }
}

// The hours worked to copy from an old line: its untouched pre-fill before leave made room in it
// (`base`), else its hours now. Nothing when the line holds an unreadable or non-finite figure:
// such a line is not copied from, so one bad stored line never stops a new payroll.
std::optional<std::vector<double>> old_hours(const Company& old_co, const db::Row& line,
                                             std::optional<std::vector<double>>& base) {
    try {
        const RunInput inp = read_run_input(line);
        // `base` is set only on this path, and copy_last_payroll reads it afterwards to tell hours
        // from before leave apart from hours as they stand now. If the stored text can't be read,
        // `base` stays empty and the hours now are used.
        if (!inp.sched_base.empty() && prefilled_untouched(old_co, inp))
            base = stored_numbers(inp.sched_base);
        std::vector<double> pieces = base ? *base : cur_pieces(old_co, inp);
        for (double h : pieces)
            if (!std::isfinite(h))
                return std::nullopt;
        return pieces;
    } catch (const std::invalid_argument&) {
        log_ignored("Reading the hours of a line to copy");
        return std::nullopt;
    }
}

// Both ends of a piece count: from the 1st to the 7th the difference is 6, so the piece has 7
// days.
int days_in(const std::vector<Piece>& pieces) {
    int n = 0;
    for (const auto& [first, last] : pieces)
        n += static_cast<int>((last - first).count()) + 1;
    return n;
}

} // namespace

std::string copied_text(const Copied& c) {
    json o = json::object();
    o["run"] = c.run;
    o["pay_date"] = c.pay_date;
    // Optional fields that are unset are left out, not written as null, and copied_info reads a
    // missing key as absent. The ordered JSON type keeps keys in the order they are set here.
    if (c.note)
        o["note"] = *c.note;
    if (c.hours) {
        json arr = json::array();
        for (double h : *c.hours)
            arr.push_back(h);
        o["hours"] = arr;
    }
    // Each inner pair starts with a string, so the JSON library builds an object with two keys
    // from this list, not an array of arrays.
    if (c.off)
        o["off"] = {{"hours", c.off->hours}, {"kinds", c.off->kinds}};
    if (c.tips_cash)
        o["tips_cash"] = *c.tips_cash;
    if (c.tips_charged)
        o["tips_charged"] = *c.tips_charged;
    return stored_json::dumps(o);
}

std::optional<Copied> copied_info(const db::Row& input) {
    if (!input.has("copied"))
        return std::nullopt;
    const db::Value& v = input["copied"];
    // A column holding null or a number instead of text also counts as nothing copied.
    const auto* s = std::get_if<std::string>(&v);
    if (!s || s->empty())
        return std::nullopt;
    json o;
    try {
        o = stored_json::loads(*s, 16);
    } catch (const std::exception&) {
        return std::nullopt; // an unreadable record counts as nothing copied
    }
    if (!o.is_object())
        return std::nullopt;
    // From here each field is judged alone: a bad one keeps its default (0 for `run`, empty text
    // for `pay_date`) and the rest of the record is still read.
    Copied c;
    if (auto it = o.find("run"); it != o.end() && it->is_number_integer())
        c.run = it->get<std::int64_t>();
    if (auto it = o.find("pay_date"); it != o.end() && it->is_string())
        c.pay_date = it->get<std::string>();
    if (auto it = o.find("note"); it != o.end() && it->is_string())
        c.note = it->get<std::string>();
    if (auto it = o.find("hours"); it != o.end())
        c.hours = number_list(*it);
    // Time off needs a usable number of hours to be kept at all. A missing "kinds" reads as an
    // empty list, and an entry in it that is not text is skipped without losing the others.
    if (auto it = o.find("off"); it != o.end() && it->is_object()) {
        auto hours = it->contains("hours") ? finite_number((*it)["hours"]) : std::nullopt;
        const json kinds = it->value("kinds", json::array());
        if (hours && kinds.is_array()) {
            CopiedOff off{*hours, {}};
            for (const auto& k : kinds)
                if (k.is_string())
                    off.kinds.push_back(k.get<std::string>());
            c.off = off;
        }
    }
    if (auto it = o.find("tips_cash"); it != o.end())
        c.tips_cash = finite_number(*it);
    if (auto it = o.find("tips_charged"); it != o.end())
        c.tips_charged = finite_number(*it);
    return c;
}

// Dates themselves are left out of the shape, so two periods weeks apart compare equal when their
// pieces have the same lengths and start on the same weekdays. A piece from the 1st to the 4th
// gives 4 days and the weekday of the 1st.
std::vector<std::pair<int, int>> seg_shape(const std::vector<Piece>& pieces) {
    std::vector<std::pair<int, int>> out;
    for (const auto& [first, last] : pieces)
        out.push_back({static_cast<int>((last - first).count()) + 1, weekday(first)});
    return out;
}

std::string time_off_words(const std::vector<std::string>& kinds) {
    auto has = [&](const char* k) {
        return std::find(kinds.begin(), kinds.end(), k) != kinds.end();
    };
    std::vector<std::string> paid;
    // The order of the words comes from this list, not from `kinds`, and a kind not named here is
    // passed over. All three together become "sick, vacation and holiday", the last one being
    // taken off and joined with "and".
    for (const char* k : {"sick", "vacation", "holiday"})
        if (has(k))
            paid.push_back(k);
    std::string words;
    if (paid.size() >= 2) {
        std::string last = paid.back();
        paid.pop_back();
        words = text::join(paid, ", ") + " and " + last;
    } else if (paid.size() == 1) {
        words = paid[0];
    }
    if (has("unpaid"))
        return words.empty() ? "unpaid time off" : words + " time and unpaid time off";
    return words + " time";
}

// With 60 hours and a schedule of 40 and 8, the first value is 60 * 40 / 48 = 50 and the last is
// 60 - 50 = 10. The result has as many values as the weights that were used; `pieces` sets the
// count only when equal shares are taken.
std::vector<double> split_like_schedule(double total, const std::vector<double>& schedule,
                                        const std::vector<double>& full_time, std::size_t pieces) {
    auto sum = [](const std::vector<double>& v) {
        double s = 0.0;
        for (double x : v)
            s += x;
        return s;
    };
    std::vector<double> weights = schedule;
    // Weights that sum to zero can't be divided by, so each fallback is tried only when the one
    // before it has no hours. An empty list sums to zero too.
    if (sum(weights) == 0.0)
        weights = full_time;
    if (sum(weights) == 0.0)
        weights.assign(pieces, 1.0);
    const double whole = sum(weights);
    std::vector<double> vals;
    for (double w : weights)
        vals.push_back(round2(total * w / whole));
    // Rounding each share alone can miss the total: 10 hours over three equal weights give 3.33
    // each, 9.99 in all. The last value is therefore 10 - 6.66 = 3.34. The check for an empty list
    // is needed because back() has no element to give there.
    if (!vals.empty()) {
        double others = 0.0;
        for (std::size_t i = 0; i + 1 < vals.size(); ++i)
            others += vals[i];
        vals.back() = round2(total - others);
    }
    return vals;
}

// Only the old payroll's counts carry the words for days and pieces; the new one's are bare
// numbers read in the same units.
std::string split_note(std::int64_t old_run, int old_days, int old_pieces, int new_days,
                       int new_pieces, double total) {
    return fmt::format("Payroll #{} had different workweeks ({} in {}; this one {} "
                       "in {}), so its {:.2f} hours worked were split over this period's "
                       "workweeks like the schedule. Check them.",
                       old_run, text::counted(old_days, "day"), text::counted(old_pieces, "piece"),
                       new_days, new_pieces, total);
}

std::optional<CopiedOff> source_time_off(db::Connection& conn, std::int64_t run_id,
                                         std::int64_t employee_id) {
    CopiedOff off;
    double total = 0.0;
    const auto line = conn.query_one("SELECT sick_hours, vac_hours, holiday_hours FROM pay_lines "
                                     "WHERE run_id = ? AND employee_id = ? ORDER BY id",
                                     {run_id, employee_id});
    if (line) {
        for (const auto& [column, kind] : {std::pair{"sick_hours", "sick"},
                                           {"vac_hours", "vacation"},
                                           {"holiday_hours", "holiday"}}) {
            const double h = db::number_or_zero(*line, column);
            // A kind is named only when it adds hours, so an empty `kinds` later means that the
            // total is zero as well.
            if (h > 0) {
                total += h;
                off.kinds.push_back(kind);
            }
        }
    }
    const auto applied = timeoff::applied_to_run(conn, run_id, employee_id, timeoff::UNPAID);
    if (!applied.empty()) {
        double per_week = 0.0;
        // Hours per week are needed only for requests in weeks. If the employee's row is gone they
        // stay 0 and such requests add nothing.
        if (auto emp = conn.query_one("SELECT * FROM employees WHERE id = ?", {employee_id}))
            per_week = schedule::per_week(*emp);
        double unpaid = 0.0;
        // At 40 hours a week, a request of 2 weeks adds 80 hours; an amount in any other unit is
        // taken as hours already.
        for (const auto& a : applied)
            unpaid += a.unit == "weeks" ? a.amount * per_week : a.amount;
        if (unpaid > 0) {
            total += unpaid;
            off.kinds.push_back(timeoff::UNPAID);
        }
    }
    if (off.kinds.empty())
        return std::nullopt;
    off.hours = round2(total);
    return off;
}

// The new payroll's run_inputs rows must exist before this is called, since lines are only updated
// here and never inserted.
std::optional<db::Row> copy_last_payroll(db::Connection& conn, const db::Row& company,
                                         std::int64_t run_id) {
    const auto run = get_run(conn, run_id);
    if (!run)
        return std::nullopt;
    const std::string kind = run->text("run_type");
    if (kind == "bonus")
        return std::nullopt;
    const auto old = paygroups::last_regular_run(conn, run->integer("company_id"),
                                                 paygroups::run_group(*run).value_or(0), {"final"});
    if (!old)
        return std::nullopt;
    const auto old_company_row = db::get_company(conn, old->integer("company_id"));
    if (!old_company_row)
        return std::nullopt;
    // The old period is cut and read with the company record that belongs to the old payroll, as
    // its pay frequency can differ from that of `company`. Using one record for both would put the
    // old hours into the wrong pieces.
    const db::Row old_company = paygroups::company_for_run(conn, *old, *old_company_row);
    const Company co = read_company(company), old_co = read_company(old_company);

    // The first ten characters are the date; anything stored after it, such as a time, is dropped
    // before parsing.
    const Date ps = parse_date(run->text("period_start").substr(0, 10));
    const Date pe = parse_date(run->text("period_end").substr(0, 10));
    const Date ops = parse_date(old->text("period_start").substr(0, 10));
    const Date ope = parse_date(old->text("period_end").substr(0, 10));
    const std::vector<Piece> segs = period_segments(conn, company, ps, pe);
    const std::vector<Piece> old_segs = period_segments(conn, old_company, ops, ope);
    // Hours and tips are compared separately because they are cut by different functions, so one
    // can match box for box while the other does not.
    const bool same_hours = seg_shape(segs) == seg_shape(old_segs);
    const bool same_tips = seg_shape(workweek_pieces(conn, company, ps, pe)) ==
                           seg_shape(workweek_pieces(conn, old_company, ops, ope));
    // A company without the multi layout has two hour boxes whatever its period, so a one-week
    // period still gets a second value of 0.
    const std::size_t n = co.multi() ? segs.size() : 2;
    const bool tips_on =
        company.has("feature_tips") && numbers::truthy(db::value_json(company["feature_tips"]));
    // Only these old frequencies use a second box; for others just the first figure is taken
    // below.
    const std::string old_freq = old_co.frequency();
    const bool old_two_boxes =
        old_freq == "biweekly" || old_freq == "semimonthly" || old_freq == "monthly";
    const std::int64_t old_id = old->integer("id");

    std::set<std::int64_t> on_new;
    for (const auto& r :
         conn.query("SELECT employee_id FROM run_inputs WHERE run_id = ?", {run_id}))
        on_new.insert(r.integer("employee_id"));

    // Lines left out of the old payroll are not copied from, and their employees keep what the new
    // line already holds, with no record written.
    for (const auto& line : conn.query("SELECT * FROM run_inputs WHERE run_id = ? AND "
                                       "include = 1 ORDER BY employee_id",
                                       {old_id})) {
        const std::int64_t eid = line.integer("employee_id");
        if (!on_new.count(eid))
            continue;
        const auto emp = conn.query_one("SELECT * FROM employees WHERE id = ?", {eid});
        if (!emp)
            continue;
        Copied rec;
        rec.run = old_id;
        rec.pay_date = old->text("pay_date");
        std::optional<std::vector<double>> base, pieces;
        // Salaried exempt employees skip the hours entirely, but their tips and the record are
        // still handled below.
        if (emp->text("pay_type") != "salary_exempt")
            pieces = old_hours(old_co, line, base);
        if (pieces) {
            // Drops the unused second box, so that it counts neither in the total nor in the
            // copied values.
            if (!old_two_boxes && pieces->size() > 1)
                pieces->resize(1);
            const double total = round2(sum(*pieces));
            std::vector<double> vals;
            // With equal shapes the figures go over box for box, so a week of 38.5 hours stays
            // 38.5 in the same place.
            if (same_hours) {
                vals = *pieces;
            } else {
                const Prefill pre = schedule_prefill(conn, company, *emp, ps, pe);
                std::vector<double> weights =
                    co.multi() ? pre.pieces : std::vector<double>{pre.wk1, pre.wk2};
                // With one piece in the period only the first box may weigh in; otherwise part of
                // the hours would land in a second week the period doesn't have.
                if (!co.multi() && weights.size() > segs.size())
                    weights.resize(segs.size());
                const auto [hire, term] = employed_dates(*emp);
                const std::vector<double> full_time =
                    week_pieces(conn, company, *emp, ps, pe, FULL_TIME_WEEK, hire, term);
                vals = split_like_schedule(total, weights, full_time, segs.size());
                rec.note = split_note(old_id, days_in(old_segs), static_cast<int>(old_segs.size()),
                                      days_in(segs), static_cast<int>(segs.size()), total);
            }
            // Brings the values to the number of boxes to be written, filling with zeros: a single
            // week of 40 becomes 40 and 0.
            vals.resize(n, 0.0);
            const WrittenHours w = write_values(co, vals);
            // sched_base gets the same text as sched_last, so the copied hours stand as the line's
            // pre-fill, and old_hours can start from them when this payroll is copied in turn.
            // COALESCE keeps the stored week_hours when write_values gives none.
            conn.execute("UPDATE run_inputs SET hours_wk1 = ?, hours_wk2 = ?, week_hours = "
                         "COALESCE(?, week_hours), sched_last = ?, sched_base = ? "
                         "WHERE run_id = ? AND employee_id = ?",
                         {w.hours_wk1, w.hours_wk2,
                          w.week_hours ? db::Value(*w.week_hours) : db::Value(), w.sched_last,
                          w.sched_last, run_id, eid});
            std::vector<double> recorded;
            for (double v : vals)
                recorded.push_back(round2(v));
            rec.hours = recorded;
            // Without `base` the hours are those left on the old line, which time off may have
            // lowered, so the record says how much there was. With `base` they date from before
            // the leave.
            if (!base)
                rec.off = source_time_off(conn, old_id, eid);
        }
        const double cash = db::number_or_zero(line, "tips_cash"),
                     charged = db::number_or_zero(line, "tips_charged");
        // One nonzero amount is enough to copy both, so the other can be recorded as 0.
        if (tips_on && (cash != 0.0 || charged != 0.0)) {
            rec.tips_cash = round2(cash);
            rec.tips_charged = round2(charged);
            // Tips by week fit only when the workweeks match; otherwise the totals are kept and
            // the weekly split is cleared.
            conn.execute("UPDATE run_inputs SET tips_cash = ?, tips_charged = ?, week_tips = ?, "
                         "copied = ? WHERE run_id = ? AND employee_id = ?",
                         {*rec.tips_cash, *rec.tips_charged,
                          same_tips ? line.text("week_tips") : std::string(), copied_text(rec),
                          run_id, eid});
        } else {
            conn.execute("UPDATE run_inputs SET copied = ? WHERE run_id = ? AND employee_id = ?",
                         {copied_text(rec), run_id, eid});
        }
    }
    // The old payroll is returned even when no employee was on both and no line changed.
    return old;
}

} // namespace tw::engine

/*
 * Adjusts the lines of a draft payroll for employees whose days in its period were already paid by
 * a finished payroll. Lines with nothing left to pay are taken out, hours nobody has typed over
 * are filled again for the unpaid days, and otherwise the line just gets a note. The note is both
 * the message to the user and the mark that the line was handled, so a second run leaves it alone.
 * The hours come from unpaid_prefill, which repeats the usual pre-fill on an employee record
 * narrowed to the unpaid days.
 */
#include "engine/run/paid_elsewhere_apply.hpp"

#include <algorithm>
#include <cmath>

#include "core/log.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/line/notes.hpp"
#include "engine/line/paid_elsewhere.hpp"
#include "engine/line/prefill.hpp"
#include "engine/line/proration.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::engine {
namespace {

// Hours filled in here keep two places, rounded on the binary value as the pre-fill is.
double round2(double x) {
    return rounding::half_even_on_binary(x, 2);
}

double sum(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v)
        s += x;
    return s;
}

// A stored JSON array of numbers; empty when the text is not one.
std::vector<double> number_array(const std::string& text_in) {
    if (text_in.empty())
        return {};
    try {
        const auto arr = stored_json::loads(text_in, 8);
        if (!arr.is_array())
            return {};
        std::vector<double> out;
        for (const auto& e : arr) {
            // One element that is not a number discards the whole list: the positions stand for
            // parts of the period, so skipping it would move later hours to the wrong place.
            if (!e.is_number() || e.is_boolean())
                return {};
            out.push_back(e.get<double>());
        }
        return out;
    } catch (const std::exception&) {
        return {}; // an unreadable pre-fill is no pre-fill
    }
}

// The line's pre-fill read back when the caller left it to the line: the employee's schedule
// (nothing) when the line still matches it, else the largest hours of a week in it.
std::optional<double> auto_mode(db::Connection& conn, const db::Row& company, const db::Row& emp,
                                const RunInput& inp, Date ps, Date pe) {
    // sched_base is preferred, and sched_last is read when it is empty.
    std::vector<double> base =
        number_array(inp.sched_base.empty() ? inp.sched_last : inp.sched_base);
    const Prefill pre = schedule_prefill(conn, company, emp, ps, pe);
    std::vector<double> sched =
        pre.pieces.empty() ? std::vector<double>{pre.wk1, pre.wk2} : pre.pieces;
    // The shorter list is padded with zeros, so a pre-fill of [40] equals a schedule of [40, 0].
    const std::size_t n = std::max(base.size(), sched.size());
    std::vector<double> b = base, s = sched;
    b.resize(n, 0.0);
    s.resize(n, 0.0);
    bool same = true;
    for (std::size_t i = 0; i < n; ++i)
        if (!(std::fabs(b[i] - s[i]) < 0.005))
            same = false;
    // No value tells unpaid_prefill to draw from the schedule.
    if (same)
        return std::nullopt;
    // With a pre-fill of [32, 40] against a schedule of [40, 40] the answer is 40 hours a week. An
    // empty pre-fill that differs from the schedule gives 0, which is a figure of its own and not
    // a request for the schedule.
    return base.empty() ? 0.0 : *std::max_element(base.begin(), base.end());
}

} // namespace

// Works range by range and adds the results by position, so the first range's [8, 0] and the
// second's [0, 16] give [8, 16]. The list is empty when no range overlaps the employment.
std::vector<double> unpaid_prefill(db::Connection& conn, const db::Row& company, const db::Row& emp,
                                   const db::Row& run, const std::vector<Piece>& ranges,
                                   std::optional<double> per_week) {
    const Company co = read_company(company);
    const auto [hire, term] = employed_dates(emp);
    const Date ps = parse_date(run.text("period_start").substr(0, 10));
    const Date pe = parse_date(run.text("period_end").substr(0, 10));
    std::vector<double> total;
    // The bounds are copies, so clipping them to the employment dates doesn't change the caller's
    // ranges.
    for (auto [first, last] : ranges) {
        if (hire && *hire > first)
            first = *hire;
        if (term && *term < last)
            last = *term;
        if (first > last)
            continue;
        // The pre-fill counts only the days between these two.
        db::Row limited = emp;
        // Written into a copy of the employee row, as the real hire and end dates must stay as
        // they are for the next range.
        limited.at("hire_date") = iso(first);
        limited.at("term_date") = iso(last);
        std::vector<double> vals;
        if (!per_week) {
            const Prefill pre = schedule_prefill(conn, company, limited, ps, pe);
            vals = pre.pieces.empty() ? std::vector<double>{pre.wk1, pre.wk2} : pre.pieces;
        } else {
            std::vector<double> pieces =
                week_pieces(conn, company, limited, ps, pe, *per_week, first, last);
            // Puts the pieces in the shape the line stores: one place per piece, one weekly total,
            // or two weeks. In the last case the first piece is week 1 and the rest add up to week
            // 2, so [16, 40, 8] becomes [16, 48].
            if (co.multi())
                vals = pieces;
            else if (co.frequency() == "weekly")
                vals = {sum(pieces), 0.0};
            else if (pieces.empty())
                vals = {0.0, 0.0};
            else
                vals = {pieces[0], sum(std::vector<double>(pieces.begin() + 1, pieces.end()))};
        }
        if (total.size() < vals.size())
            total.resize(vals.size(), 0.0);
        for (std::size_t i = 0; i < total.size(); ++i)
            total[i] = round2(total[i] + (i < vals.size() ? vals[i] : 0.0));
    }
    return total;
}

// Returns the notes it wrote, for the caller to show. Lines already handled, or changed by nobody
// here, add nothing to the list.
std::vector<std::string> apply_paid_elsewhere(db::Connection& conn, const db::Row& company_in,
                                              std::int64_t run_id, PrefillMode per_week) {
    // One transaction: the draft is checked under the write lock, and the notes land together.
    db::Transaction tx(conn);
    const auto run = get_run(conn, run_id);
    // Leaves without writing for a payroll that is missing, no longer a draft, a bonus run or a
    // replacement of another run.
    if (!run || run->text("status") != "draft" || db::column_text(*run, "run_type") == "bonus" ||
        !(run->is_null("replaces_run_id") || run->text("replaces_run_id").empty()))
        return {};
    // From here on the row for this run's pay group is used, not the caller's, since the pay
    // frequency decides how hours are laid out.
    const db::Row company = paygroups::company_for_run(conn, *run, company_in);
    const Company co = read_company(company);
    const Date ps = parse_date(run->text("period_start").substr(0, 10));
    const Date pe = parse_date(run->text("period_end").substr(0, 10));

    std::vector<std::string> notes;
    // Another pay group's finished payroll, or one of this group for these days (a second
    // payroll of a paid period): the schedule, the same hours and the last payroll's hours
    // never draw again the days it paid.
    for (const auto& [eid, p] : paid_in_finished(conn, *run)) {
        const auto line = conn.query_one(
            "SELECT * FROM run_inputs WHERE run_id = ? AND employee_id = ?", {run_id, eid});
        // A note already present means an earlier call dealt with this line; hours the user has
        // put in since then must not be replaced.
        if (!line || !line->text("paid_note").empty())
            continue;
        const auto emp = conn.query_one("SELECT * FROM employees WHERE id = ?", {eid});
        if (!emp)
            continue;
        const std::string head = paid_elsewhere_head(emp_name(*emp), p);
        RunInput inp;
        // Starts as false and stays so if reading the line throws, which sends unreadable hours
        // down the path that keeps them.
        bool untouched = false;
        try {
            inp = read_run_input(*line);
            untouched = prefilled_untouched(co, inp);
        } catch (const std::invalid_argument&) {
            // Unreadable hours count as typed: they are left for the user to put right.
            log_ignored("Reading the hours of a draft line");
        }
        const bool salaried = paygroups::is_salaried(*emp);
        const std::string pay_type = emp->text("pay_type");
        // Every write re-checks that the line has no note yet, so it is handled once only.
        const char* once = " WHERE run_id = ? AND employee_id = ? AND paid_note = ''";
        std::string note;
        int changed = 0;
        // No unpaid range left means the whole period is paid. The line is excluded either way,
        // but the hours and schedule marks are cleared only where nobody typed over them.
        if (p.unpaid.empty()) {
            note = paid_note(head, PaidCase::all_paid, p.unpaid, "", false);
            if (untouched)
                changed =
                    tx.execute(std::string("UPDATE run_inputs SET include = 0, "
                                           "hours_wk1 = 0, hours_wk2 = 0, week_hours = '', "
                                           "sched_base = '', sched_last = '', paid_note = ?") +
                                   once,
                               {note, run_id, eid});
            else
                changed = tx.execute(
                    std::string("UPDATE run_inputs SET include = 0, paid_note = ?") + once,
                    {note, run_id, eid});
        } else if (salaried && salary_full_partial(&company)) {
            // Tested before the exempt case, so a salaried employee of a company that pays partial
            // periods in full gets this note whatever the pay type. Neither salary case changes
            // hours.
            note = paid_note(head, PaidCase::salary_full, p.unpaid, emp->text("first_name"), true);
            changed = tx.execute(std::string("UPDATE run_inputs SET paid_note = ?") + once,
                                 {note, run_id, eid});
        } else if (pay_type == "salary_exempt") {
            note = paid_note(head, PaidCase::salary_exempt, p.unpaid, "", true);
            changed = tx.execute(std::string("UPDATE run_inputs SET paid_note = ?") + once,
                                 {note, run_id, eid});
        } else {
            std::vector<double> hours;
            if (untouched) {
                // Left empty for the schedule kind, which unpaid_prefill reads as a request for
                // the schedule.
                std::optional<double> mode;
                if (per_week.kind == PrefillMode::Kind::automatic)
                    mode = auto_mode(conn, company, *emp, inp, ps, pe);
                else if (per_week.kind == PrefillMode::Kind::same_hours)
                    mode = per_week.per_week;
                hours = unpaid_prefill(conn, company, *emp, *run, p.unpaid, mode);
            }
            // Hours are empty when the user typed their own, so those lines also get the note
            // asking for hours to be entered.
            const bool filled = sum(hours) != 0.0;
            note = paid_note(head, filled ? PaidCase::hours_filled : PaidCase::hours_to_enter,
                             p.unpaid, "", salaried);
            if (untouched) {
                // Both marks get the same text as the hours filled in, and are blank when nothing
                // was filled.
                const std::string marks = filled ? pieces_text(hours) : "";
                double wk1 = 0.0, wk2 = 0.0;
                std::string week_hours;
                // With several weeks the list goes into week_hours and its total into hours_wk1:
                // [8, 40, 16] is stored with a total of 64 and hours_wk2 at 0.
                if (co.multi()) {
                    wk1 = round2(sum(hours));
                    week_hours = pieces_text(hours);
                } else {
                    // The size tests are needed because the list is empty when the unpaid days all
                    // fall outside the employment.
                    wk1 = hours.empty() ? 0.0 : hours[0];
                    wk2 = hours.size() > 1 ? hours[1] : 0.0;
                }
                changed = tx.execute(std::string("UPDATE run_inputs SET hours_wk1 = ?, "
                                                 "hours_wk2 = ?, week_hours = ?, sched_base = ?, "
                                                 "sched_last = ?, paid_note = ?") +
                                         once,
                                     {wk1, wk2, week_hours, marks, marks, note, run_id, eid});
            } else {
                changed = tx.execute(std::string("UPDATE run_inputs SET paid_note = ?") + once,
                                     {note, run_id, eid});
            }
        }
        // A note is reported only if its update reached the row, so the user isn't told of a
        // change that didn't happen.
        if (changed == 1)
            notes.push_back(note);
    }
    tx.commit();
    return notes;
}

// A number means the same hours each week and no value means the schedule; the automatic mode
// can't be asked for through this form.
std::vector<std::string> apply_paid_elsewhere(db::Connection& conn, const db::Row& company,
                                              std::int64_t run_id, std::optional<double> per_week) {
    return apply_paid_elsewhere(conn, company, run_id,
                                per_week ? PrefillMode::same_hours(*per_week)
                                         : PrefillMode::schedule());
}

} // namespace tw::engine

/*
 * Keeps employees from being paid twice for the same days when they move between pay groups.
 * paid_in_other_groups finds the days of a draft's period that final payrolls of other groups
 * already cover, and apply_paid_elsewhere goes through the result line by line. Depending on what
 * is left unpaid and how the person is paid, it excludes the line, refills its hours through
 * unpaid_prefill, or only leaves a note. The stored paid_note also marks a line as handled, so a
 * second call passes over it. Hours changed by hand are not overwritten.
 */
#include "engine/paid_elsewhere.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/copy_last.hpp"
#include "engine/line_notes.hpp"
#include "engine/line_proration.hpp"
#include "engine/paygroups.hpp"
#include "engine/prefill.hpp"
#include "engine/run_lifecycle.hpp"
#include "store/id_lists.hpp"
#include "store/transaction.hpp"

namespace tw::engine {
namespace {

// "is" and "that day" for exactly one unpaid day, else "are" and "those days".
bool one_day(const std::vector<Piece>& unpaid) {
    // Pieces include both their ends, so equal ends mean a single day. Two separate single days
    // are two pieces and take the plural.
    return unpaid.size() == 1 && unpaid[0].first == unpaid[0].second;
}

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

// A missing or empty type counts as regular, the same reading the query in paid_in_other_groups
// applies to the other payrolls.
std::string run_type(const db::Row& run) {
    std::string t = run.has("run_type") ? db::value_text(run["run_type"]) : "";
    return t.empty() ? "regular" : t;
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
            // One entry that is not a number discards the whole array, since dropping just that
            // entry would shift the later weeks to the wrong place.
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
    // sched_base is preferred, and sched_last serves only when it is empty.
    std::vector<double> base =
        number_array(inp.sched_base.empty() ? inp.sched_last : inp.sched_base);
    const Prefill pre = schedule_prefill(conn, company, emp, ps, pe);
    std::vector<double> sched =
        pre.pieces.empty() ? std::vector<double>{pre.wk1, pre.wk2} : pre.pieces;
    const std::size_t n = std::max(base.size(), sched.size());
    std::vector<double> b = base, s = sched;
    // Missing weeks are filled with zeros so that 40 and 40, 0 compare as equal. The tolerance
    // below is half of the last place kept in pre-filled hours.
    b.resize(n, 0.0);
    s.resize(n, 0.0);
    bool same = true;
    for (std::size_t i = 0; i < n; ++i)
        if (!(std::fabs(b[i] - s[i]) < 0.005))
            same = false;
    if (same)
        return std::nullopt;
    // Example: a stored pre-fill of 32 and 40 against a schedule of 20 and 20 gives 40 hours a
    // week. An empty pre-fill gives 0.0, which means zero hours a week, whereas the empty optional
    // above means to use the schedule.
    return base.empty() ? 0.0 : *std::max_element(base.begin(), base.end());
}

} // namespace

// Three ranges read "A, B and C", and a range of one day is written as a single date. No ranges
// give an empty text.
std::string ranges_text(const std::vector<Piece>& ranges) {
    std::vector<std::string> parts;
    for (const auto& [first, last] : ranges)
        parts.push_back(first == last ? iso(first) : iso(first) + " to " + iso(last));
    if (parts.size() <= 1)
        return parts.empty() ? "" : parts[0];
    std::string last = parts.back();
    parts.pop_back();
    return text::join(parts, ", ") + " and " + last;
}

std::string paid_elsewhere_head(const std::string& name, const PaidElsewhere& p) {
    // "through" is used when the first day of this period is already paid; the date is the other
    // payroll's own end and can lie past the end of this period. Otherwise the paid days are
    // listed.
    std::string when =
        p.prefix ? "through " + iso(p.through) : "for " + ranges_text(date_ranges(p.covered));
    return fmt::format("{} was already paid {} in payroll #{} ({})", name, when, p.run_id, p.group);
}

// first_name is read only for salary_full, which is why callers pass an empty text in the other
// cases.
std::string paid_note(const std::string& head, PaidCase how, const std::vector<Piece>& unpaid,
                      const std::string& first_name, bool salaried) {
    const std::string days = ranges_text(unpaid);
    const char* verb = one_day(unpaid) ? "is" : "are";
    const char* day_words = one_day(unpaid) ? "that day" : "those days";
    switch (how) {
    case PaidCase::all_paid:
        return head + "; left out of this payroll.";
    case PaidCase::salary_full:
        return head + fmt::format("; only {} {} still to be paid, but a salary isn't split by "
                                  "days: see the warning about {}'s salary.",
                                  days, verb, first_name);
    case PaidCase::salary_exempt:
        return head + fmt::format("; only {} {} still to be paid: the salary is prorated to {}.",
                                  days, verb, day_words);
    // The two hours cases leave the switch because they share the ending below, where a salaried
    // person paid by these rules also gets the sentence on proration.
    case PaidCase::hours_filled:
    case PaidCase::hours_to_enter:
        break;
    }
    std::string note =
        head + (how == PaidCase::hours_filled
                    ? fmt::format("; only {} {} filled in.", days, verb)
                    : fmt::format("; only {} {} still to be paid: enter the hours for those days "
                                  "only.",
                                  days, verb));
    if (salaried)
        note += fmt::format(" The salary is prorated to {}.", day_words);
    return note;
}

// An empty result at either end means no limit there, whether the column is missing or its date
// cannot be read.
std::pair<std::optional<Date>, std::optional<Date>> employed_dates(const db::Row& emp) {
    auto read = [&](const char* column) -> std::optional<Date> {
        if (!emp.has(column))
            return std::nullopt;
        return dates::read_date(db::value_text(emp[column]).substr(0, 10));
    };
    return {read("hire_date"), read("term_date")};
}

PaidElsewhereList paid_in_other_groups(db::Connection& conn, const db::Row& run,
                                       const std::optional<std::vector<std::int64_t>>& emp_ids) {
    if (run_type(run) == "bonus")
        return {};
    // No list at all means everyone on the run, while an empty list means nobody. Without this
    // test the two could be confused.
    if (emp_ids && emp_ids->empty())
        return {};
    // Group 0 stands for the main group, matching the COALESCE in the query, so a run without a
    // group is compared like the others.
    const std::int64_t group = paygroups::run_group(run).value_or(0);
    const Date ps = parse_date(run.text("period_start").substr(0, 10));
    const Date pe = parse_date(run.text("period_end").substr(0, 10));
    const std::int64_t company_id = run.integer("company_id");
    const auto company = db::get_company(conn, company_id);

    // A stored '' in an id column reads as the main group, never as a group of its own.
    const std::string sql =
        "SELECT pl.employee_id AS emp_id, pl.id AS line_id, r.* FROM pay_lines pl "
        "JOIN payroll_runs r ON r.id = pl.run_id "
        "JOIN run_inputs ri ON ri.run_id = ? AND ri.employee_id = pl.employee_id "
        "WHERE r.company_id = ? AND r.status = 'final' "
        "AND COALESCE(NULLIF(r.run_type, ''), 'regular') NOT IN ('bonus', 'imported') "
        "AND COALESCE(NULLIF(r.pay_group_id, ''), 0) <> ? "
        "AND r.period_start <= ? AND r.period_end >= ? AND pl.gross > 0";
    // The order follows the placeholders: the other period's start is compared with this period's
    // end, and its end with this period's start.
    const db::Params head = {run.integer("id"), company_id, group, iso(pe), iso(ps)};
    db::Rows rows;
    if (!emp_ids) {
        rows = conn.query(sql, head);
    } else {
        // Each chunk of ids is a query of its own, so the rows have no common order until the sort
        // below.
        db::for_id_chunks(conn, sql + " AND pl.employee_id IN (%IDS%)", *emp_ids, head, {},
                          [&](db::Row& r) { rows.push_back(std::move(r)); });
    }
    // By the other payroll's period end, then its id (the line's id keeps the order fixed).
    std::stable_sort(rows.begin(), rows.end(), [](const db::Row& a, const db::Row& b) {
        return std::tuple(a.text("period_end"), a.integer("id"), a.integer("line_id")) <
               std::tuple(b.text("period_end"), b.integer("id"), b.integer("line_id"));
    });

    struct Found {
        std::set<Date> covered;
        std::optional<Date> through;
        std::int64_t run_id = 0;
        std::string group;
    };
    // The vector keeps people in the order they are first met, and the map gives their position in
    // it. It stores an index and not a pointer, because growing the vector moves its elements.
    std::vector<std::pair<std::int64_t, Found>> found;
    std::map<std::int64_t, std::size_t> where;
    paygroups::LabelCache cache;
    for (const auto& r : rows) {
        const auto os = dates::read_date(r.text("period_start").substr(0, 10));
        const auto oe = dates::read_date(r.text("period_end").substr(0, 10));
        if (!os || !oe)
            continue; // a payroll without readable dates paid no day we can name
        const std::int64_t eid = r.integer("emp_id");
        auto it = where.find(eid);
        if (it == where.end()) {
            it = where.emplace(eid, found.size()).first;
            found.push_back({eid, Found{}});
        }
        Found& f = found[it->second].second;
        // Only days inside this period count. If the other payroll ran from 2024-03-01 to
        // 2024-03-15 and this one runs from 2024-03-11 to 2024-03-24, the 11th to the 15th are
        // covered.
        for (Date d = std::max(*os, ps); d <= std::min(*oe, pe); d += std::chrono::days{1})
            f.covered.insert(d);
        // Days add up over all the other payrolls, but the note names just one: the one ending
        // last, and on a tie the one with the higher id, since it comes later in the sort.
        if (!f.through || *oe >= *f.through) {
            f.through = *oe;
            f.run_id = r.integer("id");
            std::string label = company ? paygroups::run_label(conn, *company, r, cache) : "";
            if (label.empty() && company)
                label = paygroups::group_name(conn, *company, paygroups::run_group(r).value_or(0));
            f.group = label;
        }
    }

    PaidElsewhereList out;
    for (auto& [eid, f] : found) {
        if (f.covered.empty())
            continue;
        PaidElsewhere p;
        std::vector<Date> open;
        // In the example of 2024-03-11 to 2024-03-24 with five days covered, the 16th to the 24th
        // remain as one unpaid range. A fully covered period leaves no range, which the caller
        // takes as all paid.
        for (Date d = ps; d <= pe; d += std::chrono::days{1})
            if (!f.covered.count(d))
                open.push_back(d);
        p.unpaid = date_ranges(open);
        p.prefix = f.covered.count(ps) > 0;
        p.covered.assign(f.covered.begin(), f.covered.end());
        // The date is present here, because an entry is created and given its date in the same
        // pass of the loop above.
        p.through = *f.through;
        p.run_id = f.run_id;
        p.group = f.group;
        out.push_back({eid, std::move(p)});
    }
    return out;
}

// Hours are worked out for each unpaid range over the full period and added up by position, so
// week 1 stays week 1 whichever days are open. The result is empty when no range falls within the
// employment dates; per_week left empty follows the schedule.
std::vector<double> unpaid_prefill(db::Connection& conn, const db::Row& company, const db::Row& emp,
                                   const db::Row& run, const std::vector<Piece>& ranges,
                                   std::optional<double> per_week) {
    const Company co = read_company(company);
    const auto [hire, term] = employed_dates(emp);
    const Date ps = parse_date(run.text("period_start").substr(0, 10));
    const Date pe = parse_date(run.text("period_end").substr(0, 10));
    std::vector<double> total;
    for (auto [first, last] : ranges) {
        // The range is first cut to the employment dates, because the copy below replaces those
        // dates and would otherwise give hours to days before hiring or after leaving.
        if (hire && *hire > first)
            first = *hire;
        if (term && *term < last)
            last = *term;
        if (first > last)
            continue;
        // The pre-fill counts only the days between these two.
        db::Row limited = emp;
        limited.at("hire_date") = iso(first);
        limited.at("term_date") = iso(last);
        std::vector<double> vals;
        if (!per_week) {
            const Prefill pre = schedule_prefill(conn, company, limited, ps, pe);
            vals = pre.pieces.empty() ? std::vector<double>{pre.wk1, pre.wk2} : pre.pieces;
        } else {
            std::vector<double> pieces =
                week_pieces(conn, company, limited, ps, pe, *per_week, first, last);
            // The values must have the shape the draft line stores: one figure per piece for a
            // multi company, otherwise two weeks. A weekly payroll puts everything in the first;
            // the others keep the first piece and add the rest together, so 8, 40 and 32 become 8
            // and 72.
            if (co.multi())
                vals = pieces;
            else if (co.frequency() == "weekly")
                vals = {sum(pieces), 0.0};
            else if (pieces.empty())
                vals = {0.0, 0.0};
            else
                vals = {pieces[0], sum(std::vector<double>(pieces.begin() + 1, pieces.end()))};
        }
        // The total grows to the longest result so far, and shorter ones count as zero in the
        // places they lack.
        if (total.size() < vals.size())
            total.resize(vals.size(), 0.0);
        for (std::size_t i = 0; i < total.size(); ++i)
            total[i] = round2(total[i] + (i < vals.size() ? vals[i] : 0.0));
    }
    return total;
}

// Returns the notes newly written by this call, so a repeated call returns nothing for lines
// already handled. A run that is not a draft, is a bonus run or replaces another run is left as it
// is.
std::vector<std::string> apply_paid_elsewhere(db::Connection& conn, const db::Row& company_in,
                                              std::int64_t run_id, PrefillMode per_week) {
    // One transaction: the draft is checked under the write lock, and the notes land together.
    db::Transaction tx(conn);
    const auto run = get_run(conn, run_id);
    if (!run || run->text("status") != "draft" || run_type(*run) == "bonus" ||
        !(run->is_null("replaces_run_id") || run->text("replaces_run_id").empty()))
        return {};
    // From here on the company row is the one fitted to this run, because pay frequency and salary
    // rules are read from it.
    const db::Row company = paygroups::company_for_run(conn, *run, company_in);
    const Company co = read_company(company);
    const Date ps = parse_date(run->text("period_start").substr(0, 10));
    const Date pe = parse_date(run->text("period_end").substr(0, 10));

    std::vector<std::string> notes;
    for (const auto& [eid, p] : paid_in_other_groups(conn, *run)) {
        const auto line = conn.query_one(
            "SELECT * FROM run_inputs WHERE run_id = ? AND employee_id = ?", {run_id, eid});
        // A line with a note was handled before; filling it again could overwrite hours entered
        // since.
        if (!line || !line->text("paid_note").empty())
            continue;
        const auto emp = conn.query_one("SELECT * FROM employees WHERE id = ?", {eid});
        if (!emp)
            continue;
        const std::string head = paid_elsewhere_head(emp_name(*emp), p);
        RunInput inp;
        // This stays false if reading fails, so hours that cannot be read are treated like typed
        // ones and kept.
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
        // With no day left to pay, the line is excluded either way. Pre-filled hours and their
        // schedule marks are cleared as well, but typed hours stay on the line.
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
                // Left empty, the mode means to follow the schedule; a number means that many
                // hours a week.
                std::optional<double> mode;
                if (per_week.kind == PrefillMode::Kind::automatic)
                    mode = auto_mode(conn, company, *emp, inp, ps, pe);
                else if (per_week.kind == PrefillMode::Kind::same_hours)
                    mode = per_week.per_week;
                hours = unpaid_prefill(conn, company, *emp, *run, p.unpaid, mode);
            }
            // A line with typed hours has no computed hours here, so its note asks the user to
            // enter them. The same happens when the schedule gives zero for the open days.
            const bool filled = sum(hours) != 0.0;
            note = paid_note(head, filled ? PaidCase::hours_filled : PaidCase::hours_to_enter,
                             p.unpaid, "", salaried);
            if (untouched) {
                // The marks record the new hours as the pre-fill, replacing those for the whole
                // period, so later comparisons start from the reduced figures. With nothing filled
                // in they are blank.
                const std::string marks = filled ? pieces_text(hours) : "";
                double wk1 = 0.0, wk2 = 0.0;
                std::string week_hours;
                // A multi company keeps the figures per piece in week_hours and their total in
                // hours_wk1: 24, 40 and 16 are stored with a total of 80. Otherwise the two week
                // columns hold the hours and week_hours is blank.
                if (co.multi()) {
                    wk1 = round2(sum(hours));
                    week_hours = pieces_text(hours);
                } else {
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
        // A note is reported only if its update changed the line; when the condition on paid_note
        // matched no row, the text was not stored.
        if (changed == 1)
            notes.push_back(note);
    }
    tx.commit();
    return notes;
}

// A given number means the same hours each week, even when it is 0, and no number means the
// schedule. The automatic mode can be asked for only through the other overload.
std::vector<std::string> apply_paid_elsewhere(db::Connection& conn, const db::Row& company,
                                              std::int64_t run_id, std::optional<double> per_week) {
    return apply_paid_elsewhere(conn, company, run_id,
                                per_week ? PrefillMode::same_hours(*per_week)
                                         : PrefillMode::schedule());
}

} // namespace tw::engine

/*
 * Finds which days of a payroll's period other finished payrolls have already paid to its
 * employees, and words the notes about it. paid_in does the finding: one query for overlapping
 * paid lines, a set of covered days for each employee, then the remaining days as ranges. The two
 * public lookups differ only in whether payrolls of the run's own pay group count. The text
 * functions turn such a result into a head naming the other payroll and a note saying what is
 * still to be paid.
 */
#include "engine/line/paid_elsewhere.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/line/prefill.hpp"
#include "store/id_lists.hpp"

namespace tw::engine {
namespace {

// "is" and "that day" for exactly one unpaid day, else "are" and "those days".
bool one_day(const std::vector<Piece>& unpaid) {
    // Two separate single days are two pieces and so take the plural.
    return unpaid.size() == 1 && unpaid[0].first == unpaid[0].second;
}

// A missing or blank type counts as regular, the same reading the query below gives the other
// payrolls.
std::string run_type(const db::Row& run) {
    std::string t = run.has("run_type") ? db::value_text(run["run_type"]) : "";
    return t.empty() ? "regular" : t;
}

} // namespace

std::string ranges_text(const std::vector<Piece>& ranges) {
    std::vector<std::string> parts;
    // A single day is written once, a longer range with both ends: "2025-03-01 to 2025-03-03,
    // 2025-03-05 and 2025-03-08".
    for (const auto& [first, last] : ranges)
        parts.push_back(first == last ? iso(first) : iso(first) + " to " + iso(last));
    if (parts.size() <= 1)
        return parts.empty() ? "" : parts[0];
    std::string last = parts.back();
    parts.pop_back();
    return text::join(parts, ", ") + " and " + last;
}

std::string paid_elsewhere_head(const std::string& name, const PaidElsewhere& p) {
    // through is the other payroll's own period end, not clipped, so it can be later than the end
    // of this period. When the first day of this period isn't covered, the covered days are
    // spelled out instead.
    std::string when =
        p.prefix ? "through " + iso(p.through) : "for " + ranges_text(date_ranges(p.covered));
    return fmt::format("{} was already paid {} in payroll #{} ({})", name, when, p.run_id, p.group);
}

std::string paid_note(const std::string& head, PaidCase how, const std::vector<Piece>& unpaid,
                      const std::string& first_name, bool salaried) {
    const std::string days = ranges_text(unpaid);
    const char* verb = one_day(unpaid) ? "is" : "are";
    const char* day_words = one_day(unpaid) ? "that day" : "those days";
    // The first three cases return a finished note. The two hours cases leave the switch, because
    // their note may still get the salary sentence at the end.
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

std::pair<std::optional<Date>, std::optional<Date>> employed_dates(const db::Row& emp) {
    // Gives nothing for a missing column; the cut to ten characters drops a time stored after the
    // date.
    auto read = [&](const char* column) -> std::optional<Date> {
        if (!emp.has(column))
            return std::nullopt;
        return dates::read_date(db::value_text(emp[column]).substr(0, 10));
    };
    return {read("hire_date"), read("term_date")};
}

namespace {

// The days of `run`'s period finished regular payrolls paid its employees: those of other pay
// groups, or also those of its own (`own_group`).
PaidElsewhereList paid_in(db::Connection& conn, const db::Row& run,
                          const std::optional<std::vector<std::int64_t>>& emp_ids, bool own_group) {
    // A bonus payroll pays no days of a period, so nothing can overlap it; the query leaves bonus
    // payrolls out on the other side too.
    if (run_type(run) == "bonus")
        return {};
    // An empty list asks about nobody, while no list at all asks about everyone in the run.
    // Without this return the two could be confused.
    if (emp_ids && emp_ids->empty())
        return {};
    // No group becomes 0, matching the COALESCE in the query, so two payrolls without a group
    // count as the same group.
    const std::int64_t group = paygroups::run_group(run).value_or(0);
    const Date ps = parse_date(run.text("period_start").substr(0, 10));
    const Date pe = parse_date(run.text("period_end").substr(0, 10));
    const std::int64_t company_id = run.integer("company_id");

    // A stored '' in an id column reads as the main group, never as a group of its own.
    const std::string sql =
        "SELECT pl.employee_id AS emp_id, pl.id AS line_id, r.* FROM pay_lines pl "
        "JOIN payroll_runs r ON r.id = pl.run_id "
        "JOIN run_inputs ri ON ri.run_id = ? AND ri.employee_id = pl.employee_id "
        "WHERE r.company_id = ? AND r.status = 'final' "
        "AND COALESCE(NULLIF(r.run_type, ''), 'regular') NOT IN ('bonus', 'imported') "
        "AND (COALESCE(NULLIF(r.pay_group_id, ''), 0) <> ? OR (? AND r.id <> ?)) "
        "AND r.period_start <= ? AND r.period_end >= ? AND pl.gross > 0";
    // The values follow the question marks in order: the run for run_inputs, the company, the
    // group, the own-group switch, the run to leave out, then period end before period start. Two
    // periods overlap when the other starts by this end and ends no earlier than this start. The
    // run_inputs join keeps only employees who are in this run.
    const db::Params head = {run.integer("id"), company_id, group,  own_group ? 1 : 0,
                             run.integer("id"), iso(pe),    iso(ps)};
    db::Rows rows;
    if (!emp_ids) {
        rows = conn.query(sql, head);
    } else {
        // Rows arrive chunk by chunk, so an ORDER BY in the query would hold only within a chunk;
        // the sort below puts them all in order.
        db::for_id_chunks(conn, sql + " AND pl.employee_id IN (%IDS%)", *emp_ids, head, {},
                          [&](db::Row& r) { rows.push_back(std::move(r)); });
    }
    // The company names the other payrolls' groups: read only when there are any.
    const std::optional<db::Row> company =
        rows.empty() ? std::nullopt : employer::stored_company(conn, company_id);
    // By the other payroll's period end, then its id (the line's id keeps the order fixed).
    std::stable_sort(rows.begin(), rows.end(), [](const db::Row& a, const db::Row& b) {
        // The order matters for the result: on equal period ends, the later row in this order is
        // the payroll the note names.
        return std::tuple(a.text("period_end"), a.integer("id"), a.integer("line_id")) <
               std::tuple(b.text("period_end"), b.integer("id"), b.integer("line_id"));
    });

    struct Found {
        std::set<Date> covered;
        std::optional<Date> through;
        std::int64_t run_id = 0;
        std::string group;
    };
    // The vector keeps employees in the order they are first met, and where maps an employee id to
    // its index. Indexes stay valid as the vector grows; stored references would not.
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
        // Clipped to this period: for the 1st to the 14th, a payroll of the 10th to the 20th
        // covers the 10th to the 14th. The set counts a day once even when several payrolls paid
        // it.
        for (Date d = std::max(*os, ps); d <= std::min(*oe, pe); d += std::chrono::days{1})
            f.covered.insert(d);
        // Days add up over all the payrolls found, but only the one with the latest period end is
        // named.
        if (!f.through || *oe >= *f.through) {
            f.through = *oe;
            f.run_id = r.integer("id");
            // The group's name serves when the run has no label; without a stored company the text
            // stays empty.
            std::string label = company ? paygroups::run_label(conn, *company, r, cache) : "";
            if (label.empty() && company)
                label = paygroups::group_name(conn, *company, paygroups::run_group(r).value_or(0));
            f.group = label;
        }
    }

    PaidElsewhereList out;
    for (auto& [eid, f] : found) {
        // Happens when a stored period ends before it starts: no day was covered, so there is
        // nothing to report.
        if (f.covered.empty())
            continue;
        PaidElsewhere p;
        // The gaps in the period, in date order. For the 1st to the 14th with the 1st to the 5th
        // covered, unpaid becomes the 6th to the 14th and prefix is true. With every day covered,
        // unpaid is empty.
        std::vector<Date> open;
        for (Date d = ps; d <= pe; d += std::chrono::days{1})
            if (!f.covered.count(d))
                open.push_back(d);
        p.unpaid = date_ranges(open);
        p.prefix = f.covered.count(ps) > 0;
        p.covered.assign(f.covered.begin(), f.covered.end());
        p.through = *f.through;
        p.run_id = f.run_id;
        p.group = f.group;
        out.push_back({eid, std::move(p)});
    }
    return out;
}

} // namespace

// The run itself can't turn up, since it belongs to its own group.
PaidElsewhereList paid_in_other_groups(db::Connection& conn, const db::Row& run,
                                       const std::optional<std::vector<std::int64_t>>& emp_ids) {
    return paid_in(conn, run, emp_ids, false);
}

// Adds finished payrolls of the same group, with this run excluded by its id so that it never
// counts as having paid its own days.
PaidElsewhereList paid_in_finished(db::Connection& conn, const db::Row& run,
                                   const std::optional<std::vector<std::int64_t>>& emp_ids) {
    return paid_in(conn, run, emp_ids, true);
}

} // namespace tw::engine

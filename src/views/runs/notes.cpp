/*
 * Gathers, from the stored payroll rows, what the payroll page must warn about: values still
 * standing from a copy, days another pay group already paid, and money the replaced payroll
 * already gave out. The first three public functions answer only for drafts and return empty
 * results otherwise. original_paid collects the replaced payroll's totals, bank files and checks,
 * and given_out_of narrows that record down to what left the office. Nothing is written, so each
 * can be called again on any page load.
 */
#include "views/runs/notes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/rounding.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/line/paid_elsewhere.hpp"
#include "engine/line/prefill.hpp"
#include "engine/line/proration.hpp"
#include "engine/run/copy_last.hpp"
#include "output/ach/bank_files.hpp"
#include "store/row_numbers.hpp"

namespace tw::views::runs {

namespace {

std::string full_name(const db::Row& row) {
    return db::column_text(row, "first_name") + " " + db::column_text(row, "last_name");
}

bool is_draft(const db::Row& run) {
    return db::column_text(run, "status") == "draft";
}

// An empty type counts as regular, as the COALESCE in the query of paid_elsewhere also has it; the
// two must agree.
std::string run_type(const db::Row& run) {
    const std::string t = db::column_text(run, "run_type");
    return t.empty() ? "regular" : t;
}

// A record with every field at its default says nothing was copied. copied_view treats it as no
// record, so it can't start a summary.
bool nothing_copied(const engine::Copied& c) {
    return c.run == 0 && c.pay_date.empty() && !c.note && !c.hours && !c.off && !c.tips_cash &&
           !c.tips_charged;
}

} // namespace

// Goes through the lines in the order given, which is also the order of the names in the summary.
// A line keeps its entry even when every box was changed since, with its marks then all false.
std::pair<std::map<std::int64_t, CopiedMarks>, std::optional<CopiedSummary>>
copied_view(const db::Row& company, const db::Row& run, const db::Rows& inputs) {
    std::map<std::int64_t, CopiedMarks> tags;
    std::optional<CopiedSummary> summary;
    if (!is_draft(run))
        return {tags, summary};
    for (const auto& inp : inputs) {
        auto c = engine::copied_info(inp);
        if (!c || nothing_copied(*c))
            continue;
        // The first line with a copied record supplies the payroll number and pay date for the
        // whole summary; later lines only add names.
        if (!summary)
            summary = CopiedSummary{c->run, c->pay_date, {}, {}, {}};
        CopiedMarks marks;
        const std::string name = full_name(inp);
        // Being copied isn't enough: the hours must also be untouched since, or a line the user
        // has already corrected would still be listed.
        if (c->hours && engine::prefilled_untouched(company, inp)) {
            marks.hours = true;
            summary->hours.push_back(name);
        }
        // A tips box still holds the copied tips while it is within half a cent of them.
        auto still = [&](const std::optional<double>& copied, const char* box) {
            // A copied zero is never marked, or each empty tips box would count as copied. With
            // 25.00 copied, a box of 25.00 is marked and one of 25.01 isn't.
            return copied && *copied != 0.0 &&
                   std::fabs(db::number_or_zero(inp, box) - *copied) < 0.005;
        };
        marks.tips_cash = still(c->tips_cash, "tips_cash");
        marks.tips_charged = still(c->tips_charged, "tips_charged");
        // One name per employee, even when both tips boxes still hold copied amounts.
        if (marks.tips_cash || marks.tips_charged)
            summary->tips.push_back(name);
        if (c->note && !c->note->empty()) {
            marks.note = *c->note;
            summary->notes.push_back(name + ": " + *c->note);
        }
        tags[inp.integer("employee_id")] = marks;
    }
    return {tags, summary};
}

// Works in two passes: first a warning for each overlapping finished payroll, then the removal of
// employees whose line was already dealt with. Bonus payrolls are left out on both sides.
std::map<std::int64_t, std::vector<std::string>>
paid_elsewhere(db::Connection& conn, const db::Row& company, const db::Row& run) {
    std::map<std::int64_t, std::vector<std::string>> out;
    if (!is_draft(run) || run_type(run) == "bonus")
        return out;
    const std::int64_t run_id = run.integer("id");
    // No group becomes 0, the value the query gives a payroll without one, so two payrolls without
    // a group count as the same group and don't warn about each other.
    const std::int64_t group = paygroups::run_group(run).value_or(0);
    const std::string ps = db::column_text(run, "period_start");
    const std::string pe = db::column_text(run, "period_end");
    // Two periods share a day when each starts no later than the other ends, hence the end bound
    // before the start in the parameters. A draft for the 9th to the 22nd meets a payroll for the
    // 1st to the 15th. The dates compare as text, which works because ISO order is date order.
    // Only ticked employees with gross pay on the other payroll are wanted.
    const db::Rows rows = conn.query(
        "SELECT pl.employee_id, e.first_name, e.last_name, r.id, r.period_start, r.period_end, "
        "r.pay_group_id, r.run_type FROM pay_lines pl "
        "JOIN payroll_runs r ON r.id = pl.run_id "
        "JOIN run_inputs ri ON ri.run_id = ? AND ri.employee_id = pl.employee_id "
        "JOIN employees e ON e.id = pl.employee_id "
        "WHERE r.company_id = ? AND r.status = 'final' "
        "AND COALESCE(NULLIF(r.run_type, ''), 'regular') NOT IN ('bonus', 'imported') "
        "AND COALESCE(NULLIF(r.pay_group_id, ''), 0) <> ? "
        "AND r.period_start <= ? AND r.period_end >= ? AND ri.include = 1 AND pl.gross > 0 "
        "ORDER BY e.last_name, e.first_name, r.period_start",
        {run_id, company.integer("id"), group, pe, ps});
    paygroups::LabelCache names;
    for (const auto& r : rows) {
        // The shared days run from the later start to the earlier end: in the case of the 9th to
        // 22nd and 1st to 15th, the 9th to the 15th. A single shared day is written once.
        const std::string from = std::max(ps, r.text("period_start"));
        const std::string to = std::min(pe, r.text("period_end"));
        const std::string days = from == to ? from : from + " to " + to;
        std::string label = paygroups::run_label(conn, company, r, names);
        if (label.empty())
            label = paygroups::group_name(
                conn, company, static_cast<std::int64_t>(db::number_or_zero(r, "pay_group_id")));
        out[r.integer("employee_id")].push_back(fmt::format(
            "{} was already paid for {} in payroll #{} ({}). Untick Pay? or adjust hours to avoid "
            "paying twice.",
            full_name(r), days, r.integer("id"), label));
    }
    if (out.empty())
        return out;

    // Lines the program already handled keep quiet: their note says what was done.
    const db::Rows inputs =
        conn.query("SELECT ri.*, e.pay_type FROM run_inputs ri JOIN employees e "
                   "ON e.id = ri.employee_id WHERE ri.run_id = ?",
                   {run_id});
    const bool full_partial = engine::salary_full_partial(&company);
    for (const auto& inp : inputs) {
        auto it = out.find(inp.integer("employee_id"));
        if (it == out.end())
            continue;
        const std::string note = db::column_text(inp, "paid_note");
        // No note means nothing was done for the line. A note of being left out, on an employee
        // the query found ticked, means they were put back in, so the warning must stay.
        if (note.empty() || note.find("left out of this payroll") != std::string::npos)
            continue;
        const bool handled = db::column_text(inp, "pay_type") == "salary_exempt" ||
                             (paygroups::is_salaried(inp) && full_partial) ||
                             engine::prefilled_untouched(company, inp);
        // Drops all of the employee's warnings at once, however many payrolls they came from.
        if (handled)
            out.erase(it);
    }
    return out;
}

// The two results are independent: the notes are read for any draft, the salaried list only when
// it isn't a bonus payroll.
std::pair<std::map<std::int64_t, std::string>, std::vector<SalaryPaid>>
paid_notes(db::Connection& conn, const db::Row& company, const db::Row& run) {
    std::map<std::int64_t, std::string> notes;
    std::vector<SalaryPaid> salaried;
    if (!is_draft(run))
        return {notes, salaried};
    const std::int64_t run_id = run.integer("id");
    for (const auto& r :
         conn.query("SELECT employee_id, paid_note FROM run_inputs WHERE run_id = ? "
                    "AND COALESCE(paid_note, '') <> ''",
                    {run_id}))
        notes[r.integer("employee_id")] = r.text("paid_note");
    if (run_type(run) == "bonus")
        return {notes, salaried};

    const engine::PaidElsewhereList paid = engine::paid_in_other_groups(conn, run);
    if (paid.empty())
        return {notes, salaried};
    const bool full_partial = engine::salary_full_partial(&company);
    const db::Rows emps = conn.query("SELECT e.*, ri.salary_full_ok FROM run_inputs ri "
                                     "JOIN employees e ON e.id = ri.employee_id "
                                     "WHERE ri.run_id = ? AND ri.include = 1 "
                                     "ORDER BY e.last_name, e.first_name",
                                     {run_id});
    // Driven by the employees and not by the paid list, so the result keeps the query's order by
    // name.
    for (const auto& e : emps) {
        const std::int64_t id = e.integer("id");
        auto p =
            std::find_if(paid.begin(), paid.end(), [&](const auto& x) { return x.first == id; });
        if (p == paid.end() || !paygroups::is_salaried(e))
            continue;
        // Full salary goes out either by the company's setting or because this line was approved
        // for it; with neither, there is nothing to warn about.
        if (!full_partial && db::number_or_zero(e, "salary_full_ok") == 0.0)
            continue;
        const std::string name = full_name(e);
        salaried.push_back({id, name, engine::paid_elsewhere_head(name, p->second)});
    }
    return {notes, salaried};
}

// Follows replaces_run_id one step back, and treats null, 0, a missing payroll and one of another
// company alike as no original. Files and checks are listed whatever their state; given_out_of
// does the choosing.
std::optional<OriginalPaid> original_paid(db::Connection& conn, const db::Row& company,
                                          const db::Row& run) {
    if (run.is_null("replaces_run_id"))
        return std::nullopt;
    const std::int64_t orig_id = run.integer("replaces_run_id");
    if (orig_id == 0)
        return std::nullopt;
    auto orig = conn.query_one(
        "SELECT id, company_id, status, pay_date FROM payroll_runs WHERE id = ?", {orig_id});
    if (!orig || orig->integer("company_id") != company.integer("id"))
        return std::nullopt;
    OriginalPaid o;
    o.id = orig_id;
    o.status = db::column_text(*orig, "status");
    o.pay_date = db::column_text(*orig, "pay_date");
    // A sum without grouping always gives one row, and COALESCE makes it 0 for a payroll without
    // lines, so the result can be read without a test.
    auto sums = conn.query_one("SELECT COALESCE(SUM(net), 0) AS net, COALESCE(SUM(dd_amount), 0) "
                               "AS dd FROM pay_lines WHERE run_id = ?",
                               {orig_id});
    o.net = rounding::r2(db::number_or_zero(*sums, "net"));
    o.dd = rounding::r2(db::number_or_zero(*sums, "dd"));
    // A file with no kind counts as a payroll file. Superseded ones are kept and flagged, because
    // they may have been sent before.
    for (const auto& f :
         conn.query(std::string("SELECT file_name, entry_count, total_credit, created_at, ") +
                        services::SUPERSEDED_COLUMN +
                        " FROM ach_files WHERE run_id = ? AND COALESCE(NULLIF(kind, ''), "
                        "'payroll') = 'payroll' ORDER BY id",
                    {orig_id}))
        o.ach.push_back({db::column_text(f, "file_name"), f.integer("entry_count"),
                         db::number_or_zero(f, "total_credit"), db::column_text(f, "created_at"),
                         db::number_or_zero(f, "superseded") != 0});
    for (const auto& c :
         conn.query("SELECT check_number, payee, amount, status, handwritten, "
                    "print_count FROM checks WHERE run_id = ? ORDER BY check_number",
                    {orig_id}))
        o.checks.push_back({c.integer("check_number"), db::column_text(c, "payee"),
                            db::number_or_zero(c, "amount"), db::column_text(c, "status"),
                            db::number_or_zero(c, "handwritten") != 0.0,
                            db::number_or_zero(c, "print_count") > 0.0});
    return o;
}

// Any bank file, superseded or not, counts the whole direct-deposit sum as given out. With
// deposits of 1,800, one file, a printed check of 400 and an unprinted one of 250, the answer is
// 1,800 deposited and one check of 400.
std::optional<OriginalGiven> given_out_of(const OriginalPaid& o) {
    OriginalGiven given{o.id, o.ach.empty() ? 0.0 : o.dd, 0, 0.0};
    // Void checks still count, since voiding the payroll doesn't bring the paper back; only
    // deleted ones are passed over.
    for (const auto& c : o.checks)
        if (c.status != "deleted" && (c.handwritten || c.printed)) {
            ++given.checks;
            given.check_amount += c.amount;
        }
    if (given.deposits > 0.0 || given.checks > 0)
        return given;
    return std::nullopt;
}

} // namespace tw::views::runs

/*
 * Moves Timesheet days into payrolls and reads back the hours finished payrolls paid. The
 * functions that fill or check a payroll first turn it into a row and a period through one shared
 * helper, which tests its status and gathers the days already paid; the timesheet module then
 * works from that pair. Draft updates test the status inside the transaction that writes. The two
 * finalizing functions do nothing unless the payroll's status is already "finalizing", so the
 * claim has to come before them.
 */
#include "engine/run/timesheet.hpp"

#include <algorithm>
#include <numeric>
#include <optional>

#include "core/rounding.hpp"
#include "engine/base/facts.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/line/notes.hpp"
#include "engine/line/paid_elsewhere.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "timekeeping/timesheet/drafts.hpp"
#include "timekeeping/timesheet/timesheet.hpp"
#include "timekeeping/workweeks/split.hpp"

namespace tw::engine {
namespace {

struct DraftPeriod {
    db::Row run;
    timesheet::Period period;
};

// The payroll and its period cut the way its hours are typed; nothing when the payroll is not a
// draft (or claimed) regular payroll.
std::optional<DraftPeriod> draft_period(db::Connection& conn, const db::Row& company,
                                        std::int64_t run_id, timesheet::Holding holding) {
    auto run = get_run(conn, run_id);
    // The two holdings accept different statuses, so a draft update that arrives after the claim
    // gets nothing here, and so does a claimed call on a payroll still in draft.
    if (!run ||
        run->text("status") != (holding == timesheet::Holding::claimed ? "finalizing" : "draft"))
        return std::nullopt;
    const std::string type = run->text("run_type");
    if (!type.empty() && type != "regular")
        return std::nullopt;
    // The frequency and the cuts come from this record, as the payroll's group has it, while the
    // company id below is taken from the caller's record.
    const db::Row co = paygroups::company_for_run(conn, *run, company);
    const Date ps = parse_date(run->text("period_start").substr(0, 10));
    const Date pe = parse_date(run->text("period_end").substr(0, 10));
    // The last member, the days paid elsewhere, starts empty and is filled from two sources below,
    // both adding to the same entry for an employee. If it is still empty afterwards,
    // timesheet_paid_twice can stop early.
    timesheet::Period period{company.integer("id"),
                             ps,
                             pe,
                             read_company(co).frequency(),
                             period_segments(conn, co, ps, pe),
                             {}};
    // Days another pay group's finished payroll paid (an employee who moved groups) are not
    // taken from the Timesheet again.
    for (const auto& [emp_id, paid] : paid_in_other_groups(conn, *run))
        for (const Date d : paid.covered)
            period.paid_elsewhere[emp_id].insert(iso(d));
    // Nor days a finished check of the company paid (a second payroll of the same period).
    for (auto& [emp_id, days] : timeclock::days_paid(conn, company.integer("id"), run_id, ps, pe))
        period.paid_elsewhere[emp_id].merge(days);
    // The row is moved out only here because the lookups above still read it.
    return DraftPeriod{*std::move(run), std::move(period)};
}

// Runs inside the caller's transaction, so the status read here still holds at the writes.
// Nothing when the payroll is not a draft regular payroll.
std::optional<std::vector<std::int64_t>>
into_draft(db::Connection& conn, const db::Row& company, std::int64_t run_id,
           timesheet::Holding holding = timesheet::Holding::draft) {
    auto dp = draft_period(conn, company, run_id, holding);
    // No value means the payroll was not eligible; an empty list means it was, but no line uses
    // the Timesheet. apply_timesheet_to_drafts relies on that difference.
    if (!dp)
        return std::nullopt;
    return timesheet::apply_to_run(conn, dp->run, dp->period, holding);
}

} // namespace

TimesheetApplied timesheet_into_draft(db::Connection& conn, const db::Row& company,
                                      std::int64_t run_id) {
    // Mostly the boxes already hold the Timesheet (a page shown again): read, and answer
    // without waiting for the write lock. Otherwise read again under it and write.
    const auto seen = draft_period(conn, company, run_id, timesheet::Holding::draft);
    if (seen)
        if (auto used = timesheet::applied_already(conn, seen->run, seen->period))
            return {*std::move(used), false};
    db::Transaction tx(conn);
    TimesheetApplied out;
    // If the payroll stopped being a draft since the first read, this gives nothing and the answer
    // stays empty and unchanged.
    if (auto dp = draft_period(conn, company, run_id, timesheet::Holding::draft)) {
        // A draft that needed the Timesheet a moment ago has changed boxes now, whoever wrote
        // them; one that just became a draft again is compared afresh.
        std::optional<std::vector<std::int64_t>> already;
        // When the first read found a draft, `already` stays empty and the code goes straight to
        // the write, reporting a change.
        if (!seen)
            already = timesheet::applied_already(conn, dp->run, dp->period);
        if (already) {
            out.used = *std::move(already);
        } else {
            out.used = timesheet::apply_to_run(conn, dp->run, dp->period);
            out.changed = true;
        }
    }
    tx.commit();
    return out;
}

std::vector<std::int64_t> timesheet_into_drafts(db::Connection& conn) {
    std::vector<std::int64_t> changed;
    // An old row whose type was stored as '' is a regular payroll too.
    const db::Rows drafts =
        conn.query("SELECT id, company_id FROM payroll_runs WHERE status='draft' AND "
                   "COALESCE(NULLIF(run_type,''),'regular')='regular' ORDER BY pay_date, id");
    // Holds the last company looked up. Drafts come by pay date, so companies can alternate:
    // drafts of companies 1, 1, 2, 1 take three lookups.
    std::optional<db::Row> company;
    for (const auto& draft : drafts) {
        const std::int64_t company_id = draft.integer("company_id");
        if (!company || company->integer("id") != company_id)
            company = db::get_company(conn, company_id);
        // The draft of a company that can't be found is skipped, and the rest are still brought up
        // to date.
        if (!company)
            continue;
        const std::int64_t id = draft.integer("id");
        if (timesheet_into_draft(conn, *company, id).changed)
            changed.push_back(id);
    }
    return changed;
}

std::vector<std::int64_t> apply_timesheet(db::Connection& conn, const db::Row& company,
                                          std::int64_t run_id) {
    return timesheet_into_draft(conn, company, run_id).used;
}

void apply_timesheet_claimed(db::Connection& conn, std::int64_t run_id) {
    // This read only serves to find the company; the status is tested inside the transaction by
    // into_draft, whose answer is not needed here.
    auto run = get_run(conn, run_id);
    if (!run)
        return;
    auto company = db::get_company(conn, run->integer("company_id"));
    if (!company)
        return;
    db::Transaction tx(conn);
    into_draft(conn, *company, run_id, timesheet::Holding::claimed);
    tx.commit();
}

std::string timesheet_paid_twice(db::Connection& conn, std::int64_t run_id) {
    const auto run = get_run(conn, run_id);
    if (!run)
        return {};
    const auto company = db::get_company(conn, run->integer("company_id"));
    if (!company)
        return {};
    const auto dp = draft_period(conn, *company, run_id, timesheet::Holding::claimed);
    if (!dp || dp->period.paid_elsewhere.empty())
        return {};
    // Asked for again because the period keeps only the days, while the refusal also needs the
    // other payroll's number and group.
    const PaidElsewhereList paid = paid_in_other_groups(conn, dp->run);
    for (const auto& line : conn.query("SELECT ri.*, e.first_name, e.last_name FROM run_inputs ri "
                                       "JOIN employees e ON e.id=ri.employee_id WHERE "
                                       "ri.run_id=? AND ri.include=1 ORDER BY e.last_name, "
                                       "e.first_name, e.id",
                                       {run_id})) {
        const std::int64_t emp_id = line.integer("employee_id");
        // The three flags tell which boxes came from the Timesheet: worked, sick and vacation
        // hours, in that order. Hours typed by hand are not compared.
        const auto from = timesheet::fields_used(line);
        const auto elsewhere = std::find_if(paid.begin(), paid.end(),
                                            [&](const auto& p) { return p.first == emp_id; });
        if (elsewhere == paid.end() || !(from[0] || from[1] || from[2]))
            continue;
        // With no totals for the employee, zeros stand in, so any Timesheet hours on the line
        // above the tolerance count as too many.
        const auto due = timesheet::run_totals(conn, dp->period, emp_id);
        const timesheet::Totals none;
        const timesheet::Totals& t = due ? *due : none;
        double worked =
            db::number_or_zero(line, "hours_wk1") + db::number_or_zero(line, "hours_wk2");
        // Hours may be stored per piece as well as in the two week boxes, and the larger sum
        // counts: 40 and 38 in the boxes against pieces of 40, 38 and 8 gives 86, not 78.
        if (const auto pieces = timeclock::week_hours_figures(db::column_text(line, "week_hours")))
            worked = std::max(worked, std::accumulate(pieces->begin(), pieces->end(), 0.0));
        // Half a hundredth of an hour absorbs rounding. With 32 + 40 = 72 hours due, 72.004 passes
        // and 80 is refused.
        const bool over =
            (from[0] && worked > t.wk1 + t.wk2 + 0.005) ||
            (from[1] && db::number_or_zero(line, "sick_hours") > t.sick + 0.005) ||
            (from[2] && db::number_or_zero(line, "vacation_hours") > t.vacation + 0.005);
        // The first such line in name order ends the check, so the sentence names one employee
        // even when several are over.
        if (over)
            return "Not finalized: " + emp_name(line) +
                   "'s hours from the Timesheet include days " + "already paid in payroll #" +
                   std::to_string(elsewhere->second.run_id) + " (" + elsewhere->second.group +
                   "), so they would be paid twice; open this payroll again to take them out.";
    }
    return {};
}

std::vector<std::int64_t> apply_timesheet_to_drafts(db::Connection& conn, const db::Row& company,
                                                    dates::Date first, dates::Date last) {
    std::vector<std::int64_t> done;
    // The list is read before the transactions start, so each payroll's status is tested again in
    // its own; one claimed in between is left alone and not answered.
    for (const auto& run : timesheet::drafts_for(conn, company, first, last)) {
        const std::int64_t id = run.integer("id");
        db::Transaction tx(conn);
        const bool draft = into_draft(conn, company, id).has_value();
        tx.commit();
        if (draft)
            done.push_back(id);
    }
    return done;
}

std::vector<std::int64_t> apply_timesheet_to_drafts(db::Connection& conn, const db::Row& company,
                                                    std::string_view first, std::string_view last) {
    // Both dates are parsed before any payroll is touched, so a malformed one throws with nothing
    // written.
    return apply_timesheet_to_drafts(conn, company, dates::parse_date(first),
                                     dates::parse_date(last));
}

std::map<std::int64_t, std::vector<PaidPiece>>
paid_hours(db::Connection& conn, const db::Row& company, Date first, Date last) {
    std::map<std::int64_t, std::vector<PaidPiece>> out;
    // A reversed range answers nothing. Otherwise a payroll qualifies when it starts on or before
    // `last` and ends on or after `first`; dates stored as YYYY-MM-DD compare correctly as text.
    if (last < first)
        return out;
    // An old row whose type was stored as '' is a regular payroll too.
    for (const auto& run :
         conn.query("SELECT * FROM payroll_runs WHERE company_id=? AND status='final' AND "
                    "COALESCE(NULLIF(run_type,''),'regular')='regular' AND period_start<=? AND "
                    "period_end>=? ORDER BY pay_date, id",
                    {company.integer("id"), iso(last), iso(first)})) {
        const auto ps = dates::read_date(run.text("period_start").substr(0, 10));
        const auto pe = dates::read_date(run.text("period_end").substr(0, 10));
        const auto pay = dates::read_date(run.text("pay_date").substr(0, 10));
        // A payroll with an unreadable date is left out instead of failing the whole answer.
        if (!ps || !pe || !pay)
            continue;
        // The hours were typed in the pieces of the frequency the payroll was figured with.
        const db::Row co = paygroups::company_for_run(conn, run, company);
        const Company facts = read_company(co);
        const std::vector<Piece> pieces = period_segments(conn, co, *ps, *pe);
        const std::int64_t run_id = run.integer("id");
        for (const auto& line :
             conn.query("SELECT i.* FROM run_inputs i WHERE i.run_id=? AND EXISTS (SELECT 1 FROM "
                        "pay_lines pl WHERE pl.run_id=i.run_id AND pl.employee_id=i.employee_id) "
                        "ORDER BY i.employee_id",
                        {run_id})) {
            // These hours are matched to the pieces by position, so both must be cut with the same
            // group's frequency.
            const std::vector<double> hours = input_weeks(facts, read_run_input(line));
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                // The query matched the whole period, so pieces outside the range are dropped
                // here. Asked for the 8th to the 14th, a period cut into 1–7 and 8–14 gives only
                // the second, still numbered 2 of 2.
                if (pieces[i].second < first || pieces[i].first > last)
                    continue;
                // A piece without a matching hours entry is answered with 0 rather than omitted.
                out[line.integer("employee_id")].push_back(
                    {run_id, *pay, pieces[i].first, pieces[i].second, static_cast<int>(i + 1),
                     static_cast<int>(pieces.size()),
                     rounding::r2(i < hours.size() ? hours[i] : 0.0)});
            }
        }
    }
    return out;
}

} // namespace tw::engine

/*
 * Moves a reviewed time clock import into a draft payroll and words the result for the page.
 * apply_to_run first links the import to the payroll in a small transaction of its own, then
 * repeats the checks inside a second one that adds lines, supersedes earlier files, totals the
 * entries of the live files and overwrites the hours of this import's employees. A UserError
 * thrown before the commit leaves none of that second part behind. Holidays and figures are made
 * again after the commit, and sent_message turns the collected Sent into sentences.
 */
#include "engine/timeclock/apply.hpp"

#include <fmt/format.h>

#include <map>
#include <set>

#include "core/errors.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/line/prefill.hpp"
#include "engine/line/workweeks.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/holidays.hpp"
#include "engine/run/paid_elsewhere_apply.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/timeclock/apply.hpp"
#include "timekeeping/timeclock/earlier.hpp"
#include "timekeeping/timeclock/exceptions.hpp"
#include "timekeeping/timeclock/imports.hpp"
#include "timekeeping/timesheet/timesheet.hpp"
#include "timekeeping/workweeks/split.hpp"

namespace tw::timeclock {

namespace {

// Used by the first checks and also by guarded writes that touch no row, so a payroll finalized
// meanwhile gives the same answer as one that was never a draft.
constexpr const char* PICK_DRAFT = "Pick a draft payroll.";
// Every write to a line holds only while its payroll is still a draft.
constexpr const char* WHILE_DRAFT =
    " AND run_id IN (SELECT id FROM payroll_runs WHERE id = ? AND status = 'draft')";

// Rounds to two places. Sums are added up unrounded and passed through here once, so small
// remainders don't pile up.
double r2(double x) {
    return rounding::half_even_on_binary(x, 2);
}

// An empty run_type counts as regular.
std::string run_type(const db::Row& run) {
    const std::string t = db::column_text(run, "run_type");
    return t.empty() ? "regular" : t;
}

// The payroll, refused unless it is a regular draft of the company whose period is the
// import's.
db::Row checked_run(db::Connection& conn, const db::Row& company, const Import& imp,
                    std::int64_t run_id) {
    const auto run = engine::get_run(conn, run_id);
    // A payroll that doesn't exist, belongs to another company or is no longer a draft gets one
    // and the same message.
    if (!run || run->integer("company_id") != company.integer("id") ||
        db::column_text(*run, "status") != "draft")
        throw UserError(PICK_DRAFT);
    // A missing import period becomes empty text here, so it can't match a payroll that has its
    // dates.
    const std::string ps = imp.period_start.value_or(""), pe = imp.period_end.value_or("");
    if (run_type(*run) == "bonus")
        throw UserError(fmt::format("Payroll #{} is a bonus / off-cycle payroll: it pays only "
                                    "bonuses, not hours. Send the time clock hours to the "
                                    "regular payroll for {} to {}.",
                                    run_id, ps, pe));
    const std::string rps = db::column_text(*run, "period_start"),
                      rpe = db::column_text(*run, "period_end");
    // The dates are compared as text and both ends must be equal: an import for the 1st to the
    // 14th is refused by a payroll for the 1st to the 15th.
    if (rps != ps || rpe != pe)
        throw UserError(fmt::format("The payroll's period ({} to {}) is not the import's period "
                                    "({} to {}).",
                                    rps, rpe, ps, pe));
    return *run;
}

Import checked_import(db::Connection& conn, const db::Row& company, std::int64_t iid) {
    auto imp = get_import(conn, company.integer("id"), iid, false);
    if (!imp)
        throw UserError("That import is no longer here.");
    // Until the columns are chosen there are no hours to send, so this status is refused before
    // anything else is looked at.
    if (imp->status == "mapping")
        throw UserError("Choose the file's columns first.");
    return *imp;
}

std::string name_of(db::Connection& conn, std::int64_t emp_id) {
    const auto r =
        conn.query_one("SELECT first_name, last_name FROM employees WHERE id = ?", {emp_id});
    if (!r)
        return "employee #" + std::to_string(emp_id);
    // The strip removes the space left over when the first or the last name is empty.
    return text::strip(db::column_text(*r, "first_name") + " " + db::column_text(*r, "last_name"));
}

std::optional<db::Row> line_of(db::Connection& conn, std::int64_t run_id, std::int64_t emp_id) {
    return conn.query_one("SELECT * FROM run_inputs WHERE run_id = ? AND employee_id = ?",
                          {run_id, emp_id});
}

// Gives the employee a line with the table's defaults unless they have one; answers whether a
// line was made.
bool add_line(db::Transaction& tx, db::Connection& conn, std::int64_t run_id, std::int64_t emp_id) {
    // An existing line is left untouched. The false answer keeps that employee out of the list of
    // people this sending added.
    if (line_of(conn, run_id, emp_id))
        return false;
    // The draft test sits inside the INSERT, so a payroll that is no longer a draft yields zero
    // rows instead of a line, and that count becomes the refusal.
    if (tx.execute(std::string("INSERT INTO run_inputs (run_id, employee_id) SELECT ?, ? WHERE "
                               "EXISTS (SELECT 1 FROM payroll_runs WHERE id = ? AND status = "
                               "'draft')"),
                   {run_id, emp_id, run_id}) != 1)
        throw UserError(PICK_DRAFT);
    return true;
}

// An import whose hours are in a payroll that still stands pays that payroll: moving it to
// another payroll of the period would leave those hours there without their file.
void refuse_second_payroll(db::Connection& conn, const Import& imp, std::int64_t run_id) {
    // Sending again to the same payroll passes. An import applied to payroll 5 may go to 5 again,
    // but goes to 7 only once 5 is void or gone.
    if (imp.status != "applied" || !imp.run_id || *imp.run_id == run_id)
        return;
    const auto first =
        conn.query_one("SELECT status FROM payroll_runs WHERE id = ?", {*imp.run_id});
    if (first && db::column_text(*first, "status") != "void")
        throw UserError(fmt::format("These hours are already in payroll #{}. Delete or void that "
                                    "payroll first, or import the file again to send it to "
                                    "another payroll.",
                                    *imp.run_id));
}

std::string json_text(const stored_json::json& v) {
    return stored_json::dumps(v);
}

} // namespace

HeldHours held_hours(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                     std::int64_t emp_id) {
    const auto line = line_of(conn, run_id, emp_id);
    if (!line)
        return {};
    // Both week boxes are added before rounding, since a line may hold its hours in either one.
    const double hours =
        r2(db::number_or_zero(*line, "hours_wk1") + db::number_or_zero(*line, "hours_wk2"));
    // After rounding, the smallest amount above zero is 0.01, so 0.004 separates it from zero
    // without an exact comparison. Negative sums count as no hours too.
    if (!(hours > 0.004))
        return {};
    // The order of these tests decides the answer: untouched schedule hours first, then hours
    // worked filled by the Timesheet (field 0), and whatever is left counts as typed.
    if (engine::prefilled_untouched(company, *line))
        return {LineHeld::prefilled, hours};
    if (timesheet::fields_used(*line)[0])
        return {LineHeld::timesheet, hours};
    return {LineHeld::typed, hours};
}

Sent apply_to_run(db::Connection& conn, const db::Row& given_company, std::int64_t iid,
                  std::int64_t run_id, const std::optional<std::string>& earlier) {
    {
        // The link to the payroll is kept even when sending is refused below, so the review
        // page checks the import against that payroll's employees from now on.
        const Import imp = checked_import(conn, given_company, iid);
        // Called only for its refusals; the row is read again under the lock.
        checked_run(conn, given_company, imp, run_id);
        // Only an import in review is linked here. An applied one keeps its stored run_id, because
        // refuse_second_payroll needs it to find the payroll that holds its hours.
        if (imp.run_id != run_id && imp.status == "review") {
            db::Transaction tx(conn);
            // The number of rows changed isn't checked: if the import or the payroll moved on
            // meanwhile, no link is written and the checks under the lock give the refusal.
            tx.execute("UPDATE time_imports SET run_id = ? WHERE id = ? AND status = 'review' AND "
                       "EXISTS (SELECT 1 FROM payroll_runs WHERE id = ? AND status = 'draft')",
                       {run_id, iid, run_id});
            tx.commit();
        }
    }

    if (testing::before_lock)
        testing::before_lock();
    Sent sent;
    db::Transaction tx(conn);
    // Read again under the write lock: a Finalize, a fix or another sending that committed
    // meanwhile is seen here, and nothing else can commit until this one does.
    Import imp = checked_import(conn, given_company, iid);
    const db::Row run = checked_run(conn, given_company, imp, run_id);
    // Must run before imp.run_id is overwritten below; after that the two ids would be equal and
    // the test would pass for any payroll.
    refuse_second_payroll(conn, imp, run_id);
    // From here on the settings come from this row, including the pay_frequency that decides how
    // the hours are laid out.
    const db::Row company = paygroups::company_for_run(conn, run, given_company);
    // Changes only the copy in memory, so the checks below see the target payroll. The stored row
    // is updated near the end.
    imp.run_id = run_id;

    // The same function goes to the exceptions and to the workweeks, so both count the same
    // sibling hours. It captures locals by reference and must not outlive this call.
    const SiblingFn sibling = [&](const db::Row& e, const std::set<std::string>& wks) {
        return engine::sibling_hours(conn, company, e, wks);
    };
    // The exceptions are worked out afresh under the lock, so one that arose after the page was
    // shown still stops the sending.
    const auto found = exceptions(
        conn, company, imp,
        [&](std::int64_t gid) { return paygroups::group_name(conn, company, gid); }, sibling,
        [&](std::int64_t emp_id) { return held_hours(conn, company, run_id, emp_id); });
    const auto open = unresolved(found);
    if (!open.empty()) {
        const auto n = open.size();
        throw UserError(fmt::format("{} still {} a fix or approval.",
                                    text::counted(static_cast<long long>(n), "exception"),
                                    n == 1 ? "needs" : "need"));
    }

    auto files = earlier_imports(conn, company.integer("id"), imp, run_id);
    // Any text other than "replace" or "add" counts as no answer, and the question is asked again
    // if there is something to ask.
    const bool answered = earlier && (*earlier == "replace" || *earlier == "add");
    if (!files.ask.empty() && !answered)
        throw EarlierImportChoice(files.ask, files.shared, files.keeps);
    // With "add" nothing is done here: the files asked about keep their status, and only those
    // already in the replace list are superseded.
    if (earlier && *earlier == "replace")
        files.replace.insert(files.replace.end(), files.ask.begin(), files.ask.end());

    // Lines for the payroll's group, by the rule payroll creation uses: active and employed
    // during the period.
    const std::string ps = db::column_text(run, "period_start"),
                      pe = db::column_text(run, "period_end");
    std::vector<std::int64_t> added;
    {
        auto [member, member_params] = paygroups::member_sql(paygroups::run_group(run), "e");
        // The parameters must follow the order of the question marks in the query: company, the
        // group's own, period end, period start, payroll.
        db::Params params{company.integer("id")};
        params.insert(params.end(), member_params.begin(), member_params.end());
        params.push_back(pe);
        params.push_back(ps);
        params.push_back(run_id);
        // For a period of 2024-03-01 to 2024-03-15, someone hired on the 15th or terminated on the
        // 1st gets a line; someone terminated on February 29 doesn't. The hire date is cut to ten
        // characters because text with a time after the date would sort later than the plain
        // period end.
        for (const auto& r : conn.query(
                 "SELECT e.id FROM employees e WHERE e.company_id = ? AND e.active = 1" + member +
                     " AND (COALESCE(e.hire_date,'')='' OR substr(e.hire_date,1,10)<=?)"
                     " AND (COALESCE(e.term_date,'')='' OR e.term_date>=?)"
                     " AND NOT EXISTS (SELECT 1 FROM run_inputs ri WHERE ri.run_id = ? AND "
                     "ri.employee_id = e.id) ORDER BY e.id",
                 params))
            if (add_line(tx, conn, run_id, r.integer("id")))
                added.push_back(r.integer("id"));
    }
    // Approvals act only through an exception that still arises: one whose rows were fixed or
    // left out since adds nobody.
    for (const auto& x : found) {
        if (!x.approved || !x.employee_id)
            continue;
        // The query above takes active employees only, so an approved inactive one gets a line
        // here. add_line answers false if the line is already there, which keeps the name from
        // being listed twice.
        if (x.kind == "inactive_employee" && add_line(tx, conn, run_id, *x.employee_id))
            added.push_back(*x.employee_id);
        if (x.kind == "no_hours") {
            // the rule the review's sentence says
            if (held_hours(conn, company, run_id, *x.employee_id).held == LineHeld::prefilled)
                tx.execute(std::string("UPDATE run_inputs SET hours_wk1 = 0, hours_wk2 = 0, "
                                       "week_hours = '', ot_hours = NULL, ot_weeks = '', "
                                       "sched_base = '', sched_last = '' WHERE run_id = ? AND "
                                       "employee_id = ?") +
                               WHILE_DRAFT,
                           {run_id, *x.employee_id, run_id});
        }
    }
    // Lines given now whose days another pay group already paid are handled as creation does.
    if (!added.empty())
        sent.notes = engine::apply_paid_elsewhere(conn, company, run_id);

    const std::set<std::int64_t> mine = emps_of(conn, iid);
    std::set<std::int64_t> from_replaced;
    for (const auto& f : files.replace) {
        // Matching on both status and payroll makes the count 0 if the file was changed or moved,
        // and the throw then drops the whole sending.
        if (tx.execute("UPDATE time_imports SET status = 'superseded' WHERE id = ? AND status = "
                       "'applied' AND run_id = ?",
                       {f.integer("id"), run_id}) != 1)
            throw UserError("An earlier file of this payroll changed meanwhile; send it again.");
        sent.replaced.push_back(import_label(f));
        // Employees found only in the replaced file get no new hours from this import. They are
        // remembered so the message can ask for a check of what their lines still hold.
        for (const auto e : emps_of(conn, f.integer("id")))
            if (!mine.contains(e))
                from_replaced.insert(e);
    }

    std::vector<std::int64_t> live;
    // This import is skipped in the list and put at the end, so its entries are read once whether
    // or not run_imports already names it.
    for (const auto id : run_imports(conn, run_id))
        if (id != iid)
            live.push_back(id);
    live.push_back(iid);
    const db::Rows ents = run_entries(conn, live);
    if (testing::while_locked)
        testing::while_locked();
    const auto weeks = totals(imp.period_start.value_or(""), imp.period_end.value_or(""), ents);
    // The target payroll's id is selected in place of the stored one, which may still name a void
    // payroll when an applied import is sent again.
    const auto imp_row = conn.query_one("SELECT id, period_start, period_end, ? AS run_id FROM "
                                        "time_imports WHERE id = ?",
                                        {run_id, iid});
    // Kept on the line only to mark its hours as the clock's and to show what the review showed:
    // the overtime is reckoned again whenever the payroll is figured.
    const ImportWorkweeks ww = workweeks(conn, company, *imp_row, &ents, sibling);
    // Holds pointers into ww.by_emp, so ww must stay alive and unchanged until the lines are
    // written.
    std::map<std::int64_t, const std::vector<ImportWeek>*> ww_of;
    for (const auto& [emp, list] : ww.by_emp)
        ww_of[emp] = &list;

    const std::string freq = db::column_text(company, "pay_frequency");
    const bool biweekly = freq == "biweekly";
    const bool multi = freq == "semimonthly" || freq == "monthly";
    std::vector<engine::Piece> pieces;
    std::map<std::int64_t, std::vector<double>> piece_sums;
    if (multi) {
        pieces =
            engine::period_segments(conn, company, dates::parse_date(ps), dates::parse_date(pe));
        for (const auto& e : ents) {
            // Entries that are left out, or lack an employee, hours or a date, can't be placed in
            // a piece.
            if (db::number_or_zero(e, "excluded") != 0 || e.is_null("employee_id") ||
                e.is_null("hours") || db::column_text(e, "work_date").empty())
                continue;
            const auto d = dates::parse_date(db::column_text(e, "work_date"));
            auto& sums =
                piece_sums
                    .try_emplace(e.integer("employee_id"), std::vector<double>(pieces.size(), 0.0))
                    .first->second;
            // Both ends of a piece belong to it. With pieces 1st to 3rd, 4th to 10th and 11th to
            // 15th, 8 hours on the 3rd give 8, 0, 0. A date outside every piece is added to none.
            for (std::size_t i = 0; i < pieces.size(); ++i)
                if (pieces[i].first <= d && d <= pieces[i].second)
                    sums[i] += db::number_or_zero(e, "hours");
        }
    }

    std::set<std::int64_t> on_run;
    // Read after lines were added above, so employees who just got one are included.
    for (const auto& r :
         conn.query("SELECT employee_id FROM run_inputs WHERE run_id = ?", {run_id}))
        on_run.insert(r.integer("employee_id"));

    double all = 0;
    for (const auto& t : weeks) {
        // Employees without a line are passed over, and so are those who appear only in other live
        // files. For the rest the total covers all live files: 30 hours from an added file and 8
        // from this one write 38.
        if (!on_run.contains(t.employee_id) || !mine.contains(t.employee_id))
            continue;
        double w1 = t.wk1, w2 = t.wk2;
        all += w1 + w2;
        // Only a biweekly line keeps two weeks apart. Otherwise 32.5 and 7.25 become 39.75 in the
        // first box and 0 in the second.
        if (!biweekly) {
            w1 = r2(w1 + w2);
            w2 = 0;
        }
        std::string week_hours;
        if (multi) {
            stored_json::json arr = stored_json::json::array();
            if (const auto it = piece_sums.find(t.employee_id); it != piece_sums.end()) {
                for (const double h : it->second)
                    arr.push_back(r2(h));
            } else {
                // With no dated entries to divide, the whole total goes into the first piece and
                // the others get 0.
                arr.push_back(w1);
                for (std::size_t i = 1; i < pieces.size(); ++i)
                    arr.push_back(0.0);
            }
            week_hours = json_text(arr);
        }
        double ot = 0;
        stored_json::json ot_weeks = stored_json::json::object();
        if (const auto it = ww_of.find(t.employee_id); it != ww_of.end()) {
            for (const auto& w : *it->second) {
                ot += w.ot;
                ot_weeks[w.start] = w.ot;
            }
        }
        // The line's overtime can't exceed the hours written on it: 12 reckoned against 10 hours
        // is stored as 10. The amounts by workweek in ot_weeks are not capped.
        ot = std::min(r2(ot), w1 + w2);
        // The hours worked are the clock's from now on: the Timesheet keeps only the boxes it
        // filled besides them (it leaves a clock line's hours worked alone, timesheet.hpp).
        const auto before = line_of(conn, run_id, t.employee_id);
        timesheet::Fields from_sheet =
            before ? timesheet::fields_used(*before) : timesheet::Fields{};
        // Remembered before the mark is cleared, so the message can tell the owner that Timesheet
        // hours were replaced.
        const bool sheet_worked = from_sheet[0];
        from_sheet[0] = false;
        std::string sheet_fields;
        // Starts at 1 because field 0, the hours worked, now belongs to the clock. If no other
        // field is left, the list is empty and ts_used becomes 0.
        for (std::size_t f = 1; f < timesheet::FIELDS.size(); ++f)
            if (from_sheet[f])
                sheet_fields +=
                    (sheet_fields.empty() ? "" : ",") + std::string(timesheet::FIELDS[f]);
        // The hours, their breakdown and the marks of where they came from change in one
        // statement. It also sets include to 1, so a line that had been switched off is paid
        // again.
        if (tx.execute(std::string("UPDATE run_inputs SET hours_wk1 = ?, hours_wk2 = ?, "
                                   "week_hours = ?, ot_hours = ?, ot_weeks = ?, include = 1, "
                                   "sched_base = '', sched_last = '', ts_used = ?, ts_fields = ? "
                                   "WHERE run_id = ? AND employee_id = ?") +
                           WHILE_DRAFT,
                       {w1, w2, week_hours, ot, json_text(ot_weeks),
                        std::int64_t{sheet_fields.empty() ? 0 : 1}, sheet_fields, run_id,
                        t.employee_id, run_id}) != 1)
            throw UserError(PICK_DRAFT);
        ++sent.employees;
        if (sheet_worked)
            sent.timesheet.push_back(name_of(conn, t.employee_id));
    }
    sent.hours = r2(all);

    // Only replaced employees who still have a line can have kept hours there.
    for (const auto e : from_replaced)
        if (on_run.contains(e))
            sent.kept.push_back(name_of(conn, e));
    for (const auto e : added)
        sent.added.push_back(name_of(conn, e));

    // The conditions of the earlier checks are repeated in the write itself: a draft payroll, and
    // no other payroll that isn't void already holding these hours. WHERE sees the row as it was
    // before SET, so run_id there is still the old one. A superseded file may be sent again.
    if (tx.execute("UPDATE time_imports SET run_id = ?, status = 'applied', applied_at = "
                   "CURRENT_TIMESTAMP WHERE id = ? AND company_id = ? AND status IN ('review', "
                   "'applied', 'superseded') AND EXISTS (SELECT 1 FROM payroll_runs WHERE id = ? "
                   "AND status = 'draft') AND NOT (status = 'applied' AND run_id <> ? AND run_id "
                   "IN (SELECT id FROM payroll_runs WHERE status <> 'void'))",
                   {run_id, iid, company.integer("id"), run_id, run_id}) != 1)
        throw UserError(PICK_DRAFT);
    tx.commit();

    // The hours stand from here on; a payroll that can't be figured is a warning, not a
    // failure of the sending.
    sent.not_figured = engine::after_commit(
        run_id,
        [&] {
            // The holiday rows are made first, so the figures are worked out with them in place.
            engine::apply_holidays(conn, company, run_id, false);
            engine::compute_run(conn, run_id);
        },
        "sending time clock hours");
    return sent;
}

std::string sent_message(const Sent& s, std::int64_t run_id) {
    const std::string head = fmt::format("Hours for {} ({:.2f} in all)",
                                         text::counted(s.employees, "employee"), s.hours);
    std::string out;
    if (s.not_figured.empty()) {
        out = head + " are in the payroll. Check them, then Calculate and Finalize.";
    } else {
        // The sentence below supplies its own period, so any at the end of the reason are dropped:
        // "Rate missing." is shown as "Rate missing" and then one period.
        std::string why = s.not_figured;
        while (!why.empty() && why.back() == '.')
            why.pop_back();
        out = fmt::format("{} are in payroll #{}, but it couldn't be recalculated: {}. Open the "
                          "payroll and click Calculate.",
                          head, run_id, why);
    }
    // Each added sentence starts with its own space, so any of them can be left out without
    // spoiling the text.
    if (!s.replaced.empty())
        out += fmt::format(" Replaced the earlier file {}.", text::join(s.replaced, ", "));
    if (!s.kept.empty())
        out += fmt::format(" Kept the hours of {} from the replaced file; check them.",
                           text::join(s.kept, ", "));
    if (!s.added.empty())
        out += fmt::format(" Added to the payroll: {}.", text::join(s.added, ", "));
    if (!s.timesheet.empty())
        out += fmt::format(" The hours worked of {} came from the Timesheet until now; the time "
                           "clock's hours replace them, and Timesheet changes won't.",
                           text::join(s.timesheet, ", "));
    for (const auto& n : s.notes)
        out += " " + n;
    return out;
}

} // namespace tw::timeclock

/*
 * Moves a time-off request between waiting, approved, denied and cancelled, and keeps the draft
 * payrolls in step with it. The entry point checks the location limit, packs what the actions
 * share into one context and hands over to the action named. Each action opens a transaction,
 * reads the request again, tests its status and repeats that status in the WHERE clause of its
 * update, so a row that no longer matches refuses the action. Approving and cancelling also change
 * the drafts inside that transaction. Figuring drafts and e-mailing come after the commit, and a
 * failure there is told in the answer. Refusals are thrown as UserError before the commit.
 */
#include "engine/timeoff/decide.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/quantity.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/leave/available.hpp"
#include "engine/run/compute.hpp"
#include "engine/timeoff/apply.hpp"
#include "engine/timeoff/balance.hpp"
#include "engine/timeoff/request.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"
#include "timekeeping/base/places.hpp"
#include "timekeeping/holidays/hours.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace tw::timeoff {

namespace {

const char* const NOT_FOUND = "Request not found.";

// A refusal's sentence without its full stops, to sit inside a sentence of ours.
std::string without_stops(std::string reason) {
    // Strips every trailing stop, so "Line locked..." becomes "Line locked", and a reason made
    // only of stops comes back empty. The callers put their own stop after it.
    while (!reason.empty() && reason.back() == '.')
        reason.pop_back();
    return reason;
}

// What every action needs, built once per call. The connection and company are references, so a
// Ctx must not outlive the call that made it. The note is already stripped and cut to length when
// it gets here.
struct Ctx {
    db::Connection& conn;
    const db::Row& company;
    std::int64_t company_id;
    std::int64_t rid;
    std::string note;
    places::Audience audience; // who reads the page's sentences
};

// The request read again under the write lock, so the status every action tests is the one its
// write will see.
db::Row reread(const Ctx& c) {
    // Call this with the transaction already open; outside one, the status could change between
    // this read and the write. A request that has gone since the first lookup ends as "Request not
    // found."
    auto r = get(c.conn, c.company_id, c.rid);
    if (!r)
        throw UserError(NOT_FOUND);
    return *r;
}

// Looks the employee up within the company. A missing employee gets the same sentence as a missing
// request.
db::Row employee_of(const Ctx& c, const db::Row& req) {
    auto emp = employee(c.conn, c.company_id, req.integer("employee_id"));
    if (!emp)
        throw UserError(NOT_FOUND);
    return *emp;
}

// An empty unit counts as hours, so the amount box, the messages and the draft inputs all work
// from the same unit.
std::string unit_of(const db::Row& req) {
    const std::string u = req.text("unit");
    return u.empty() ? "hours" : u;
}

std::string lower_label(std::string_view kind) {
    return text::lower(kind_label(kind));
}

// The decision e-mail's sentence. The decision is already saved, so a mailer that fails in a
// way it doesn't report itself is told as a mail that did not go, never as an error.
std::string told(const Ctx& c, const Notifier& notify) {
    // Without a notifier nobody is e-mailed and the answer gains nothing.
    if (!notify)
        return "";
    try {
        // The result is glued straight onto the answer, which is why the fallback sentence below
        // opens with a space.
        return notify(c.conn, c.company, c.rid);
    } catch (const std::exception&) {
        log_ignored("E-mailing a time-off decision");
        return " The e-mail to the employee did not go out.";
    }
}

// What the checks hand back for the write and the answer. `asked` is the request's stored amount
// and `approved` the amount that will replace it. `fits` is false when the balance is too small
// but the approval may go ahead anyway.
struct Approval {
    db::Row emp;
    std::string kind, unit;
    double asked = 0.0, approved = 0.0;
    bool partial = false, fits = true;
    std::string start, end;
};

// The approval's checks in their order, on the request as the write lock shows it.
Approval approval_checks(const Ctx& c, const db::Row& req, const DecisionForm& form) {
    if (req.text("status") != "pending")
        throw UserError("Only a waiting request can be approved.");
    Approval a;
    a.emp = employee_of(c, req);
    a.kind = req.text("kind");
    a.unit = unit_of(req);
    a.start = req.text("start_date");
    a.end = req.text("end_date");
    const dates::Date start = dates::parse_date(a.start);
    const dates::Date end = dates::parse_date(a.end);
    const db::Row& emp = a.emp;
    const std::string first_name = emp.text("first_name");

    // A final payroll in the way can't be waited out, so that refusal ends with the advice to
    // deny. The finalizing refusal after it carries its own sentence unchanged.
    if (auto refused = final_refusal(c.conn, c.company, emp, start, end, "approved", c.audience))
        throw UserError(*refused + " Deny this request.");
    if (auto busy = finalizing_refusal(c.conn, c.company, emp, start, end, "approved"))
        throw UserError(*busy);

    // With the box left empty the whole request is approved; a typed amount can only lower it.
    a.asked = req.real("amount");
    a.approved = a.asked;
    const std::string typed = text::strip(form.approve_amount.value_or(""));
    if (!typed.empty()) {
        // Read as the request's own Amount box is, in its unit.
        const auto read = quantity::read_box(typed, amount_box(a.unit));
        if (!read)
            throw AmountRefused("The amount to approve: " + read.sentence);
        // Rounded before it is tested, so a typed 0.00004 becomes 0 and is refused here instead of
        // being saved as an approval of nothing.
        const double x = rounding::half_even_on_binary(*read.value, 4);
        if (x <= 0)
            throw AmountRefused(
                "The amount to approve must be more than 0. To approve none of it, click Deny.");
        // The margin absorbs floating-point noise only: with 8 asked, 8 passes and 8.0001 is
        // refused.
        if (x > a.asked + 1e-9)
            throw AmountRefused(fmt::format("You can approve at most what was asked for ({}).",
                                            amount_text(a.asked, a.unit, &emp)));
        a.approved = x;
    }

    if (auto untracked = untracked_vacation_refusal(c.company, emp, a.kind, "approve", c.audience))
        throw UserError(*untracked);
    // Tests the amount being approved, not the amount asked, so a partial approval can fit where
    // the full request would not.
    const Check chk =
        check(c.conn, c.company, emp, a.kind, a.approved, dates::iso(dates::local_today()), c.rid,
              req_year(c.company, &emp, a.kind, a.start));
    a.fits = chk.fits;
    if (!chk.fits) {
        // Stated cut down, as they can be approved in full.
        const double available = engine::balance_shown(chk.available.value_or(0.0));
        // For vacation only the company's own setting lets the balance go negative; the 'Approve
        // anyway' tick has no effect in this branch.
        if (a.kind == "vacation" && !over_allowed(c.company, "vacation")) {
            // What is held by other requests is subtracted before the figure is cut down for
            // display. With 20 available and 16 held the sentence offers 4; with 16 available and
            // 20 held the result is raised to 0 and the sentence says no vacation is left.
            const double free =
                std::max(0.0, engine::balance_shown(chk.available.value_or(0.0) - chk.held));
            const std::string free_text = amount_text(free, a.unit, &emp);
            throw UserError(fmt::format(
                "{} left for {} ({} {} balance, {} {} already approved or waiting), and {}. {}",
                free > 0 ? "Only " + free_text + " of vacation is" : std::string("No vacation is"),
                first_name, n(available), a.unit, n(chk.held), a.unit,
                places::no_negative_vacation(c.audience),
                free > 0 ? "Approve " + free_text + " or less, or deny it."
                         : places::deny_or_allow_negative(c.audience)));
        }
        // Other kinds pass either by the company's setting for that kind or by the tick on the
        // form. Getting past here with `fits` false makes the answer say that the balance goes
        // below zero.
        if (a.kind != "vacation" && !over_allowed(c.company, a.kind) && !form.override_balance)
            throw UserError(fmt::format("Not enough {} left: {} {} available, {} {} already "
                                        "requested. Deny it, change the amount, or tick 'Approve "
                                        "anyway'.",
                                        lower_label(a.kind), n(available), a.unit, n(chk.held),
                                        a.unit));
    }

    // These kinds are paid by the employee's usual day, taken on the first day of the request. A
    // usual day of zero hours would approve time off worth nothing, so it is refused with the
    // reason.
    if (is_day_kind(a.kind)) {
        const auto usual = holidays::daily_hours(c.conn, c.company, emp, start);
        if (usual.hours == 0)
            throw UserError(
                places::day_kind_unpaid(c.audience, kind_label(a.kind), usual.how, first_name));
    }

    // Asked only when the stored hours were not typed by anyone: a typed amount to approve, or
    // hours typed on the request, already settles what variable days are worth.
    if (typed.empty() && a.unit == "hours" && !is_day_kind(a.kind) &&
        db::number_or_zero(req, "hours_typed") == 0) {
        const auto set = schedule_hours(&c.conn, c.company, emp, start, end);
        const auto& variable = set.variable_days;
        if (!variable.empty()) {
            std::vector<std::string> shown;
            for (std::size_t i = 0; i < variable.size() && i < 6; ++i)
                shown.push_back(dates::short_with_weekday(variable[i]));
            // Singular or plural follows the full count of variable days, while the list above
            // names at most six of them.
            const bool one = variable.size() == 1;
            throw UserError(fmt::format("This request covers {}, which {} no set hours for {} "
                                        "(variable day{}). Change the request and type its "
                                        "hours, or type the hours to approve.",
                                        text::join(shown, ", "), one ? "has" : "have", first_name,
                                        one ? "" : "s"));
        }
    }

    // A request marked to be paid anyway skips the holiday test. Otherwise the refusal offers the
    // largest amount that would pass when there is one, and advises denying when the suggestion is
    // 0.
    if (db::number_or_zero(req, "pay_anyway") == 0) {
        const Refusal r = holiday_refusal(c.conn, c.company, emp, a.kind, a.approved, start, end);
        if (!r.empty())
            throw UserError(
                r.text + (r.sug > 0 ? fmt::format(" Approve {0} or less, or change the request "
                                                  "(leave Amount blank to use {0}, or tick '{1}' "
                                                  "if the employee is really owed both).",
                                                  r.sug_text, PAY_ANYWAY_TICK)
                                    : fmt::format(" Deny it, or change the request and tick '{}' "
                                                  "if the employee is really owed both.",
                                                  PAY_ANYWAY_TICK)));
    }
    // Asked 8 and approved 6 is partial; approved 8 is not, and the margin keeps rounding noise
    // from making it so.
    a.partial = a.approved < a.asked - 1e-9;
    return a;
}

// The refusal of an approval that found the request no longer waiting: when the page showed it
// waiting, someone decided it meanwhile, and the sentence says how.
std::string not_waiting(std::string_view seen, std::string_view now) {
    // `seen` is the status read before the transaction and `now` the one read inside it. Only a
    // change from waiting to cancelled or denied gets a sentence of its own; waiting to approved
    // falls through to the general one.
    if (seen == "pending" && now == "cancelled")
        return "This request was cancelled meanwhile, so it was not approved.";
    if (seen == "pending" && now == "denied")
        return "This request was denied meanwhile, so it was not approved.";
    return "Only a waiting request can be approved.";
}

// What the approval's answer says once the approval has committed but before the employee is
// told: a cancel that came in between took the time off back out of the drafts, so telling the
// employee "approved" would be untrue.
std::optional<std::string> overtaken(const Ctx& c) {
    // Read after the commit with no transaction open, so it sees what others have committed since.
    // An empty result means the approval still stands and the employee can be told; a request that
    // is gone counts as changed by someone else.
    const auto now = get(c.conn, c.company_id, c.rid);
    const std::string status = now ? now->text("status") : "";
    if (status == "approved")
        return std::nullopt;
    return fmt::format(" Then it was {} before the employee was told, so it is in no payroll and "
                       "nobody was e-mailed.",
                       status == "cancelled" ? "cancelled" : "changed by someone else");
}

// Works in three stages: checks, status and drafts in one transaction; then figuring the drafts
// that took the time off; then the answer, with the e-mail last. The variables declared ahead of
// the block carry results out of the transaction to the later stages.
std::string approve(const Ctx& c, const DecisionForm& form, const Notifier& notify,
                    std::string_view seen) {
    Approval a;
    std::set<std::string> pay_dates;
    std::vector<std::string> not_added;
    std::vector<std::int64_t> to_figure;
    // A company row without this column counts as switched on; only a stored zero turns automatic
    // adding off.
    const bool auto_apply =
        !c.company.has("tor_auto_apply") || db::number_or_zero(c.company, "tor_auto_apply") != 0;
    {
        // The approval and its time off in the drafts commit together: a finalize that comes
        // after it pays the time off, and one that came before it is final and refuses it.
        db::Transaction tx(c.conn);
        const db::Row req = reread(c);
        if (req.text("status") != "pending")
            throw UserError(not_waiting(seen, req.text("status")));
        a = approval_checks(c, req, form);
        // Keeps the original figure beside the approved one. Approving 8 of 16 for the first time
        // stores amount 8 and requested amount 16, which reopening later puts back. A requested
        // amount already stored is left as it is, and a full approval adds none.
        const db::Value requested =
            !a.partial
                ? req["requested_amount"]
                : (req.is_null("requested_amount") ? db::Value(a.asked) : req["requested_amount"]);
        // Exactly one row must change. Any other count means the request stopped waiting, and the
        // throw leaves the transaction uncommitted.
        if (tx.execute("UPDATE time_off_requests SET status = 'approved', "
                       "decided_at = CURRENT_TIMESTAMP, decision_note = ?, amount = ?, "
                       "requested_amount = ? WHERE id = ? AND status = 'pending'",
                       {c.note, a.approved, requested, c.rid}) != 1)
            throw UserError(not_waiting(seen, reread(c).text("status")));
        // A draft that refuses the time off does not stop the approval or the other drafts; its
        // sentence is collected for the answer.
        if (auto_apply)
            for (const auto& run : draft_runs_for(c.conn, c.company_id, a.start, a.end)) {
                const std::int64_t run_id = run.integer("id");
                try {
                    const auto added = add_to_run(c.conn, c.company, run_id, c.rid);
                    // The set names a pay date once even when several drafts or entries share it.
                    for (const auto& one : added)
                        pay_dates.insert(one.pay_date);
                    // Drafts that took nothing are left out, as there is nothing new in them to
                    // figure.
                    if (!added.empty())
                        to_figure.push_back(run_id);
                } catch (const UserError& e) {
                    // A UserError is written for people, so its text is passed on. The handler
                    // after this one sends the details to the log and gives only a general reason.
                    not_added.push_back(not_added_text(run_id, e.what(), c.audience));
                } catch (const std::exception&) {
                    // The draft's savepoint is undone; the approval and the other drafts stand.
                    log_ignored("Adding approved time off to draft payroll #" +
                                std::to_string(run_id));
                    not_added.push_back(not_added_text(
                        run_id, "it could not be added just now, and the program's log says why",
                        c.audience));
                }
            }
        tx.commit();
    }
    // A test hook placed in the gap between the commit and the check for an overtaking cancel, so
    // that a test can make a change exactly there.
    if (testing::after_approval_commit)
        testing::after_approval_commit();

    // The approval stands from here on: what figuring the drafts or the e-mail answer is only
    // told.
    for (const std::int64_t run_id : to_figure)
        if (const std::string why = engine::compute_after_commit(c.conn, run_id, "adding time off");
            !why.empty())
            not_added.push_back(not_figured_text(run_id, why));

    std::string out = a.partial ? fmt::format("Partly approved: {} of the {} asked for.",
                                              amount_text(a.approved, a.unit, &a.emp),
                                              amount_text(a.asked, a.unit, &a.emp))
                                : std::string("Approved.");
    if (!a.fits)
        out += fmt::format(" The {} balance goes below zero.", lower_label(a.kind));
    if (!pay_dates.empty())
        out += fmt::format(
            " Added to the draft payroll for {}.",
            text::join(std::vector<std::string>(pay_dates.begin(), pay_dates.end()), ", "));
    // Holds both the drafts that refused the time off and those that took it but could not be
    // figured.
    for (const auto& s : not_added)
        out += " " + s;
    // Must come before the e-mail, since a message already sent could not be taken back.
    if (const auto then = overtaken(c))
        return out + *then;
    return out + told(c, notify);
}

// Changes only the status, decision time and note; neither the amount nor any draft is touched.
std::string deny(const Ctx& c, const Notifier& notify) {
    {
        db::Transaction tx(c.conn);
        const db::Row req = reread(c);
        const char* const refusal = "Only a waiting request can be denied.";
        if (req.text("status") != "pending")
            throw UserError(refusal);
        if (tx.execute("UPDATE time_off_requests SET status = 'denied', "
                       "decided_at = CURRENT_TIMESTAMP, decision_note = ? "
                       "WHERE id = ? AND status = 'pending'",
                       {c.note, c.rid}) != 1)
            throw UserError(refusal);
        // Committed before the e-mail goes, so a slow or failing mailer neither holds the
        // transaction open nor undoes the denial.
        tx.commit();
    }
    return "Denied." + told(c, notify);
}

// The hours or amount an applied row put on the line. A personal day or birthday row from before
// rows kept their hours is worth the employee's usual day on the request's first day.
double taken_back(const Ctx& c, const db::Row& req, const db::Row& emp, const db::Row& row) {
    const std::string kind = req.text("kind");
    // For the other kinds the applied amount is already in the unit of the draft's input. For a
    // personal day or birthday it counts days, so hours are needed: half a day at a usual 8 hours
    // takes back 4.
    if (!is_day_kind(kind))
        return row.real("amount");
    if (!row.is_null("hours"))
        return row.real("hours");
    const auto usual =
        holidays::daily_hours(c.conn, c.company, emp, dates::parse_date(req.text("start_date")));
    // Taking back zero or a non-finite number would leave the draft's hours wrong, so the throw
    // abandons the whole cancel, including rows already handled.
    if (usual.hours == 0 || !std::isfinite(usual.hours))
        throw UserError(fmt::format(
            "Draft #{} holds part of this {} without its hours, and they can't be worked out "
            "({}), so it can't be cancelled.",
            row.integer("run_id"), lower_label(kind), places::no_hours_why(c.audience, usual.how)));
    return row.real("amount") * usual.hours;
}

// Refuses first, then undoes: every applied row is checked for a final or finalizing payroll
// before any draft is changed. The drafts are emptied and the status set in one transaction, and
// the drafts are figured after it.
std::string cancel(const Ctx& c) {
    const char* const closed = "This request is already closed.";
    std::vector<std::int64_t> drafts;
    {
        db::Transaction tx(c.conn);
        const db::Row req = reread(c);
        const std::string status = req.text("status");
        if (status != "pending" && status != "approved")
            throw UserError(closed);
        const db::Rows rows = c.conn.query("SELECT a.id, a.run_id, a.amount, a.hours, "
                                           "r.status AS run_status FROM time_off_applied a "
                                           "JOIN payroll_runs r ON r.id = a.run_id "
                                           "WHERE a.request_id = ?",
                                           {c.rid});
        for (const auto& row : rows)
            if (row.text("run_status") == "final")
                throw UserError("Part of this time off is in a finalized payroll, so it can't be "
                                "cancelled. Correct that payroll, or record a leave adjustment, "
                                "instead.");
        // A payroll being finalized pays what its lines hold now: taking time off out of it
        // would leave it paid for a cancelled request.
        for (const auto& row : rows)
            if (row.text("run_status") == "finalizing")
                throw UserError("Part of this time off is in a payroll being finalized, so it "
                                "can't be cancelled. Try again in a moment.");
        const std::int64_t emp_id = req.integer("employee_id");
        const bool pay_anyway = db::number_or_zero(req, "pay_anyway") == 1;
        std::optional<db::Row> emp;
        for (const auto& row : rows) {
            // Final and finalizing rows have already thrown, so this passes over payrolls in any
            // remaining status, and their applied rows stay.
            if (row.text("run_status") != "draft")
                continue;
            // Looked up once, at the first draft row, so cancelling a request that is in no draft
            // doesn't depend on the employee lookup.
            if (!emp)
                emp = employee_of(c, req);
            const std::int64_t run_id = row.integer("run_id");
            // Adds the negative of what the row put in: a row worth 8 hours goes in as -8, leaving
            // whatever else the line holds.
            add_to_inputs(c.conn, run_id, emp_id, req.text("kind"), unit_of(req),
                          -taken_back(c, req, *emp, row));
            // Deleted before the query below, which would otherwise find this very row and keep
            // the holiday permission on.
            tx.execute("DELETE FROM time_off_applied WHERE id = ?", {row["id"]});
            // The permission belongs to the employee's whole line in this payroll. It is cleared
            // only when no other applied request of theirs there is marked to be paid anyway.
            if (pay_anyway && !c.conn.query_one("SELECT 1 FROM time_off_applied a "
                                                "JOIN time_off_requests r ON r.id = a.request_id "
                                                "WHERE a.run_id = ? AND r.employee_id = ? "
                                                "AND COALESCE(r.pay_anyway, 0) = 1",
                                                {run_id, emp_id}))
                tx.execute("UPDATE run_inputs SET leave_over_holiday_ok = 0 "
                           "WHERE run_id = ? AND employee_id = ?",
                           {run_id, emp_id});
            // Several rows may sit in one draft; it is listed once and so figured once.
            if (std::find(drafts.begin(), drafts.end(), run_id) == drafts.end())
                drafts.push_back(run_id);
        }
        if (tx.execute("UPDATE time_off_requests SET status = 'cancelled', "
                       "decided_at = CURRENT_TIMESTAMP, decision_note = ? "
                       "WHERE id = ? AND status IN ('pending', 'approved')",
                       {c.note, c.rid}) != 1)
            throw UserError(closed);
        tx.commit();
    }
    std::string out = "Cancelled.";
    // The cancel has committed by now, so a draft that can't be figured only adds a sentence to
    // the answer.
    for (const std::int64_t run_id : drafts)
        if (const std::string why =
                engine::compute_after_commit(c.conn, run_id, "cancelling time off");
            !why.empty())
            out += " " + not_figured_after_taking_out_text(run_id, why);
    return out;
}

// Puts a closed request back to waiting without touching any draft; it has to be approved again to
// be paid.
std::string reopen(const Ctx& c) {
    const char* const refusal = "Only a denied or cancelled request can be reopened.";
    db::Transaction tx(c.conn);
    const db::Row req = reread(c);
    const std::string status = req.text("status");
    if (status != "denied" && status != "cancelled")
        throw UserError(refusal);
    if (req.text("source") == "callin")
        throw UserError("A deleted call-in can't be reopened. Record it again with Record a "
                        "call-in.");
    // Time off already paid by a final payroll must not wait for approval a second time, or it
    // could be paid twice.
    if (c.conn.query_one("SELECT 1 FROM time_off_applied a JOIN payroll_runs r "
                         "ON r.id = a.run_id WHERE a.request_id = ? AND r.status = 'final'",
                         {c.rid}))
        throw UserError("Part of this time off is in a finalized payroll, so it can't be "
                        "reopened.");
    // Undoes a partial approval as well: amount 8 with requested amount 16 becomes 16 again and
    // the requested amount is emptied. Without a stored requested amount the amount stays as it
    // is.
    if (tx.execute("UPDATE time_off_requests SET status = 'pending', decided_at = NULL, "
                   "amount = COALESCE(requested_amount, amount), requested_amount = NULL "
                   "WHERE id = ? AND status IN ('denied', 'cancelled')",
                   {c.rid}) != 1)
        throw UserError(refusal);
    tx.commit();
    return "Back to waiting.";
}

} // namespace

// Returns the sentence to show and throws UserError for a refusal. The request read here serves
// the scope check and tells approve what status was seen; the actions read it again before they
// write.
std::string decide(db::Connection& conn, const db::Row& company, std::int64_t rid,
                   std::string_view action, const DecisionForm& form,
                   const std::optional<users::SignedIn>& who, const Notifier& notify) {
    const std::int64_t company_id = company.integer("id");
    const auto req = get(conn, company_id, rid);
    // The location limit first: to a supervisor a request of someone elsewhere and a number of
    // nothing read alike.
    users::check_scope(conn, who, company_id, req ? req->integer("employee_id") : 0);
    if (!req)
        throw UserError(NOT_FOUND);
    const Ctx c{conn,
                company,
                company_id,
                rid,
                text::truncate(text::strip(form.note), 300),
                places::audience(who)};
    // Only approving needs the status seen earlier, to say whether someone decided the request in
    // the meantime.
    if (action == "approve")
        return approve(c, form, notify, req->text("status"));
    if (action == "deny")
        return deny(c, notify);
    if (action == "cancel")
        return cancel(c);
    if (action == "reopen")
        return reopen(c);
    throw UserError("Unknown action.");
}

// Cancels a waiting request for the employee it belongs to. Company, employee and status are all
// conditions of the one update, so another person's request changes nothing and is refused like
// one that isn't waiting. Drafts are not touched.
void cancel_waiting(db::Connection& conn, std::int64_t company_id, std::int64_t rid,
                    std::int64_t employee_id, std::string_view note) {
    db::Transaction tx(conn);
    if (tx.execute("UPDATE time_off_requests SET status = 'cancelled', "
                   "decided_at = CURRENT_TIMESTAMP, decision_note = ? "
                   "WHERE id = ? AND company_id = ? AND employee_id = ? AND status = 'pending'",
                   {text::truncate(text::strip(note), 300), rid, company_id, employee_id}) != 1) {
        // Read under the same write lock: the approval that came first is what the page missed.
        const auto now = conn.query_one("SELECT status FROM time_off_requests WHERE id = ? AND "
                                        "company_id = ? AND employee_id = ?",
                                        {rid, company_id, employee_id});
        // A missing row and any status other than approved get the same sentence; only an approval
        // is told as having happened meanwhile.
        throw UserError(now && db::column_text(*now, "status") == "approved" ? APPROVED_MEANWHILE
                                                                             : WAITING_ONLY);
    }
    tx.commit();
}

std::string not_added_text(std::int64_t run_id, const std::string& error,
                           places::Audience audience) {
    // An outside reader is not given the reason, only whom to turn to, because the fix has to be
    // made on the payroll itself.
    if (audience == places::Audience::outside)
        return fmt::format("Recorded, but not added to draft #{}: that payroll needs a change "
                           "first, so tell whoever runs payroll.",
                           run_id);
    // The reason sits mid-sentence: "Line locked." for draft 12 reads "draft #12: Line locked. Fix
    // that, then...", with a single stop.
    const std::string reason = without_stops(error);
    return fmt::format("Recorded, but not added to draft #{}: {}. Fix that, then use Add approved "
                       "time off on the payroll.",
                       run_id, reason);
}

// For time off that is in the draft while the draft's figures don't yet include it; the approval
// itself stands.
std::string not_figured_text(std::int64_t run_id, const std::string& error) {
    return fmt::format("Added to draft #{}, but it could not be figured again: {}.", run_id,
                       without_stops(error));
}

// The counterpart for a cancel: the time off has left the draft's inputs, but its figures are
// still the earlier ones.
std::string not_figured_after_taking_out_text(std::int64_t run_id, const std::string& error) {
    return fmt::format("Taken out of draft #{}, but it could not be figured again: {}.", run_id,
                       without_stops(error));
}

} // namespace tw::timeoff

/*
 * Saves corrections of checks already paid, tells where each one stands and cancels those not yet
 * paid. save_correction figures the difference and, in one transaction, writes the correction, the
 * overpayment record if there is one and the audit entry; the employee's drafts are recomputed
 * only after that. A correction's place is not stored: where works it out from the payrolls
 * carrying its lines, and cancel_correction relies on that answer before changing any status.
 * Refusals and repeated saves leave as exceptions, UserError and JustSaved, so a normal return
 * from save_correction means a new correction was written.
 */
#include "engine/run/correct.hpp"

#include <cmath>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/run/compute.hpp"
#include "store/audit.hpp"
#include "store/form_token.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::engine {

namespace c = corrections;
using rounding::r2;

namespace {

// A longer reason is cut to this length, not refused.
constexpr std::size_t REASON_CHARS = 300;
// A save of the hours a correction of the same check got this recently is the same save again.
constexpr int JUST_SAVED_SECONDS = 60;

// The earliest finished regular payroll of the employee paid after `pay_date`.
std::optional<std::string> later_final(db::Connection& conn, std::int64_t company_id,
                                       std::int64_t emp_id, const std::string& pay_date) {
    // The payday must be strictly later than the given one, and a run whose type is null or blank
    // counts as regular. The employee needs a pay line on the run, so payrolls without them don't
    // make anything late.
    const auto row = conn.query_one(
        "SELECT MIN(r.pay_date) AS d FROM payroll_runs r WHERE r.company_id=? AND "
        "r.status='final' AND COALESCE(NULLIF(r.run_type,''),'regular')='regular' AND "
        "r.pay_date>? AND EXISTS (SELECT 1 FROM pay_lines pl WHERE pl.run_id=r.id AND "
        "pl.employee_id=?)",
        {company_id, pay_date, emp_id});
    // MIN over no rows still answers with one row holding null, so the null is what says there is
    // no later payroll.
    if (!row || row->is_null("d"))
        return std::nullopt;
    return row->text("d");
}

// A missing number is stored as null, which keeps "no rate" apart from a rate of 0.
c::json optional_number(const std::optional<double>& x) {
    return x ? c::json(*x) : c::json(nullptr);
}

// Keeps the check as it was paid, with each type's key and label written out as text, so the
// stored record can be read without looking the types up again.
c::json paid_json(const c::PaidView& v) {
    c::json rows = c::json::array();
    for (const auto& r : v.rows)
        rows.push_back({{"key", c::TYPES[r.type].key},
                        {"label", c::TYPES[r.type].label},
                        {"hours", r.hours},
                        {"rate", optional_number(r.rate)},
                        {"pay", r.pay}});
    return {{"hours", c::to_json(v.now)}, {"rows", std::move(rows)}};
}

// The hours as typed, a box left empty null: what a correction placed by its day is known by
// when the same form is sent again, as the second placing would add them once more.
c::json typed_json(const c::TypedHours& h) {
    c::json out = c::json::array();
    for (const auto& x : h)
        out.push_back(x ? c::json(*x) : c::json(nullptr));
    return out;
}

c::json diff_json(const c::Figured& f, const c::TypedHours& typed) {
    c::json rows = c::json::array();
    for (const auto& r : f.rows)
        rows.push_back({{"key", r.key},
                        {"label", r.label},
                        {"paid", optional_number(r.paid)},
                        {"want", optional_number(r.want)},
                        {"delta", optional_number(r.delta)},
                        {"rate", optional_number(r.rate)},
                        {"dollars", r.dollars}});
    c::json out = {
        {"hours", c::to_json(f.hours)}, {"rows", std::move(rows)}, {"premium", f.premium}};
    // These fields are added only for hours placed by their day. just_saved compares "worked_on"
    // and "typed" with a later request, so renaming either one here would stop it from recognizing
    // a repeat.
    if (!f.worked_on.empty()) {
        out["worked_on"] = f.worked_on;
        out["added_ot"] = f.added_ot;
        out["typed"] = typed_json(typed);
    }
    return out;
}

// The Windows user stands in when nobody is signed in to the program.
std::string created_by() {
    std::string who = audit::signed_in_user();
    if (who.empty())
        who = audit::windows_user();
    return who;
}

// The open correction of this check saved a moment ago with the very hours wanted now (hours
// placed by their day: the very hours typed, on that day): a second save of the same form (a
// double click, a second window), answered as (correction, employee).
std::optional<std::pair<std::int64_t, std::int64_t>>
just_saved(db::Connection& conn, std::int64_t company_id, std::int64_t line_id, const c::Figured& f,
           const c::TypedHours& typed) {
    // Only the newest open correction of this check within the time limit is compared. If
    // different hours were saved in between, an older match is not looked for. The limit is worked
    // out by SQLite's own clock.
    const auto row = conn.query_one(
        "SELECT id, employee_id, fixed, diff FROM pay_corrections WHERE company_id=? AND "
        "line_id=? AND status='open' AND created_at>=datetime('now', ?) ORDER BY id DESC LIMIT 1",
        {company_id, line_id, "-" + std::to_string(JUST_SAVED_SECONDS) + " seconds"});
    if (!row)
        return std::nullopt;
    // Hours placed by a day are added to what the check already has, so after a first save the
    // wanted totals differ though the form is the same; the day and the typed boxes are compared
    // instead. Otherwise the stored text of the wanted hours must match exactly.
    if (!f.worked_on.empty()) {
        // Parsing with exceptions turned off gives a discarded value for bad text. That is not an
        // object, so it counts as no match.
        const auto diff = c::json::parse(db::column_text(*row, "diff"), nullptr, false);
        if (!diff.is_object() || diff.value("worked_on", "") != f.worked_on ||
            !diff.contains("typed") || diff["typed"] != typed_json(typed))
            return std::nullopt;
    } else if (row->text("fixed") != c::to_json(f.want).dump())
        return std::nullopt;
    return std::make_pair(row->integer("id"), row->integer("employee_id"));
}

} // namespace

// Counts the drafts that were figured without failing: 3 found and 1 failed gives 2. Zero can mean
// that there was no draft or that every one failed.
int refresh_drafts(db::Connection& conn, std::int64_t emp_id) {
    const Recomputed r = recompute_drafts(conn, emp_id);
    return r.found - r.failed;
}

Saved save_correction(db::Connection& conn, const db::Row& company, std::int64_t line_id,
                      const c::TypedHours& wanted, const std::string& reason,
                      std::optional<bool> clerical, std::optional<dates::Date> today,
                      const std::optional<std::string>& once_token,
                      std::optional<dates::Date> worked_on) {
    // Blanks are tidied first, so they don't use up the length limit and a reason made only of
    // spaces is turned away below.
    const std::string why = text::truncate(text::squeeze(text::plain_spaces(reason)), REASON_CHARS);
    if (why.empty())
        throw UserError("Type the reason, e.g. Supervisor reported a sick day late.");
    const std::int64_t company_id = company.integer("id");
    Saved out;
    // These are declared outside the block because the steps after the transaction still need
    // them.
    std::optional<std::pair<std::int64_t, std::int64_t>> just; // (correction, employee)
    std::string first_name, last_name;
    std::int64_t emp_id = 0;
    {
        // The token claim, the search for a repeat and the inserts share one transaction, so
        // another save can't come between looking and writing. The commit is reached only when a
        // new correction was written.
        db::Transaction tx(conn);
        form_token::claim_or_throw(conn, "correction", once_token);
        out.figured = c::figure(conn, company, line_id, wanted, today, worked_on);
        const c::Figured& f = out.figured;
        // Hours placed by their day are placed again against the first save's: a form sent
        // twice is known by what was typed.
        if (!f.refusal.empty() || !f.worked_on.empty()) {
            // A refusal is held back until just_saved has looked. Once the first save is in, the
            // same hours may leave nothing to correct, and the second request should hear that its
            // correction was saved, not that it was refused.
            just = just_saved(conn, company_id, line_id, f, wanted);
            if (!just && !f.refusal.empty())
                throw UserError(f.refusal);
        }
        if (!just) {
            const c::CheckLine& line = f.view.line;
            emp_id = line.employee_id;
            first_name = line.first_name;
            last_name = line.last_name;
            // An unset answer differs from "no": only the unset one stops the save, while "no" is
            // accepted and stored as 0 on the overpayment.
            if (f.kind == "over" && !clerical)
                throw UserError(
                    "Say whether this overpayment came from a calculation, typing or "
                    "clerical error: only such an overpayment may be taken back from pay "
                    "after a written notice.");
            // The amount is stored without a sign and the kind tells its direction: a total of
            // -120.50 is kept as 120.50. A change of kind "hours" moves no money, so it gets 0.
            const double amount = f.kind == "hours" ? 0.0 : std::fabs(f.total);
            // The overtime premium goes on this row only when pay is owed; for an overpayment it
            // is kept on the overpayments row with its sign turned.
            tx.execute(
                "INSERT INTO pay_corrections (company_id, employee_id, line_id, orig_run_id, "
                "orig_pay_date, check_label, kind, reason, paid, fixed, diff, amount, "
                "ot_premium, sick_hours, vac_hours, hol_hours, status, created_by) VALUES (?, "
                "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'open', ?)",
                {company_id, emp_id, line.id, line.run_id, line.pay_date, f.view.label, f.kind, why,
                 paid_json(f.view).dump(), c::to_json(f.want).dump(), diff_json(f, wanted).dump(),
                 amount, f.kind == "owed" ? f.premium : 0.0, f.hours[c::SICK], f.hours[c::VAC],
                 f.hours[c::HOL], created_by()});
            // Must be read before the next insert, which would replace it with the id of the
            // overpayments row.
            out.id = conn.last_insert_rowid();
            if (f.kind == "over") {
                const auto emp = c::employee_row(conn, emp_id);
                std::string method = emp ? emp->text("notice_method") : std::string();
                // An employee with no notice method on file, or no row at all, gets delivery by
                // hand.
                if (method.empty())
                    method = "hand";
                // `clerical` can be dereferenced here because an overpayment without an answer has
                // already thrown above.
                tx.execute(
                    "INSERT INTO overpayments (correction_id, company_id, employee_id, amount, "
                    "ot_premium, orig_pay_date, deadline, notice_method, mail_days, clerical) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {out.id, company_id, emp_id, amount, r2(-f.premium), line.pay_date,
                     c::deadline_for(line.pay_date), method, std::int64_t{c::DEFAULT_MAIL_DAYS},
                     std::int64_t{*clerical ? 1 : 0}});
                out.messages.emplace_back(
                    "warning",
                    "Overpayment of " + money::dollars(amount) +
                        " recorded. Nothing is taken from pay until the written notice is "
                        "given: open the record to print, email or mail it.");
            } else if (f.kind == "owed") {
                // Pay owed is late once a payroll with a later payday is final. Any overtime hours
                // in the difference choose the first wording, even when other hours are owed too.
                if (const auto later = later_final(conn, company_id, emp_id, line.pay_date))
                    out.messages.emplace_back(
                        "warning",
                        f.hours[c::OT] > 0
                            ? "Overtime must be paid by the next regular payday (29 CFR 778.106), "
                              "and the payroll of " +
                                  dates::us(*later) +
                                  " was already finalized. Pay this on the next payroll right away."
                            : "Wages are due on the regular payday (MCL 408.472), and the payroll "
                              "of " +
                                  dates::us(*later) +
                                  " was already finalized. Pay this on the next payroll right "
                                  "away.");
            }
            // Reads the new row back within the transaction, so the audit text describes what was
            // stored and not what was asked for.
            const auto saved = c::correction(conn, out.id);
            audit::log(conn, "correction",
                       {.company_id = company_id,
                        .entity = "correction",
                        .entity_id = out.id,
                        .employee_id = emp_id,
                        .field = "correction",
                        .new_value = c::correction_text(*saved),
                        .note = "Correction saved (" + std::string(c::words_of(c::KINDS, f.kind)) +
                                "): " + why});
            // Comes last so that the correction, its overpayment and the audit entry are kept
            // together or not at all.
            tx.commit();
        }
    }
    if (just) {
        // The first save's drafts are figured before saying where it stands, so the answer
        // names the payroll that carries it whichever request got there first.
        refresh_drafts(conn, just->second);
        // Carries the first save's id, so the caller can lead the user to the correction that
        // exists.
        throw JustSaved(just->first,
                        "This correction was just saved (#" + std::to_string(just->first) +
                            "). Where it stands: " + where_text(conn, just->first) + ".");
    }
    // The drafts are recomputed after the commit, and the message depends on the outcome: one
    // draft figured is enough to say it is on a draft, none means it waits.
    out.messages.emplace_back("info", refresh_drafts(conn, emp_id) > 0
                                          ? std::string("It is on the open draft payroll now.")
                                          : "It waits for the next payroll of " + first_name + " " +
                                                last_name + ".");
    for (const auto& w : out.figured.warnings)
        out.messages.emplace_back("warning", w);
    return out;
}

// A cancelled status wins over any payroll line. After that a final payroll wins over a draft, and
// a correction on neither is waiting.
Place where(db::Connection& conn, std::int64_t correction_id) {
    const auto row =
        conn.query_one("SELECT status FROM pay_corrections WHERE id=?", {correction_id});
    if (row && row->text("status") == "cancelled")
        return {"cancelled", std::nullopt};
    std::optional<CarriedOn> open;
    // Only lines of kind 'correction' are looked at. Deductions for an overpayment don't make it
    // "paid" here, which is why cancel_correction checks for them itself.
    for (const auto& r : conn.query("SELECT r.id, r.status, r.pay_date FROM correction_lines cl "
                                    "JOIN payroll_runs r ON r.id=cl.run_id WHERE "
                                    "cl.correction_id=? AND cl.kind='correction' ORDER BY "
                                    "r.pay_date",
                                    {correction_id})) {
        CarriedOn on{r.integer("id"), r.text("status"), r.text("pay_date")};
        if (on.status == "final")
            return {"paid", on};
        // Rows come in payday order, so the first open one kept is the earliest, and the loop goes
        // on because a later row may be final. A payroll being finalized is also called "draft";
        // its own status tells the two apart.
        if (!open && (on.status == "draft" || on.status == "finalizing"))
            open = on;
    }
    if (open)
        return {"draft", open};
    return {"waiting", std::nullopt};
}

// `run` is read without a check for "paid" and "draft", since where sets it for exactly those two
// words. A new word needs its own branch here or it reads as waiting.
std::string where_text(db::Connection& conn, std::int64_t correction_id) {
    const Place p = where(conn, correction_id);
    if (p.word == "paid")
        return "On the payroll of " + dates::us(p.run->pay_date) + " (#" +
               std::to_string(p.run->id) + "), finalized";
    if (p.word == "draft")
        return "On the draft payroll of " + dates::us(p.run->pay_date) + " (#" +
               std::to_string(p.run->id) + ")";
    if (p.word == "cancelled")
        return "Cancelled";
    return "Waiting for the next payroll";
}

void cancel_correction(db::Connection& conn, const db::Row& company, std::int64_t correction_id,
                       std::optional<dates::Date> today) {
    const std::int64_t company_id = company.integer("id");
    std::int64_t emp_id = 0;
    {
        // Read where it stands under the write lock: a payroll finishing meanwhile is then
        // either done (and refused here) or not begun, so nothing is both cancelled and paid.
        db::Transaction tx(conn);
        // The company id is passed along with the correction's, and a correction that isn't found
        // for the pair ends here before anything is read or changed.
        const auto corr = c::correction(conn, correction_id, company_id);
        if (!corr)
            throw UserError("Correction not found.");
        emp_id = corr->employee_id;
        const Place p = where(conn, correction_id);
        if (p.word == "paid")
            throw UserError("This correction was already paid on a finalized payroll, so it "
                            "can't be cancelled. Save a new correction for the same check to "
                            "change it back.");
        if (p.word == "cancelled")
            throw UserError("This correction is already cancelled.");
        // where calls such a payroll "draft", so its status has to be checked separately.
        // Cancelling now could leave the correction both cancelled and paid.
        if (p.run && p.run->status == "finalizing")
            throw UserError("A payroll carrying it is being finalized; try again when it is done.");
        const auto op = c::overpayment_for(conn, correction_id);
        // An overpayment can't simply be withdrawn once money has moved, whether by a deduction on
        // a final or finalizing payroll or by a recorded cash repayment. A deduction on a plain
        // draft doesn't block it.
        if (op) {
            if (conn.query_one("SELECT 1 FROM correction_lines cl JOIN payroll_runs r ON "
                               "r.id=cl.run_id WHERE cl.overpayment_id=? AND r.status IN "
                               "('final','finalizing') LIMIT 1",
                               {op->id}))
                throw UserError("Deductions were already taken for this overpayment. Mark it "
                                "disputed and decide \"Employee was right\" instead, so they are "
                                "paid back.");
            if (conn.query_one("SELECT 1 FROM overpayment_cash WHERE overpayment_id=? LIMIT 1",
                               {op->id}))
                throw UserError("A cash repayment was recorded for this overpayment, so it can't "
                                "be cancelled. Use \"Employee was right\" instead.");
        }
        // The condition on 'open' makes the update itself the last check: if no open row was
        // changed, the cancel is refused. It also makes the old value "open" in the audit entry
        // true.
        if (tx.execute("UPDATE pay_corrections SET status='cancelled' WHERE id=? AND "
                       "status='open'",
                       {correction_id}) != 1)
            throw UserError("This correction is already cancelled.");
        // The overpayment is closed in the same transaction, so it can't stay undecided after its
        // correction is gone. Without a given day, the local date is used.
        if (op)
            tx.execute("UPDATE overpayments SET decision='withdrawn', decided_at=? WHERE id=?",
                       {dates::iso(today.value_or(dates::local_today())), op->id});
        audit::log(conn, "correction",
                   {.company_id = company_id,
                    .entity = "correction",
                    .entity_id = correction_id,
                    .employee_id = emp_id,
                    .field = "status",
                    .old_value = std::string("open"),
                    .new_value = std::string("cancelled"),
                    .note = "Correction cancelled before it was paid"});
        tx.commit();
    }
    // Runs after the commit, so the drafts are figured from the cancelled status.
    refresh_drafts(conn, emp_id);
}

} // namespace tw::engine

/*
 * Judges an overpayment by totalling its payroll lines and cash repayments, then testing the
 * result against an ordered list of rules. The first rule that matches sets the stage and its
 * sentence and ends the judgement, so the order of the tests is part of the behaviour. Rules that
 * end the debt come first, then those that pause or bar deductions, and only a case that passes
 * them all may be deducted from. The notice period and next pay date come from the recovery
 * functions.
 */
#include "engine/corrections/standing.hpp"

#include <algorithm>

#include "core/dates.hpp"
#include "core/money.hpp"
#include "core/rounding.hpp"
#include "engine/corrections/recovery.hpp"

namespace tw::corrections {

using rounding::r2;

// The inner join finds no row when the payroll or the correction is gone, so a deleted payroll
// gives false just as one with any status other than "final" does.
bool orig_final(db::Connection& conn, std::int64_t correction_id) {
    const auto row = conn.query_one("SELECT r.status FROM pay_corrections c JOIN payroll_runs r "
                                    "ON r.id=c.orig_run_id WHERE c.id=?",
                                    {correction_id});
    return row && row->text("status") == "final";
}

// Sorts the lines by kind and by payroll status. A recovery line of -50.00 on a final payroll adds
// 50.00 to `deducted`, and on a draft or finalizing one to `held`. Lines on a payroll of any other
// status count nowhere, so voiding a payroll takes its deductions and refunds out of the totals.
Sums sums(db::Connection& conn, std::int64_t overpayment_id,
          std::optional<std::int64_t> exclude_run) {
    Sums s;
    for (const auto& row : conn.query("SELECT cl.kind, cl.amount, cl.run_id, r.status FROM "
                                      "correction_lines cl JOIN payroll_runs r ON r.id=cl.run_id "
                                      "WHERE cl.overpayment_id=?",
                                      {overpayment_id})) {
        if (exclude_run && row.integer("run_id") == *exclude_run)
            continue;
        const double amount = row.real("amount");
        const std::string status = row.text("status");
        const bool final = status == "final";
        const bool open = status == "draft" || status == "finalizing";
        const std::string kind = row.text("kind");
        // A deduction is stored as the negative amount taken off the check.
        if (kind == "recovery") {
            if (final)
                s.deducted -= amount;
            else if (open)
                s.held -= amount;
        } else if (kind == "refund") {
            if (final)
                s.refunded += amount;
            else if (open)
                s.refund_held += amount;
        }
    }
    // An aggregate without GROUP BY returns exactly one row, and COALESCE makes it 0 when there
    // are no repayments, so the result can be read without a test.
    s.cash = conn.query_one("SELECT COALESCE(SUM(amount), 0) AS s FROM overpayment_cash WHERE "
                            "overpayment_id=?",
                            {overpayment_id})
                 ->real("s");
    // Rounding waits until the sums are complete, which clears the small binary errors that adding
    // cents as doubles leaves behind.
    s.deducted = r2(s.deducted);
    s.held = r2(s.held);
    s.refunded = r2(s.refunded);
    s.refund_held = r2(s.refund_held);
    s.cash = r2(s.cash);
    return s;
}

Standing state(db::Connection& conn, const db::Row& company, const Overpayment& op,
               std::optional<dates::Date> on, const std::optional<ForRun>& run,
               const std::optional<db::Row>& emp) {
    const std::string day = run ? run->pay_date : dates::iso(on.value_or(dates::local_today()));
    // Leaving out the payroll's own rows keeps a recalculation from counting its earlier deduction
    // against itself. Of 500.00 overpaid with 200.00 deducted, 50.00 in cash and 100.00 held on
    // another draft, 250.00 is left when judged by day, but 150.00 for a payroll.
    const Sums t = sums(conn, op.id, run ? std::optional(run->id) : std::nullopt);
    // For a payroll, deductions already placed on other unfinished payrolls count as taken.
    const double balance = r2(op.amount - t.deducted - t.cash - (run ? t.held : 0.0));
    std::optional<db::Row> who = emp && emp->size() > 0 ? emp : employee_row(conn, op.employee_id);

    Standing s;
    s.balance = std::max(0.0, balance);
    s.deducted = t.deducted;
    s.cash = t.cash;
    s.refunded = t.refunded;
    s.held = t.held;
    s.first_after = first_allowed_after(conn, company, op, who);
    s.deadline = op.deadline;
    // A signed consent covers the paychecks dated from the day it was signed: one signed later
    // can't allow a deduction from a check paid before the employee agreed to it.
    const bool signed_consent = !op.consent_date.empty() && op.consent_amount.value_or(0.0) > 0;
    s.consent = signed_consent && day >= op.consent_date;
    const std::string covers = signed_consent && !s.consent
                                   ? " The employee's signed consent of " +
                                         dates::us(op.consent_date) +
                                         " covers the paychecks dated from that day on."
                                   : std::string();
    const std::string paid_year = op.orig_pay_date.substr(0, 4);
    // Refunds held on other unfinished payrolls are subtracted for a payroll, so two drafts don't
    // both pay back the same money: 200.00 deducted, 50.00 refunded and 150.00 held elsewhere
    // leaves 0.
    const double owed_back = r2(t.deducted - t.refunded - (run ? t.refund_held : 0.0));
    const std::string paid_back_next = " already deducted is paid back on the next payroll.";

    // Returns a copy of `s` as it is at the call, so balance, refund and reason must be set before
    // it.
    auto done = [&s](std::string stage, std::string text) {
        s.stage = std::move(stage);
        s.text = std::move(text);
        return s;
    };
    // Forgiven and withdrawn overpayments skip this test and keep their own outcome below, even
    // when the original payroll no longer stands.
    if (!orig_final(conn, op.correction_id) && op.decision != "forgive" &&
        op.decision != "withdrawn") {
        s.refund_owed = std::max(0.0, owed_back);
        s.balance = 0;
        return done(
            "cancelled",
            "The overpaid check's payroll was voided or deleted, so nothing is taken "
            "back. " +
                (owed_back > 0.004 ? money::dollars(owed_back) + paid_back_next : std::string()));
    }
    if (op.decision == "cancel") {
        s.refund_owed = std::max(0.0, owed_back);
        s.balance = 0;
        std::string text = "Cancelled: the employee was right. ";
        text += owed_back > 0.004 ? money::dollars(owed_back) + paid_back_next
                                  : std::string("Nothing deducted is left to pay back.");
        if (t.cash != 0)
            text += " Give back the " + money::dollars(t.cash) + " cash repayment outside payroll.";
        return done("cancelled", text);
    }
    if (op.decision == "withdrawn") {
        s.balance = 0;
        return done("cancelled", "Cancelled before anything was taken.");
    }
    // `refund_owed` stays 0 here: forgiving stops further deductions but returns none already
    // taken.
    if (op.decision == "forgive") {
        s.balance = 0;
        return done("forgiven", "Forgiven (let go): no more deductions. " +
                                    money::dollars(t.deducted + t.cash) +
                                    " was taken back before that.");
    }
    // Less than half a cent counts as nothing left, and so does a negative balance from repaying
    // too much. Coming before the dispute and notice tests, it reports a settled debt as paid
    // whatever else is open.
    if (balance <= 0.004) {
        s.balance = 0;
        return done("paid", "Paid back in full.");
    }
    // Only a dispute without a decision pauses deductions; once one is recorded, the remaining
    // rules apply.
    if (!op.disputed_at.empty() && op.decision.empty()) {
        s.why = "disputed";
        return done("disputed", "Disputed on " + dates::us(op.disputed_at) +
                                    ": deductions are paused until you decide. The 6-month "
                                    "limit keeps running (until " +
                                    dates::us(op.deadline) + ").");
    }
    if (op.notice_received.empty()) {
        s.why = "notice";
        return done("notice", "Notice not yet given: nothing is taken from pay until it is.");
    }
    if (day.substr(0, 4) > paid_year) {
        s.why = "year";
        return done("prior_year", "The rest (" + money::dollars(s.balance) +
                                      ") can't be taken back from pay in " + day.substr(0, 4) +
                                      ": it was paid in " + paid_year + ", and the " + paid_year +
                                      " W-2 would need a correction (W-2c). See your accountant.");
    }
    // The deadline day itself is still within the limit.
    const bool past_deadline = day > op.deadline;
    // Without a clerical cause, consent is needed before the deadline as well as after it, so this
    // test comes ahead of the deadline one.
    if (!op.clerical && !s.consent) {
        s.why = "cause";
        return done("consent", "This overpayment didn't come from a calculation, typing or "
                               "clerical error, so the " +
                                   money::dollars(s.balance) +
                                   " left is taken back from pay only with a signed consent "
                                   "from the employee (" +
                                   MCL_1 + ")." + covers);
    }
    if (past_deadline && !s.consent) {
        s.why = "deadline";
        return done("consent", "The 6-month limit passed on " + dates::us(op.deadline) + " with " +
                                   money::dollars(s.balance) +
                                   " left: deductions stopped. A signed consent from the "
                                   "employee is needed to continue (" +
                                   MCL_1 + ")." + covers);
    }
    if (s.first_after && day <= *s.first_after) {
        // Deductions may start only after the notice period; when no payroll of the check's
        // year is left after it, no payroll can take it at all (a later year's pay can't take
        // back this year's wages), so only the employee can repay it.
        const std::string& after = *s.first_after;
        // Stays empty when the notice period already ends in a later year or no employee row was
        // found.
        std::optional<std::string> next;
        if (after.substr(0, 4) <= paid_year && who && who->size() > 0)
            next = next_pay_date_after(conn, company, *who, after, dates::parse_date(day));
        // With wages paid in 2024, a notice period ending 2024-12-27 and the next pay date
        // 2025-01-03, the case is closed to payroll although the day judged is still in 2024. When
        // no next date is found, it is treated as waiting instead.
        if (after.substr(0, 4) > paid_year || (next && next->substr(0, 4) > paid_year)) {
            s.why = "year";
            return done("prior_year",
                        "No payroll of " + paid_year +
                            " is left after the notice period (deductions could start only "
                            "after " +
                            dates::us(after) + "), and pay of a later year can't take back " +
                            paid_year + " wages: the " + money::dollars(s.balance) +
                            " left can only be repaid by the employee.");
        }
        s.why = "early";
        return done("waiting", "Notice received " + dates::us(op.notice_received) +
                                   ": the first deduction can be taken from a paycheck dated "
                                   "after " +
                                   dates::us(*s.first_after) + ".");
    }
    s.can_deduct = true;
    // The consent is named only where the deduction depends on it; a clerical overpayment within
    // the limit shows the deadline even if a consent is on record.
    const std::string clause =
        s.consent && (past_deadline || !op.clerical)
            ? ", with the employee's signed consent of " + dates::us(op.consent_date) + " (up to " +
                  money::dollars(op.consent_amount.value_or(0.0)) + " a check)"
            : ", by " + dates::us(op.deadline) + " (6-month limit)";
    return done("recovering",
                "Being repaid: " + money::dollars(s.balance) + " left" + clause + ".");
}

} // namespace tw::corrections

/*
 * Records what happens to one overpayment after it is found, and words the figures and warnings
 * shown beside it. The actions read what was typed before they open a transaction, then reread the
 * row inside it and work from that copy, not from the one the caller passed. The change and its
 * log entry are committed together. Apart from saving notes, an action then figures the employee's
 * drafts again, after the commit, using the employee id kept from the reread row. A failed
 * condition leaves by exception, before the commit.
 */
#include "engine/run/overpay_actions.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

#include "core/cents.hpp"
#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/corrections/cash_wages.hpp"
#include "engine/corrections/standing.hpp"
#include "engine/run/correct.hpp"
#include "store/audit.hpp"
#include "store/form_token.hpp"
#include "store/transaction.hpp"

namespace tw::corrections {

using rounding::r2;

namespace {

// Limits a repayment's note and also the excerpt of the dispute notes that goes into the change
// log.
constexpr std::size_t NOTE_CHARS = 200;
constexpr std::size_t NOTES_CHARS = 4000;
constexpr std::size_t REASON_CHARS = 300;
constexpr const char* ALREADY_DECIDED = "This overpayment was already decided.";

// The overpayment as stored now, inside the caller's transaction.
Overpayment reread(db::Connection& conn, const db::Row& company, const Overpayment& op) {
    // The id is looked up together with the company's own id, and finding nothing becomes a
    // refusal the user can read.
    auto now = overpayment(conn, op.id, company.integer("id"));
    if (!now)
        throw UserError("Overpayment not found.");
    return *now;
}

// The sentence for a second action that finds the first one done.
std::string what_happened(const Overpayment& now) {
    // The decision is tested first because cancelling or forgiving leaves disputed_at filled: a
    // row can carry both, and the decision is the one that explains the refusal.
    if (!now.decision.empty())
        return ALREADY_DECIDED;
    if (!now.disputed_at.empty())
        return "This overpayment is already marked disputed.";
    return "This overpayment was changed meanwhile; look at it again.";
}

} // namespace

// Builds two independent parts: sums over the repayments made in the check's year, and a fixed
// sentence when a repayment falls in another year. Either, both or neither may appear, joined by
// one space.
std::string cash_note(db::Connection& conn, const Overpayment& op) {
    std::string note;
    // A stored pay date shorter than four characters has no year to take, so the same-year part is
    // left out.
    if (op.orig_pay_date.size() >= 4) {
        const std::string year = op.orig_pay_date.substr(0, 4);
        double wages = 0, owed_back = 0, addl = 0;
        for (const auto& w :
             same_year_cash(conn, {op.company_id}, year + "-01-01", year + "-12-31", op.id)) {
            wages += w.get("gross");
            owed_back += w.fica_owed_back();
            addl += w.get("addl_medicare");
        }
        // Compares with just under half a cent, so leftovers of floating-point sums don't count as
        // money while a single cent does. The Additional Medicare phrase below uses the same
        // limit.
        if (wages > 0.004)
            note = "Repaid outside payroll in " + year +
                   ", the year the wages were paid: " + money::dollars(wages) +
                   " comes off the year's wages on the W-2 (boxes 1, 3, 5, 16 and, where the check "
                   "had city tax, 18), on the Form 941 of the quarter it was repaid in and on the "
                   "Michigan and UIA figures. The " +
                   money::dollars(owed_back) + " of social security and Medicare withheld on it" +
                   (addl > 0.004 ? " (" + money::dollars(addl) +
                                       " of it Additional Medicare Tax on the wages repaid above "
                                       "its threshold, off line 5d of the Form 941 and W-2 "
                                       "box 6)"
                                 : std::string()) +
                   " is owed back to the employee; give it back outside payroll. Federal, Michigan "
                   "and city income tax withheld on it stay as withheld: income tax withholding "
                   "is not adjusted in a later quarter.";
    }
    // Compares the first four characters of both dates: a check of 2024-12-20 repaid on 2025-01-03
    // is in another year, although only two weeks apart.
    if (conn.query_one("SELECT 1 FROM overpayment_cash WHERE overpayment_id=? AND "
                       "substr(paid_date,1,4) <> substr(?,1,4) LIMIT 1",
                       {op.id, op.orig_pay_date}))
        note += (note.empty() ? "" : " ") + std::string(CASH_NOT_REPORTED);
    return note;
}

std::string typed_date(const std::optional<std::string>& value, std::string_view what) {
    const std::string typed = value.value_or("");
    // Stripping serves this test alone. The date reader and its refusal get the text as it was
    // typed.
    if (text::strip(typed).empty())
        throw UserError("Enter " + std::string(what) + ".");
    const auto d = dates::read_typed(typed);
    if (!d) {
        std::string label(what);
        // The same words stand mid-sentence in "Enter the date ..." and open the other refusal, so
        // the first letter is raised here. The cast matters: toupper on a negative char is
        // undefined.
        label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
        throw UserError(dates::typed_refusal(label, typed));
    }
    // Returned as YYYY-MM-DD, which the callers rely on to compare dates as plain strings and to
    // cut out the year.
    return dates::iso(*d);
}

// No value is read as an empty box. With min 0 and above_min set, 0.00 is refused and 0.01 is the
// least amount taken.
double typed_amount(const std::optional<std::string>& value, std::string_view what) {
    const auto read = cents::read_box(
        value.value_or(""),
        {.label = std::string(what), .max = money::LARGEST_CHECK, .min = 0, .above_min = true});
    // Thrown as AmountRefused, which dated_amount catches by type to tie the sentence to the
    // amount box.
    if (!read)
        throw AmountRefused(read.sentence);
    return *read.value;
}

namespace {

// A typed date of the overpayment's own: from the overpaid check's pay date up to today, as a
// consent can't come before the check it is about, nor a repayment be made before it.
std::string typed_date_since_check(const Overpayment& op, const std::optional<std::string>& value,
                                   std::string_view what, dates::Date today) {
    const std::string on = typed_date(value, what);
    const std::string first = op.orig_pay_date;
    // Text comparison works because both sides are ISO dates. For a check of 2025-03-14 and today
    // 2025-04-02, both of those days are accepted, while 2025-03-13 and 2025-04-03 are refused. An
    // overpayment without a pay date has no lower limit.
    if (on > dates::iso(today) || (!first.empty() && on < first)) {
        std::string sentence(what);
        sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
        throw UserError(sentence + " must be " +
                        (first.empty()
                             ? std::string()
                             : "from " + dates::us(first) + ", the date of the overpaid check, ") +
                        "up to today, " + dates::us(today) + ".");
    }
    return on;
}

// The day and the amount of a consent or a repayment, both read before either is refused; the
// refusals in the form's order (`amount_first`: its amount box comes first).
std::pair<std::string, double>
dated_amount(const Overpayment& op, const std::optional<std::string>& date,
             std::string_view date_what, const std::optional<std::string>& amount,
             std::string_view amount_what, dates::Date today, bool amount_first) {
    std::vector<RefusedBox<DatedAmountBox>> refused;
    std::pair<std::string, double> out;
    // The refusal is held back instead of leaving the function, so that the amount is still read
    // and the user sees both mistakes at once.
    try {
        out.first = typed_date_since_check(op, date, date_what, today);
    } catch (const UserError& e) {
        refused.push_back({DatedAmountBox::date, e.what()});
    }
    try {
        out.second = typed_amount(amount, amount_what);
    } catch (const AmountRefused& e) {
        // The date's refusal, if any, is already in the list: inserting at the beginning puts the
        // amount ahead of it, inserting at the end puts it after.
        refused.insert(amount_first ? refused.begin() : refused.end(),
                       {DatedAmountBox::amount, e.what()});
    }
    // Past this test both halves of the pair have been filled; before it, either may still hold
    // its default.
    if (!refused.empty())
        throw DatedAmountRefused(std::move(refused));
    return out;
}

// Answers an empty text unless the repayment is in the check's own year and in a quarter that has
// ended. It informs and refuses nothing.
std::string past_quarter_warning(const Overpayment& op, const std::string& paid_on,
                                 dates::Date today) {
    // Repaid in a later year, the wages already reported stand (CASH_NOT_REPORTED).
    if (op.orig_pay_date.size() < 4 || paid_on.substr(0, 4) != op.orig_pay_date.substr(0, 4))
        return "";
    const int year = std::stoi(paid_on.substr(0, 4));
    const int quarter = dates::quarter_of(paid_on);
    const dates::Date last = dates::quarter_bounds(year, quarter).second;
    // The quarter's last day still belongs to it: a repayment dated in Q1 gives no warning on
    // March 31 and gives one from April 1.
    if (!(last < today))
        return "";
    // Form 941 is due the last day of the month after the quarter.
    const std::chrono::year_month_day end{last};
    // Adding a month to a year and month, without a day, can't land on a day that doesn't exist,
    // and it carries the year: a quarter ending 2025-12-31 gives January 2026.
    const std::chrono::year_month next =
        std::chrono::year_month{end.year(), end.month()} + std::chrono::months{1};
    // Takes the real last day of that month, so Q1 is due April 30 and Q4 January 31.
    const dates::Date due{
        std::chrono::year_month_day_last{next.year(), std::chrono::month_day_last{next.month()}}};
    return "The repayment is dated in " + std::to_string(year) + " Q" + std::to_string(quarter) +
           ", a quarter already over: it lowers that quarter's Form 941 (due " + dates::us(due) +
           "). If that return was already filed, correct it with Form 941-X.";
}

} // namespace

// Starts from the balance that state() works out and takes off what a payroll in the middle of
// being finalized is about to deduct.
double balance_to_repay(db::Connection& conn, const db::Row& company, const Overpayment& op,
                        std::optional<dates::Date> today) {
    const Standing s = state(conn, company, op, today);
    // These stages end the debt, so nothing may be collected even if the figures would still show
    // a remainder.
    if (s.stage == "cancelled" || s.stage == "forgiven" || s.stage == "paid")
        return 0;
    // A payroll being finalized takes its deduction whatever is recorded meanwhile.
    const auto finalizing =
        conn.query_one("SELECT COALESCE(SUM(-cl.amount), 0) AS s FROM correction_lines cl JOIN "
                       "payroll_runs r ON r.id=cl.run_id WHERE cl.overpayment_id=? AND "
                       "cl.kind='recovery' AND r.status='finalizing'",
                       {op.id});
    // Recovery lines count with their sign turned: a balance of 100.00 and a line of -40.00 leave
    // 60.00. The SUM without GROUP BY gives one row even when no line matches, and COALESCE makes
    // it 0, so the result can be read directly. The floor keeps an excess deduction from showing
    // as a negative balance.
    return std::max(0.0, r2(s.balance - finalizing->real("s")));
}

std::string consent_terms(const Overpayment& op) {
    // A consent needs both a date and an amount above 0. With either one lacking there are no
    // terms to word, and the dereference below relies on this test.
    if (op.consent_date.empty() || op.consent_amount.value_or(0.0) <= 0)
        return "";
    return "up to " + money::dollars(*op.consent_amount) +
           " a check, on every paycheck dated from " + dates::us(op.consent_date) +
           " until the overpayment is repaid";
}

void record_consent(db::Connection& conn, const db::Row& company, const Overpayment& op,
                    const std::optional<std::string>& date,
                    const std::optional<std::string>& amount, std::optional<dates::Date> today_in) {
    const dates::Date today = today_in.value_or(dates::local_today());
    // Read before the transaction opens, so a mistyped box never takes the write lock. The last
    // argument puts the date's refusal first.
    const auto [signed_on, per_check] =
        dated_amount(op, date, "the date the employee signed the consent", amount,
                     "The amount per check", today, false);
    std::int64_t emp_id = 0;
    {
        // The inner block ends the transaction before the drafts are refreshed. The employee id is
        // declared outside it because it is needed afterwards.
        db::Transaction tx(conn);
        const Overpayment now = reread(conn, company, op);
        emp_id = now.employee_id;
        if (!now.decision.empty())
            throw UserError(ALREADY_DECIDED);
        // A consent above what is left is kept as signed: a deduction never takes more than
        // the balance, and the paper the employee signed is the record.
        if (tx.execute("UPDATE overpayments SET consent_date=?, consent_amount=? WHERE id=? AND "
                       "COALESCE(decision,'')=''",
                       {signed_on, per_check, now.id}) != 1)
            throw UserError(ALREADY_DECIDED);
        // Logged inside the transaction, so a recorded consent and its log entry are kept or lost
        // together.
        log_change(conn, company, now, "consent", db::Value(),
                   dates::us(signed_on) + ", " + money::dollars(per_check) + " a check",
                   std::string("Signed consent recorded (") + MCL_1 + "): up to " +
                       money::dollars(per_check) + " a check");
        tx.commit();
    }
    // Runs after the commit, when the new consent is already stored and the drafts can be figured
    // from it.
    engine::refresh_drafts(conn, emp_id);
}

// Tests run in a set order: typed boxes and method first, then under the lock the form's token,
// the recent duplicate, the balance and last the caller's check. The first one that fails decides
// which message the user gets.
std::string record_cash(db::Connection& conn, const db::Row& company, const Overpayment& op,
                        const std::optional<std::string>& amount,
                        const std::optional<std::string>& date, const std::string& method,
                        const std::string& note, std::optional<dates::Date> today_in,
                        const std::optional<std::string>& once_token, const CashCheck& check) {
    const dates::Date today = today_in.value_or(dates::local_today());
    const auto [paid_on, repaid] =
        dated_amount(op, date, "the date it was repaid", amount, "The amount repaid", today, true);
    // A code that CASH_METHODS doesn't list has no words, so the empty label doubles as the test
    // for a valid method.
    const std::string_view label = words_of(CASH_METHODS, method);
    if (label.empty())
        throw UserError("Pick how it was repaid.");
    // Cut last, so the limit applies to the tidied text and is not spent on runs of spaces.
    const std::string kept_note =
        text::truncate(text::squeeze(text::plain_spaces(note)), NOTE_CHARS);
    std::int64_t emp_id = 0;
    {
        // The balance and the row that lowers it under one write lock: two repayments at once
        // can't both pass it, and a payroll finalized meanwhile has its deduction counted.
        db::Transaction tx(conn);
        // Claimed ahead of the balance test: otherwise a form sent twice could be told its amount
        // is more than what is left, when its first copy had in fact paid it.
        form_token::claim_or_throw(conn, "overpayment_cash", once_token);
        const Overpayment now = reread(conn, company, op);
        emp_id = now.employee_id;
        // A second click of the same form, or a second person typing the same repayment, would
        // count the money twice.
        if (conn.query_one("SELECT 1 FROM overpayment_cash WHERE overpayment_id=? AND "
                           "ABS(amount-?)<0.004 AND paid_date=? AND method=? AND "
                           "created_at>=datetime('now','-60 seconds') LIMIT 1",
                           {now.id, repaid, paid_on, method}))
            throw UserError("This repayment was recorded a moment ago. If it is another one, "
                            "record it again in a minute.");
        const double left = balance_to_repay(conn, company, now);
        // The margin absorbs floating-point error without letting a cent through: with 60.00 left,
        // 60.00 is accepted and 60.01 refused. The AmountRefused type lets the form show this
        // beside its amount box.
        if (repaid > left + 0.004)
            throw AmountRefused("That is more than the " + money::dollars(left) +
                                " left to repay.");
        if (check)
            check(conn, paid_on);
        tx.execute("INSERT INTO overpayment_cash (overpayment_id, amount, paid_date, method, note, "
                   "created_by) VALUES (?, ?, ?, ?, ?, ?)",
                   {now.id, repaid, paid_on, method, kept_note, audit::signed_in_user()});
        log_change(conn, company, now, "cash", db::Value(),
                   money::dollars(repaid) + " " + text::lower(label) + " " + dates::us(paid_on),
                   "Repayment by the employee recorded (outside payroll)");
        tx.commit();
    }
    engine::refresh_drafts(conn, emp_id);
    // Worked out once the repayment is stored, so the warning comes with a success and doesn't
    // hold the repayment back.
    return past_quarter_warning(op, paid_on, today);
}

void mark_disputed(db::Connection& conn, const db::Row& company, const Overpayment& op,
                   std::optional<dates::Date> today) {
    const std::string day = dates::iso(today.value_or(dates::local_today()));
    std::int64_t emp_id = 0;
    {
        db::Transaction tx(conn);
        const Overpayment now = reread(conn, company, op);
        emp_id = now.employee_id;
        if (!now.decision.empty())
            throw UserError(ALREADY_DECIDED);
        if (!now.disputed_at.empty())
            throw UserError("This overpayment is already marked disputed.");
        // The write repeats both tests in its WHERE. If no row changes, the overpayment is read
        // once more, because the copy read above can't explain what got in the way.
        if (tx.execute("UPDATE overpayments SET disputed_at=? WHERE id=? AND "
                       "COALESCE(decision,'')='' AND COALESCE(disputed_at,'')=''",
                       {day, now.id}) != 1)
            throw UserError(what_happened(reread(conn, company, op)));
        // The deadline is quoted from the reread row, and the update above doesn't touch it.
        log_change(conn, company, now, "disputed", db::Value(), dates::us(day),
                   "Marked disputed: deductions paused (the 6-month limit keeps running, until " +
                       dates::us(now.deadline) + ")");
        tx.commit();
    }
    engine::refresh_drafts(conn, emp_id);
}

// Unlike the other actions, this one doesn't test the decision, so notes can still be changed once
// the overpayment is decided.
void save_notes(db::Connection& conn, const db::Row& company, const Overpayment& op,
                const std::string& notes) {
    const std::string kept = text::truncate(text::strip_spaces(notes), NOTES_CHARS);
    db::Transaction tx(conn);
    const Overpayment now = reread(conn, company, op);
    tx.execute("UPDATE overpayments SET notes=? WHERE id=? AND company_id=?",
               {kept, now.id, company.integer("id")});
    // The row keeps up to 4,000 characters while the log gets the first 200, so the log is no full
    // copy of earlier notes.
    log_change(conn, company, now, "notes", db::Value(), text::truncate(kept, NOTE_CHARS),
               "Dispute notes saved");
    tx.commit();
}

std::string decide(db::Connection& conn, const db::Row& company, const Overpayment& op,
                   const std::string& decision, const std::string& reason,
                   std::optional<dates::Date> today,
                   const std::function<void(db::Connection&)>& check) {
    const std::string day = dates::iso(today.value_or(dates::local_today()));
    // The decision is stored as given in the cancel and forgive branch, so an unknown word has to
    // be stopped here.
    if (decision != "cancel" && decision != "stands" && decision != "forgive")
        throw UserError("Pick a decision.");
    const std::string why = text::truncate(text::squeeze(text::plain_spaces(reason)), REASON_CHARS);
    std::int64_t emp_id = 0;
    {
        db::Transaction tx(conn);
        const Overpayment now = reread(conn, company, op);
        emp_id = now.employee_id;
        if (!now.decision.empty())
            throw UserError(ALREADY_DECIDED);
        // Runs once the overpayment is known to be undecided, but before the tests that belong to
        // "stands", so the caller's refusal comes ahead of those.
        if (check)
            check(conn);
        // "stands" settles the dispute, not the overpayment: it clears disputed_at and leaves the
        // decision column empty. The overpayment stays open and can later be disputed again,
        // cancelled or forgiven.
        if (decision == "stands") {
            // The decision is empty at this point, so a filled decided_at can only tell of an
            // earlier "stands"; that picks the second sentence.
            if (now.disputed_at.empty())
                throw UserError(now.decided_at.empty()
                                    ? "Only a disputed overpayment needs this decision."
                                    : "This dispute was already decided: the overpayment "
                                      "stands and deductions resume.");
            // A reason is required here alone; cancel and forgive accept an empty one.
            if (why.empty())
                throw UserError("Type why the overpayment stands, e.g. the time clock shows 40 "
                                "hours that week.");
            // The write demands that the dispute is still open, so one dispute can't be settled
            // twice.
            if (tx.execute("UPDATE overpayments SET disputed_at='', decision_reason=?, "
                           "decided_at=? WHERE id=? AND COALESCE(decision,'')='' AND "
                           "COALESCE(disputed_at,'')<>''",
                           {why, day, now.id}) != 1)
                throw UserError("This dispute was already decided.");
            log_change(conn, company, now, "decision", std::string("disputed"),
                       std::string("stands"),
                       "Overpayment stands: " + why + ". Deductions resume.");
        } else {
            // Sets the decision column, which closes the overpayment to a later consent, dispute
            // or decision. disputed_at is left as it was.
            if (tx.execute("UPDATE overpayments SET decision=?, decision_reason=?, decided_at=? "
                           "WHERE id=? AND COALESCE(decision,'')=''",
                           {decision, why, day, now.id}) != 1)
                throw UserError(ALREADY_DECIDED);
            const bool cancel = decision == "cancel";
            log_change(conn, company, now, "decision", db::Value(),
                       cancel ? "employee was right" : "let it go",
                       (cancel ? "Cancelled: the employee was right. " : "Forgiven (let go). ") +
                           why);
        }
        tx.commit();
    }
    engine::refresh_drafts(conn, emp_id);
    return decision == "forgive" ? "" : decision;
}

} // namespace tw::corrections

/*
 * Gives notice of an overpayment by hand, post or e-mail, keeps a copy of the letter and records
 * when the notice counts as received. E-mail goes through send_once, which prepares the message,
 * commits a "sending" row, calls the mailer and then commits "sent" or "failed"; the row's status
 * and time are what stop a double send. give_notice does this before opening its own transaction,
 * while a handed or mailed letter is kept inside that transaction together with the dates.
 * Recording a notice or changing its mail days ends with engine::refresh_drafts for the employee.
 */
#include "output/corrections/notices.hpp"

#include <ctime>

#include "core/clock.hpp"
#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/corrections/recovery.hpp"
#include "engine/run/correct.hpp"
#include "output/corrections/overpayment_letters.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::letters {

namespace c = corrections;

namespace {

constexpr int MOST_MAIL_DAYS = 30;
// A second e-mailed notice this soon after one was sent is a second click, not a second notice.
constexpr int RESEND_SECONDS = 60;
// A letter still marked "sending" this long after its send began is taken as a send that
// stopped part way (the program was closed); younger, it is a send under way.
constexpr int SENDING_SECONDS = 10 * 60;

// The result is compared with made_at as text in SQL, which works because the parts run from year
// down to second at fixed width. made_at therefore has to keep this layout and local time.
std::string stamp_seconds_ago(int seconds) {
    return local_time::at(tw::clock::seconds_now() - seconds, "%Y-%m-%d %H:%M:%S");
}

// A letter ready to go: its address and the message, locked with the employee's stub password.
struct Outgoing {
    std::string to, subject, body;
    mailer::Attachment file;
};

// Refusals before anything is sent or kept are tw::UserErrors.
Outgoing prepare(db::Connection& conn, const db::Row& company, const c::Overpayment& op,
                 const std::string& kind, const std::string& data) {
    const db::Row emp = c::employee_row(conn, op.employee_id).value_or(db::Row());
    const std::string first = db::column_text(emp, "first_name");
    const std::string to = text::strip(db::column_text(emp, "email"));
    // This check and the password one run before the send is claimed, so a refusal here leaves no
    // letter row and no history behind.
    if (!mailer::valid_email(to))
        throw UserError(first + " has no email address, so the letter can't be emailed. Hand it "
                                "to them or mail it.");
    const auto password = mailer::stub_password_for(conn, company, emp);
    if (!password)
        throw UserError("No password for the PDF (the same one as the pay stubs): set the "
                        "employee's stub PDF PIN, or hand or mail the letter.");
    const bool notice = kind == "notice";
    Outgoing out;
    out.to = to;
    // The body carries the description of the password, not the password itself, which goes to
    // protect_pdf below.
    out.body = "Hi " + first + ",\n\nThe attached letter is about your pay (" +
               (notice ? "an overpayment of wages" : "your overpayment") +
               "). Please read it, and contact payroll with any questions.\n\nThe attached PDF is "
               "password-protected. Its password is " +
               password->description + ".";
    out.subject =
        std::string(notice ? "Notice of overpayment of wages - " : "About your overpayment - ") +
        db::column_text(company, "name");
    // The lock is put on the attachment alone: send_once passes the PDF as it was drawn to
    // claim_send, and that is the copy kept.
    out.file = mailer::Attachment{kind + "_" + dates::iso(dates::local_today()) + ".pdf",
                                  mailer::protect_pdf(data, password->password)};
    return out;
}

// Claims the send before the mail goes: one transaction finds no letter of this kind being
// e-mailed or e-mailed a moment ago, and keeps this one as "sending". A second click (another
// window, a double click) finds that row and is refused, so the employee gets one e-mail.
std::int64_t claim_send(db::Connection& conn, const c::Overpayment& op, const std::string& kind,
                        const std::string& data, const std::string& to) {
    db::Transaction tx(conn);
    // made_at is the time of the claim and isn't changed when the mail has gone, so both windows
    // count from there. A letter claimed at 10:00:00 and sent at 10:00:20 blocks another through
    // 10:01:00; one still "sending" blocks through 10:10:00. A "failed" row matches neither case,
    // so a retry can follow at once.
    if (conn.query_one(
            "SELECT 1 FROM correction_letters WHERE overpayment_id=? AND kind=? AND "
            "method='email' AND ((status='sending' AND made_at>=?) OR "
            "(status='sent' AND made_at>=?))",
            {op.id, kind, stamp_seconds_ago(SENDING_SECONDS), stamp_seconds_ago(RESEND_SECONDS)}))
        throw UserError(kind == "notice"
                            ? "The notice was e-mailed a moment ago; it isn't sent twice."
                            : "The letter was emailed a moment ago; it isn't sent twice.");
    const std::int64_t id = keep_letter(conn, op, kind, "email", data, to, "sending");
    // Committed before the mailer is called, so another window can see the claim and this
    // transaction isn't held open while the mail goes out.
    tx.commit();
    return id;
}

// The mailer's reason when the letter wasn't sent.
std::optional<std::string> deliver(db::Connection& conn, const db::Row& company,
                                   const Outgoing& out, const mailer::Connect& connect) {
    // Only a mailer::EmailError becomes a reason. Another exception passes up and leaves the row
    // "sending", which holds back a new send for ten minutes and then no longer counts.
    try {
        mailer::send_files(conn, company, out.to, out.subject, out.body, {out.file}, connect);
    } catch (const mailer::EmailError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

// The claimed letter marked sent, with its history row, committed at once: the e-mail went,
// whatever becomes of the caller's own work.
void mark_sent(db::Connection& conn, const db::Row& company, const c::Overpayment& op,
               const std::string& kind, std::int64_t letter_id, const std::string& to) {
    db::Transaction tx(conn);
    // The status test lets the row move only from "sending", so one already settled keeps its
    // outcome.
    tx.execute("UPDATE correction_letters SET status='sent' WHERE id=? AND status='sending'",
               {letter_id});
    c::log_change(conn, company, op, kind + "_email", db::Value(), std::string("sent"),
                  std::string(kind == "notice" ? "Notice" : "Decision letter") + " emailed to " +
                      to + " (password-protected PDF)");
    tx.commit();
}

// The claimed letter marked failed with its reason and history row, committed, then refused.
[[noreturn]] void refuse_failed(db::Connection& conn, const db::Row& company,
                                const c::Overpayment& op, const std::string& kind,
                                std::int64_t letter_id, const std::string& to,
                                const std::string& failure) {
    // The commit has to come before the throw: thrown from the open transaction, the refusal would
    // undo the failed mark and its history row, and the row left "sending" would hold back a
    // retry. The note keeps a shortened reason; the history and the message carry it whole.
    db::Transaction tx(conn);
    tx.execute("UPDATE correction_letters SET status='failed', note=? WHERE id=? AND "
               "status='sending'",
               {text::truncate(failure, 300), letter_id});
    c::log_change(conn, company, op, kind + "_email", db::Value(), std::string("failed"),
                  "Letter email to " + to + " failed: " + failure);
    tx.commit();
    throw UserError("The email wasn't sent: " + failure);
}

// E-mails a letter once: claimed, sent, then marked sent or failed (committed; a failure is then
// refused); answers the address.
std::string send_once(db::Connection& conn, const db::Row& company, const c::Overpayment& op,
                      const std::string& kind, const std::string& data,
                      const mailer::Connect& connect) {
    const Outgoing out = prepare(conn, company, op, kind, data);
    // The claim is taken once the message is complete, and the mailer runs only with the claim in
    // hand. refuse_failed never returns, so mark_sent is reached only when the mailer raised no
    // error.
    const std::int64_t letter_id = claim_send(conn, op, kind, data, out.to);
    if (const auto failure = deliver(conn, company, out, connect))
        refuse_failed(conn, company, op, kind, letter_id, out.to, *failure);
    mark_sent(conn, company, op, kind, letter_id, out.to);
    return out.to;
}

} // namespace

int read_mail_days(const std::string& typed) {
    const auto n = numbers::read_typed_whole(text::strip(typed));
    if (!n)
        throw MailDaysRefused("Days until it counts as received must be a whole number, e.g. 3.");
    // The bounds are tested before the cast to int; 0 and 30 pass, 31 is refused.
    if (*n < 0 || *n > MOST_MAIL_DAYS)
        throw MailDaysRefused("Days until it counts as received must be 0 to 30.");
    return static_cast<int>(*n);
}

std::int64_t keep_letter(db::Connection& conn, const c::Overpayment& op, const std::string& kind,
                         const std::string& method, const std::string& data,
                         const std::string& sent_to, const std::string& status,
                         const std::string& note) {
    // Opens no transaction of its own: claim_send and give_notice call it inside theirs, so the
    // letter is kept or dropped with the rest of their work.
    conn.execute("INSERT INTO correction_letters (overpayment_id, kind, method, made_at, pdf, "
                 "sent_to, status, note) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                 {op.id, kind, method, local_time::now(), db::Blob{data}, sent_to, status, note});
    // Has to be read right after the insert, as a later insert on this connection, such as a
    // history row, could change it.
    return conn.last_insert_rowid();
}

std::vector<Kept> letters(db::Connection& conn, std::int64_t overpayment_id) {
    std::vector<Kept> out;
    // The PDF itself isn't selected, so a list of letters doesn't load every document.
    for (const auto& r : conn.query("SELECT id, kind, method, made_at, sent_to, status, note "
                                    "FROM correction_letters WHERE overpayment_id=? ORDER BY id",
                                    {overpayment_id}))
        out.push_back({r.integer("id"), r.text("kind"), r.text("method"), r.text("made_at"),
                       r.text("sent_to"), r.text("status"), r.text("note")});
    return out;
}

std::string email_letter(db::Connection& conn, const db::Row& company, const c::Overpayment& op,
                         const std::string& kind, const std::string& data,
                         const mailer::Connect& connect) {
    return send_once(conn, company, op, kind, data, connect);
}

std::string give_notice(db::Connection& conn, const db::Row& company, const c::Overpayment& op,
                        const std::string& how, const std::string& given,
                        const std::optional<std::string>& mail_days, const mailer::Connect& connect,
                        std::optional<dates::Date> today_in) {
    const dates::Date today = today_in.value_or(dates::local_today());
    // Days typed are read whatever the method: what is typed is never dropped unread.
    const std::optional<int> typed_days = mail_days && !text::strip(*mail_days).empty()
                                              ? std::optional<int>(read_mail_days(*mail_days))
                                              : std::nullopt;
    // A method without words is refused here. Below, whatever isn't "email" or "hand" is treated
    // as mailed, so a method added to NOTICE_METHODS needs branches of its own.
    const std::string words(c::words_of(c::NOTICE_METHODS, how));
    if (words.empty())
        throw UserError("Pick how the notice is given.");
    // Tested before anything is sent, so no e-mail goes out for an overpayment already disputed or
    // decided. op may be out of date by the time of writing, so the UPDATE below tests the same
    // two columns again.
    if (!op.decision.empty() || !op.disputed_at.empty())
        throw UserError(std::string("This overpayment is ") +
                        (op.decision.empty() ? "disputed" : "decided") +
                        ", so no new notice is needed.");
    // Typed days come first. With no mail_days argument at all, the count stored on the
    // overpayment is used; an argument that is present but blank skips the stored count and gives
    // the default.
    int days = c::DEFAULT_MAIL_DAYS;
    if (typed_days)
        days = *typed_days;
    else if (!mail_days && op.mail_days)
        days = *op.mail_days;
    // A stored count or the default hasn't been through read_mail_days, so its range is tested
    // here.
    if (days < 0 || days > MOST_MAIL_DAYS)
        throw UserError("Days until it counts as received must be 0 to 30.");

    std::string on;
    std::string pdf;
    bool sent = false;
    if (how == "email") {
        on = dates::iso(today);
        // op still holds the earlier received date, so the letter is drawn from a copy that
        // carries the new one. For e-mail that is today, and the typed date in `given` isn't read.
        c::Overpayment as_given = op;
        as_given.notice_received = on;
        pdf = notice_pdf(conn, company, as_given, "email", today);
        // Sent before the transaction below is opened: send_once commits its own steps, and a mail
        // that has gone can't be rolled back with the rest.
        send_once(conn, company, op, "notice", pdf, connect);
        sent = true;
    } else {
        const auto d = dates::read_typed(given);
        if (!d)
            throw UserError(how == "hand" ? "Enter the date the signed copy came back."
                                          : "Enter the date it was mailed.");
        if (*d > today)
            throw UserError("The date can't be in the future.");
        on = dates::iso(*d);
        // ISO dates compare correctly as text, since year, month and day stand in that order with
        // leading zeros. A notice dated the same day as the check is accepted.
        if (on < op.orig_pay_date)
            throw UserError("The date can't be before the overpaid check (" +
                            dates::us(op.orig_pay_date) + ").");
    }
    const std::string received = c::received_date(how, on, days);
    {
        db::Transaction tx(conn);
        if (!sent) {
            // Re-read under the write lock: the same notice recorded by another click meanwhile
            // is told, not recorded twice.
            const auto now = c::overpayment_for(conn, op.correction_id);
            // Only the same method with the same date counts as a repeat. Another date or another
            // method goes on and replaces the recorded notice, while the earlier letter stays in
            // correction_letters.
            if (now && now->notice_method == how && now->notice_given == on &&
                !now->notice_received.empty())
                throw UserError("This notice was already recorded (" + text::lower(words) + " " +
                                dates::us(on) + "); it counts as received " +
                                dates::us(now->notice_received) + ".");
            c::Overpayment as_given = op;
            as_given.notice_received = received;
            // Drawn after the repeat check and before any write, so a letter that doesn't fit its
            // page throws with nothing recorded.
            pdf = notice_pdf(conn, company, as_given, how, today);
            // This row's method isn't "email", so claim_send never takes it for a recent send.
            keep_letter(conn, op, "notice", how, pdf, "", how == "hand" ? "signed" : "mailed",
                        (how == "hand" ? "Signed copy received " : "Mailed ") + dates::us(on));
        }
        // Re-checked as it is written: a dispute or decision recorded meanwhile wins.
        if (tx.execute("UPDATE overpayments SET notice_method=?, notice_given=?, "
                       "notice_received=?, mail_days=? WHERE id=? AND COALESCE(decision,'')='' "
                       "AND COALESCE(disputed_at,'')=''",
                       {how, on, received, std::int64_t{days}, op.id}) != 1) {
            // Leaving without a commit drops the letter kept just above as well. For an e-mailed
            // notice the mail has gone, and its "sent" row, committed earlier, stays.
            throw UserError("This overpayment was disputed or decided meanwhile, so the notice "
                            "wasn't recorded.");
        }
        c::log_change(conn, company, op, "notice", db::Value(), words + " " + dates::us(on),
                      "Notice given (" + text::lower(words) + ") " + dates::us(on) +
                          "; counts as received " + dates::us(received));
        tx.commit();
    }
    // Called once the transaction is committed and closed, so the new dates are already on record.
    engine::refresh_drafts(conn, op.employee_id);
    return received;
}

void set_mail_days(db::Connection& conn, const db::Row& company, const c::Overpayment& op,
                   const std::string& typed) {
    const int days = read_mail_days(text::strip(typed));
    // Only a mailed notice depends on the days. Its received date is worked out afresh from the
    // day it was mailed, not from the previous received date, so changing 3 days to 5 and back
    // doesn't add up. Otherwise the date op holds is written back as it is.
    const std::string received = op.notice_method == "mail" && !op.notice_given.empty()
                                     ? c::received_date("mail", op.notice_given, days)
                                     : op.notice_received;
    {
        db::Transaction tx(conn);
        tx.execute("UPDATE overpayments SET mail_days=?, notice_received=? WHERE id=?",
                   {std::int64_t{days}, received, op.id});
        // The old value is logged as null when no count had been stored, which keeps "never set"
        // apart from 0 days.
        c::log_change(conn, company, op, "mail_days",
                      op.mail_days ? db::Value{std::int64_t{*op.mail_days}} : db::Value(),
                      std::int64_t{days},
                      "Mail delivery days changed; counts as received " + dates::us(received));
        tx.commit();
    }
    engine::refresh_drafts(conn, op.employee_id);
}

} // namespace tw::letters

#include "output/corrections/notices.hpp"

#include <ctime>

#include "core/clock.hpp"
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

int read_mail_days(const std::string& typed) {
    const auto n = numbers::read_typed_whole(typed);
    if (!n)
        throw UserError("Days until it counts as received must be a whole number, e.g. 3.");
    if (*n < 0 || *n > MOST_MAIL_DAYS)
        throw UserError("Days until it counts as received must be 0 to 30.");
    return static_cast<int>(*n);
}

struct Sent {
    std::string to;
    std::optional<std::string> failure; // the mailer's reason when it wasn't sent
};

// Sends the letter locked with the employee's stub password; refusals before sending are
// tw::UserErrors with nothing kept.
Sent send_letter(db::Connection& conn, const db::Row& company, const c::Overpayment& op,
                 const std::string& kind, const std::string& data, const mailer::Connect& connect) {
    const db::Row emp = c::employee_row(conn, op.employee_id).value_or(db::Row());
    const std::string first = db::column_text(emp, "first_name");
    const std::string to = text::strip(db::column_text(emp, "email"));
    if (!mailer::valid_email(to))
        throw UserError(first + " has no email address, so the letter can't be emailed. Hand it "
                                "to them or mail it.");
    const auto password = mailer::stub_password_for(conn, company, emp);
    if (!password)
        throw UserError("No password for the PDF (the same one as the pay stubs): set the "
                        "employee's stub PDF PIN, or hand or mail the letter.");
    const bool notice = kind == "notice";
    const std::string body =
        "Hi " + first + ",\n\nThe attached letter is about your pay (" +
        (notice ? "an overpayment of wages" : "your overpayment") +
        "). Please read it, and contact payroll with any questions.\n\nThe attached PDF is "
        "password-protected. Its password is " +
        password->description + ".";
    const std::string subject =
        std::string(notice ? "Notice of overpayment of wages - " : "About your overpayment - ") +
        db::column_text(company, "name");
    const mailer::Attachment file{kind + "_" + dates::iso(dates::local_today()) + ".pdf",
                                  mailer::protect_pdf(data, password->password)};
    try {
        mailer::send_files(conn, company, to, subject, body, {file}, connect);
    } catch (const mailer::EmailError& e) {
        return {to, std::string(e.what())};
    }
    return {to, std::nullopt};
}

// Keeps the letter as sent, or as failed with its reason, with its history row.
void keep_sent(db::Connection& conn, const db::Row& company, const c::Overpayment& op,
               const std::string& kind, const std::string& data, const Sent& sent) {
    const std::string field = kind + "_email";
    if (sent.failure) {
        keep_letter(conn, op, kind, "email", data, sent.to, "failed",
                    text::truncate(*sent.failure, 300));
        c::log_change(conn, company, op, field, db::Value(), std::string("failed"),
                      "Letter email to " + sent.to + " failed: " + *sent.failure);
        return;
    }
    keep_letter(conn, op, kind, "email", data, sent.to, "sent");
    c::log_change(conn, company, op, field, db::Value(), std::string("sent"),
                  std::string(kind == "notice" ? "Notice" : "Decision letter") + " emailed to " +
                      sent.to + " (password-protected PDF)");
}

// A failed send is kept and committed, then refused.
void refuse_failed(db::Connection& conn, const db::Row& company, const c::Overpayment& op,
                   const std::string& kind, const std::string& data, const Sent& sent) {
    db::Transaction tx(conn);
    keep_sent(conn, company, op, kind, data, sent);
    tx.commit();
    throw UserError("The email wasn't sent: " + *sent.failure);
}

} // namespace

std::int64_t keep_letter(db::Connection& conn, const c::Overpayment& op, const std::string& kind,
                         const std::string& method, const std::string& data,
                         const std::string& sent_to, const std::string& status,
                         const std::string& note) {
    conn.execute("INSERT INTO correction_letters (overpayment_id, kind, method, made_at, pdf, "
                 "sent_to, status, note) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                 {op.id, kind, method, local_time::now(), db::Blob{data}, sent_to, status, note});
    return conn.last_insert_rowid();
}

std::vector<Kept> letters(db::Connection& conn, std::int64_t overpayment_id) {
    std::vector<Kept> out;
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
    const Sent sent = send_letter(conn, company, op, kind, data, connect);
    if (sent.failure)
        refuse_failed(conn, company, op, kind, data, sent);
    keep_sent(conn, company, op, kind, data, sent);
    return sent.to;
}

std::string give_notice(db::Connection& conn, const db::Row& company, const c::Overpayment& op,
                        const std::string& how, const std::string& given,
                        const std::optional<std::string>& mail_days, const mailer::Connect& connect,
                        std::optional<dates::Date> today_in) {
    const dates::Date today = today_in.value_or(dates::local_today());
    const std::string words(c::words_of(c::NOTICE_METHODS, how));
    if (words.empty())
        throw UserError("Pick how the notice is given.");
    if (!op.decision.empty() || !op.disputed_at.empty())
        throw UserError(std::string("This overpayment is ") +
                        (op.decision.empty() ? "disputed" : "decided") +
                        ", so no new notice is needed.");
    int days = c::DEFAULT_MAIL_DAYS;
    if (mail_days && !text::strip(*mail_days).empty())
        days = read_mail_days(*mail_days);
    else if (!mail_days && op.mail_days)
        days = *op.mail_days;
    if (days < 0 || days > MOST_MAIL_DAYS)
        throw UserError("Days until it counts as received must be 0 to 30.");

    std::string on;
    std::string pdf;
    std::optional<Sent> sent;
    if (how == "email") {
        on = dates::iso(today);
        const std::string since =
            local_time::at(tw::clock::seconds_now() - RESEND_SECONDS, "%Y-%m-%d %H:%M:%S");
        if (conn.query_one("SELECT 1 FROM correction_letters WHERE overpayment_id=? AND "
                           "kind='notice' AND method='email' AND status='sent' AND made_at>=?",
                           {op.id, since}))
            throw UserError("The notice was e-mailed a moment ago; it isn't sent twice.");
        c::Overpayment as_given = op;
        as_given.notice_received = on;
        pdf = notice_pdf(conn, company, as_given, "email", today);
        sent = send_letter(conn, company, op, "notice", pdf, connect);
        if (sent->failure)
            refuse_failed(conn, company, op, "notice", pdf, *sent);
    } else {
        const auto d = dates::read_typed_date(given);
        if (!d)
            throw UserError(how == "hand" ? "Enter the date the signed copy came back."
                                          : "Enter the date it was mailed.");
        if (*d > today)
            throw UserError("The date can't be in the future.");
        on = dates::iso(*d);
        if (on < op.orig_pay_date)
            throw UserError("The date can't be before the overpaid check (" +
                            c::mdy(op.orig_pay_date) + ").");
    }
    const std::string received = c::received_date(how, on, days);
    {
        db::Transaction tx(conn);
        if (sent) {
            keep_sent(conn, company, op, "notice", pdf, *sent);
        } else {
            c::Overpayment as_given = op;
            as_given.notice_received = received;
            pdf = notice_pdf(conn, company, as_given, how, today);
            keep_letter(conn, op, "notice", how, pdf, "", how == "hand" ? "signed" : "mailed",
                        (how == "hand" ? "Signed copy received " : "Mailed ") + c::mdy(on));
        }
        // Re-checked as it is written: a dispute or decision recorded meanwhile wins.
        if (tx.execute("UPDATE overpayments SET notice_method=?, notice_given=?, "
                       "notice_received=?, mail_days=? WHERE id=? AND COALESCE(decision,'')='' "
                       "AND COALESCE(disputed_at,'')=''",
                       {how, on, received, std::int64_t{days}, op.id}) != 1) {
            if (sent)
                tx.commit(); // the e-mail went out: its copy is kept
            throw UserError("This overpayment was disputed or decided meanwhile, so the notice "
                            "wasn't recorded.");
        }
        c::log_change(conn, company, op, "notice", db::Value(), words + " " + c::mdy(on),
                      "Notice given (" + text::lower(words) + ") " + c::mdy(on) +
                          "; counts as received " + c::mdy(received));
        tx.commit();
    }
    engine::refresh_drafts(conn, op.employee_id);
    return received;
}

void set_mail_days(db::Connection& conn, const db::Row& company, const c::Overpayment& op,
                   const std::string& typed) {
    const int days = read_mail_days(text::strip(typed));
    const std::string received = op.notice_method == "mail" && !op.notice_given.empty()
                                     ? c::received_date("mail", op.notice_given, days)
                                     : op.notice_received;
    {
        db::Transaction tx(conn);
        tx.execute("UPDATE overpayments SET mail_days=?, notice_received=? WHERE id=?",
                   {std::int64_t{days}, received, op.id});
        c::log_change(conn, company, op, "mail_days",
                      op.mail_days ? db::Value{std::int64_t{*op.mail_days}} : db::Value(),
                      std::int64_t{days},
                      "Mail delivery days changed; counts as received " + c::mdy(received));
        tx.commit();
    }
    engine::refresh_drafts(conn, op.employee_id);
}

} // namespace tw::letters

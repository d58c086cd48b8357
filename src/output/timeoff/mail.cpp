/*
 * Writes the e-mail for a decided time-off request, sends it and keeps the outcome on the
 * request's row. notify drives the steps: it loads the request and the employee, settles the cases
 * where no mail can go, has decision_email compose the text, then sends it over one mail session.
 * Each of its outcomes ("skipped", "unknown", "failed", "sent") is stored through record and
 * answered as a sentence that agrees with it. The database is written only before a connection is
 * made or after the session has ended.
 */
#include "output/timeoff/mail.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

#include "core/dates.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "store/transaction.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace tw::timeoff {

namespace {

// A column the row lacks reads as empty text, so a row without decision_note simply gives a mail
// without a note.
std::string col(const db::Row& row, const char* name) {
    return row.has(name) ? row.text(name) : std::string();
}

// A stored amount: missing, NULL or empty reads as 0; anything else must be a number.
double amount_of(const db::Row& row, const char* name) {
    if (!row.has(name))
        return 0.0;
    return numbers::number_or_zero(db::value_json(row[name]));
}

// A company record that doesn't carry the switch e-mails, as the switch starts out on.
bool emails_employees(const db::Row& company) {
    if (!company.has("tor_email_employee"))
        return true;
    return numbers::truthy(db::value_json(company["tor_email_employee"]));
}

// Commits in a transaction of its own. The detail is cut to 300 because it can carry an error text
// of any length.
void record(db::Connection& conn, std::int64_t rid, const std::string& status,
            const std::string& detail) {
    db::Transaction tx(conn);
    tx.execute("UPDATE time_off_requests SET notify_status = ?, notify_detail = ?, "
               "notified_at = CURRENT_TIMESTAMP WHERE id = ?",
               {status, text::truncate(detail, 300), rid});
    tx.commit();
}

} // namespace

// The parsed dates are compared, not the texts. 2026-11-23 given twice yields one date; 2026-11-23
// and 2026-11-25 yield "Monday, November 23, 2026 to Wednesday, November 25, 2026".
std::string date_text(const std::string& start, const std::string& end) {
    const dates::Date first = dates::parse_date(start);
    const dates::Date last = dates::parse_date(end);
    if (first == last)
        return dates::long_with_weekday(first);
    return dates::long_with_weekday(first) + " to " + dates::long_with_weekday(last);
}

// The wording turns on "denied" and on a partial approval alone; every other status reads as
// approved, so call this only for a decided request.
std::pair<std::string, std::string> decision_email(const db::Row& company, const db::Row& r,
                                                   const db::Row& emp) {
    const std::string kind = text::lower(kind_label(col(r, "kind")));
    const std::string dates = date_text(col(r, "start_date"), col(r, "end_date"));
    const std::string status = col(r, "status");
    const std::string unit = col(r, "unit");
    const double amount = amount_of(r, "amount");
    const double requested = amount_of(r, "requested_amount");
    // Approved 8 of 16 requested is partial; 8 of 8 is not. A missing requested_amount reads as 0
    // and counts as nothing cut. The small margin keeps a rounding difference, such as
    // 0.30000000000000004 against 0.3, from being told as a cut.
    const bool partial = status == "approved" && requested != 0.0 && requested > amount + 1e-09;
    // Outside a partial approval this is the stored amount, which is why the plain approval below
    // can print it after "Approved:".
    const std::string asked = amount_text(partial ? requested : amount, unit, &emp);

    std::string word, paragraph;
    if (status == "denied") {
        word = "not approved";
        paragraph = "Your " + kind + " request for " + dates +
                    " was not approved.\n\nYou asked for: " + asked;
    } else if (partial) {
        word = "partly approved";
        paragraph = "Your " + kind + " request for " + dates +
                    " was partly approved.\n\nYou asked for: " + asked +
                    "\nApproved: " + amount_text(amount, unit, &emp);
    } else {
        word = "approved";
        paragraph =
            "Your " + kind + " request for " + dates + " was approved.\n\nApproved: " + asked;
    }
    const std::string subject = "Your " + kind + " request for " + dates + ": " + word;

    std::string body = "Hi " + col(emp, "first_name") + ",\n\n" + paragraph + "\n";
    // Stripped first, so a note of blanks alone adds no "Note:" line.
    const std::string note = text::strip(col(r, "decision_note"));
    if (!note.empty())
        body += "\nNote: " + note + "\n";
    body += "\nIf you have questions, please ask.\n\n" + col(company, "name") + "\n";
    return {subject, body};
}

// Call it once the decision is stored: status, amounts and note come from the row read here by
// `rid`, not from the caller.
std::string notify(db::Connection& conn, const db::Row& company, std::int64_t rid,
                   const mailer::Connect& connect) {
    // With the switch off nothing is recorded either, so an earlier notify_status stays as it was.
    if (!emails_employees(company))
        return "";
    const std::int64_t company_id = company.integer("id");
    const auto r = get(conn, company_id, rid);
    if (!r)
        throw std::out_of_range("time-off request " + std::to_string(rid) + " is not found");
    const auto emp = employee(conn, company_id, r->integer("employee_id"));
    if (!emp)
        throw std::out_of_range("the employee of time-off request " + std::to_string(rid) +
                                " is not found");
    const std::string first = col(*emp, "first_name");
    const std::string address = text::strip(col(*emp, "email"));

    // The address is checked ahead of the mail settings, so when both are missing the employee's
    // page is the one named.
    if (!mailer::valid_email(address)) {
        record(conn, rid, "skipped", "no email address on the employee's page");
        return " " + first + " was not emailed: there is no email address on the employee's page.";
    }
    if (!mailer::smtp_ready(company).empty()) {
        record(conn, rid, "skipped", "Email settings aren't set up");
        return " " + first +
               " was not emailed: Email settings aren't set up (Setup > E-mail settings).";
    }

    const auto [subject, body] = decision_email(company, *r, *emp);
    mailer::Message message = mailer::base_message(company, address, subject);
    message.body = body;
    message.bytes(); // a message that can't be written fails before anything is connected

    // Still empty after the try block means the message went out.
    std::optional<std::string> reason;
    bool may_have_arrived = false;
    try {
        mailer::SessionPtr session =
            connect ? connect(conn, company) : mailer::connect(conn, company);
        try {
            session->send(message);
        } catch (const std::exception&) {
            // Ends the open session, then passes the error on to the outer handlers, which choose
            // the outcome. When connecting itself fails there is no session to end and they get
            // the error directly.
            mailer::quit(*session);
            throw;
        }
        mailer::quit(*session); // a failed goodbye after the message went changes nothing
    } catch (const mailer::SmtpOutcomeUnknown& e) {
        reason = mailer::short_text(e);
        may_have_arrived = true;
    } catch (const mailer::EmailError& e) {
        reason = e.what();
    } catch (const std::exception& e) {
        reason = mailer::short_text(e);
    }
    // Must be tested before `reason`, which is set in this case too: the other way round, a
    // message that may have arrived would be recorded as "failed".
    if (may_have_arrived) {
        record(conn, rid, "unknown", *reason);
        return " The email to " + address +
               " may have arrived: the connection to the mail server was lost as it went out (" +
               *reason + "); ask " + first + " whether it did.";
    }
    if (reason) {
        record(conn, rid, "failed", *reason);
        return " The email to " + address + " did not go out (" + *reason + "); tell " + first +
               " yourself.";
    }
    record(conn, rid, "sent", address);
    return " " + first + " was emailed at " + address + ".";
}

} // namespace tw::timeoff

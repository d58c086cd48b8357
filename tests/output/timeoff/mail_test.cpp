// The e-mail that tells an employee how their time-off request was decided: its words worked by
// hand, and every outcome of sending it recorded on the request, against a real mail server on
// loopback or a session of the test's own.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "output/timeoff/mail.hpp"
#include "support/smtp_server.hpp"
#include "support/test_db.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace tw::timeoff {
namespace {

using testing::closed_port;
using testing::SmtpServer;

// The match is exact and case-sensitive. An empty part is found in every string, so a check made
// with one would prove nothing.
bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// The cases cover what changes the wording: equal start and end give one day, different ones are
// joined with "to", a day below ten has no leading zero, a range over New Year carries the year on
// both ends, and February 29 is accepted in the leap year 2028.
TEST(TimeOffDateText, OneDayOrARangeWithNamesSpelledOut) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"2026-11-23", "2026-11-23", "Monday, November 23, 2026"},
        {"2026-11-23", "2026-11-27", "Monday, November 23, 2026 to Friday, November 27, 2026"},
        {"2026-03-01", "2026-03-01", "Sunday, March 1, 2026"},
        {"2026-12-31", "2027-01-04", "Thursday, December 31, 2026 to Monday, January 4, 2027"},
        {"2028-02-29", "2028-02-29", "Tuesday, February 29, 2028"},
    };
    for (const auto& [start, end, want] : cases)
        EXPECT_EQ(date_text(start, end), want) << start << " " << end;
    // February 30 exists in no year, while the end date is valid, so the exception can only come
    // from reading the start date.
    EXPECT_THROW(date_text("2026-02-30", "2026-03-01"), std::invalid_argument);
}

// A company with mail settings pointing at a port given later, and Ann, who works 8 hours a day.
class TimeOffMail : public testing::EncryptedDb {
protected:
    std::int64_t company_ = 0;
    std::int64_t ann_ = 0;

    // The base SetUp has to run first, because the inserts below need conn_. The final commit
    // leaves both rows stored before a test begins.
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme Tools')");
        // The id is read straight after its insert, since the next insert on the same connection
        // replaces the value. The employee row below needs it.
        company_ = conn_.last_insert_rowid();
        // Each value serves a later check: the blanks around the address show whether it is
        // trimmed, 8 hours a day turns 24 hours into 3 days, 5 days a week turns 0.4 weeks into 2
        // days, and the pay rate and social security number are searched for in the mail that goes
        // out.
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, email, "
                      "scheduled_hours_day, scheduled_days_week, hourly_rate, ssn) "
                      "VALUES (?, 'Ann', 'Able', ' ann@example.com ', 8, 5, 31.25, '123456789')",
                      {company_});
        ann_ = conn_.last_insert_rowid();
        conn_.commit();
    }
    // The row is read anew on each call, so a setting changed by set() or mail_settings() shows
    // only in a row fetched afterwards. The result is dereferenced unchecked, which relies on
    // SetUp having stored the company.
    db::Row company() { return *db::get_company(conn_, company_); }
    db::Row ann() { return *employee(conn_, company_, ann_); }
    void mail_settings(int port) {
        conn_.execute("UPDATE companies SET email_smtp_host='127.0.0.1', email_smtp_port=?, "
                      "email_security='none', email_username='', "
                      "email_from_address='office@acme.example', email_from_name='' WHERE id=?",
                      {std::int64_t(port), company_});
        conn_.commit();
    }
    // Table and assignment become part of the SQL text, so pass only literals from the tests and
    // bind anything else through values. The id is appended last because the WHERE placeholder
    // comes after those in the assignment.
    void set(const std::string& table, const std::string& assignment, std::int64_t id,
             const db::Params& values = {}) {
        db::Params p = values;
        p.push_back(id);
        conn_.execute("UPDATE " + table + " SET " + assignment + " WHERE id=?", p);
        conn_.commit();
    }
    // The defaults describe the partial approval that PARTIAL_SUBJECT and PARTIAL_BODY spell out:
    // 24 hours approved of 40 asked. A changed default therefore changes those texts too. The note
    // has blanks at both ends on purpose.
    struct Request {
        std::string kind = "vacation";
        std::string start = "2026-11-23", end = "2026-11-27";
        double amount = 24;
        // Kept as a db::Value so that a test can store NULL with db::Value(), which stands for a
        // request with no separate asked amount.
        db::Value requested = 40.0;
        std::string unit = "hours";
        std::string status = "approved";
        std::string note = "  Three days are free that week.  ";
    };
    // Each call adds a new row, so a test may store several requests for Ann without one changing
    // another. The notify columns aren't set here and are filled in only by notify or by a test.
    std::int64_t request(const Request& q) {
        conn_.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
                      "end_date, amount, requested_amount, unit, status, decision_note, "
                      "decided_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)",
                      {company_, ann_, q.kind, q.start, q.end, q.amount, q.requested, q.unit,
                       q.status, q.note});
        const auto id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    // Reads the three columns in which notify leaves its outcome. The row must exist, as the
    // result is dereferenced unchecked.
    db::Row stored(std::int64_t rid) {
        return *conn_.query_one("SELECT notify_status, notify_detail, notified_at "
                                "FROM time_off_requests WHERE id=?",
                                {rid});
    }
    // The request is stored and read back through get before it is worded, so the text is built
    // from what the database returns, not from the struct. The pair holds the subject first and
    // the body second.
    std::pair<std::string, std::string> words(const Request& q) {
        return decision_email(company(), *get(conn_, company_, request(q)), ann());
    }
};

// A partial approval of 24 of 40 hours for an employee of 8 hours a day.
const std::string PARTIAL_SUBJECT = "Your vacation request for Monday, November 23, 2026 to "
                                    "Friday, November 27, 2026: partly approved";
// At 8 hours a day, 40 hours are 5 days and 24 hours are 3 days. The note stands without its outer
// blanks, and the company name closes the text.
const std::string PARTIAL_BODY =
    "Hi Ann,\n\nYour vacation request for Monday, November 23, 2026 to Friday, November 27, 2026 "
    "was partly approved.\n\nYou asked for: 5 days (40 hrs)\nApproved: 3 days (24 hrs)\n\n"
    "Note: Three days are free that week.\n\nIf you have questions, please ask.\n\nAcme Tools\n";

TEST_F(TimeOffMail, APartialApprovalNamesWhatWasAskedAndWhatWasApproved) {
    const auto [subject, body] = words({});
    EXPECT_EQ(subject, PARTIAL_SUBJECT);
    EXPECT_EQ(body, PARTIAL_BODY);
}

// Every case is a small change to the default request, and the wording turns on the status and on
// how the asked amount compares with the approved one.
TEST_F(TimeOffMail, EachDecisionIsWordedForItsCase) {
    struct Case {
        const char* what;
        Request q;
        std::string subject_end, paragraph;
    };
    const std::string ask = "You asked for: ", ok = "Approved: ";
    // The note is emptied because the loop below expects no "Note:" in any body. The change is
    // applied afterwards, so a case can still override any field.
    auto q = [](auto change) {
        Request r;
        r.note = "";
        change(r);
        return r;
    };
    const std::vector<Case> cases = {
        {"denied: what was asked", q([](Request& r) {
             // With no separate asked amount, a denial reports the amount itself as what was asked
             // for: 40 hours at 8 a day, so 5 days.
             r.status = "denied";
             r.amount = 40;
             r.requested = db::Value();
         }),
         ": not approved", "was not approved.\n\n" + ask + "5 days (40 hrs)\n"},
        {"approved in full", q([](Request& r) {
             // A NULL asked amount means there is nothing to compare with, so the 16 hours count
             // as approved in full and read as 2 days.
             r.amount = 16;
             r.requested = db::Value();
         }),
         ": approved", "was approved.\n\n" + ok + "2 days (16 hrs)\n"},
        {"asked equals approved within 1e-9", q([](Request& r) { r.requested = 24 + 1e-10; }),
         ": approved", "was approved.\n\n" + ok + "3 days (24 hrs)\n"},
        {"asked amount of zero", q([](Request& r) { r.requested = 0.0; }), ": approved",
         "was approved.\n\n" + ok + "3 days (24 hrs)\n"},
        {"asked less than approved", q([](Request& r) { r.requested = 16.0; }), ": approved",
         "was approved.\n\n" + ok + "3 days (24 hrs)\n"},
        {"a half personal day", q([](Request& r) {
             // An amount already in days is printed as it stands, without hours in brackets. The
             // default asked amount of 40 has to be cleared, or half a day would read as a partial
             // approval.
             r.kind = "floating";
             r.start = r.end = "2026-12-31";
             r.amount = 0.5;
             r.unit = "days";
             r.requested = db::Value();
         }),
         ": approved", "was approved.\n\n" + ok + "0.5 days\n"},
        {"weeks that make whole days", q([](Request& r) {
             // Ann works 5 days a week, so 0.4 weeks make 0.4 x 5 = 2 days, with the weeks kept in
             // brackets. The asked amount is in the same unit and reads "1 week"; 0.4 is below 1,
             // hence partly approved.
             r.amount = 0.4;
             r.unit = "weeks";
             r.requested = 1.0;
         }),
         ": partly approved",
         "was partly approved.\n\n" + ask + "1 week\n" + ok + "2 days (0.4 weeks)\n"},
    };
    for (const auto& c : cases) {
        const auto [subject, body] = words(c.q);
        // The colon in the expected ending matters: "partly approved" and "not approved" also end
        // in "approved", but only a full approval ends in ": approved".
        EXPECT_TRUE(subject.ends_with(c.subject_end)) << c.what << ": " << subject;
        // Each paragraph runs from the verdict to the amounts, so an extra "You asked for" line
        // between "was approved." and "Approved:" would make the search fail.
        EXPECT_TRUE(contains(body, c.paragraph)) << c.what << ": " << body;
        EXPECT_FALSE(contains(body, "Note:")) << c.what;
        EXPECT_TRUE(body.ends_with("\n\nIf you have questions, please ask.\n\nAcme Tools\n"))
            << c.what;
    }
    // Here and below the cases are picked by position, 0 for the denial and 1 for the full
    // approval, so those two must stay first in the table.
    const auto denied = words(cases[0].q).second;
    EXPECT_FALSE(contains(denied, ok)) << "a denial approves nothing";
    const auto full = words(cases[1].q).second;
    EXPECT_FALSE(contains(full, ask)) << "a full approval doesn't repeat the ask";
}

// The last case uses a kind with no wording of its own: "Jury" appears as typed, but in lower
// case.
TEST_F(TimeOffMail, TheKindIsNamedInLowerCase) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"sick", "Your sick time request for Thursday, December 31, 2026: approved"},
        {"floating", "Your personal day request for Thursday, December 31, 2026: approved"},
        {"birthday", "Your birthday holiday request for Thursday, December 31, 2026: approved"},
        {"unpaid", "Your unpaid absence request for Thursday, December 31, 2026: approved"},
        {"Jury", "Your jury request for Thursday, December 31, 2026: approved"},
    };
    // The asked amount is cleared, because the default of 40 against 8 approved would end the
    // subject in "partly approved".
    for (const auto& [kind, want] : cases) {
        Request r;
        r.kind = kind;
        r.start = r.end = "2026-12-31";
        r.amount = 8;
        r.requested = db::Value();
        EXPECT_EQ(words(r).first, want);
    }
}

TEST_F(TimeOffMail, ANoteIsTrimmedAndANoteOfBlanksAddsNothing) {
    Request r;
    r.note = " \t\n ";
    const auto body = words(r).second;
    // The expected body is the usual one less the note and the blank line after it, so a leftover
    // empty paragraph would fail as surely as a leftover "Note:".
    EXPECT_EQ(body,
              text::replace_all(PARTIAL_BODY, "Note: Three days are free that week.\n\n", ""));
}

TEST_F(TimeOffMail, SentToTheEmployeeWithoutPayFiguresAndRecorded) {
    SmtpServer server;
    mail_settings(server.port());
    set("companies", "email_reply_to='  boss@acme.example '", company_);
    const auto rid = request({});
    // company() is called after the settings are saved, so the row handed over carries the
    // server's port and the Reply-To address.
    EXPECT_EQ(notify(conn_, company(), rid), " Ann was emailed at ann@example.com.");
    const auto mails = server.mails();
    // An ASSERT rather than an EXPECT, since the next line takes the first mail and must not run
    // on an empty list.
    ASSERT_EQ(mails.size(), 1u);
    const auto& m = mails[0];
    EXPECT_EQ(m.to, "ann@example.com") << "the address without its blanks";
    EXPECT_EQ(m.from, "office@acme.example");
    EXPECT_EQ(m.headers.value("From", ""), "Acme Tools <office@acme.example>");
    EXPECT_EQ(m.headers.value("Reply-To", ""), "boss@acme.example");
    EXPECT_EQ(m.subject, PARTIAL_SUBJECT);
    EXPECT_EQ(m.body, PARTIAL_BODY);
    // The raw message is searched, so headers count as well as the body. "6789" catches a number
    // shortened to its last four digits, and "$" any money amount.
    for (const char* secret : {"31.25", "123456789", "6789", "$"})
        EXPECT_FALSE(contains(m.raw, secret)) << secret;
    const auto row = stored(rid);
    EXPECT_EQ(row.text("notify_status"), "sent");
    EXPECT_EQ(row.text("notify_detail"), "ann@example.com");
    // Only the shape of the time stamp is checked, such as "2026-11-18 09:30:00", because its
    // value depends on when the test runs.
    EXPECT_TRUE(
        std::regex_match(row.text("notified_at"), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << row.text("notified_at");
}

// A session of the test's own: it keeps what it was given and fails where it is told to.
class FakeSession : public mailer::Session {
public:
    // The list is held by reference, so what was sent can still be read once the session is gone.
    // It must outlive every session that uses it.
    FakeSession(std::vector<mailer::Message>& sent, std::function<void()> on_send, bool quit_fails)
        : sent_(sent), on_send_(std::move(on_send)), quit_fails_(quit_fails) {}
    // The hook runs before the message is kept, so a hook that throws leaves the list unchanged.
    void send(const mailer::Message& message) override {
        if (on_send_)
            on_send_();
        sent_.push_back(message);
    }
    // With quit_fails_ set, the goodbye breaks after the sending is over, which lets a test check
    // that this changes neither the result nor the reason.
    void close() override {
        if (quit_fails_)
            throw mailer::SmtpDisconnected("Connection unexpectedly closed");
    }

private:
    std::vector<mailer::Message>& sent_;
    // May be empty: send tests it first, so passing nullptr gives a session that simply accepts
    // the message.
    std::function<void()> on_send_;
    bool quit_fails_;
};

TEST_F(TimeOffMail, ASessionThatSendsButFailsToQuitCountsAsSent) {
    // The settings must be filled in, or notify would skip the mail before opening a session. The
    // port has no listener, so a connection made past the fake could not succeed.
    mail_settings(closed_port());
    std::vector<mailer::Message> sent;
    int opened = 0;
    const mailer::Connect fake = [&](db::Connection&, const db::Row&) -> mailer::SessionPtr {
        ++opened;
        return std::make_unique<FakeSession>(sent, nullptr, true);
    };
    const auto rid = request({});
    EXPECT_EQ(notify(conn_, company(), rid, fake), " Ann was emailed at ann@example.com.");
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Subject"), PARTIAL_SUBJECT);
    // The message was accepted before close() threw, so the request is recorded as sent. Treating
    // the failed goodbye as a failure would ask someone to tell Ann a second time.
    EXPECT_EQ(stored(rid).text("notify_status"), "sent");
}

// The first case lacks both the address and the settings and expects the address sentence, which
// fixes the order of the two checks.
TEST_F(TimeOffMail, SkippedForAMissingAddressFirstThenForMissingSettings) {
    struct Case {
        const char* what;
        std::string email;
        bool settings;
        std::string sentence, detail;
    };
    const std::string no_address =
        " Ann was not emailed: there is no email address on the employee's page.";
    const std::string no_settings =
        " Ann was not emailed: Email settings aren't set up (Setup > E-mail settings).";
    const std::vector<Case> cases = {
        {"no address, no settings", "", false, no_address,
         "no email address on the employee's page"},
        {"blanks only", "   ", true, no_address, "no email address on the employee's page"},
        {"not an address", "ann@example", true, no_address,
         "no email address on the employee's page"},
        {"a blank inside", "ann @example.com", true, no_address,
         "no email address on the employee's page"},
        {"no settings", "ann@example.com", false, no_settings, "Email settings aren't set up"},
    };
    int opened = 0;
    // The counter is kept beside the exception because an exception could be caught and turned
    // into a sentence. The count of zero at the end holds either way.
    const mailer::Connect never = [&](db::Connection&, const db::Row&) -> mailer::SessionPtr {
        ++opened;
        throw std::logic_error("no session should be opened");
    };
    // Both the address and the settings are written on every pass, since the same two rows are
    // reused and would otherwise keep the previous case's values.
    for (const auto& c : cases) {
        set("employees", "email=?", ann_, {c.email});
        if (c.settings)
            mail_settings(closed_port());
        else
            set("companies", "email_smtp_host='', email_from_address=''", company_);
        const auto rid = request({});
        EXPECT_EQ(notify(conn_, company(), rid, never), c.sentence) << c.what;
        const auto row = stored(rid);
        EXPECT_EQ(row.text("notify_status"), "skipped") << c.what;
        EXPECT_EQ(row.text("notify_detail"), c.detail) << c.what;
        // The time is stored for a skipped mail as well, so notified_at alone doesn't mean that
        // something was sent.
        EXPECT_FALSE(row.is_null("notified_at")) << c.what;
    }
    EXPECT_EQ(opened, 0);
    // A From address without a server is still not set up.
    set("companies", "email_smtp_host='  ', email_from_address='office@acme.example'", company_);
    // Ann's address is still the valid one from the last case, so the check reaches the settings,
    // where a host made of blanks counts as none.
    EXPECT_EQ(notify(conn_, company(), request({}), never), no_settings);
}

TEST_F(TimeOffMail, FailuresAreToldWithTheirReason) {
    const auto rid = request({});
    // Builds the whole sentence for a known reason. One request serves the entire test, and each
    // attempt overwrites the outcome the previous one recorded.
    auto failed = [&](const std::string& reason) {
        return " The email to ann@example.com did not go out (" + reason + "); tell Ann yourself.";
    };

    // Nothing listens on the port.
    const int port = closed_port();
    mail_settings(port);
    const auto refused = notify(conn_, company(), rid);
    // The text in the inner brackets comes from the failed connection and can differ between
    // systems, so only the beginning and the end of the sentence are compared.
    const std::string start = " The email to ann@example.com did not go out (Could not connect to "
                              "127.0.0.1:" +
                              std::to_string(port) + " (";
    EXPECT_TRUE(refused.starts_with(start)) << refused;
    EXPECT_TRUE(refused.ends_with("); tell Ann yourself.")) << refused;
    auto row = stored(rid);
    EXPECT_EQ(row.text("notify_status"), "failed");
    // Putting the stored detail back into the sentence must give the returned text, which shows
    // that both carry the same reason without the test knowing its words.
    EXPECT_EQ(" The email to ann@example.com did not go out (" + row.text("notify_detail") +
                  "); tell Ann yourself.",
              refused);

    // The server refuses the recipient.
    {
        // The server turns down recipients matching "ann@", so the connection works and the
        // refusal arrives as an SMTP reply, whose text becomes the reason.
        SmtpServer server({"--refuse", "ann@"});
        mail_settings(server.port());
        EXPECT_EQ(notify(conn_, company(), rid), failed("550 5.1.1 No such mailbox here"));
        EXPECT_TRUE(server.mails().empty());
        row = stored(rid);
        EXPECT_EQ(row.text("notify_status"), "failed");
        EXPECT_EQ(row.text("notify_detail"), "550 5.1.1 No such mailbox here");
    }

    // An error that isn't the mailer's own while sending: its text, and the session still ends.
    std::vector<mailer::Message> sent;
    // The session fails twice, in send and again in close. The expected reason is the one from
    // send, so the failure while closing must not replace it.
    const mailer::Connect breaks = [&](db::Connection&, const db::Row&) -> mailer::SessionPtr {
        return std::make_unique<FakeSession>(
            sent, [] { throw std::runtime_error("socket buffer full"); }, true);
    };
    EXPECT_EQ(notify(conn_, company(), rid, breaks), failed("socket buffer full"));
    EXPECT_EQ(stored(rid).text("notify_detail"), "socket buffer full");

    // Lost once the server had the text: it may have arrived, and the owner is told so.
    const mailer::Connect loses = [&](db::Connection&, const db::Row&) -> mailer::SessionPtr {
        return std::make_unique<FakeSession>(
            sent, [] { throw mailer::SmtpOutcomeUnknown("Timeout was reached"); }, true);
    };
    EXPECT_EQ(notify(conn_, company(), rid, loses),
              " The email to ann@example.com may have arrived: the connection to the mail server "
              "was lost as it went out (Timeout was reached); ask Ann whether it did.");
    // An unknown outcome is kept apart from "failed": the sentence says to ask Ann whether it
    // arrived, not to tell her the news.
    EXPECT_EQ(stored(rid).text("notify_status"), "unknown");

    // A reason longer than 300 characters is kept cut, in characters, and told whole.
    std::string long_reason;
    // The piece has 22 characters, so the loop stops after 16 of them at 352. The "ë" takes two
    // bytes in UTF-8, so a cut counted in bytes would keep fewer than 300 characters and fail the
    // check below.
    while (text::length(long_reason) < 350)
        long_reason += "Zoë's server said no. ";
    // Here the opening of the session fails, not the sending, and the reason is reported in the
    // same way.
    const mailer::Connect wordy = [&](db::Connection&, const db::Row&) -> mailer::SessionPtr {
        throw mailer::EmailError(long_reason);
    };
    EXPECT_EQ(notify(conn_, company(), rid, wordy), failed(long_reason));
    const std::string kept = stored(rid).text("notify_detail");
    EXPECT_EQ(text::length(kept), 300u);
    EXPECT_EQ(kept, text::truncate(long_reason, 300));
}

TEST_F(TimeOffMail, SwitchedOffSendsNothingAndKeepsWhatAnEarlierDecisionLeft) {
    SmtpServer server;
    mail_settings(server.port());
    const auto rid = request({});
    set("time_off_requests",
        "notify_status='sent', notify_detail='old@example.com', "
        "notified_at='2026-11-01 09:00:00'",
        rid);
    set("companies", "tor_email_employee=0", company_);
    // An empty sentence means there is nothing to tell. The company row is read after the switch
    // was turned off, so it carries the zero.
    EXPECT_EQ(notify(conn_, company(), rid), "");
    EXPECT_TRUE(server.mails().empty());
    // Not even a connection is made, which is more than the empty mailbox proves.
    EXPECT_EQ(server.connections(), 0);
    const auto row = stored(rid);
    EXPECT_EQ(row.text("notify_status"), "sent");
    EXPECT_EQ(row.text("notify_detail"), "old@example.com");
    EXPECT_EQ(row.text("notified_at"), "2026-11-01 09:00:00");

    // A company record that doesn't carry the switch e-mails.
    const auto without = *conn_.query_one(
        "SELECT id, name, email_smtp_host, email_smtp_port, email_security, email_username, "
        "email_from_address, email_from_name FROM companies WHERE id=?",
        {company_});
    // The stored switch is still off, but the row passed in has no such column, and notify goes by
    // the row it is given. A missing column counts as on.
    EXPECT_EQ(notify(conn_, without, rid), " Ann was emailed at ann@example.com.");
    EXPECT_EQ(server.mails().size(), 1u);
}

TEST_F(TimeOffMail, AnotherCompanysRequestIsNotMailed) {
    SmtpServer server;
    mail_settings(server.port());
    const auto rid = request({});
    conn_.execute("INSERT INTO companies (name) VALUES ('Zenith')");
    const auto other = conn_.last_insert_rowid();
    conn_.commit();
    auto zenith = *db::get_company(conn_, other);
    // The request exists but belongs to the other company, so the lookup by company and id finds
    // nothing and notify throws instead of returning a sentence.
    EXPECT_THROW(notify(conn_, zenith, rid), std::out_of_range);
    EXPECT_TRUE(server.mails().empty());
    // The exception comes before any outcome is recorded, so the owner's request keeps its empty
    // status.
    EXPECT_EQ(stored(rid).text("notify_status"), "");
}

} // namespace
} // namespace tw::timeoff

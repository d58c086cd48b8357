// A payroll's stubs, the test e-mail and the files sent to a real mail server on loopback: who
// gets a stub, the messages and their locked attachments, the log of every attempt, the server
// refusing, dropping or failing the certificate check, and encrypted sessions that succeed.
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <limits>
#include <set>
#include <thread>

#include "core/text.hpp"
#include "engine/base/vocabulary.hpp"
#include "mail_fixture.hpp"
#include "output/mail/mailer.hpp"
#include "support/pdf_text.hpp"
#include "support/test_thread.hpp"

namespace tw {
namespace {

using namespace mail_fixture;
using testing::closed_port;
using testing::ReceivedMail;
using testing::SmtpServer;

// Covers the two fallbacks for the PDF password. Ann has the fixture's usual SSN, so her password
// is its last four digits, 6789. Bob is given an empty SSN, so the ZIP code is used instead. Cy
// has a good address and SSN but isn't opted in, so he must appear neither in the counts nor in
// the log.
TEST_F(StubMail, EachEmployeeGetsTheirOwnLockedStub) {
    SmtpServer server({"--login", "payroll:pw1"});
    mail_settings(server.port());
    const auto ann = person("Ann", "Able", "ann@example.com");
    // The spaces round Bob's address are deliberate. Both the envelope and the log row must hold
    // the trimmed form, which the checks on to and to_address below compare exactly.
    const auto bob = person("Bob", "Baker", " bob@example.com ", "", 1);
    // A ZIP+4 code is stored, but only its first five digits make the password: 48103-2211 gives
    // 48103.
    conn_.execute("UPDATE employees SET zip='48103-2211' WHERE id=?", {bob});
    conn_.commit();
    person("Cy", "Cole", "cy@example.com", "123456789", 0); // not opted in

    const auto r = send();
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.sent, 2);
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(r.error, "");
    // A session per employee would pass every other check here, so the number of connections is
    // compared as well.
    EXPECT_EQ(server.connections(), 1) << "one session carries every message";
    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 2u);
    const ReceivedMail& a = mails[0];
    EXPECT_EQ(a.to, "ann@example.com");
    EXPECT_EQ(a.from, "payroll@acme.example");
    EXPECT_EQ(a.subject, "Your pay stub for 2026-01-15 - Acme");
    EXPECT_EQ(a.headers.value("From", ""), "Acme Payroll <payroll@acme.example>");
    EXPECT_TRUE(a.body.starts_with("Hi Ann,\n\nYour pay stub for the pay date 2026-01-15 is "
                                   "attached.\n\nThank you,\nAcme\n\nThe attached PDF is "
                                   "password-protected. Its password is the last 4 digits of "
                                   "your Social Security number. This is light protection"))
        << a.body;
    EXPECT_FALSE(contains(a.raw, "6789")) << "the password never goes into the e-mail";
    ASSERT_EQ(a.files.size(), 1u);
    EXPECT_EQ(a.files[0].name, "paystub_2026-01-15.pdf");
    EXPECT_EQ(a.files[0].type, "application/pdf");
    // Two checks are needed, because a file that opened with anything would pass the first alone.
    // The fixture's SSN is 123456789, so 1234 is its first four digits and must fail where the
    // last four succeed.
    EXPECT_TRUE(opens_with(a.files[0].data, "6789"));
    EXPECT_FALSE(opens_with(a.files[0].data, "1234"));

    EXPECT_EQ(mails[1].to, "bob@example.com");
    EXPECT_TRUE(contains(mails[1].body, "Its password is your 5-digit home ZIP code."));
    EXPECT_TRUE(opens_with(mails[1].files[0].data, "48103"));

    using Row = std::tuple<std::int64_t, std::string, std::string, int, int>;
    // Rows come back in sending order. The third value is the error text, empty for a stub that
    // went, and the last is the corrected-copy mark, 0 for an ordinary stub.
    EXPECT_EQ(log(), (std::vector<Row>{{ann, "sent", "", 1, 0}, {bob, "sent", "", 1, 0}}));
    auto to = conn_.query_one("SELECT to_address FROM email_log WHERE employee_id=?", {bob});
    EXPECT_EQ(to->text("to_address"), "bob@example.com");
}

// A company's own subject is used while its empty body template falls back to the built-in text,
// so each template is chosen separately.
TEST_F(StubMail, CompanyTemplatesAndTheRandomPinParagraph) {
    SmtpServer server;
    mail_settings(server.port(), "none", "");
    // The subject template holds a line break, which can't stand inside a mail header as it is. It
    // has to come out as one space: "Stub 2026-01-15 for Ann".
    conn_.execute("UPDATE companies SET email_subject_tpl=?, email_body_tpl='' WHERE id=?",
                  {std::string("Stub {pay_date}\nfor {first_name}"), company_});
    conn_.commit();
    // No SSN is stored, so the password that opens Ann's file can't have come from there.
    const auto ann = person("Ann", "Able", "ann@example.com", "");
    conn_.execute("UPDATE employees SET stub_pin_kind='random' WHERE id=?", {ann});
    conn_.commit();
    // The PIN itself is kept so that the test can open the file with it and search the raw message
    // for it.
    const auto [pin, token] = mailer::set_random_pin(conn_, ann, 12);

    ASSERT_EQ(send().sent, 1);
    const auto m = server.mails().at(0);
    EXPECT_EQ(m.subject, "Stub 2026-01-15 for Ann");
    EXPECT_TRUE(contains(m.body, "Hi Ann,\n\nYour pay stub for the pay date 2026-01-15"));
    EXPECT_TRUE(contains(m.body, std::string("Its password is ") + mailer::RANDOM_DESC +
                                     ". This is stronger than an SSN or ZIP code"));
    EXPECT_FALSE(contains(m.raw, pin));
    EXPECT_TRUE(opens_with(m.files.at(0).data, pin));
}

// The settings point at a port where nothing listens. If a refusal came too late, after a session
// was tried, the text would be a connection failure instead of the exact message expected.
TEST_F(StubMail, RefusalsComeBeforeAnythingIsReadOrWritten) {
    mail_settings(closed_port());
    // A payroll of another company must give the same answer as an id that doesn't exist, so the
    // caller can't tell the two apart.
    const auto other = insert("INSERT INTO companies (name) VALUES ('Zenith')");
    struct Case {
        std::int64_t run;
        std::string error;
    };
    const std::vector<Case> cases = {
        {make_run("final", "2026-01-15", "regular", other), "Payroll not found."},
        {987654, "Payroll not found."},
        {make_run("void", "2026-01-15"),
         "Only finalized payrolls can be emailed (this one is void)."},
        {make_run("draft", "2026-01-15"),
         "Only finalized payrolls can be emailed (this one is draft)."},
        {make_run("final", "2026-01-15", "imported"), engine::IMPORTED_NO},
    };
    // ADD_FAILURE is what makes a missing exception count, since without it a send that went
    // through would leave the loop quietly. An exception of a type that isn't an EmailError leaves
    // the test and fails it too.
    for (const auto& c : cases) {
        try {
            mailer::send_run(conn_, company(), c.run);
            ADD_FAILURE() << "sent for " << c.error;
        } catch (const mailer::EmailError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    // A host of one space counts as missing, just like the empty From address, and the message
    // lists both in one go.
    conn_.execute("UPDATE companies SET email_smtp_host=' ', email_from_address='' WHERE id=?",
                  {company_});
    conn_.commit();
    try {
        send(); // nobody is opted in, and it is still refused
        ADD_FAILURE() << "sent without settings";
    } catch (const mailer::EmailError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Set up Email settings first (missing: SMTP server, From address).");
    }
    // The query has no filter on the payroll, so a row written under any of the refused runs would
    // be caught as well.
    EXPECT_EQ(conn_.query("SELECT id FROM email_log").size(), 0u);
}

// Tells an empty list from a failed connection. The port is closed, so any attempt to open a
// session would fill r.error, and an empty error shows that none was made.
TEST_F(StubMail, NobodyEligibleOpensNoSessionAndWritesNothing) {
    mail_settings(closed_port());
    person("Ann", "Able", "ann@example.com", "123456789", 0);
    person("Bob", "Baker", "not an address");
    const auto r = send();
    EXPECT_EQ(r.count + r.sent + r.failed, 0);
    EXPECT_EQ(r.error, "") << "no connection was tried";
    EXPECT_TRUE(log().empty());

    // An empty set differs from a set that was never given. With no set, everyone eligible is
    // chosen; with an empty one, nobody is.
    mailer::SendOptions none;
    none.employee_ids = std::set<std::int64_t>{};
    // Cy is eligible and is added before the next send, so the count of 0 comes from the empty set
    // and not from a lack of people to send to.
    const auto cy = person("Cy", "Cole", "cy@example.com");
    EXPECT_EQ(send(none).count, 0);
    mailer::SendOptions ineligible;
    // Relies on employees getting consecutive ids in the order they are added: Bob was added just
    // before Cy, so his id is one less.
    ineligible.employee_ids = std::set<std::int64_t>{cy - 1}; // Bob
    EXPECT_EQ(send(ineligible).count, 0) << "naming an ineligible employee doesn't send";
}

// One employee for each reason, added in alphabetical order, so the position in recs tells who is
// meant. Ann comes first as the eligible one to compare with.
TEST_F(StubMail, ReasonsInTheirOrder) {
    mail_settings(closed_port());
    const auto ok = person("Ann", "Able", "ann@example.com");
    person("Bob", "Baker", "bob@example.com", "123456789", 0);
    // The address has an @ but no dot in its domain, which is enough to make it invalid.
    person("Cy", "Cole", "cy@example", "123456789");
    person("Di", "Dunn", "di@example.com", "");
    const auto eve = person("Eve", "Evans", "eve@example.com", "");
    // Eve, like Di, has no SSN, but the reason depends on the kind of password chosen. With
    // 'random' chosen it asks for a PIN to be made and says nothing of an SSN or ZIP code.
    conn_.execute("UPDATE employees SET stub_pin_kind='random' WHERE id=?", {eve});
    conn_.commit();
    const auto recs = mailer::recipients(conn_, company(), run_);
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_EQ(recs[0].employee_id(), ok);
    EXPECT_TRUE(recs[0].eligible);
    EXPECT_EQ(recs[1].reason, "Not set to receive emailed stubs");
    EXPECT_EQ(recs[2].reason, "No valid email address");
    EXPECT_EQ(recs[3].reason, "No password for the PDF: no SSN or ZIP code is on file");
    EXPECT_EQ(recs[4].reason, "No password for the PDF: a random PIN is chosen but no PIN has "
                              "been made for this employee (open the employee > Stub PDF PIN)");
    for (std::size_t i = 1; i < recs.size(); ++i)
        EXPECT_FALSE(recs[i].eligible);
}

// A session that can't be opened is a failure for everyone chosen, not an exception. send_run
// returns normally, r.error holds the cause once, and each employee's row repeats it.
TEST_F(StubMail, UnreachableOrRefusingServerFailsEveryChosenEmployee) {
    const auto ann = person("Ann", "Able", "ann@example.com");
    const auto bob = person("Bob", "Baker", "bob@example.com");
    {
        // The block ends this server's life before the second half, which needs a port with
        // nothing behind it.
        SmtpServer server({"--login", "payroll:right"});
        mail_settings(server.port(), "none", "payroll", "wrong");
        const auto r = send();
        EXPECT_EQ(r.count, 2);
        EXPECT_EQ(r.failed, 2);
        EXPECT_EQ(r.sent, 0);
        // 535 is the SMTP reply code for a failed sign-in. The server's own reply stands in the
        // brackets, and advice for the user follows it.
        EXPECT_TRUE(r.error.starts_with("The email server rejected the username/password (535 "))
            << r.error << " " << std::get<2>(log().at(0));
        EXPECT_TRUE(r.error.ends_with("Check the username, and for Gmail/Yahoo use an app "
                                      "password."))
            << r.error;
        EXPECT_TRUE(server.mails().empty());
        using Row = std::tuple<std::int64_t, std::string, std::string, int, int>;
        // Each row holds the very text of r.error, so the log explains the failure even to someone
        // who never saw the result of the send.
        EXPECT_EQ(log(), (std::vector<Row>{{ann, "failed", r.error, 0, 0},
                                           {bob, "failed", r.error, 0, 0}}));
    }
    const int port = closed_port();
    mail_settings(port);
    const auto r = send();
    EXPECT_EQ(r.failed, 2);
    EXPECT_TRUE(
        r.error.starts_with("Could not connect to 127.0.0.1:" + std::to_string(port) + " ("))
        << r.error;
    // Four rows for two employees: the second send added its own rows and left the first two
    // alone. It also shows that a failed attempt doesn't keep a plain send from choosing the same
    // people again.
    EXPECT_EQ(statuses(), (std::vector<std::string>{"failed", "failed", "failed", "failed"}));
}

// With security "none" a sign-in is allowed to the loopback address, as other tests here do, but
// refused to any host like this one. The refusal must come before connecting: it is the exact
// error, not one about reaching mail.example.com.
TEST_F(StubMail, PasswordNeverGoesOutUnencryptedToAnotherComputer) {
    person("Ann", "Able", "ann@example.com");
    mail_settings(closed_port(), "none", "payroll", "pw1", "mail.example.com");
    const auto r = send();
    EXPECT_EQ(r.error, mailer::PLAIN_LOGIN_REFUSED);
    EXPECT_EQ(r.failed, 1);
}

// Two ways in which a session asked to be encrypted can fall short: the server doesn't offer
// encryption, or it offers a certificate that isn't trusted. In neither case may the stub go out
// anyway.
TEST_F(StubMail, EncryptionIsRequiredAsConfigured) {
    person("Ann", "Able", "ann@example.com");
    {
        SmtpServer plain; // offers no STARTTLS
        // There is no fallback to plain text. The missing STARTTLS offer is reported as a failure
        // to connect, and the server gets no message.
        mail_settings(plain.port(), "starttls");
        const auto r = send();
        EXPECT_TRUE(r.error.starts_with("Could not connect to 127.0.0.1:")) << r.error;
        EXPECT_TRUE(plain.mails().empty());
    }
    SmtpServer self_signed({"--tls", "starttls", "--login", "payroll:pw1"});
    mail_settings(self_signed.port(), "starttls");
    // This send uses the ordinary session opener, which doesn't know the test server's authority.
    // Tests that need the certificate accepted pass trusting(server.ca_file()) instead.
    const auto r = send();
    EXPECT_TRUE(r.error.ends_with(mailer::PORT_HINT)) << "a certificate failure: " << r.error;
    EXPECT_TRUE(self_signed.mails().empty());
}

TEST_F(StubMail, RefusedRecipientFailsAloneAndRetrySendsOnlyTheFailed) {
    SmtpServer server({"--refuse", "bob@"});
    mail_settings(server.port(), "none", "");
    const auto ann = person("Ann", "Able", "ann@example.com");
    const auto bob = person("Bob", "Baker", "bob@example.com");
    const auto r = send();
    EXPECT_EQ(r.sent, 1);
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(r.error, "");
    const auto rows = log();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(std::get<0>(rows[1]), bob);
    // The server's reply is stored word for word, code included, so the user can see why this
    // address was turned down.
    EXPECT_EQ(std::get<2>(rows[1]), "550 5.1.1 No such mailbox here");

    // Bob's address is corrected; a retry sends only to him.
    conn_.execute("UPDATE employees SET email='robert@example.org' WHERE id=?", {bob});
    conn_.commit();
    mailer::SendOptions retry;
    retry.only_failed = true;
    const auto again = send(retry);
    EXPECT_EQ(again.count, 1);
    EXPECT_EQ(again.error, "");
    // The newest row is the retry's own, and its error must be empty. Bob's earlier failed row
    // stays in the log unchanged.
    EXPECT_EQ(std::get<2>(log().back()), "");
    EXPECT_EQ(again.sent, 1);
    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[1].to, "robert@example.org");
    EXPECT_EQ(mailer::last_status(conn_, run_).at(ann).text("status"), "sent");
    // Bob still has a failed row, but his latest one says sent. Only the latest attempt counts, so
    // the retry now finds nobody.
    EXPECT_EQ(send(retry).count, 0) << "nobody's latest attempt failed now";
}

// Three histories side by side: never tried, sent, and sent then failed. Only the last belongs in
// a retry, so Ann waits for a plain send although she has received nothing.
TEST_F(StubMail, RetryTakesOnlyThoseWhoseLatestAttemptFailed) {
    SmtpServer server;
    mail_settings(server.port(), "none", "");
    const auto never = person("Ann", "Able", "ann@example.com");
    const auto sent = person("Bob", "Baker", "bob@example.com");
    const auto sent_then_failed = person("Cy", "Cole", "cy@example.com");
    // The order of these rows matters: Cy's failed row goes in after his sent one, which makes it
    // his latest attempt. The other way round he would count as sent.
    for (const auto& [emp, status] : std::vector<std::pair<std::int64_t, std::string>>{
             {sent, "sent"}, {sent_then_failed, "sent"}, {sent_then_failed, "failed"}})
        insert("INSERT INTO email_log (company_id, run_id, employee_id, to_address, status) "
               "VALUES (?, ?, ?, 'x@example.com', ?)",
               {company_, run_, emp, status});
    mailer::SendOptions retry;
    retry.only_failed = true;
    const auto r = send(retry);
    EXPECT_EQ(r.count, 1);
    ASSERT_EQ(server.mails().size(), 1u);
    EXPECT_EQ(server.mails()[0].to, "cy@example.com");
    (void)never;
}

TEST_F(StubMail, ASecondSendPassesOverThoseAlreadySent) {
    SmtpServer server;
    mail_settings(server.port(), "none", "");
    person("Ann", "Able", "ann@example.com");
    person("Bob", "Baker", "bob@example.com");
    EXPECT_EQ(send().sent, 2);
    const auto again = send(); // a double click, or the automatic send after finalizing
    EXPECT_EQ(again.count, 0);
    EXPECT_EQ(again.sent, 0);
    EXPECT_EQ(server.mails().size(), 2u) << "one e-mail each";
    // Still two rows after two sends: someone who is passed over gets no row of their own.
    EXPECT_EQ(statuses(), (std::vector<std::string>{"sent", "sent"}));
}

// A row with status 'sending' is a claim on one employee, which keeps two requests from mailing
// the same stub. The test follows one claim from fresh, when it blocks, to stale, when it turns
// into "unknown" and waits for a decision by the user.
TEST_F(StubMail, AnEmployeeBeingSentByAnotherRequestIsPassedOver) {
    SmtpServer server;
    mail_settings(server.port(), "none", "");
    const auto ann = person("Ann", "Able", "ann@example.com");
    person("Bob", "Baker", "bob@example.com");
    // Another request claimed Ann a moment ago and is still sending.
    insert("INSERT INTO email_log (company_id, run_id, employee_id, to_address, status) VALUES "
           "(?, ?, ?, 'ann@example.com', 'sending')",
           {company_, run_, ann});
    // Ann's claim is fresh, so this request leaves her to the other one and sends Bob's alone.
    const auto r = send();
    EXPECT_EQ(r.sent, 1);
    ASSERT_EQ(server.mails().size(), 1u);
    EXPECT_EQ(server.mails()[0].to, "bob@example.com");

    // A claim left by a program that stopped long ago may have gone out before it stopped: it
    // becomes unknown, which neither a retry nor a plain send repeats; asked for, it goes.
    conn_.execute(
        "UPDATE email_log SET sent_at=datetime('now', '-2 hours') WHERE status='sending'");
    conn_.commit();
    mailer::SendOptions retry;
    retry.only_failed = true;
    // The status is no longer 'sending' but isn't 'failed' either, so the retry leaves Ann out.
    // Repeating her stub could put a second copy in her mailbox.
    EXPECT_EQ(send(retry).count, 0);
    EXPECT_EQ(send().count, 0);
    EXPECT_EQ(mailer::last_status(conn_, run_).at(ann).text("status"), mailer::UNKNOWN);
    EXPECT_EQ(mailer::last_status(conn_, run_).at(ann).text("error"),
              "Sending was interrupted, so the stub may have arrived.");
    // Naming Ann in resend_ids is the user's explicit wish and outweighs only_failed, which is
    // still set in these options.
    retry.resend_ids = {ann};
    // The id of the attempt the user was shown goes along with the request. It ties the consent to
    // that one attempt, so a later one isn't repeated by the same request.
    retry.seen_log_id = mailer::last_status(conn_, run_).at(ann).integer("id");
    EXPECT_EQ(send(retry).sent, 1);
    EXPECT_EQ(server.mails().size(), 2u);
}

// The server cuts the connection at the third message, Cy's. Five chosen split into four sent,
// none failed and one unknown, and the first session carries Ann, Bob and Cy while the second
// carries Di and Eve.
TEST_F(StubMail, ServerDroppingTheConnectionFailsThatOneAndTheRestGoOnANewSession) {
    SmtpServer server({"--drop", "3"});
    mail_settings(server.port(), "none", "");
    std::vector<std::int64_t> ids;
    for (const char* n : {"Ann", "Bob", "Cy", "Di", "Eve"})
        ids.push_back(person(n, std::string(n) + "son", std::string(n) + "@example.com"));
    const auto r = send();
    EXPECT_EQ(r.count, 5);
    EXPECT_EQ(r.sent, 4);
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(r.unknown, 1) << "dropped once it had the text: it may have arrived";
    EXPECT_EQ(r.error, "") << "the new session opened";
    const auto rows = log();
    ASSERT_EQ(rows.size(), 5u);
    // "Unknown" and not "failed": the text had been handed over when the line went dead, so the
    // program can't tell whether the server kept it. A failed status would let a retry send it
    // twice.
    EXPECT_EQ(std::get<1>(rows[2]), mailer::UNKNOWN);
    EXPECT_TRUE(std::get<2>(rows[2]).starts_with(
        "The connection was lost after the mail server took the stub, so it may have arrived ("))
        << std::get<2>(rows[2]);
    EXPECT_EQ(std::get<1>(rows[3]), "sent");
    EXPECT_EQ(std::get<1>(rows[4]), "sent");
    // This server did not keep Cy's message, which the test can see but the sender can't.
    EXPECT_EQ(server.mails().size(), 4u);
    EXPECT_EQ(server.connections(), 2) << "a new session after the dropped one, no more";
}

// Deleting a payroll and making it again must not mail the same stub twice unnoticed. Anyone who
// got one from the deleted payroll is held until the user picks them for a corrected copy.
TEST_F(StubMail, StubsFromADeletedPayrollAreHeldOrSentAsCorrectedCopies) {
    SmtpServer server;
    mail_settings(server.port(), "none", "");
    const auto ann = person("Ann", "Able", "ann@example.com");
    const auto bob = person("Bob", "Baker", "bob@example.com");
    const auto cy = person("Cy", "Cole", "cy@example.com");
    // Payroll 1 of the same pay date was deleted after Ann and Bob got stubs; Cy's failed.
    const std::int64_t gone = 9001;
    insert("INSERT INTO deleted_payrolls (run_id, company_id, period_start, period_end, pay_date) "
           "VALUES (?, ?, '2025-12-29', '2026-01-04', '2026-01-15')",
           {gone, company_});
    // Ann has two sent rows, and the reason below must quote the later one, 01/15/2026. Cy's row
    // failed, so he never had a stub and isn't held back.
    for (const auto& [emp, status, at] :
         std::vector<std::tuple<std::int64_t, std::string, std::string>>{
             {ann, "sent", "2026-01-14 09:00:00"},
             {ann, "sent", "2026-01-15 18:04:11"},
             {bob, "sent", "2026-01-15 10:00:00"},
             {cy, "failed", "2026-01-15 10:00:00"}})
        insert("INSERT INTO email_log (company_id, run_id, employee_id, to_address, status, "
               "sent_at) VALUES (?, ?, ?, 'old@example.com', ?, ?)",
               {company_, gone, emp, status, at});
    // Bob has since turned e-mailed stubs off.
    conn_.execute("UPDATE employees SET email_stubs=0 WHERE id=?", {bob});
    conn_.commit();

    const auto recs = mailer::recipients(conn_, company(), run_);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].reason, "Ann Able already received a stub for this pay date on 01/15/2026");
    EXPECT_TRUE(recs[0].can_correct);
    // Bob did receive the old stub, but he has turned e-mailed stubs off since, and a corrected
    // copy can't get round that choice.
    EXPECT_FALSE(recs[1].can_correct);
    EXPECT_TRUE(recs[2].eligible) << "a failed row of the deleted payroll doesn't count";

    const auto plain = send();
    // One goes, to Cy. The two held are everyone with an earlier stub, and that includes Bob,
    // although he is no longer opted in.
    EXPECT_EQ(plain.count, 1);
    EXPECT_EQ(plain.held, 2);
    ASSERT_EQ(server.mails().size(), 1u);
    EXPECT_EQ(server.mails()[0].to, "cy@example.com");

    mailer::SendOptions corrected;
    // Both held employees are picked, yet only Ann can be sent to. Bob shows that being picked
    // doesn't make someone eligible.
    corrected.corrected_ids = {ann, bob};
    const auto r = send(corrected);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.held, 0) << "Bob was chosen, so he is not held; he can't be sent either";
    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[1].subject, "Corrected copy: Your pay stub for 2026-01-15 - Acme");
    EXPECT_TRUE(mails[1].body.starts_with(
        "This is a corrected copy of the pay stub for pay date 2026-01-15. It replaces the one "
        "emailed to you on 01/15/2026.\n\nHi Ann,"))
        << mails[1].body;
    const auto rows = log();
    EXPECT_EQ(std::get<4>(rows.back()), 1) << "marked corrected";
    // No seen_log_id is set, so these options can't claim that the user has seen the first copy,
    // and posting them again sends nothing.
    EXPECT_EQ(send(corrected).count, 0) << "chosen again: the copy already went";
    EXPECT_EQ(server.mails().size(), 2u);
}

// The pay dates differ, 2026-01-16 for the deleted payroll against 2026-01-15 for this one, so
// only the matching period can link the two. Comparing pay dates alone would miss Ann's earlier
// stub.
TEST_F(StubMail, SamePeriodWithAnotherPayDateAlsoCountsAsAlreadySent) {
    const auto ann = person("Ann", "Able", "ann@example.com");
    insert("INSERT INTO deleted_payrolls (run_id, company_id, period_start, period_end, pay_date) "
           "VALUES (9002, ?, '2026-01-05', '2026-01-11', '2026-01-16')",
           {company_});
    insert("INSERT INTO email_log (company_id, run_id, employee_id, to_address, status, sent_at) "
           "VALUES (?, 9002, ?, 'a@example.com', 'sent', '2026-01-16 08:00:00')",
           {company_, ann});
    // The map goes from employee to the time of the stub they already have, as stored in the log
    // and not yet formatted as a date for the user.
    const auto map = mailer::already_sent(conn_, company_, run_);
    ASSERT_EQ(map.count(ann), 1u);
    EXPECT_EQ(map.at(ann), "2026-01-16 08:00:00");
}

// The password is looked up again for each stub and not trusted from the time the list was made.
// If it has gone by then, the attempt fails; an unprotected PDF must never leave.
TEST_F(StubMail, NoPasswordAtSendingTimeFailsWithoutSending) {
    SmtpServer server;
    mail_settings(server.port(), "none", "");
    const auto ann = person("Ann", "Able", "ann@example.com");
    // The SSN goes after the list was made: the session opener removes it.
    mailer::SendOptions o;
    // The session opener runs after the recipients are chosen and before the first stub is made,
    // which makes it the place to change data between the two steps. It then hands back a real
    // session, so nothing else differs from a normal send.
    o.connect = [&](db::Connection& c, const db::Row& co) {
        c.execute("UPDATE employees SET ssn='' WHERE id=?", {ann});
        c.commit();
        return mailer::connect(c, co);
    };
    const auto r = mailer::send_run(conn_, company(), run_, o);
    EXPECT_EQ(r.failed, 1);
    EXPECT_TRUE(server.mails().empty());
    EXPECT_EQ(std::get<2>(log().at(0)), "no password for the PDF, so it was not sent");
}

TEST_F(StubMail, APasswordThatCantBeOpenedStopsBeforeAnyTraffic) {
    SmtpServer server({"--login", "payroll:pw1"});
    mail_settings(server.port());
    // This has to follow mail_settings, which stores a usable password that is then overwritten
    // here.
    conn_.execute("UPDATE companies SET email_password_enc='dk1:not-a-token' WHERE id=?",
                  {company_});
    conn_.commit();
    person("Ann", "Able", "ann@example.com");
    const auto r = send();
    EXPECT_TRUE(r.error.starts_with(
        "Could not connect to 127.0.0.1:" + std::to_string(server.port()) + " ("))
        << r.error;
    // The server is up and no certificate is involved, so the hint that ends a certificate failure
    // would mislead the user here.
    EXPECT_FALSE(contains(r.error, mailer::PORT_HINT)) << r.error;
    EXPECT_EQ(r.failed, 1);
    EXPECT_TRUE(server.mails().empty());
}

// The messages that aren't stubs: they write no result to return, so trouble reaches the caller as
// an EmailError whose text is shown to the user.
TEST_F(StubMail, TestEmailAndFilesAreSentOnceEach) {
    SmtpServer server({"--refuse", "nobody@"});
    mail_settings(server.port(), "none", "");
    auto co = company();
    mailer::send_test(conn_, co, "owner@example.com");
    // Each attachment is given as name, data, main type and subtype. The last two are joined with
    // a slash, so "application" and "pdf" arrive as application/pdf.
    mailer::send_files(conn_, co, "acct@example.com", "Files", "See attached.",
                       {{"a.pdf", "%PDF-1.4 one", "application", "pdf"},
                        {"b.zip", "PK zip", "application", "zip"}});
    mailer::send_files(conn_, co, "acct@example.com", "No files", "Plain.", {});
    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 3u);
    EXPECT_EQ(mails[0].subject, "Test email from Acme");
    EXPECT_EQ(mails[0].body, "This is a test email from your payroll program. If you received "
                             "it, the email settings for Acme work.");
    ASSERT_EQ(mails[1].files.size(), 2u);
    EXPECT_EQ(mails[1].files[0].name, "a.pdf");
    EXPECT_EQ(mails[1].files[0].type, "application/pdf");
    EXPECT_EQ(mails[1].files[0].data, "%PDF-1.4 one");
    EXPECT_EQ(mails[1].files[1].type, "application/zip");
    EXPECT_TRUE(mails[2].files.empty());

    struct Case {
        std::function<void()> send;
        std::string error;
    };
    // A copy with the two required settings blank, one empty and one a single space, since both
    // must count as missing. The intact co stays available for the cases that test the address.
    auto bare = co;
    bare.at("email_smtp_host") = std::string("");
    bare.at("email_from_address") = std::string(" ");
    // The calls are only stored here and run in the loop below. They hold co and bare by
    // reference, so both must outlive the list. The first five fail on the settings or the
    // address; the last one gets as far as the server, which refuses it.
    const std::vector<Case> cases = {
        {[&] { mailer::send_test(conn_, bare, "a@example.com"); },
         "Fill in: SMTP server, From address"},
        {[&] { mailer::send_test(conn_, co, "not-an-address"); },
         "Enter a valid address to send the test to."},
        {[&] { mailer::send_files(conn_, bare, "a@example.com", "s", "b", {}); },
         "Set up Email settings first (missing: SMTP server, From address)."},
        {[&] { mailer::send_files(conn_, co, "", "s", "b", {}); },
         "The address is not a valid email address."},
        {[&] { mailer::send_files(conn_, co, "a b@example.com", "s", "b", {}); },
         "a b@example.com is not a valid email address."},
        {[&] { mailer::send_test(conn_, co, "nobody@example.com"); },
         "The server did not accept the message (550 5.1.1 No such mailbox here)."},
    };
    for (const auto& c : cases) {
        try {
            c.send();
            ADD_FAILURE() << "sent: " << c.error;
        } catch (const mailer::EmailError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    // Three messages were delivered before the loop, and none of the six failing calls may add
    // one.
    EXPECT_EQ(server.mails().size(), 3u);
}

// No log row can carry the "unknown" status for these messages, so the exception's text has to
// tell the user to check before sending again.
TEST_F(StubMail, ATestEmailOrFilesLostAsTheyWentOutSayTheyMayHaveArrived) {
    const std::vector<std::function<void(const db::Row&)>> sends = {
        [&](const db::Row& co) { mailer::send_test(conn_, co, "owner@example.com"); },
        [&](const db::Row& co) {
            mailer::send_files(conn_, co, "acct@example.com", "Files", "See attached.", {});
        }};
    for (const auto& send : sends) {
        // A new server for each kind of message, because "--drop 1" cuts off the first one and
        // each kind has to be that first one.
        SmtpServer server({"--drop", "1"}); // closed instead of answering the message's text
        mail_settings(server.port(), "none", "");
        try {
            send(company());
            ADD_FAILURE() << "reported as sent";
        } catch (const mailer::EmailError& e) {
            const std::string said = e.what();
            EXPECT_TRUE(said.starts_with(
                "The connection to the mail server was lost as the message went out ("))
                << said;
            EXPECT_TRUE(
                said.ends_with("), so it may have arrived: check before you send it again."))
                << said;
        }
    }
}

// Each request must claim an employee before mailing them, and only one claim can win. How the six
// are shared out depends on timing, so the test adds up both results and never looks at one alone.
TEST_F(StubMail, TwoSendsAtOnceMailEachEmployeeOnce) {
    SmtpServer server;
    mail_settings(server.port(), "none", "");
    for (const char* n : {"Ann", "Bob", "Cy", "Di", "Eve", "Flo"})
        person(n, std::string(n) + "son", std::string(n) + "@example.com");
    // A double click: two requests, each on its own connection, send the same payroll at once.
    std::latch start(2);
    // Each thread writes only to its own index, so no lock is needed, and the main thread reads
    // the results after both joins.
    std::vector<mailer::SendResult> results(2);
    std::vector<std::string> errors(2);
    auto one = [&](int i) {
        try {
            auto c = db::connect(db_path_);
            auto co = *db::get_company(c, company_);
            // Each request has opened its connection and read the company before it waits here, so
            // the two sends start together. Otherwise one could finish before the other began, and
            // nothing would be tested.
            start.arrive_and_wait();
            results[i] = mailer::send_run(c, co, run_);
        } catch (const std::exception& e) {
            errors[i] = e.what();
        }
    };
    tw::testing::TestThread a(one, 0), b(one, 1);
    a.join();
    b.join();
    EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(results[0].sent + results[1].sent, 6);
    // An employee claimed by the other request isn't counted by this one. If both counted
    // everybody, the sum would be 12.
    EXPECT_EQ(results[0].count + results[1].count, 6);
    EXPECT_EQ(results[0].failed + results[1].failed, 0);
    std::set<std::string> to;
    // insert reports false for an address already in the set, which names the employee who got two
    // stubs.
    for (const auto& m : server.mails())
        EXPECT_TRUE(to.insert(m.to).second) << m.to << " got two stubs";
    EXPECT_EQ(to.size(), 6u);
    EXPECT_EQ(statuses(), std::vector<std::string>(6, "sent"));
}

// Long text outside ASCII has to be split into several encoded words in a header. The name is long
// enough, and mixed enough, to show a letter damaged at a split.
TEST_F(StubMail, NamesOutsideAsciiAreEncodedInTheHeaders) {
    SmtpServer server;
    mail_settings(server.port(), "none", "");
    const std::string name = "Café Olé Bakery & Sons of Ypsilanti — Zoë’s Kitchen";
    // With no From name set, the company's name takes its place, so the same text is tested in
    // both the From and the Subject header.
    conn_.execute("UPDATE companies SET name=?, email_from_name='' WHERE id=?", {name, company_});
    conn_.commit();
    mailer::send_test(conn_, company(), "owner@example.com");
    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].subject, "Test email from " + name);
    // Readers differ in the white space they keep between encoded words; the words are whole.
    std::string from;
    // Runs of spaces shrink to one: a space is kept only if the character before it isn't a space.
    // Everything else is copied, so a damaged letter would still show.
    for (char c : mails[0].headers.value("From", ""))
        if (c != ' ' || from.empty() || from.back() != ' ')
            from += c;
    EXPECT_EQ(from, name + " <payroll@acme.example>");
    EXPECT_TRUE(contains(mails[0].body, name));
}

// Ann is sent, Bob is dropped by the server, and then no session opens any more. The rest are
// still handled one at a time, each with a row of their own, so nobody chosen is left without a
// trace in the log.
TEST_F(StubMail, ANewSessionThatWontOpenFailsTheRestOneByOne) {
    SmtpServer server({"--drop", "2"});
    mail_settings(server.port(), "none", "");
    for (const char* n : {"Ann", "Bob", "Cy", "Di"})
        person(n, std::string(n) + "son", std::string(n) + "@example.com");
    int opened = 0;
    mailer::SendOptions o;
    o.connect = [&](db::Connection& c, const db::Row& co) -> mailer::SessionPtr {
        // Only the first call gets a real session; each later one fails as if the server had gone
        // away.
        if (++opened > 1)
            throw mailer::EmailError("Could not connect to the test server (gone).");
        return mailer::connect(c, co);
    };
    const auto r = send(o);
    EXPECT_EQ(r.sent, 1);
    EXPECT_EQ(r.unknown, 1) << "Bob's was dropped once the server had its text";
    EXPECT_EQ(r.failed, 2);
    // r.error is filled because reopening failed. When the new session does open, as in the test
    // with one dropped message, it stays empty.
    EXPECT_EQ(r.error, "Could not connect to the test server (gone).");
    // The first session makes one, and one more is tried after each of Bob, Cy and Di, even though
    // nobody is left after Di.
    EXPECT_EQ(opened, 4) << "one new session tried after each lost message";
    const auto rows = log();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(std::get<1>(rows[1]), mailer::UNKNOWN);
    // The rows of Cy and Di say that there was no connection to send on. The reason why none could
    // be opened is in r.error.
    for (std::size_t i = 2; i < rows.size(); ++i)
        EXPECT_TRUE(std::get<2>(rows[i]).starts_with("Server disconnected: ")) << i;
}

// ---- a message lost on the way ---------------------------------------------------------------

// Sessions with a short time-out, counted as they open.
mailer::Connect counted(int& opened, int timeout) {
    return [&opened, timeout](db::Connection& c, const db::Row& co) {
        ++opened;
        return mailer::connect(c, co, timeout);
    };
}

// Runs one three-person payroll against five kinds of trouble at Bob's message. The dividing line
// is whether the server had been given his text: before that the attempt failed and may be
// repeated, after it the outcome is unknown and only the user can ask for another.
TEST_F(StubMail, AfterAnyFailureTheNextStubGoesOnANewConnectionAndOneThatMayHaveArrivedWaits) {
    struct Case {
        std::vector<std::string> server;
        std::string bob;   // the status of Bob's attempt
        bool server_has;   // whether the server kept Bob's stub
        std::string error; // how Bob's row starts
    };
    const std::string may = "The connection was lost after the mail server took the stub, so it "
                            "may have arrived (";
    const std::vector<Case> cases = {
        // no answer to Bob's recipient: nothing of the stub went, so it is sent again on a retry
        {{"--stall-rcpt", "2"}, "failed", false, ""},
        // no answer once the server had Bob's stub: it did arrive
        {{"--stall-data", "2"}, mailer::UNKNOWN, true, may},
        // dropped once the server had the stub, kept or not: the program can't tell
        {{"--drop-after", "2"}, mailer::UNKNOWN, true, may},
        {{"--drop", "2"}, mailer::UNKNOWN, false, may},
        // a refusal leaves a session whose state no one checks: not used again either
        {{"--refuse", "bob@"}, "failed", false, "550 5.1.1 No such mailbox here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server.at(0));
        // The fixture is shared by the cases, so each one clears the last one's people and
        // attempts. The rows that name an employee go before the employees themselves.
        conn_.execute("DELETE FROM email_log");
        conn_.execute("DELETE FROM pay_lines");
        conn_.execute("DELETE FROM employees");
        conn_.commit();
        auto options = c.server;
        // The stall of 8 seconds is longer than the 3-second time-out used below, so in the
        // stalling cases the sender gives up while the server is still silent.
        for (const char* o : {"--stall-seconds", "8"})
            options.push_back(o);
        SmtpServer server(options);
        mail_settings(server.port(), "none", "");
        const auto ann = person("Ann", "Able", "ann@example.com");
        const auto bob = person("Bob", "Baker", "bob@example.com");
        const auto cy = person("Cy", "Cole", "cy@example.com");
        int opened = 0;
        mailer::SendOptions o;
        o.connect = counted(opened, 3);
        const auto r = send(o);
        EXPECT_EQ(r.count, 3);
        EXPECT_EQ(r.sent, 2) << "Cy's stub goes after Bob's was lost";
        EXPECT_EQ(r.failed, c.bob == "failed" ? 1 : 0);
        EXPECT_EQ(r.unknown, c.bob == mailer::UNKNOWN ? 1 : 0);
        EXPECT_EQ(r.error, "");
        // This holds for all five cases, including the refused recipient, where the connection
        // itself was still alive.
        EXPECT_EQ(opened, 2) << "a new session after Bob's";
        EXPECT_EQ(server.connections(), 2);
        const auto rows = log();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0], std::make_tuple(ann, std::string("sent"), std::string(), 1, 0));
        EXPECT_EQ(std::get<0>(rows[1]), bob);
        EXPECT_EQ(std::get<1>(rows[1]), c.bob);
        // The stalled recipient has no expected text, and every string starts with an empty one,
        // so this check is what proves that some reason was recorded.
        EXPECT_FALSE(std::get<2>(rows[1]).empty());
        EXPECT_TRUE(std::get<2>(rows[1]).starts_with(c.error)) << std::get<2>(rows[1]);
        EXPECT_EQ(rows[2], std::make_tuple(cy, std::string("sent"), std::string(), 1, 0));
        std::vector<std::string> to;
        for (const auto& m : server.mails())
            to.push_back(m.to);
        std::vector<std::string> want = {"ann@example.com", "cy@example.com"};
        // Bob's place is between Ann and Cy, in sending order. When the server kept his stub, the
        // sender still has to report it as unknown.
        if (c.server_has)
            want.insert(want.begin() + 1, "bob@example.com");
        EXPECT_EQ(to, want);

        // A retry and a plain send repeat only a stub known not to have gone.
        mailer::SendOptions retry;
        retry.only_failed = true;
        retry.connect = counted(opened, 3);
        const bool failed = c.bob == "failed";
        // For a failed attempt the retry picks Bob, and only that is checked, because the cases
        // differ in how the second try ends. For an unknown one it must pick nobody.
        EXPECT_EQ(send(retry).count, failed ? 1 : 0);
        if (failed)
            continue;
        EXPECT_EQ(send().count, 0);
        EXPECT_EQ(server.mails().size(), want.size()) << "nobody got a second copy";

        // Asked for after the page showed that attempt, Bob's goes once; the same form posted
        // again (a double click) sends nothing more.
        mailer::SendOptions again;
        again.resend_ids = {bob};
        // Zero is below any log id, so Bob's attempt counts as newer than what the page showed and
        // is left alone.
        again.seen_log_id = 0;
        EXPECT_EQ(send(again).count, 0) << "an attempt the page did not show is not repeated";
        again.seen_log_id = mailer::last_status(conn_, run_).at(bob).integer("id");
        const auto resent = send(again);
        EXPECT_EQ(resent.count, 1);
        EXPECT_EQ(resent.sent, 1);
        // The resend wrote a row with a higher id than seen_log_id, so the same request now meets
        // an attempt the user hasn't seen and does nothing.
        EXPECT_EQ(send(again).count, 0);
        EXPECT_EQ(server.mails().size(), want.size() + 1);
        EXPECT_EQ(server.mails().back().to, "bob@example.com");
    }
}

// The resend must be claimed as strictly as a first send. Both requests carry the same
// seen_log_id, so whichever comes second finds a newer attempt and leaves Ann out.
TEST_F(StubMail, TwoRequestsSendingAStubThatMayHaveArrivedAgainSendItOnce) {
    SmtpServer server;
    mail_settings(server.port(), "none", "");
    const auto ann = person("Ann", "Able", "ann@example.com");
    person("Bob", "Baker", "bob@example.com");
    // insert returns the new row's id, which stands for the attempt the page showed.
    const auto unknown = insert("INSERT INTO email_log (company_id, run_id, employee_id, "
                                "to_address, status, error) VALUES (?, ?, ?, 'ann@example.com', "
                                "'unknown', 'lost')",
                                {company_, run_, ann});
    // The page showed that attempt and the user ticked Send it again, then clicked twice.
    std::latch start(2);
    std::vector<mailer::SendResult> results(2);
    std::vector<std::string> errors(2);
    auto one = [&](int i) {
        try {
            auto c = db::connect(db_path_);
            auto co = *db::get_company(c, company_);
            mailer::SendOptions o;
            o.resend_ids = {ann};
            o.seen_log_id = unknown;
            start.arrive_and_wait();
            results[i] = mailer::send_run(c, co, run_, o);
        } catch (const std::exception& e) {
            errors[i] = e.what();
        }
    };
    tw::testing::TestThread a(one, 0), b(one, 1);
    a.join();
    b.join();
    EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
    // Bob has no attempt yet and goes as in a plain send, so the two requests together send two
    // stubs, whichever of them takes which.
    EXPECT_EQ(results[0].sent + results[1].sent, 2) << "Ann's and Bob's, once each";
    EXPECT_EQ(results[0].failed + results[1].failed, 0);
    // A multiset keeps duplicates, so a second copy to Ann would make the comparison fail where a
    // set would hide it.
    std::multiset<std::string> to;
    for (const auto& m : server.mails())
        to.insert(m.to);
    EXPECT_EQ(to, (std::multiset<std::string>{"ann@example.com", "bob@example.com"}));
    // The resend adds a row and leaves the unknown one as it was, so the log still shows that the
    // first attempt had an uncertain end.
    EXPECT_EQ(statuses(), (std::vector<std::string>{mailer::UNKNOWN, "sent", "sent"}));
}

// ---- encrypted sessions that succeed --------------------------------------------------------

TEST_F(StubMail, StartTlsAndSslWithSignInDeliver) {
    struct Case {
        std::string security, host;
    };
    const std::vector<Case> cases = {
        {"starttls", "127.0.0.1"}, // the certificate names the address
        {"starttls", "localhost"}, // and the name
        {"ssl", "127.0.0.1"},      // TLS from the first byte, on the server's own port
    };
    const auto ann = person("Ann", "Able", "ann@example.com");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.security + " " + c.host);
        SmtpServer server({"--tls", c.security, "--login", "payroll:pw1"});
        mail_settings(server.port(), c.security, "payroll", "pw1", c.host);
        mailer::SendOptions o;
        // Each case starts its own server, so the trusted authority is taken from that server and
        // not shared between cases.
        o.connect = trusting(server.ca_file());
        o.employee_ids = std::set<std::int64_t>{ann};
        // Ann is added once for all cases, so from the second case on she has already been sent a
        // stub. With the highest possible id, every earlier attempt counts as seen, and naming her
        // sends again.
        o.seen_log_id = std::numeric_limits<std::int64_t>::max(); // each case sends Ann again
        const auto r = send(o);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.sent, 1);
        EXPECT_EQ(r.failed, 0);
        const auto mails = server.mails();
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_EQ(mails[0].to, "ann@example.com");
        ASSERT_EQ(mails[0].files.size(), 1u);
        EXPECT_TRUE(opens_with(mails[0].files[0].data, "6789"));
        // One entry for each sign-in, saying how the connection stood at that moment. A password
        // sent before STARTTLS would not be listed as "tls".
        EXPECT_EQ(server.sign_ins(), std::vector<std::string>{"tls"})
            << "signed in once, and only over the encrypted connection";

        // The whole sends go over the same encrypted session.
        mailer::send_files(conn_, company(), "acct@example.com", "Files", "See attached.",
                           {{"a.pdf", "%PDF-1.4 one", "application", "pdf"}},
                           trusting(server.ca_file()));
        ASSERT_EQ(server.mails().size(), 2u);
        EXPECT_EQ(server.mails()[1].files.at(0).data, "%PDF-1.4 one");
        // send_files opens a session of its own and signs in again, which adds the second entry.
        EXPECT_EQ(server.sign_ins(), (std::vector<std::string>{"tls", "tls"}));
    }
}

// A certificate is refused for three separate reasons: it signed itself, another authority signed
// it, or it names another host. Each is tried with STARTTLS and with TLS from the first byte,
// since the two start their encryption at different points.
TEST_F(StubMail, ACertificateTheAuthorityDidNotSignOrForAnotherHostIsRefused) {
    struct Case {
        std::string security, cert, why;
    };
    const std::vector<Case> cases = {
        {"starttls", "self", "self-signed"},
        {"starttls", "otherca", "issuer"},
        {"starttls", "otherhost", "subject name"},
        {"ssl", "self", "self-signed"},
        {"ssl", "otherca", "issuer"},
        {"ssl", "otherhost", "subject name"},
    };
    person("Ann", "Able", "ann@example.com");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.security + " " + c.cert);
        SmtpServer server({"--tls", c.security, "--cert", c.cert, "--login", "payroll:pw1"});
        mail_settings(server.port(), c.security);
        mailer::SendOptions o;
        // The proper authority is trusted here, so a refusal is due to the certificate presented
        // and not to an authority that was never loaded.
        o.connect = trusting(server.ca_file());
        // Ann can be used in every case without clearing the log, because each attempt fails and a
        // failed attempt doesn't stop the next plain send from choosing her.
        const auto r = send(o);
        const std::string start =
            "Could not connect to 127.0.0.1:" + std::to_string(server.port()) + " (";
        EXPECT_TRUE(r.error.starts_with(start)) << r.error;
        EXPECT_TRUE(r.error.ends_with(std::string("). ") + mailer::PORT_HINT)) << r.error;
        EXPECT_TRUE(contains(r.error, "certificate")) << r.error;
        EXPECT_TRUE(contains(r.error, c.why)) << r.error;
        EXPECT_EQ(r.failed, 1);
        EXPECT_TRUE(server.mails().empty());
        // The check must come before the sign-in. An empty list shows that the password wasn't
        // sent first and the certificate looked at afterwards.
        EXPECT_TRUE(server.sign_ins().empty()) << "the password never reached that server";
    }
}

// ---- a payroll's stubs, end to end ---------------------------------------------------------

TEST_F(StubMail, EachStubOpensOnlyWithItsOwnPassword) {
    // All three kinds of password go out in one encrypted send, and then each file is tried
    // against every password in use. A mix-up between employees would show as a file that opens
    // with a colleague's password.
    SmtpServer server({"--tls", "starttls", "--login", "payroll:pw1"});
    mail_settings(server.port(), "starttls");
    person("Ann", "Able", "ann@example.com");                       // SSN: its last 4
    const auto bob = person("Bob", "Baker", "bob@example.com", ""); // no SSN: the ZIP code
    const auto cy = person("Cy", "Cole", "cy@example.com");         // a random PIN of his own
    conn_.execute("UPDATE employees SET zip='48103-2211' WHERE id=?", {bob});
    conn_.execute("UPDATE employees SET stub_pin_kind='random' WHERE id=?", {cy});
    conn_.commit();
    const std::string pin = mailer::set_random_pin(conn_, cy, 12).first;

    mailer::SendOptions o;
    o.connect = trusting(server.ca_file());
    const auto r = send(o);
    EXPECT_EQ(r.sent, 3);
    EXPECT_EQ(r.error, "");
    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 3u);

    // others is a colleague's last name that must not be drawn on this employee's stub, which
    // catches a PDF holding more than one person's pay.
    struct Want {
        std::string to, password, description, name, others;
    };
    const std::vector<Want> wants = {
        {"ann@example.com", "6789", mailer::SSN_DESC, "Ann Able", "Baker"},
        {"bob@example.com", "48103", mailer::ZIP_DESC, "Bob Baker", "Able"},
        {"cy@example.com", pin, mailer::RANDOM_DESC, "Cy Cole", "Baker"},
    };
    // Mails and wants are paired by position, so wants has to follow the order in which the
    // employees were added. The check on the recipient shows at once if the two fall out of step.
    for (std::size_t i = 0; i < wants.size(); ++i) {
        const Want& w = wants[i];
        const ReceivedMail& m = mails[i];
        SCOPED_TRACE(w.to);
        EXPECT_EQ(m.to, w.to);
        ASSERT_EQ(m.files.size(), 1u);
        EXPECT_EQ(m.files[0].name, "paystub_2026-01-15.pdf");
        EXPECT_EQ(m.files[0].type, "application/pdf");
        const std::string& pdf = m.files[0].data;
        const auto open = unlocked(pdf, w.password);
        // The text is read from *open below, so the test has to stop here if the file did not
        // open.
        ASSERT_TRUE(open) << "opens with " << w.description;
        const std::string drawn = testing::drawn_text(*open);
        EXPECT_TRUE(contains(drawn, w.name)) << "their own stub:\n" << drawn;
        EXPECT_FALSE(contains(drawn, w.others)) << "only their own stub";
        EXPECT_FALSE(unlocked(pdf, "")) << "not without a password";
        for (const auto& other : wants) {
            if (other.password != w.password) {
                EXPECT_FALSE(unlocked(pdf, other.password)) << "not with " << other.password;
            }
        }
        // The password must match in full: 6789 opens Ann's file, but 67890 must not.
        EXPECT_FALSE(unlocked(pdf, w.password + "0"));
        EXPECT_TRUE(contains(m.body, "Its password is " + w.description + ".")) << m.body;
        EXPECT_FALSE(contains(m.body, w.password)) << "the body never holds the password";
        EXPECT_FALSE(contains(m.subject, w.password));
        EXPECT_FALSE(contains(m.headers.dump(), w.password));
    }
}

// If the program stopped halfway, the log would have to show who had been mailed. That holds only
// if each result is committed before the next message starts, and not all together at the end.
TEST_F(StubMail, EachAttemptIsCommittedBeforeTheNextMessage) {
    SmtpServer server({"--refuse", "bob@"});
    mail_settings(server.port(), "none", "");
    for (const char* n : {"Ann", "Bob", "Cy"})
        person(n, std::string(n) + "son", text::lower(n) + "@example.com");
    // A second connection sees only what has been committed. Reading through conn_ would also show
    // changes still open in the send's own transaction and prove nothing.
    auto other = db::connect(db_path_);
    std::vector<std::vector<std::string>> seen;
    mailer::SendOptions o;
    // The opener runs again after Bob's refusal, since a new session follows any failure. Wrapping
    // the session here and not once outside means that Cy's message is watched as well.
    o.connect = [&](db::Connection& c, const db::Row& co) -> mailer::SessionPtr {
        return std::make_unique<Watching>(mailer::connect(c, co), [&] {
            std::vector<std::string> rows;
            for (const auto& r : other.query("SELECT status FROM email_log WHERE run_id=? "
                                             "ORDER BY id",
                                             {run_}))
                rows.push_back(r.text("status"));
            seen.push_back(rows);
        });
    };
    const auto r = send(o);
    EXPECT_EQ(r.sent, 2);
    EXPECT_EQ(r.failed, 1);
    // What another connection sees as each message leaves: every earlier attempt settled, and
    // the one going out claimed.
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{
                        {"sending"}, {"sent", "sending"}, {"sent", "failed", "sending"}}));
    EXPECT_EQ(statuses(), (std::vector<std::string>{"sent", "failed", "sent"}));
}

// seen_log_id is what tells a deliberate second request from a repeated click. Both post the same
// employees, but only the deliberate one comes from a page that already showed the last copy.
TEST_F(StubMail, ACorrectedCopyChosenAgainIsSentAgainButADoubleClickSendsItOnce) {
    SmtpServer server;
    mail_settings(server.port(), "none", "");
    const auto ann = person("Ann", "Able", "ann@example.com");
    const auto cy = person("Cy", "Cole", "cy@example.com");
    insert("INSERT INTO deleted_payrolls (run_id, company_id, period_start, period_end, pay_date) "
           "VALUES (9003, ?, '2026-01-05', '2026-01-11', '2026-01-15')",
           {company_});
    insert("INSERT INTO email_log (company_id, run_id, employee_id, to_address, status, sent_at) "
           "VALUES (?, 9003, ?, 'ann@example.com', 'sent', '2026-01-15 10:00:00')",
           {company_, ann});
    // Cy gets his stub; Ann is held.
    const auto first = send();
    EXPECT_EQ(first.sent, 1);
    EXPECT_EQ(first.held, 1);

    // The page shows the log, the user ticks Ann: her corrected copy goes.
    auto newest = [&] {
        return conn_.query_one("SELECT MAX(id) AS m FROM email_log")->integer("m");
    };
    mailer::SendOptions corrected;
    // Cy is ticked as well, though he got his stub in the first send and was never held. Ticking
    // must not turn that into a second copy.
    corrected.corrected_ids = {ann, cy};
    corrected.seen_log_id = newest();
    const auto one = send(corrected);
    EXPECT_EQ(one.count, 1) << "Cy, not held, is not sent twice for being ticked";
    EXPECT_EQ(one.sent, 1);
    EXPECT_EQ(one.held, 0);
    // The same form posted again (a double click): nothing goes twice.
    const auto twice = send(corrected);
    EXPECT_EQ(twice.count, 0);
    ASSERT_EQ(server.mails().size(), 2u);

    // Ticked again after the page showed that copy: a second corrected copy goes.
    corrected.seen_log_id = newest();
    const auto again = send(corrected);
    EXPECT_EQ(again.sent, 1);
    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 3u);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(mails[i].to, "ann@example.com");
        EXPECT_TRUE(mails[i].subject.starts_with("Corrected copy: ")) << mails[i].subject;
    }
    const auto rows = log();
    ASSERT_EQ(rows.size(), 3u);
    using Row = std::tuple<std::int64_t, std::string, std::string, int, int>;
    // Only this payroll's rows are listed: the stub from payroll 9003 is in the same table but not
    // here. Cy's row is unmarked, and both of Ann's carry the corrected mark.
    EXPECT_EQ(rows, (std::vector<Row>{
                        {cy, "sent", "", 1, 0}, {ann, "sent", "", 1, 1}, {ann, "sent", "", 1, 1}}));
    // A plain send still holds Ann and passes over Cy.
    const auto plain = send();
    EXPECT_EQ(plain.count, 0);
    EXPECT_EQ(plain.held, 1);

    // A copy being sent by another request right now is never sent beside it.
    insert("INSERT INTO email_log (company_id, run_id, employee_id, to_address, status) VALUES "
           "(?, ?, ?, 'ann@example.com', 'sending')",
           {company_, run_, ann});
    // The id is read after the claim was added, so the claim itself counts as seen. Ann is still
    // left out, because a send in progress blocks her whatever the user has seen.
    corrected.seen_log_id = newest();
    EXPECT_EQ(send(corrected).count, 0);
    EXPECT_EQ(server.mails().size(), 3u);
}

} // namespace
} // namespace tw

// E-mailing a payroll's pay stubs through the real pages, with a real mail server on loopback:
// the confirmation page and its retry mode, the tick, the sending and its summary, the refusals,
// and clearing the failed attempts a later one settled.
#include "support/real_app.hpp"
#include "support/smtp_server.hpp"
#include "support/test_thread.hpp"

#include <algorithm>
#include <barrier>

#include "engine/base/vocabulary.hpp"
#include "output/mail/mailer.hpp"
#include "output/payroll/services.hpp"
#include "shared/form_once_support.hpp"
#include "store/form_token.hpp"
#include "views/runs/email.hpp"
#include "views/shared/ticked.hpp"

using namespace tw;
using namespace tw::testing_views;
using tw::testing::closed_port;
using tw::testing::SmtpServer;

namespace {

// Each test starts with two companies. Acme has Ann and Bob, both asking for emailed stubs, and a
// finalized payroll holding a pay line for each. Zenith has no employees and stands for the
// company whose payrolls this browser may not reach. No mail settings are stored, so a test that
// expects mail must call mail_to first.
class EmailStubs : public ::testing::Test {
protected:
    RealApp real;
    // Zero means not created yet: make_run skips an employee whose id is still zero, so these must
    // keep their zero start.
    std::int64_t acme = 0, zenith = 0, ann = 0, bob = 0, run = 0;
    Browser b;

    // The order counts. The employees need Acme's id, and make_run reads ann and bob, so making
    // the run before them would leave it without pay lines and nobody would be owed a stub.
    void SetUp() override {
        acme = insert("INSERT INTO companies (name, pay_frequency, email_pin_kind) VALUES "
                      "('Acme', 'weekly', 'ssn_zip')");
        zenith = insert("INSERT INTO companies (name, pay_frequency) VALUES ('Zenith', 'weekly')");
        ann = insert("INSERT INTO employees (company_id, first_name, last_name, email, "
                     "email_stubs, ssn) VALUES (?, 'Ann', 'Able', 'ann@example.com', 1, "
                     "'123-45-6789')",
                     {acme});
        bob = insert("INSERT INTO employees (company_id, first_name, last_name, email, "
                     "email_stubs, ssn) VALUES (?, 'Bob', 'Baker', 'bob@example.com', 1, "
                     "'987-65-4321')",
                     {acme});
        run = make_run(acme, "final");
        b = real.as("owner", "owner");
    }
    // Runs any statement, not just an INSERT. The helpers and tests also pass UPDATE and DELETE
    // through it and ignore the id that comes back.
    std::int64_t insert(const std::string& sql, const db::Params& params = {}) {
        return real.insert(sql, params);
    }
    // The dates are the same for every run made here: 2 to 8 March 2026, paid on the 13th. The
    // corrected-copy tests rely on that pay date matching their deleted payroll. Ann and Bob get
    // the pay lines even when the run is Zenith's, which does no harm because those runs are used
    // to check refusals.
    std::int64_t make_run(std::int64_t company, const std::string& status,
                          const std::string& type = "regular") {
        const auto id = insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                               "pay_date, status, run_type, pay_group_id) VALUES (?, "
                               "'2026-03-02', '2026-03-08', '2026-03-13', ?, ?, 0)",
                               {company, status, type});
        for (auto emp : {ann, bob})
            if (emp)
                insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, check_amount) "
                       "VALUES (?, ?, 1000, 800, 800)",
                       {id, emp});
        return id;
    }
    // Changes Acme alone, and gives it both things the settings notice asks for, a server and a
    // From address. Without either one a confirmed send is refused before it tries to connect.
    void mail_to(int port) {
        insert("UPDATE companies SET email_smtp_host='127.0.0.1', email_smtp_port=?, "
               "email_security='none', email_from_address='payroll@acme.example' WHERE id=?",
               {std::int64_t(port), acme});
    }
    // Puts an attempt in the log without sending anything. No time is given, so the order of the
    // calls is what makes one attempt later than another.
    void log_row(std::int64_t emp, const std::string& status) {
        insert("INSERT INTO email_log (company_id, run_id, employee_id, to_address, status) "
               "VALUES (?, ?, ?, 'x@example.com', ?)",
               {acme, run, emp, status});
    }
    // An id of 0 stands for the fixture's own run. The rest is appended as it is, so it may be a
    // path, a query, a fragment such as #email, or empty for the payroll page itself.
    std::string at(const std::string& rest, std::int64_t id = 0) const {
        return "/payroll/" + std::to_string(id ? id : run) + rest;
    }
    // Gives (message, category) of the newest flash. With none waiting it answers a pair of empty
    // strings, because back() on an empty vector is undefined; a comparison with a real message
    // then simply fails.
    std::pair<std::string, std::string> last_flash() {
        const auto f = real.flashes(b);
        return f.empty() ? std::pair<std::string, std::string>{} : f.back();
    }
};

// The id is read from the field name and the value is not looked at, so corrected_7 counts
// although it is empty. Names whose tail is not a whole number, or is too long for 64 bits, are
// dropped without an error. The result keeps the form's order, 12 before 7.
TEST(EmailStubForm, CorrectedCopyIdsComeFromTheirFieldNames) {
    web::MultiDict form;
    for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"confirm", "1"},
             {"corrected_12", "1"},
             {"corrected_x", "1"},
             {"corrected_", "1"},
             {"corrected_7", ""},
             {"corrected_1a", "1"},
             {"corrected_99999999999999999999999", "1"}})
        form.add(k, v);
    EXPECT_EQ(views::runs::corrected_ids(form), (std::vector<std::int64_t>{12, 7}));
    // The form still carries the corrected_ fields, so this also checks that the two prefixes are
    // kept apart: 5 comes back and 12 and 7 do not.
    form.add("resend_5", "1");
    form.add("resend_x", "1");
    EXPECT_EQ(views::runs::resend_ids(form), std::vector<std::int64_t>{5});
}

// Whatever is not a plain positive number becomes 0, the same answer as for a form without the
// field. Nothing is trimmed, so " 12" gives 0, and the twenty nines exceed a 64-bit integer and
// give 0 instead of a wrapped number.
TEST(EmailStubForm, TheLogRowSeenIsAPlainPositiveNumberOrNothing) {
    const std::vector<std::pair<std::string, std::int64_t>> cases = {{"12", 12},
                                                                     {"", 0},
                                                                     {"0", 0},
                                                                     {"-3", 0},
                                                                     {"1a", 0},
                                                                     {" 12", 0},
                                                                     {"99999999999999999999", 0}};
    for (const auto& [value, want] : cases) {
        web::MultiDict form;
        form.add("log_seen", value);
        EXPECT_EQ(views::ticked::seen_log_id(form), want) << "'" << value << "'";
    }
    EXPECT_EQ(views::ticked::seen_log_id(web::MultiDict()), 0);
}

TEST_F(EmailStubs, PageListsWhoGetsAStubWithoutTheirSsn) {
    // Bob is switched off so the page shows one employee who gets a stub and one who does not,
    // with the reason.
    insert("UPDATE employees SET email_stubs=0 WHERE id=?", {bob});
    auto page = b.get(at("/email"));
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "Ann Able"));
    EXPECT_TRUE(has(page.body, "ann@example.com"));
    EXPECT_TRUE(has(page.body, "Not set to receive emailed stubs"));
    // The two fragments cover both ends of Ann's 123-45-6789, so a masked number that still showed
    // its last four digits would fail as well.
    EXPECT_FALSE(has(page.body, "6789")) << "no SSN on the page";
    EXPECT_FALSE(has(page.body, "123-45")) << "no SSN on the page";
    EXPECT_TRUE(has(page.body, escaped("Set up Email settings first (missing: SMTP server, "
                                       "From address).")))
        << "e-mail isn't set up yet";
}

// Retry mode offers a stub where the latest attempt failed. Ann failed, Bob was sent his, and Cy
// has no attempt in the log, so Ann alone is a Yes.
TEST_F(EmailStubs, RetryPageKeepsOnlyTheFailedEligible) {
    log_row(ann, "failed");
    log_row(bob, "sent");
    const auto cy = insert("INSERT INTO employees (company_id, first_name, last_name, email, "
                           "email_stubs, ssn) VALUES (?, 'Cy', 'Cole', 'cy@example.com', 1, "
                           "'123456789')",
                           {acme});
    // Cy was added after make_run, so he needs a pay line of his own to be part of this payroll.
    insert("INSERT INTO pay_lines (run_id, employee_id, gross, net) VALUES (?, ?, 1, 1)",
           {run, cy});
    auto page = b.get(at("/email?retry=1"));
    ASSERT_EQ(page.status, 200);
    // Cuts the page from the name to the end of its table row, so a Yes in someone else's row
    // cannot satisfy the check. If the name is not on the page, substr throws std::out_of_range
    // and the test fails.
    const auto row_of = [&](const std::string& name) {
        const auto start = page.body.find(name);
        return page.body.substr(start, page.body.find("</tr>", start) - start);
    };
    EXPECT_TRUE(has(row_of("Ann Able"), "Yes"));
    EXPECT_TRUE(has(row_of("Bob Baker"), "Already sent"));
    EXPECT_TRUE(has(row_of("Cy Cole"), "Already sent")) << "never e-mailed counts too";
    // This field carries retry mode into the post. Without it the send would go to everyone still
    // owed a stub, not just to the failed ones.
    EXPECT_TRUE(has(page.body, "name=\"retry\" value=\"1\""));
}

TEST_F(EmailStubs, SendingNeedsTheTickAndKeepsRetryMode) {
    SmtpServer server;
    // The mail settings work and both stubs are owed, so the unticked box is the one thing that
    // can hold the mail back.
    mail_to(server.port());
    for (const std::string mode : {"", "1"}) {
        // The empty mode posts an empty body and the other posts retry=1. Each must return to the
        // page it came from, or the user would tick the box on a retry and send in the ordinary
        // mode.
        auto reply = b.post(at("/email"), mode.empty() ? "" : "retry=" + mode);
        ASSERT_EQ(reply.status, 302);
        EXPECT_EQ(reply.location(), at(mode.empty() ? "/email" : "/email?retry=1"));
        EXPECT_EQ(last_flash(), (std::pair<std::string, std::string>{
                                    "Tick the confirmation box to send.", "error"}));
    }
    EXPECT_TRUE(server.mails().empty());
}

TEST_F(EmailStubs, SendingEmailsEachAndSaysHowItWent) {
    SmtpServer server;
    mail_to(server.port());
    auto reply = b.post(at("/email"), "confirm=1");
    ASSERT_EQ(reply.status, 302);
    EXPECT_EQ(reply.location(), at("#email"));
    EXPECT_EQ(last_flash(), (std::pair<std::string, std::string>{
                                "Pay stub emails: 2 sent, 0 failed.", "success"}));
    EXPECT_EQ(server.mails().size(), 2u);

    // The payroll page lists them; a second click sends nobody a second copy.
    auto page = b.get(at(""));
    EXPECT_TRUE(has(page.body, "Email pay stubs"));
    EXPECT_TRUE(has(page.body, "Ann Able (ann@example.com)"));
    // This post has no form token, so it is the log of sent stubs that holds the mail back. It
    // counts as a success with nothing left to do: 0 sent and 0 failed.
    b.post(at("/email"), "confirm=1");
    EXPECT_EQ(last_flash().first, "Pay stub emails: 0 sent, 0 failed.");
    EXPECT_EQ(server.mails().size(), 2u);
}

// The send form sent twice with the token of the page shown, one after the other and released
// together: each stub once, and the second post is told the form was sent twice, not "0 sent".
TEST_F(EmailStubs, TheSendFormSentTwiceSendsOnceAndTheSecondAnswerSaysSo) {
    SmtpServer server;
    mail_to(server.port());
    // A running total, because the one server keeps its mail through both rounds: 2 after the
    // first and 4 after the second.
    std::size_t sent = 0;
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "released together" : "one after the other");
        if (together) // the stubs are owed again, as if never sent
            insert("DELETE FROM email_log");
        const auto shown = b.get(at("/email"));
        ASSERT_EQ(shown.status, 200);
        // The token is taken from the send form itself, since the page may hold other forms. The
        // check after it stops the test if what was found is not a readable token, as the double
        // send would then prove nothing.
        const std::string token = form_once_cases::token_after(shown.body, "id=\"email-form\"");
        ASSERT_TRUE(form_token::read(token));
        // Empties the messages already waiting, so that the ones counted below come from the two
        // posts.
        real.flashes(b);
        const std::string body = "confirm=1&form_token=" + token;
        const auto said =
            form_once_cases::sent_from_two_tabs(real, b, at("/email"), body, together);
        sent += 2;
        EXPECT_EQ(server.mails().size(), sent);
        // Counted rather than looked up by position: when the posts are released together, either
        // of them may be the one told that the form was sent twice.
        EXPECT_EQ(std::count(said.begin(), said.end(),
                             std::pair<std::string, std::string>{
                                 form_once_cases::again("pay stub e-mail"), "info"}),
                  1);
    }
}

TEST_F(EmailStubs, AnUnreachableServerIsAWarningNamingTheReason) {
    // Nothing listens on this port, so both stubs fail at connecting. The port differs from run to
    // run, which is why the message is compared just up to the colon after the address.
    mail_to(closed_port());
    b.post(at("/email"), "confirm=1");
    const auto [message, category] = last_flash();
    EXPECT_TRUE(message.starts_with("Pay stub emails: 0 sent, 2 failed. Could not connect to "
                                    "127.0.0.1:"))
        << message;
    EXPECT_EQ(category, "warning");
}

TEST_F(EmailStubs, RefusalsOfThePages) {
    // The browser works in Acme, so Zenith's payroll answers 404 as if it did not exist, for
    // reading and for posting.
    const auto theirs = make_run(zenith, "final");
    EXPECT_EQ(b.get(at("/email", theirs)).status, 404);
    EXPECT_EQ(b.post(at("/email-log/clear", theirs)).status, 404);

    // The box is ticked here so that the refusal comes from the payroll's status and not from the
    // missing tick.
    const auto draft = make_run(acme, "draft");
    auto r = b.post(at("/email", draft), "confirm=1");
    EXPECT_EQ(r.location(), at("", draft));
    EXPECT_EQ(last_flash(), (std::pair<std::string, std::string>{
                                "Only finalized payrolls can be emailed.", "error"}));

    // An imported payroll is turned away although its status is final, and already when the page
    // is opened, not just at the send.
    const auto old = make_run(acme, "final", "imported");
    r = b.get(at("/email", old));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(last_flash().first, engine::IMPORTED_NO);

    // Settings without a From address: the send is refused with the mailer's sentence.
    insert("UPDATE companies SET email_smtp_host='127.0.0.1' WHERE id=?", {acme});
    // With the server filled in, the notice names the From address alone; with nothing set it
    // names both.
    auto page = b.get(at("/email"));
    EXPECT_TRUE(has(page.body, "(missing: From address)"));
    r = b.post(at("/email"), "confirm=1");
    EXPECT_EQ(r.location(), at("#email"));
    EXPECT_EQ(last_flash(), (std::pair<std::string, std::string>{
                                "Set up Email settings first (missing: From address).", "error"}));
    // A refused send leaves no attempts behind. Rows written here would show up as failed e-mails
    // for a send that was not begun.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM email_log"), 0);
}

TEST_F(EmailStubs, ClearingDeletesOnlyFailuresALaterSentOneSettled) {
    auto clear = [&] {
        auto r = b.post(at("/email-log/clear"));
        EXPECT_EQ(r.location(), at("#email"));
        return last_flash();
    };
    // With an empty log, clearing still reports success. The wording follows the count: "0 failed
    // attempts that were" here and "1 failed attempt that was" below.
    EXPECT_EQ(clear(), (std::pair<std::string, std::string>{
                           "Cleared 0 failed attempts that were sent later.", "success"}));
    // Ann's first failure is followed by a sent stub and is cleared. Her last failure comes after
    // it and stays, as does Bob's, which no sent stub follows. That makes 1 cleared out of 3
    // failures.
    log_row(ann, "failed");
    log_row(ann, "sent");
    log_row(ann, "failed");
    log_row(bob, "failed");
    EXPECT_EQ(clear().first, "Cleared 1 failed attempt that was sent later.");
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM email_log WHERE employee_id=" + std::to_string(ann) +
                         " AND status='failed'"),
              1)
        << "the newest failure stays";
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM email_log WHERE employee_id=" + std::to_string(bob)),
              1);
}

TEST_F(EmailStubs, CorrectedCopiesAreSentOnlyWhenTicked) {
    SmtpServer server;
    mail_to(server.port());
    // A deleted payroll with the same pay date, and a stub of it already sent to Ann, make her
    // stub for the present run a second one for that payday. Bob has no such row and is treated as
    // usual.
    insert("INSERT INTO deleted_payrolls (run_id, company_id, period_start, period_end, pay_date) "
           "VALUES (9100, ?, '2026-03-02', '2026-03-08', '2026-03-13')",
           {acme});
    insert("INSERT INTO email_log (company_id, run_id, employee_id, to_address, status, sent_at) "
           "VALUES (?, 9100, ?, 'ann@example.com', 'sent', '2026-03-12 15:00:00')",
           {acme, ann});
    auto page = b.get(at("/email"));
    EXPECT_TRUE(has(page.body, "Ann Able already received a stub for this pay date on "
                               "03/12/2026"));
    EXPECT_TRUE(has(page.body, "name=\"corrected_" + std::to_string(ann) + "\""));

    // Without her tick Ann is passed over while Bob's stub goes out, so a held copy does not block
    // the others.
    b.post(at("/email"), "confirm=1");
    ASSERT_EQ(server.mails().size(), 1u);
    EXPECT_EQ(server.mails()[0].to, "bob@example.com");
    // Bob has his stub by now, so the second mail is Ann's alone, and its subject tells her that
    // it replaces an earlier one.
    b.post(at("/email"), "confirm=1&corrected_" + std::to_string(ann) + "=1");
    ASSERT_EQ(server.mails().size(), 2u);
    EXPECT_TRUE(server.mails()[1].subject.starts_with("Corrected copy: "));
}

TEST_F(EmailStubs, ACorrectedCopyTickedAgainGoesOnceMoreButNotOnADoubleClick) {
    SmtpServer server;
    mail_to(server.port());
    insert("INSERT INTO deleted_payrolls (run_id, company_id, period_start, period_end, pay_date) "
           "VALUES (9101, ?, '2026-03-02', '2026-03-08', '2026-03-13')",
           {acme});
    insert("INSERT INTO email_log (company_id, run_id, employee_id, to_address, status, sent_at) "
           "VALUES (?, 9101, ?, 'ann@example.com', 'sent', '2026-03-12 15:00:00')",
           {acme, ann});
    // What the page sends back: the newest attempt it showed.
    const auto seen = [&] {
        // Loads the page anew at each call, so the value moves on as soon as an attempt is logged.
        // Keeping the result and posting it twice is what imitates a page left open.
        const auto page = b.get(at("/email"));
        const std::string field = "name=\"log_seen\" value=\"";
        const auto at_field = page.body.find(field);
        EXPECT_NE(at_field, std::string::npos);
        const auto from = at_field + field.size();
        return page.body.substr(from, page.body.find('"', from) - from);
    };
    const std::string tick = "&corrected_" + std::to_string(ann) + "=1";
    EXPECT_EQ(seen(), "0") << "no attempt for this payroll yet";
    b.post(at("/email"), "confirm=1&log_seen=" + seen() + tick);
    ASSERT_EQ(server.mails().size(), 2u) << "Bob's stub and Ann's corrected copy";

    // Built once and posted twice on purpose. At the first post log_seen is the newest attempt, so
    // the tick counts. That post logs a newer one, so at the second post the same number is out of
    // date and nothing is sent.
    const std::string form = "confirm=1&log_seen=" + seen() + tick;
    b.post(at("/email"), form);
    ASSERT_EQ(server.mails().size(), 3u) << "ticked again after the page showed it: once more";
    EXPECT_EQ(server.mails()[2].to, "ann@example.com");
    EXPECT_TRUE(server.mails()[2].subject.starts_with("Corrected copy: "));
    b.post(at("/email"), form);               // the same form a second time: a double click
    // An absent log_seen reads as 0, which is older than the attempts logged above, so this tick
    // does not count either.
    b.post(at("/email"), "confirm=1" + tick); // a form without the field
    EXPECT_EQ(server.mails().size(), 3u);
}

TEST_F(EmailStubs, AStubThatMayHaveArrivedIsSentAgainOnlyWhenTickedAndOnce) {
    SmtpServer server({"--drop-after", "1"}); // keeps Ann's stub, then drops the connection
    mail_to(server.port());
    b.post(at("/email"), "confirm=1");
    // The connection is lost on Ann's stub, and Bob's still goes out. Ann's is counted neither as
    // sent nor as failed, because nobody can tell from this side whether it arrived: 1 sent, 0
    // failed, 1 open, while the server holds 2.
    EXPECT_EQ(last_flash(),
              (std::pair<std::string, std::string>{
                  "Pay stub emails: 1 sent, 0 failed. 1 stub may have arrived although the "
                  "connection was lost as it went out; it is not sent again unless you tick Send "
                  "it again on the Email pay stubs page.",
                  "warning"}));
    ASSERT_EQ(server.mails().size(), 2u) << "the server has both stubs";

    // Neither the retry nor a plain send offers Ann's again; both pages ask.
    const std::string tick = "name=\"resend_" + std::to_string(ann) + "\"";
    for (const std::string page_at : {"/email", "/email?retry=1"}) {
        SCOPED_TRACE(page_at);
        const auto page = b.get(at(page_at));
        const auto start = page.body.find("Ann Able");
        const std::string row = page.body.substr(start, page.body.find("</tr>", start) - start);
        EXPECT_TRUE(has(row, escaped(mailer::UNKNOWN_REASON))) << row;
        EXPECT_TRUE(has(row, tick)) << row;
    }
    // Both posts leave out the resend tick. An open attempt is not treated as a failure, so even
    // retry mode leaves it alone and the server stays at 2 mails.
    b.post(at("/email"), "confirm=1");
    b.post(at("/email"), "confirm=1&retry=1");
    EXPECT_EQ(server.mails().size(), 2u);

    // Ticked after the page showed that attempt: it goes once, not on a second click.
    const auto page = b.get(at("/email"));
    const std::string field = "name=\"log_seen\" value=\"";
    const auto from = page.body.find(field) + field.size();
    // The rule is the one for corrected copies: the tick counts against the newest attempt the
    // page showed. The first post makes the third mail and logs a newer attempt, so the same form
    // posted again sends nothing.
    const std::string form =
        "confirm=1&log_seen=" + page.body.substr(from, page.body.find('"', from) - from) +
        "&resend_" + std::to_string(ann) + "=1";
    b.post(at("/email"), form);
    EXPECT_EQ(last_flash().first, "Pay stub emails: 1 sent, 0 failed.");
    b.post(at("/email"), form);
    ASSERT_EQ(server.mails().size(), 3u);
    EXPECT_EQ(server.mails()[2].to, "ann@example.com");
}

TEST_F(EmailStubs, FinalizingSendsTheStubsWhenTheCompanyAsksForIt) {
    SmtpServer server;
    mail_to(server.port());
    insert("UPDATE companies SET email_auto_send=1 WHERE id=?", {acme});
    auto c = db::connect(real.db_path);
    // Read after the updates above, so this row already holds the mail server and the
    // automatic-sending choice that the steps go by.
    const auto company = *db::get_company(c, acme);
    const auto steps = services::after_finalize(c, company, run, "");
    // Stops here if there are no steps, since the next line indexes the first one, which must be
    // the e-mail step.
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps[0], (std::pair<std::string, std::string>{
                            "success", "Emailed pay stubs: 2 sent, 0 failed."}));
    EXPECT_EQ(server.mails().size(), 2u);
    // A second run of the steps (a second click) sends nobody a second copy.
    services::after_finalize(c, company, run, "");
    EXPECT_EQ(server.mails().size(), 2u);
}

} // namespace

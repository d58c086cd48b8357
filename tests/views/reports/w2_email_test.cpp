// The W-2 e-mail page through the real pages: the year it is about, the actions and their
// messages in order (send, retry, clear, anything else), the refusals, the record it draws (no
// SSN, no row), a real send to a mail server on loopback, and the roles that may not send.
#include "support/real_app.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <barrier>

#include "output/pdf/page_writer.hpp"
#include "shared/form_once_support.hpp"
#include "store/form_token.hpp"
#include "support/smtp_server.hpp"
#include "support/test_thread.hpp"
#include "views/reports/w2_email.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

namespace page = views::reports_w2email;

// The year just ended: its W-2s may go out today.
int last_year() {
    // Taken from the clock, because the page refuses a year that hasn't ended; the fixture builds
    // its dates and expected sentences from this number.
    return static_cast<int>(std::chrono::year_month_day(dates::local_today()).year()) - 1;
}

class W2EmailPage : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t co = 0, ann = 0, bob = 0;
    // Read once for each test, so rows, addresses and messages agree with one another.
    int year = last_year();
    Browser b;

    void SetUp() override {
        // With the ssn_zip kind Ann needs no PIN of her own, so she can be sent to at once; a test
        // about missing PINs switches the kind. The account number is there to be looked for on
        // the page, where it must not appear.
        co = real.insert("INSERT INTO companies (name, ein, address, city, state, zip, "
                         "pay_frequency, email_pin_kind, fund_gen_account) VALUES ('Acme Tool', "
                         "'38-7654321', '5 Elm St', 'Flint', 'MI', '48502', 'weekly', 'ssn_zip', "
                         "'998877665544')");
        ann =
            real.insert("INSERT INTO employees (company_id, first_name, last_name, ssn, email, "
                        "w2_consent_date, w2_consent_how) VALUES (?, 'Ann', 'Able', '123-45-6789', "
                        "' ann@example.com ', ?, 'email_test')",
                        {co, fmt::format("{}-01-02", year)});
        // Bob has no address and no consent, so in a normal send just Ann's W-2 goes, and the
        // counts in the messages below are of one.
        bob = real.insert("INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES "
                          "(?, 'Bob', 'Baker', '987-65-4321')",
                          {co});
        // Has to follow both employees, since run writes a pay line for each of their ids.
        run("final", fmt::format("{}-03-13", year));
        // A closed port makes a send fail quickly and on this machine, so a test that forgets to
        // start a server can't mail anybody.
        mail_to(tw::testing::closed_port());
        // Replaces the drawing of the W-2 with one line of text, as these tests are about the
        // mailing and not the form. The result is still a real PDF made by PageWriter.
        page::testing::pdf_maker() = [](const db::Row&, int, const std::vector<w2forms::W2Box>&,
                                        const w2forms::CopiesOptions& o) {
            pdf::PageWriter pw;
            pw.info("W-2", o.app_name);
            pw.at(700);
            pw.text(72, "W-2");
            return pw.bytes();
        };
        b = real.as("owner", "owner");
    }
    // The replacement outlives the fixture, so it is taken out here; otherwise later tests in the
    // same process would go on getting the one-line PDF.
    void TearDown() override { page::testing::pdf_maker() = nullptr; }

    // Writes a payroll whose period is just its pay date, with the same amounts for Ann and Bob.
    // The id is returned because a refusal quotes it as the payroll's number.
    std::int64_t run(const std::string& status, const std::string& pay_date) {
        const auto id = real.insert(
            "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
            "run_type, pay_group_id) VALUES (?, ?, ?, ?, ?, 'regular', 0)",
            {co, pay_date, pay_date, pay_date, status});
        for (const auto emp : {ann, bob})
            real.insert("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, ss_wages, "
                        "med_wages, state_wages, fit, ss, medicare, mi_tax, net, check_amount) "
                        "VALUES (?, ?, 1000, 1000, 1000, 1000, 1000, 80, 62, 14.5, 42.5, 801, "
                        "801)",
                        {id, emp});
        return id;
    }
    // Overwrites the company's mail settings with a plain connection to this machine and no
    // sign-in. It must run before the post that should use the port.
    void mail_to(int port) {
        real.insert("UPDATE companies SET email_smtp_host='127.0.0.1', email_smtp_port=?, "
                    "email_security='none', email_username='', email_from_address="
                    "'payroll@acme.example' WHERE id=?",
                    {std::int64_t(port), co});
    }
    // Reading the messages also takes them away, which is why a test can expect exactly the ones
    // of its latest post.
    std::vector<std::pair<std::string, std::string>> flashes() { return real.flashes(b); }
    // Gives the whole log in the order it was written, so an expected list covers earlier attempts
    // too, not just the last one.
    std::vector<std::string> statuses() {
        auto c = db::connect(real.db_path);
        std::vector<std::string> out;
        for (const auto& r : c.query("SELECT status FROM w2_sent_log ORDER BY id"))
            out.push_back(r.text("status"));
        return out;
    }
    // Both the address to open and the one a post must lead back to.
    std::string target() const { return fmt::format("/reports/w2-email?year={}", year); }
};

TEST(W2EmailYear, TheYearJustEndedUntilAprilAndWhatWasTyped) {
    struct Case {
        const char* typed;
        const char* today;
        int year;
    };
    // An empty box, or one with just spaces, follows the date: 2025 through March 31, 2026, and
    // 2026 from April 1. Text that is no year from 1900 to 9999 doesn't get that rule: "abc" on
    // June 1 gives 2025, the year before today's, where an empty box would give 2026.
    for (const Case& c : {Case{"", "2026-01-15", 2025}, Case{"", "2026-03-31", 2025},
                          Case{"", "2026-04-01", 2026}, Case{"abc", "2026-06-01", 2025},
                          Case{"abc", "2026-02-01", 2025}, Case{"2023", "2026-06-01", 2023},
                          Case{"10000", "2026-06-01", 2025}, Case{"1899", "2026-06-01", 2025},
                          Case{"2025.5", "2026-06-01", 2025}, Case{"  ", "2026-12-31", 2026}})
        EXPECT_EQ(page::year_of(c.typed, dates::parse_date(c.today)), c.year)
            << "'" << c.typed << "' on " << c.today;
}

TEST(W2EmailAction, OnlyRetryAndClearAreTheirOwnEverythingElseSends) {
    // The match is exact, so "Retry" with a capital sends. Any action added to the form has to be
    // known to action_of as well, or posting it would send the W-2s.
    for (const auto& [posted, action] :
         std::vector<std::pair<std::string, std::string>>{{"send", "send"},
                                                          {"retry", "retry"},
                                                          {"clear", "clear"},
                                                          {"", "send"},
                                                          {"Retry", "send"},
                                                          {"delete", "send"}})
        EXPECT_EQ(page::action_of(posted), action) << posted;
}

// Why nothing was sent, in the words of the real reason.
TEST(W2EmailNothingSent, TheSentenceNamesWhatIsMissing) {
    // Fills in just what the sentence depends on: whether the W-2 can go, whether a consent is
    // recorded, and the one word for what is missing.
    const auto rec = [](bool eligible, bool consent, const char* missing) {
        w2mail::Recipient r;
        r.eligible = eligible;
        r.consent = consent;
        r.missing = missing;
        return r;
    };
    struct Case {
        std::vector<w2mail::Recipient> recs;
        bool retry;
        std::string said;
    };
    // The cases go from the widest reason to the narrowest: nobody with figures, a retry with
    // nothing failed, all sent already, no consent at all, and then what those with a consent
    // lack. In the PIN case the third person has no consent, so the sentence speaks of 2 and not
    // 3.
    const std::vector<Case> cases = {
        {{}, false, "No W-2 was emailed: nobody has W-2 figures for 2026."},
        {{rec(true, true, "")},
         true,
         "No W-2 was emailed: no emailed W-2 has failed, so there was none to try again."},
        {{rec(true, true, ""), rec(false, false, "consent")},
         false,
         "No W-2 was emailed: everyone who may get theirs by email has been sent it (tick Send "
         "it again beside a W-2 that may not have arrived)."},
        {{rec(false, false, "consent"), rec(false, false, "consent")},
         false,
         "No W-2 was emailed: no employee has a recorded consent to an electronic W-2. Record "
         "each one's consent on their employee page (Electronic W-2); the others get paper."},
        // Consents without PINs: the owner's January.
        {{rec(false, true, "password"), rec(false, true, "password"), rec(false, false, "consent")},
         false,
         "No W-2 was emailed: of the 2 employees with a recorded consent, 2 have no password for "
         "the PDF (make their PIN on the employee page, Stub PDF PIN)."},
        {{rec(false, true, "email"), rec(false, true, "password"), rec(false, true, "ended")},
         false,
         "No W-2 was emailed: of the 3 employees with a recorded consent, 1 has no password for "
         "the PDF (make their PIN on the employee page, Stub PDF PIN); 1 has no valid email "
         "address (add it on the employee page); 1 has employment that ended after the consent "
         "(their W-2 goes on paper)."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page::nothing_sent(c.recs, 2026, c.retry), c.said);
}

// The page names the three steps from the start and, for each employee, what is missing with
// a link to where it is done; a send that finds nobody says the real reason.
TEST_F(W2EmailPage, TheStepsAndWhatEachEmployeeLacksAreNamedBeforeAnySend) {
    // The usual random PIN, none made yet: Ann's consent alone doesn't let her W-2 go.
    real.insert("UPDATE companies SET email_pin_kind = 'random' WHERE id = ?", {co});
    const auto p = b.get(target());
    ASSERT_EQ(p.status, 200);
    // Cuts out the steps section, so a text that also stands in the table of employees can't
    // satisfy the checks on the steps. The marker must be found first: substr throws when its
    // start is past the end.
    const auto at = p.body.find("id=\"w2email-steps\"");
    ASSERT_NE(at, std::string::npos);
    const std::string steps = p.body.substr(at, p.body.find("</section>", at) - at);
    EXPECT_TRUE(has(steps, "<strong>Email settings</strong>: <span class=\"step-done\">done."))
        << steps;
    // Bob has no consent: he gets paper, which is no step left undone.
    EXPECT_TRUE(has(steps, "<strong>A consent from each employee who wants the W-2 by "
                           "email</strong>: <span class=\"step-done\">done.</span> 1 of 2 "
                           "recorded; the other 1 gets a paper W-2."))
        << steps;
    // The PINs are counted among those with a consent, so Bob is left out and the step says 0 of
    // 1, not 0 of 2.
    EXPECT_TRUE(has(steps, "<strong>A PIN for each employee</strong>: <span "
                           "class=\"step-todo\">not done yet.</span> 0 of the 1 with a consent"))
        << steps;
    // The link goes to the place on the employee's own page where the missing thing is entered:
    // the PIN for Ann, the consent for Bob.
    EXPECT_TRUE(has(p.body, fmt::format("<a href=\"/employees/{}#stub-pin\">Make a PIN", ann)))
        << p.body;
    EXPECT_TRUE(
        has(p.body, fmt::format("<a href=\"/employees/{}#w2-consent\">Record the consent", bob)));

    // A post with no action is a send. It finds nobody who can get a W-2 and must give the reason
    // the page showed beforehand.
    b.post("/reports/w2-email", "year=" + std::to_string(year));
    const auto got = flashes();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, "No W-2 was emailed: of the 1 employee with a recorded consent, 1 has "
                            "no password for the PDF (make their PIN on the employee page, Stub "
                            "PDF PIN).");
    // The log records attempts to send; a run that found nobody leaves it empty.
    EXPECT_TRUE(statuses().empty());
}

// Email not set up is said once on the page, with what is missing named in its step; a page
// where nobody agreed says that everyone gets paper.
TEST_F(W2EmailPage, EmailNotSetUpIsSaidOnceAndNoConsentMeansPaper) {
    // Both settings are emptied so that the step has to name both, and with Ann's consent gone too
    // there is nobody left to mail.
    real.insert("UPDATE companies SET email_smtp_host = '', email_from_address = '' WHERE id = ?",
                {co});
    real.insert("UPDATE employees SET w2_consent_date = '' WHERE id = ?", {ann});
    const auto p = b.get(target());
    ASSERT_EQ(p.status, 200);
    // Counts every place the sentence stands, moving on by one character after each find. A plain
    // search would pass just as well if the page said it twice.
    std::size_t said = 0;
    for (auto at = p.body.find("Email is not set up yet"); at != std::string::npos;
         at = p.body.find("Email is not set up yet", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << p.body;
    EXPECT_TRUE(has(p.body, "<strong>Email settings</strong>: <span class=\"step-todo\">not done "
                            "yet.</span> Fill in the SMTP server and From address."))
        << p.body;
    EXPECT_TRUE(has(p.body, "<span class=\"step-todo\">not done yet.</span> No consent recorded "
                            "yet, so every W-2 goes on paper."))
        << p.body;
}

// The actions in order against a server that can't be reached, each with the messages it gives.
TEST_F(W2EmailPage, EachActionSaysWhatItDid) {
    struct Step {
        std::string form;
        std::vector<std::pair<std::string, std::string>> flashes; // "*" matches any text
        std::vector<std::string> statuses;
    };
    const std::string nobody =
        "No W-2 was emailed: no emailed W-2 has failed, so there was none to try again.";
    const std::string y = std::to_string(year);
    // The steps depend on their order, since each statuses list is the whole log up to then. Two
    // sends leave two failed rows, clearing renames both without removing them, and the retry
    // after it finds no failure and adds no row.
    const std::vector<Step> steps = {
        // "retry" with nobody failed: only the info message.
        {"action=retry&year=" + y, {{nobody, "info"}}, {}},
        // No action is a send: the count, then why the server couldn't be used.
        {"year=" + y, {{"W-2 emails: 0 sent, 1 failed.", "warning"}, {"*", "error"}}, {"failed"}},
        // Any other action sends too; the failure is tried again.
        {"action=delete&year=" + y,
         {{"W-2 emails: 0 sent, 1 failed.", "warning"}, {"*", "error"}},
         {"failed", "failed"}},
        {"action=clear&year=" + y,
         {{"The list of failed W-2 emails was cleared.", "success"}},
         {"failed-cleared", "failed-cleared"}},
        {"action=retry&year=" + y, {{nobody, "info"}}, {"failed-cleared", "failed-cleared"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.form);
        const auto r = b.post("/reports/w2-email", s.form);
        // Whatever the action, the answer leads back to the page of the same year.
        EXPECT_EQ(r.location(), target());
        const auto got = flashes();
        ASSERT_EQ(got.size(), s.flashes.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The starred message tells why the server couldn't be reached and may differ from one
            // system to another, so it only has to be there. Its kind is still compared.
            if (s.flashes[i].first != "*")
                EXPECT_EQ(got[i].first, s.flashes[i].first);
            else
                EXPECT_FALSE(got[i].first.empty());
            EXPECT_EQ(got[i].second, s.flashes[i].second);
        }
        EXPECT_EQ(statuses(), s.statuses);
    }
    // After the clear the failures are off the list while the log keeps them.
    const auto p = b.get(target());
    ASSERT_EQ(p.status, 200);
    // The failure list is gone from the page, but the rows are still shown with a note that they
    // were taken off.
    EXPECT_FALSE(has(p.body, "w2email-failed"));
    EXPECT_TRUE(has(p.body, "(taken off the failure list)"));
}

// The refusals are met one at a time: a year that hasn't ended, a payroll still open, and settings
// that are missing. Each leaves one message and no row in the log.
TEST_F(W2EmailPage, RefusedRunsFlashTheirSentenceAndWriteNothing) {
    struct Case {
        std::string form;
        std::string message;
    };
    // The current year, whose W-2s can go only from January 1 of the next. The second case lies
    // three years further on, so the sentence has to work out its date from the year asked for.
    const int now = year + 1;
    const std::vector<Case> cases = {
        {fmt::format("action=send&year={}", now),
         fmt::format("The {} W-2s can be emailed from January 1, {}, once the year's last payroll "
                     "is finalized. Before then they are not complete.",
                     now, now + 1)},
        {fmt::format("action=retry&year={}", now + 3),
         fmt::format("The {} W-2s can be emailed from January 1, {}, once the year's last payroll "
                     "is finalized. Before then they are not complete.",
                     now + 3, now + 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        b.post("/reports/w2-email", c.form);
        const auto f = flashes();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0], (std::pair<std::string, std::string>{c.message, "error"}));
    }
    // An open payroll of the year, then no e-mail settings.
    const auto draft = run("draft", fmt::format("{}-06-05", year));
    // The draft is dated in the year being sent, so its W-2s aren't final even though the March
    // payroll is.
    auto r = b.post("/reports/w2-email", fmt::format("year={}", year));
    EXPECT_EQ(r.location(), target());
    auto f = flashes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].second, "error");
    // Only the start of the sentence is compared, up to the payroll's number and pay date; those
    // are what somebody needs to find the open payroll.
    EXPECT_TRUE(f[0].first.starts_with(fmt::format(
        "The {} W-2s can't be emailed yet. Payroll #{} (pay date 06/05/{})", year, draft, year)))
        << f[0].first;
    // A void payroll no longer holds the year back, so the next post gets as far as the settings,
    // where the emptied server name is what is missing.
    real.insert("UPDATE payroll_runs SET status='void' WHERE id=?", {draft});
    real.insert("UPDATE companies SET email_smtp_host='' WHERE id=?", {co});
    b.post("/reports/w2-email", fmt::format("year={}", year));
    f = flashes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0], (std::pair<std::string, std::string>{
                        "Set up Email settings first (missing: SMTP server).", "error"}));
    // Checked once at the end, for the log would still hold a row from any of the refusals above.
    EXPECT_TRUE(statuses().empty());
}

// One page has to show both outcomes: Ann's W-2 can go and hasn't yet, Bob's can't and says why.
// The way the PDF is opened is told in words, without the digits.
TEST_F(W2EmailPage, ThePageShowsEachW2WithItsReasonAndNothingSecret) {
    const auto p = b.get(target());
    ASSERT_EQ(p.status, 200);
    EXPECT_TRUE(has(p.body, fmt::format("Email W-2s for {}", year)));
    EXPECT_TRUE(has(p.body, "Able, Ann"));
    EXPECT_TRUE(has(p.body, "<td>ann@example.com</td>")) << "the address trimmed";
    EXPECT_TRUE(has(p.body, "Baker, Bob"));
    EXPECT_TRUE(has(p.body, "No: No electronic W-2 consent recorded: print a paper W-2"));
    EXPECT_TRUE(has(p.body, "Not sent yet"));
    EXPECT_TRUE(has(p.body, "Yes, the PDF opens with the last 4 digits of the SSN"));
    EXPECT_TRUE(has(p.body, "name=\"action\" value=\"retry\""));
    // Ann's number is looked for with and without dashes, as it could get onto the page in either
    // form.
    for (const char* secret : {"123-45-6789", "123456789", "987-65-4321", "998877665544"})
        EXPECT_FALSE(has(p.body, secret)) << secret;
    // No year typed: the year the date gives (last year until April, then this one).
    const auto plain = b.get("/reports/w2-email");
    // Without a year in the address the page must agree with year_of, so the expected year is
    // worked out by the same call; from April on it differs from the fixture's year.
    ASSERT_EQ(plain.status, 200);
    EXPECT_TRUE(
        has(plain.body, fmt::format("Email W-2s for {}", page::year_of("", dates::local_today()))));
    // The W-2 file page leads here.
    const auto file = b.get(fmt::format("/reports/w2-file?year={}", year));
    EXPECT_TRUE(has(file.body, escaped(target())));
}

TEST_F(W2EmailPage, ASendReachesTheServerAndTheLogShowsIt) {
    // The server has to be running first, because its port is what the company's settings are
    // given.
    tw::testing::SmtpServer server;
    mail_to(server.port());
    b.post("/reports/w2-email", fmt::format("action=send&year={}", year));
    auto f = flashes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0],
              (std::pair<std::string, std::string>{"W-2 emails: 1 sent, 0 failed.", "success"}));
    ASSERT_EQ(server.mails().size(), 1u);
    // The address is stored with spaces around it and must reach the server without them.
    EXPECT_EQ(server.mails()[0].to, "ann@example.com");
    EXPECT_EQ(server.mails()[0].subject, fmt::format("Your {} Form W-2 from Acme Tool", year));
    const auto p = b.get(target());
    EXPECT_TRUE(has(p.body, "Sent to ann@example.com on ")) << p.body;
    // A second send, a double click's second post, sends nothing.
    b.post("/reports/w2-email", fmt::format("action=send&year={}", year));
    f = flashes();
    ASSERT_EQ(f.size(), 1u);
    // The second post is answered with an "info" message, as nothing went wrong, and the server
    // still has one mail.
    EXPECT_EQ(f[0].second, "info");
    EXPECT_EQ(server.mails().size(), 1u);
    // The amounts move: Ann is listed as needing a corrected W-2.
    real.insert("UPDATE pay_lines SET fit_wages=1000.01 WHERE employee_id=?", {ann});
    // One cent more in a wage box is enough: 1000 was sent and 1000.01 is now on file, so the page
    // compares what was mailed with today's figures.
    const auto moved = b.get(target());
    EXPECT_TRUE(has(moved.body, "Changed since they were emailed"));
    EXPECT_TRUE(has(moved.body, "<strong>Changed since sent</strong>"));
}

// The send form sent twice with the token of the page shown, one after the other and released
// together: one e-mail, and the second post is told the form was sent twice.
TEST_F(W2EmailPage, TheSendFormSentTwiceSendsOnceAndTheSecondAnswerSaysSo) {
    tw::testing::SmtpServer server;
    mail_to(server.port());
    // Goes up by one in each round, because one server takes the mail of both: 1 after the first
    // pair of posts, 2 after the second.
    std::size_t sent = 0;
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "released together" : "one after the other");
        if (together) // a corrected copy to send: the W-2 sent the first time is asked for again
            real.insert("DELETE FROM w2_sent_log");
        // The token is taken from the page as shown, anew in each round, and both posts of the
        // round carry it. That shared token is how the second is known to be a repeat.
        const std::string token =
            form_once_cases::token_after(b.get(target()).body, "id=\"w2email-send-form\"");
        ASSERT_TRUE(form_token::read(token));
        // Called to throw away messages left so far, so that the ones gathered below belong to the
        // two posts.
        flashes();
        const std::string body = fmt::format("action=send&year={}&form_token={}", year, token);
        const auto said =
            form_once_cases::sent_from_two_tabs(real, b, "/reports/w2-email", body, together);
        EXPECT_EQ(server.mails().size(), ++sent);
        // Exactly one of the two answers may say that the form was sent twice. When they are
        // released together it isn't known which, so the messages are counted and not looked up by
        // place.
        EXPECT_EQ(std::count(said.begin(), said.end(),
                             std::pair<std::string, std::string>{
                                 form_once_cases::again("W-2 e-mail"), "info"}),
                  1);
    }
}

TEST_F(W2EmailPage, OneThatMayHaveArrivedIsAskedAboutBeforeItGoesAgain) {
    {
        // closed instead of answering the W-2's text: it may have arrived
        tw::testing::SmtpServer dropping({"--drop", "1"});
        // The server hangs up after it was given the mail, so the sender can't know whether it was
        // accepted. Such a W-2 is counted neither as sent nor as failed, and the message asks
        // instead.
        mail_to(dropping.port());
        b.post("/reports/w2-email", fmt::format("action=send&year={}", year));
        const auto f = flashes();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0], (std::pair<std::string, std::string>{
                            "W-2 emails: 0 sent, 0 failed. 1 W-2 may have arrived although the "
                            "connection was lost as it went out; it is not sent again unless you "
                            "tick Send it again beside it.",
                            "warning"}));
    }
    // A second server that answers properly. The first is gone at the end of its block, so the
    // settings need the new port before anything can arrive.
    tw::testing::SmtpServer server;
    mail_to(server.port());
    const auto p = b.get(target());
    EXPECT_TRUE(has(p.body, "May have arrived (tried on ")) << p.body;
    // The box carries the employee's id in its name, so a tick speaks for one person and not for
    // the whole list.
    const std::string tick = fmt::format("name=\"resend_{}\"", ann);
    EXPECT_TRUE(has(p.body, tick)) << p.body;
    EXPECT_TRUE(has(p.body, "name=\"log_seen\" value=\"1\""));
    // Neither Send nor Retry repeats it unticked.
    for (const char* action : {"send", "retry"})
        b.post("/reports/w2-email", fmt::format("action={}&year={}&log_seen=1", action, year));
    // A W-2 that may have arrived is not a failure, so Retry leaves it alone as well; the employee
    // would otherwise end up with two.
    EXPECT_TRUE(server.mails().empty());
    // Ticked, it goes once; the same post again (a double click) finds it sent.
    const std::string again = fmt::format("action=send&year={}&log_seen=1&resend_{}=1", year, ann);
    // Both posts are the same, with log_seen still at 1 although the first has added a second row
    // to the log. The second must not send, tick or no tick.
    b.post("/reports/w2-email", again);
    b.post("/reports/w2-email", again);
    ASSERT_EQ(server.mails().size(), 1u);
    EXPECT_EQ(server.mails()[0].to, "ann@example.com");
    // The row of the uncertain attempt stays as it was and the new one follows it, so the log
    // keeps both.
    EXPECT_EQ(statuses(), (std::vector<std::string>{"unknown", "sent"}));
    EXPECT_FALSE(has(b.get(target()).body, tick)) << "nothing left to ask about";
}

// Signs in as each of two roles that may not send and posts what works for the owner.
TEST_F(W2EmailPage, OnlyThoseWhoMayRunPayrollMaySend) {
    for (const char* role : {"supervisor", "employee"}) {
        SCOPED_TRACE(role);
        real.add_person(std::string("a-") + role, role, "a password of theirs", false);
        Browser other = real.as(std::string("a-") + role, role);
        const auto r = other.post("/reports/w2-email", fmt::format("action=send&year={}", year));
        EXPECT_NE(r.status, 200);
        // A redirect alone would prove little, since a send that worked redirects as well; it must
        // not lead to the page that a handled post returns to.
        EXPECT_NE(r.location(), target());
    }
    // The log is still empty after both roles have tried, so neither post got as far as an attempt
    // to send.
    EXPECT_TRUE(statuses().empty());
}

} // namespace

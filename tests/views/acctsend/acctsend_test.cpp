// Send to my accountant from the pages: a download link judged (only the program's own
// downloads of a short list, for the sign-in that could open them from where it is), the file
// made inside the request by the download page itself and e-mailed locked to a real mail server
// on loopback, the choice between the file's own lock and the zip, the reminder before a zip,
// and the page to come back to.
#include "accountant_fixture.hpp"
#include "support/outside_tools.hpp"
#include "support/smtp_server.hpp"
#include "support/test_thread.hpp"

#include "output/acctsend/documents.hpp"
#include "output/acctsend/send.hpp"
#include "output/acctsend/settings.hpp"
#include "output/lockfile/aes_zip.hpp"
#include "output/lockfile/locks.hpp"
#include "output/xlsx/xlsx_export.hpp"
#include "store/secretbox.hpp"
#include "views/acctsend/acctsend.hpp"
#include "web/inner_request.hpp"
#include "web/network_state.hpp"
#include "web/security.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace accountant_pages {
namespace {

using tw::testing::SmtpServer;
namespace av = tw::views::acctsend_views;

const char* const ACCOUNTANT_PASSWORD = "Quiet harbor lamp 7";
// The two sentences below are spelled out in the test, so a change of wording in the program shows
// up as a failure.
const char* const NOT_OURS = "That isn't a Tallyworth document.";
const char* const NOT_MADE = "The document could not be made, so nothing was sent.";

// Starts with one April payroll and no accountant, so a test can look at the state before anything
// is set up. Calling accountant starts the mail server on first use and stores its settings. After
// that, send posts a download link the way a button does, flashes tells what the user was told,
// and mails and sends tell what went out and what was logged.
class SendButtons : public AccountantPage {
protected:
    std::int64_t april = 0;
    // Null until accountant is called. A test that needs a server with other options puts it here
    // itself and then calls accountant to store the new port.
    std::unique_ptr<SmtpServer> server;

    void SetUp() override {
        AccountantPage::SetUp();
        april = paid("2025-04-11", 1000);
    }
    // Sets whether the zip is the chosen form and whether its reminder still shows. A later call
    // changes the settings and keeps the running server, along with the mails it already holds.
    void accountant(bool zip = false, bool remind = true) {
        if (!server)
            server = std::make_unique<SmtpServer>();
        auto c = db::connect(real.db_path);
        const std::string sealed = secretbox::encrypt(c, ACCOUNTANT_PASSWORD);
        c.execute(
            "UPDATE companies SET email_smtp_host='127.0.0.1', email_smtp_port=?, "
            "email_security='none', email_username='', email_from_address="
            "'payroll@lakeshore.example', acct_email='books@cpa.example', "
            "acct_password_enc=?, acct_password_set='2025-05-01', acct_zip=?, "
            "acct_zip_remind=? WHERE id=?",
            {std::int64_t(server->port()), sealed, std::int64_t(zip), std::int64_t(remind), co});
        c.commit();
    }
    // For payroll 1 this gives /payroll/1/register?format=pdf. An empty format asks for the page
    // itself and not for a file.
    std::string register_link(std::int64_t run_id, const std::string& format = "pdf") {
        return "/payroll/" + std::to_string(run_id) + "/register?format=" + format;
    }
    // Posts what a button posts: the link of the download, the form it should go in, and the page
    // to come back to. Further fields, such as the one for not showing the reminder again, go
    // after these.
    Reply send(const std::string& doc_url, const std::string& as,
               const std::string& back = "/payroll/1/register", const Fields& more = {}) {
        Fields f = {{"doc_url", doc_url}, {"as", as}, {"back", back}};
        f.insert(f.end(), more.begin(), more.end());
        return b.post("/send-to-accountant/", body(f));
    }
    std::vector<tw::testing::ReceivedMail> mails(std::size_t at_least) {
        // Looks for up to two seconds, 100 times 20 ms, and stops early once enough mail is there.
        // Asking for 0 gives the present state without waiting, and without a server the result is
        // empty.
        for (int i = 0; i < 100 && server && server->mails().size() < at_least; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return server ? server->mails() : std::vector<tw::testing::ReceivedMail>{};
    }
    std::int64_t sends() { return count("SELECT COUNT(*) FROM change_log WHERE kind='acctsend'"); }
    // Counts the log rows for turning the reminder off, to tell a switch that was written once
    // from one written again when it was already off.
    std::int64_t reminder_rows() {
        return count("SELECT COUNT(*) FROM change_log WHERE field='acct_zip_remind' AND "
                     "note='Zip reminder turned off'");
    }
    std::string remind() {
        return text("SELECT acct_zip_remind FROM companies WHERE id=" + std::to_string(co));
    }
};

// --- The file name a download's header gives ---

TEST(DispositionName, TheFirstFileNameAloneWithoutQuotesOrBlanks) {
    // The extended filename* form is passed over, even when it comes first, and an empty quoted
    // name counts as none. Blanks around an unquoted name are dropped, while those inside a quoted
    // name stay.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"attachment; filename=\"Q1 report.pdf\"; size=10", "Q1 report.pdf"},
        {"inline; filename= x.pdf ", "x.pdf"},
        {"attachment; filename=register_run7.pdf", "register_run7.pdf"},
        {"attachment; filename=\"a.csv\"; filename*=UTF-8''b.csv", "a.csv"},
        {"attachment; filename*=UTF-8''x.pdf; filename=\"y.pdf\"", "y.pdf"},
        {"attachment; filename*=UTF-8''x.pdf", std::nullopt},
        {"attachment; filename=\"\"", std::nullopt},
        {"attachment", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [header, name] : cases)
        EXPECT_EQ(av::disposition_name(header), name) << header;
}

// --- Coming back ---

TEST_F(SendButtons, OnlyAPathOfThisProgramIsGoneBackTo) {
    // Without an accountant every post comes straight back, which is all this needs.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/payroll/3/register", "/payroll/3/register"},
        {"/payroll/3/register??", "/payroll/3/register"},
        {"/reports/summary?year=2025", "/reports/summary?year=2025"},
        {"https://example.com/x", "/"},
        {"//evil.example/x", "/"},
        {"/a\\b", "/"},
        {"/a b", "/"},
        {"payroll/3", "/"},
        {"", "/"},
    };
    // The link is a good one each time, so the back address is all that varies. Another site, two
    // leading slashes (which a browser reads as a host name), a backslash, a blank, a path without
    // its leading slash and an empty value all lead to the start page. Question marks with nothing
    // after them are cut off.
    for (const auto& [back, to] : cases) {
        const auto r =
            b.post("/send-to-accountant/",
                   body({{"doc_url", register_link(april)}, {"as", "pdf"}, {"back", back}}));
        EXPECT_EQ(r.status, 302) << back;
        EXPECT_EQ(r.location(), to) << back;
        // Each post leaves a message because nothing is set up; they are cleared so they do not
        // pile up from case to case.
        flashes();
    }
    // Without a back field at all the answer is the same as with an empty one.
    const auto r = b.post("/send-to-accountant/", body({{"doc_url", register_link(april)}}));
    EXPECT_EQ(r.location(), "/");
}

TEST_F(SendButtons, NothingSetUpSaysWhatToSetUpAndKeepsTheReminder) {
    const auto r =
        send(register_link(april), "pdf", "/payroll/1/register", {{"acct_zip_dontshow", "1"}});
    EXPECT_EQ(r.location(), "/payroll/1/register");
    const auto f = flashes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].second, "error");
    EXPECT_TRUE(f[0].first.starts_with(
        "Nothing was sent: first set up your accountant's email address, the accountant "
        "password, the outgoing mail server (SMTP server, From address) in"))
        << f[0].first;
    EXPECT_TRUE(has(f[0].first, "#acct-send")) << f[0].first;
    // The wish not to see the reminder again came with this post, yet it is not kept, because the
    // missing setup ends the request first. Once an accountant is set up, the wish is kept even if
    // the link is refused.
    EXPECT_EQ(remind(), "1");
    EXPECT_EQ(reminder_rows(), 0);
}

// --- Which links may be sent ---

TEST_F(SendButtons, ALinkThatIsNotOneOfTheProgramsDownloadsIsRefusedWithItsReason) {
    // With the accountant set up, a refusal can come from the link alone.
    accountant();
    const std::int64_t draft = run("2025-05-09", "draft");
    line(draft, 500);
    // A payroll of another company, to show that its number does not open it from this one.
    const std::int64_t other_co = real.insert("INSERT INTO companies (name) VALUES ('Other')");
    const std::int64_t theirs = run("2025-04-11", "final", other_co);
    const std::string not_allowed = tw::acctsend::NOT_ALLOWED;
    // Three groups, from the outside in: links that lead to no download page of the program, pages
    // of the program that are not on the list, and listed pages whose arguments do not fit. A full
    // address is refused even when it names this computer, because a link has to be a path
    // beginning with a slash.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", NOT_OURS},
        {"https://example.com/x", NOT_OURS},
        {"http://127.0.0.1:5000" + register_link(april), NOT_OURS},
        {"//127.0.0.1:5000" + register_link(april), NOT_OURS},
        {"payroll/" + std::to_string(april) + "/register?format=pdf", NOT_OURS},
        {"javascript:alert(1)", NOT_OURS},
        {"/no-such-page", NOT_OURS},
        // a rule that takes posts only, and a rule's path without its slash: never followed
        {"/send-to-accountant/confirm", NOT_OURS},
        {"/reports", NOT_OURS},
        // the program's own pages that are not downloads that may be sent
        {"/payroll/" + std::to_string(april) + "/stubs.pdf", not_allowed},
        {"/payroll/" + std::to_string(april) + "/checks.pdf", not_allowed},
        {"/accountant/", not_allowed},
        // the page's arguments
        {register_link(draft), "Only a finalized payroll's reports can be sent to your "
                               "accountant (payroll #" +
                                   std::to_string(draft) + " is draft)."},
        {register_link(theirs), "That payroll wasn't found."},
        {register_link(april, "doc"), "Choose PDF, Excel or CSV for the payroll register."},
    };
    // Each refusal gives exactly one message and returns to the page the user came from, whatever
    // form was asked for.
    for (const auto& [link, sentence] : cases) {
        const auto r = send(link, "pdf", "/payroll/1/register");
        EXPECT_EQ(r.location(), "/payroll/1/register") << link;
        EXPECT_EQ(flashes(), Flashes({{sentence, "error"}})) << link;
    }
    // Without any link at all.
    b.post("/send-to-accountant/", body({{"as", "pdf"}, {"back", "/x"}}));
    EXPECT_EQ(flashes(), Flashes({{NOT_OURS, "error"}}));
    // Nothing may have reached the mail server or the log in any of these cases.
    EXPECT_EQ(mails(0).size(), 0u);
    EXPECT_EQ(sends(), 0);
}

TEST_F(SendButtons, APercentEncodedPathMatchesAndTheFragmentChangesNothing) {
    accountant();
    // Percent 72 is the letter r and percent 70 the letter p, so after decoding this is the
    // ordinary PDF link of the register. The part from the # on has no effect.
    const std::string link = "/pay%72oll/" + std::to_string(april) + "/register?format=%70df#top";
    send(link, "pdf");
    const auto f = flashes();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[0].second, "success") << f[0].first;
    ASSERT_EQ(mails(1).size(), 1u);
    // The plain file name shows that the decoded link reached the same page as the link written
    // normally.
    EXPECT_EQ(mails(1)[0].files.at(0).name, "register_run" + std::to_string(april) + ".pdf");
}

// --- A send ---

TEST_F(SendButtons, TheRegisterGoesAsAPdfThatOpensOnlyWithTheAccountantPassword) {
    accountant();
    const auto r = send(register_link(april), "pdf", "/payroll/" + std::to_string(april));
    EXPECT_EQ(r.location(), "/payroll/" + std::to_string(april));
    const std::string name = "register_run" + std::to_string(april) + ".pdf";
    const auto f = flashes();
    ASSERT_EQ(f.size(), 1u);
    // The pay period is the one the fixture's run derives: 13 days before the pay date up to the
    // pay date itself.
    EXPECT_EQ(f[0], Flash("Sent the payroll register for payroll #" + std::to_string(april) +
                              " paid 2025-04-11 (pay period 2025-03-29 to 2025-04-11) (PDF) to "
                              "your accountant at books@cpa.example: " +
                              name + ", locked with the accountant password.",
                          "success"));
    const auto m = mails(1);
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(m[0].files.size(), 1u);
    EXPECT_EQ(m[0].files[0].name, name);
    const std::string& pdf = m[0].files[0].data;
    // A locked PDF still begins with the usual mark, and its /Encrypt entry stays readable, so a
    // plain text search is enough to see that it is locked.
    EXPECT_TRUE(pdf.starts_with("%PDF-"));
    EXPECT_TRUE(has(pdf, "/Encrypt"));
    EXPECT_EQ(m[0].raw.find(ACCOUNTANT_PASSWORD), std::string::npos);
    // The very file the page's own download gives, before its lock.
    const auto plain = b.get(register_link(april));
    // The page's own download carries no lock, so the lock seen above was put on by the send.
    ASSERT_EQ(plain.status, 200);
    EXPECT_FALSE(has(plain.body, "/Encrypt"));
    EXPECT_EQ(sends(), 1);
}

// Killed once the mail server took the register, before the send is written down: after the
// restart the send is shown as one that may have gone, every Send to my accountant button
// refuses with that sentence (the send and its confirm step) and nothing more is mailed, until
// the user says they asked the accountant. A send that ends, sent or refused, leaves nothing begun.
TEST_F(SendButtons, ASendKilledAfterTheMailWentIsShownAfterTheRestartAndNotSentAgainUnasked) {
    accountant();
    const std::string back = "/payroll/" + std::to_string(april);
    // The sentence as the messages write it, with dates like 2025-04-11. The accountant page shows
    // the same dates as 04/11/2025, so it is checked with its own text below.
    const std::string what = "The payroll register for payroll #" + std::to_string(april) +
                             " paid 2025-04-11 (pay period 2025-03-29 to 2025-04-11) (PDF)";
    // Counts the marks of sends that were begun and not ended. One mark is left by a killed send,
    // and none may be left by a send that ran to its end.
    const auto begun = [&] {
        return count("SELECT COUNT(*) FROM app_settings WHERE key LIKE 'acct_send_started_%'");
    };
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The hook is set in the child alone. It ends the process the moment the mail has gone,
        // before the log row is written, and the parent carries on with the same database.
        tw::acctsend::testing::on_mail_went([] { ::raise(SIGKILL); });
        send(register_link(april), "pdf", back);
        ::_exit(3); // the hook never ran
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // If the hook did not run, the child leaves with code 3 and the test stops here.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_EQ(mails(1).size(), 1u);
    // No log row but one mark of a begun send: this pair is how the program can tell afterwards
    // that a mail may have gone.
    EXPECT_EQ(sends(), 0);
    EXPECT_EQ(begun(), 1);

    const auto page = b.get("/accountant/");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "id=\"acct-left-send\""));
    // The page writes its dates as people read them.
    EXPECT_TRUE(has(page.body, "The payroll register for payroll #" + std::to_string(april) +
                                   " paid 04/11/2025 (pay period 03/29/2025 to 04/11/2025) (PDF) "
                                   "may have been sent at "))
        << page.body;

    // Checks an answer and its message together, for both ways of sending. A failed ASSERT inside
    // leaves this lambda and not the whole test.
    const auto refused_with_the_sentence = [&](const Reply& r) {
        EXPECT_EQ(r.status, 302);
        EXPECT_EQ(r.location(), back);
        const auto f = flashes();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].second, "error");
        EXPECT_TRUE(f[0].first.starts_with(what + " may have been sent at ")) << f[0].first;
        EXPECT_TRUE(has(f[0].first, "Ask your accountant before you send it again.")) << f[0].first;
    };
    refused_with_the_sentence(send(register_link(april), "pdf", back));
    // The confirm step must refuse as well. Otherwise the user would be offered a choice of forms
    // that the send would then turn down.
    refused_with_the_sentence(b.post("/send-to-accountant/confirm",
                                     body({{"doc_url", register_link(april)}, {"back", back}})));
    // A mail that should not come cannot be waited for by count, so a short pause stands in before
    // the server is asked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server->mails().size(), 1u);
    EXPECT_EQ(sends(), 0);

    // This is posted to the accountant's page, yet it frees the buttons on the other pages too:
    // both kinds of send go by the same mark.
    b.post("/accountant/send-checked", "x=1");
    flashes();
    send(register_link(april), "pdf", back);
    const auto f = flashes();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[0].second, "success") << f[0].first;
    // The killed send's mail and the new one make two, while the log holds one row, because the
    // killed send did not get to write its own.
    EXPECT_EQ(mails(2).size(), 2u);
    EXPECT_EQ(sends(), 1);
    EXPECT_EQ(begun(), 0);

    // Refused by the mail server: nothing went, so nothing is left begun either.
    server = std::make_unique<SmtpServer>(std::vector<std::string>{"--refuse", "books"});
    // The server was just replaced, so its new port has to be stored. The company would otherwise
    // still point at the old one.
    accountant();
    send(register_link(april), "pdf", back);
    EXPECT_EQ(flashes().at(0).second, "error");
    EXPECT_EQ(begun(), 0);
    EXPECT_FALSE(has(b.get("/accountant/").body, "acct-left-send"));
}

TEST_F(SendButtons, TheCsvGoesAsALockedWorkbookAndTheZipWithItsNote) {
    accountant();
    // The link asks for a CSV, which is sent as an Excel workbook because that form can carry its
    // own lock; the name changes from .csv to .xlsx along with it.
    send(register_link(april, "csv"), "excel");
    auto f = flashes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].second, "success") << f[0].first;
    auto m = mails(1);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].files.at(0).name, "register_run" + std::to_string(april) + ".xlsx");
    EXPECT_NO_THROW(xlsx_export::decrypt(m[0].files[0].data, ACCOUNTANT_PASSWORD));

    send(register_link(april, "xlsx"), "zip");
    f = flashes();
    // A zip brings a second message of the info kind, which a file sent with its own lock does
    // not.
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].second, "success");
    EXPECT_TRUE(has(f[0].first, ": register_run" + std::to_string(april) + "-locked.zip, locked"))
        << f[0].first << f[0].first;
    EXPECT_EQ(f[1].second, "info");
    // The list still holds the mail of the first send, so the zip is the second entry.
    m = mails(2);
    ASSERT_EQ(m.size(), 2u);
    const auto inside = lockfile::open_aes_zip(m[1].files.at(0).data, ACCOUNTANT_PASSWORD);
    // The zip holds the one file under its ordinary name. The "-locked" ending belongs to the zip
    // alone.
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].first, "register_run" + std::to_string(april) + ".xlsx");
}

TEST_F(SendButtons, AChoiceThatDoesNotFitTheFileIsRefusedBeforeItIsMade) {
    accountant();
    const std::string excel = "Nothing was sent: this file can be sent as Excel or zipped.";
    const std::string pdf = "Nothing was sent: this file can be sent as PDF or zipped.";
    // An empty choice is refused like a wrong one, and the match is exact, so "PDF" in capitals
    // does not count as pdf. Both the xlsx and the csv link take excel or zip.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {register_link(april, "xlsx"), "pdf", excel},
        {register_link(april, "csv"), "", excel},
        {register_link(april, "pdf"), "excel", pdf},
        {register_link(april, "pdf"), "PDF", pdf},
    };
    for (const auto& [link, as, sentence] : cases) {
        send(link, as);
        EXPECT_EQ(flashes(), Flashes({{sentence, "error"}})) << link << " as " << as;
    }
    // No mail and no log row after four refusals.
    EXPECT_EQ(mails(0).size(), 0u);
    EXPECT_EQ(sends(), 0);
}

// --- The reminder before a zip ---

TEST_F(SendButtons, TheReminderIsTurnedOffOnceEvenWhenTheSendIsThenRefused) {
    // The zip is the chosen form and the reminder is still on, which is the state in which the box
    // for not showing it again has a meaning.
    accountant(true, true);
    send("/payroll/" + std::to_string(april) + "/stubs.pdf", "zip", "/x",
         {{"acct_zip_dontshow", "1"}});
    EXPECT_EQ(flashes(), Flashes({{tw::acctsend::NOT_ALLOWED, "error"}}));
    // The link was refused, yet the user's wish about the reminder was kept: it is written before
    // the link is judged.
    EXPECT_EQ(remind(), "0");
    EXPECT_EQ(reminder_rows(), 1);
    // The reminder's own post: already off, so nothing more is written.
    const auto r = b.post("/send-to-accountant/zip-reminder-off", "");
    ASSERT_EQ(r.status, 200);
    // The script that posts this reads JSON, so the answer is compared as parsed JSON and not as
    // text. The double braces build an object with one member.
    EXPECT_EQ(nlohmann::json::parse(r.body), nlohmann::json({{"ok", true}}));
    EXPECT_EQ(reminder_rows(), 1);
}

TEST_F(SendButtons, TheDialogsPostTurnsTheReminderOffAndTheButtonsThenSendAtOnce) {
    accountant(true, true);
    // An empty format brings the register page itself, the one that carries the buttons.
    auto page = b.get(register_link(april, ""));
    ASSERT_EQ(page.status, 200);
    // While the reminder is on, the form leads to the confirm step, so a browser without the
    // dialog still shows the reminder before anything goes.
    EXPECT_TRUE(has(page.body, "action=\"/send-to-accountant/confirm\"")) << page.body;
    EXPECT_TRUE(has(page.body, "data-acct-remind=\"1\""));
    EXPECT_TRUE(has(page.body, "id=\"acct-send-dialog\""));
    const auto r = b.post("/send-to-accountant/zip-reminder-off", "");
    EXPECT_EQ(nlohmann::json::parse(r.body), nlohmann::json({{"ok", true}}));
    EXPECT_EQ(remind(), "0");
    EXPECT_EQ(reminder_rows(), 1);
    page = b.get(register_link(april, ""));
    // With the reminder off, the same form posts straight to the send and carries the zip as its
    // chosen form.
    EXPECT_FALSE(has(page.body, "action=\"/send-to-accountant/confirm\""));
    EXPECT_TRUE(has(page.body, "action=\"/send-to-accountant/\""));
    EXPECT_TRUE(has(page.body, "name=\"as\" value=\"zip\""));
}

TEST_F(SendButtons, TwoReminderPostsAtOnceWriteOneRow) {
    accountant(true, true);
    // A browser of its own for the second thread, so the two posts share no cookie or reply.
    Browser other = real.as("owner", "owner");
    tw::testing::TestThread t([&] { other.post("/send-to-accountant/zip-reminder-off", ""); });
    b.post("/send-to-accountant/zip-reminder-off", "");
    // The thread has to be done before the row is read. Whichever post comes second must find the
    // reminder already off and write nothing.
    t.join();
    EXPECT_EQ(remind(), "0");
    EXPECT_EQ(reminder_rows(), 1);
}

// --- The confirm page ---

TEST_F(SendButtons, TheConfirmPageOffersBothFormsAndShowsTheLinkEscaped) {
    accountant(true, true);
    // The added argument holds a quote and a bracket that would end the attribute if the page
    // wrote the link as it came.
    const std::string link = register_link(april, "xlsx") + "&x=\"><script>";
    auto r = b.post("/send-to-accountant/confirm", body({{"doc_url", link}, {"back", "/p"}}));
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "(Excel)"));
    EXPECT_TRUE(has(r.body, escaped(tw::acctsend::choice_text("excel"))));
    EXPECT_TRUE(has(r.body, "name=\"as\" value=\"excel\""));
    EXPECT_TRUE(has(r.body, "name=\"as\" value=\"zip\""));
    // The link has to come back whole in its escaped form, because the page's own form posts it
    // again for the actual send.
    EXPECT_TRUE(has(r.body, "value=\"" + escaped(link) + "\""));
    EXPECT_FALSE(has(r.body, "\"><script>"));
    // The apostrophe may be written as it is or as an entity; the test accepts both.
    EXPECT_TRUE(has(r.body, "Don't show this reminder again") ||
                has(r.body, "Don&#39;t show this reminder again"));
    // Showing the choice sends nothing; that is left to the next post.
    EXPECT_EQ(mails(0).size(), 0u);

    // A link outside the list: refused, never made.
    r = b.post(
        "/send-to-accountant/confirm",
        body({{"doc_url", "/payroll/" + std::to_string(april) + "/stubs.pdf"}, {"back", "/p"}}));
    // The confirm step judges the link by the same list as the send and turns it away with the
    // same sentence, going back to the page the user came from.
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/p");
    EXPECT_EQ(flashes(), Flashes({{tw::acctsend::NOT_ALLOWED, "error"}}));
}

// --- Who may send, and from where ---

TEST_F(SendButtons, OwnerAndPayrollSendSupervisorAndEmployeeAreTurnedAway) {
    accountant();
    struct Case {
        const char* role;
        bool sends;
    };
    for (const Case c : {Case{"owner", true}, Case{"payroll", true}, Case{"supervisor", false},
                         Case{"employee", false}}) {
        const std::string user = std::string("pat_") + c.role;
        // The fixture already signs in an owner, so a person is added for the other three roles
        // alone.
        if (std::string(c.role) != "owner")
            real.add_person(user, c.role, "a long enough password", false);
        // Replaces the fixture's browser, so that send and flashes below act for this person.
        b = real.as(std::string(c.role) == "owner" ? "owner" : user, c.role);
        // One server serves all four rounds, so the count before the post is kept: it goes from 0
        // to 1 for the owner, from 1 to 2 for payroll, and then stays at 2.
        const auto before = mails(0).size();
        send(register_link(april), "pdf", "/x");
        const auto f = flashes();
        ASSERT_FALSE(f.empty()) << c.role;
        if (c.sends) {
            EXPECT_EQ(f[0].second, "success") << c.role << ": " << f[0].first;
            EXPECT_EQ(mails(before + 1).size(), before + 1) << c.role;
        } else {
            EXPECT_TRUE(has(f[0].first, "can't open that page")) << c.role << ": " << f[0].first;
            // Gives a mail that should not have gone a moment to arrive before the count is
            // compared.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(mails(0).size(), before) << c.role;
        }
    }
}

TEST_F(SendButtons, EverySendablePageIsOneThePayrollSignInCouldOpenFromAnotherComputer) {
    // The page's own handler runs without the guard: the send checks the same rules itself.
    httplib::Request raw;
    raw.method = "POST";
    raw.path = "/send-to-accountant/";
    // An address on the office network and not this computer, so a page allowed only at the office
    // computer would be refused.
    raw.remote_addr = "192.168.1.20";
    web::Request rq(*real.app, raw);
    // The role is put into the session directly, because the rules under test look at the request
    // and no sign-in is needed for them.
    rq.session.set(web::session_keys::ROLE, "payroll");
    // Goes through the program's own list, so a page added there is checked here without a change
    // to the test. A page that payroll could not open from another computer would fail.
    for (const auto& page : tw::acctsend::ALLOWED)
        EXPECT_TRUE(av::may_open(rq, std::string(page.endpoint))) << page.endpoint;
    // The rules it checks: a page of the owner's alone, one done at the office computer only.
    EXPECT_FALSE(av::may_open(rq, "main.companies"));
    EXPECT_FALSE(av::may_open(rq, "users.network_settings"));
    // With the owner's role the companies page opens, while the network settings stay shut because
    // the address is still another computer's. Role and place are two separate rules.
    rq.session.set(web::session_keys::ROLE, "owner");
    EXPECT_TRUE(av::may_open(rq, "main.companies"));
    EXPECT_FALSE(av::may_open(rq, "users.network_settings"));
    EXPECT_FALSE(av::may_open(rq, "main.data_folder_choice"));
    // Changes the address on the request itself. With the loopback address the same owner may now
    // open the network settings.
    rq.remote_addr = "127.0.0.1";
    EXPECT_TRUE(av::may_open(rq, "users.network_settings"));
    rq.session.set(web::session_keys::ROLE, "supervisor");
    // The request now comes from this computer, so it is the role alone that refuses.
    EXPECT_FALSE(av::may_open(rq, "runs.register"));
    rq.session.set(web::session_keys::ROLE, "employee");
    EXPECT_FALSE(av::may_open(rq, "reports.w2_copies"));
}

TEST_F(SendButtons, AnotherOfficeComputerSendsForAPayrollSignIn) {
    accountant();
    auto st = std::make_shared<web::NetworkState>();
    // The state names office-pc as a host of this program; the browser below uses that name in its
    // address.
    st->publish({true, 5443, {"office-pc", "192.168.1.10"}, ""});
    real.app->extensions.network.set(st);
    real.add_person("pat", "payroll", "a long enough password", false);
    // This request serves only to obtain a signed-in session. Its data is turned into a cookie
    // below and handed to the browser.
    httplib::Request raw;
    raw.method = "GET";
    raw.path = "/";
    raw.remote_addr = "192.168.1.20";
    web::Request rq(*real.app, raw);
    security::sign_in(rq, "pat", "payroll");
    // Built by hand, because the address, the host name and the secure connection all differ from
    // those of the fixture's usual browser.
    Browser office;
    office.app = real.app;
    office.remote = "192.168.1.20";
    office.host = "office-pc:5000";
    office.https = true;
    // Encoded with the application's own key, so the application can read the session back from
    // the cookie.
    office.cookie = web::session_cookie::encode(rq.session.data(), real.app->secret_key);
    // Takes the place of the fixture's browser, so flashes reads the messages of this sign-in.
    b = office;
    // The Origin header carries the same host and scheme as the browser, as a real browser would
    // send with a form from its own page.
    const auto r = b.post("/send-to-accountant/",
                          body({{"doc_url", register_link(april)}, {"as", "pdf"}, {"back", "/x"}}),
                          {{"Origin", "https://office-pc:5000"}});
    const auto f = flashes();
    EXPECT_EQ(r.location(), "/x") << (f.empty() ? "" : f[0].first);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[0].second, "success") << f[0].first;
    EXPECT_EQ(mails(1).size(), 1u);
}

// --- The page run inside the request ---

class InnerPage : public SendButtons {
protected:
    // Written by the probe page while it runs and read by the tests afterwards: they show what a
    // page sees when the send runs it inside its own request.
    std::string seen_path, seen_query, seen_host, seen_remote, seen_cookie, seen_role;
    bool current_was_inner = false, same_conn = false;
    // The connection of the outer request, kept here so that the probe page can compare it with
    // the one it was given.
    std::shared_ptr<db::Connection> outer_conn;
    void SetUp() override {
        SendButtons::SetUp();
        // A page that exists for these tests alone. Its number picks the behavior: 0 gives a
        // proper PDF, 1 throws, 2 answers 404, 3 gives no usable file name, 4 redirects and 5
        // answers with a web page.
        web::Blueprint t("probe", "/probe");
        t.route("/<int:n>/file", {"GET"}, "file", [this](web::Request& rq) {
            seen_path = rq.path;
            seen_query = rq.args.get_or("q");
            seen_host = rq.host();
            seen_remote = rq.remote_addr;
            seen_cookie = rq.header("Cookie");
            seen_role = rq.session.sign_in().role;
            current_was_inner = web::current_request() == &rq;
            same_conn = rq.g.conn == outer_conn;
            // Three changes made on purpose, to see which of them reach the outer request. The
            // message must stay, while the role and the company name must not.
            rq.flash("Made by the page.", "info");
            rq.session.set(web::session_keys::ROLE, "owner");
            rq.g.company->at("name") = std::string("Changed inside");
            if (rq.view_args.at("n") == "1")
                throw std::runtime_error("the page broke");
            if (rq.view_args.at("n") == "2")
                throw web::HttpError(404);
            web::Response r;
            r.body = "%PDF-1.4 x";
            r.set_header("Content-Type", "application/pdf");
            // Blanks inside the quotes, so the test can see that the file name is trimmed.
            r.set_header("Content-Disposition", "attachment; filename=\" probe.pdf \"");
            if (rq.view_args.at("n") == "3")
                r.set_header("Content-Disposition", "attachment; filename*=UTF-8''probe.pdf");
            // Replaces the whole answer, so the file name set above is gone as well.
            if (rq.view_args.at("n") == "4")
                r = web::redirect("/elsewhere");
            if (rq.view_args.at("n") == "5")
                r.set_header("Content-Type", "text/html; charset=utf-8");
            return r;
        });
        real.app->register_blueprint(t);
    }
    // An outer request as the frame would hand it to the send: signed in, with its connection
    // and company.
    struct Outer {
        // Declared before the request that is made from it, so it is built first and destroyed
        // last.
        httplib::Request raw;
        std::unique_ptr<web::Request> rq;
    };
    std::unique_ptr<Outer> outer(const std::string& remote = "127.0.0.1") {
        auto o = std::make_unique<Outer>();
        o->raw.method = "POST";
        o->raw.path = "/send-to-accountant/";
        o->raw.remote_addr = remote;
        o->raw.headers.emplace("Host", "127.0.0.1:5000");
        // A cookie that the inner page must not get to see; the test expects an empty Cookie
        // header there.
        o->raw.headers.emplace("Cookie", "ledgerbay_session=secret");
        o->rq = std::make_unique<web::Request>(*real.app, o->raw);
        o->rq->session.set(web::session_keys::ROLE, "payroll");
        // Shared ownership, so the fixture and the request hold the same connection and their
        // pointers can be compared.
        outer_conn = std::make_shared<db::Connection>(db::connect(real.db_path));
        o->rq->g.conn = outer_conn;
        // Loaded per outer request, so the name that the probe page changes can be checked against
        // the one stored in the company's row.
        o->rq->g.company = db::get_company(*outer_conn, co);
        return o;
    }
    // Fills in the matched link alone and leaves out the judging that a real send does first,
    // because the probe page is not on the list. The match is used without a check, since SetUp
    // registered the rule that the path fits.
    av::Resolved probe(int n) {
        av::Resolved doc;
        doc.link = *web::match_get(*real.app, "/probe/" + std::to_string(n) + "/file", "q=a%20b");
        return doc;
    }
    // No reply or cookie exists here, so the messages are taken straight from the application's
    // store. Its pairs hold the kind first and the text second, the other way round from Flash. An
    // empty id means that no message was left.
    std::vector<std::pair<std::string, std::string>> outer_flashes(web::Request& rq) {
        const std::string fid = rq.session.sign_in().flash_id;
        return fid.empty() ? std::vector<std::pair<std::string, std::string>>{}
                           : real.app->flashes.take(fid);
    }
};

TEST_F(InnerPage, ItSharesTheConnectionAndSignInButNotTheCookiesCompanyOrSession) {
    // An outer request without an address, to show what the inner page is given in its place.
    auto o = outer("");
    auto& rq = *o->rq;
    const auto made = av::produce(rq, probe(0));
    EXPECT_EQ(made.name, "probe.pdf");
    EXPECT_EQ(made.bytes, "%PDF-1.4 x");
    EXPECT_EQ(seen_path, "/probe/0/file");
    // The query was passed as q=a%20b, so the page gets it decoded.
    EXPECT_EQ(seen_query, "a b");
    EXPECT_EQ(seen_host, "127.0.0.1:5000");
    EXPECT_EQ(seen_remote, "127.0.0.1"); // the outer request had none
    EXPECT_EQ(seen_cookie, "");
    // The page sees the outer sign-in although it has no cookie, so the role was handed over and
    // not read from a cookie.
    EXPECT_EQ(seen_role, "payroll");
    EXPECT_TRUE(current_was_inner);
    EXPECT_TRUE(same_conn);
    // The test calls produce directly, with no request running around it, so the state to be
    // restored is that there is none.
    EXPECT_EQ(web::current_request(), nullptr);
    // The page changed the company's name and the role in what it was given. The outer request
    // still has its own values, so the rest of the send works for the right company and person.
    EXPECT_EQ(rq.g.company->text("name"), "Lakeshore Bakery");
    EXPECT_EQ(rq.session.sign_in().role, "payroll");
    EXPECT_EQ(outer_flashes(rq),
              (std::vector<std::pair<std::string, std::string>>{{"info", "Made by the page."}}));
}

TEST_F(InnerPage, AfterAPageThatFailsTheOuterRequestAndCompanyAreBackAndItsMessageStays) {
    auto o = outer();
    auto& rq = *o->rq;
    // An unexpected exception passes through as it is, while the 404 further down is turned into a
    // SendError with the sentence for the user.
    EXPECT_THROW(av::produce(rq, probe(1)), std::runtime_error);
    // What was put in place for the inner page has to be undone when it throws too, or later code
    // would go on with a request that no longer exists.
    EXPECT_EQ(web::current_request(), nullptr);
    EXPECT_EQ(rq.g.company->text("name"), "Lakeshore Bakery");
    EXPECT_EQ(rq.session.sign_in().role, "payroll");
    // The message was left before the page broke, and it still reaches the user. Taking it here
    // also clears it before the next page runs.
    EXPECT_EQ(outer_flashes(rq),
              (std::vector<std::pair<std::string, std::string>>{{"info", "Made by the page."}}));
    try {
        av::produce(rq, probe(2));
        ADD_FAILURE() << "an HTTP error made a document";
    } catch (const tw::acctsend::SendError& e) {
        EXPECT_STREQ(e.what(), NOT_MADE);
    }
    EXPECT_EQ(web::current_request(), nullptr);
    EXPECT_EQ(rq.g.company->text("name"), "Lakeshore Bakery");
}

TEST_F(InnerPage, AnAnswerWithoutAFileNameARedirectOrAPageIsNoDocument) {
    auto o = outer();
    // One outer request serves all three pages, so a failed attempt must not spoil the next. The
    // bytes are the same PDF text for 3 and 5, which shows that the headers decide.
    for (int n : {3, 4, 5}) {
        try {
            av::produce(*o->rq, probe(n));
            ADD_FAILURE() << n;
        } catch (const tw::acctsend::SendError& e) {
            EXPECT_STREQ(e.what(), NOT_MADE) << n;
        }
    }
}

TEST_F(InnerPage, ThePagesOwnMessagesWaitingForTheNextPageAreNotTakenByIt) {
    auto o = outer();
    auto& rq = *o->rq;
    // Left before the inner page runs, as by an earlier action whose message has not been shown
    // yet.
    rq.flash("Waiting from before.", "warning");
    av::produce(rq, probe(0));
    // Both messages are there, the waiting one first: running the page neither shows nor drops
    // what was waiting, and its own message goes behind.
    EXPECT_EQ(outer_flashes(rq),
              (std::vector<std::pair<std::string, std::string>>{{"warning", "Waiting from before."},
                                                                {"info", "Made by the page."}}));
}

} // namespace
} // namespace accountant_pages

namespace accountant_pages {
namespace {

std::string field(const Fields& f, const std::string& name) {
    for (const auto& [k, v] : f)
        if (k == name)
            return v;
    return "<none>";
}

// The Send to my accountant forms of a page: each one's posted fields, in order.
std::vector<Fields> send_forms(const std::string& page) {
    std::vector<Fields> out;
    const std::string mark = "class=\"acct-send\"";
    for (auto at = page.find(mark); at != std::string::npos; at = page.find(mark, at + 1)) {
        // Cuts the page from the mark to the end of its form, so fields of other forms on the page
        // are not taken in.
        const auto end = page.find("</form>", at);
        const std::string form = page.substr(at, end - at);
        Fields fields;
        const std::string name_mark = "name=\"";
        for (auto n = form.find(name_mark); n != std::string::npos;
             n = form.find(name_mark, n + 1)) {
            const auto name_end = form.find('"', n + name_mark.size());
            const std::string name =
                form.substr(n + name_mark.size(), name_end - n - name_mark.size());
            // Relies on the value coming after the name in the markup. The 7 added below is the
            // length of the text value=" including its quote.
            const auto v = form.find("value=\"", name_end);
            const auto v_end = form.find('"', v + 7);
            std::string value = form.substr(v + 7, v_end - v - 7);
            // Turns the entities back into characters, so a link read from the page can be
            // compared and posted as a browser would do it: format&#x3D;pdf becomes format=pdf.
            for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                     {"&amp;", "&"}, {"&#x3D;", "="}, {"&#x2F;", "/"}, {"&#61;", "="}}) {
                for (auto p = value.find(from); p != std::string::npos; p = value.find(from, p))
                    value.replace(p, from.size(), to);
            }
            fields.emplace_back(name, value);
        }
        out.push_back(fields);
    }
    return out;
}

TEST_F(SendButtons, TheButtonsShowOnlyWhileTheAccountantIsSetUpAndEachSendsItsDownload) {
    const std::string register_page = "/payroll/" + std::to_string(april) + "/register";
    const std::string payroll_page = "/payroll/" + std::to_string(april);
    ASSERT_EQ(b.get(register_page).status, 200);
    // The page itself works without an accountant; it is the buttons and the dialog that stay
    // away.
    EXPECT_TRUE(send_forms(b.get(register_page).body).empty());
    EXPECT_TRUE(send_forms(b.get(payroll_page).body).empty());
    EXPECT_FALSE(has(b.get(register_page).body, "acct-send-dialog"));

    accountant();
    const auto page = b.get(register_page).body;
    EXPECT_TRUE(has(page, "acct_send.js"));
    auto forms = send_forms(page);
    // One form for each of the register's downloads: PDF, Excel and CSV.
    ASSERT_EQ(forms.size(), 3u) << page;
    // Compared whole, so the names, the values and the order of the fields are all fixed. The way
    // back is the page that the button stands on.
    EXPECT_EQ(forms[0], (Fields{{"csrf_token", b.csrf()},
                                {"drawn_company", std::to_string(co)},
                                {"doc_url", register_link(april, "pdf")},
                                {"back", register_page},
                                {"as", "pdf"}}));
    EXPECT_EQ(field(forms[1], "as"), "excel");
    EXPECT_EQ(field(forms[2], "doc_url"), register_link(april, "csv"));
    // The CSV download is offered as Excel too, the form in which it can be locked.
    EXPECT_EQ(field(forms[2], "as"), "excel");
    // A draft's register page offers none: only a finished payroll's reports may be sent.
    const std::int64_t draft = run("2025-05-09", "draft");
    line(draft, 500);
    EXPECT_TRUE(send_forms(b.get("/payroll/" + std::to_string(draft) + "/register").body).empty());

    auto payroll = send_forms(b.get(payroll_page).body);
    ASSERT_EQ(payroll.size(), 3u);
    // The forms of both pages are posted one after the other, so each button is shown to work and
    // not just to be drawn.
    forms.insert(forms.end(), payroll.begin(), payroll.end());
    std::size_t sent = 0;
    for (auto& f : forms) {
        // The token is taken out, so these forms go through the browser helper like the other
        // posts in these tests, whose fields carry none.
        std::erase_if(f, [](const auto& kv) { return kv.first == "csrf_token"; });
        const auto r = b.post("/send-to-accountant/", body(f));
        EXPECT_EQ(r.status, 302);
        const auto got = flashes();
        ASSERT_FALSE(got.empty()) << field(f, "doc_url");
        EXPECT_EQ(got[0].second, "success") << field(f, "doc_url") << ": " << got[0].first;
        // Each button must add exactly one mail; waiting for it here also keeps the mails in the
        // order of the buttons.
        EXPECT_EQ(mails(++sent).size(), sent);
    }
    const auto m = mails(sent);
    std::vector<std::string> names;
    for (const auto& mail : m)
        names.push_back(mail.files.at(0).name);
    const std::string id = std::to_string(april);
    // The first three come from the register page, where the Excel and the CSV button both end in
    // a workbook of the same name. The last three come from the payroll page: the register and the
    // two forms of the cash needed report.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "register_run" + id + ".pdf", "register_run" + id + ".xlsx",
                         "register_run" + id + ".xlsx", "register_run" + id + ".pdf",
                         "cash_needed_run" + id + ".pdf", "cash_needed_run" + id + ".xlsx"}));
}

TEST_F(SendButtons, TheW2PageOffersTheFileOnlyOnceSsasDetailsAreIn) {
    accountant();
    auto page = b.get("/reports/w2-file?year=2025").body;
    auto forms = send_forms(page);
    // Before the details are filled in, the copies are the one thing this page offers to send.
    ASSERT_EQ(forms.size(), 1u) << page;
    EXPECT_EQ(field(forms[0], "doc_url"), "/reports/w2-copies?year=2025");
    // Fills in the filing details directly in the company's row; these are what the second button
    // waits for.
    real.insert("UPDATE companies SET bso_user_id='AB12CD34', efw2_contact_name='Ann Baker', "
                "efw2_contact_phone='3135550100', efw2_contact_email='ann@lakeshore.com'");
    page = b.get("/reports/w2-file?year=2025").body;
    forms = send_forms(page);
    ASSERT_EQ(forms.size(), 2u) << page;
    EXPECT_EQ(field(forms[1], "doc_url"), "/reports/efw2?year=2025");
    // The file goes only zipped, so its button always asks first.
    EXPECT_EQ(field(forms[1], "as"), "zip");
    EXPECT_TRUE(has(page, "data-acct-kind=\"zip_only\""));
}

} // namespace
} // namespace accountant_pages

namespace accountant_pages {
namespace {

TEST_F(SendButtons, TheW2FileGoesOnlyZippedAndAPageThatRefusesLeavesItsOwnMessage) {
    accountant();
    // With the filing details in place the file's link can be tried, so the refusals below come
    // from the chosen form and later from the file's own page.
    real.insert("UPDATE companies SET bso_user_id='AB12CD34', efw2_contact_name='Ann Baker', "
                "efw2_contact_phone='3135550100', efw2_contact_email='ann@lakeshore.com'");
    const std::string link = "/reports/efw2?year=2025";
    send(link, "pdf");
    // The link itself is accepted; it is the choice of pdf that does not fit, and the sentence
    // names the one that does.
    EXPECT_EQ(flashes(), Flashes({{std::string("Nothing was sent: ") + lockfile::ZIP_ONLY_TEXT +
                                       " Choose Send it zipped to send it.",
                                   "error"}}));
    const auto page =
        b.post("/send-to-accountant/confirm", body({{"doc_url", link}, {"back", "/x"}}));
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, escaped(lockfile::ZIP_ONLY_TEXT)));
    EXPECT_TRUE(has(page.body, "name=\"as\" value=\"zip\""));
    // The value zip_only describes the file to the page and its script. It is not a choice that
    // can be posted, so the form must carry zip.
    EXPECT_FALSE(has(page.body, "value=\"zip_only\""));
    // The company has no EIN, so the file's own page turns the download away with its reason:
    // that reason is kept for the next page, and nothing is sent.
    send(link, "zip");
    const auto f = flashes();
    // The file page's own reason comes first and the send's general sentence after it, so the user
    // learns what to put right and that nothing went.
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].second, "error");
    EXPECT_NE(f[0].first, NOT_MADE);
    EXPECT_EQ(f[1], Flash(NOT_MADE, "error"));
    EXPECT_EQ(mails(0).size(), 0u);
}

} // namespace
} // namespace accountant_pages

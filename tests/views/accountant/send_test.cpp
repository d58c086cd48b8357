// The accountant's package e-mailed to a real mail server on loopback: each file locked on its
// own or all in one encrypted zip, the export written down only once the e-mail went, a send
// clicked twice mailing once, and a database too busy to write the export after the e-mail went
// saying so without asking for the package to be sent again; a send killed after the mail server
// took it is shown after the restart as one that may have gone, and is not sent again unasked.
#include "accountant_fixture.hpp"
#include "support/smtp_server.hpp"
#include "support/test_thread.hpp"

#include "core/zip_memory.hpp"
#include "output/acctsend/send.hpp"
#include "output/lockfile/aes_zip.hpp"
#include "output/xlsx/xlsx_export.hpp"
#include "store/secretbox.hpp"
#include "store/transaction.hpp"
#include "views/accountant/selection.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <thread>

namespace accountant_pages {
namespace {

using tw::testing::SmtpServer;

const char* const ACCOUNTANT_PASSWORD = "Quiet harbor lamp 7";

// Adds two payrolls to the base page, one paid 2025-04-11 and one paid 2025-05-09, so both fall in
// the second quarter that the tests choose. Each test starts its own mail server, then calls
// accountant_at so the company knows that server's port, and after that posts the form. What went
// is read from the server, what was written down from the database, and what the user was told
// from the flashes.
class Sending : public AccountantPage {
protected:
    // Row ids of the two payrolls. Tests need them to build the expected "#id" sentences and to
    // void the May payroll.
    std::int64_t april = 0, may = 0;
    void SetUp() override {
        AccountantPage::SetUp();
        april = paid("2025-04-11", 1000);
        may = paid("2025-05-09", 1200);
    }
    // Writes the settings straight into the company row, without going through the settings page.
    // It can be called again with another server in the same test, which simply points the company
    // at the new port.
    void accountant_at(const SmtpServer& server) {
        auto c = db::connect(real.db_path);
        // The password is stored sealed, and the connection is handed to encrypt, so the database
        // has to be open before this step.
        const std::string sealed = secretbox::encrypt(c, ACCOUNTANT_PASSWORD);
        c.execute("UPDATE companies SET email_smtp_host='127.0.0.1', email_smtp_port=?, "
                  "email_security='none', email_username='', email_from_address="
                  "'payroll@lakeshore.example', acct_email='books@cpa.example', "
                  "acct_password_enc=?, acct_password_set='2025-05-01' WHERE id=?",
                  {std::int64_t(server.port()), sealed, co});
        // The posts that follow work through other connections, so the settings have to be
        // committed before the first one.
        c.commit();
    }
    std::int64_t exports() { return count("SELECT COUNT(*) FROM acct_exports"); }
    // Waits for the server to list the mail, since a post can return before the list shows it. It
    // looks up to 100 times, 20 ms apart, so about two seconds at most, and returns whatever is
    // there even when that is fewer than asked for. It returns as soon as the count is reached, so
    // it suits mail that is expected; tests that expect silence use a fixed pause instead.
    std::vector<tw::testing::ReceivedMail> mails_after_a_moment(const SmtpServer& server,
                                                                std::size_t at_least) {
        for (int i = 0; i < 100 && server.mails().size() < at_least; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return server.mails();
    }
    // Keeps the order of the attachments, so comparing the result with a list checks the order as
    // well as the names.
    static std::vector<std::string> names(const tw::testing::ReceivedMail& m) {
        std::vector<std::string> out;
        for (const auto& f : m.files)
            out.push_back(f.name);
        return out;
    }
};

TEST_F(Sending, EachFileGoesLockedOnItsOwnWithoutTheReadme) {
    SmtpServer server;
    accountant_at(server);
    // Typed passwords are not the accountant's and are not used.
    const auto reply =
        post("/send", body(choice("quarter"), {{"acct_password", "x"}, {"acct_full_ssn", "1"}}));
    // The five choice fields come back in the address, so the user lands on the same quarter. The
    // two extra fields posted with them, the typed password among them, are not part of it.
    ASSERT_EQ(reply.status, 302);
    EXPECT_EQ(reply.location(), "/accountant/?acct_period=quarter&acct_year=2025&acct_month=5&"
                                "acct_quarter=2&acct_run=");
    const auto f = flashes();
    // Stops the test before f[0] and f[1] are read when messages are missing. Further messages
    // after the first two are allowed.
    ASSERT_GE(f.size(), 2u);
    EXPECT_EQ(f[0], Flash("Sent the accountant's package for Q2 2025 (the payroll workbook and the "
                          "journal entries) to your accountant at books@cpa.example: "
                          "payroll-q2-2025-workbook.xlsx, payroll-q2-2025-journal.xlsx, "
                          "payroll-q2-2025-qbo.xlsx, locked with the accountant password.",
                          "success"));
    // The .iif file is the one left out when each file carries its own lock. The user must be told
    // so, as a second message after the success.
    EXPECT_EQ(f[1].second, "warning");
    EXPECT_TRUE(f[1].first.starts_with("Not sent: payroll-q2-2025.iif. ")) << f[1].first;

    const auto mails = mails_after_a_moment(server, 1);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].to, "books@cpa.example");
    EXPECT_EQ(names(mails[0]), (std::vector<std::string>{"payroll-q2-2025-workbook.xlsx",
                                                         "payroll-q2-2025-journal.xlsx",
                                                         "payroll-q2-2025-qbo.xlsx"}));
    // The password that opens the files must not travel in the same e-mail as the files.
    EXPECT_EQ(mails[0].raw.find(ACCOUNTANT_PASSWORD), std::string::npos);
    for (const auto& file : mails[0].files) {
        // Opening with the right password and failing with one that differs in its last digit
        // shows that the lock really depends on the password.
        EXPECT_NO_THROW(xlsx_export::decrypt(file.data, ACCOUNTANT_PASSWORD)) << file.name;
        EXPECT_THROW(xlsx_export::decrypt(file.data, "Quiet harbor lamp 8"), std::exception);
    }
    EXPECT_EQ(exports(), 1);
    // Three columns joined into one text: what was exported, its scope, and the number of entries.
    // The 2 is the April and the May payroll. The text helper reads the first row alone, which is
    // enough because the line above found exactly one.
    EXPECT_EQ(text("SELECT what || ' ' || scope || ' ' || entry_count FROM acct_exports"),
              "package range 2");
    // The doubled apostrophe is how SQL writes a single one inside a quoted text; the stored note
    // reads "accountant's package".
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE kind='export' AND note='Emailed the "
                    "accountant''s package for Q2 2025 to the accountant (full SSNs included)'"),
              1);
    // The send has a log row of its own kind, apart from the export row checked above, so one send
    // leaves two entries in the log.
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE kind='acctsend'"), 1);
}

TEST_F(Sending, ZippedTheReadmeGoesInsideTheOneLockedZip) {
    SmtpServer server;
    accountant_at(server);
    const auto reply = post("/send", body(choice("quarter"), {{"as", "zip"}}));
    ASSERT_EQ(reply.status, 302);
    const auto f = flashes();
    ASSERT_GE(f.size(), 2u);
    EXPECT_EQ(f[0].second, "success");
    // The comma right after the zip's name shows that it is the whole list of files in the
    // sentence.
    EXPECT_TRUE(has(f[0].first, "at books@cpa.example: payroll-q2-2025-accountant-locked.zip, "));
    EXPECT_EQ(f[1].second, "info");
    const auto mails = mails_after_a_moment(server, 1);
    ASSERT_EQ(mails.size(), 1u);
    ASSERT_EQ(names(mails[0]), (std::vector<std::string>{"payroll-q2-2025-accountant-locked.zip"}));
    // Reading files[0] is safe here because the names were asserted to hold exactly one entry.
    const auto inside = lockfile::open_aes_zip(mails[0].files[0].data, ACCOUNTANT_PASSWORD);
    std::vector<std::string> inside_names;
    for (const auto& [name, data] : inside)
        inside_names.push_back(name);
    // Inside the zip the journal and the qbo file are .csv, where the test above receives them as
    // .xlsx. The .iif that could not go on its own travels here, and so does the README.
    EXPECT_EQ(inside_names, (std::vector<std::string>{
                                "payroll-q2-2025-workbook.xlsx", "payroll-q2-2025-journal.csv",
                                "payroll-q2-2025-qbo.csv", "payroll-q2-2025.iif", "README.txt"}));
    EXPECT_EQ(exports(), 1);
}

TEST_F(Sending, ASendTheServerRefusesRecordsNothing) {
    SmtpServer server({"--refuse", "books"});
    accountant_at(server);
    const auto reply = post("/send", body(choice("quarter")));
    ASSERT_EQ(reply.status, 302);
    const auto f = flashes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].second, "error");
    EXPECT_TRUE(f[0].first.starts_with("The email to your accountant was not sent: "))
        << f[0].first;
    // An export row written for a mail that did not go would make these payrolls count as already
    // with the accountant.
    EXPECT_EQ(exports(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE kind='export'"), 0);
    // So the next "only what changed" export would still hold these payrolls.
    EXPECT_EQ(server.mails().size(), 0u);
}

TEST_F(Sending, ASendClickedTwiceMailsOnceAndRecordsOnce) {
    SmtpServer server;
    accountant_at(server);
    // The changes scope compares with an earlier export, so one has to exist first. This download
    // takes in the April and May payrolls, which leaves each round's new payroll as the one
    // change.
    ASSERT_EQ(post("/download", body(choice("quarter"), {{"what", "csv"}})).status, 200);
    // Which click gets in first depends on timing, so the race is run ten times to meet more than
    // one order of events.
    for (int round = 0; round < 10; ++round) {
        // Pay dates run from 2025-05-12 in round 0 to 2025-05-21 in round 9. Without a fresh
        // payroll a round would have nothing to send, because the round before has already
        // exported the rest.
        paid(dates::iso(dates::parse_date("2025-05-12") + std::chrono::days(round)), 500);
        // The server and the database live through all the rounds, so each round measures its own
        // increase and not a total.
        const auto before_mails = server.mails().size();
        const std::int64_t before = exports();
        // Both threads build their form first and then meet here, so the two posts leave as close
        // together as possible.
        std::barrier start(2);
        // Sized before the threads start: each thread writes its own element, so they need no
        // lock, and the elements are read after the joins.
        std::vector<Reply> replies(2);
        std::vector<Browser> tabs = {real.as("owner", "owner"), real.as("owner", "owner")};
        std::vector<tw::testing::TestThread> threads;
        // The index is captured by value because the loop changes it while the threads run. The
        // rest is captured by reference, which holds because both threads are joined before the
        // round's variables go away.
        for (std::size_t i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                const auto form = body(choice("quarter"), {{"acct_scope", "changes"}});
                start.arrive_and_wait();
                replies[i] = tabs[i].post("/accountant/send", form);
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(replies[0].status, 302);
        EXPECT_EQ(replies[1].status, 302);
        EXPECT_EQ(mails_after_a_moment(server, before_mails + 1).size(), before_mails + 1)
            << "round " << round;
        EXPECT_EQ(exports(), before + 1) << "round " << round;
        // The other click was told why nothing more went: busy, or nothing new since.
        std::vector<Flash> both = real.flashes(tabs[0]);
        // Either tab may have won, so the messages of both are put together before they are
        // counted.
        for (auto& fl : real.flashes(tabs[1]))
            both.push_back(fl);
        // Compares the beginning alone, because the sentences go on with text the test does not
        // fix.
        const auto said = [&](const std::string& start_of) {
            return std::count_if(both.begin(), both.end(),
                                 [&](const Flash& fl) { return fl.first.starts_with(start_of); });
        };
        EXPECT_EQ(said("Sent the accountant's package for Changes since the export of "), 1);
        // Timing decides which of the two sentences the losing click gets: the first if it came
        // while the send was running, the second if it came after the export was written. The sum
        // therefore has to be 1, and neither count can be checked alone.
        EXPECT_EQ(
            said(tw::acctsend::SEND_RUNNING) + said("Nothing has changed since the last export"), 1)
            << "round " << round;
    }
}

// Payrolls already on the accountant's books: the page warns beside the send button, and a send
// without the box ticked is refused before anything is mailed; ticked, it goes.
TEST_F(Sending, PayrollsAlreadyOnTheBooksAreWarnedOfBeforeTheSendAndSentOnlyWhenTicked) {
    SmtpServer server;
    accountant_at(server);
    // This download writes the export that makes both payrolls count as already on the books.
    ASSERT_EQ(post("/download", body(choice("quarter"), {{"what", "csv"}})).status, 200);
    // Reading the flashes empties them, so the counts further down see the messages of the send
    // alone.
    flashes();
    const std::int64_t before = exports();
    // With ids 1 and 2 this reads "Payrolls #1, #2 in this range are already in an earlier
    // export." The page and the refusal must both use this wording.
    const std::string note = "Payrolls #" + std::to_string(april) + ", #" + std::to_string(may) +
                             " in this range are already in an earlier export.";
    const auto page = b.get("/accountant/?acct_period=quarter&acct_year=2025&acct_month=5&"
                            "acct_quarter=2&acct_run=")
                          .body;
    const auto box = page.find("name=\"acct_resend_ok\"");
    ASSERT_NE(box, std::string::npos);
    const auto warning = page.find("id=\"acct-send-resend\"");
    ASSERT_NE(warning, std::string::npos);
    // Positions in the page text stand for reading order: the warning comes first, then the box to
    // tick, then the button.
    EXPECT_LT(warning, box);
    EXPECT_LT(box, page.find("id=\"acct-send-button\""));
    // The page writes the note into HTML, so it is looked for in its escaped form.
    EXPECT_TRUE(has(page, escaped(note)));

    auto reply = post("/send", body(choice("quarter")));
    ASSERT_EQ(reply.status, 302);
    auto f = flashes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].second, "error");
    EXPECT_TRUE(f[0].first.starts_with(note)) << f[0].first;
    EXPECT_TRUE(has(f[0].first, "Nothing was sent: to send them again anyway, tick \"Send them "
                                "again anyway\" beside Send to my accountant."))
        << f[0].first;
    // No mail is expected, so there is no count to wait for. The pause gives a mail sent by
    // mistake time to arrive before the server is asked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(server.mails().empty());
    EXPECT_EQ(exports(), before);

    // The same choice with the box ticked; that one field is the whole difference between refused
    // and sent.
    reply = post("/send", body(choice("quarter"), {{"acct_resend_ok", "1"}}));
    ASSERT_EQ(reply.status, 302);
    f = flashes();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[0].second, "success") << f[0].first;
    // Once the user has accepted the repeat, the same warning must not come back beside the
    // success.
    for (const auto& fl : f)
        EXPECT_FALSE(fl.first.starts_with(note)) << "warned again after the send";
    EXPECT_EQ(mails_after_a_moment(server, 1).size(), 1u);
    EXPECT_EQ(exports(), before + 1);
}

TEST_F(Sending, ABusyDatabaseAfterTheEmailWentSaysSoAndInvitesNoResend) {
    SmtpServer server;
    accountant_at(server);
    // The other writer keeps the database until the post has returned, so the request has to give
    // up waiting by itself. A wait of 300 ms keeps that from slowing the test.
    const db::testing::BusyWait short_wait(std::chrono::milliseconds(300));
    auto other = db::connect(real.db_path);
    // Empty at first, so that the hook can open the transaction in the middle of the request and
    // the test can end it with reset.
    std::optional<db::Transaction> hold;
    // Another writer takes the database once the mail server has the e-mail.
    tw::acctsend::testing::on_mail_went([&] { hold.emplace(other); });
    const auto reply = post("/send", body(choice("quarter")));
    // The hook refers to local variables of this test, so it is removed before they go away and
    // before any later send could run it.
    tw::acctsend::testing::on_mail_went(nullptr);
    // Shows that the hook ran. Without it the database would not have been busy and the checks
    // below would prove nothing.
    ASSERT_TRUE(hold.has_value());
    // Releases the database before the checks that follow use it again.
    hold.reset();
    ASSERT_EQ(reply.status, 302);
    EXPECT_EQ(reply.location(), "/accountant/?acct_period=quarter&acct_year=2025&acct_month=5&"
                                "acct_quarter=2&acct_run=");
    const auto f = flashes();
    ASSERT_FALSE(f.empty());
    // The success comes first and the warning last: the mail did go, and the message must not read
    // as a failure.
    EXPECT_EQ(f.front().second, "success");
    EXPECT_TRUE(f.front().first.starts_with("Sent the accountant's package for Q2 2025"));
    EXPECT_EQ(f.back(), Flash("Sent, but the export could not be recorded: the next "
                              "only-what-changed export will hold these payrolls again.",
                              "warning"));
    // An invitation to try again would bring the accountant the same package twice, so neither
    // that phrase nor the general busy message may appear.
    for (const auto& fl : f) {
        EXPECT_FALSE(has(fl.first, "Try again")) << fl.first;
        EXPECT_NE(fl.first, db::BUSY_MESSAGE);
    }
    EXPECT_EQ(mails_after_a_moment(server, 1).size(), 1u);
    // One mail out and no export row: this is the state that the warning describes.
    EXPECT_EQ(exports(), 0);
}

TEST_F(Sending, ASendKilledAfterTheMailWentIsShownAfterTheRestartAndNotSentAgainUnasked) {
    SmtpServer server;
    accountant_at(server);
    // A reversal of a payroll booked before: what a send of only what changed then holds.
    ASSERT_EQ(post("/download", body(choice("quarter"), {{"what", "csv"}})).status, 200);
    // Voiding the May payroll after the download gives the changes scope something to send.
    real.insert("UPDATE payroll_runs SET status='void' WHERE id=?", {may});
    flashes();
    const std::int64_t before = exports();
    // Built before the fork, so the killed send and the later ones post exactly the same form.
    const std::string form = body(choice("quarter"), {{"acct_scope", "changes"}});
    // The program killed once the mail server took the e-mail, before the send is written down.
    const pid_t pid = ::fork();
    // The child sends and dies; the parent then plays the program after its restart, working on
    // the same database file.
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Set in the child alone, so the parent's later sends run without it. SIGKILL cannot be
        // caught, so no cleanup or later write of the request takes place.
        tw::acctsend::testing::on_mail_went([] { ::raise(SIGKILL); });
        post("/send", form);
        ::_exit(3); // the hook never ran
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child whose hook did not run leaves with code 3 and fails here, so a send that simply
    // ended cannot pass for a killed one.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_EQ(mails_after_a_moment(server, 1).size(), 1u);
    EXPECT_EQ(exports(), before);

    // After the restart the page says the send may have gone, and when.
    const auto page = b.get("/accountant/");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "id=\"acct-left-send\""));
    const auto said = page.body.find(" may have been sent at ");
    ASSERT_NE(said, std::string::npos);
    // When it began, as the page writes a time: 01/01/2027 16:00.
    const std::string when = page.body.substr(said + 23, 16);
    // The phrase searched for is 23 characters long with its blanks at both ends, so the time
    // starts right behind it and takes 16 characters. A page that ended sooner would give fewer.
    EXPECT_EQ(when.size(), 16u);
    EXPECT_EQ(when.find_first_not_of("0123456789/: "), std::string::npos) << when;
    // Sending again is refused with the same sentence, and nothing is mailed.
    post("/send", form);
    const auto f = flashes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].second, "error");
    EXPECT_TRUE(f[0].first.starts_with("The accountant's package for Changes since the export of "))
        << f[0].first;
    EXPECT_TRUE(has(f[0].first, " may have been sent at ")) << f[0].first;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server.mails().size(), 1u);
    EXPECT_EQ(exports(), before);

    // Once the user says they asked the accountant, it can be sent again. A second click (or a
    // second window's) writes the check down no second time.
    const auto checked = [&] {
        // Counts by the beginning of the note, whatever follows it.
        return count(
            "SELECT COUNT(*) FROM change_log WHERE note LIKE 'Checked with the accountant%'");
    };
    post("/send-checked", "x=1");
    EXPECT_EQ(flashes(), (Flashes{{"Noted. You can send to your accountant again.", "success"}}));
    post("/send-checked", "x=1");
    flashes();
    EXPECT_EQ(checked(), 1);
    EXPECT_FALSE(has(b.get("/accountant/").body, "acct-left-send"));
    post("/send", form);
    // Two in all: the mail of the killed send and this one. The export count rises by one, because
    // the killed send wrote none.
    EXPECT_EQ(mails_after_a_moment(server, 2).size(), 2u);
    EXPECT_EQ(exports(), before + 1);
    EXPECT_FALSE(has(b.get("/accountant/").body, "acct-left-send"));
}

TEST_F(Sending, ASendThatEndsLeavesNothingBegun) {
    // The same form is sent twice, first to a server that refuses the accountant and then to one
    // that accepts. Both endings must clear the mark that a killed send leaves behind.
    SmtpServer refusing({"--refuse", "books"});
    accountant_at(refusing);
    post("/send", body(choice("quarter")));
    // Empties the refusal's message, so that the first flash read below belongs to the second
    // send.
    flashes();
    EXPECT_EQ(count("SELECT COUNT(*) FROM app_settings WHERE key LIKE 'acct_send_started_%'"), 0);
    EXPECT_FALSE(has(b.get("/accountant/").body, "acct-left-send"));
    SmtpServer server;
    accountant_at(server);
    post("/send", body(choice("quarter")));
    EXPECT_EQ(flashes().front().second, "success");
    EXPECT_EQ(count("SELECT COUNT(*) FROM app_settings WHERE key LIKE 'acct_send_started_%'"), 0);
}

} // namespace
} // namespace accountant_pages

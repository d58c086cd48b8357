// Giving the notice of an overpayment: the day it counts as received by each method, the dates
// and days refused, the letter kept with its words, the e-mail locked with the stub password
// and named only by its description, a failed send kept and committed, and no second e-mail on
// a second click.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../engine/corrections/corrections_fixture.hpp"
#include "core/errors.hpp"
#include "output/corrections/notices.hpp"
#include "output/mail_fixture.hpp"
#include "support/refusal.hpp"

namespace lt = tw::letters;
namespace c = tw::corrections;
namespace mailer = tw::mailer;
using tw::dates::parse_date;

using tw::testing::refusal;

namespace {

// A session that keeps what it was given, or refuses every message.
class Kept : public mailer::Session {
public:
    // Holds a reference to the caller's list and not a copy, so the messages can still be read
    // after the session is gone. The list has to outlive the session.
    Kept(std::vector<mailer::Message>& sent, bool refuse) : sent_(sent), refuse_(refuse) {}
    void send(const mailer::Message& m) override {
        // Throws before the message is stored, so a refused message never appears in the list.
        if (refuse_)
            throw mailer::SmtpError("550 mailbox unavailable");
        sent_.push_back(m);
    }
    void close() override {}

private:
    std::vector<mailer::Message>& sent_;
    bool refuse_;
};

// Sets up what an e-mailed notice needs: a mail server and sender for the company, an address for
// the employee, and a zip that serves as the PDF password. The overpayment of 60.00 is built on
// top through the same chain of run, line, correction and overpayment.
class Notices : public tw::testing::CorrectionsDb {
protected:
    void SetUp() override {
        CorrectionsDb::SetUp();
        conn_.execute("UPDATE companies SET email_smtp_host='mail.example.com', "
                      "email_from_address='payroll@acme.example', email_pin_kind='ssn_zip' WHERE "
                      "id=?",
                      {co});
        // This zip is the password the e-mail test opens the attachment with, so the two have to
        // be changed together.
        conn_.execute("UPDATE employees SET email='pat@example.com', zip='48864' WHERE id=?",
                      {emp});
        const auto r = run("2026-10-02");
        const auto line = exec(
            "INSERT INTO pay_lines (run_id, employee_id, gross) VALUES (?, ?, 1000)", {r, emp});
        const auto corr = exec(
            "INSERT INTO pay_corrections (company_id, employee_id, line_id, orig_run_id, "
            "orig_pay_date, check_label, kind, reason, amount) VALUES (?, ?, ?, ?, '2026-10-02', "
            "'check #1234 (10/02/2026)', 'over', 'Typed twice', 60)",
            {co, emp, line, r});
        oid = exec("INSERT INTO overpayments (correction_id, company_id, employee_id, amount, "
                   "orig_pay_date, deadline) VALUES (?, ?, ?, 60, '2026-10-02', '2027-04-02')",
                   {corr, co, emp});
    }
    c::Overpayment op() { return *c::overpayment(conn_, oid); }
    // Returns a callback that makes a new session each time it is called, all of them writing to
    // the same list. The refuse flag is captured by value because the parameter is gone by the
    // time the callback runs; this is captured, so the callback must not outlive the fixture.
    mailer::Connect opener(bool refuse = false) {
        return [this, refuse](tw::db::Connection&, const tw::db::Row&) -> mailer::SessionPtr {
            return std::make_unique<Kept>(sent, refuse);
        };
    }
    std::int64_t oid = 0;
    std::vector<mailer::Message> sent;
};

TEST_F(Notices, EachMethodCountsAsReceivedOnItsDay) {
    // A fixed day is passed in, so the results don't depend on when the test runs.
    const auto today = parse_date("2026-10-16");
    // Mailed on Friday 10/16 with 3 business days: received Wednesday 10/21.
    EXPECT_EQ(
        lt::give_notice(conn_, company(), op(), "mail", "2026-10-16", std::nullopt, nullptr, today),
        "2026-10-21");
    auto o = op();
    EXPECT_EQ(o.notice_method, "mail");
    EXPECT_EQ(o.notice_given, "2026-10-16");
    // No number of days was given in the call, so this is the default that was used, and it is
    // stored with the notice.
    EXPECT_EQ(o.mail_days, 3);
    auto kept = lt::letters(conn_, oid);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].status, "mailed");
    EXPECT_EQ(kept[0].note, "Mailed 10/16/2026");
    // With 0 days, the mailing day itself; a later change of days moves the received day.
    lt::set_mail_days(conn_, company(), op(), " 5 ");
    // Blanks around the number are accepted. Five business days from Friday 10/16 are 10/19, 20,
    // 21, 22 and 23.
    EXPECT_EQ(op().notice_received, "2026-10-23");
    lt::set_mail_days(conn_, company(), op(), "0");
    EXPECT_EQ(op().notice_received, "2026-10-16");

    // By hand: two signed copies kept as one letter, counted on the day it came back.
    EXPECT_EQ(lt::give_notice(conn_, company(), op(), "hand", "2026-10-02", std::string("4"),
                              nullptr, today),
              "2026-10-02");
    // The 4 days are stored, yet the received day stayed 10/02: the mail delay isn't added to a
    // notice given by hand.
    EXPECT_EQ(op().mail_days, 4);
    kept = lt::letters(conn_, oid);
    // The new notice replaces the dates on the overpayment, but the letter of the first one stays
    // in the list, oldest first.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].note, "Signed copy received 10/02/2026");
    const auto history = conn_.query("SELECT note FROM change_log WHERE entity='overpayment' AND "
                                     "field='notice' ORDER BY id",
                                     {});
    // Two entries for two notices: the two changes of mail days in between are not logged under
    // the field "notice".
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1].text("note"),
              "Notice given (hand it to them) 10/02/2026; counts as received 10/02/2026");
}

TEST_F(Notices, RefusalsWriteNothing) {
    const auto today = parse_date("2026-10-16");
    struct Case {
        std::string how, given;
        std::optional<std::string> days;
        std::string error;
    };
    // Several rows sit just past a limit: 10/17 is one day after today, 10/01 one day before the
    // check, and 31 one above the highest number of days. "20261016" is a real date but lacks the
    // dashes, and "+5" is refused although it has a whole value.
    const std::vector<Case> cases = {
        {"fax", "2026-10-16", std::nullopt, "Pick how the notice is given."},
        {"hand", "", std::nullopt, "Enter the date the signed copy came back."},
        {"mail", "20261016", std::nullopt, "Enter the date it was mailed."},
        {"mail", "2026-10-17", std::nullopt, "The date can't be in the future."},
        {"hand", "2026-10-01", std::nullopt,
         "The date can't be before the overpaid check (10/02/2026)."},
        {"mail", "2026-10-16", std::string("3.5"),
         "Days until it counts as received must be a whole number, e.g. 3."},
        {"mail", "2026-10-16", std::string("+5"),
         "Days until it counts as received must be a whole number, e.g. 3."},
        {"mail", "2026-10-16", std::string("31"),
         "Days until it counts as received must be 0 to 30."},
    };
    // The cases share one database and run one after another. That works because a refused call
    // changes nothing for the next.
    for (const auto& k : cases)
        EXPECT_EQ(refusal([&] {
                      lt::give_notice(conn_, company(), op(), k.how, k.given, k.days, nullptr,
                                      today);
                  }),
                  k.error);
    // The call below is otherwise valid, so the dispute is the one thing that can cause its
    // refusal.
    conn_.execute("UPDATE overpayments SET disputed_at='2026-10-10' WHERE id=?", {oid});
    EXPECT_EQ(refusal([&] {
                  lt::give_notice(conn_, company(), op(), "hand", "2026-10-16", std::nullopt,
                                  nullptr, today);
              }),
              "This overpayment is disputed, so no new notice is needed.");
    // Checked once at the end, which covers the cases of the loop and the disputed one together.
    EXPECT_EQ(lt::letters(conn_, oid).size(), 0u);
    EXPECT_EQ(op().notice_given, "");
}

TEST_F(Notices, AnEmailedNoticeIsLockedAndSentOnce) {
    // The same value goes into the call and into the expected file name and received day, so they
    // agree on whatever day the test runs.
    const auto today = tw::dates::local_today();
    lt::give_notice(conn_, company(), op(), "email", "", std::nullopt, opener(), today);
    ASSERT_EQ(sent.size(), 1u);
    // A reference into the list, so it has to be read before another message is added, which could
    // move the list's storage.
    const auto& m = sent[0];
    EXPECT_EQ(m.header("Subject"), "Notice of overpayment of wages - Acme");
    EXPECT_NE(m.body.find("Its password is your 5-digit home ZIP code."), std::string::npos);
    EXPECT_EQ(m.body.find("48864"), std::string::npos); // named, never written
    ASSERT_EQ(m.attachments.size(), 1u);
    EXPECT_EQ(m.attachments[0].file_name, "notice_" + tw::dates::iso(today) + ".pdf");
    // Opening the file with the employee's zip shows that the password described in the message is
    // the one really used.
    EXPECT_TRUE(tw::mail_fixture::opens_with(m.attachments[0].data, "48864"));
    EXPECT_FALSE(tw::mail_fixture::opens_with(m.attachments[0].data, ""));
    EXPECT_EQ(op().notice_received, tw::dates::iso(today));
    const auto kept = lt::letters(conn_, oid);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].status, "sent");
    EXPECT_EQ(kept[0].sent_to, "pat@example.com");
    // The kept copy is the letter itself, not the locked one.
    const auto pdf = conn_.query_one("SELECT pdf FROM correction_letters WHERE id=?", {kept[0].id});
    EXPECT_TRUE(tw::mail_fixture::opens_with(std::get<tw::db::Blob>((*pdf)["pdf"]).bytes, ""));
    // A second click a moment later sends nothing.
    EXPECT_EQ(refusal([&] {
                  lt::give_notice(conn_, company(), op(), "email", "", std::nullopt, opener(),
                                  today);
              }),
              "The notice was e-mailed a moment ago; it isn't sent twice.");
    // Still the one message, so the refusal came before anything was handed to a session.
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(Notices, AFailedEmailIsKeptAndCommittedAndRecordsNoNotice) {
    // The session's SmtpError comes out as a refusal with this opening. rfind with position 0 can
    // match only at the start, so a result of 0 means "begins with", and the server's own text
    // after it is left open.
    EXPECT_EQ(refusal([&] {
                  lt::give_notice(conn_, company(), op(), "email", "", std::nullopt, opener(true));
              }).rfind("The email wasn't sent: ", 0),
              0u);
    conn_.rollback(); // what the caller's own work would do; the failure stays
    // After the rollback a query finds just what was committed, so this letter shows that
    // give_notice commits the failure itself before it throws.
    const auto kept = lt::letters(conn_, oid);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].status, "failed");
    EXPECT_FALSE(kept[0].note.empty());
    // The failure is kept as a letter and in the change log, but the overpayment itself still
    // counts as having no notice, so no deduction date can start from it.
    EXPECT_EQ(op().notice_given, "");
    EXPECT_EQ(conn_
                  .query_one("SELECT COUNT(*) AS n FROM change_log WHERE field='notice_email' "
                             "AND new_value='failed'")
                  ->integer("n"),
              1);
    // No address, or no password: refused before anything is sent or kept.
    conn_.execute("UPDATE employees SET email='' WHERE id=?", {emp});
    // This opener would accept the message, so the refusal is due to the missing address and not
    // to a failed send.
    EXPECT_EQ(refusal([&] {
                  lt::give_notice(conn_, company(), op(), "email", "", std::nullopt, opener());
              }),
              "Pat has no email address, so the letter can't be emailed. Hand it to them or mail "
              "it.");
    // The address is put back so that the password is the one thing missing: the zip is cleared,
    // and the PIN kind "random" has no PIN set for this employee.
    conn_.execute("UPDATE employees SET email='pat@example.com', zip='', stub_pin_kind='random' "
                  "WHERE id=?",
                  {emp});
    EXPECT_EQ(refusal([&] {
                  lt::give_notice(conn_, company(), op(), "email", "", std::nullopt, opener());
              }),
              "No password for the PDF (the same one as the pay stubs): set the employee's stub "
              "PDF PIN, or hand or mail the letter.");
    // The one letter is the failed one from the start of the test; the two refusals after it added
    // none.
    EXPECT_EQ(lt::letters(conn_, oid).size(), 1u);
    EXPECT_TRUE(sent.empty());
}

} // namespace

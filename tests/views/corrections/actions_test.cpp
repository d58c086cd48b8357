// The record page's actions through the real app: cancelling, the notice and its refusals, the
// mail days, printed letters kept once per minute (and once for two prints at once), a
// double-posted decision, and notices and letters clicked twice at once given or e-mailed once.
#include "corrections_fixture.hpp"

#include <algorithm>
#include <barrier>
#include <thread>

#include "shared/form_once_support.hpp"
#include "store/form_token.hpp"
#include "support/smtp_server.hpp"
#include "support/test_thread.hpp"

using namespace tw;
using namespace tw::testing_views;

// Being a correction isn't enough for the overpayment pages: they answer 404 unless the correction
// has an overpayment, and this one has none. Cancelling belongs to the correction itself, so it
// still works.
TEST_F(CorrectionPages, ACorrectionOfHoursHasNoOverpaymentPagesButCanBeCancelled) {
    const auto cid = saved(32, 8.0);
    for (const std::string rest : {"/notice.pdf", "/letter.pdf"})
        EXPECT_EQ(owner.get(at(cid, rest)).status, 404) << rest;
    // One body serves all eight actions, because the answer here must be 404 whatever fields the
    // action would otherwise read.
    for (const std::string rest : {"/notice", "/mail-days", "/consent", "/cash", "/dispute",
                                   "/notes", "/decide", "/letter-email"})
        EXPECT_EQ(owner.post(at(cid, rest), "how=hand").status, 404) << rest;
    const auto done = owner.post(at(cid, "/cancel"));
    EXPECT_EQ(done.status, 302);
    EXPECT_EQ(done.location(), at(cid));
    // Reading the flashes also clears them. That is why the check after the second cancel can
    // compare the whole list and find just the error.
    EXPECT_EQ(flashes(owner), (Flashes{{"Correction cancelled.", "success"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM pay_corrections WHERE status='cancelled'"), 1);
    // Cancelling again is refused with a sentence and changes nothing; it is not treated as a
    // second success.
    owner.post(at(cid, "/cancel"));
    EXPECT_EQ(flashes(owner), (Flashes{{"This correction is already cancelled.", "error"}}));
}

// A notice given by hand counts from the signed copy, so a signed date without the tick is not
// enough. The test walks through the refusals first, then posts the same date with the tick to
// show that the tick alone made the difference.
TEST_F(CorrectionPages, AHandNoticeWithoutTheTickWritesNothing) {
    const auto cid = saved(38);
    // Taken after the correction is saved, so rows logged by then don't count. The same number is
    // compared again after the last refusal, which covers every refused post in between.
    const auto before = count("SELECT COUNT(*) FROM change_log");
    const auto r = owner.post(at(cid, "/notice"),
                              form({{"how", "hand"}, {"notice_signed_date", "2026-03-10"}}));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), at(cid, "#notice"));
    EXPECT_EQ(flashes(owner), (Flashes{{"Tick Signed copy received once the employee has signed "
                                        "and given back their copy.",
                                        "error"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM overpayments WHERE notice_received!=''"), 0);
    // The tick is given here, so the refusal can only come from the method. An empty method and an
    // unknown one get the same sentence; neither falls back to "hand", unlike the printed notice,
    // which does.
    for (const std::string how : {"", "fax"}) {
        owner.post(at(cid, "/notice"), form({{"how", how}, {"notice_signed", "1"}}));
        EXPECT_EQ(flashes(owner), (Flashes{{"Pick how the notice is given.", "error"}})) << how;
    }
    // The field is left out altogether this time, which must be treated like an empty one.
    owner.post(at(cid, "/notice"), "notice_signed=1");
    EXPECT_EQ(flashes(owner), (Flashes{{"Pick how the notice is given.", "error"}}));
    // No address to e-mail it to: nothing kept.
    owner.post(at(cid, "/notice"), form({{"how", "email"}}));
    EXPECT_EQ(flashes(owner), (Flashes{{"Pat has no email address, so the letter can't be "
                                        "emailed. Hand it to them or mail it.",
                                        "error"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), before);

    // Ticked: kept as signed.
    owner.post(
        at(cid, "/notice"),
        form({{"how", "hand"}, {"notice_signed", "1"}, {"notice_signed_date", "2026-03-10"}}));
    // Held in a variable because the flash is looked at in parts: its category in full, its
    // sentence only up to the paycheck date, which is pinned in the mailed notice's test instead.
    const auto got = flashes(owner);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second, "success");
    // A hand notice counts as received on the signed date itself, 03/10/2026; no mail days are
    // added.
    EXPECT_TRUE(got[0].first.starts_with(
        "Notice recorded (hand it to them). It counts as received 03/10/2026, so the first "
        "deduction can be taken from a paycheck dated after "))
        << got[0].first;
    // The ticked post leaves exactly one letter, although several refused posts for the same
    // correction came before it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters WHERE status='signed' AND "
                    "kind='notice' AND method='hand'"),
              1);
}

// A blank number of days falls back to 3 and is stored as 3. Weekends are skipped: after Friday
// the 6th come Monday the 9th, Tuesday the 10th and Wednesday the 11th. Seven more days for the
// weekly pay period give March 18.
TEST_F(CorrectionPages, AMailedNoticeCountsThreeBusinessDaysLater) {
    const auto cid = saved(38);
    // Mailed Friday, March 6, 2026: received Wednesday, March 11; one full weekly pay period
    // after that, the first paycheck that may take a deduction is dated after March 18.
    const auto r = owner.post(
        at(cid, "/notice"),
        form({{"how", "mail"}, {"notice_mailed_date", "2026-03-06"}, {"notice_mail_days", ""}}));
    EXPECT_EQ(r.location(), at(cid, "#notice"));
    EXPECT_EQ(flashes(owner),
              (Flashes{{"Notice recorded (mail). It counts as received 03/11/2026, so the first "
                        "deduction can be taken from a paycheck dated after 03/18/2026.",
                        "success"}}));
    // A separate connection to the app's own database file, so the stored values are checked and
    // not just the sentence shown. It stays open and is queried again after the days are changed.
    auto c = db::connect(real.db_path);
    const auto op = *c.query_one("SELECT * FROM overpayments WHERE correction_id=?", {cid});
    EXPECT_EQ(op.text("notice_received"), "2026-03-11");
    EXPECT_EQ(op.integer("mail_days"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters WHERE status='mailed'"), 1);
    // The days changed later move the received day with them.
    owner.post(at(cid, "/mail-days"), form({{"notice_mail_days", "0"}}));
    EXPECT_EQ(flashes(owner), (Flashes{{"Saved.", "success"}}));
    // With 0 days the notice counts on the day it was mailed, March 6. The received day is worked
    // out again from the mailed date, not shifted from the earlier result of March 11.
    EXPECT_EQ(c.query_one("SELECT notice_received FROM overpayments WHERE correction_id=?", {cid})
                  ->text("notice_received"),
              "2026-03-06");
    // 31 is the first value past the upper limit; the 0 accepted just above is the lower limit.
    owner.post(at(cid, "/mail-days"), form({{"notice_mail_days", "31"}}));
    EXPECT_EQ(flashes(owner),
              (Flashes{{"Days until it counts as received must be 0 to 30.", "error"}}));
}

// The method in the address ends up in the download's file name, so only hand, mail and email may
// appear there. Anything else prints the hand version with status 200 and is not refused. The last
// value decodes to "hand" followed by a line break and a header line.
TEST_F(CorrectionPages, ThePrintedNoticeNamesAKnownMethodOnly) {
    const auto cid = saved(38);
    for (const auto& [how, named] :
         std::vector<std::pair<std::string, std::string>>{{"hand", "hand"},
                                                          {"mail", "mail"},
                                                          {"email", "email"},
                                                          {"fax", "hand"},
                                                          {"", "hand"},
                                                          {"hand%0D%0AX-Evil:%201", "hand"}}) {
        const auto r = owner.get(at(cid, "/notice.pdf?how=" + how));
        EXPECT_EQ(r.status, 200) << how;
        EXPECT_TRUE(r.body.starts_with("%PDF-")) << how;
        // The whole header is compared, so a file name that carried along any of the typed text
        // would fail, even if it began correctly.
        EXPECT_EQ(r.header("Content-Disposition"),
                  fmt::format("inline; filename=overpayment_notice_{}_{}.pdf", cid, named))
            << how;
    }
    // Printing the notice is only a preview: six prints leave no letter behind. The decision
    // letter's print, tested next, does keep one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters"), 0);
}

// Fetching this PDF has a side effect: it keeps a copy and logs it. The copy is reused for a
// minute for the same method, so reloading the page doesn't fill the record with prints. No
// decision has been made yet, and the letter kept is of the kind "stands".
TEST_F(CorrectionPages, APrintedDecisionLetterIsKeptOncePerMinute) {
    const auto cid = saved(38);
    // Unlike the notice's file name, this one doesn't carry the method.
    const std::string name = fmt::format("inline; filename=overpayment_letter_{}.pdf", cid);
    auto first = owner.get(at(cid, "/letter.pdf?how=mail"));
    ASSERT_EQ(first.status, 200);
    EXPECT_TRUE(first.body.starts_with("%PDF-"));
    EXPECT_EQ(first.header("Content-Disposition"), name);
    // A reload within the minute: the same copy, nothing kept again.
    const auto reload = owner.get(at(cid, "/letter.pdf?how=mail"));
    // Equal byte for byte, so the reload is answered with the stored copy or one that can't be
    // told from it.
    EXPECT_EQ(reload.body, first.body);
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE field='stands_letter'"), 1);
    // A minute later it is another print.
    real.insert("UPDATE correction_letters SET made_at=datetime(made_at, '-61 seconds')");
    owner.get(at(cid, "/letter.pdf?how=mail"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters WHERE status='printed' AND "
                    "kind='stands' AND method='mail'"),
              2);
    auto c = db::connect(real.db_path);
    const auto logged = c.query("SELECT new_value, note FROM change_log WHERE "
                                "field='stands_letter' ORDER BY id");
    // Must stop here if the count is wrong, since the next lines read the second row. Rows come in
    // the order of their ids, so that row is the later print.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1].text("new_value"), "printed");
    EXPECT_EQ(logged[1].text("note"), "Decision letter printed (mail)");
    // "email" is no way to print: the hand version, another method, another copy.
    owner.get(at(cid, "/letter.pdf?how=email"));
    // This print follows the mail one within the same minute and is still kept, because the method
    // is part of what makes two prints the same.
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters WHERE method='hand'"), 1);
    EXPECT_EQ(c.query_one("SELECT note FROM change_log WHERE field='stands_letter' ORDER BY id "
                          "DESC LIMIT 1")
                  ->text("note"),
              "Decision letter printed (hand it to them)");
}

// A decision is final: the second post must neither log another decision nor replace the first
// one. The letter offered afterwards follows the decision, so its kind is now "cancel" and no
// longer "stands".
TEST_F(CorrectionPages, ADecisionPostedTwiceIsMadeOnce) {
    const auto cid = saved(38);
    owner.post(at(cid, "/dispute"));
    EXPECT_EQ(flashes(owner), (Flashes{{"Marked disputed: deductions are paused. The 6-month "
                                        "limit keeps running.",
                                        "success"}}));
    // Kept in a variable so that both posts are identical, as a double click would send them.
    const std::string body = form({{"decision", "cancel"}, {"decision_reason", "Clock was right"}});
    const auto r = owner.post(at(cid, "/decide"), body);
    EXPECT_EQ(r.location(), at(cid, "#dispute"));
    EXPECT_EQ(flashes(owner), (Flashes{{"Cancelled: anything already deducted is paid back on "
                                        "the next payroll. Give the employee the letter below.",
                                        "success"}}));
    owner.post(at(cid, "/decide"), body);
    EXPECT_EQ(flashes(owner), (Flashes{{"This overpayment was already decided.", "error"}}));
    // Counted over the whole log. That works here because this test makes a single correction; the
    // tests that loop must narrow the count to one overpayment.
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE entity='overpayment' AND "
                    "field='decision'"),
              1);
    // The record offers the cancel letter.
    const auto page = owner.get(at(cid));
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "href=\"" + at(cid, "/letter.pdf?how=hand") + "\""));
    owner.get(at(cid, "/letter.pdf?how=hand"));
    // The link shown on the page is followed by hand, and the kept letter's kind shows that the
    // decision was taken into account.
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters WHERE kind='cancel'"), 1);
}

// Looking for a recent copy and keeping a new one must act as a single step. If two requests could
// both look before either had kept its copy, two rows would be left. Whether they meet depends on
// timing, hence the 20 rounds.
TEST_F(CorrectionPages, TwoPrintsAtOnceKeepOneCopy) {
    const auto cid = saved(38);
    const std::string path = at(cid, "/letter.pdf?how=hand");
    for (int round = 0; round < 20; ++round) {
        // Without this the copy from the previous round, less than a minute old, would answer both
        // requests and no round after the first would test anything.
        real.insert("DELETE FROM correction_letters");
        // Each thread gets its own copy of the signed-in browser, so the two requests don't share
        // a client object between threads.
        Browser one = owner, two = owner;
        // The threads only store their status here. The values are read after both joins, when the
        // writes are sure to be finished.
        int first = 0, second = 0;
        tw::testing::TestThread a([&] { first = one.get(path).status; });
        tw::testing::TestThread b([&] { second = two.get(path).status; });
        a.join();
        b.join();
        EXPECT_EQ(first, 200) << round;
        EXPECT_EQ(second, 200) << round;
        // Both requests get their PDF, yet one row is left: the loser of the race is served and
        // not turned away.
        EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters"), 1) << round;
    }
}

TEST_F(CorrectionPages, ARefusedFormComesBackAsTypedWithItsSentence) {
    const auto cid = saved(38);
    // The amount ends in the letter O, not a zero, so it looks right but doesn't read as a number.
    // The other three fields are good and must survive the refusal too.
    const auto r = owner.post(at(cid, "/cash"), form({{"cash_amount", "12,5O"},
                                                      {"cash_date", "2026-03-18"},
                                                      {"cash_method", "check"},
                                                      {"cash_note", "Check 77"}}));
    EXPECT_EQ(r.location(), at(cid, "#cash"));
    const std::string refused =
        "The amount repaid must be an amount in dollars and cents, like 1,234.50.";
    auto page = owner.get(at(cid));
    // The sentence is tied to the form by its id, so it appears at the cash form and not just
    // among the general messages.
    EXPECT_TRUE(has(page.body, "id=\"why-cash\" role=\"alert\">" + refused + "<"));
    EXPECT_TRUE(has(page.body, "name=\"cash_amount\" value=\"12,5O\""));
    EXPECT_TRUE(has(page.body, "name=\"cash_note\" value=\"Check 77\""));
    // A select keeps its choice through the selected option, so it is checked differently from the
    // text boxes.
    EXPECT_TRUE(has(page.body, "<option value=\"check\" selected>Check</option>"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM overpayment_cash"), 0);
    // Shown once: the next showing has the usual boxes.
    page = owner.get(at(cid));
    // The typed values last for one showing. If they stayed, an old refusal would greet the user
    // on each later visit.
    EXPECT_FALSE(has(page.body, "id=\"why-cash\""));
    EXPECT_TRUE(has(page.body, "name=\"cash_amount\" value=\"\""));
    // Another correction's page doesn't take it.
    owner.post(at(cid, "/notice"), form({{"how", "hand"}, {"notice_signed_date", "2026-03-10"}}));
    const auto other = saved(39);
    EXPECT_FALSE(has(owner.get(at(other)).body, "field-error"));
}

// The tag of the box `id` on `page`, from its '<' to its '>'.
static std::string box_tag(const std::string& page, const std::string& id) {
    // The closing quote is part of the search, so asking for "f_cash" can't stop at
    // "f_cash_amount".
    const auto at = page.find("id=\"" + id + "\"");
    // A missing box gives an empty text. A check that something is in the tag then fails, but a
    // check that something is absent passes, so the latter needs a second check beside it.
    if (at == std::string::npos)
        return {};
    // Goes back from the id to the '<' that opens the tag, then forward to the first '>'. In
    // '<p><input id="f_a" value="1">' the result is '<input id="f_a" value="1">'. This relies on
    // no '>' standing between the id and the end of the tag.
    const auto open = page.rfind('<', at);
    return page.substr(open, page.find('>', at) - open + 1);
}

// A consent or a repayment refused: each refused box of the form is marked and says its own
// sentence beside it, the box taken is unmarked and keeps what was typed, and nothing is saved.
TEST_F(CorrectionPages, EveryRefusedBoxOfAConsentOrARepaymentIsNamedBesideItself) {
    const auto cid = saved(38);
    const std::string no_date = "Enter the date the employee signed the consent.";
    // The order of the refused boxes matters: their sentences are joined in this order and
    // compared with the flash.
    struct Case {
        std::string what, path, anchor;
        std::vector<std::pair<std::string, std::string>> typed;
        std::vector<std::string> refused; // boxes marked, in the form's order
        std::vector<std::string> taken;   // boxes unmarked, holding what was typed
    };
    // The cases mix good and bad boxes, so that one bad box neither hides another nor marks a good
    // one. The refused amounts are an exponent (1e3), a comma used as a decimal point (12,50), a
    // negative (-5) and a third decimal (2.675). The date 2099-01-01 is well formed and refused
    // all the same.
    const std::vector<Case> cases = {
        {"a consent with an amount and no date",
         "/consent",
         "#consent",
         {{"consent_date", ""}, {"consent_amount", "25.00"}},
         {"consent_date"},
         {"consent_amount"}},
        {"a consent with neither",
         "/consent",
         "#consent",
         {{"consent_date", ""}, {"consent_amount", "1e3"}},
         {"consent_date", "consent_amount"},
         {}},
        {"a consent dated before the check",
         "/consent",
         "#consent",
         {{"consent_date", "2026-01-02"}, {"consent_amount", "12,50"}},
         {"consent_date", "consent_amount"},
         {}},
        {"a consent with a bad amount",
         "/consent",
         "#consent",
         {{"consent_date", "2026-03-19"}, {"consent_amount", "-5"}},
         {"consent_amount"},
         {"consent_date"}},
        {"a repayment with neither",
         "/cash",
         "#cash",
         {{"cash_amount", "2.675"}, {"cash_date", "2099-01-01"}, {"cash_method", "cash"}},
         {"cash_amount", "cash_date"},
         {}},
        {"a repayment with an amount and no date",
         "/cash",
         "#cash",
         {{"cash_amount", "5.00"}, {"cash_date", ""}, {"cash_method", "cash"}},
         {"cash_date"},
         {"cash_amount"}},
    };
    // Compared once after all the cases, so no refused post in the loop may leave a log row.
    const auto log_before = count("SELECT COUNT(*) FROM change_log");
    for (const auto& c : cases) {
        std::string body;
        for (const auto& [k, v] : c.typed)
            body += (body.empty() ? "" : "&") + k + "=" + web::url_quote(v);
        const auto r = owner.post(at(cid, c.path), body);
        EXPECT_EQ(r.location(), at(cid, c.anchor)) << c.what;
        // One post gives one flash however many boxes are refused; the check stops the test here
        // because the flash is read by index below.
        const auto flashed = flashes(owner);
        ASSERT_EQ(flashed.size(), 1u) << c.what;
        const std::string page = owner.get(at(cid)).body;
        std::string all;
        for (const auto& box : c.refused) {
            const std::string tag = box_tag(page, "f_" + box);
            EXPECT_TRUE(has(tag, "aria-invalid=\"true\"")) << c.what << ": " << tag;
            // The closing quote is left out on purpose: the attribute may name further ids after
            // this one.
            EXPECT_TRUE(has(tag, "aria-describedby=\"why-" + box)) << c.what << ": " << tag;
            // The sentence's element must close its tag right after the id. The text is then cut
            // from behind that '>' up to the next '<', which leaves the bare sentence.
            const auto from = page.find("id=\"why-" + box + "\">");
            ASSERT_NE(from, std::string::npos) << c.what << ": no sentence beside " << box;
            const auto start = page.find('>', from) + 1;
            const std::string sentence = page.substr(start, page.find('<', start) - start);
            EXPECT_FALSE(sentence.empty()) << c.what << " " << box;
            all += (all.empty() ? "" : " ") + sentence;
        }
        // With two refused boxes the flash is both sentences joined by one space, in the form's
        // order. The page's text is compared as it stands in the HTML, so a sentence with
        // characters that get escaped there would not match.
        EXPECT_EQ(flashed[0].first, all) << c.what << ": the sentences beside the boxes, in order";
        for (const auto& box : c.taken) {
            const std::string tag = box_tag(page, "f_" + box);
            // An empty tag would pass this check as well; the loop below, which looks for the
            // typed value in the same box, makes sure the box is really there.
            EXPECT_FALSE(has(tag, "aria-invalid")) << c.what << ": " << tag;
        }
        for (const auto& [k, v] : c.typed) {
            // The method is left out because it is a select, whose tag doesn't hold the choice as
            // a value.
            if (k != "cash_method") {
                EXPECT_TRUE(has(box_tag(page, "f_" + k), "value=\"" + v + "\""))
                    << c.what << " " << k;
            }
        }
        // The loop variable is a reference into the vector, so comparing addresses picks out the
        // first case. Its sentence is checked word for word; the other cases only need the page
        // and the flash to agree.
        if (&c == &cases.front()) {
            EXPECT_EQ(all, no_date) << "the missing date alone, beside its box";
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM overpayment_cash"), 0);
    // COALESCE makes a missing date count like an empty one, so either state means that no consent
    // was recorded.
    EXPECT_EQ(count("SELECT COUNT(*) FROM overpayments WHERE COALESCE(consent_date,'')<>''"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), log_before) << "nothing saved";
}

// The days until a mailed notice counts as received are read whenever they are typed, on the
// notice's form and on the form that changes them, and refused beside their box as typed.
TEST_F(CorrectionPages, MailDaysThatArentANumberAreRefusedBesideTheirBox) {
    const auto cid = saved(38);
    const std::string sentence = "Days until it counts as received must be a whole number, e.g. 3.";
    struct Case {
        std::string path, anchor, body, box;
    };
    // The typed days are 12,50 (the comma sent as %2C) and 1e3. Neither may be cut down to its
    // leading digits, which would give 12 or 1 and save a wrong received day.
    const Case cases[] = {
        {"/notice", "#notice", "how=mail&notice_mailed_date=2026-03-06&notice_mail_days=12%2C50",
         "f_notice_mail_days"},
        // no way of giving it chosen yet: the days are still read, not dropped
        {"/notice", "#notice", "notice_mail_days=1e3", "f_notice_mail_days"},
    };
    for (const auto& c : cases) {
        const auto r = owner.post(at(cid, c.path), c.body);
        EXPECT_EQ(r.location(), at(cid, c.anchor)) << c.body;
        // The second body has no method, yet the flash is only about the days and not "Pick how
        // the notice is given."
        EXPECT_EQ(flashes(owner), (Flashes{{sentence, "error"}})) << c.body;
        const std::string page = owner.get(at(cid)).body;
        const std::string tag = box_tag(page, c.box);
        EXPECT_TRUE(has(tag, "aria-invalid=\"true\"")) << tag;
        EXPECT_TRUE(has(tag, "aria-describedby=\"why-notice_mail_days\"")) << tag;
        EXPECT_TRUE(has(page, "id=\"why-notice_mail_days\">" + sentence)) << c.body;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters"), 0) << "nothing saved";
    // A refused number must leave the overpayment itself untouched as well, not just the list of
    // letters.
    EXPECT_EQ(count("SELECT COUNT(*) FROM overpayments WHERE COALESCE(notice_given,'')<>''"), 0);
}

// A notice's date that doesn't read is refused beside its box in the date reader's words, the
// box holding what was typed; nothing is recorded.
TEST_F(CorrectionPages, ANoticeDateThatDoesntReadIsRefusedBesideItsBox) {
    const auto cid = saved(38);
    // The common end of three of the sentences; each case puts the name of its own box in front.
    const std::string forms =
        " must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100.";
    struct Case {
        std::string body, box, typed, sentence;
    };
    // 2026-W11-2 is a real day, March 10, but in a form that isn't accepted. An empty date is
    // refused and not replaced by today. 9999 lies outside the years allowed. 31/03/2026 has the
    // right shape but would need a month 31, so it gets the calendar sentence instead.
    const Case cases[] = {
        {"how=hand&notice_signed=1&notice_signed_date=2026-W11-2", "notice_signed_date",
         "2026-W11-2", "Date it came back" + forms},
        {"how=hand&notice_signed=1&notice_signed_date=", "notice_signed_date", "",
         "Date it came back" + forms},
        {"how=mail&notice_mailed_date=9999-03-06&notice_mail_days=3", "notice_mailed_date",
         "9999-03-06", "Date mailed" + forms},
        {"how=mail&notice_mailed_date=31%2F03%2F2026", "notice_mailed_date", "31/03/2026",
         "Date mailed is not a day on the calendar; check the month and day."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto r = owner.post(at(cid, "/notice"), c.body);
        EXPECT_EQ(r.location(), at(cid, "#notice"));
        EXPECT_EQ(flashes(owner), (Flashes{{c.sentence, "error"}}));
        const std::string page = owner.get(at(cid)).body;
        const std::string tag = box_tag(page, "f_" + c.box);
        // The box shows the date exactly as typed, decoded from the form but not rewritten, so the
        // user can see what to correct.
        EXPECT_TRUE(has(tag, "value=\"" + c.typed + "\"")) << tag;
        EXPECT_TRUE(has(tag, "aria-invalid=\"true\"")) << tag;
        EXPECT_TRUE(has(tag, "aria-describedby=\"why-" + c.box + "\"")) << tag;
        // The closing tag is included, so nothing may follow the sentence.
        EXPECT_TRUE(has(page, "id=\"why-" + c.box + "\">" + c.sentence + "</span>"));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters"), 0) << "nothing saved";
    EXPECT_EQ(count("SELECT COUNT(*) FROM overpayments WHERE COALESCE(notice_given,'')<>''"), 0);
}

// There are two different outcomes. Without an address or a password the letter is refused before
// any attempt, and nothing is kept. Once an attempt is made and fails, the failure itself goes on
// the record.
TEST_F(CorrectionPages, AnEmailedLetterThatFailedIsKeptAsFailed) {
    const auto cid = saved(38);
    owner.post(at(cid, "/letter-email"));
    EXPECT_EQ(flashes(owner), (Flashes{{"Pat has no email address, so the letter can't be "
                                        "emailed. Hand it to them or mail it.",
                                        "error"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters"), 0);

    // An address but no password for the PDF: the page says so and offers no e-mail.
    real.insert("UPDATE employees SET email=' pat@example.com ', zip='' WHERE id=?", {pat});
    auto page = owner.get(at(cid));
    EXPECT_TRUE(has(page.body, "Pat has no password for e-mailed PDFs yet"));
    EXPECT_TRUE(has(page.body, "value=\"email\" id=\"f_how_email\" disabled"));
    // The page has the choice disabled, but a form can still be posted, so the action must check
    // for itself.
    owner.post(at(cid, "/letter-email"));
    EXPECT_EQ(flashes(owner), (Flashes{{"No password for the PDF (the same one as the pay stubs): "
                                        "set the employee's stub PDF PIN, or hand or mail the "
                                        "letter.",
                                        "error"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters"), 0);

    // With the ZIP code as its password, sent without mail settings: kept as failed, never sent.
    real.insert("UPDATE employees SET zip='48933' WHERE id=?", {pat});
    page = owner.get(at(cid));
    EXPECT_FALSE(has(page.body, "id=\"f_how_email\" disabled"));
    owner.post(at(cid, "/letter-email"));
    const auto got = flashes(owner);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second, "error");
    // Only the start is compared; the rest of the sentence is free to change.
    EXPECT_TRUE(got[0].first.starts_with("The email wasn't sent: Set up Email settings first"))
        << got[0].first;
    // The failed attempt keeps its method, kind and trimmed address, so the record shows where the
    // letter was meant to go.
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters WHERE status='failed' AND "
                    "method='email' AND kind='stands' AND sent_to='pat@example.com'"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters WHERE status='sent'"), 0);
    // The log has a line for the failure too, so it can be traced without looking at the letters.
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE field='stands_email' AND "
                    "new_value='failed'"),
              1);
    page = owner.get(at(cid));
    EXPECT_TRUE(has(page.body, "<td class=\"failed\">Email failed</td>"));
}

// Without a token in the form, a repeat is recognised by its content: the same method and the same
// date. The answer names both, along with the received day, worked out here with the usual 3 days
// because none were posted.
TEST_F(CorrectionPages, TheSameNoticeRecordedTwiceIsRecordedOnce) {
    const auto cid = saved(38);
    const std::string body = form({{"how", "mail"}, {"notice_mailed_date", "2026-03-06"}});
    owner.post(at(cid, "/notice"), body);
    EXPECT_EQ(flashes(owner).front().second, "success");
    owner.post(at(cid, "/notice"), body);
    EXPECT_EQ(flashes(owner), (Flashes{{"This notice was already recorded (mail 03/06/2026); it "
                                        "counts as received 03/11/2026.",
                                        "error"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE field='notice'"), 1);
    // Another date is a new notice.
    owner.post(at(cid, "/notice"), form({{"how", "mail"}, {"notice_mailed_date", "2026-03-09"}}));
    EXPECT_EQ(flashes(owner).front().second, "success");
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE field='notice'"), 2);
}

TEST_F(CorrectionPages, ANoticeAndALetterEmailedAreSentLockedAndKept) {
    // A local mail server that takes the messages so the test can read them. It has to live until
    // the end of the test, and its port is written into the company's settings below.
    tw::testing::SmtpServer server;
    real.insert("UPDATE companies SET email_smtp_host='127.0.0.1', email_smtp_port=?, "
                "email_security='none', email_username='', email_from_address="
                "'payroll@acme.example' WHERE id=?",
                {std::int64_t(server.port()), acme});
    real.insert("UPDATE employees SET email='pat@example.com' WHERE id=?", {pat});
    const auto cid = saved(38);
    // The notice e-mailed is dated today and counts as received today.
    owner.post(at(cid, "/notice"), form({{"how", "email"}, {"notice_mailed_date", "2026-03-06"}}));
    const auto got = flashes(owner);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].first.starts_with("Notice recorded (email). It counts as received "
                                         "03/20/2026, so the first deduction can be taken from "
                                         "a paycheck dated after "))
        << got[0].first;
    // Stops the test if no mail came, since the lines below read the first one.
    ASSERT_EQ(server.mails().size(), 1u);
    EXPECT_EQ(server.mails()[0].to, "pat@example.com");
    EXPECT_EQ(server.mails()[0].subject, "Notice of overpayment of wages - Acme");
    EXPECT_EQ(server.mails()[0].body.find("48933"), std::string::npos) << "never the password";
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters WHERE kind='notice' AND "
                    "method='email' AND status='sent' AND sent_to='pat@example.com'"),
              1);

    // This goes out right after the notice to the same address. The guard against repeats looks at
    // the kind of letter, so a notice just sent doesn't hold back the decision letter.
    owner.post(at(cid, "/letter-email"));
    EXPECT_EQ(flashes(owner), (Flashes{{"Letter emailed to pat@example.com (password-protected "
                                        "PDF).",
                                        "success"}}));
    ASSERT_EQ(server.mails().size(), 2u);
    EXPECT_EQ(server.mails()[1].subject, "About your overpayment - Acme");
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters WHERE kind='stands' AND "
                    "method='email' AND status='sent'"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE field='stands_email' AND "
                    "new_value='sent'"),
              1);
    // A second click at once: told, not sent again.
    owner.post(at(cid, "/letter-email"));
    EXPECT_EQ(flashes(owner),
              (Flashes{{"The letter was emailed a moment ago; it isn't sent twice.", "error"}}));
    // Still the notice and one decision letter: the refusal came before anything was sent.
    EXPECT_EQ(server.mails().size(), 2u);
}

// The sequential test can't show what happens when both posts find the overpayment undecided.
// Checking for a decision and writing it must hold together, so one post wins and the other finds
// it already made.
TEST_F(CorrectionPages, TwoDecisionsAtOnceMakeOne) {
    for (int round = 0; round < 20; ++round) {
        // A new correction for each round, since a decided one can't be decided again. The
        // argument runs from 38 down to 19.
        const auto cid = saved(38.0 - round);
        const std::string body = form({{"decision", "cancel"}, {"decision_reason", "Right"}});
        Browser one = owner, two = owner;
        int first = 0, second = 0;
        tw::testing::TestThread a([&] { first = one.post(at(cid, "/decide"), body).status; });
        tw::testing::TestThread b([&] { second = two.post(at(cid, "/decide"), body).status; });
        a.join();
        b.join();
        // The loser is redirected like the winner, so losing the race is an ordinary refusal and
        // not a server error.
        EXPECT_EQ(first, 302) << round;
        EXPECT_EQ(second, 302) << round;
        // Narrowed to this round's overpayment, because decisions from earlier rounds stay in the
        // log.
        EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE entity='overpayment' AND "
                        "field='decision' AND entity_id=" +
                        std::to_string(op_id(cid))),
                  1)
            << round;
    }
}

namespace {

// The same form posted from two windows of one owner at once; answers both windows' flashes.
Flashes posted_twice_at_once(RealApp& real, const Browser& owner, const std::string& path,
                             const std::string& body) {
    // Copies of the signed-in browser: the same owner, but each with its own state, so each window
    // receives its own answer.
    std::vector<Browser> windows = {owner, owner};
    // Both threads wait here until the other has arrived. Otherwise the first post could be
    // finished before the second thread had even started, and the test would only repeat the
    // sequential case.
    std::barrier go(2);
    std::vector<tw::testing::TestThread> threads;
    for (std::size_t i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            // The index is captured by value, everything else by reference. The references stay
            // good because both threads are joined before the function returns.
            go.arrive_and_wait();
            windows[i].post(path, body);
        });
    for (auto& t : threads)
        t.join();
    // Read only after both posts are done. The first window's flashes come first, which says
    // nothing about which window won, so callers count sentences and don't rely on their place.
    Flashes both = real.flashes(windows[0]);
    for (auto& f : real.flashes(windows[1]))
        both.push_back(f);
    return both;
}

std::size_t starting(const Flashes& said, const std::string& start, const std::string& category) {
    // Gives a count and not a yes or no, so a test can demand exactly one winner and one loser.
    // The category must match too, since a right sentence shown as the wrong kind is also a
    // mistake.
    return std::size_t(std::count_if(said.begin(), said.end(), [&](const auto& f) {
        return f.first.starts_with(start) && f.second == category;
    }));
}

} // namespace

// The record pages with e-mail working: a mail server is listening, the company's settings point
// to it and the employee has an address. A send can therefore succeed, and the tests can count
// what really went out.
class ClickedTwice : public CorrectionPages {
protected:
    // Held by pointer because it is created in SetUp, after the base class has done its part.
    std::unique_ptr<tw::testing::SmtpServer> server;
    void SetUp() override {
        // Has to come first: the updates below use the app and the ids that the base class
        // provides.
        CorrectionPages::SetUp();
        // The server must exist before the settings are written, because they store the port it
        // listens on.
        server = std::make_unique<tw::testing::SmtpServer>();
        real.insert("UPDATE companies SET email_smtp_host='127.0.0.1', email_smtp_port=?, "
                    "email_security='none', email_username='', email_from_address="
                    "'payroll@acme.example' WHERE id=?",
                    {std::int64_t(server->port()), acme});
        real.insert("UPDATE employees SET email='pat@example.com' WHERE id=?", {pat});
    }
    // The condition is put into the SQL after "AND", so it can't be empty; "1=1" counts all
    // letters of the overpayment.
    std::int64_t letters_of(std::int64_t op, const std::string& where) {
        return count("SELECT COUNT(*) FROM correction_letters WHERE overpayment_id=" +
                     std::to_string(op) + " AND " + where);
    }
};

// Sending is slow and can't be taken back, so the second window must be stopped before it sends,
// not merely before it records. The test counts the mails received as well as the rows.
TEST_F(ClickedTwice, AnEmailedNoticeClickedInTwoWindowsAtOnceGoesOnce) {
    for (int round = 0; round < 5; ++round) {
        const auto cid = saved(38.0 - round);
        const auto op = op_id(cid);
        // The server keeps its mails from round to round, so each round looks at the increase.
        const auto before = server->mails().size();
        const Flashes said =
            posted_twice_at_once(real, owner, at(cid, "/notice"), form({{"how", "email"}}));
        EXPECT_EQ(server->mails().size(), before + 1) << "round " << round;
        // Counts letters of every kind and status: the refused window may not leave a failed or
        // half-made one either.
        EXPECT_EQ(letters_of(op, "1=1"), 1) << "round " << round;
        EXPECT_EQ(letters_of(op, "kind='notice' AND method='email' AND status='sent'"), 1)
            << "round " << round;
        EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE field='notice' AND entity_id=" +
                        std::to_string(op)),
                  1)
            << "round " << round;
        EXPECT_EQ(starting(said, "Notice recorded (email).", "success"), 1u) << "round " << round;
        EXPECT_EQ(
            starting(said, "The notice was e-mailed a moment ago; it isn't sent twice.", "error"),
            1u)
            << "round " << round;
    }
}

// The notice form sent twice with the token of the record page shown, one after the other and
// released together: one notice, and the second post is told the form was sent twice.
TEST_F(ClickedTwice, TheNoticeFormSentTwiceWithItsTokenGivesOneNoticeAndSaysSo) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // The four rounds cover all combinations: 0 is e-mail one after the other, 1 e-mail
        // together, 2 by hand one after the other, 3 by hand together.
        const bool together = round % 2 == 1;
        const std::string how = round < 2 ? "email" : "hand";
        const auto cid = saved(38.0 - round);
        const auto op = op_id(cid);
        // Taken from the notice form on a freshly shown page, as the browser would send it. Both
        // posts then carry the same token.
        const std::string token =
            form_once_cases::token_after(owner.get(at(cid)).body, "id=\"notice-form\"");
        // Without a readable token the repeat could still be caught by the check on method and
        // date, and the test would no longer be about the token.
        ASSERT_TRUE(form_token::read(token));
        // Throws away whatever is waiting, so the count of exactly two flashes at the end covers
        // these two posts only.
        flashes(owner);
        const auto before = server->mails().size();
        // The signed fields are needed by the hand rounds and are simply sent along in the e-mail
        // rounds.
        const std::string body = form({{"how", how},
                                       {"notice_signed", "1"},
                                       {"notice_signed_date", "2026-03-10"},
                                       {"form_token", token}});
        Flashes said;
        if (together) {
            said = posted_twice_at_once(real, owner, at(cid, "/notice"), body);
        } else {
            owner.post(at(cid, "/notice"), body);
            owner.post(at(cid, "/notice"), body);
            // Both posts came from one window here, so their two flashes are waiting together.
            said = flashes(owner);
        }
        EXPECT_EQ(server->mails().size(), before + (how == "email" ? 1 : 0));
        EXPECT_EQ(letters_of(op, "kind='notice'"), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE field='notice' AND entity_id=" +
                        std::to_string(op)),
                  1);
        EXPECT_EQ(starting(said, "Notice recorded (", "success"), 1u);
        // The repeat is answered as information and not as an error. That sets it apart from the
        // refusals that posts without a token get, such as "isn't sent twice".
        EXPECT_EQ(std::count(said.begin(), said.end(),
                             std::pair<std::string, std::string>{form_once_cases::again("notice"),
                                                                 "info"}),
                  1);
        EXPECT_EQ(said.size(), 2u);
    }
}

// A refused notice (the signed copy not ticked) sent twice at once with its token: no notice,
// and both windows are told why, never that a notice was just recorded.
TEST_F(ClickedTwice, ARefusedNoticeSentTwiceAtOnceIsRefusedTwice) {
    const std::string refused =
        "Tick Signed copy received once the employee has signed and given back their copy.";
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const auto cid = saved(38.0 - round);
        const auto op = op_id(cid);
        const std::string token =
            form_once_cases::token_after(owner.get(at(cid)).body, "id=\"notice-form\"");
        ASSERT_TRUE(form_token::read(token));
        flashes(owner);
        // The tick is missing, so the form is refused each time. A refused post must not count as
        // the form having been used, or the second window would hear of a notice that doesn't
        // exist.
        const std::string body =
            form({{"how", "hand"}, {"notice_signed_date", "2026-03-10"}, {"form_token", token}});
        const Flashes said = posted_twice_at_once(real, owner, at(cid, "/notice"), body);
        EXPECT_TRUE(form_once_cases::told_only(said, {refused, "error"}));
        EXPECT_EQ(letters_of(op, "kind='notice'"), 0);
    }
}

TEST_F(ClickedTwice, ADecisionLetterEmailedInTwoWindowsAtOnceGoesOnce) {
    for (int round = 0; round < 5; ++round) {
        const auto cid = saved(38.0 - round);
        const auto op = op_id(cid);
        // Disputing and then deciding makes this the letter of a real decision, while the earlier
        // tests send the same kind before any decision.
        owner.post(at(cid, "/dispute"));
        owner.post(at(cid, "/decide"),
                   form({{"decision", "stands"}, {"decision_reason", "The clock was right"}}));
        // The dispute and the decision each leave a flash. They are cleared before the browser is
        // copied, so that the windows start with none.
        flashes(owner);
        const auto before = server->mails().size();
        // The action needs nothing from the form, as the earlier posts without a body show; the
        // field is only there to fill the body.
        const Flashes said = posted_twice_at_once(real, owner, at(cid, "/letter-email"), "x=1");
        EXPECT_EQ(server->mails().size(), before + 1) << "round " << round;
        EXPECT_EQ(letters_of(op, "kind='stands' AND method='email'"), 1) << "round " << round;
        // Read together with the line above: there is one e-mailed letter and it is the sent one,
        // so none is left marked as being sent or failed.
        EXPECT_EQ(letters_of(op, "kind='stands' AND status='sent'"), 1) << "round " << round;
        EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE field='stands_email' AND "
                        "entity_id=" +
                        std::to_string(op)),
                  1)
            << "round " << round;
        EXPECT_EQ(starting(said, "Letter emailed to pat@example.com", "success"), 1u)
            << "round " << round;
        EXPECT_EQ(
            starting(said, "The letter was emailed a moment ago; it isn't sent twice.", "error"),
            1u)
            << "round " << round;
    }
}

// A letter is stored as "sending" before the mail goes out, and this row is what stops a second
// window. It only counts while it is recent, or a program closed in the middle of a send would
// block the notice for good.
TEST_F(ClickedTwice, ANoticeBeingEmailedIsNotSentAgainAndShowsAsBeingEmailed) {
    const auto cid = saved(38);
    const auto op = op_id(cid);
    // A send under way in another window: its letter is kept as being sent.
    real.insert("INSERT INTO correction_letters (overpayment_id, kind, method, made_at, pdf, "
                "sent_to, status) VALUES (?, 'notice', 'email', ?, X'255044462D', "
                "'pat@example.com', 'sending')",
                {op, local_time::now()});
    owner.post(at(cid, "/notice"), form({{"how", "email"}}));
    EXPECT_EQ(flashes(owner),
              (Flashes{{"The notice was e-mailed a moment ago; it isn't sent twice.", "error"}}));
    EXPECT_TRUE(server->mails().empty());
    // Nothing was logged either: the refused post doesn't claim the other window's send as its
    // own.
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE field='notice'"), 0);
    EXPECT_TRUE(has(owner.get(at(cid)).body, "Being emailed"));
    // One that stopped part way long ago (the program was closed) doesn't hold the notice back.
    real.insert("UPDATE correction_letters SET made_at='2026-01-02 09:00:00'");
    owner.post(at(cid, "/notice"), form({{"how", "email"}}));
    EXPECT_EQ(flashes(owner).front().second, "success");
    EXPECT_EQ(server->mails().size(), 1u);
}

// There is no mail server and no token here, so the check on method and date has to hold by itself
// when both posts arrive together.
TEST_F(CorrectionPages, AHandNoticeRecordedInTwoWindowsAtOnceIsRecordedOnce) {
    for (int round = 0; round < 5; ++round) {
        const auto cid = saved(38.0 - round);
        const auto op = op_id(cid);
        const Flashes said = posted_twice_at_once(
            real, owner, at(cid, "/notice"),
            form({{"how", "hand"}, {"notice_signed", "1"}, {"notice_signed_date", "2026-03-10"}}));
        EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE field='notice' AND entity_id=" +
                        std::to_string(op)),
                  1)
            << "round " << round;
        EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters WHERE overpayment_id=" +
                        std::to_string(op)),
                  1)
            << "round " << round;
        EXPECT_EQ(starting(said, "Notice recorded (hand it to them).", "success"), 1u)
            << "round " << round;
        // The loser's sentence names the method, the date and the received day, so it has seen the
        // notice the winner recorded. For a hand notice both dates are the signed date,
        // 03/10/2026.
        EXPECT_EQ(starting(said,
                           "This notice was already recorded (hand it to them 03/10/2026); it "
                           "counts as received 03/10/2026.",
                           "error"),
                  1u)
            << "round " << round;
    }
}

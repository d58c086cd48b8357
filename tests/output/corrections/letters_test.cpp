// The overpayment letters: every line at its place on the page in both layouts, one page per
// entry, the words of the notice and of the decision letters to the cent, and the refusals of
// a letter too long for its page or holding a character the fonts can't print.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../engine/corrections/corrections_fixture.hpp"
#include "core/errors.hpp"
#include "output/corrections/letters.hpp"
#include "output/corrections/overpayment_letters.hpp"
#include "output/pdf/page_writer.hpp"
#include "support/pdf_text.hpp"

namespace lt = tw::letters;
namespace c = tw::corrections;
using tw::db::Row;
using tw::db::Value;

namespace {

// The column names are put behind a shared pointer and the values into a second list in the same
// loop, so name i always belongs to value i. Pushing to one list without the other would shift the
// columns after it.
Row record(const std::vector<std::pair<std::string, std::string>>& cols) {
    auto names = std::make_shared<std::vector<std::string>>();
    std::vector<Value> values;
    for (const auto& [n, v] : cols) {
        names->push_back(n);
        values.emplace_back(v);
    }
    return Row(names, values);
}

// These fields give the sender block of four lines. City, state and zip are joined into one,
// "Lansing, MI 48933", so a change here also changes the texts the layout tests look up.
const Row COMPANY = record({{"name", "Acme Tool"},
                            {"address", "12 Main St"},
                            {"city", "Lansing"},
                            {"state", "MI"},
                            {"zip", "48933"},
                            {"phone", "555-0100"}});
const Row EMPLOYEE = record({{"first_name", "Pat"},
                             {"last_name", "Lee"},
                             {"address", "4 Elm Ct"},
                             {"city", "Okemos"},
                             {"state", "MI"},
                             {"zip", "48864"}});

// Builds one complete entry for letter_pdf. The braces fill lt::Page by position, so a field added
// or moved in that struct has to be matched here. Tests that need a signature line or a copy note
// set ack or copy_note on the returned value.
lt::Page page(const std::string& how, const Row& company = COMPANY) {
    return {company,
            EMPLOYEE,
            "2026-10-15",
            "Notice of overpayment of wages",
            {"Dear Pat,", "Short body."},
            how,
            false,
            ""};
}

// Where each text was drawn, by its text.
std::map<std::string, tw::testing::Placed> placed(const std::string& pdf) {
    std::map<std::string, tw::testing::Placed> out;
    // emplace ignores a key that is already there, so a text drawn more than once keeps the place
    // of its first drawing. Tests that compare positions therefore need texts that are unique in
    // the letter.
    for (const auto& p : tw::testing::placed_texts(pdf))
        out.emplace(p.text, p);
    return out;
}

TEST(LetterPage, ThePlainLayoutLineByLine) {
    const auto at = placed(lt::letter_pdf({page("hand")}));
    struct Case {
        const char* text;
        double x, y;
    };
    // Heights are in points, counted from the bottom of the page. Lines within a block are 13
    // apart (748.8, 735.8, 722.8, 709.8). The date comes 23 below the phone, which is one line
    // plus a gap of 10, and the title comes 23 below the employee's city in the same way. The name
    // under the date, the greeting under the title and the next paragraph each drop by 20.
    for (const auto& k : std::vector<Case>{{"Acme Tool", 72, 748.8},
                                           {"12 Main St", 72, 735.8},
                                           {"Lansing, MI 48933", 72, 722.8},
                                           {"555-0100", 72, 709.8},
                                           {"10/15/2026", 72, 686.8},
                                           {"Pat Lee", 72, 666.8},
                                           {"4 Elm Ct", 72, 653.8},
                                           {"Okemos, MI 48864", 72, 640.8},
                                           {"Notice of overpayment of wages", 72, 617.8},
                                           {"Dear Pat,", 72, 597.8},
                                           {"Short body.", 72, 577.8}}) {
        // A fatal check, because at() on the next line would throw for a missing text and hide
        // which one it was.
        ASSERT_TRUE(at.count(k.text)) << k.text;
        EXPECT_NEAR(at.at(k.text).x, k.x, 0.01) << k.text;
        EXPECT_NEAR(at.at(k.text).y, k.y, 0.01) << k.text;
    }
    // With no company at all the date stands 10 points below the first baseline.
    const auto bare = placed(lt::letter_pdf({page("email", record({}))}));
    // 748.8 - 10 = 738.8: the four sender lines take no room when the company row has no columns
    // at all.
    EXPECT_NEAR(bare.at("10/15/2026").y, 738.8, 0.01);
    // The street is the bold first line when there is no name.
    const auto no_name = lt::company_lines(record({{"address", "12 Main St"}, {"zip", "48933"}}));
    EXPECT_EQ(no_name[0], "");
    // With neither city nor state the third line is the bare zip, with no comma or space left over
    // from the "city, state zip" pattern.
    EXPECT_EQ(no_name[2], "48933");
}

// Here the address and date heights don't follow from the length of the sender block as they do in
// the plain layout. The address sits where an envelope window shows it, so the numbers are
// positions on the paper and not running offsets.
TEST(LetterPage, TheWindowEnvelopeLayoutAtFixedHeights) {
    auto p = page("mail");
    // The copy note is drawn at the foot of the page at height 36, above the folding hint at 25.2,
    // so both have to be present for this test.
    p.copy_note = "Copy 1 of 2: for the employee";
    const std::string pdf = lt::letter_pdf({p});
    const auto at = placed(pdf);
    struct Case {
        const char* text;
        double x, y;
    };
    for (const auto& k :
         std::vector<Case>{{"Acme Tool", 36, 748.8},
                           {"Pat Lee", 68.4, 644.4},
                           {"4 Elm Ct", 68.4, 631.4},
                           {"Okemos, MI 48864", 68.4, 618.4},
                           {"10/15/2026", 72, 543.6},
                           {"Notice of overpayment of wages", 72, 521.6},
                           {"Copy 1 of 2: for the employee", 72, 36},
                           {"Fold in three to fit a #10 window envelope.", 72, 25.2}}) {
        ASSERT_TRUE(at.count(k.text)) << k.text;
        EXPECT_NEAR(at.at(k.text).x, k.x, 0.01) << k.text;
        EXPECT_NEAR(at.at(k.text).y, k.y, 0.01) << k.text;
    }
    // The fold marks divide the page in thirds.
    EXPECT_NE(pdf.find("10.8 528 m"), std::string::npos);
    // A page is 792 points high, so its thirds lie at 264 and 528. The "m" is the PDF operator
    // that moves the pen to the start of a line. The search reads the raw file, so it depends on
    // uncompressed page content and on this exact number format.
    EXPECT_NE(pdf.find("10.8 264 m"), std::string::npos);
}

// A word wider than the text's 6.5 inches is cut at the width onto lines of its own, every
// character kept in order; nothing runs past the right margin.
TEST(LetterPage, AWordWiderThanTheLineIsCutAtTheWidth) {
    // The word has no space in it, so wrapping between words can't make it fit and the cut has to
    // fall between characters.
    const std::string word(120, 'W'); // about 12 inches of capital Ws at 10 points
    auto p = page("email");
    p.paras = {"Dear Pat,", "See " + word + " above."};
    // Used just for its font widths; nothing is drawn with it. The size passed to text_width has
    // to match the body text of the letter, or the margin check measures the wrong thing.
    tw::pdf::PageWriter measure;
    std::string joined;
    std::size_t lines = 0;
    bool in_para = false;
    for (const auto& t : tw::testing::placed_texts(lt::letter_pdf({p}))) {
        // Once the paragraph has begun the flag stays set, so the later pieces, which don't start
        // with "See", are counted too. The sender, date and greeting before it are skipped.
        in_para = in_para || t.text.starts_with("See");
        if (!in_para)
            continue;
        ++lines;
        EXPECT_NEAR(t.x, 72, 0.01) << t.text;
        // The page is 612 points wide with a margin of 72, so text has to end by 540. The extra
        // 0.01 allows for rounding of the written coordinates.
        EXPECT_LE(t.x + measure.text_width(t.text, 10.0f), 612 - 72 + 0.01) << t.text;
        // The bar marks where one drawn line ends and the next begins. It occurs in none of the
        // expected text, so it can be taken out again below.
        joined += (joined.empty() ? "" : "|") + t.text;
        // Stops at the end of the paragraph, so nothing drawn after it is mixed into the joined
        // text.
        if (t.text.ends_with("above."))
            break;
    }
    // One line for "See" and at least two for a word that can't fit on one.
    EXPECT_GE(lines, 3u);
    // "See" stays before the word's first piece, "above." after its last.
    std::string pieces;
    // Bars and spaces are dropped before comparing, so the check covers which characters were
    // printed and in what order, without fixing where the cuts fall.
    for (char c : joined)
        if (c != '|' && c != ' ')
            pieces += c;
    EXPECT_EQ(pieces, "See" + word + "above.");
    // The bar straight after "See" shows that the long word starts on a fresh line and doesn't
    // fill up the rest of the first one.
    EXPECT_EQ(joined.substr(0, 4), "See|");
}

TEST(LetterPage, OnePagePerEntryAndRefusalsInsteadOfACutLetter) {
    auto copy = page("hand");
    copy.ack = true;
    const std::string two = lt::letter_pdf({copy, copy});
    // Both entries are the same, so their pages must hold equally many texts and the total must be
    // even. An odd total would mean one page lost or gained a line.
    EXPECT_EQ(tw::testing::placed_texts(two).size() % 2, 0u);
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        // The search goes on one character after the last hit. Without the ++at it would find the
        // same place forever.
        for (std::size_t at = 0; (at = two.find(what, at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    // "/Type /Page" is also the beginning of "/Type /Pages", the node that holds the page list.
    // With two pages and one such node the first count is 3 and the second 1, which leaves 2.
    EXPECT_EQ(count("/Type /Page") - count("/Type /Pages"), 2u);
    EXPECT_NE(two.find("Employee signature ________________________________     Date "
                       "______________"),
              std::string::npos);

    auto long_one = page("hand");
    long_one.ack = true;
    // Replaces both paragraphs of page(). In the plain layout the first one stands at 597.8 and
    // each one-line paragraph is 20 lower than the last, so the 40th would be 39 x 20 = 780 points
    // down, below the edge of the paper.
    long_one.paras.assign(40, "A paragraph of a letter that goes on for a while.");
    EXPECT_THROW(lt::letter_pdf({long_one}), tw::UserError);

    auto odd = page("email");
    odd.paras = {"Dear \xe4\xb8\xad,"}; // a character no standard font has
    try {
        lt::letter_pdf({odd});
        // Reached when letter_pdf returns normally. The try block is used in place of EXPECT_THROW
        // because the wording of the error is checked as well.
        ADD_FAILURE();
    } catch (const tw::UserError& e) {
        EXPECT_NE(std::string(e.what()).find("can't print the character"), std::string::npos);
    }
    // Letters the fonts have, or a plain form of, print; the minus sign prints as "-".
    auto fine = page("email");
    // A hex escape in a string takes in every hex digit that follows it. These end properly
    // because a space or a "u" comes next; a name with a letter from a to f at that place would
    // need the string split in two.
    fine.paras = {"Dear Zo\xc3\xab \xc5\x81ukasz,", "Balance \u2212$18.00"};
    const auto at = placed(lt::letter_pdf({fine}));
    // The looked-up text has an ordinary hyphen although the paragraph was given U+2212. The
    // paragraph with the name is covered by letter_pdf not throwing.
    EXPECT_TRUE(at.count("Balance -$18.00"));
}

// Adds one finished overpayment to the corrections database. Its rows form a chain of pay run, pay
// line, correction and overpayment, and each insert needs the id returned by the one before.
class Letters : public tw::testing::CorrectionsDb {
protected:
    // An overpayment of 60.00 on the check #1234 of 10/02/2026, 1,000.00 gross.
    void SetUp() override {
        // Has to come first: the statements below use the connection and the ids that the base
        // fixture provides.
        CorrectionsDb::SetUp();
        // These settings show up in the letters: the name as the signature, the phone and reply
        // address in the contact sentence, and the biweekly frequency in the first date a
        // deduction can be taken.
        conn_.execute("UPDATE companies SET name='Acme Tool', phone='555-0100', "
                      "email_reply_to='payroll@example.com', pay_frequency='biweekly' WHERE "
                      "id=?",
                      {co});
        const auto r = run("2026-10-02");
        // The gross of 1,000.00 is what the notice takes its example from: 15% of it is $150.00.
        line = exec("INSERT INTO pay_lines (run_id, employee_id, gross) VALUES (?, ?, 1000)",
                    {r, emp});
        corr = exec("INSERT INTO pay_corrections (company_id, employee_id, line_id, orig_run_id, "
                    "orig_pay_date, check_label, kind, reason, diff, amount) VALUES (?, ?, ?, ?, "
                    "'2026-10-02', 'check #1234 (10/02/2026)', 'over', 'Overtime typed twice', "
                    "'{\"hours\": {\"ot\": -2}}', 60)",
                    {co, emp, line, r});
        oid = exec("INSERT INTO overpayments (correction_id, company_id, employee_id, amount, "
                   "orig_pay_date, deadline) VALUES (?, ?, ?, 60, '2026-10-02', '2027-04-02')",
                   {corr, co, emp});
    }
    // Reads the row afresh on every call, so a test can change it with an UPDATE and get the new
    // state from the next op(). The result is dereferenced unchecked, so oid must name an existing
    // row.
    c::Overpayment op() { return *c::overpayment(conn_, oid); }
    std::int64_t line = 0, corr = 0, oid = 0;
};

TEST_F(Letters, TheNoticeInItsWords) {
    // Mailed on Thursday 10/15 with 3 business days: received Tuesday 10/20; biweekly, so
    // deductions from a paycheck after 11/03.
    const auto paras =
        lt::notice_paragraphs(conn_, company(), op(), "mail", tw::dates::parse_date("2026-10-15"));
    // Fatal, since the indexes up to 6 used below would otherwise run past the end of the list.
    ASSERT_EQ(paras.size(), 7u);
    EXPECT_EQ(paras[0], "Dear Pat,");
    EXPECT_EQ(paras[1], "Your paycheck of 10/02/2026 (check #1234) paid you $60.00 more than it "
                        "should have: \u22122 overtime h. Why: Overtime typed twice.");
    EXPECT_EQ(paras[2],
              "Under Michigan law (MCL 408.477(4)) we will take this amount back from your "
              "future paychecks. Each deduction is at most 15% of that paycheck's gross pay "
              "($150.00 on a $1,000.00 paycheck like the one of 10/02/2026), never so much that "
              "your pay for the hours you work falls below minimum wage, and only after every "
              "other deduction and tax. It shows on your pay stub as \"Overpayment repayment\".");
    // Pay dates follow every 14 days from 10/02: 10/16, 10/30, 11/13. Received 10/20 plus 14 days
    // is 11/03, so 10/30 is too early and 11/13 is the first that qualifies.
    EXPECT_EQ(paras[3], "The first deduction can be taken from the paycheck dated 11/13/2026, at "
                        "least one full pay period after you receive this notice. Deductions can "
                        "only be taken until 04/02/2027 (6 months after the overpaid check); after "
                        "that, only with your written consent. You may also repay it yourself at "
                        "any time.");
    EXPECT_EQ(paras[4], "If you think this is wrong or have questions, please contact payroll "
                        "(555-0100 or payroll@example.com) before then. If you dispute it, "
                        "nothing more is taken until we have looked at it with you.");
    EXPECT_EQ(paras[6], "Acme Tool");
    // A notice already recorded keeps its own dates.
    conn_.execute("UPDATE overpayments SET notice_received='2026-10-16' WHERE id=?", {oid});
    // 10/16 plus 14 days is 10/30, and the paycheck has to be later than that, so it is again
    // 11/13. The day passed in, 12/01, lies after 11/13, so this result can only come from the
    // recorded day.
    const auto recorded =
        lt::notice_paragraphs(conn_, company(), op(), "hand", tw::dates::parse_date("2026-12-01"));
    EXPECT_NE(recorded[3].find("dated 11/13/2026"), std::string::npos); // from 10/30 on
}

TEST_F(Letters, TheDecisionLetters) {
    conn_.execute("UPDATE overpayments SET decision='cancel' WHERE id=?", {oid});
    auto paras = lt::decision_paragraphs(conn_, company(), op(), "cancel",
                                         tw::dates::parse_date("2026-11-20"));
    // Compares the whole list, so an extra, missing or reordered paragraph fails as well as a
    // changed word.
    EXPECT_EQ(paras,
              (std::vector<std::string>{
                  "Dear Pat,",
                  "We looked again at the overpayment of $60.00 on your paycheck of "
                  "10/02/2026 (check #1234) that we wrote to you about. You were right: "
                  "there was no overpayment, and we have cancelled it.",
                  "If you have questions, please contact payroll.", "Sincerely,", "Acme Tool"}));
    // Puts the decision back to undecided on the same row before the other letter is written. The
    // reason is stored without a full stop; the letter supplies it after "38 hours".
    conn_.execute("UPDATE overpayments SET decision='', decision_reason='The timecard shows "
                  "38 hours' WHERE id=?",
                  {oid});
    paras = lt::decision_paragraphs(conn_, company(), op(), "stands",
                                    tw::dates::parse_date("2026-11-20"));
    ASSERT_EQ(paras.size(), 6u);
    EXPECT_EQ(paras[1], "We looked again at the overpayment of $60.00 on your paycheck of "
                        "10/02/2026 (check #1234), as you asked. The overpayment stands: The "
                        "timecard shows 38 hours.");
    // No repayment has been recorded, so the full $60.00 is still left.
    EXPECT_NE(paras[2].find("only until 04/02/2027 unless you agree in writing to more time. "
                            "$60.00 is left to repay."),
              std::string::npos);
    // A hand notice is two pages with their copy notes.
    const auto pdf =
        lt::notice_pdf(conn_, company(), op(), "hand", tw::dates::parse_date("2026-10-15"));
    // Most texts occur on both pages and keep their first place in this map. The two copy notes
    // differ, so finding both shows that both pages were made.
    const auto at = placed(pdf);
    EXPECT_TRUE(at.count("Copy 1 of 2: for the employee"));
    EXPECT_TRUE(at.count("Copy 2 of 2: sign and give back to payroll"));
}

// A check of 12/18/2026 overpaid 73.00, noticed by hand on Monday 12/21: deductions could start
// only after 01/04/2027 (biweekly), from the paycheck of 01/15/2027 at the earliest, and 2027
// pay can't take back 2026 wages. The notice says only the employee can repay it, and so does a
// decision that it stands.
TEST_F(Letters, ADecemberNoticeAsksTheEmployeeToRepay) {
    // A second overpayment beside the one from SetUp, with its own run, line and correction, so
    // oid and op() still refer to the October one.
    const auto r = run("2026-12-18");
    const auto dec_line =
        exec("INSERT INTO pay_lines (run_id, employee_id, gross) VALUES (?, ?, 1000)", {r, emp});
    const auto dec_corr =
        exec("INSERT INTO pay_corrections (company_id, employee_id, line_id, orig_run_id, "
             "orig_pay_date, check_label, kind, reason, diff, amount) VALUES (?, ?, ?, ?, "
             "'2026-12-18', 'check #1300 (12/18/2026)', 'over', 'Overtime typed twice', "
             "'{\"hours\": {\"ot\": -2}}', 73)",
             {co, emp, dec_line, r});
    // The deadline of 06/18/2027 is still open on 01/15/2027, so it is the change of year and not
    // the deadline that rules out a deduction.
    const auto dec_op = exec("INSERT INTO overpayments (correction_id, company_id, employee_id, "
                             "amount, orig_pay_date, deadline) VALUES (?, ?, ?, 73, "
                             "'2026-12-18', '2027-06-18')",
                             {dec_corr, co, emp});
    // Looks the row up again at each call, so the decision letter further down sees the notice
    // dates written in between.
    const auto december = [&] { return *c::overpayment(conn_, dec_op); };
    const auto paras = lt::notice_paragraphs(conn_, company(), december(), "hand",
                                             tw::dates::parse_date("2026-12-21"));
    ASSERT_EQ(paras.size(), 7u);
    // The pay dates after 12/18 are 01/01 and 01/15. The first lies before 01/04, so 01/15/2027 is
    // the one named.
    EXPECT_EQ(paras[2], "Under Michigan law (MCL 408.477(4)) an overpayment can be taken back only "
                        "from a paycheck at least one full pay period after you receive this "
                        "notice. The first such paycheck is the one dated 01/15/2027, and wages "
                        "of 2026 can't be taken back from pay of 2027, so nothing will be taken "
                        "from your paychecks.");
    EXPECT_EQ(paras[3], "The overpayment can only be repaid by you: please repay the $73.00 to "
                        "payroll.");
    // Goes through the whole letter, so the usual sentence about a first deduction can't slip in
    // beside the one that says there will be none.
    for (const auto& p : paras)
        EXPECT_EQ(p.find("first deduction"), std::string::npos) << p;

    // decision_paragraphs is given neither the method nor the day of the notice, so both have to
    // be on the row before it is called.
    conn_.execute("UPDATE overpayments SET notice_method='hand', notice_given='2026-12-21', "
                  "notice_received='2026-12-21', decision_reason='The timecard shows 38 hours' "
                  "WHERE id=?",
                  {dec_op});
    const auto stands = lt::decision_paragraphs(conn_, company(), december(), "stands",
                                                tw::dates::parse_date("2026-12-28"));
    ASSERT_EQ(stands.size(), 6u);
    // Still $73.00, as nothing has been repaid. The year limit takes the place of the "only until"
    // sentence used when deductions are still possible.
    EXPECT_EQ(stands[2], "No paycheck of 2026 is left to take it from, and wages of 2026 can't be "
                         "taken back from pay of a later year, so it can only be repaid by you. "
                         "$73.00 is left to repay.");
}

} // namespace

// Pay stubs and checks: golden files of what each PDF draws, the amount in words, and the
// payroll documents read from the database (marks, print counts, the old-program refusal).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/errors.hpp"
#include "core/money.hpp"
#include "engine/base/vocabulary.hpp"
#include "output/checks/checks_pdf.hpp"
#include "output/payroll/documents.hpp"
#include "output/pdf/marks.hpp"
#include "output/stubs/stubs_pdf.hpp"
#include "stub_samples.hpp"
#include "support/golden.hpp"
#include "support/pdf_overlaps.hpp"
#include "support/pdf_text.hpp"
#include "support/test_db.hpp"

namespace tw {
namespace {

using tw::testing::expect_golden;
using tw::testing::slurp;

using testing::drawn_text;

using json = nlohmann::json;

// Searches the text extracted from the PDF, not its bytes. The match is a plain substring, so a
// short figure could also be found inside a longer one; callers put "\n" on both sides where a
// whole drawn piece is meant, since drawn_text ends each piece with a line break.
bool draws(const std::string& pdf, const std::string& text) {
    return drawn_text(pdf).find(text) != std::string::npos;
}

// The input must have a "stubs" key: on a const json, operator[] cannot add a missing key, and
// reading one that is absent is undefined. The order of the list is kept, and it is the order the
// stubs are drawn in.
std::vector<stubs::StubData> stubs_of(const json& in) {
    std::vector<stubs::StubData> out;
    for (const auto& s : in["stubs"])
        out.push_back(testing::stub_from_json(s));
    return out;
}

// The stub of the golden stubs input for that employee's name.
stubs::StubData stub_named(const std::string& name) {
    // Read and parsed again on each call, so every caller gets a fresh stub that it may change.
    // The name must match first name, one space, last name exactly; the first match wins.
    const json in = json::parse(slurp(TW_TEST_DATA_DIR "/stubs/draft-mark-on-every-stub.json"));
    for (const auto& s : stubs_of(in))
        if (s.employee.first_name + " " + s.employee.last_name == name)
            return s;
    // A non-fatal failure: the test goes on with an empty stub, so a misspelt name in a JSON input
    // shows up here first and then usually as a golden mismatch too.
    ADD_FAILURE() << "no stub of " << name;
    return {};
}

// The date style for the tests that are not about dates. With it the run's period reads
// 2026-03-02, while DateStyle::us writes 03/02/2026.
constexpr auto ISO = pdf::DateStyle::iso;

TEST(StubsPdf, TwoStubsUnderTheDraftMarkMatchTheirGoldenFile) {
    const std::string dir = TW_TEST_DATA_DIR "/stubs/";
    const json in = json::parse(slurp(dir + "draft-mark-on-every-stub.json"));
    const auto list = stubs_of(in);
    // Rendered twice from the same input and compared byte for byte; a creation time or random id
    // written into the PDF could make the two differ.
    const std::string pdf = stubs::stubs_pdf(list, in["demo"], in["draft"], pdf::DateStyle::us);
    EXPECT_EQ(pdf, stubs::stubs_pdf(list, in["demo"], in["draft"], pdf::DateStyle::us))
        << "no dates in the file";
    // The golden file holds only the drawn text, so it says nothing about positions. The overlap
    // check beside it covers the layout; comparing its joined list with "" makes a failure print
    // the words that collide.
    expect_golden(drawn_text(pdf), dir + "draft-mark-on-every-stub.txt");
    EXPECT_EQ(testing::joined(testing::overlapping_words(pdf, "draft-mark-on-every-stub")), "");
    // An empty list still gives a document with one sentence. Both marks are switched on here, yet
    // the text must equal that sentence exactly, so neither mark is drawn on it.
    EXPECT_EQ(drawn_text(stubs::stubs_pdf({}, true, true, ISO)), "No pay stubs.\n");
}

// Three stubs: two on the first page in the slots 0.5 and 5.75 inches down, the dashed cut line
// between them, the third alone on the second page; the wholly deposited one says so above it.
TEST(StubsPdf, TwoStubsAPageInTheirSlotsWithTheCutLineBetween) {
    // With nothing left on a check and the amount moved to dd_amount, this stub is the one that
    // must get the advice heading. Its different name does not matter to the position checks
    // below, which go by the employee number.
    auto deposited = testing::sample_stub();
    deposited.employee.first_name = "Dana";
    deposited.employee.last_name = "Reyes";
    deposited.line.check_amount = 0.0;
    deposited.line.dd_amount = 1000.25;
    const std::string pdf =
        stubs::stubs_pdf({testing::sample_stub(), deposited, testing::sample_stub()}, false, false,
                         pdf::DateStyle::us);
    // Heights here are PDF points counted up from the bottom of a page 792 high. The first slot's
    // top is 792 - 0.5 x 72 = 756, giving 742 for the title and 716 for the employee line; the
    // second's is 792 - 5.75 x 72 = 378, giving 364 and 338. The third stub repeats the first pair
    // because it starts a new page.
    std::vector<double> titles, names;
    for (const auto& p : testing::placed_texts(pdf)) {
        if (p.text == "EARNINGS STATEMENT")
            titles.push_back(p.y);
        // The number ends the employee line, so the suffix finds it whatever the name in front,
        // for the sample employee and for Dana Reyes alike.
        if (p.text.ends_with("   #1001")) {
            names.push_back(p.y);
            EXPECT_NEAR(p.x, 36.0, 0.01) << p.text;
        }
    }
    // each stub's title 14 points and its employee line 40 points under its box's top
    EXPECT_EQ(titles, (std::vector<double>{742.0, 364.0, 742.0}));
    EXPECT_EQ(names, (std::vector<double>{716.0, 338.0, 716.0}));
    int pages = 0;
    // A second reading of the same PDF, by words with their boxes and a page number counted from
    // 1. It supplies what placed_texts is not asked for above: right edges and the page a word is
    // on.
    for (const auto& w : testing::pdf_words(pdf, "stub-slots")) {
        pages = std::max(pages, w.page);
        if (w.text == "STATEMENT") { // right-aligned at the box's right edge, 36 + 540
            EXPECT_NEAR(w.x_max, 576.0, 0.5);
        }
        // Heights of these boxes run down from the top of the page, the opposite of placed_texts.
        // The second slot's top is therefore 792 - 378 = 414, and the heading's lower edge is
        // expected about 4 points above it, near 410.
        if (w.text == "ADVICE") {
            EXPECT_EQ(w.page, 1);
            EXPECT_NEAR(w.y_max, 792.0 - 378.0 - 4.0, 8.0) << "over the second slot";
        }
    }
    EXPECT_EQ(pages, 2);
    // Counts the dash pattern in the raw bytes, which works only while page content is written
    // uncompressed. Two stubs share the first page and need a cut between them; the third is alone
    // on its page, so a second pattern would mean a line drawn there as well.
    std::size_t dashes = 0;
    for (auto at = pdf.find("[2 3 ] 0 d"); at != std::string::npos;
         at = pdf.find("[2 3 ] 0 d", at + 1))
        ++dashes;
    EXPECT_EQ(dashes, 1u) << "one cut line, on the full page";
    // The start of the line in PDF operators, x before y: 396 is half of the page height of 792.
    EXPECT_NE(pdf.find("21.6 396 m"), std::string::npos) << "across the middle of the page";
    const std::string text = drawn_text(pdf);
    EXPECT_EQ(text.find("DIRECT DEPOSIT ADVICE - NON-NEGOTIABLE"),
              text.find("DIRECT DEPOSIT ADVICE - NON-NEGOTIABLE", 1))
        << "only over the deposited stub";
    EXPECT_NE(text.find("Period 03/02/2026 to 03/08/2026   Pay date 03/13/2026"), std::string::npos)
        << text;
}

// Draws stubs taken straight from JSON, with no database. TheTimeBankIsOnTheStubsOfThePaycheck
// below covers the same lines when they are read from a stored pay line.
TEST(StubsPdf, TimeBankPutInPaidOutAndHeldMatchTheirGoldenFile) {
    const std::string dir = TW_TEST_DATA_DIR "/stubs/";
    const json in = json::parse(slurp(dir + "time-bank-put-in-paid-out-and-held.json"));
    const std::string pdf = stubs::stubs_pdf(stubs_of(in), in["demo"], in["draft"], ISO);
    expect_golden(drawn_text(pdf), dir + "time-bank-put-in-paid-out-and-held.txt");
    EXPECT_EQ(testing::joined(testing::overlapping_words(pdf, "time-bank")), "");
}

TEST(ChecksPdf, ACheckThenAnAdviceMatchTheirGoldenFile) {
    const std::string dir = TW_TEST_DATA_DIR "/checks/";
    const json in = json::parse(slurp(dir + "check-then-advice.json"));
    // Filled by position, so the JSON values must stand in the order of the struct's members; each
    // converts from json to the member's type. The "stub" value is an employee's name, looked up
    // in the stubs input by stub_named.
    std::vector<checks::Check> list;
    for (const auto& c : in["checks"])
        list.push_back({c["number"],
                        c["date"],
                        c["payee"],
                        c["memo"],
                        c["amount"],
                        stub_named(c["stub"]),
                        {}});
    // Advices are filled the same way but carry no number and no memo.
    std::vector<checks::Advice> advices;
    for (const auto& a : in["advices"])
        advices.push_back({a["date"], a["payee"], a["amount"], stub_named(a["stub"]), {}});
    checks::Stock paper;
    paper.name = in["company"];
    const std::string pdf = checks::checks_pdf(paper, list, advices, in["empty"], false, ISO);
    expect_golden(drawn_text(pdf), dir + "check-then-advice.txt");
    EXPECT_EQ(testing::joined(testing::overlapping_words(pdf, "check-then-advice")), "");
}

TEST(StubsPdf, LatinLettersOfNamesArePrintedOtherCharactersMarked) {
    auto s = testing::sample_stub();
    s.company.name = "Caf\u00e9 Ren\u00e9e";
    s.employee.first_name = "\u00c9lise";
    s.employee.last_name = "M\u00fcller \u4e2d";
    // Without a number the employee line ends right after the name, which lets the check below
    // demand a line break straight after the "?".
    s.employee.employee_number.clear();
    const std::string text = drawn_text(stubs::stubs_pdf({s}, false, false, ISO));
    // The literal is split because a hex escape takes every hex digit that follows: "\xe9e" would
    // be read as one escape, swallowing the final e of the name.
    EXPECT_NE(text.find("Caf\xe9"
                        " Ren\xe9"
                        "e\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\xc9"
                        "lise M\xfc"
                        "ller ?\n"),
              std::string::npos)
        << text;
}

TEST(SlipPdf, RecordedChecksAndOnesNotYetWrittenMatchTheirGoldenFile) {
    const std::string dir = TW_TEST_DATA_DIR "/checks/";
    const json in = json::parse(slurp(dir + "slip-recorded-and-not-yet.json"));
    const auto& r = in["run"];
    const checks::SlipRun run{r["id"], r["period_start"], r["period_end"], r["pay_date"],
                              r["status"]};
    std::vector<checks::SlipEntry> entries;
    // Each entry starts from a named golden stub and replaces only the fields it gives: value()
    // returns the stub's own figure when the key is absent. The keys read with [] have no such
    // fallback and must be in every entry.
    for (const auto& e : in["entries"]) {
        auto stub = stub_named(e["stub"]);
        stub.employee.first_name = e.value("first_name", stub.employee.first_name);
        stub.employee.last_name = e.value("last_name", stub.employee.last_name);
        stub.line.check_amount = e.value("check_amount", stub.line.check_amount);
        // An entry whose check is not yet written may leave out its number and gets 0. The
        // explicit int64 matters because value() returns the type of its default, and a plain 0
        // would read the number as an int.
        entries.push_back({stub, e["recorded"], e.value("check_number", std::int64_t{0}),
                           e["issue_date"], e["memo"]});
    }
    const std::string pdf = checks::slip_pdf(in["company"], run, entries, false, ISO);
    expect_golden(drawn_text(pdf), dir + "slip-recorded-and-not-yet.txt");
    EXPECT_EQ(testing::joined(testing::overlapping_words(pdf, "slip")), "");
}

TEST(AmountWords, TheAmountLineOfACheck) {
    // The cases cover what the wording must get right: dollars of zero are spelled out, cents have
    // two digits (07, not 7), tens and units are hyphenated, and an empty group is left out, so
    // 2,000,015 goes from million straight to fifteen.
    const std::vector<std::pair<double, std::string>> cases = {
        {1000.25, "One Thousand and 25/100 Dollars"},
        {0.07, "Zero and 07/100 Dollars"},
        {19.99, "Nineteen and 99/100 Dollars"},
        {100.0, "One Hundred and 00/100 Dollars"},
        {776.0, "Seven Hundred Seventy-Six and 00/100 Dollars"},
        {1234567.89, "One Million Two Hundred Thirty-Four Thousand Five Hundred Sixty-Seven and "
                     "89/100 Dollars"},
        {2000015.1, "Two Million Fifteen and 10/100 Dollars"},
        // the figure of 1.005 reads $1.01 (cents half up on its text), and so do the words,
        // though 1.005 x 100 is 100.49999... in binary
        {1.005, "One and 01/100 Dollars"},
        {2.675, "Two and 68/100 Dollars"},
    };
    for (const auto& [amount, words] : cases)
        EXPECT_EQ(checks::amount_words(amount), words) << amount;
    // The figures must round as the words do, or a check would state two amounts. In binary 2.675
    // lies just below the tie, so rounding that value would give 2.67; both go by the decimal text
    // and give 2.68.
    EXPECT_EQ(tw::money::grouped(1.005), "1.01");
    EXPECT_EQ(tw::money::grouped(2.675), "2.68");
}

// Up to the largest amount a check's MICR amount field carries, written out in full; beyond it
// (or for an amount that is no number) there are no words, and the check is refused.
TEST(AmountWords, WrittenInFullUpToTheLargestCheckAndRefusedBeyond) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.01, "Zero and 01/100 Dollars"},
        {1000000.0, "One Million and 00/100 Dollars"},
        {99999999.99, "Ninety-Nine Million Nine Hundred Ninety-Nine Thousand Nine Hundred "
                      "Ninety-Nine and 99/100 Dollars"},
        {10000001.0, "Ten Million One and 00/100 Dollars"},
        {19999999.5, "Nineteen Million Nine Hundred Ninety-Nine Thousand Nine Hundred "
                     "Ninety-Nine and 50/100 Dollars"},
        {-250.75, "Two Hundred Fifty and 75/100 Dollars"},
    };
    // The sign does not reach the words: -250.75 reads like 250.75, so whoever passes an amount
    // must have dealt with its sign already.
    for (const auto& [amount, words] : cases)
        EXPECT_EQ(checks::amount_words(amount), words) << amount;
    // 100,000,000.00 is the first amount past the limit: in cents it needs eleven digits, where
    // 99,999,999.99 needs ten. Infinities and NaN must end in the same UserError, not in a
    // conversion to an integer, which C++ leaves undefined for them.
    for (const double beyond :
         {100000000.0, 1999999999999.0, 9e16, 1e300, HUGE_VAL, -HUGE_VAL, std::nan("")})
        EXPECT_THROW(checks::amount_words(beyond), tw::UserError) << beyond;
}

// Each test starts with a new draft payroll of two employees: Zed, paid 776 by check, and Amy,
// paid 698.24 by direct deposit. One run thus holds a check and an advice. Tests then move the
// run's status and add check rows themselves.
class RunDocuments : public testing::EncryptedDb {
protected:
    std::int64_t company_ = 0, run_ = 0, zed_line_ = 0, amy_line_ = 0;
    // Reads the row anew on each call, so a test that updates companies must call this after the
    // update to pass the new settings on. The row must exist, as the result is dereferenced
    // unchecked.
    db::Row company() { return *conn_.query_one("SELECT * FROM companies WHERE id=?", {company_}); }
    // The id is read straight after the insert, because another insert on the same connection
    // would replace it.
    std::int64_t add(const std::string& sql, const db::Params& p) {
        conn_.execute(sql, p);
        auto id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    void SetUp() override {
        EncryptedDb::SetUp();
        company_ = add("INSERT INTO companies (name) VALUES ('Maple Street Bakery')", {});
        run_ = add("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                   "status) VALUES (?, '2026-03-02', '2026-03-08', '2026-03-13', 'draft')",
                   {company_});
        const auto zed = add("INSERT INTO employees (company_id, first_name, last_name) VALUES "
                             "(?, 'Zed', 'Young')",
                             {company_});
        const auto amy = add("INSERT INTO employees (company_id, first_name, last_name) VALUES "
                             "(?, 'Amy', 'Baker')",
                             {company_});
        zed_line_ = add("INSERT INTO pay_lines (run_id, employee_id, gross, net, check_amount) "
                        "VALUES (?, ?, 1000, 776, 776)",
                        {run_, zed});
        amy_line_ = add("INSERT INTO pay_lines (run_id, employee_id, gross, net, dd_amount) "
                        "VALUES (?, ?, 850.55, 698.24, 698.24)",
                        {run_, amy});
    }
    // Writes the column directly and does nothing else: making a run final here creates no check,
    // so tests that need one call issue() as well.
    std::string status(const std::string& s) {
        conn_.execute("UPDATE payroll_runs SET status=? WHERE id=?", {s, run_});
        conn_.commit();
        return s;
    }
    // The check is for Zed's line, with his amount and payee. employee_id is 0, neither employee's
    // id, so line_id is what ties the check to the paycheck.
    std::int64_t issue(std::int64_t number, const std::string& state = "issued") {
        return add("INSERT INTO checks (company_id, run_id, line_id, employee_id, check_number, "
                   "amount, payee, issue_date, memo, status) VALUES (?, ?, ?, 0, ?, 776, 'Zed "
                   "Young', '2026-03-13', 'March wages', ?)",
                   {company_, run_, zed_line_, number, state});
    }
    std::int64_t prints(std::int64_t check) {
        return conn_.query_one("SELECT print_count FROM checks WHERE id=?", {check})
            ->integer("print_count");
    }
};

TEST_F(RunDocuments, TheDraftMarkComesOffWhenFinalAndBackWhenVoid) {
    // Void counts like draft: both carry the mark. The names are looked for in each status too, so
    // a document that came out empty could not pass for an unmarked one.
    for (const auto& [state, marked] : std::vector<std::pair<std::string, bool>>{
             {"draft", true}, {"final", false}, {"void", true}}) {
        status(state);
        const auto now = services::run_stubs_pdf(conn_, company(), run_, std::nullopt, ISO);
        EXPECT_EQ(draws(now, "DRAFT - NOT FINAL"), marked) << state;
        EXPECT_TRUE(draws(now, "Zed Young") && draws(now, "Amy Baker")) << state;
    }
    // A line id narrows the document to that one stub. An id that is not in the run is no error
    // and gives the empty document's sentence.
    const auto one = services::run_stubs_pdf(conn_, company(), run_, amy_line_, ISO);
    EXPECT_TRUE(draws(one, "Amy Baker"));
    EXPECT_FALSE(draws(one, "Zed Young"));
    EXPECT_TRUE(
        draws(services::run_stubs_pdf(conn_, company(), run_, 999999, ISO), "No pay stubs."));
}

TEST_F(RunDocuments, TheDemoCompanysDocumentsAreMarkedInEveryStatus) {
    conn_.execute("UPDATE companies SET is_demo=1 WHERE id=?", {company_});
    conn_.commit();
    status("final");
    issue(1207);
    // Taken after is_demo was set, since the row is a copy that would not follow a later update.
    const auto co = company();
    EXPECT_TRUE(draws(services::run_stubs_pdf(conn_, co, run_, std::nullopt, ISO), pdf::DEMO_MARK));
    EXPECT_TRUE(
        draws(services::run_checks_pdf(conn_, co, run_, true, std::nullopt, ISO), pdf::DEMO_MARK));
    EXPECT_TRUE(draws(services::checkwriting_slip(conn_, co, run_, ISO), pdf::DEMO_MARK));
    // The two marks are separate: a final payroll of a demo company carries the demo mark without
    // the draft one.
    EXPECT_FALSE(
        draws(services::run_stubs_pdf(conn_, co, run_, std::nullopt, ISO), "DRAFT - NOT FINAL"));
}

TEST_F(RunDocuments, EveryOpeningOfTheChecksCountsAsAPrint) {
    status("final");
    const auto first = issue(1207);
    const auto torn = issue(1206, "void");
    for (int i = 0; i < 2; ++i) {
        // Rendering the checks also writes to the database, raising print_count of each check
        // drawn. The flag true asks for the direct deposit advices as well.
        const auto pdf = services::run_checks_pdf(conn_, company(), run_, true, std::nullopt, ISO);
        EXPECT_TRUE(draws(pdf, "\n1207\n"));
        EXPECT_TRUE(draws(pdf, checks::words_line(776.0)));
        // \x97 is the long dash in the single-byte Windows encoding that the extracted text uses.
        EXPECT_TRUE(draws(pdf, "NON-NEGOTIABLE \x97 THIS IS NOT A CHECK"));
        EXPECT_TRUE(draws(pdf, "DIRECT DEPOSIT ADVICE"));
        EXPECT_FALSE(draws(pdf, "\n1206\n"));
    }
    EXPECT_EQ(prints(first), 2);
    EXPECT_EQ(prints(torn), 0);

    // chosen ids: only those issued checks of this payroll, and no advices
    const auto chosen = services::run_checks_pdf(conn_, company(), run_, false,
                                                 std::vector<std::int64_t>{first}, ISO);
    EXPECT_FALSE(draws(chosen, "NON-NEGOTIABLE"));
    EXPECT_EQ(prints(first), 3);
    // A void check and an unknown id are passed over without an error. Nothing is drawn, so
    // nothing is counted either.
    const auto none = services::run_checks_pdf(conn_, company(), run_, false,
                                               std::vector<std::int64_t>{torn, 424242}, ISO);
    EXPECT_TRUE(draws(none, "No checks."));
    EXPECT_EQ(prints(torn), 0);

    // Preprinted stock, with the only issued check now void: Amy's advice is still asked for, but
    // it is not drawn on check paper, and the sentence sends the user to the stubs instead.
    conn_.execute("UPDATE companies SET check_preprinted=1 WHERE id=?", {company_});
    conn_.execute("UPDATE checks SET status='void' WHERE id=?", {first});
    conn_.commit();
    EXPECT_TRUE(draws(services::run_checks_pdf(conn_, company(), run_, true, std::nullopt, ISO),
                      "No checks. Direct deposit advices print on plain paper: use Pay stubs "
                      "(PDF)."));
}

TEST_F(RunDocuments, TheSlipShowsTheRecordedCheckOrThePeriod) {
    // No check row exists yet, so the amount comes from the pay line and the period stands in
    // place of a check's details. Once a check is issued, its number and memo must appear.
    const auto draft = services::checkwriting_slip(conn_, company(), run_, ISO);
    EXPECT_TRUE(draws(draft, "Payroll 2026-03-02 to 2026-03-08"));
    EXPECT_TRUE(draws(draft, "776.00"));
    EXPECT_TRUE(draws(draft, "DRAFT - NOT FINAL"));
    status("final");
    issue(1207);
    const auto done = services::checkwriting_slip(conn_, company(), run_, ISO);
    EXPECT_TRUE(draws(done, "1207"));
    EXPECT_TRUE(draws(done, "March wages"));
    EXPECT_FALSE(draws(done, "DRAFT - NOT FINAL"));
}

// A paycheck's time bank on its stub and on the check's stub: the deposit with the deductions
// (as the line's detail lists it), the payout among the adjustments to net pay, and what the bank
// holds afterwards.
TEST_F(RunDocuments, TheTimeBankIsOnTheStubsOfThePaycheck) {
    // The amounts are set twice because the stub takes them from two places: the columns of the
    // pay line and the detail JSON, which lists the deduction. The raw string needs its delimiter
    // j, as the name "Time bank (after tax)" contains the )" that would end a plain one.
    conn_.execute(
        "UPDATE pay_lines SET tb_in=50, tb_out=148, detail=? WHERE id=?",
        {R"j({"time_bank": {"in": 50.0, "out": 148.0, "after": 412.5, "after_hours": 25.5},
                        "deductions": [{"name": "Time bank (after tax)", "type": "time_bank",
                                        "amount": 50.0, "wanted": 50.0}]})j",
         zed_line_});
    conn_.commit();
    status("final");
    issue(1207);
    const std::string held = "Time bank (after tax, held for you): $412.50 (about 25.5 hours)";
    // The line breaks belong to the match: the label and both of its figures must be drawn
    // directly after one another.
    const std::string paid_out = "Plus time bank paid out (taxed before)\n148.00\n148.00\n";
    const auto stubs = drawn_text(services::run_stubs_pdf(conn_, company(), run_, zed_line_, ISO));
    EXPECT_NE(stubs.find("Time bank (after tax)\n50.00\n50.00\n"), std::string::npos) << stubs;
    EXPECT_NE(stubs.find(paid_out), std::string::npos) << stubs;
    EXPECT_NE(stubs.find(held), std::string::npos) << stubs;
    const auto checks =
        drawn_text(services::run_checks_pdf(conn_, company(), run_, true, std::nullopt, ISO));
    EXPECT_NE(checks.find(paid_out), std::string::npos) << checks;
    EXPECT_NE(checks.find(held), std::string::npos) << checks;
    // Amy's line moved nothing through the bank
    const auto amy = drawn_text(services::run_stubs_pdf(conn_, company(), run_, amy_line_, ISO));
    EXPECT_EQ(amy.find("Time bank"), std::string::npos) << amy;
}

// The run is made final and given an issued check first, so the only thing left to refuse it for
// is its run_type.
TEST_F(RunDocuments, OldProgramPayrollsAreNotPrintedAsChecks) {
    status("final");
    const auto check = issue(1207);
    conn_.execute("UPDATE payroll_runs SET run_type='imported' WHERE id=?", {run_});
    conn_.commit();
    for (int which = 0; which < 2; ++which) {
        try {
            if (which == 0)
                services::run_checks_pdf(conn_, company(), run_, true, std::nullopt, ISO);
            else
                services::checkwriting_slip(conn_, company(), run_, ISO);
            // Reached only when the call did not throw. The try block is used instead of
            // EXPECT_THROW because the message is compared too.
            ADD_FAILURE() << "printed " << which;
        } catch (const UserError& e) {
            EXPECT_EQ(e.what(), engine::IMPORTED_NO);
        }
    }
    // The refusal must come before the counting, or a check that was never printed would show a
    // print.
    EXPECT_EQ(prints(check), 0);
    // the stubs of such a payroll still print
    EXPECT_TRUE(
        draws(services::run_stubs_pdf(conn_, company(), run_, std::nullopt, ISO), "Zed Young"));
}

} // namespace
} // namespace tw

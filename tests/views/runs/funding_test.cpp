// The payroll page's funding part and its pages (printed and handwritten funding checks, voiding
// with a reason) through the real app, and the pay-stub e-mail log's latest attempt per employee.
#include "support/real_app.hpp"

#include "store/fieldcrypt.hpp"
#include "views/runs/funding.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>; // (message, category)

// E-mail log rows, newest first as the page selects them: (id, employee, status, first, last).
db::Rows
log_rows(const std::vector<std::tuple<int, int, std::string, std::string, std::string>>& rows) {
    // Joins one SELECT of bound values per row and runs it on a database in memory, so the tests
    // get real db::Rows without any table. An empty list has no statement to run and gives no
    // rows.
    auto c = db::connect(":memory:");
    std::string sql;
    db::Params params;
    for (const auto& [id, emp, status, first, last] : rows) {
        sql += std::string(sql.empty() ? "" : " UNION ALL ") +
               "SELECT ? AS id, ? AS employee_id, ? AS status, ? AS first_name, ? AS last_name";
        // The five values go in the order of the five placeholders; changing one side without the
        // other would put values under the wrong names.
        params.insert(params.end(), {std::int64_t(id), std::int64_t(emp), status, first, last});
    }
    return sql.empty() ? db::Rows{} : c.query(sql + " ORDER BY id DESC", params);
}

// Keeps the order of the rows, so comparing the ids checks the sorting as well as the choice of
// rows.
std::vector<std::int64_t> ids(const db::Rows& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows)
        out.push_back(r.integer("id"));
    return out;
}

// An employee's newest attempt decides the list: "sent" goes to sent, any other status to failed.
// The resolved count adds up the older failures of employees whose newest attempt was sent.
TEST(EmailLog, LatestAttemptPerEmployeeAndTheFailuresASentOneSettled) {
    struct Case {
        const char* what;
        std::vector<std::tuple<int, int, std::string, std::string, std::string>> rows;
        std::vector<std::int64_t> failed, sent;
        std::int64_t resolved;
    };
    // In the last case attempt 4 settles attempts 1 and 2 of employee 7, so resolved is 2, while
    // employee 8's queued attempt 3 is listed as failed. In the case before it, attempt 3 is the
    // newest and failed, so attempt 1 is not counted and resolved is 0.
    const std::vector<Case> cases = {
        {"empty log", {}, {}, {}, 0},
        {"failed then sent",
         {{1, 7, "failed", "Ann", "Able"}, {2, 7, "sent", "Ann", "Able"}},
         {},
         {2},
         1},
        {"failed, sent, failed",
         {{1, 7, "failed", "Ann", "Able"},
          {2, 7, "sent", "Ann", "Able"},
          {3, 7, "failed", "Ann", "Able"}},
         {3},
         {},
         0},
        {"two failures settled, another status counts as failed",
         {{1, 7, "failed", "Ann", "Able"},
          {2, 7, "bounced", "Ann", "Able"},
          {3, 8, "queued", "Bob", "Baker"},
          {4, 7, "sent", "Ann", "Able"}},
         {3},
         {4},
         2},
    };
    for (const auto& c : cases) {
        const auto log = views::runs::email_view(log_rows(c.rows));
        EXPECT_EQ(ids(log.failed), c.failed) << c.what;
        EXPECT_EQ(ids(log.sent), c.sent) << c.what;
        EXPECT_EQ(log.resolved, c.resolved) << c.what;
    }
}

TEST(EmailLog, NameOrderFoldsCapitalsAndKeepsEqualNamesInLatestFirstOrder) {
    // The last name leads the order. Comparing plain bytes would put capitals first and give "",
    // DUPONT, Dupont, Zane, able; with the letters folded, able comes before both Duponts.
    const auto log = views::runs::email_view(log_rows({
        {1, 1, "sent", "Zed", "Zane"},
        {2, 2, "sent", "élise", "Dupont"},
        {3, 3, "sent", "", ""},
        {4, 4, "sent", "Élise", "DUPONT"},
        {5, 5, "sent", "Ann", "able"},
    }));
    // newest first is 5, 4, 3, 2, 1; "Élise DUPONT" (4) and "élise Dupont" (2) are equal names,
    // so the newer stays first; the nameless one comes before every named one
    EXPECT_EQ(ids(log.sent), (std::vector<std::int64_t>{3, 5, 4, 2, 1}));
    // These letters lie beyond ASCII, where a byte-wise tolower does not help, and no single
    // offset fits them: É to é goes up 32 code points, while Ÿ (U+0178) to ÿ (U+00FF) goes down
    // 121.
    EXPECT_EQ(views::runs::name_lower("ÉLISE Ÿ Ł Ω Ж"), "élise ÿ ł ω ж");
}

// The fixture is one finalized Acme payroll with one pay line, and its figures return throughout
// the tests: 800.00 for payday, 160.00 for taxes, 960.00 for both. Zenith is the company this
// browser may not reach. No funding settings are stored, so a test that needs them calls set.
class FundingPages : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t acme = 0, zenith = 0, run = 0;
    Browser b;

    void SetUp() override {
        acme = insert("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'weekly')");
        zenith = insert("INSERT INTO companies (name, pay_frequency) VALUES ('Zenith', 'weekly')");
        run = payroll(acme);
        const auto ann = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES "
                                "(?, 'Ann', 'Able')",
                                {acme});
        // payday 300.00 + 500.00; taxes 120.00 federal + 40.00 Michigan
        insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, dd_amount, check_amount, "
               "fit, mi_tax) VALUES (?, ?, 960, 800, 300, 500, 120, 40)",
               {run, ann});
        b = real.with_token(real.as("owner", "owner"), "token-for-the-funding-pages");
    }
    std::int64_t insert(const std::string& sql, const db::Params& params = {}) {
        return real.insert(sql, params);
    }
    // The payroll is final, since funding is refused for a draft, and it has no pay lines. SetUp
    // adds one to Acme's; Zenith's stay empty, which is enough for tests that expect a refusal.
    std::int64_t payroll(std::int64_t company) {
        return insert("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type, pay_group_id) VALUES (?, '2026-03-02', '2026-03-08', "
                      "'2026-03-13', 'final', 'regular', 0)",
                      {company});
    }
    std::string page() const { return "/payroll/" + std::to_string(run); }
    // Posts a funding form; answers where it sent the browser.
    std::string post(const std::string& path, const std::string& body) {
        auto reply = b.post(page() + path, body);
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_EQ(reply.status, 302) << path;
        const std::string l = reply.location();
        // Drops whatever stands before /payroll, so a full address and a bare path compare the
        // same. A redirect to somewhere else is returned whole, so the failing comparison shows
        // where it went.
        const auto at = l.find("/payroll");
        return at == std::string::npos ? l : l.substr(at);
    }
    // Reading takes the messages away, so a check sees those of the last post alone. Tests call it
    // bare to discard messages they do not compare.
    Flashes flashes() { return real.flashes(b); }
    // Reads the records of both companies, oldest first, so rows[0] is the first one made. A new
    // connection is opened for each call.
    db::Rows records() {
        auto c = db::connect(real.db_path);
        return c.query("SELECT * FROM funding_transfers ORDER BY id");
    }
    // The assignments are put into the statement as they are, so a caller writes them as SQL with
    // its own quotes. Acme alone is changed.
    void set(const std::string& assignments) {
        insert("UPDATE companies SET " + assignments + " WHERE id=?", {acme});
    }
};

TEST_F(FundingPages, PrintedCheckOfAComputedBasisThenAHandwrittenOneAfterTheVoid) {
    const std::string card = page() + "#cash-needed";
    // The typed amount of 5 is there to be ignored: it matters for the basis "other", while
    // payday_taxes is worked out from the pay lines.
    const std::string printed =
        post("/funding/check", "fund_check_number=4001&fund_date=2026-03-12&fund_basis="
                               "payday_taxes&fund_amount=5");
    EXPECT_EQ(flashes(), (Flashes{{"Funding check recorded. Print it on a check from your general "
                                   "account.",
                                   "success"}}));
    auto rows = records();
    ASSERT_EQ(rows.size(), 1u);
    // the check opens at once for printing
    EXPECT_EQ(printed, page() + "/funding/" + std::to_string(rows[0].integer("id")) + "/check.pdf");
    EXPECT_DOUBLE_EQ(rows[0].real("amount"), 960.00); // 800.00 payday + 160.00 taxes
    EXPECT_EQ(rows[0].text("basis"), "payday_taxes");

    auto shown = b.get(page());
    EXPECT_TRUE(has(shown.body, "id=\"cash-needed\""));
    EXPECT_TRUE(has(shown.body, "Funded by check #4001 on 03/12/2026 for $960.00"));

    // The encoded amount reads $1,234.5. Every box is filled in properly, so what refuses this
    // check is the one still active for the payroll.
    EXPECT_EQ(post("/funding/handwritten",
                   "fund_hw_number=4002&fund_hw_date=2026-03-12&fund_hw_amount=%241%2C234.5"),
              card);
    EXPECT_EQ(flashes(), (Flashes{{"Funded by check #4001 on 03/12/2026 for $960.00. Void it "
                                   "first (with a reason) to replace it.",
                                   "error"}}));

    const std::string void_path = "/funding/" + std::to_string(rows[0].integer("id")) + "/void";
    // Each plus sign is an encoded space. A reason made of blanks counts as none, and the check
    // stays active.
    EXPECT_EQ(post(void_path, "fund_void_reason=+++"), card);
    EXPECT_EQ(flashes(), (Flashes{{"Type the reason for voiding it.", "error"}}));
    post(void_path, "fund_void_reason=Wrong+amount");
    EXPECT_EQ(flashes(), (Flashes{{"Voided. You can record or make a new one.", "success"}}));
    // A second void is refused and must not replace the first reason: the page is checked at the
    // end for "voided, Wrong amount".
    post(void_path, "fund_void_reason=Again");
    EXPECT_EQ(flashes(), (Flashes{{"It is already void.", "error"}}));

    // Now that the first check is void the payroll can be funded again. Number 4002 is still free
    // because the refused attempt recorded nothing, and the spaces around it are trimmed.
    post("/funding/handwritten",
         "fund_hw_number=+4002+&fund_hw_date=2026-03-12&fund_hw_amount=%241%2C234.5");
    EXPECT_EQ(flashes(), (Flashes{{"Funding check #4002 recorded.", "success"}}));
    rows = records();
    ASSERT_EQ(rows.size(), 2u);
    // The dollar sign and the thousands comma are accepted and 1,234.5 is stored as 1234.50. A
    // handwritten check has its amount typed, so its basis is "other".
    EXPECT_DOUBLE_EQ(rows[1].real("amount"), 1234.50);
    EXPECT_EQ(rows[1].text("method"), "handwritten");
    EXPECT_EQ(rows[1].text("basis"), "other");

    // The active check and the voided one stand on the page together, so the history stays visible
    // after a replacement.
    shown = b.get(page());
    EXPECT_TRUE(has(shown.body, "Funded by check #4002 on 03/12/2026 for $1,234.50"));
    EXPECT_TRUE(has(shown.body, "Funded by check #4001 on 03/12/2026 for $960.00: voided, "
                                "Wrong amount"));
}

// A refused amount is told beside its box, saying what is wrong with what was typed, and the
// form comes back as it was typed; nothing is recorded and nothing is flashed at the top.
TEST_F(FundingPages, ARefusedBoxIsToldBesideItKeepingWhatWasTyped) {
    // the page opens at the form refused
    const std::string handwritten = page() + "#fund-handwritten";
    // Two entries are used again further down by position, refused[2] for the digits of another
    // script and refused[4] for "12,50", so new cases belong at the end. The amounts are refused
    // rather than repaired: 12,50 is not read as 1250 and 2.675 is not rounded.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"1.5E+3", "The amount must be written out in digits, like 1500.00, without an exponent."},
        {"(12.50)", "The amount must be typed without parentheses, like 12.50 or -12.50."},
        {"\u0661\u0662\u0663", "The amount must be typed with the digits 0 to 9, like 1,234.50."},
        {std::string(400, '9'), "The amount has more digits than any amount."},
        {"12,50", "The amount must be an amount in dollars and cents. A comma may only separate "
                  "thousands: type a decimal point, like 1,234.50."},
        {"2.675", "The amount must be in dollars and cents, at most two places after the point, "
                  "like 2.68."},
        {"", "Type the amount to move (more than $0.00)."},
        {"  ", "Type the amount to move (more than $0.00)."},
        {"0", "The amount must be more than $0.00."},
    };
    // The box marked refused, its sentence beside it (after the box's help).
    auto marked = [](const std::string& box, const std::string& typed) {
        // Matches the page's text exactly, order of attributes included. A box in order points to
        // its tip, while a refused one points to its error, and the closing bracket makes sure
        // nothing follows.
        return "value=\"" + escaped(typed) + "\" aria-invalid=\"true\" aria-describedby=\"err-" +
               box + "\">";
    };
    // The id is the one that the box names in aria-describedby, which is how a screen reader
    // connects the sentence with the box.
    auto beside = [](const std::string& box, const std::string& sentence) {
        return "<span class=\"field-error\" id=\"err-" + box + "\">" + escaped(sentence) +
               "</span>";
    };
    for (const auto& [typed, sentence] : refused) {
        // Shortened because one case is 400 digits long and would fill the output.
        SCOPED_TRACE(typed.substr(0, 30));
        // The number and the date are valid, so the amount is the one box that can be refused.
        EXPECT_EQ(post("/funding/handwritten", form({{"fund_hw_number", "4002"},
                                                     {"fund_hw_date", "2026-03-12"},
                                                     {"fund_hw_amount", typed}})),
                  handwritten);
        EXPECT_EQ(flashes(), Flashes{});
        EXPECT_TRUE(records().empty());
        // Loading the page uses up the kept form, so the body is held in a variable and the checks
        // that expect typed values are made on this one copy. The next load must already be plain.
        const auto shown = b.get(page()).body;
        EXPECT_TRUE(has(shown, "name=\"fund_hw_amount\" inputmode=\"decimal\" required " +
                                   marked("fund_hw_amount", typed)));
        EXPECT_TRUE(has(shown, beside("fund_hw_amount", sentence)));
        // The boxes that were in order come back filled in as well, but without the mark: they
        // still point to their tips.
        EXPECT_TRUE(has(shown, "name=\"fund_hw_number\" inputmode=\"numeric\" required "
                               "value=\"4002\" aria-describedby=\"tip-"));
        EXPECT_TRUE(has(
            shown, "name=\"fund_hw_date\" required value=\"2026-03-12\" aria-describedby=\"tip-"));
        // the other forms start as they always do
        EXPECT_TRUE(has(shown, "name=\"fund_check_number\" inputmode=\"numeric\" required "
                               "value=\"\" aria-describedby=\"tip-"));
        // shown once: the next showing has the plain form
        const auto again = b.get(page()).body;
        EXPECT_FALSE(has(again, "err-fund_hw_amount"));
        EXPECT_TRUE(has(again, "name=\"fund_hw_amount\" inputmode=\"decimal\" required value=\"\" "
                               "aria-describedby=\"tip-"));
    }

    // The printed check: every refused box beside it, "Another amount" still chosen.
    EXPECT_EQ(post("/funding/check", form({{"fund_check_number", "abc"},
                                           {"fund_date", "2026-03-12"},
                                           {"fund_basis", "other"},
                                           {"fund_amount", "12,50"}})),
              page() + "#fund-check");
    EXPECT_EQ(flashes(), Flashes{});
    auto shown = b.get(page()).body;
    // Two boxes are wrong in the same post and both are told, so the user need not send the form
    // again to learn of the second.
    EXPECT_TRUE(has(shown, marked("fund_check_number", "abc")));
    EXPECT_TRUE(has(shown, beside("fund_check_number",
                                  "Type the check number from your general account's "
                                  "checkbook (a whole number from 1 to 99,999,999).")));
    EXPECT_TRUE(has(shown, marked("fund_amount", "12,50")));
    EXPECT_TRUE(has(shown, beside("fund_amount", refused[4].second)));
    // The choice of basis has to survive too. If the form fell back to payday, the typed amount
    // would be ignored at the next post.
    EXPECT_TRUE(has(shown, "id=\"fund-basis-other\" name=\"fund_basis\" value=\"other\" checked"));
    EXPECT_FALSE(has(shown, "name=\"fund_basis\" value=\"payday\" checked"));

    // The transfer file's amount likewise.
    set("fund_by_file=1, ach_immediate_destination='123456780', ach_immediate_origin="
        "'9876543210', ach_company_id='9876543210', ach_odfi_routing='123456780', "
        "fund_gen_routing='987654320', fund_gen_account='4410226789', "
        "fund_pay_routing='222222226', fund_pay_account='55501234'");
    // The settings above had to be complete first. Without them the post is refused by a message
    // at the top of the page, as other tests here show, and the amount would not be reported
    // beside its box.
    EXPECT_EQ(post("/funding/file", form({{"fund_file_basis", "other"},
                                          {"fund_file_amount", "\u0661\u0662\u0663"}})),
              page() + "#fund-file");
    EXPECT_EQ(flashes(), Flashes{});
    shown = b.get(page()).body;
    EXPECT_TRUE(has(shown, marked("fund_file_amount", "\u0661\u0662\u0663")));
    EXPECT_TRUE(has(shown, beside("fund_file_amount", refused[2].second)));
    EXPECT_TRUE(has(shown, "id=\"fund-file-basis-other\" name=\"fund_file_basis\" value=\"other\" "
                           "checked"));
    EXPECT_TRUE(records().empty());

    // A check number already recorded is the number box's refusal.
    insert("INSERT INTO funding_transfers (company_id, run_id, method, check_number, issue_date, "
           "amount, status, void_reason) VALUES (?, ?, 'check', 4002, '2026-03-11', 10, 'void', "
           "'Torn')",
           {acme, run});
    // The recorded check is void, yet its number stays taken. Number 4002 could be typed freely in
    // the loop above because no record had it then.
    post("/funding/handwritten", form({{"fund_hw_number", "4002"},
                                       {"fund_hw_date", "2026-03-12"},
                                       {"fund_hw_amount", "800"}}));
    EXPECT_EQ(flashes(), Flashes{});
    EXPECT_TRUE(
        has(b.get(page()).body,
            beside("fund_hw_number", "General account check #4002 is already recorded "
                                     "(payroll #" +
                                         std::to_string(run) +
                                         ", 03/11/2026, $10.00, void). Check the number.")));

    // What isn't about a box is still said at the top: the payroll is no longer final.
    insert("UPDATE payroll_runs SET status='draft' WHERE id=?", {run});
    // The amount "x" would earn a sentence beside its box, but the payroll's status is looked at
    // first, so the message at the top is the only answer.
    post("/funding/handwritten", form({{"fund_hw_number", "4003"},
                                       {"fund_hw_date", "2026-03-12"},
                                       {"fund_hw_amount", "x"}}));
    EXPECT_EQ(flashes(), (Flashes{{"Finalize the payroll first; then fund the payroll account for "
                                   "it.",
                                   "error"}}));
}

TEST_F(FundingPages, PreprintedPaperRefusesOnlyThePrintedCheckWithItsOneSentence) {
    set("check_preprinted=1, check_micr_enabled=1");
    // Two things stand in the way here, the preprinted paper and the general account numbers that
    // the MICR line needs. Just the first is told, since filling in the numbers would not help on
    // such paper.
    post("/funding/check", "fund_check_number=1&fund_date=2026-03-12&fund_basis=payday");
    EXPECT_EQ(flashes(),
              (Flashes{{"Your check paper already has the payroll account's numbers printed on "
                        "it, so a funding check printed on it would be drawn on the payroll "
                        "account itself. Write the funding check from your general checkbook and "
                        "record it here.",
                        "error"}}));
    set("check_preprinted=0");
    // With plain paper the MICR line is still switched on, so the second obstacle comes up: the
    // general account's numbers are not filled in.
    post("/funding/check", "fund_check_number=1&fund_date=2026-03-12&fund_basis=payday");
    EXPECT_EQ(flashes(),
              (Flashes{{"Fill in “General account routing number” and “General account number”: "
                        "your checks print the MICR line, and a funding check must carry the "
                        "general account's numbers.",
                        "error"}}));
    EXPECT_TRUE(records().empty());
    // A handwritten check is accepted under the very settings that refused the printed one,
    // because this program prints nothing for it.
    post("/funding/handwritten", "fund_hw_number=9&fund_hw_date=2026-03-12&fund_hw_amount=800");
    EXPECT_EQ(flashes(), (Flashes{{"Funding check #9 recorded.", "success"}}));
}

TEST_F(FundingPages, AnotherCompanysPayrollOrRecordIsNotReached) {
    const auto theirs = payroll(zenith);
    EXPECT_EQ(b.post("/payroll/" + std::to_string(theirs) + "/funding/handwritten",
                     "fund_hw_number=9&fund_hw_date=2026-03-12&fund_hw_amount=8")
                  .status,
              404);
    const auto foreign = insert("INSERT INTO funding_transfers (company_id, run_id, method, "
                                "check_number, amount, status) VALUES (?, ?, 'check', 5, 10, "
                                "'issued')",
                                {zenith, theirs});
    // The address names Acme's own payroll and Zenith's record, so the check on the payroll passes
    // and the search for the record has to refuse. The answer is a message and a redirect, not a
    // 404.
    post("/funding/" + std::to_string(foreign) + "/void", "fund_void_reason=mine");
    EXPECT_EQ(flashes(), (Flashes{{"Not found.", "error"}}));
    // Zenith's record is the only one in the table, so the first row is the one that must still be
    // issued.
    EXPECT_EQ(records()[0].text("status"), "issued");
}

TEST_F(FundingPages, TheCardShowsTheTransferFileAndTheVoidedRecordsNewestFirst) {
    const auto file = insert("INSERT INTO ach_files (company_id, run_id, kind, file_name) VALUES "
                             "(?, ?, 'funding', 'FUND_run1.txt')",
                             {acme, run});
    // Both checks carry the same date and amount, so their place on the page has to follow the
    // order in which they were recorded, with 4002, the later one, on top.
    for (const auto& [number, reason] :
         std::vector<std::pair<int, std::string>>{{4001, "torn"}, {4002, "lost"}})
        insert("INSERT INTO funding_transfers (company_id, run_id, method, check_number, "
               "issue_date, amount, status, void_reason) VALUES (?, ?, 'check', ?, '2026-03-11', "
               "800, 'void', ?)",
               {acme, run, std::int64_t(number), reason});
    const auto active = insert("INSERT INTO funding_transfers (company_id, run_id, method, "
                               "issue_date, amount, status, ach_file_id) VALUES (?, ?, 'file', "
                               "'2026-03-12', 960, 'issued', ?)",
                               {acme, run, file});
    auto body = b.get(page()).body;
    EXPECT_TRUE(has(body, "Funded by transfer file on 03/12/2026 for $960.00"));
    EXPECT_TRUE(has(body, "Transfer file: FUND_run1.txt"));
    const auto lost = body.find("Funded by check #4002 on 03/11/2026 for $800.00: voided, lost");
    const auto torn = body.find("Funded by check #4001 on 03/11/2026 for $800.00: voided, torn");
    // Both must be found before the positions are compared. npos is the largest value of its type,
    // so if the 4001 line were absent the comparison below would still pass.
    ASSERT_NE(lost, std::string::npos);
    ASSERT_NE(torn, std::string::npos);
    EXPECT_LT(lost, torn);

    // a transfer-file record without its file offers no download
    insert("UPDATE funding_transfers SET ach_file_id=NULL WHERE id=?", {active});
    body = b.get(page()).body;
    // The record itself still counts as the payroll's funding; what goes is the line that offers
    // the file.
    EXPECT_TRUE(has(body, "Funded by transfer file on 03/12/2026 for $960.00"));
    EXPECT_FALSE(has(body, "Transfer file: FUND_run1.txt"));
}

TEST_F(FundingPages, TheEmailPartListsEachEmployeesLatestAttempt) {
    // This employee has no pay line in the payroll, so the name on the page comes by way of the
    // log entries alone.
    const auto emp = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES "
                            "(?, 'Élise', 'Dupont')",
                            {acme});
    insert("INSERT INTO email_log (company_id, run_id, employee_id, to_address, status, error) "
           "VALUES (?, ?, ?, 'e@example.com', 'failed', 'mailbox full')",
           {acme, run, emp});
    insert("INSERT INTO email_log (company_id, run_id, employee_id, to_address, status) VALUES "
           "(?, ?, ?, 'e@example.com', 'sent')",
           {acme, run, emp});
    const auto body = b.get(page()).body;
    EXPECT_TRUE(has(body, "id=\"email\""));
    EXPECT_TRUE(has(body, "Élise Dupont (e@example.com),"));
    // The sent attempt is the newer one, so the earlier failure and its reason are no longer
    // shown.
    EXPECT_FALSE(has(body, "mailbox full"));
}

TEST_F(FundingPages, TransferFileIsTheOneActiveRecordUntilVoided) {
    const std::string card = page() + "#cash-needed";
    // Nothing is set up yet, so the first refusal is about the choice in Company Setup and not
    // about the account numbers, which are also empty.
    post("/funding/file", "fund_file_basis=payday");
    EXPECT_EQ(flashes(), (Flashes{{"Tick “Fund the payroll account by bank file” in Company Setup "
                                   "> Funding the payroll account first.",
                                   "error"}}));
    set("fund_by_file=1, ach_immediate_destination='123456780', ach_immediate_origin="
        "'9876543210', ach_company_id='9876543210', ach_odfi_routing='123456780', "
        "fund_gen_routing='987654320', fund_gen_account='4410226789', "
        "fund_pay_routing='222222226', fund_pay_account='55501234'");

    // the payday figure (800.00), not the typed amount; the pay date 03/13/2026 is long past,
    // so the money settles after it
    EXPECT_EQ(post("/funding/file", "fund_file_basis=payday&fund_file_amount=5"), card);
    // Kept in a variable because reading the messages removes them, and both are needed: the
    // success and the warning after it.
    const auto made = flashes();
    ASSERT_EQ(made.size(), 2u) << (made.empty() ? "" : made[0].first);
    EXPECT_EQ(made[0], (std::pair<std::string, std::string>{
                           "Transfer file made: $800.00 from the general account to the payroll "
                           "account. Download it below and send it to your bank.",
                           "success"}));
    EXPECT_EQ(made[1].second, "warning");
    // Just the end of the warning is compared. The settlement date it speaks of is not fixed by
    // this test, while the pay date is.
    EXPECT_TRUE(has(made[1].first, "after the pay date (03/13/2026). Make sure the payroll "
                                   "account has enough for the checks and deposits of payday."));

    auto rows = records();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("method"), "file");
    EXPECT_DOUBLE_EQ(rows[0].real("amount"), 800.00);
    EXPECT_EQ(rows[0].text("basis"), "payday");
    // A transfer has no check behind it, so the number stays empty.
    EXPECT_TRUE(rows[0].text("check_number").empty());
    auto c = db::connect(real.db_path);
    // The record points to its file by id. The download and the marking of voided files in the
    // next test depend on this link.
    const auto file = c.query_one("SELECT * FROM ach_files WHERE id=?", {rows[0]["ach_file_id"]});
    ASSERT_TRUE(file);
    EXPECT_EQ(file->text("kind"), "funding");
    EXPECT_EQ(file->integer("run_id"), run);
    // The name is put together from the company's id, the run's id and the pay date, 20260313, not
    // from the later day on which the money settles.
    EXPECT_EQ(file->text("file_name"),
              "FUND_" + std::to_string(acme) + "_run" + std::to_string(run) + "_20260313.txt");
    EXPECT_DOUBLE_EQ(file->real("total_credit"), 800.00);
    // The amount is written in cents and filled up to ten digits: 800.00 becomes 80000 and then
    // 0000080000. The payroll's number follows it directly.
    EXPECT_TRUE(has(file->text("content"), "0000080000PAYROLL " + std::to_string(run)));
    // query hands the content back readable, as the line above shows, while query_stored gives it
    // as it lies in the database. This makes sure that the account numbers in the file are stored
    // encrypted.
    EXPECT_TRUE(fieldcrypt::is_sealed(
        c.query_stored("SELECT content FROM ach_files WHERE id=?", {file->integer("id")})
            .at(0)
            .text("content")));
    const auto history =
        c.query("SELECT note FROM change_log WHERE kind='funding' AND company_id=?", {acme});
    ASSERT_EQ(history.size(), 1u);
    // One star stands for each hidden digit: the ten digits of 4410226789 become six stars and
    // 6789, the eight of 55501234 four stars and 1234. The full number must not reach the change
    // log.
    EXPECT_TRUE(has(history[0].text("note"), "from the general account (******6789) to the "
                                             "payroll account (****1234)"));
    EXPECT_FALSE(has(history[0].text("note"), "4410226789"));

    // The issue date is not fixed by the test, so the expected text is built from the stored one.
    // From 2026-03-12, for example, characters 5 and 6 give 03, 8 and 9 give 12, and the first
    // four give 2026: 03/12/2026.
    const std::string described = "Funded by transfer file on " +
                                  rows[0].text("issue_date").substr(5, 2) + "/" +
                                  rows[0].text("issue_date").substr(8, 2) + "/" +
                                  rows[0].text("issue_date").substr(0, 4) + " for $800.00";
    const auto shown = b.get(page()).body;
    EXPECT_TRUE(has(shown, described));
    EXPECT_TRUE(has(shown, file->text("file_name")));

    // a second file, or a check, while the first is active
    post("/funding/file", "fund_file_basis=other&fund_file_amount=900");
    EXPECT_EQ(flashes(),
              (Flashes{{described + ". Void it first (with a reason) to replace it.", "error"}}));
    // The refusal has to come before anything is written. Otherwise a file without a record would
    // be left over, ready to be sent to the bank.
    EXPECT_EQ(records().size(), 1u);
    EXPECT_EQ(c.query("SELECT id FROM ach_files WHERE kind='funding'").size(), 1u);

    post("/funding/" + std::to_string(rows[0].integer("id")) + "/void",
         "fund_void_reason=Bank+rejected+it");
    flashes();
    post("/funding/file", "fund_file_basis=other&fund_file_amount=%24900");
    // A warning about the pay date may follow, so only the first message is looked at; at(0)
    // throws if there is none.
    EXPECT_EQ(flashes().at(0).second, "success");
    rows = records();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text("status"), "void");
    // With the basis "other" the typed amount counts, and %24900 is $900. In the first transfer
    // the basis was payday and the amount typed beside it was ignored.
    EXPECT_DOUBLE_EQ(rows[1].real("amount"), 900.00);
    EXPECT_EQ(rows[1].text("basis"), "other");
    // both files stay; the second takes the next file-ID modifier of the day
    const auto files = c.query("SELECT content FROM ach_files WHERE kind='funding' ORDER BY id");
    ASSERT_EQ(files.size(), 2u);
    // In the bank's file format the header's fields before the modifier take 1 + 2 + 10 + 10 + 6 +
    // 4 = 33 characters, so it stands at index 33. Two files made on one day need different
    // letters, or the bank could take the second for a repeat.
    EXPECT_EQ(files[0].text("content")[33], 'A');
    EXPECT_EQ(files[1].text("content")[33], 'B');
}

TEST_F(FundingPages, AVoidedTransfersFileIsMarkedAndNeverHandedOutAgain) {
    set("fund_by_file=1, ach_immediate_destination='123456780', ach_immediate_origin="
        "'9876543210', ach_company_id='9876543210', ach_odfi_routing='123456780', "
        "fund_gen_routing='987654320', fund_gen_account='4410226789', "
        "fund_pay_routing='222222226', fund_pay_account='55501234'");
    post("/funding/file", "fund_file_basis=payday");
    flashes();
    // Taken before the void, since the id and the file number of this record are needed
    // afterwards. The file can be downloaded while its transfer is active, which shows that the
    // void is what stops it later.
    const auto first = records().at(0);
    const std::string first_file = "/payroll/ach/" + first.text("ach_file_id");
    EXPECT_EQ(b.get(first_file).status, 200);
    post("/funding/" + std::to_string(first.integer("id")) + "/void",
         "fund_void_reason=Bank+rejected+it");
    flashes();
    post("/funding/file", "fund_file_basis=payday");
    flashes();
    // The records come oldest first, so the replacement is the second one.
    const std::string second_file = "/payroll/ach/" + records().at(1).text("ach_file_id");

    // both files keep their name and text; only the live transfer's file is downloaded
    const auto refused = b.get(first_file);
    // The browser is sent back to the payroll page with an explanation, because the live file can
    // be found there.
    EXPECT_EQ(refused.status, 302);
    EXPECT_TRUE(has(refused.location(), page()));
    EXPECT_EQ(flashes(), (Flashes{{"This transfer file belongs to a voided transfer, so it is not "
                                   "downloaded: sending it to the bank would still move the "
                                   "money. Download the current transfer file from the payroll "
                                   "page instead.",
                                   "error"}}));
    const auto live = b.get(second_file);
    EXPECT_EQ(live.status, 200);
    EXPECT_TRUE(has(live.body, "0000080000PAYROLL " + std::to_string(run)));

    const auto reg = b.get("/payroll/checks").body;
    // The register of checks must follow the same rule as the download: a link for the live file
    // and none for the voided one.
    EXPECT_FALSE(has(reg, "href=\"" + first_file + "\""));
    EXPECT_TRUE(has(reg, "href=\"" + second_file + "\""));
    // The mark must appear exactly once. The second search starts one character after the first
    // hit and has to find nothing.
    const auto mark = reg.find("Voided transfer: do not upload this file");
    ASSERT_NE(mark, std::string::npos);
    EXPECT_EQ(reg.find("Voided transfer: do not upload this file", mark + 1), std::string::npos)
        << "the live transfer's file is not marked";
}

TEST_F(FundingPages, TransferFileProblemsAreListedAndRefusedTogether) {
    set("fund_by_file=1, ach_immediate_destination='123456780', ach_immediate_origin="
        "'9876543210', ach_company_id='9876543210', ach_odfi_routing='123456780', "
        "fund_gen_routing='987654321', fund_gen_account='4410226789', "
        "fund_pay_routing='222222226'");
    // The last digit makes this routing number wrong. Weighted 3, 7, 1 in turn, the digits of
    // 987654321 add up to 171, which is not a multiple of ten; 987654320, used in the other tests,
    // gives 170.
    const std::string bad_routing = "“General account routing number” is not a valid routing "
                                    "number (9 digits; check it on a check or with your bank).";
    const std::string no_account =
        "Fill in “Payroll account number” (Company Setup > Funding the payroll account).";
    // The page already names the problem before anything is posted, and the form is offered all
    // the same.
    const auto shown = b.get(page()).body;
    EXPECT_TRUE(has(shown, bad_routing));
    EXPECT_TRUE(has(shown, "Make a transfer file"));
    post("/funding/file", "fund_file_basis=payday");
    // Both problems come in one message, joined by a space, so the user can put them right in one
    // visit to Company Setup.
    EXPECT_EQ(flashes(), (Flashes{{bad_routing + " " + no_account, "error"}}));
    EXPECT_TRUE(records().empty());
    auto c = db::connect(real.db_path);
    // Nothing is left in the file table either: the settings are checked before a file is written.
    EXPECT_TRUE(c.query("SELECT id FROM ach_files").empty());
}

TEST_F(FundingPages, AnotherCompanysPayrollGetsNoTransferFile) {
    // Acme has not switched transfer files on, and its own payroll would be answered with a
    // redirect and a message about that. The 404 therefore shows that the payroll's company is
    // checked before the settings.
    const auto theirs = payroll(zenith);
    EXPECT_EQ(
        b.post("/payroll/" + std::to_string(theirs) + "/funding/file", "fund_file_basis=payday")
            .status,
        404);
    EXPECT_TRUE(records().empty());
}

} // namespace

// Printing on check stock through the real pages: the alignment test page linked from the check
// register, and the funding check that opens once it is recorded and counts each opening.
#include "support/pdf_text.hpp"
#include "support/real_app.hpp"
#include "support/temp_folder.hpp"
#include "support/tiny_font.hpp"

using namespace tw;
using namespace tw::testing_views;
using tw::testing::drawn_text;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>; // (message, category)

// Compared character for character with the flash shown when a funding check is opened while
// pre-printed paper is set, so a change of wording on the page has to be repeated here.
const std::string PREPRINTED =
    "Your check paper already has the payroll account's numbers printed on it, so a funding "
    "check printed on it would be drawn on the payroll account itself. Write the funding check "
    "from your general checkbook and record it here.";

// Each test gets its own fixture, so settings and print counts never carry over from one test to
// the next. SetUp leaves Acme with one final payroll whose single pay line puts 800 on a check,
// Zenith as the second company, and a browser signed in as owner.
class CheckPrinting : public ::testing::Test {
protected:
    RealApp real;
    // Zero until SetUp fills them. The helpers below also take 0 to mean "use the fixture's own",
    // which works because a stored row's id is never 0 here.
    std::int64_t acme = 0, zenith = 0, run = 0;
    Browser b;

    void SetUp() override {
        // Acme gets both the general account's details and the payroll account's number, so that a
        // test can tell which of them reach the paper.
        acme = insert("INSERT INTO companies (name, pay_frequency, fund_gen_name, fund_gen_bank, "
                      "fund_gen_routing, fund_gen_account, check_account) VALUES ('Acme', "
                      "'weekly', 'Acme Holdings', 'Great Lakes Credit Union', '272471548', "
                      "'4410226789', '9988776655')");
        zenith = insert("INSERT INTO companies (name, pay_frequency) VALUES ('Zenith', 'weekly')");
        run = payroll(acme);
        const auto ann = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES "
                                "(?, 'Ann', 'Able')",
                                {acme});
        insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, check_amount) VALUES (?, "
               "?, 960, 800, 800)",
               {run, ann});
        b = real.with_token(real.as("owner", "owner"), "token-for-check-printing");
    }
    std::int64_t insert(const std::string& sql, const db::Params& params = {}) {
        return real.insert(sql, params);
    }
    // Every payroll made here has the same dates and status, so two of them differ only in id and
    // company. The pay date is the one expected later in the memo as 03/13/2026.
    std::int64_t payroll(std::int64_t company) {
        return insert("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type, pay_group_id) VALUES (?, '2026-03-02', '2026-03-08', "
                      "'2026-03-13', 'final', 'regular', 0)",
                      {company});
    }
    // Writes the row directly, without the recording form, so methods and statuses can be set at
    // will. The company isn't taken from the run: for a run that isn't Acme's, pass its company
    // too, or the record would belong to Acme while pointing at another company's payroll.
    std::int64_t record(std::int64_t run_id, const std::string& method = "check",
                        const std::string& status = "issued", std::int64_t company = 0) {
        return insert("INSERT INTO funding_transfers (company_id, run_id, method, check_number, "
                      "issue_date, amount, payee, status) VALUES (?, ?, ?, 4001, '2026-03-12', "
                      "800, 'Acme payroll account', ?)",
                      {company ? company : acme, run_id, method, status});
    }
    std::string page(std::int64_t run_id = 0) const {
        return "/payroll/" + std::to_string(run_id ? run_id : run);
    }
    // The record and the payroll in the address are chosen separately, so a test can pair a record
    // with a payroll that isn't its own. With run 1 and record 7 the result is
    // /payroll/1/funding/7/check.pdf.
    std::string check_pdf(std::int64_t funding_id, std::int64_t run_id = 0) const {
        return page(run_id) + "/funding/" + std::to_string(funding_id) + "/check.pdf";
    }
    // Drops whatever stands before "/payroll" and keeps the fragment, such as "#payments". A
    // location without "/payroll" comes back whole, so a failed comparison shows where the
    // redirect really went.
    std::string path_of(const std::string& location) const {
        const auto at = location.find("/payroll");
        return at == std::string::npos ? location : location.substr(at);
    }
    // Opens its own connection, so it reads what the application has stored. The row must exist:
    // the result is dereferenced without a test.
    std::int64_t prints(std::int64_t id) {
        auto c = db::connect(real.db_path);
        return c.query_one("SELECT print_count FROM funding_transfers WHERE id=?", {id})
            ->integer("print_count");
    }
    // Takes the text of an SQL SET list, with quotes around string values, and applies it to Acme
    // alone. Columns not named keep what an earlier call gave them.
    void set(const std::string& assignments) {
        insert("UPDATE companies SET " + assignments + " WHERE id=?", {acme});
    }
};

// A routing number whose check digit is wrong would put on every check a MICR line the bank
// turns away: the checks aren't printed, the payroll page says why, and no print is counted.
// Company Setup refuses such a number; one stored before is caught here.
TEST_F(CheckPrinting, ChecksWithARoutingNumberFailingItsCheckDigitAreNotPrinted) {
    // The folder has to outlive every request in this test, since the company row holds only the
    // path of the font.
    const tw::testing::TempDir dir("tw-micr-");
    const std::string font = tw::testing::write_tiny_font(dir.file("micr.ttf"), "0123456789ACD");
    // SetUp adds just one pay line, so the highest id is Ann's.
    const auto line = real.count("SELECT MAX(id) FROM pay_lines");
    const auto check = insert("INSERT INTO checks (company_id, run_id, line_id, check_number, "
                              "amount, payee, issue_date) VALUES (?, ?, ?, 1001, 800, 'Ann Able', "
                              "'2026-03-13')",
                              {acme, run, line});
    set("feature_checks=1, check_method='printed', check_micr_enabled=1, check_preprinted=0, "
        "check_micr_font_path='" +
        font + "', check_routing='072000327'");
    // The routing check weights the digits 3, 7, 1 in turn and wants a multiple of 10. For
    // 072000327 that is 3×(0+0+3) + 7×(7+0+2) + (2+0+7) = 9 + 63 + 9 = 81, so it fails.
    const auto refused = b.get(page() + "/checks.pdf");
    ASSERT_EQ(refused.status, 302);
    EXPECT_EQ(path_of(refused.location()), page() + "#payments");
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"The checks can't be printed: the bank routing number in Company Setup > "
                        "Paper checks fails the routing number check (its last digit doesn't "
                        "match the others), so the bank would turn every check away. Check it "
                        "against a check of the account and correct it.",
                        "error"}}));
    EXPECT_EQ(real.count("SELECT print_count FROM checks WHERE id=" + std::to_string(check)), 0);

    // the number put right, the checks print with their bank line, and the print counts
    set("check_routing='072000326'");
    // Ending in 6 instead of 7, the weighted sum is 80 and the number passes.
    const auto printed = b.get(page() + "/checks.pdf");
    ASSERT_EQ(printed.status, 200);
    EXPECT_EQ(printed.header("Content-Type"), "application/pdf");
    EXPECT_EQ(real.count("SELECT print_count FROM checks WHERE id=" + std::to_string(check)), 1);

    // the register says which paper is set, beside its alignment page
    EXPECT_TRUE(has(b.get("/payroll/checks").body,
                    "<p id=\"check-paper\">Check paper: blank stock, the MICR line printed in "
                    "the font micr.ttf. <a href=\"/company/settings#checks\">"));

    // on pre-printed paper the typed number is never printed, so it stops nothing
    set("check_preprinted=1, check_routing='072000327'");
    EXPECT_EQ(b.get(page() + "/checks.pdf").status, 200);
    EXPECT_TRUE(has(b.get("/payroll/checks").body,
                    "Check paper: pre-printed checks from the bank (its name, the check numbers "
                    "and the MICR line are not printed)."));
}

// Goes through the real form, which sends no amount: the 800 on the check has to come from the
// payroll's own pay line.
TEST_F(CheckPrinting, RecordingAFundingCheckOpensItAndEachOpeningCountsAPrint) {
    auto posted = b.post(page() + "/funding/check",
                         "fund_check_number=4001&fund_date=2026-03-12&fund_basis=payday");
    ASSERT_EQ(posted.status, 302);
    auto c = db::connect(real.db_path);
    // The run had no funding record before the post, so its id is enough to find the new one.
    const auto made = c.query_one("SELECT id FROM funding_transfers WHERE run_id=?", {run});
    ASSERT_TRUE(made);
    const std::int64_t id = made->integer("id");
    EXPECT_EQ(path_of(posted.location()), check_pdf(id));
    EXPECT_EQ(real.flashes(b), (Flashes{{"Funding check recorded. Print it on a check from your "
                                         "general account.",
                                         "success"}}));
    // The redirect isn't followed by the post, so recording alone must leave the count at zero.
    EXPECT_EQ(prints(id), 0);

    // Two rounds tell a counter from a mere "printed" mark: the count must read 1, then 2.
    for (int opening = 1; opening <= 2; ++opening) {
        const auto reply = b.get(check_pdf(id));
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(reply.header("Content-Type"), "application/pdf");
        EXPECT_EQ(reply.header("Content-Disposition"),
                  "inline; filename=funding_check_run" + std::to_string(run) + ".pdf");
        const std::string text = drawn_text(reply.body);
        EXPECT_TRUE(has(text, "Acme Holdings\nGreat Lakes Credit Union\n4001\n")) << text;
        EXPECT_TRUE(has(text, "$**800.00\n"));
        EXPECT_TRUE(
            has(text, "MEMO  Fund payroll #" + std::to_string(run) + ", pay date 03/13/2026\n"));
        // The general account, the payroll account and the general account's routing number are
        // all filled in by SetUp, so their absence isn't due to blank columns. The search covers
        // the bytes of the reply, not just the drawn text.
        for (const std::string number : {"4410226789", "9988776655", "272471548"})
            EXPECT_FALSE(has(reply.body, number)) << number;
        EXPECT_EQ(prints(id), opening);
    }

    // the card offers the printed check again
    const auto card = b.get(page()).body;
    EXPECT_TRUE(has(card, "href=\"" + check_pdf(id) + "\""));
    EXPECT_TRUE(has(card, "Print the funding check"));
}

// The file name follows the payroll in the address, while the memo and the print count follow the
// record itself.
TEST_F(CheckPrinting, AFundingCheckOfAnotherPayrollOfTheCompanyIsNamedAfterTheAddress) {
    const auto later = payroll(acme);
    const auto theirs = record(later);
    const auto reply = b.get(check_pdf(theirs, run));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Disposition"),
              "inline; filename=funding_check_run" + std::to_string(run) + ".pdf");
    EXPECT_TRUE(has(drawn_text(reply.body), "MEMO  Fund payroll #" + std::to_string(later)));
    EXPECT_EQ(prints(theirs), 1);
}

TEST_F(CheckPrinting, WhatIsntALivePrintedFundingCheckOfTheCompanyIsNotFound) {
    const auto zenith_run = payroll(zenith);
    struct Case {
        const char* what;
        std::string path;
        std::int64_t id; // 0: no record to look at
    };
    const auto theirs = record(zenith_run, "check", "issued", zenith);
    // These three are opened under the fixture's run, not their own. The test above shows that
    // this alone is no reason to refuse, so the method or the status must be what causes the 404.
    const auto by_hand = record(payroll(acme), "handwritten");
    const auto file = record(payroll(acme), "file");
    const auto voided = record(payroll(acme), "check", "void");
    // A good record. Its case fails only because the address names Zenith's payroll.
    const auto mine = record(run);
    const std::vector<Case> cases = {
        {"another company's record", check_pdf(theirs), theirs},
        {"written by hand", check_pdf(by_hand), by_hand},
        {"a transfer file", check_pdf(file), file},
        {"voided", check_pdf(voided), voided},
        {"no such record", check_pdf(987654), 0},
        {"another company's payroll in the address", check_pdf(mine, zenith_run), mine},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(b.get(c.path).status, 404) << c.what;
        // The made-up id has no row, and prints() would dereference an empty result.
        if (c.id) {
            EXPECT_EQ(prints(c.id), 0) << c.what;
        }
        EXPECT_TRUE(real.flashes(b).empty()) << c.what;
    }
}

TEST_F(CheckPrinting, PreprintedPaperSendsTheFundingCheckBackToTheCard) {
    const auto id = record(run);
    set("check_preprinted=1");
    const auto reply = b.get(check_pdf(id));
    ASSERT_EQ(reply.status, 302);
    // Funding checks return to the cash card, whereas refused employee checks return to
    // "#payments".
    EXPECT_EQ(path_of(reply.location()), page() + "#cash-needed");
    EXPECT_EQ(real.flashes(b), (Flashes{{PREPRINTED, "error"}}));
    EXPECT_EQ(prints(id), 0);
    EXPECT_FALSE(has(b.get(page()).body, "Print the funding check"));
}

TEST_F(CheckPrinting, TheAlignmentPageIsLinkedFromTheRegisterAndShownInline) {
    const auto reg = b.get("/payroll/checks");
    ASSERT_EQ(reg.status, 200);
    EXPECT_TRUE(has(reg.body, "href=\"/payroll/checks/alignment.pdf\""));

    struct Case {
        const char* settings;
        const char* layout;
        const char* offsets;
    };
    // The cases run in order on one company row. The last must therefore clear the offsets left by
    // the second, and it does so with an empty string for X and NULL for Y: both have to read as
    // zero. An empty style means check on top.
    const std::vector<Case> cases = {
        {"check_style=''", "check on top", "Current offset: X 0.000 in, Y 0.000 in."},
        {"check_style='middle', check_offset_x=0.25, check_offset_y=-0.1", "check in the middle",
         "Current offset: X 0.250 in, Y -0.100 in."},
        {"check_style='bottom', check_offset_x='', check_offset_y=NULL", "check on the bottom",
         "Current offset: X 0.000 in, Y 0.000 in."},
    };
    for (const auto& c : cases) {
        set(c.settings);
        const auto reply = b.get("/payroll/checks/alignment.pdf");
        ASSERT_EQ(reply.status, 200) << c.settings;
        EXPECT_EQ(reply.header("Content-Type"), "application/pdf");
        EXPECT_EQ(reply.header("Content-Disposition"), "inline; filename=check_alignment_test.pdf");
        const std::string text = drawn_text(reply.body);
        EXPECT_TRUE(has(text, std::string("Layout: 8.5 x 11, ") + c.layout + " (Company Setup"))
            << c.settings;
        EXPECT_TRUE(has(text, c.offsets)) << text;
        EXPECT_TRUE(has(text, "SAMPLE PAYEE\n"));
        EXPECT_TRUE(has(text, "VOID - ALIGNMENT TEST\n"));
    }
}

// Blank offsets count as zero, but text that isn't a number stops the page: the browser goes back
// to the register with a message naming the offset, and no PDF is served.
TEST_F(CheckPrinting, AnUnreadableOffsetIsSaidOnTheRegister) {
    set("check_offset_x='left a bit'");
    const auto reply = b.get("/payroll/checks/alignment.pdf");
    ASSERT_EQ(reply.status, 302);
    EXPECT_EQ(path_of(reply.location()), "/payroll/checks");
    EXPECT_EQ(real.flashes(b), (Flashes{{"The check offset X in Company Setup > Paper checks "
                                         "isn't a number of inches.",
                                         "error"}}));
}

} // namespace

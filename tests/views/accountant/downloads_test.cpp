// The accountant page's downloads: the three journal files, the locked workbook and the package,
// each export written down (or not) as it should be, the refusals, the last export downloaded
// again, and two exports of one company asked for at the same moment.
#include "accountant_fixture.hpp"

#include "core/zip_memory.hpp"
#include "output/accountant/exports.hpp"
#include "output/xlsx/xlsx_export.hpp"
#include "support/test_thread.hpp"

#include <atomic>
#include <barrier>
#include <thread>

namespace accountant_pages {
namespace {

const char* const WORKBOOK_TYPE =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// Starts each test with two finalized payrolls in the second quarter of 2025, so a download of
// that quarter holds 2 entries. The helpers look at the two separate records a download can leave:
// a row in acct_exports and a note in change_log.
class Downloads : public AccountantPage {
protected:
    std::int64_t april = 0, may = 0;
    // The base class sets up first, because paid() needs the company and the database it prepares.
    void SetUp() override {
        AccountantPage::SetUp();
        april = paid("2025-04-11", 1000);
        may = paid("2025-05-09", 1200);
    }
    std::int64_t exports() { return count("SELECT COUNT(*) FROM acct_exports"); }
    // Counts only rows whose note is exactly this text, so an expected 1 checks the wording as
    // well as the number.
    std::int64_t history(const std::string& note) {
        auto c = db::connect(real.db_path);
        return c
            .query_one("SELECT COUNT(*) AS n FROM change_log WHERE kind='export' AND "
                       "entity='accountant' AND note=?",
                       {note})
            ->integer("n");
    }
    // The column name is pasted into the SQL, so pass only names written in the tests. COALESCE
    // gives a NULL as "<null>", which keeps it apart from empty text.
    std::string last(const std::string& column) {
        return text("SELECT COALESCE(" + column +
                    ", '<null>') FROM acct_exports ORDER BY id DESC LIMIT 1");
    }
};

// Drops parameters such as the charset. Without a semicolon find() gives npos, and substr then
// returns the whole header.
std::string media(const Reply& r) {
    const std::string t = r.header("Content-Type");
    return t.substr(0, t.find(';'));
}

TEST_F(Downloads, EachJournalFormatComesAsItsFileWithoutAPassword) {
    struct Case {
        // `words` is the name of the format as the history note has it.
        std::string what, filename, media, first_line, words;
    };
    const std::vector<Case> cases = {
        {"csv", "payroll-q2-2025-journal.csv", "text/csv",
         "Date,Journal no.,Account,Debit,Credit,Memo", "Journal entries (CSV)"},
        {"qbo", "payroll-q2-2025-qbo.csv", "text/csv",
         "Journal No,Journal Date,Account Name,Debits,Credits,Description,Name",
         "QuickBooks Online journal import (CSV)"},
        {"iif", "payroll-q2-2025-quickbooks.iif", "text/plain", "!TRNS",
         "QuickBooks Desktop (.IIF)"},
    };
    // The number of exports expected so far: each of the three formats must add exactly one row.
    std::int64_t made = 0;
    for (const auto& c : cases) {
        // Password fields posted with a journal file are not looked at.
        const auto reply =
            post("/download",
                 body(choice("quarter"),
                      {{"what", c.what}, {"acct_password", "short"}, {"acct_password2", "other"}}));
        ASSERT_EQ(reply.status, 200) << c.what;
        EXPECT_EQ(media(reply), c.media) << c.what;
        EXPECT_EQ(disposition(reply), "attachment; filename=" + c.filename) << c.what;
        EXPECT_EQ(reply.header("Cache-Control"), "no-store") << c.what;
        EXPECT_TRUE(reply.body.starts_with(c.first_line)) << c.what;
        // The formats write dates differently, so either form of May 9 will do.
        EXPECT_TRUE(has(reply.body, "2025-05-09") || has(reply.body, "05/09/2025")) << c.what;
        // The increment is safe inside the macro, as EXPECT_EQ evaluates its arguments once.
        EXPECT_EQ(exports(), ++made) << c.what;
        EXPECT_EQ(last("what"), c.what);
        EXPECT_EQ(last("scope"), "range");
        EXPECT_EQ(last("label"), "Q2 2025");
        // The range recorded is the whole quarter, not the first and last pay date in it (April 11
        // and May 9).
        EXPECT_EQ(last("period_start"), "2025-04-01");
        EXPECT_EQ(last("period_end"), "2025-06-30");
        EXPECT_EQ(last("entry_count"), "2");
        EXPECT_EQ(history("Downloaded " + c.words + " for Q2 2025"), 1) << c.what;
    }
    // The journal CSV's dates stay as written: the page's date display is for pages only.
    const auto csv = post("/download", body(choice("quarter"), {{"what", "csv"}}));
    // The columns are date, journal number, account, debit, credit and memo. The bank line has an
    // empty debit and a credit of 801.00, and the wages line below has a debit of 1200.00 and an
    // empty credit.
    EXPECT_TRUE(
        has(csv.body, "2025-04-11,PR-" + std::to_string(april) + ",Payroll Checking,,801.00,"));
    EXPECT_TRUE(has(csv.body,
                    "2025-05-09,PR-" + std::to_string(may) + ",Payroll Expenses:Wages,1200.00,,"));
}

TEST_F(Downloads, OnePayrollRecordsItsPayDateAsBothEndsOfItsRange) {
    // The arguments of choice() are period, year, month, quarter and payroll. Month and quarter
    // are sent here as well, but with "run" the payroll alone decides.
    const auto reply = post(
        "/download", body(choice("run", "2025", "5", "2", std::to_string(may)), {{"what", "csv"}}));
    ASSERT_EQ(reply.status, 200);
    // The file is named after the payroll's number instead of a quarter.
    EXPECT_EQ(disposition(reply),
              "attachment; filename=payroll-" + std::to_string(may) + "-journal.csv");
    EXPECT_EQ(last("period_start"), "2025-05-09");
    EXPECT_EQ(last("period_end"), "2025-05-09");
    EXPECT_EQ(last("label"), "Payroll #" + std::to_string(may) + ", paid 2025-05-09");
}

TEST_F(Downloads, AChoiceWithNoPayrollIsRefused) {
    auto reply = post("/download", body(choice("year", "1990"), {{"what", "csv"}}));
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(flashes(), (Flashes{{"There is no finalized payroll in Year 1990.", "error"}}));
    // No payroll has the number 999. Unlike the year above, such a choice has no label to put in
    // the message, so the sentence says "that choice".
    reply = post("/download", body(choice("run", "2025", "5", "2", "999"), {{"what", "csv"}}));
    EXPECT_EQ(reply.status, 302);
    // The redirect carries the choice back in its query, so the page can show what was picked.
    EXPECT_EQ(reply.location(), "/accountant/?acct_period=run&acct_year=2025&acct_month=5&"
                                "acct_quarter=2&acct_run=999");
    EXPECT_EQ(flashes(), (Flashes{{"There is no finalized payroll in that choice.", "error"}}));
    EXPECT_EQ(exports(), 0);
}

TEST_F(Downloads, TheWorkbookPasswordIsCheckedForLengthFirstThenForTheMatch) {
    struct Case {
        std::string what, pw, pw2, message;
    };
    // "seven77" has 7 characters, one too few. In the first case the two passwords differ as well,
    // yet the message is about the length, which shows the order of the checks.
    const std::string too_short = "Choose a password of at least 8 characters for the workbook "
                                  "(it holds names and pay).";
    const std::vector<Case> cases = {
        {"workbook", "seven77", "different", too_short},
        {"workbook", "", "", too_short},
        {"package", "seven77", "seven77", too_short},
        {"workbook", "eight888", "eight889", "The two passwords don't match."},
        {"", "eight888", "eight889", "The two passwords don't match."},
        // Eight characters of which some take two bytes.
        {"workbook", "\xc3\xa9t\xc3\xa9s-seven", "\xc3\xa9t\xc3\xa9s-sevem",
         "The two passwords don't match."},
    };
    for (const auto& c : cases) {
        Fields more = {{"acct_password", c.pw}, {"acct_password2", c.pw2}};
        // An empty `what` is left out of the form, which asks for the package. Its workbook needs
        // a password too, so the same checks apply.
        if (!c.what.empty())
            more.emplace_back("what", c.what);
        const auto reply = post("/download", body(choice("quarter"), more));
        EXPECT_EQ(reply.status, 302) << c.what << " " << c.pw;
        // Reading the messages also takes them away, so each case sees only its own.
        EXPECT_EQ(flashes(), (Flashes{{c.message, "error"}})) << c.what << " " << c.pw;
    }
    // The password is checked before anything is recorded: none of the refusals leaves an export
    // row.
    EXPECT_EQ(exports(), 0);
}

TEST_F(Downloads, TheWorkbookOpensWithItsPasswordAndRecordsNoExport) {
    const auto reply = post("/download", body(choice("quarter"), {{"what", "workbook"},
                                                                  {"acct_password", "eight888"},
                                                                  {"acct_password2", "eight888"},
                                                                  {"acct_full_ssn", "1"}}));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(media(reply), WORKBOOK_TYPE);
    EXPECT_EQ(disposition(reply), "attachment; filename=payroll-q2-2025-workbook.xlsx");
    // Decrypting gives the ordinary xlsx, which is a zip. An Office Open XML package has a
    // [Content_Types].xml part, so finding it shows that the content came out whole.
    const std::string package = xlsx_export::decrypt(reply.body, "eight888");
    const zip_memory::Reader zip(package);
    EXPECT_TRUE(zip.has("[Content_Types].xml"));
    // A wrong password must end in an exception, not in unreadable bytes handed back as a
    // workbook.
    EXPECT_THROW(xlsx_export::decrypt(reply.body, "eight889"), std::exception);
    // The workbook isn't an export of journal entries, so acct_exports stays empty. The download
    // still leaves its history note, which also says that full SSNs were included.
    EXPECT_EQ(exports(), 0);
    EXPECT_EQ(history("Downloaded the password-protected workbook for Q2 2025 (full SSNs "
                      "included)"),
              1);
}

TEST_F(Downloads, ThePackageHoldsFiveFilesAndIsRecorded) {
    // No `what`: the whole package.
    const auto reply = post("/download", body(choice("quarter"), {{"acct_password", "eight888"},
                                                                  {"acct_password2", "eight888"}}));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(media(reply), "application/zip");
    EXPECT_EQ(disposition(reply), "attachment; filename=payroll-q2-2025-accountant.zip");
    // The zip itself opens without a password; only the workbook inside it is locked.
    const zip_memory::Reader zip(reply.body);
    // The order of the files is compared as well. Note that the .iif file has a shorter name here
    // than when it is downloaded alone, where it ends in "-quickbooks.iif".
    EXPECT_EQ(zip.names(), (std::vector<std::string>{
                               "payroll-q2-2025-workbook.xlsx", "payroll-q2-2025-journal.csv",
                               "payroll-q2-2025-qbo.csv", "payroll-q2-2025.iif", "README.txt"}));
    const auto workbook = zip.read("payroll-q2-2025-workbook.xlsx", 1 << 24);
    // Checked before the value is used below, since read() may come back without one.
    ASSERT_TRUE(workbook);
    EXPECT_NO_THROW(xlsx_export::decrypt(*workbook, "eight888"));
    const auto readme = zip.read("README.txt", 1 << 20);
    ASSERT_TRUE(readme);
    EXPECT_TRUE(readme->starts_with("Tallyworth - package for your accountant\r\n"));
    EXPECT_EQ(last("what"), "package");
    // Counts the payrolls, not the files: 2 entries, though the package has five files.
    EXPECT_EQ(last("entry_count"), "2");
    EXPECT_EQ(history("Downloaded the accountant's package for Q2 2025"), 1);
}

TEST_F(Downloads, ARangeExportedBeforeWarnsInRedAndStillGivesTheFile) {
    ASSERT_EQ(post("/download", body(choice("quarter"), {{"what", "csv"}})).status, 200);
    // Takes away whatever the first download left, so that the count below is for the second one
    // only.
    flashes();
    const std::string note = "Payrolls #" + std::to_string(april) + ", #" + std::to_string(may) +
                             " in this range are already in an earlier export.";
    auto reply = post("/download", body(choice("quarter"), {{"what", "iif"}}));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(disposition(reply), "attachment; filename=payroll-q2-2025-quickbooks.iif");
    auto f = flashes();
    // The reply is the file itself and can't show a message, so the warning waits as a flash for
    // the next page.
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].second, "error");
    EXPECT_TRUE(f[0].first.starts_with(note)) << f[0].first;
    // The warning stops nothing: the second export is recorded like the first.
    EXPECT_EQ(exports(), 2);

    // The workbook records nothing and so warns of nothing.
    reply = post("/download", body(choice("quarter"), {{"what", "workbook"},
                                                       {"acct_password", "eight888"},
                                                       {"acct_password2", "eight888"}}));
    ASSERT_EQ(reply.status, 200);
    EXPECT_TRUE(flashes().empty());

    // The package carries the warning on top of its README.
    reply = post("/download", body(choice("quarter"), {{"what", "package"},
                                                       {"acct_password", "eight888"},
                                                       {"acct_password2", "eight888"}}));
    ASSERT_EQ(reply.status, 200);
    const zip_memory::Reader zip(reply.body);
    EXPECT_TRUE(zip.read("README.txt", 1 << 20)->starts_with("WARNING: " + note));
}

TEST_F(Downloads, AChangesExportHoldsTheReversalsAndNoPeriod) {
    // This export of April and May is what the later "changes" download is compared with.
    ASSERT_EQ(post("/download", body(choice("quarter"), {{"what", "csv"}})).status, 200);
    // The workbook in between is no export: the next comparison is still with the first.
    ASSERT_EQ(post("/download", body(choice("quarter"), {{"what", "workbook"},
                                                         {"acct_password", "eight888"},
                                                         {"acct_password2", "eight888"}}))
                  .status,
              200);
    // April was exported as finalized and is void now, so the changes must take it back with a
    // reversal. The June payroll is new, and May is unchanged and must stay out.
    real.insert("UPDATE payroll_runs SET status='void' WHERE id=?", {april});
    const auto june = paid("2025-06-06", 900);
    // The quarter is posted along with the scope, but "changes" doesn't keep to it: the June
    // payroll comes because it is new since the last export.
    const auto reply =
        post("/download", body(choice("quarter"), {{"acct_scope", "changes"}, {"what", "csv"}}));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(disposition(reply), "attachment; filename=payroll-changes-2025-05-10-journal.csv");
    EXPECT_TRUE(has(reply.body, "PR-" + std::to_string(april) + "-REV"));
    EXPECT_TRUE(has(reply.body, "PR-" + std::to_string(june)));
    // The comma ends the number, so a longer one can't match by accident: "PR-2," isn't found in
    // "PR-21,".
    EXPECT_FALSE(has(reply.body, "PR-" + std::to_string(may) + ","));
    EXPECT_EQ(exports(), 2);
    EXPECT_EQ(last("scope"), "changes");
    // A changes export covers no range of dates, so both ends are NULL rather than empty text.
    EXPECT_EQ(last("period_start"), "<null>");
    EXPECT_EQ(last("period_end"), "<null>");
    // One reversal and one new entry.
    EXPECT_EQ(last("entry_count"), "2");
    // Each payroll in the export has its own row with what was done and why, written here as
    // action:reason:payroll.
    EXPECT_EQ(text("SELECT group_concat(action || ':' || reason || ':' || run_id, ' ') FROM "
                   "acct_export_runs WHERE export_id=(SELECT MAX(id) FROM acct_exports)"),
              "reverse:voided:" + std::to_string(april) + " book:new:" + std::to_string(june));
}

TEST_F(Downloads, AgainGivesTheLastExportAsItWentAndRecordsNothing) {
    // Nothing has been exported yet, so there is nothing to repeat.
    auto reply = post("/again", "what=csv");
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(reply.location(), "/accountant/");
    EXPECT_EQ(flashes(), (Flashes{{"There is no earlier export to download again.", "error"}}));

    ASSERT_EQ(post("/download", body(choice("quarter"), {{"acct_password", "eight888"},
                                                         {"acct_password2", "eight888"}}))
                  .status,
              200);
    // The repeated files are named after the export's id, not after the quarter.
    const std::string id = text("SELECT MAX(id) FROM acct_exports");
    // A fixed time makes the note below predictable: 08:30:12 is shown as 8:30 AM EDT, with no
    // shift of the hour and without the seconds.
    real.insert("UPDATE acct_exports SET made_at='2025-05-10 08:30:12'");
    // A name changed since: the entries again keep the name they went with.
    real.insert("UPDATE companies SET gl_accounts='{\"cash\": \"Operating Checking\"}'");
    // Writing out the first std::pair gives the list its element type, which lets the others be
    // plain braces. The export was a package, yet each journal format can be had from it singly.
    for (const auto& [what, name] :
         {std::pair{"csv", "journal.csv"}, {"qbo", "qbo.csv"}, {"iif", "quickbooks.iif"}}) {
        reply = post("/again", std::string("what=") + what);
        ASSERT_EQ(reply.status, 200) << what;
        EXPECT_EQ(disposition(reply), "attachment; filename=payroll-export-" + id + "-" + name);
        EXPECT_TRUE(has(reply.body, "Payroll Checking")) << what;
        EXPECT_FALSE(has(reply.body, "Operating Checking")) << what;
    }
    EXPECT_EQ(history("Downloaded Journal entries (CSV) again for the export of 05/10/2025 8:30 AM "
                      "EDT (Q2 2025)"),
              1);
    // Three files were given again and the count is still 1. A repeat leaves a history note but no
    // export row, so it can't become the basis of a later comparison.
    EXPECT_EQ(exports(), 1);
    // The workbook can't be given again even though the package held one, and the message is the
    // same as for no export at all.
    reply = post("/again", "what=workbook");
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(flashes(), (Flashes{{"There is no earlier export to download again.", "error"}}));
    reply = post("/again", "");
    EXPECT_EQ(reply.status, 302);
}

TEST_F(Downloads, SendingWithoutTheAccountantSetUpSendsAndRecordsNothing) {
    const auto reply = post("/send", body(choice("quarter")));
    EXPECT_EQ(reply.status, 302);
    const auto f = flashes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].second, "error");
    // The mark is a single character, made into a string here. It separates the three parts of the
    // message: the sentence, the address of the link and the text of the link.
    const std::string mark(1, web::FLASH_LINK_MARK);
    EXPECT_EQ(f[0].first, "Nothing was sent: first set up your accountant's email address, the "
                          "accountant "
                          "password, the outgoing mail server (SMTP server, From address) in" +
                              mark + "/company/email#acct-send" + mark + "Setup > E-mail settings");
    EXPECT_EQ(exports(), 0);
    // The page shows the sentence with its link after it, escaped.
    post("/send", body(choice("quarter")));
    const auto page = b.get("/accountant/");
    // The page turns the marked parts into a real link, and the ">" in the link's text comes out
    // as "&gt;".
    EXPECT_TRUE(has(page.body, "From address) in <a href=\"/company/email#acct-send\">Setup "
                               "&gt; E-mail settings</a>"));
}

TEST_F(Downloads, OfTwoChangesDownloadsAtOnceOneIsRecordedAndTheOtherRefused) {
    // Gives the rounds below an export to be compared with, and the payroll after it gives the
    // first round something to export.
    ASSERT_EQ(post("/download", body(choice("quarter"), {{"what", "csv"}})).status, 200);
    paid("2025-05-23", 700);
    for (int round = 0; round < 5; ++round) {
        const std::int64_t before = exports();
        // Holds each thread until both have arrived, so that the two posts start as close together
        // as possible. The form is built before the wait for the same reason.
        std::barrier start(2);
        // Sized beforehand, so each thread writes to its own element and the vector never moves.
        // That needs no lock as long as the replies are read only after both joins.
        std::vector<Reply> replies(2);
        // Two separate sign-ins of the same owner, made before the threads start, so no browser is
        // shared between them.
        std::vector<Browser> tabs = {real.as("owner", "owner"), real.as("owner", "owner")};
        std::vector<tw::testing::TestThread> threads;
        // `i` is captured by value because the loop goes on changing it while the first thread may
        // already be running.
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                const auto form =
                    body(choice("quarter"), {{"acct_scope", "changes"}, {"what", "csv"}});
                start.arrive_and_wait();
                replies[static_cast<std::size_t>(i)] =
                    tabs[static_cast<std::size_t>(i)].post("/accountant/download", form);
            });
        for (auto& t : threads)
            t.join();
        const int files = (replies[0].status == 200) + (replies[1].status == 200);
        // Exactly one may get the file. Once its export is recorded, the same payroll is no longer
        // a change, and the other request has nothing left to export.
        EXPECT_EQ(files, 1) << "round " << round;
        EXPECT_EQ(exports(), before + 1) << "round " << round;
        // If both had got the file this would pick the second, and the check for 302 would fail
        // too.
        const auto& refused = replies[0].status == 200 ? replies[1] : replies[0];
        EXPECT_EQ(refused.status, 302);
        // The next round has something new to export again.
        paid(dates::iso(dates::parse_date("2025-05-24") + std::chrono::days(round)), 100);
    }
}

} // namespace
} // namespace accountant_pages

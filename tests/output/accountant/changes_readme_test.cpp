// The README of an "only what changed" package, line by line: each group only when it has
// records, the endings that say why, and minutes without seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/local_time.hpp"
#include "output/accountant/changes.hpp"
#include "output/accountant/package.hpp"

namespace tw::accountant {
namespace {

// The READMEs are written on Michigan's clock, whatever the computer's zone.
class ChangesReadme : public ::testing::Test {
    // Held as a member, so the zone is set before each test's body runs and stays until the
    // fixture is destroyed after it. The expected endings rest on it: Detroit moved its clocks on
    // 2025-03-09, so an export of 2025-03-01 reads EST and one of 2025-03-14 reads EDT.
    const local_time::ZoneScope michigan_{"America/Detroit"};
};

// Builds a payroll's row in memory, with no database behind it, holding just the four columns
// these tests fill.
db::Row run_row(std::int64_t id, const char* start, const char* end, const char* pay) {
    auto columns = std::make_shared<const std::vector<std::string>>(
        std::vector<std::string>{"id", "period_start", "period_end", "pay_date"});
    // Values are matched to column names by position, so a column added above needs its value at
    // the same place here.
    return db::Row(columns, {id, std::string(start), std::string(end), std::string(pay)});
}

db::Row company_row(const char* name) {
    auto columns =
        std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"name"});
    return db::Row(columns, {std::string(name)});
}

// The end of the README from the blank line after the last group. The file names are written out
// with one fixed stem, so this fits only a README made with STEM; a test with another stem has to
// spell out its own list.
const char* const FILES =
    "\n"
    "Files\n"
    "  payroll-changes-2025-03-20-workbook.xlsx    Payroll register, tax liabilities, "
    "deductions and employer cost for the new\n"
    "                          and corrected payrolls, and every journal entry in this package.\n"
    "                          PASSWORD PROTECTED: the password was chosen when this package was\n"
    "                          downloaded; it is not in this package. Ask for it by phone, not "
    "by email.\n"
    "  payroll-changes-2025-03-20-journal.csv      Journal entries (Date, Journal no., Account, "
    "Debit, Credit, Memo).\n"
    "  payroll-changes-2025-03-20-qbo.csv          The same entries in QuickBooks Online's "
    "journal import layout.\n"
    "  payroll-changes-2025-03-20.iif              The same entries for QuickBooks Desktop (File "
    "> Utilities > Import).\n"
    "\n"
    "A reversing entry uses the account names of the entry it cancels, exactly as that entry was\n"
    "exported, so it always hits the same accounts.\n";

// Everything up to the first group. Only the text after "since the export of" varies: the moment,
// the zone and the bracketed label. The company and the "Made" moment are fixed, so a caller must
// make its README for Lakeshore Bakery at 2025-03-20 09:15 on Michigan's clock.
std::string opening(const char* covers) {
    return std::string("Tallyworth - package for your accountant: ONLY WHAT CHANGED\n"
                       "Company: Lakeshore Bakery\n"
                       "Covers:  changes since the export of ") +
           covers +
           "\n"
           "Made:    03/20/2025 9:15 AM EDT\n"
           "\n"
           "This package holds only what changed since the last export, so nothing already sent "
           "is sent\n"
           "twice. Import the journal entries as they are; a reversing entry has the original "
           "entry's debits\n"
           "and credits swapped, so together they cancel out.\n"
           "\n"
           "What is included and why\n";
}

// A set of changes with every group empty and only the previous export known; each test adds the
// groups it needs. The scope matters when the label is empty, as it then takes the label's place
// in the brackets.
Changes with_last(const char* label, const char* scope) {
    Changes ch;
    Export last;
    // The seconds are there to be dropped: 16:05:09 has to show as 4:05 PM.
    last.made_at = "2025-03-14 16:05:09";
    last.label = label;
    last.scope = scope;
    ch.last = last;
    return ch;
}

// Must stay the same as the stem written into the file names of FILES.
const char* const STEM = "payroll-changes-2025-03-20";

TEST_F(ChangesReadme, OnlyNewPayrollsGiveTheOpeningTheirGroupAndTheFiles) {
    Changes ch = with_last("March 2025", "range");
    ch.new_runs.push_back({run_row(14, "2025-03-03", "2025-03-09", "2025-03-14"), false});
    // The flag marks a payroll that an earlier export reversed and that counts again; it adds the
    // ending in brackets, which PR-14 with false goes without.
    ch.new_runs.push_back({run_row(15, "2025-03-10", "2025-03-16", "2025-03-21"), true});
    EXPECT_EQ(changes_readme(company_row("Lakeshore Bakery"), ch, STEM, "2025-03-20 09:15"),
              opening("03/14/2025 4:05 PM EDT (March 2025)") +
                  "  New payrolls (finalized, not in any earlier export) - one entry each:\n"
                  "    PR-14  payroll #14 for 2025-03-03 to 2025-03-09, paid 2025-03-14\n"
                  "    PR-15  payroll #15 for 2025-03-10 to 2025-03-16, paid 2025-03-21 (it was "
                  "reversed in an earlier export and is back in effect)\n" +
                  FILES);
}

// Fills four groups and leaves the new payrolls empty, so the expected text also shows that an
// empty group leaves no heading behind. The whole text is compared, which fixes the order of the
// groups too.
TEST_F(ChangesReadme, EveryGroupInItsOrderWithTheEndingsThatSayWhy) {
    Changes ch = with_last("", "changes");
    VoidedRun kept;
    kept.run_id = 11;
    kept.run = run_row(11, "2025-02-17", "2025-02-23", "2025-02-28");
    kept.voided = "2025-03-01";
    // 8:00:59 shows as 8:00 AM: the seconds are cut off, not rounded up to the next minute.
    kept.exported = "2025-03-01 08:00:59";
    // With no stored number, the entry's name is made from the payroll's id, here PR-11 and
    // PR-11-REV.
    kept.number = "";
    // This one has no payroll row, so its line leaves out the pay date and gives just "payroll #9"
    // and the export's moment.
    VoidedRun gone;
    gone.run_id = 9;
    gone.voided = "2025-03-02";
    gone.exported = "2025-02-01 10:30:00";
    gone.number = "PR-9";
    ch.voided = {kept, gone};
    // The second value is the payroll being replaced. 11 is among the voided ones above, so its
    // line ends with "(reversed in this package)"; 5 in the next record is not, and its line has
    // no such ending.
    ch.corrections.push_back({run_row(13, "2025-02-17", "2025-02-23", "2025-03-07"), 11});
    ch.corrections.push_back({run_row(16, "2025-01-06", "2025-01-12", "2025-03-07"), 5});
    ch.changed.push_back(
        {run_row(7, "2025-01-06", "2025-01-12", "2025-01-17"), "2025-02-01 10:30:00"});
    // A waiting correction has no entry in this package, so its line names the payrolls 17 and 12
    // without a PR number.
    ch.waiting.push_back({run_row(17, "2025-02-24", "2025-03-02", "2025-03-07"), 12});
    EXPECT_EQ(
        changes_readme(company_row("Lakeshore Bakery"), ch, STEM, "2025-03-20 09:15"),
        opening("03/14/2025 4:05 PM EDT (changes)") +
            "  Payrolls voided after they were exported - a reversing entry each, dated the void "
            "date (the payroll's own pay date when it was voided in a later quarter, as the Form "
            "941 and W-2 of its quarter and year no longer count it):\n"
            "    PR-11-REV  dated 2025-03-01: reverses PR-11 (payroll #11, paid 2025-02-28, "
            "exported 03/01/2025 8:00 AM EST)\n"
            "    PR-9-REV  dated 2025-03-02: reverses PR-9 (payroll #9, exported 02/01/2025 "
            "10:30 AM EST)\n"
            "  Corrections (Void & correct) that replace an exported payroll - one entry each:\n"
            "    PR-13  payroll #13, paid 2025-03-07: replaces payroll #11 (reversed in this "
            "package)\n"
            "    PR-16  payroll #16, paid 2025-03-07: replaces payroll #5\n"
            "  Exported payrolls whose totals changed afterwards (this should not happen; please "
            "check):\n"
            "    PR-7-REV  dated today reverses the entry exported 02/01/2025 10:30 AM EST; PR-7 "
            "books "
            "the payroll as it is now\n"
            "  Not included yet (the correction isn't finalized; it will be in the next export):\n"
            "    payroll #17, the correction of payroll #12\n" +
            FILES);
}

// A worked opening and file list: an export made 2025-03-14 16:05:09 labelled
// "Q1 2025", a package made 2025-04-02 09:15 with the stem of that day, written out here by hand.
TEST_F(ChangesReadme, TheWorkedOpeningLinesAndFileList) {
    Changes ch = with_last("Q1 2025", "range");
    ch.new_runs.push_back({run_row(21, "2025-03-17", "2025-03-30", "2025-04-04"), false});
    // The indent of the workbook's second to fourth description lines, which puts them under one
    // another.
    const std::string pad(26, ' ');
    const std::string want =
        "Tallyworth - package for your accountant: ONLY WHAT CHANGED\n"
        "Company: Acme Bakery LLC\n"
        "Covers:  changes since the export of 03/14/2025 4:05 PM EDT (Q1 2025)\n"
        "Made:    04/02/2025 9:15 AM EDT\n"
        "\n"
        "This package holds only what changed since the last export, so nothing already sent is "
        "sent\n"
        "twice. Import the journal entries as they are; a reversing entry has the original "
        "entry's debits\n"
        "and credits swapped, so together they cancel out.\n"
        "\n"
        "What is included and why\n"
        "  New payrolls (finalized, not in any earlier export) - one entry each:\n"
        "    PR-21  payroll #21 for 2025-03-17 to 2025-03-30, paid 2025-04-04\n"
        "\n"
        "Files\n"
        "  payroll-changes-2025-04-02-workbook.xlsx    Payroll register, tax liabilities, "
        "deductions and employer cost for the new\n" +
        pad + "and corrected payrolls, and every journal entry in this package.\n" + pad +
        "PASSWORD PROTECTED: the password was chosen when this package was\n" + pad +
        "downloaded; it is not in this package. Ask for it by phone, not by email.\n"
        "  payroll-changes-2025-04-02-journal.csv      Journal entries (Date, Journal no., "
        "Account, Debit, Credit, Memo).\n"
        "  payroll-changes-2025-04-02-qbo.csv          The same entries in QuickBooks Online's "
        "journal import layout.\n"
        "  payroll-changes-2025-04-02.iif              The same entries for QuickBooks Desktop "
        "(File > Utilities > Import).\n"
        "\n"
        "A reversing entry uses the account names of the entry it cancels, exactly as that entry "
        "was\n"
        "exported, so it always hits the same accounts.\n";
    const std::string made = changes_readme(company_row("Acme Bakery LLC"), ch,
                                            "payroll-changes-2025-04-02", "2025-04-02 09:15");
    EXPECT_EQ(made, want);
    // Stored in the package, CR LF after every line, the last one too, and no other change.
    const auto lines = std::count(made.begin(), made.end(), '\n');
    // Ten lines of opening, two for the one new payroll and twelve from the blank line before
    // "Files" to the end.
    EXPECT_EQ(lines, 24);
    // Exactly one character more per line, 24 here; a carriage return put in twice would make the
    // size differ.
    EXPECT_EQ(crlf(made).size(), made.size() + std::size_t(lines));
    EXPECT_TRUE(crlf(made).ends_with("accounts.\r\n"));
}

// The times are the company's clock as every moment is shown: Chicago reads the same export an
// hour earlier, with its own zone named.
TEST_F(ChangesReadme, TheTimesAreShownOnTheCompanysClockWithTheZoneNamed) {
    // Set inside the test, so it takes over from the fixture's Michigan zone and ends before it,
    // in reverse order of their making.
    const local_time::ZoneScope chicago("America/Chicago");
    // The two moments come in different forms. The export's has no offset and is read on the zone
    // in force, so 16:05:09 stays 4:05 PM and only the zone's name becomes CDT. The package's
    // carries -05:00, which is Chicago's own offset in March after the clock change, so it shows
    // as 9:15 AM.
    const std::string text =
        changes_readme(company_row("Lakeshore Bakery"), with_last("Q1 2025", "range"), STEM,
                       "2025-03-20T09:15:00-05:00");
    EXPECT_NE(text.find("Covers:  changes since the export of 03/14/2025 4:05 PM CDT (Q1 2025)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Made:    03/20/2025 9:15 AM CDT\n"), std::string::npos) << text;
}

// With no group filled, the heading "What is included and why" is followed directly by the blank
// line that starts FILES.
TEST_F(ChangesReadme, NothingChangedGoesStraightToTheFilesAndAControlCharacterBreaksNoLine) {
    Changes ch = with_last("Q1\n2025", "range");
    const std::string text =
        changes_readme(company_row("Lakeshore\rBakery"), ch, STEM, "2025-03-20 09:15");
    // The line end in the company's name and in the label are blanks.
    EXPECT_EQ(text, opening("03/14/2025 4:05 PM EDT (Q1 2025)") + FILES);
}

TEST_F(ChangesReadme, InThePackageEveryLineEndsWithCarriageReturnAndLineFeed) {
    const std::string text =
        changes_readme(company_row("Lakeshore Bakery"), with_last("March 2025", "range"), STEM,
                       "2025-03-20 09:15");
    const std::string stored = crlf(text);
    EXPECT_TRUE(stored.ends_with("accounts.\r\n"));
    // Looks at every line feed, starting each search one past the last hit. Looking back one
    // character is within the text because the first line is not empty. This would not notice a
    // doubled carriage return; the size check in the worked test does.
    for (std::size_t i = stored.find('\n'); i != std::string::npos; i = stored.find('\n', i + 1))
        ASSERT_EQ(stored[i - 1], '\r') << "at " << i;
}

} // namespace
} // namespace tw::accountant

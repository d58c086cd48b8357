// The three journal files of the same entries, byte for byte against files written by hand, and
// the rules the importing programs depend on: the IIF's nesting and amounts adding up to nothing,
// minimal quoting, CR LF, no "-0.00".
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "output/accountant/journal_csv.hpp"
#include "output/accountant/quickbooks.hpp"
#include "support/golden.hpp"

namespace tw::accountant {
namespace {

// TW_TEST_DATA_DIR has to be a string literal, since the compiler joins it to the text after it;
// the slash at the end lets a test append a bare file name.
const std::string DATA = TW_TEST_DATA_DIR "/accountant/";

// PR-12 (a payroll of 1,000.00) and a second entry whose memo holds double quotes.
std::vector<JournalEntry> keyed() {
    // Each line is an account key, a debit and a credit, and both entries balance: 1,000.00 +
    // 76.50 against 80.00 + 124.00 + 29.00 + 42.50 + 801.00 is 1,076.50 a side, and 1,234.50
    // stands against 250.50 + 984.00. A change here needs the same change by hand in the files
    // under DATA.
    return {{"2025-01-03",
             "PR-12",
             "Payroll #12, 12/28/2024 - 01/03/2025",
             {{"wages", 1000.0, 0.0},
              {"er_taxes", 76.5, 0.0},
              {"fit", 0.0, 80.0},
              {"ss", 0.0, 124.0},
              {"medicare", 0.0, 29.0},
              {"mi", 0.0, 42.5},
              {"cash", 0.0, 801.0}},
             {}},
            {"2025-12-31",
             "PR-13",
             "He said \"net\"",
             {{"wages", 1234.5, 0.0}, {"fit", 0.0, 250.5}, {"cash", 0.0, 984.0}},
             {}}};
}

// Splits at CR LF alone, so a bare LF stays inside its line and shows up in a comparison. A CR LF
// at the very end adds no empty last line; two in a row further up do give an empty one.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find("\r\n", at);
        if (end == std::string::npos) {
            out.push_back(text.substr(at));
            break;
        }
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        out.push_back(field);
    // getline gives nothing for an empty field after the last tab, so "a", tab, "b", tab would
    // come back as two fields. The third is added here, which keeps an IIF line with an empty memo
    // at nine.
    if (!line.empty() && line.back() == '\t')
        out.emplace_back();
    return out;
}

TEST(JournalFiles, TheThreeFilesOfTwoEntriesAreTheHandWrittenOnes) {
    const Names names = accounts(db::Row{});
    testing::expect_golden(journal_csv(keyed(), names), DATA + "journal.csv");
    testing::expect_golden(qbo_csv(keyed(), names), DATA + "qbo.csv");
    testing::expect_golden(iif(keyed(), names), DATA + "journal.iif");
    // Ties each code to its writer: two codes swapped inside render would pass the golden
    // comparisons above, which call the writers directly.
    EXPECT_EQ(render("csv", keyed(), names), journal_csv(keyed(), names));
    EXPECT_EQ(render("qbo", keyed(), names), qbo_csv(keyed(), names));
    EXPECT_EQ(render("iif", keyed(), names), iif(keyed(), names));
}

TEST(JournalFiles, SavedEntriesWrittenAsTheyAreGiveTheSameFiles) {
    const Names names = accounts(db::Row{});
    // named puts account names in place of the keys, and AsIs then lets those names through
    // unchanged, so both routes must end in the same bytes.
    const auto saved = named(keyed(), names);
    for (const auto& f : FORMATS)
        EXPECT_EQ(render(f.code, saved, AsIs()), render(f.code, keyed(), names)) << f.code;
}

TEST(JournalFiles, TheFormatsInTheirOrderAndNoOther) {
    // Fatal on purpose of what follows: the lines below index FORMATS up to 2.
    ASSERT_EQ(FORMATS.size(), 3u);
    EXPECT_STREQ(FORMATS[0].code, "csv");
    EXPECT_STREQ(FORMATS[0].label, "Journal entries (CSV)");
    EXPECT_STREQ(FORMATS[1].code, "qbo");
    EXPECT_STREQ(FORMATS[1].label, "QuickBooks Online journal import (CSV)");
    EXPECT_STREQ(FORMATS[2].code, "iif");
    EXPECT_STREQ(FORMATS[2].label, "QuickBooks Desktop (.IIF)");
    // An unknown code throws instead of falling back to some format, and an empty code counts as
    // unknown.
    EXPECT_THROW(render("xlsx", keyed(), AsIs()), std::out_of_range);
    EXPECT_THROW(render("", keyed(), AsIs()), std::out_of_range);
}

TEST(JournalFiles, NoEntriesGiveTheHeadersAlone) {
    const Names names = AsIs();
    EXPECT_EQ(journal_csv({}, names), "Date,Journal no.,Account,Debit,Credit,Memo\r\n");
    EXPECT_EQ(qbo_csv({}, names),
              "Journal No,Journal Date,Account Name,Debits,Credits,Description,Name\r\n");
    // The IIF has three header lines, which is why the tests below find the first TRNS at index 3.
    EXPECT_EQ(iif({}, names), "!TRNS\tTRNSID\tTRNSTYPE\tDATE\tACCNT\tNAME\tAMOUNT\tDOCNUM\tMEMO\r\n"
                              "!SPL\tSPLID\tTRNSTYPE\tDATE\tACCNT\tNAME\tAMOUNT\tDOCNUM\tMEMO\r\n"
                              "!ENDTRNS\r\n");
}

// Entries a bookkeeping program must take as they stand: a negative net pay put right (both
// sides on one line), a negative credit, a payroll of no amounts, and the worked ones.
std::vector<JournalEntry> awkward() {
    // Order matters: later tests take PR-14 and PR-16 as awkward()[2] and awkward()[4], so a new
    // entry belongs at the end, and one with amounts also raises the transaction count expected
    // below. PR-14 balances at 150.00 a side, PR-16 at 0.10 (0.20 less 0.10).
    auto out = keyed();
    out.push_back({"2026-03-20",
                   "PR-14",
                   "Payroll 2026-03-02 to 2026-03-15, paid 2026-03-20 (Tallyworth #14)",
                   {{"wages", 100.0, 0.0}, {"posttax", 0.0, 149.98}, {"cash", 50.0, 0.02}},
                   {}});
    out.push_back({"2026-04-03", "PR-15", "memo", {}, {}});
    out.push_back({"2026-04-17",
                   "PR-16",
                   "memo",
                   {{"wages", 0.1, 0.0}, {"fit", 0.0, 0.2}, {"cash", 0.0, -0.1}},
                   {}});
    return out;
}

TEST(JournalFiles, EveryIifTransactionNestsAndAddsUpToNothing) {
    const auto text = iif(awkward(), AsIs());
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(text.find("\r\n\r\n"), std::string::npos);
    const auto lines = lines_of(text);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "!ENDTRNS");
    // Walks the lines as a small state machine: TRNS opens a transaction and clears the sum, SPL
    // is allowed only inside one, and ENDTRNS closes it and checks the sum.
    bool open = false;
    long long sum = 0;
    int transactions = 0;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        if (lines[i] == "ENDTRNS") {
            ASSERT_TRUE(open);
            EXPECT_EQ(sum, 0);
            open = false;
            ++transactions;
            continue;
        }
        const auto f = fields_of(lines[i]);
        // Must hold before the fields are read, as f[6] on a shorter line would be out of range.
        ASSERT_EQ(f.size(), 9u);
        if (f[0] == "TRNS") {
            ASSERT_FALSE(open);
            open = true;
            sum = 0;
        } else {
            ASSERT_EQ(f[0], "SPL");
            ASSERT_TRUE(open);
        }
        EXPECT_EQ(f[1], "");
        EXPECT_EQ(f[2], "GENERAL JOURNAL");
        EXPECT_EQ(f[5], "");
        // Compared as text, because as a number "-0.00" is zero and the sum would not notice it.
        EXPECT_NE(f[6], "-0.00");
        // Adds whole cents, so the check for zero is exact: PR-14 gives 10000 - 14998 + 4998 = 0.
        // Rounding absorbs what the binary product leaves over.
        sum += std::llround(std::stod(f[6]) * 100);
    }
    EXPECT_FALSE(open);
    EXPECT_EQ(transactions, 4); // the payroll of no amounts makes none
}

TEST(JournalFiles, ALineOnBothSidesIsWrittenAsWhatItLeaves) {
    const auto lines = lines_of(iif({awkward()[2]}, AsIs()));
    // Three headers, three account lines and ENDTRNS. The cash line nets to 50.00 - 0.02 = 49.98.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(fields_of(lines[3])[6], "100.00");
    EXPECT_EQ(fields_of(lines[4])[6], "-149.98");
    EXPECT_EQ(fields_of(lines[5])[6], "49.98");
    EXPECT_EQ(lines[6], "ENDTRNS");
    // A credit below zero (a cash credit smaller than a negative difference) is a debit in the
    // one signed amount: 0.10 - 0.20 + 0.10 adds up to nothing.
    const auto negative = lines_of(iif({awkward()[4]}, AsIs()));
    ASSERT_EQ(negative.size(), 7u);
    EXPECT_EQ(fields_of(negative[3])[6], "0.10");
    EXPECT_EQ(fields_of(negative[4])[6], "-0.20");
    EXPECT_EQ(fields_of(negative[5])[4], "cash");
    EXPECT_EQ(fields_of(negative[5])[6], "0.10");
    // The CSVs keep both sides.
    EXPECT_NE(journal_csv({awkward()[2]}, AsIs()).find(",cash,50.00,0.02,"), std::string::npos);
    EXPECT_NE(qbo_csv({awkward()[2]}, AsIs()).find(",cash,50.00,0.02,"), std::string::npos);
    // The empty cell between the commas is the debit: a negative credit stays in its own column
    // here and is not turned into a debit.
    EXPECT_NE(journal_csv({awkward()[4]}, AsIs()).find(",cash,,-0.10,"), std::string::npos);
    EXPECT_NE(qbo_csv({awkward()[4]}, AsIs()).find(",cash,,-0.10,"), std::string::npos);
}

TEST(JournalFiles, AmountsHaveTwoDecimalsAndZeroIsAnEmptyCell) {
    // Only an exact zero, of either sign, gives an empty cell. -0.001 is not zero, so it is
    // written, but as "0.00" without the minus its rounding would leave.
    const std::pair<double, const char*> cases[] = {
        {1234.5, "1234.50"}, {250.5, "250.50"},      {0.0, ""},        {-0.0, ""},
        {-0.02, "-0.02"},    {1e9, "1000000000.00"}, {-0.001, "0.00"}, {0.1 + 0.2, "0.30"}};
    for (const auto& [amount, text] : cases)
        EXPECT_EQ(amount_cell(amount), text) << amount;
}

TEST(JournalFiles, TextCellsLoseControlCharactersAndNeverStartAFormula) {
    EXPECT_EQ(csv_cell("Payroll Checking"), "Payroll Checking");
    EXPECT_EQ(csv_cell("Wages, hourly"), "\"Wages, hourly\"");
    EXPECT_EQ(csv_cell("Wages, \"net\""), "\"Wages, \"\"net\"\"\"");
    // CR and LF each become a space, hence two; a tab also becomes one, while other control
    // characters vanish.
    EXPECT_EQ(csv_cell("Bank\r\nX"), "Bank  X");
    EXPECT_EQ(csv_cell("Bank\tX\x07"), "Bank X");
    EXPECT_EQ(csv_cell("=1+2"), "'=1+2");
    // The apostrophe goes in first and the quoting for the comma wraps it, so it stands inside the
    // quotes.
    EXPECT_EQ(csv_cell("@x,y"), "\"'@x,y\"");
    EXPECT_EQ(csv_cell("  lead"), "  lead");
    // An IIF field is not quoted; its double quotes become single ones.
    EXPECT_EQ(iif_field("Bank\tA\r\nB \"net\"\x01"), "Bank A  B 'net'");
}

TEST(JournalFiles, NamesWithTabsAndLineBreaksStayOnTheirLines) {
    const std::vector<JournalEntry> e = {
        {"2025-12-31", "PR-1\t", "a \"b\"\nc", {{"Bank\tX\r\nY", 5.0, 0.0}, {"Z", 0.0, 5.0}}, {}}};
    const auto iif_lines = lines_of(iif(e, AsIs()));
    ASSERT_EQ(iif_lines.size(), 6u);
    // The date turns from 2025-12-31 into 12/31/2025, and the tab inside the number becomes a
    // space, so the line still has nine fields.
    EXPECT_EQ(iif_lines[3],
              "TRNS\t\tGENERAL JOURNAL\t12/31/2025\tBank X  Y\t\t5.00\tPR-1 \ta 'b' c");
    const auto qbo_lines = lines_of(qbo_csv(e, AsIs()));
    ASSERT_EQ(qbo_lines.size(), 3u);
    EXPECT_EQ(qbo_lines[1], "PR-1 ,12/31/2025,Bank X  Y,5.00,,\"a \"\"b\"\" c\",");
}

TEST(JournalFiles, ALineWhoseAccountAMapLacksFailsTheFile) {
    // "bank" is no key of the default accounts. The writers must throw instead of leaving the
    // account blank; under AsIs the same text would pass as a name.
    const std::vector<JournalEntry> e = {{"2025-01-03", "PR-1", "m", {{"bank", 1.0, 0.0}}, {}}};
    const Names names = accounts(db::Row{});
    for (const auto& f : FORMATS)
        EXPECT_THROW(render(f.code, e, names), std::out_of_range) << f.code;
}

} // namespace
} // namespace tw::accountant

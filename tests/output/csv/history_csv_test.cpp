// The change history CSV: its header, quoting, line ends and the formula guard of its cells.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "output/csv/history_csv.hpp"

using namespace tw;

namespace {

// A leading minus is the one case that depends on the rest of the cell: digits, or digits, a point
// and more digits, stay a bare number, and anything else gets the apostrophe. So -12.50 passes,
// while "-12." and "-.5", which lack digits on one side of the point, are guarded.
TEST(HistoryCells, FormulaGuard) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"=1+2", "'=1+2"},
        {"+5", "'+5"},
        {"@x", "'@x"},
        {"\tx", "'\tx"},
        {"\rx", "'\rx"},
        {"-12.50", "-12.50"},
        {"-7", "-7"},
        {"-", "'-"},
        {"- 5", "'- 5"},
        {"-12.", "'-12."},
        {"-.5", "'-.5"},
        {"-1,234.00", "'-1,234.00"},
        {"", ""},
        {"•••1234", "•••1234"},
        {"=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")"},
        {"a=1", "a=1"},
        {"-1.2.3", "'-1.2.3"},
        {"-\xd9\xa1", "'-\xd9\xa1"}};
    for (const auto& [in, want] : cases)
        EXPECT_EQ(csv::history_cell(in), want) << in;
}

TEST(HistoryCells, HeaderUnguardedRecordsQuotedAndEndedWithCrLf) {
    EXPECT_EQ(csv::history_header(), "When,Signed in,Windows user,Kind,Employee,What,Field,"
                                     "Old value,New value,Note\r\n");
    // Ten fields, one for each header column. The comma, the doubled quotes and the line feed each
    // force quoting; the line feed inside the note stays bare, and CR LF only ends the record.
    EXPECT_EQ(csv::history_record({"2026-03-01 09:00:00", "owner", "", "Deductions", "Able, Ann",
                                   "deduction 4", "name", "", "=2+3", "said \"hi\"\nthen"}),
              "2026-03-01 09:00:00,owner,,Deductions,\"Able, Ann\",deduction 4,name,,'=2+3,"
              "\"said \"\"hi\"\"\nthen\"\r\n");
}

} // namespace

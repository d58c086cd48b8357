// Text put in a spreadsheet cell so that no spreadsheet runs it.
#include <gtest/gtest.h>

#include "output/csv/cells.hpp"

namespace tw {
namespace {

TEST(SheetCells, TextThatBeginsAsAFormulaIsGuarded) {
    struct Case {
        std::string text;
        bool formula;
        std::string csv;
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"Pay\")", true, "'=HYPERLINK(\"http://x\",\"Pay\")"},
        {"+1 555 0100", true, "'+1 555 0100"},
        {"-12.50", true, "'-12.50"}, // text, not a number: the report's numbers never come here
        {"@SUM(A1:A2)", true, "'@SUM(A1:A2)"},
        {"\tLee", true, "'\tLee"},
        {"\rLee", true, "'\rLee"},
        {"=", true, "'="},
        {"", false, ""},
        {"Lee Park", false, "Lee Park"},
        {" =1+1", false, " =1+1"}, // a blank first: no spreadsheet reads it as a formula
        {"Kim = Lopez", false, "Kim = Lopez"},
        {"'quoted", false, "'quoted"},
        {"\nLee", false, "\nLee"},
        {"\xEF\xBC\x9D"
         "1",
         false,
         "\xEF\xBC\x9D"
         "1"}, // a full-width equals sign
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cells::looks_like_formula(c.text), c.formula);
        EXPECT_EQ(cells::csv_text(c.text), c.csv);
    }
}

} // namespace
} // namespace tw

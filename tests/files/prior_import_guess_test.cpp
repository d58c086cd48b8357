// The column guess of earlier-pay files: whole names before words inside names, each hit kept
// only where the first values fit, and the one-FICA-column rule.
#include "files/prior_import.hpp"

#include <gtest/gtest.h>

namespace tw::prior_import {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The guess over one header and rows given column by column (each inner list one column).
Mapping guess(const std::vector<std::string>& header, const Rows& columns) {
    // Turns the column lists into rows, because guess_mapping takes a file row by row while the
    // tests read more easily with the values of one column kept together.
    Rows rows;
    // The longest column sets the number of rows, so columns of unequal length are allowed and no
    // value is dropped.
    std::size_t n = 0;
    for (const auto& c : columns)
        n = std::max(n, c.size());
    for (std::size_t r = 0; r < n; ++r) {
        std::vector<std::string> row;
        // A column that has run out is padded with blanks. Padding does not count against it,
        // since samples() passes over blank cells before the share of fitting values is taken.
        for (const auto& c : columns)
            row.push_back(r < c.size() ? c[r] : "");
        rows.push_back(row);
    }
    return guess_mapping(header, rows);
}

// Short upper-case headings, where the meaning of FICA depends on its neighbour: beside a MEDICARE
// column it is social security alone, without one it is both taxes together.
TEST(PriorImportGuess, OldProgramPaycheckExport) {
    const std::vector<std::string> header{"EMPNO", "CHKDATE",  "GROSS", "FWT",
                                          "FICA",  "MEDICARE", "SWT",   "NET"};
    // One inner list per heading, in heading order. The amounts agree with each other: 1,500.00
    // less 120.00, 93.00, 21.75 and 63.75 leaves the net of 1,201.50.
    const Rows cols{{"101", "102"},       {"20260115", "20260130"}, {"1,500.00", "1,500.00"},
                    {"120.00", "118.00"}, {"93.00", "93.00"},       {"21.75", "21.75"},
                    {"63.75", "63.75"},   {"1,201.50", "1,203.50"}};
    // The whole mapping is compared, column index to field, so a column guessed in excess fails
    // the test just as a missed one does.
    EXPECT_EQ(guess(header, cols), (Mapping{{0, "emp_number"},
                                            {1, "pay_date"},
                                            {2, "gross"},
                                            {3, "fit"},
                                            {4, "ss"},
                                            {5, "medicare"},
                                            {6, "mi_tax"},
                                            {7, "net"}}));
    // Without a Medicare column the FICA column holds both taxes.
    const std::vector<std::string> no_med{"EMPNO", "CHKDATE", "GROSS", "FWT", "FICA", "SWT", "NET"};
    // cols[5], the Medicare amounts, is left out to match the shorter heading list. The columns
    // after it move down by one, so SWT is expected at 5 and NET at 6.
    const Rows cols2{cols[0], cols[1], cols[2], cols[3], cols[4], cols[6], cols[7]};
    EXPECT_EQ(guess(no_med, cols2), (Mapping{{0, "emp_number"},
                                             {1, "pay_date"},
                                             {2, "gross"},
                                             {3, "fit"},
                                             {4, "fica_combined"},
                                             {5, "mi_tax"},
                                             {6, "net"}}));
}

// A check date beside the period's two ends: each its own field, whichever column comes first.
// A period end alone is the pay date, as an export that names no check date means it.
TEST(PriorImportGuess, ThePayPeriodBesideTheCheckDate) {
    // Three date columns whose values all fit a pay date equally well, so only the headings can
    // tell them apart.
    const Rows cols{{"101"}, {"12/13/2026"}, {"12/19/2026"}, {"12/24/2026"}, {"1,019.60"}};
    EXPECT_EQ(guess({"EMPNO", "Period Start", "Period End Date", "Check Date", "GROSS"}, cols),
              (Mapping{{0, "emp_number"},
                       {1, "period_start"},
                       {2, "period_end"},
                       {3, "pay_date"},
                       {4, "gross"}}));
    // The same values, reordered to follow the new headings: the check date now stands before both
    // ends of the period.
    EXPECT_EQ(guess({"EMPNO", "Check Date", "Pay Period Start", "Pay Period End", "GROSS"},
                    {cols[0], cols[3], cols[1], cols[2], cols[4]}),
              (Mapping{{0, "emp_number"},
                       {1, "pay_date"},
                       {2, "period_start"},
                       {3, "period_end"},
                       {4, "gross"}}));
    // With no check date to claim pay_date, the heading that gave period_end above now gives
    // pay_date.
    EXPECT_EQ(guess({"EMPNO", "Period End Date", "GROSS"}, {cols[0], cols[2], cols[4]}),
              (Mapping{{0, "emp_number"}, {1, "pay_date"}, {2, "gross"}}));
}

// A restaurant's export with cash and charged tips apart: each has its column.
TEST(PriorImportGuess, CashAndChargedTipsEachHaveTheirColumn) {
    const std::vector<std::string> header{"EMPNO",     "CHKDATE",      "GROSS",
                                          "Cash Tips", "Charged Tips", "Net Pay"};
    // Both tip columns hold plain amounts, so the values cannot separate them and the words Cash
    // and Charged must.
    const Rows cols{{"101"}, {"20260814"}, {"1,129.40"}, {"300.00"}, {"500.00"}, {"641.74"}};
    EXPECT_EQ(guess(header, cols), (Mapping{{0, "emp_number"},
                                            {1, "pay_date"},
                                            {2, "gross"},
                                            {3, "tips_cash"},
                                            {4, "tips_charged"},
                                            {5, "net"}}));
}

// Long headings in words, with two that speak of social security: the one holding numbers like
// 123-45-6789 is the ssn, the one holding amounts is the ss tax.
TEST(PriorImportGuess, QuickBooksLikeExport) {
    const std::vector<std::string> header{"Employee",
                                          "Soc. Sec. #",
                                          "Check Date",
                                          "Check #",
                                          "Hours Worked",
                                          "Gross Pay",
                                          "Federal Withholding",
                                          "Social Security Employee",
                                          "Medicare Employee",
                                          "MI - Withholding",
                                          "Net Pay",
                                          "Hire Date"};
    const Rows cols{{"Smith, John", "Doe, Jane"},
                    {"123-45-6789", "987-65-4321"},
                    {"01/15/2026", "01/15/2026"},
                    {"1001", "1002"},
                    {"80", "72.5"},
                    {"1,600.00", "1,450.00"},
                    {"150.00", "110.00"},
                    {"99.20", "89.90"},
                    {"23.20", "21.03"},
                    {"68.00", "61.63"},
                    {"1,259.60", "1,167.44"},
                    {"03/01/2019", "06/15/2020"}};
    // Column 11, Hire Date, is expected to stay out of the mapping: its values are good dates, but
    // they are not pay dates.
    EXPECT_EQ(guess(header, cols), (Mapping{{0, "full_name"},
                                            {1, "ssn"},
                                            {2, "pay_date"},
                                            {3, "check_no"},
                                            {4, "hours"},
                                            {5, "gross"},
                                            {6, "fit"},
                                            {7, "ss"},
                                            {8, "medicare"},
                                            {9, "mi_tax"},
                                            {10, "net"}}));
}

// A quarterly export, which has a year and a quarter in place of a pay date, and a wage column
// beside each of the two FICA taxes.
TEST(PriorImportGuess, AdpLikeQuarterExport) {
    const std::vector<std::string> header{
        "File #",   "Last Name", "First Name", "Year",    "Qtr",       "Gross Wages", "Fed W/H",
        "SS Wages", "SS Tax",    "Med Wages",  "Med Tax", "State W/H", "YTD Gross",   "Tax Rate"};
    // Gross Wages, SS Wages, Med Wages and YTD Gross all hold 15,000, so nothing but the heading
    // can keep them apart.
    const Rows cols{{"17"},     {"Smith"},  {"John"},   {"2026"}, {"Q1"},
                    {"15,000"}, {"1,500"},  {"15,000"}, {"930"},  {"15,000"},
                    {"217.50"}, {"637.50"}, {"15,000"}, {"4.25"}};
    const Mapping got = guess(header, cols);
    // Columns 0 and 12 are missing on purpose. File # is not taken for an employee number, and YTD
    // Gross is refused because a running total is not the gross of the period.
    EXPECT_EQ(got, (Mapping{{1, "last_name"},
                            {2, "first_name"},
                            {3, "year"},
                            {4, "quarter"},
                            {5, "gross"},
                            {6, "fit"},
                            {7, "ss_wages"},
                            {8, "ss"},
                            {9, "med_wages"},
                            {10, "medicare"},
                            {11, "mi_tax"},
                            {13, "rate"}}));
}

// One row of the table below: the headings and values of a small file, and the complete mapping
// expected from it.
struct GuessCase {
    const char* what;
    std::vector<std::string> header;
    // Column by column, as guess() takes them, with one inner list for each heading.
    Rows columns;
    // An empty mapping means that no column may be guessed at all.
    Mapping want;
};

TEST(PriorImportGuess, NamesAndValues) {
    // The cases come in contrasting groups, where one change in heading, neighbour or values turns
    // the result. Two columns both headed SS become ssn and ss, because 123-45-6789 and 62.00 fit
    // different fields. With Date and Pay Date together only the first column is taken, in either
    // order, whereas two FICA columns both stay fica_combined. "Gross Earnings Regular" stands
    // first but loses to the plain "Gross", since whole names are tried before words inside names.
    const std::vector<GuessCase> cases{
        {"FICA Withheld alone", {"FICA Withheld"}, {{"50.00"}}, {{0, "fica_combined"}}},
        {"FICA Withheld beside Medicare",
         {"FICA Withheld", "Medicare"},
         {{"50.00"}, {"11.00"}},
         {{0, "ss"}, {1, "medicare"}}},
        {"FICA SS stays social security", {"FICA SS"}, {{"50.00"}}, {{0, "ss"}}},
        {"two FICA columns",
         {"Total FICA", "FICA"},
         {{"65.00"}, {"50.00"}},
         {{0, "fica_combined"}, {1, "fica_combined"}}},
        {"SS twice", {"SS", "SS"}, {{"123-45-6789"}, {"62.00"}}, {{0, "ssn"}, {1, "ss"}}},
        {"four digits are the last four of an SSN", {"SS"}, {{"1234", "5678"}}, {{0, "ssn"}}},
        {"Soc Sec holding amounts", {"Soc Sec"}, {{"62.00", "31.00"}}, {}},
        {"State holding MI", {"State"}, {{"MI", "MI"}}, {}},
        {"two-digit year", {"Year"}, {{"26"}}, {}},
        {"four-digit year", {"Year"}, {{"2026", "2026.0"}}, {{0, "year"}}},
        {"quarter in words", {"Quarter"}, {{"1st Quarter"}}, {{0, "quarter"}}},
        {"quarter too long", {"Quarter"}, {{"First quarter of 2026"}}, {}},
        {"Qtr 1 Gross alone", {"Qtr 1 Gross"}, {{"1000.00"}}, {{0, "quarter"}}},
        {"Qtr 1 Gross beside Quarter",
         {"Quarter", "Qtr 1 Gross"},
         {{"1"}, {"1000.00"}},
         {{0, "quarter"}, {1, "gross"}}},
        {"dates that are not the pay date",
         {"Hire Date", "Birth Date", "Start Date", "Date of Birth"},
         {{"01/02/2020"}, {"01/02/1990"}, {"01/02/2020"}, {"01/02/1990"}},
         {}},
        {"period end dates", {"Pay Period End Date"}, {{"03/31/2026"}}, {{0, "pay_date"}}},
        {"period end date", {"Period End Date"}, {{"03/31/2026"}}, {{0, "pay_date"}}},
        {"last pay date is a last name", {"Last Pay Date"}, {{"03/31/2026"}}, {{0, "last_name"}}},
        {"YTD Gross refused, Gross Pay taken",
         {"YTD Gross", "Gross Pay"},
         {{"9000"}, {"1000"}},
         {{1, "gross"}}},
        {"Corporate 401k refused", {"Corporate 401k", "401k"}, {{"5"}, {"50"}}, {{1, "ded_401k"}}},
        {"tax rate and overtime hours",
         {"Tax Rate", "Overtime Hours"},
         {{"4.25"}, {"5"}},
         {{0, "rate"}, {1, "hours"}}},
        {"Medicare Wages ER", {"Medicare Wages ER"}, {{"1000"}}, {{0, "med_wages"}}},
        {"Date and Pay Date",
         {"Date", "Pay Date"},
         {{"01/15/2026"}, {"01/15/2026"}},
         {{0, "pay_date"}}},
        {"Pay Date and Date",
         {"Pay Date", "Date"},
         {{"01/15/2026"}, {"01/15/2026"}},
         {{0, "pay_date"}}},
        {"Federal Tax Deposit", {"Federal Tax Deposit"}, {{"1500"}}, {{0, "fit"}}},
        {"whole names first",
         {"Gross Earnings Regular", "Gross"},
         {{"1000"}, {"1000"}},
         {{1, "gross"}}},
        {"blank and punctuation headers", {"", "---", "#"}, {{"1"}, {"2"}, {"3"}}, {}},
        {"4 of 5 amounts fit", {"Gross"}, {{"1", "2", "3", "4", "N/A"}}, {{0, "gross"}}},
        {"2 of 3 amounts do not", {"Gross"}, {{"1", "2", "N/A"}}, {}},
    };
    // The label is printed on a mismatch, and EXPECT lets the remaining cases run, so one run
    // shows every case that broke.
    for (const GuessCase& c : cases)
        EXPECT_EQ(guess(c.header, c.columns), c.want) << c.what;
}

TEST(PriorImportGuess, OnlyTheFirst400RowsAreLookedAt) {
    // 400 blank rows fill the window that is looked at, and the one bad value lands in row 401.
    // Were it read, it would be the only sample, 0 of 1 would fit, and Gross would be refused.
    Rows rows(400, std::vector<std::string>{""});
    rows.push_back({"not an amount"});
    EXPECT_EQ(guess_mapping({"Gross"}, rows), (Mapping{{0, "gross"}}));
    // No sample at all comes out of the window, so the guess above rests on the heading alone.
    EXPECT_TRUE(samples(rows, 0).empty());
    // A file with headings and no rows is guessed by name in the same way.
    EXPECT_EQ(guess_mapping({"Gross"}, Rows{}), (Mapping{{0, "gross"}}));
    EXPECT_TRUE(guess_mapping({}, rows).empty());
}

TEST(PriorImportGuess, Samples) {
    Rows rows;
    // Even rows hold only spaces and odd rows a number behind a space, so 20 of the 40 cells count
    // as filled: " 1", " 3" and on to " 39".
    for (int i = 0; i < 40; ++i)
        rows.push_back({i % 2 ? " " + std::to_string(i) : "  "});
    // A row with no cells, shorter than the column asked for, must be passed over and not read
    // beyond its end.
    rows.push_back({});
    const auto s = samples(rows, 0);
    // ASSERT stops the test here on a wrong count, because front() on an empty vector would be
    // undefined.
    ASSERT_EQ(s.size(), 20u);
    EXPECT_EQ(s.front(), " 1"); // as the row holds it, not trimmed
    // The third argument limits the filled values returned, not the rows visited: three values
    // need the first six rows.
    EXPECT_EQ(samples(rows, 0, 3), (std::vector<std::string>{" 1", " 3", " 5"}));
    // A column beyond the end of every row gives no samples.
    EXPECT_TRUE(samples(rows, 5).empty());
}

// A column fits when at least four fifths of its values do. The cases stand on both sides of that
// edge at several sizes.
TEST(PriorImportGuess, FitShares) {
    // The good values come first and the bad ones last, which matters for the larger cases below.
    auto amounts = [](int good, int bad) {
        std::vector<std::string> v(std::size_t(good), "1.00");
        v.insert(v.end(), std::size_t(bad), "x");
        return v;
    };
    // Each entry is good, bad, expected. 8 of 10 and 20 of 25 are exactly 80% and pass; 7 of 10,
    // 11 of 15 and 19 of 25 (76%) do not. The last also shows that fits() counts everything it is
    // given: the first 20 values alone would be 19 good of 20 and would pass.
    const std::vector<std::tuple<int, int, bool>> cases{
        {1, 0, true},   {0, 1, false}, {4, 1, true},  {5, 1, true},   {6, 1, true},
        {7, 1, true},   {8, 1, true},  {8, 2, true},  {7, 3, false},  {12, 3, true},
        {11, 4, false}, {16, 4, true}, {20, 5, true}, {19, 6, false}, {2, 1, false}};
    for (const auto& [good, bad, want] : cases)
        EXPECT_EQ(fits("gross", amounts(good, bad)), want) << good << " of " << good + bad;
    EXPECT_TRUE(fits("net", amounts(1, 0)));
    // No values means no evidence against the name, which is what lets a column of blanks keep its
    // guess.
    EXPECT_TRUE(fits("gross", {}));
    EXPECT_TRUE(fits("last_name", {"anything"}));
    // A two-digit year does not fit, which leaves 1 of 2, below the limit.
    EXPECT_FALSE(fits("year", {"2026", "26"}));
    EXPECT_TRUE(fits("month", {"September 26"}));
    // Differs from the line above only in the two digits of the century: 12 characters fit, 14 do
    // not.
    EXPECT_FALSE(fits("month", {"September 2026"}));
    // The "x" uses up the one miss that five values allow, so each of the other four forms has to
    // count as a date. If one did not, 3 of 5 would fail.
    EXPECT_TRUE(fits("pay_date", {"2026-01-15", "01/30/2026", "x", "45000", "20260215"}));
}

// A file saved with decimal commas still has its gross column: the guess matches it, so the
// rows can say their commas are why they can't be read, and the page never asks for a gross
// column the file plainly has.
TEST(PriorImportGuess, AColumnOfDecimalCommasIsStillItsAmountColumn) {
    EXPECT_TRUE(fits("gross", {"1.234,56", "100,00", "2.500,5"}));
    // The allowance for commas does not let in text, nor digits broken up by points alone as in
    // "1.2.3".
    EXPECT_FALSE(fits("gross", {"twelve", "n/a", "1.2.3"}));
    // These are already rows of one cell, so guess_mapping is called directly and not through
    // guess().
    const Rows rows{{"1.234,56"}, {"980,00"}};
    EXPECT_EQ(guess_mapping({"Gross"}, rows), (Mapping{{0, "gross"}}));
}

} // namespace
} // namespace tw::prior_import

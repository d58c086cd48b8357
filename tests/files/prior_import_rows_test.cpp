// Rows of an earlier-pay file turned into records: the period of each layout, the rows passed
// over, counted in notes, or reported by line.
#include "files/prior_import.hpp"

#include <gtest/gtest.h>

namespace tw::prior_import {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Fixed so that results don't move with the real calendar. It puts the two-year window at 2025 and
// 2026, makes 2026-12-17 the first pay date that counts as after today, and is the day two-digit
// years are judged by. Changing it changes expected notes and problems in several tests below.
const dates::Date TODAY = dates::parse_date("2026-12-16");

// A paycheck file: employee number, pay date, gross, net pay.
const Mapping PAYCHECK{{0, "emp_number"}, {1, "pay_date"}, {2, "gross"}, {3, "net"}};
// A period file: SSN, last and first name, year, quarter, month, gross, FIT.
const Mapping PERIOD{{0, "ssn"},     {1, "last_name"}, {2, "first_name"}, {3, "year"},
                     {4, "quarter"}, {5, "month"},     {6, "gross"},      {7, "fit"}};
// A year-to-date file: full name, pay date, gross.
const Mapping YTD{{0, "full_name"}, {1, "pay_date"}, {2, "gross"}};

std::vector<std::string> texts(const std::vector<LineProblem>& problems) {
    std::vector<std::string> out;
    for (const LineProblem& p : problems)
        out.push_back(std::to_string(p.line) + ": " + p.text);
    return out;
}

TEST(PriorImportRows, EmptyInputsGiveNothing) {
    const ReadResult r = read_rows(Rows{}, PAYCHECK, "paycheck", TODAY);
    EXPECT_TRUE(r.records.empty());
    EXPECT_TRUE(r.notes.empty());
    EXPECT_TRUE(r.problems.empty());
    // The row names an employee and has a readable date and amounts, but the mapping below matches
    // no amount column. With nothing to import, the result is fully empty, without a note or a
    // problem.
    const Rows rows{{"7", "2026-03-15", "100.00", "80.00"}};
    const ReadResult none =
        read_rows(rows, {{0, "emp_number"}, {1, "pay_date"}}, "paycheck", TODAY);
    EXPECT_TRUE(none.records.empty() && none.notes.empty() && none.problems.empty());
}

// One row through the whole path: cells are trimmed, money signs and commas dropped, parentheses
// read as a minus, and the period worked out from the pay date, so 12/31/2025 gives year 2025,
// quarter 4, month 12.
TEST(PriorImportRows, PaycheckRecord) {
    const Mapping m{{0, "emp_number"}, {1, "pay_date"}, {2, "gross"},         {3, "fit"},
                    {4, "net"},        {5, "hours"},    {6, "check_no"},      {7, "city_name"},
                    {8, "ssn"},        {9, "ded_401k"}, {10, "fica_combined"}};
    const Rows rows{{" 0042 ", "12/31/2025", "$1,234.56", "(12.00)", "1,000.10", "80", "1001",
                     " Detroit ", "123-45-6789", "$", "94.44"}};
    const ReadResult r = read_rows(rows, m, "paycheck", TODAY);
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_TRUE(r.notes.empty());
    EXPECT_TRUE(r.problems.empty());
    const Record& rec = r.records[0];
    EXPECT_EQ(rec.line, 2);
    // The row has both a number and an SSN, and the number decides the group. The key drops
    // leading zeros, so "0042" and "42" would fall in one group, while ident on the next line
    // keeps the number as typed, only trimmed.
    EXPECT_EQ(rec.key, (GroupKey{"num", "42"}));
    EXPECT_EQ(rec.ident, (Ident{"0042", "123456789", "", ""}));
    EXPECT_EQ(rec.year, 2025);
    EXPECT_EQ(rec.quarter, 4);
    EXPECT_EQ(rec.month, 12);
    EXPECT_EQ(rec.date, "2025-12-31");
    // Four, not six: net and hours are matched columns too, but they are per-check values and land
    // in extra. A matched amount column with nothing in it still has an entry, holding no value,
    // which is why ded_401k counts here.
    ASSERT_EQ(rec.amounts.size(), 4u);
    EXPECT_DOUBLE_EQ(*rec.amounts.at("gross"), 1234.56);
    EXPECT_DOUBLE_EQ(*rec.amounts.at("fit"), -12.00);
    EXPECT_DOUBLE_EQ(*rec.amounts.at("fica_combined"), 94.44);
    EXPECT_EQ(rec.amounts.at("ded_401k"), std::nullopt); // a cell of only "$"
    EXPECT_EQ(rec.extra, (std::map<std::string, double>{{"net", 1000.10}, {"hours", 80.0}}));
    EXPECT_EQ(rec.check_no, "1001");
    EXPECT_EQ(rec.city, "Detroit");
}

// Whether a row has an amount is settled before its date is read, so a bad date on such a row goes
// unreported. A net pay of 80.00 doesn't save a row, because net is not an amount, and a gross of
// zero counts as none.
TEST(PriorImportRows, RowsWithoutAmountsArePassedOverSilently) {
    const Rows rows{
        {"", "", "", ""},
        {"7", "2026-03-15", "0.00", "80.00"}, // zero gross, a net pay
        {"7", "13/45/2026", "", ""},          // unreadable date but no amount
        {"7", "not a date", "$", "12"},       // "$" alone is no amount
        {"", "", "0", ""},
    };
    const ReadResult r = read_rows(rows, PAYCHECK, "paycheck", TODAY);
    EXPECT_TRUE(r.records.empty());
    EXPECT_TRUE(r.notes.empty());
    EXPECT_TRUE(r.problems.empty());
}

TEST(PriorImportRows, LineProblems) {
    const Rows rows{
        {"7", "13/45/2026", "100", "n/a"},
        {"7", "", "100", ""},
        {"7", "", "abc", ""},
        {"7", "2026-02-30 and some more", "100", ""},
        {"7", "2026-12-17", "100", ""},
        {"7", "2026-12-16", "-5", ""},
        {"7", "2026-03-01", "1.2.3", "x"},
    };
    const ReadResult r = read_rows(rows, PAYCHECK, "paycheck", TODAY);
    EXPECT_EQ(texts(r.problems),
              (std::vector<std::string>{
                  "2: Net pay \u201cn/a\u201d isn't a number; Pay date (check date) "
                  "\u201c13/45/2026\u201d isn't a date",
                  "3: no pay date",
                  "4: Gross wages paid \u201cabc\u201d isn't an amount",
                  "5: Pay date (check date) \u201c2026-02-30 and some \u201d isn't a date",
                  "6: the pay date 12/17/2026 is after today; left out",
                  "8: Gross wages paid \u201c1.2.3\u201d isn't an amount; Net pay \u201cx\u201d "
                  "isn't a number",
              }));
    // A negative amount is an amount: the voided check is a record.
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0].line, 7);
    EXPECT_DOUBLE_EQ(*r.records[0].amounts.at("gross"), -5.0);
    // A problem carries the employee it belongs to, not just the line.
    EXPECT_EQ(r.problems[0].ident.num, "7");
}

// An amount with more than two places after the point is refused on its line, naming its
// column, never rounded; a spreadsheet's stored 2.6800000000000002 is the 2.68 it shows.
TEST(PriorImportRows, AnAmountFinerThanACentIsRefusedOnItsLine) {
    const Rows rows{
        {"7", "2026-03-13", "2.675", "2.00"},
        {"7", "2026-03-20", "2.6800000000000002", "2.00"},
        {"7", "2026-03-27", "1,234.50", "2.00"},
        {"7", "2026-04-03", "$2.60", "2.00"},
        {"7", "2026-04-10", "(0.125)", "2.00"},
        {"7", "2026-04-17", "0.30000000000000004", "2.00"}, // a spreadsheet's 0.1 + 0.2
    };
    const ReadResult r = read_rows(rows, PAYCHECK, "paycheck", TODAY);
    EXPECT_EQ(texts(r.problems),
              (std::vector<std::string>{
                  "2: Gross wages paid must be in dollars and cents, at most two places after "
                  "the point, like 2.68",
                  "6: Gross wages paid must be in dollars and cents, at most two places after "
                  "the point, like 2.68",
              }));
    ASSERT_EQ(r.records.size(), 4u);
    // Exact comparison is deliberate here. EXPECT_DOUBLE_EQ accepts values a few representable
    // steps apart, so it would let 0.30000000000000004 pass for 0.30 and miss an amount that had
    // not been brought to the cent.
    EXPECT_EQ(*r.records[0].amounts.at("gross"), 2.68);
    EXPECT_EQ(*r.records[1].amounts.at("gross"), 1234.50);
    EXPECT_EQ(*r.records[2].amounts.at("gross"), 2.60);
    EXPECT_EQ(*r.records[3].amounts.at("gross"), 0.30);
}

// The SSN column matched to the pay date (or any cell shaped like an SSN) is never quoted whole:
// only its last 4 digits, as everywhere else the upload names one.
TEST(PriorImportRows, LineProblemsQuoteAnSsnByItsLastFourOnly) {
    struct Case {
        std::string cell;
        std::string quoted;
    };
    // Masking comes before the 20-character cut. In the case with 16 letters followed by nine
    // digits, the masked text is cut to "abcdefghijklmnopXXX-"; cutting first would leave the
    // digits 1234 in view. Runs of seven digits or more are masked and six are not, while dates
    // keep their digits.
    const std::vector<Case> cases = {
        {"123-45-6789", "XXX-XX-6789"},
        {"123456789", "XXX-XX-6789"},
        {"\"123-45-6789\"", "XXX-XX-6789"},
        {"'123456789", "XXX-XX-6789"},
        {"\u201c123 45 6789\u201d", "XXX-XX-6789"},
        {" 123 45 6789 ", "XXX-XX-6789"},
        {"123456789.0", "XXX-XX-6789"},
        {"12345678", "XXX-XX-5678"}, // an SSN that lost its leading zero
        {"1234567", "XXX-XX-4567"},
        {"1234-5678-90", "XXX-XX-7890"}, // nine or more digits among dashes: an account
        {"SSN 123-45-6789 x", "SSN XXX-XX-6789 x"},
        {"abcdefghijklmnop123456789", "abcdefghijklmnopXXX-"},
        // Ordinary bad dates stay as typed.
        {"13/45/2026", "13/45/2026"},
        {"2026-02-30", "2026-02-30"},
        {"123456", "123456"},
        {"1234567890123", "XXX-XX-0123"}, // nine digits or more: an account number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        // The gross of 100 is needed: without an amount the row would be passed over before its
        // date is looked at. The blank net keeps the date as the only fault in the message.
        const ReadResult r = read_rows(Rows{{"7", c.cell, "100", ""}}, PAYCHECK, "paycheck", TODAY);
        EXPECT_EQ(texts(r.problems), std::vector<std::string>{"2: Pay date (check date) \u201c" +
                                                              c.quoted + "\u201d isn't a date"});
        // The quoting function is also checked directly, so a wrong mask can be told apart from a
        // wrong message around it.
        EXPECT_EQ(quoted_cell(c.cell), c.quoted);
    }
    // In an amount or a per-check value the same.
    const ReadResult r = read_rows(Rows{{"7", "2026-03-13", "123-45-6789", "SSN 123456789"}},
                                   PAYCHECK, "paycheck", TODAY);
    EXPECT_EQ(texts(r.problems),
              std::vector<std::string>{"2: Gross wages paid \u201cXXX-XX-6789\u201d isn't an "
                                       "amount; Net pay \u201cSSN XXX-XX-6789\u201d isn't a "
                                       "number"});
}

// The columns page masks its samples by the same test.
TEST(PriorImportRows, SensitiveCells) {
    // This test judges the cell as a whole, unlike quoting, which also masks a number inside other
    // text: "abc123456789" is false here. A decimal part of zeros is ignored, so 12345678.00 is
    // sensitive and 12345678.5 is not. An already masked value is not sensitive again.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"123-45-6789", true},   {"123456789", true},     {" 123456789 ", true},
        {"\"123456789\"", true}, {"123 45 6789", true},   {"1234567", true},
        {"12345678.00", true},   {"1234567890", true},    {"123456", false},
        {"12345678.5", false},   {"2026-02-30", false},   {"$1,234,567.00", false},
        {"XXX-XX-6789", false},  {"1001", false},         {"", false},
        {"\"\"", false},         {"abc123456789", false}, {std::string(200000, '1'), true},
    };
    for (const auto& [v, want] : cases)
        EXPECT_EQ(sensitive_cell(v), want) << v.substr(0, 40);
}

TEST(PriorImportRows, ShortRowsReadAsBlank) {
    const Rows rows{{"7", "2026-03-15", "100"}, {"7"}};
    const ReadResult r = read_rows(rows, PAYCHECK, "paycheck", TODAY);
    ASSERT_EQ(r.records.size(), 1u);
    // A missing net cell leaves no entry in extra, rather than a zero. The second row ends before
    // its gross column, so it has no amount and is passed over without a problem.
    EXPECT_TRUE(r.records[0].extra.empty());
    EXPECT_TRUE(r.problems.empty());
}

TEST(PriorImportRows, NoOneToMatchIsCounted) {
    // The lack of anyone to match is decided before the cells are judged: the unreadable "abc"
    // still counts as an amount, and neither it nor the missing date in the third row becomes a
    // line problem. A number of only spaces is no number.
    const Rows rows{
        {"", "2026-03-15", "abc", ""}, {"", "2026-03-15", "100", ""}, {" ", "", "5", ""}};
    const ReadResult r = read_rows(rows, PAYCHECK, "paycheck", TODAY);
    EXPECT_TRUE(r.records.empty());
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(r.notes, (std::vector<std::string>{
                           "3 rows with amounts but no employee number, SSN or name left out."}));
    // A single row takes the singular wording.
    const ReadResult one = read_rows(Rows{rows[1]}, PAYCHECK, "paycheck", TODAY);
    EXPECT_EQ(one.notes, (std::vector<std::string>{
                             "1 row with amounts but no employee number, SSN or name left out."}));
}

// One period row and what should come of it. When year is set a record is expected, and quarter
// must then be set too, since the test dereferences it; month may stay empty. When year is empty,
// problem holds the whole expected text.
struct PeriodCase {
    std::vector<std::string> row; // year, quarter, month, pay date (the pay date column is 8)
    std::optional<int> ytd_year;
    std::optional<int> year, quarter, month; // the record's; none: a problem instead
    std::string problem;
};

TEST(PriorImportRows, PeriodLayout) {
    Mapping m = PERIOD;
    m[8] = "pay_date";
    // A month outranks the quarter column: Q1 with month 5 gives quarter 2. A quarter column
    // outranks the pay date: 4 with 03/31/2026 stays 4. The pay date fills in a blank year or
    // quarter but never the month, and the chosen year serves a row without its own. A cell that
    // can't be read is a different problem from a blank one.
    const std::vector<PeriodCase> cases{
        {{"2026", "Q1", "5", ""}, {}, 2026, 2, 5, ""},
        {{"", "", "", "03/31/2026"}, {}, 2026, 1, std::nullopt, ""},
        {{"2025", "", "", "03/31/2026"}, {}, 2025, 1, std::nullopt, ""},
        {{"", "2", "", ""}, 2025, 2025, 2, std::nullopt, ""},
        {{"", "2", "", ""}, {}, {}, {}, {}, "no year or quarter"},
        {{"FY26", "1", "", ""}, {}, {}, {}, {}, "the year, quarter or month can't be read"},
        {{"2026", "Q5", "", ""}, {}, {}, {}, {}, "the year, quarter or month can't be read"},
        {{"2026", "", "", ""}, {}, {}, {}, {}, "no quarter or month"},
        {{"26", "", "March", ""}, {}, 2026, 1, 3, ""},
        {{"2026", "4", "", "03/31/2026"}, {}, 2026, 4, std::nullopt, ""},
    };
    for (const PeriodCase& c : cases) {
        std::vector<std::string> row{"123-45-6789", "Smith", "John"};
        // The first three texts go to columns 3 to 5. Gross, a blank FIT and then the pay date
        // follow, so that the pay date ends up in column 8, where the mapping was extended to
        // expect it.
        row.insert(row.end(), c.row.begin(), c.row.begin() + 3);
        row.push_back("1000");
        row.push_back("");
        row.push_back(c.row[3]);
        const ReadResult r = read_rows(Rows{row}, m, "period", TODAY, std::nullopt, c.ytd_year);
        const std::string what = c.row[0] + "|" + c.row[1] + "|" + c.row[2] + "|" + c.row[3];
        if (c.year) {
            ASSERT_EQ(r.records.size(), 1u) << what;
            EXPECT_EQ(r.records[0].year, *c.year) << what;
            EXPECT_EQ(r.records[0].quarter, *c.quarter) << what;
            EXPECT_EQ(r.records[0].month, c.month) << what;
        } else {
            ASSERT_EQ(r.problems.size(), 1u) << what;
            EXPECT_EQ(r.problems[0].text, c.problem) << what;
            EXPECT_TRUE(r.records.empty());
        }
    }
}

TEST(PriorImportRows, YearToDateLayout) {
    const Rows rows{{"John Smith", "11/30/2025", "5000"}, {"Mary Ann Jones", "", "7000"}};
    // In this layout the pay date doesn't supply a quarter: even the row dated 11/30/2025 is
    // refused until a quarter is chosen.
    const ReadResult none = read_rows(rows, YTD, "ytd", TODAY);
    EXPECT_EQ(texts(none.problems),
              (std::vector<std::string>{"2: no year or quarter", "3: no year or quarter"}));
    const ReadResult q = read_rows(rows, YTD, "ytd", TODAY, std::nullopt, std::nullopt, 3);
    ASSERT_EQ(q.records.size(), 2u);
    // The chosen quarter 3 stands although November is in quarter 4. The pay date still gives the
    // first row its year, 2025; the second has no date and takes the year of TODAY, 2026.
    EXPECT_EQ(q.records[0].year, 2025);
    EXPECT_EQ(q.records[1].year, 2026);
    EXPECT_EQ(q.records[0].quarter, 3);
    EXPECT_EQ(q.records[0].month, std::nullopt);
    // A full name splits at its last word, so "Mary Ann Jones" has the first name "Mary Ann". With
    // no number or SSN to go by, the key is built from the name in lower case.
    EXPECT_EQ(q.records[1].ident, (Ident{"", "", "Mary Ann", "Jones"}));
    EXPECT_EQ(q.records[1].key, (GroupKey{"name", "mary ann", "jones", ""}));
    // The chosen year wins over the pay date; any other layout name reads as year-to-date.
    const ReadResult y = read_rows(rows, YTD, "other", TODAY, std::nullopt, 2026, 4);
    ASSERT_EQ(y.records.size(), 2u);
    EXPECT_EQ(y.records[0].year, 2026);
    EXPECT_EQ(y.records[0].quarter, 4);
}

// A chosen quarter or year the calendar can't hold is no choice: the rows get "no year or
// quarter" instead of a record of quarter 7 or year 0.
TEST(PriorImportRows, ImpossibleChosenPeriodIsNoChoice) {
    // The pay date is blank so that the year can come only from the choice or from today.
    const Rows rows{{"John Smith", "", "5000"}};
    for (const auto& [year, quarter] : std::vector<std::pair<int, int>>{{2026, 7}, {2026, 0}}) {
        const ReadResult r = read_rows(rows, YTD, "ytd", TODAY, std::nullopt, year, quarter);
        EXPECT_TRUE(r.records.empty());
        EXPECT_EQ(texts(r.problems), (std::vector<std::string>{"2: no year or quarter"}));
    }
    const ReadResult y = read_rows(rows, YTD, "ytd", TODAY, std::nullopt, 0, 1);
    ASSERT_EQ(y.records.size(), 1u); // falls back to this year
    EXPECT_EQ(y.records[0].year, 2026);
}

TEST(PriorImportRows, TwoYearWindowAndNotes) {
    // Two rows inside the window, then two on each side of it, mixed so that the counts can't
    // depend on the rows being sorted. 2024-12-31 misses the window by a single day.
    Rows rows{{"1", "2025-01-15", "100", ""}, {"1", "2026-06-15", "100", ""},
              {"1", "2024-12-31", "100", ""}, {"1", "2027-01-04", "100", ""},
              {"1", "2027-02-04", "100", ""}, {"1", "2019-05-01", "100", ""}};
    const ReadResult r = read_rows(rows, PAYCHECK, "paycheck", TODAY);
    EXPECT_EQ(r.records.size(), 2u);
    // Years after this year are counted, never reported as after today.
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(r.notes, (std::vector<std::string>{
                           "2 rows from before 2025 were left out: only 2025 and 2026 are "
                           "entered as pay before Tallyworth.",
                           "2 rows dated after 2026 left out."}));
    // The last argument lifts only the lower bound. The 2024 and 2019 rows join the first two as
    // records, while the two from 2027 are still left out and counted. Records keep the order of
    // the rows, so the 2019 one is last.
    const ReadResult any = read_rows(rows, PAYCHECK, "paycheck", TODAY, std::nullopt, std::nullopt,
                                     std::nullopt, true);
    EXPECT_EQ(any.records.size(), 4u);
    EXPECT_EQ(any.records.back().year, 2019);
    EXPECT_EQ(any.notes, (std::vector<std::string>{"2 rows dated after 2026 left out."}));

    const ReadResult one = read_rows(Rows{rows[2]}, PAYCHECK, "paycheck", TODAY);
    EXPECT_EQ(one.notes, (std::vector<std::string>{
                             "1 row from before 2025 was left out: only 2025 and 2026 are "
                             "entered as pay before Tallyworth."}));
    // However many rows are left out for one reason, they share one note, and its count is written
    // with a thousands comma.
    const Rows many(1500, rows[2]);
    const ReadResult lots = read_rows(many, PAYCHECK, "paycheck", TODAY);
    ASSERT_EQ(lots.notes.size(), 1u);
    EXPECT_EQ(lots.notes[0], "1,500 rows from before 2025 were left out: only 2025 and 2026 are "
                             "entered as pay before Tallyworth.");
}

// Two-digit years pivot on the day the rows are judged by, not on the computer's calendar.
TEST(PriorImportRows, TwoDigitYearsPivotOnToday) {
    struct Case {
        const char* today;
        const char* date;
        std::string record_date; // empty: left out as earlier than last year
    };
    // The same text, 3/15/27, reads as 1927 when judged in December 2026 and is left out with a
    // note, but as 2027 when judged in June 2027. The window moves along with that day, to 2026
    // and 2027.
    const std::vector<Case> cases{
        {"2026-12-16", "12/31/25", "2025-12-31"},
        {"2026-12-16", "3/15/27", ""}, // 1927
        {"2027-06-01", "3/15/27", "2027-03-15"},
        {"2027-06-01", "12/31/26", "2026-12-31"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.today) + " " + c.date);
        const ReadResult r = read_rows(Rows{{"7", c.date, "100", ""}}, PAYCHECK, "paycheck",
                                       dates::parse_date(c.today));
        EXPECT_TRUE(r.problems.empty());
        if (c.record_date.empty()) {
            EXPECT_TRUE(r.records.empty());
            EXPECT_EQ(r.notes.size(), 1u);
        } else {
            ASSERT_EQ(r.records.size(), 1u);
            EXPECT_EQ(r.records[0].date, c.record_date);
        }
    }
    // A period file's month cell written as a short date reads by the same pivot.
    const Mapping m{{0, "emp_number"}, {1, "year"}, {2, "month"}, {3, "gross"}};
    const ReadResult p = read_rows(Rows{{"7", "2027", "3/15/27", "100"}}, m, "period",
                                   dates::parse_date("2027-06-01"));
    ASSERT_EQ(p.records.size(), 1u);
    EXPECT_EQ(p.records[0].month, 3);
    EXPECT_EQ(p.records[0].quarter, 1);
}

TEST(PriorImportRows, FirstPaydayInTallyworth) {
    // The payday itself is already Tallyworth's, so 2026-07-01 is refused and the day before is
    // kept.
    const Rows checks{{"1", "2026-07-01", "100", ""}, {"1", "2026-06-30", "100", ""}};
    const ReadResult r = read_rows(checks, PAYCHECK, "paycheck", TODAY, "2026-07-01");
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0].date, "2026-06-30");
    EXPECT_EQ(texts(r.problems),
              (std::vector<std::string>{"2: paid on or after your first Tallyworth payday "
                                        "(07/01/2026), which Tallyworth already has; left out"}));

    const Mapping m{{0, "emp_number"}, {1, "year"}, {2, "quarter"}, {3, "gross"}};
    // A quarter has no single pay date, so its start is what counts. Quarter 3 begins on
    // 2026-07-01 and is refused for a first payday on that day, but kept for 2026-08-15, since
    // part of it lies before that payday.
    const Rows quarters{{"1", "2026", "3", "100"}, {"1", "2026", "2", "100"}};
    const ReadResult q = read_rows(quarters, m, "period", TODAY, "2026-07-01");
    ASSERT_EQ(q.records.size(), 1u);
    EXPECT_EQ(q.records[0].quarter, 2);
    EXPECT_EQ(q.problems.size(), 1u);
    const ReadResult later = read_rows(quarters, m, "period", TODAY, "2026-08-15");
    EXPECT_EQ(later.records.size(), 2u);
    // A row left out for its year is not also reported for the first payday.
    const ReadResult old =
        read_rows(Rows{{"1", "2024", "3", "100"}}, m, "period", TODAY, "2020-01-01");
    EXPECT_TRUE(old.problems.empty());
    EXPECT_EQ(old.notes.size(), 1u);
}

} // namespace
} // namespace tw::prior_import

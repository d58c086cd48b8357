// The earlier-pay upload's vocabulary, layouts, the columns page's choice, the header patterns
// and the cell readers (amounts, dates, periods).
#include "files/prior_import.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "files/emp_import.hpp"

namespace tw::prior_import {
namespace {

// ---- limits, layouts, modes ----

TEST(PriorImportLimits, LayoutsModesAndTolerance) {
    // 20 * 1024 * 1024 is 20,971,520 bytes; the unsigned literal keeps the comparison between
    // unsigned values.
    EXPECT_EQ(MAX_BYTES, 20u * 1024 * 1024);
    EXPECT_EQ(MAX_ROWS, 50000);
    EXPECT_DOUBLE_EQ(CENTS, 0.05);
    const std::vector<std::pair<std::string, std::string>> layouts{
        {"paycheck", "One row per paycheck (with its pay date)"},
        {"period", "One row per employee for each quarter or month"},
        {"ytd", "One row per employee with totals so far this year"},
    };
    // An ASSERT, not an EXPECT, because the loop below indexes LAYOUTS by the length of the
    // expected list and must not run past its end. The order is checked along with the texts.
    ASSERT_EQ(LAYOUTS.size(), layouts.size());
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        EXPECT_EQ(LAYOUTS[i].key, layouts[i].first);
        EXPECT_EQ(LAYOUTS[i].label, layouts[i].second);
    }
    // Stops the test before MODES[1] is read if an entry is missing.
    ASSERT_EQ(MODES.size(), 2u);
    EXPECT_EQ(MODES[0].key, "replace");
    EXPECT_EQ(MODES[0].label, "Replace the quarters already entered");
    EXPECT_EQ(MODES[1].key, "fill");
    EXPECT_EQ(MODES[1].label, "Only fill quarters that are still empty");
}

// ---- vocabulary ----

// The pay period's two ends came after the pay date: a past payroll's period is the file's.
TEST(PriorImportFields, FortyFiveFieldsInTheGuessOrder) {
    // The vectors are compared element by element, so moving a field fails this test just as
    // adding or removing one does. A new field needs its place here and a new count for labels()
    // below.
    const std::vector<std::string> want{
        "emp_number", "ssn",          "last_name",    "first_name",    "full_name",
        "pay_date",   "period_start", "period_end",   "year",          "quarter",
        "month",      "check_no",     "gross",        "ded_401k",      "ded_403b",
        "ded_simple", "ded_roth401k", "ded_roth403b", "ded_hsa",       "er_hsa",
        "ded_125",    "fit_wages",    "fit",          "ss_wages",      "fica_combined",
        "ss",         "med_wages",    "medicare",     "addl_medicare", "state_wages",
        "mi_tax",     "city_wages",   "city_tax",     "futa_subject",  "ot_premium",
        "ss_tips",    "tips_cash",    "tips_charged", "city_name",     "hours",
        "rate",       "net",          "sick_used",    "sick_left",     "vac_left"};
    std::vector<std::string> keys;
    for (const Field& f : fields())
        keys.push_back(f.key);
    EXPECT_EQ(keys, want);
    EXPECT_EQ(labels().size(), 45u);
    for (const std::string& k : want)
        EXPECT_TRUE(is_field(k)) << k;
    // Neither an unknown word nor empty text is a field key. The columns page relies on that
    // distinction, as it can send both.
    EXPECT_FALSE(is_field("salary"));
    EXPECT_FALSE(is_field(""));
}

TEST(PriorImportFields, AmountsAreTheBoxesOfPayBeforeWithFicaCombined) {
    EXPECT_EQ(AMOUNT_KEYS.size(), 24u);
    int numeric = 0;
    // Counted over fields(), separately from the size of AMOUNT_KEYS: 26 fields are numeric
    // against 24 amount keys, so the two sets are not interchangeable.
    for (const Field& f : fields())
        numeric += is_numeric(f.key) ? 1 : 0;
    EXPECT_EQ(numeric, 26);
    EXPECT_TRUE(is_numeric("fica_combined"));
    EXPECT_TRUE(is_numeric("tips_charged"));
    EXPECT_TRUE(is_numeric("ot_premium"));
    // The paycheck keys and the numeric keys must not overlap: each key here has to answer no to
    // one question and yes to the other.
    for (std::string_view k : PAYCHECK_KEYS) {
        EXPECT_FALSE(is_numeric(k)) << k;
        EXPECT_TRUE(is_paycheck_key(k)) << k;
    }
    // Every box has header words of its own.
    for (const Field& f : amount_fields())
        EXPECT_FALSE(f.words.empty()) << f.key;
}

TEST(PriorImportFields, LabelsArePagesText) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"pay_date", "Pay date (check date)"},
        {"full_name", "Full name (one column)"},
        {"gross", "Gross wages paid"},
        {"medicare", "Medicare tax withheld (regular 1.45%)"},
        {"fica_combined", "Social security and Medicare together (one FICA column)"},
        {"net", "Net pay"},
        {"vac_left", "Vacation hours left after the check"},
    };
    for (const auto& [key, text] : cases)
        EXPECT_EQ(label(key), text) << key;
}

TEST(PriorImportFields, OnlySsIsAHeaderWordOfTwoFields) {
    // Turns the table round, from header word to the fields that list it. Keeping the fields in a
    // set means a word repeated within one field still counts as one owner.
    std::map<std::string, std::set<std::string>> owners;
    for (const Field& f : fields())
        for (const std::string& w : f.words)
            owners[w].insert(f.key);
    for (const auto& [word, keys] : owners) {
        if (word == "ss") {
            // "ss" may stand for the number or the tax, and exactly these two fields share it. Any
            // other word given to a second field fails the branch below, since a header cell with
            // that word would no longer point to one field.
            EXPECT_EQ(keys, (std::set<std::string>{"ssn", "ss"}));
        } else {
            EXPECT_EQ(keys.size(), 1u) << word;
        }
    }
}

TEST(PriorImportFields, ExactOnlyWords) {
    int n = 0;
    for (const char* w : {"125", "check", "chk",    "city", "date",  "emp",   "fed", "hi",
                          "id",  "lit",   "local",  "med",  "mi",    "mo",    "mon", "month",
                          "q",   "roth",  "simple", "ss",   "state", "wages", "year"})
        n += is_exact_only(w) ? 1 : 0;
    // The loop above lists 23 words, so the sum reaches 23 only if every one of them is in the
    // set; a single word missing gives 22.
    EXPECT_EQ(n, 23);
    EXPECT_FALSE(is_exact_only("gross"));
    EXPECT_FALSE(is_exact_only("fica"));
}

// ---- layouts, the columns page, deposits ----

TEST(PriorImportLayout, FromTheChosenFields) {
    // A quarter or month column decides first, so the first row is "period" although it has a pay
    // date too. Without those, a pay date means "paycheck". Whatever is left is "ytd", including
    // an empty mapping and one with only a year column.
    const std::vector<std::pair<Mapping, std::string>> cases{
        {{{0, "pay_date"}, {1, "quarter"}}, "period"},
        {{{3, "month"}}, "period"},
        {{{0, "pay_date"}, {1, "gross"}}, "paycheck"},
        {{}, "ytd"},
        {{{0, "ssn"}, {1, "gross"}}, "ytd"},
        {{{0, "year"}, {1, "ssn"}, {2, "gross"}}, "ytd"},
    };
    for (const auto& [m, want] : cases)
        EXPECT_EQ(detect_layout(m), want);
}

TEST(PriorImportLayout, ColumnsPageChoice) {
    // Each entry is a different case for a width of 5: 2 is left blank, 3 repeats the gross
    // already taken by column 0, 4 names no field, and 9 lies beyond the last column.
    std::map<std::string, std::string> form{{"pcol_0", "gross"}, {"pcol_1", "ssn"},
                                            {"pcol_2", ""},      {"pcol_3", "gross"},
                                            {"pcol_4", "bogus"}, {"pcol_9", "fit"}};
    // A name the form does not have reads as empty text, the same as a blank choice. The form is
    // captured by reference, so the change made further down is seen by the next call.
    auto read = [&](const std::string& k) {
        const auto it = form.find(k);
        return it == form.end() ? std::string() : it->second;
    };
    EXPECT_EQ(mapping_from_form(read, 5), (Mapping{{0, "gross"}, {1, "ssn"}}));
    form["pcol_2"] = "net";
    EXPECT_EQ(mapping_from_form(read, 5), (Mapping{{0, "gross"}, {1, "ssn"}, {2, "net"}}));
    // With ten columns, 5 to 8 are missing from the form and give nothing, while 9 is now within
    // the width and counts. Columns 3 and 4 are still dropped.
    EXPECT_EQ(mapping_from_form(read, 10),
              (Mapping{{0, "gross"}, {1, "ssn"}, {2, "net"}, {9, "fit"}}));
    EXPECT_TRUE(mapping_from_form(read, 0).empty());
}

TEST(PriorImportLayout, HeaderCellsAreComparedByTheirNormalisedNames) {
    // Capitals become small, each run of other characters becomes one space, and spaces at the
    // ends go: "Soc.Sec.#" turns into "soc sec". "401(k)" turns into "401 k" with a space, so the
    // header words have to list that spelling.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"FWT W/H", "fwt w h"},
        {"401(k)", "401 k"},
        {"Soc.Sec.#", "soc sec"},
        {"941 Deposit", "941 deposit"},
        {"EFTPS Payment", "eftps payment"},
        {"Tax Paid Date", "tax paid date"},
        {"941-Payment", "941 payment"},
        {"Check Date", "check date"},
        {"", ""},
    };
    for (const auto& [cell, want] : cases)
        EXPECT_EQ(emp_import::norm(cell), want) << cell;
    // The header words of the normalised names above name their fields.
    auto owner = [](std::string_view word) {
        // Returns the first field, in the order of fields(), that lists the whole word; parts of
        // words do not count. No owner gives empty text, written as std::string() because both
        // returns of the lambda must have the same type.
        for (const Field& f : fields())
            if (std::find(f.words.begin(), f.words.end(), word) != f.words.end())
                return f.key;
        return std::string();
    };
    EXPECT_EQ(owner("fwt w h"), "fit");
    EXPECT_EQ(owner("401 k"), "ded_401k");
    EXPECT_EQ(owner("soc sec"), "ssn");
    EXPECT_EQ(owner("check date"), "pay_date");
    EXPECT_EQ(owner("oasdi hi"), "fica_combined");
    EXPECT_EQ(owner("sit w h"), "mi_tax");
    EXPECT_EQ(owner("vacation hours balance"), "vac_left");
}

TEST(PriorImportLayout, DepositColumnsAsWritten) {
    const std::vector<std::string> header{
        "FWT W/H",       "401(k)",    "Soc.Sec.#",   "941 Deposit", "EFTPS Payment",
        "Tax Paid Date", "Liability", "941-Payment", "Check Date",  "",
        "941 Deposit"};
    // The cells come back as they were written, in column order and with repeats, so "941 Deposit"
    // appears twice. The comparison itself is looser, as "941-Payment" is found despite its
    // hyphen. "Check Date" and the blank cell are not deposits.
    EXPECT_EQ(deposit_columns(header),
              (std::vector<std::string>{"941 Deposit", "EFTPS Payment", "Tax Paid Date",
                                        "Liability", "941-Payment", "941 Deposit"}));
    EXPECT_TRUE(deposit_columns({}).empty());
}

// ---- header patterns ----

TEST(PriorImportPatterns, NotAPayDate) {
    // These names are already normalised. "last pay date" is refused although it contains "pay
    // date", so the refusal has to be asked before a pay date is accepted by its words.
    for (const char* n : {"hire date", "birth date", "term date", "start date", "last pay date",
                          "review date", "raise date", "separation date", "dob"})
        EXPECT_TRUE(not_pay_date(n)) << n;
    // The end of a period or quarter is not refused here, unlike the start, hire and review dates
    // above.
    for (const char* n : {"check date", "pay date", "period ending", "quarter ending"})
        EXPECT_FALSE(not_pay_date(n)) << n;
}

TEST(PriorImportPatterns, SsnLike) {
    // Accepted are nine digits, plain or grouped 3-2-4, a masked number whose last four digits
    // show, and the last four alone. Seven or eight digits pass as well, as when a number column
    // has lost its leading zeros, even with a ".0" behind them. The bullet mask takes three bytes
    // per character in UTF-8.
    for (const char* v : {"123-45-6789", "123 45 6789", "XXX-XX-1234", "***-**-1234", "1234",
                          "12345678", "12345678.0", "123456789", "1234567", "###-##-1234",
                          "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2-\xE2\x80\xA2\xE2\x80\xA2-1234"})
        EXPECT_TRUE(ssn_like(v)) << v;
    // Five, six and ten digits fall outside the accepted lengths, wrong grouping is refused, and a
    // mask with no digits at all is no number. "12345678." fails where "12345678.0" passes: the
    // point needs its zero.
    for (const char* v : {"123-456-789", "12-345-6789", "123-45-678", "1234567890", "xxx-xx-xxxx",
                          "123456", "12345678.", "62.00", "", "12345"})
        EXPECT_FALSE(ssn_like(v)) << v;
}

TEST(PriorImportPatterns, AmountRefusal) {
    // "corporate 401k" is refused while plain "401k" below is not, because the letters "rate"
    // count even inside a longer word.
    for (const char* n : {"ytd gross", "qtd fit", "tax rate", "corporate 401k", "allowances",
                          "overtime hours", "reg hrs", "hrs", "exempt wages", "pct"})
        EXPECT_TRUE(amount_refused(n)) << n;
    // "hrs" counts only as a whole word: "reg hrs" is refused above, but "hrsx", "shrs" and "hrs2
    // pay" pass, so a digit right after it also makes it another word.
    for (const char* n : {"gross pay", "401k", "fica", "hrsx", "shrs", "hrs2 pay"})
        EXPECT_FALSE(amount_refused(n)) << n;
}

TEST(PriorImportPatterns, MonthNames) {
    const std::vector<std::pair<std::string, int>> months{
        {"jan", 1}, {"feb", 2}, {"mar", 3}, {"apr", 4},  {"may", 5},  {"jun", 6},
        {"jul", 7}, {"aug", 8}, {"sep", 9}, {"oct", 10}, {"nov", 11}, {"dec", 12}};
    for (const auto& [n, m] : months)
        EXPECT_EQ(month_from_name(n), m);
    // Two letters are not enough, as "ma" could be March or May.
    EXPECT_EQ(month_from_name("ma"), std::nullopt);
    // Only small letters are known here, so a caller has to lower the case first; cell_month reads
    // "MAR 2026" all the same.
    EXPECT_EQ(month_from_name("Jan"), std::nullopt);
}

// ---- amounts ----

TEST(PriorImportCells, Amounts) {
    // A leading minus, a trailing minus and brackets each turn the sign, so two of them cancel:
    // "(-5.00)" and "-5.00-" are both 5. Dollar signs, commas and white space are dropped, even
    // between digits. An exponent too small for a double, as in "1e-999", reads as 0 and is not
    // refused.
    const std::vector<std::pair<std::string, double>> cases{
        {"$1,234.56", 1234.56},
        {"1 234.5", 1234.5},
        {"+7", 7.0},
        {"(12.00)", -12.0},
        {"12.00-", -12.0},
        {"-12.00", -12.0},
        {"- 12.00", -12.0},
        {"$(12.00)", -12.0},
        {"(-5.00)", 5.0},
        {"-5.00-", 5.0},
        {"1e3", 1000.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"0.00", 0.0},
        {"  62.00\t", 62.0},
        {"(\t3.10 )", -3.1},
        {"1E-2", 0.01},
        {"1e-999", 0.0},
        {"1.e5", 100000.0},
        {"00012.50", 12.5},
    };
    for (const auto& [text, want] : cases) {
        const auto got = money(text);
        // Stops here if nothing was read, because the next line dereferences the result.
        ASSERT_TRUE(got.has_value()) << text;
        EXPECT_DOUBLE_EQ(*got, want) << text;
        EXPECT_TRUE(is_money(text)) << text;
    }
}

// A figure no paycheck holds (a billion dollars or more, either way) is refused like text, so it
// never reaches a sum or a stored box; just under it still reads.
TEST(PriorImportCells, AmountsNoPaycheckHoldsAreRefused) {
    // The limit is on the size, whatever the sign or the notation: 9.9999999999e8 is
    // 999,999,999.99 and still reads, while exactly 1,000,000,000 is already refused.
    const std::vector<std::pair<std::string, double>> kept{
        {"999,999,999.99", 999999999.99},
        {"(999999999.99)", -999999999.99},
        {"9.9999999999e8", 999999999.99},
    };
    for (const auto& [text, want] : kept)
        EXPECT_DOUBLE_EQ(money(text).value(), want) << text;
    // The last text is a 1 followed by 100,000 zeros, far beyond the range of a double, and it has
    // to fail in the same way as the others.
    for (const std::string& text : std::vector<std::string>{
             "1000000000", "$1,000,000,000.00", "1e9", "-1e12", "(2,000,000,000)", "1e300",
             "5000000000-", "1" + std::string(100000, '0')}) {
        // Only the first 40 characters go into the failure message, which keeps the very long text
        // out of it.
        EXPECT_THROW(money(text), InputError) << text.substr(0, 40);
        EXPECT_FALSE(is_money(text)) << text.substr(0, 40);
    }
}

TEST(PriorImportCells, BlankAmounts) {
    // Nothing is left once dollar signs, commas and spaces are gone. That is a blank and not an
    // error, so money returns no value without throwing, yet is_money still says no.
    for (const char* text : {"", "   ", "$", ",", "$ ,$"}) {
        EXPECT_EQ(money(text), std::nullopt) << text;
        EXPECT_FALSE(is_money(text)) << text;
    }
}

TEST(PriorImportCells, UnreadableAmounts) {
    // "inf", "nan" and "0x10" are forms the C library's number reader would accept, so they have
    // to be turned away explicitly. "$ -" is not blank like "$", since a sign without digits
    // remains, and "(12.00" lacks its closing bracket.
    for (const char* text : {"inf", "nan", "-inf", "Infinity", "1e999", "0x10", "-", "()", "12.3.4",
                             "12.00 CR", "$ -", "(12.00", "1_000", "abc", "e5", "1e", "."})
        EXPECT_THROW(money(text), InputError) << text;
    EXPECT_FALSE(is_money("abc"));
    EXPECT_FALSE(is_money("1e999"));
}

// ---- dates ----

TEST(PriorImportCells, Dates) {
    // One day in many spellings; a time of day after the date is dropped.
    for (const char* text :
         {"2026-03-15", "03/15/2026", "03-15-2026", "03.15.2026", "2026/03/15", "20260315",
          "2026-03-15 00:00:00", "2026-03-15T10:30", "03/15/2026 12:00:00 AM", " 3/15/2026 "})
        EXPECT_EQ(parse_date(text, 2026), "2026-03-15") << text;
    // Five-digit numbers are spreadsheet day counts, so 45000 is 2023-03-15, while eight digits
    // are year, month and day. Week 1 of 2026 starts in the old year, on 2025-12-29. A two-digit
    // year later than the one passed in goes back a century: with 2026, "26" is 2026 but "27" is
    // 1927.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"2026-3-5", "2026-03-05"},   {"45000", "2023-03-15"},      {"45000.0", "2023-03-15"},
        {"20001", "1954-10-04"},      {"2026-W11-1", "2026-03-09"}, {"2026-W01-1", "2025-12-29"},
        {"2026-W53-1", "2026-12-28"}, {"2026-W53-7", "2027-01-03"}, {"3/15/26", "2026-03-15"},
        {"3/15/27", "1927-03-15"},    {"19991231", "1999-12-31"},   {"2024-02-29", "2024-02-29"},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(parse_date(text, 2026), want) << text;
    // A blank cell gives empty text and does not throw, so callers have to tell it apart from a
    // date themselves.
    EXPECT_EQ(parse_date("", 2026), "");
    EXPECT_EQ(parse_date("   ", 2026), "");
}

TEST(PriorImportCells, UnreadableDates) {
    // Both ends of the day-count range are outside it: 20000 and 80000 are refused, 20001 is read
    // above. 2025 has only 52 ISO weeks, so its W53 fails where that of 2026 is read. "15.03.2026"
    // fails because the month comes first.
    for (const char* text :
         {"20000", "80000", "19000", "2026-02-30", "20261345", "20260230", "15.03.2026", "3/15",
          "2026-03", "abc", "2025-W53-1", "0000-01-01", "13/45/2026", "2025-02-29"}) {
        EXPECT_THROW(parse_date(text, 2026), InputError) << text;
        EXPECT_FALSE(is_date(text)) << text;
    }
    EXPECT_TRUE(is_date("03/15/2026"));
    // Blank is no date here, although parse_date takes it without an error.
    EXPECT_FALSE(is_date(""));
}

TEST(PriorImportCells, UsDates) {
    EXPECT_EQ(us_date("2026-03-15"), "03/15/2026");
    EXPECT_EQ(us_date("2026-12-01"), "12/01/2026");
    EXPECT_EQ(us_date(""), "");
    // Text that cannot be read comes back unchanged instead of throwing, also when it has the
    // right shape but names no day, like 30 February.
    EXPECT_EQ(us_date("x"), "x");
    EXPECT_EQ(us_date("2026-02-30"), "2026-02-30");
    // Any form of the standard that names a day; a form it doesn't have comes back as it was.
    EXPECT_EQ(us_date("20260315"), "03/15/2026");
    EXPECT_EQ(us_date("2026-W11-1"), "03/09/2026");
    // Stricter than parse_date, which reads this same text as 2026-03-05: here the month and day
    // need two digits each.
    EXPECT_EQ(us_date("2026-3-5"), "2026-3-5");
    EXPECT_EQ(us_date("03/15/2026"), "03/15/2026");
    EXPECT_EQ(us_date("2025-W53-1"), "2025-W53-1");
}

// ---- periods ----

TEST(PriorImportCells, Quarters) {
    // A full date gives the quarter its month falls in, so "2026-12-31" is 4. A bare number may
    // carry a zero fraction, as in "4.00".
    const std::vector<std::pair<std::string, int>> cases{
        {"Q1", 1},         {"q 1", 1},     {"1", 1},
        {"1st", 1},        {"2nd Qtr", 2}, {"Quarter 3", 3},
        {"1Q", 1},         {"1 qtr", 1},   {"3rd quarter 2025", 3},
        {"2026 Q2", 2},    {"Q2 2026", 2}, {"2026-Q2", 2},
        {"Q2-2026", 2},    {"2026Q2", 2},  {"3.0", 3},
        {"4.00", 4},       {"2026 1", 1},  {"03/31/2026", 1},
        {"2026-12-31", 4},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(cell_quarter(text, 2026), want) << text;
    // No value means the cell was blank; text that is there but cannot be read throws instead.
    EXPECT_EQ(cell_quarter("", 2026), std::nullopt);
    EXPECT_EQ(cell_quarter("  ", 2026), std::nullopt);
    // The year beside a quarter needs four digits, so "Q1/26" and "1Q26" are refused, and the
    // ordinal is not read as a word.
    for (const char* text : {"5", "0", "Q5", "First quarter", "Q1/26", "1Q26"})
        EXPECT_THROW(cell_quarter(text, 2026), InputError) << text;
}

// The spoken and joined quarter forms and their near misses, which go on to the plain number
// and date readers.
TEST(PriorImportCells, QuarterFormsAndNearMisses) {
    // Folds the three outcomes, a quarter, a blank and a refusal, into text, so that one table can
    // hold them all.
    auto read = [](const std::string& text) -> std::string {
        try {
            const auto q = cell_quarter(text, 2026);
            return q ? std::to_string(*q) : "none";
        } catch (const InputError&) {
            return "refused";
        }
    };
    // The q may stand before the digit, after it or on both sides, and one year may come first or
    // last. "1st" must be joined: "qtr1st" reads but "q 1 st" does not. A second year, a doubled q
    // before the digit or the year 2100 spoils the match, and the plain readers then refuse the
    // text too.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Quarter 4 2025", "4"},
        {"2025 quarter 4th", "4"},
        {"q4q", "4"},
        {"4th qtr 2026", "4"},
        {"1999 q1", "1"},
        {"1stq", "1"},
        {"1 q 2026", "1"},
        {"q1 q", "1"},
        {"qtr1st", "1"},
        {"quarter1", "1"},
        {"2nd, Qtr.", "2"},
        {"2026 q 3", "3"},
        {"q5", "refused"},
        {"1q2", "refused"},
        {"quarter", "refused"},
        {"2026q5", "refused"},
        {"2100 q1", "refused"},
        {"q 1 st", "refused"},
        {"qq1", "refused"},
        {"1 2026 2026", "refused"},
        {"quarters 1", "refused"},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(read(text), want) << text;
}

TEST(PriorImportCells, Months) {
    // Only the first three letters of a name count, so "decade" is 12 and "Mayday" is 5, and what
    // follows the name is ignored, as in "mar-26". "45000" is a day count that falls in March
    // 2023.
    const std::vector<std::pair<std::string, int>> cases{
        {"03", 3},      {"3.0", 3},      {"2026-03", 3}, {"2026/3", 3},     {"2026 03", 3},
        {"March", 3},   {"MAR 2026", 3}, {"Sept.", 9},   {"mar-26", 3},     {"45000", 3},
        {"decade", 12}, {"Mayday", 5},   {"12", 12},     {"2026-03-31", 3}, {"03/31/2026", 3},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(cell_month(text, 2026), want) << text;
    EXPECT_EQ(cell_month("", 2026), std::nullopt);
    // "Smarch" holds "mar" but does not start with it, and a month must start the text. A number
    // outside 1 to 12 is refused with or without a year.
    for (const char* text : {"13", "0", "2026-13", "Smarch"})
        EXPECT_THROW(cell_month(text, 2026), InputError) << text;
}

TEST(PriorImportCells, Years) {
    // Two digits are added to 2000 whatever the year passed in, so "99" is 2099; parse_date
    // instead moves later years back a century. "45000" is a day count and gives the year of its
    // date.
    const std::vector<std::pair<std::string, int>> cases{
        {"2026", 2026}, {"2026.0", 2026}, {"26", 2026},         {"99", 2099},
        {"00", 2000},   {"45000", 2023},  {"03/31/2026", 2026}, {"1900", 1900},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(cell_year(text, 2026), want) << text;
    EXPECT_EQ(cell_year("", 2026), std::nullopt);
    // The range runs from 1900 to 2099, so 1899 and 2100 are just outside. One or three digits are
    // no year, and "10000" is too low to be read as a day count.
    for (const char* text : {"1899", "2100", "FY2026", "5", "123", "2026.5", "10000", "0"})
        EXPECT_THROW(cell_year(text, 2026), InputError) << text;
}

// The readers' one failure is their own kind, so callers can catch exactly it.
TEST(PriorImportCells, OnlyTheInputErrorIsThrown) {
    // The three texts are plain words, bytes that are not valid UTF-8, and a number too large for
    // 64 bits. An exception of another type would escape these handlers and fail the test;
    // returning normally is accepted.
    for (const char* text : {"abc", "\xFF\xFE", "99999999999999999999999"}) {
        try {
            (void)parse_date(text, 2026);
        } catch (const InputError&) {
        }
        try {
            (void)cell_year(text, 2026);
        } catch (const InputError&) {
        }
        try {
            (void)cell_quarter(text, 2026);
        } catch (const InputError&) {
        }
        try {
            (void)cell_month(text, 2026);
        } catch (const InputError&) {
        }
    }
}

// A cell of a hundred thousand characters is read like any other, without exhausting the stack.
TEST(PriorImportCells, HugeCells) {
    const std::string zeros(100000, '0');
    // A fraction of zeros leaves the number whole however long it is, so the readers must not
    // limit or convert it by its length.
    EXPECT_EQ(cell_year("2026." + zeros, 2026), 2026);
    EXPECT_EQ(cell_month("3." + zeros, 2026), 3);
    EXPECT_EQ(cell_quarter("4." + zeros, 2026), 4);
    const std::string qs(100000, 'q');
    EXPECT_THROW(cell_quarter(qs, 2026), InputError);
    EXPECT_THROW(cell_month(qs, 2026), InputError);
    EXPECT_THROW(cell_year(qs, 2026), InputError);
    EXPECT_THROW(money(qs), InputError);
    EXPECT_DOUBLE_EQ(*money("1." + zeros), 1.0);
    EXPECT_DOUBLE_EQ(*money("(" + std::string(100000, ' ') + "3.10)"), -3.1);
    EXPECT_EQ(money(std::string(100000, ',')), std::nullopt);
    const std::string digits(100000, '7');
    EXPECT_THROW(parse_date(digits, 2026), InputError);
    // Text joined directly to the date makes it unreadable, while after a space, as in the next
    // check, it takes the place of a time and is ignored.
    EXPECT_THROW(parse_date("2026-03-15" + qs, 2026), InputError);
    EXPECT_EQ(parse_date("2026-03-15 " + qs, 2026), "2026-03-15");
    EXPECT_FALSE(is_date(qs));
    // The text comes back unchanged. Comparing sizes keeps 100,000 characters out of a failure
    // message.
    EXPECT_EQ(us_date(qs).size(), qs.size());
    // A quarter must account for the whole cell, so trailing text is refused, whereas a month name
    // in the next check is settled by its first letters.
    EXPECT_THROW(cell_quarter("2026 q1 " + qs, 2026), InputError);
    EXPECT_EQ(cell_month("March " + qs, 2026), 3);
}

} // namespace
} // namespace tw::prior_import

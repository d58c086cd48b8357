// Michigan Forms 5080 and 5081 filled on fixture blanks of Treasury's field names, installed as
// the downloaded blanks of 2027: the return period, Part 3 and Part 4 by what was paid and
// whether sales tax shares the return, lines 17 and 18 printed where 5081 has no box (read back
// with their places), and the Business Account Number.
#include "output/official/form_mi.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "output/official/filled_form.hpp"
#include "support/form_fixture.hpp"
#include "support/temp_folder.hpp"

namespace tw {
namespace {

namespace of = official_forms;
using Values = std::map<std::string, std::string>;

// Members are built in the order they are declared, so dir must stay above data, which is read
// from it. The object has to live as long as the fills that use its folder; each test makes one
// and runs all its cases against it.
struct MiBlanks {
    testing::TempDir dir;
    std::string data = dir.path().string();
    MiBlanks() {
        testing::install_blanks(
            dir.path(), {{"mi5080", {2027}, testing::form_pdf(testing::form_5080_blank())},
                         {"mi5081", {2027}, testing::form_pdf(testing::form_5081_blank())}});
    }
};

// The ein here is what the FEIN box is expected to show in these tests. The state and phone are
// set because both forms print them.
db::Row bakery() {
    return testing::company_row({{"name", std::string("Maple Ridge Bakery LLC")},
                                 {"mi_withholding_acct", std::string("")},
                                 {"ein", std::string("12-3456789")},
                                 {"address", std::string("100 Main St")},
                                 {"city", std::string("Lansing")},
                                 {"state", std::string("MI")},
                                 {"zip", std::string("48933")},
                                 {"phone", std::string("517-555-0100")}});
}

// Common to every case of the 5080 test, which adds its own lines to a copy. On 5081 the phone
// stands on the second page instead, so that test spells out its own headings.
const Values heading_5080 = {{"Name", "Maple Ridge Bakery LLC"},
                             {"FEIN", "12-3456789"},
                             {"Street Address", "100 Main St"},
                             {"City", "Lansing"},
                             {"State", "MI"},
                             {"ZIP Code", "48933"},
                             {"Phone", "517-555-0100"}};

// The first quarter's Michigan tax of three employees at 4.25% after one $5,800 exemption each:
// 6 x (42.99 + 79.06 + 32.49) = 927.24.
TEST(OfficialForm5080, FillsPart4ByWhatWasPaidForThePeriod) {
    struct Case {
        const char* what;
        of::json f;
        bool sales_tax;
        Values lines; // the return period and lines 8 to 14
    };
    // Builds a quarterly record: month is null and quarter is set. The period printed is the
    // quarter's last month, so quarter 1 gives 03-2027. "paid" holds the amount and the number of
    // payments.
    auto quarter = [](of::json paid) {
        return of::json{{"year", 2027},     {"month", nullptr}, {"quarter", 1},
                        {"mi_tax", 927.24}, {"paid", paid},     {"paid_unknown", false}};
    };
    // A monthly return turns the pair round, with the month set and the quarter null, and its
    // period is the month itself, 11-2027.
    of::json november = quarter({927.24, 1});
    november["month"] = 11;
    november["quarter"] = nullptr;
    // 4 x 3 = 12, so the period is 12-2027 and stays in the same year.
    of::json q4 = quarter({927.24, 3});
    q4["quarter"] = 4;
    of::json unknown = quarter({100.0, 1});
    unknown["paid_unknown"] = true;
    const std::vector<Case> cases = {
        {"paid in full",
         quarter({927.24, 3}),
         false,
         {{"ReturnPeriod", "03-2027"},
          {"8", "927.24"},
          {"9", "927.24"},
          {"10", "927.24"},
          {"11", "0.00"}}},
        {"nothing paid",
         quarter({0.0, 0}),
         false,
         {{"ReturnPeriod", "03-2027"},
          {"8", "927.24"},
          {"9", "927.24"},
          {"11", "927.24"},
          {"14", "927.24"}}},
        {"overpaid by 12.34",
         quarter({939.58, 3}),
         false,
         {{"ReturnPeriod", "03-2027"},
          {"8", "927.24"},
          {"9", "927.24"},
          {"10", "939.58"},
          {"11", "12.34"}}},
        {"sales tax on the same return",
         quarter({927.24, 3}),
         true,
         {{"ReturnPeriod", "03-2027"}, {"8", "927.24"}}},
        {"earlier pay's deposits not entered",
         unknown,
         false,
         {{"ReturnPeriod", "03-2027"}, {"8", "927.24"}, {"9", "927.24"}}},
        {"a monthly return",
         november,
         false,
         {{"ReturnPeriod", "11-2027"},
          {"8", "927.24"},
          {"9", "927.24"},
          {"10", "927.24"},
          {"11", "0.00"}}},
        {"the fourth quarter",
         q4,
         false,
         {{"ReturnPeriod", "12-2027"},
          {"8", "927.24"},
          {"9", "927.24"},
          {"10", "927.24"},
          {"11", "0.00"}}},
    };
    MiBlanks b;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pdf = of::form_5080(bakery(), c.f, c.sales_tax, b.data);
        const auto pages = testing::read_filled(pdf);
        ASSERT_EQ(pages.size(), 1u);
        Values want = heading_5080;
        // insert() never replaces a key already there, so a case can add lines but can't override
        // a heading.
        want.insert(c.lines.begin(), c.lines.end());
        // The maps are compared whole, so a line filled that the case doesn't list fails as surely
        // as one missing. That is how the blank lines are checked.
        EXPECT_EQ(testing::written(pages[0]), want);
        EXPECT_FALSE(pages[0].count("File Online")); // the push buttons are gone
        EXPECT_FALSE(pages[0].count("Reset"));
        testing::expect_values_drawn(pdf, pages);
    }
}

// The year of the same three employees: 111,944.30 of Michigan wages, 4,018.04 withheld,
// twelve monthly payments logged.
of::json year_5081(double paid, int count) {
    // The count is separate from the amount because it decides on its own whether payments were
    // logged; a later case passes 4,018.04 with a count of 0.
    return {{"year", 2027},  {"state_wages", 111944.30}, {"mi_tax", 4018.04},
            {"w2_count", 3}, {"paid", {paid, count}},    {"paid_unknown", false}};
}

TEST(OfficialForm5081, FillsTheYearAndPrintsLines17And18WhereTheFormHasNoBox) {
    MiBlanks b;
    const std::string pdf = of::form_5081(bakery(), year_5081(4018.04, 12), false, b.data);
    const auto pages = testing::read_filled(pdf);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(testing::written(pages[0]), (Values{{"Name", "Maple Ridge Bakery LLC"},
                                                  {"FEIN", "12-3456789"},
                                                  {"Street Address", "100 Main St"},
                                                  {"City", "Lansing"},
                                                  {"State", "MI"},
                                                  {"ZIP Code", "48933"}}));
    EXPECT_EQ(testing::written(pages[1]), (Values{{"Name", "Maple Ridge Bakery LLC"},
                                                  {"FEIN", "12-3456789"},
                                                  {"16b", "111,944.30"},
                                                  {"Phone", "517-555-0100"},
                                                  {"18b", "4,018.04"},
                                                  {"20b", "4,018.04"},
                                                  {"21b", "4,018.04"},
                                                  {"25b", "0.00"},
                                                  {"28b", "0.00"}}));
    testing::expect_values_drawn(pdf, pages);
    // "4,018.04" in Helvetica 9 is (6 x 556 + 2 x 278) / 1000 x 9 = 35.03 points wide, ending at
    // 566.0; "3" is 5.00 points wide, centred on 407.5; both on their baselines.
    // (poppler also reads the boxes' own appearances, so the amount shows in lines 19a to 21
    // too: exactly one copy stands where line 18 is.)
    int amount = 0, count = 0;
    for (const auto& w : testing::printed_words(pdf, 1)) {
        // The right edge picks out the stamped copy, since amounts are set flush right at 566.0.
        // The left edge then follows from the width: 566.0 - 35.03 = 530.97.
        if (w.text == "4,018.04" && std::abs(w.x1 - 566.0) < 0.5) {
            ++amount;
            EXPECT_NEAR(w.x0, 530.97, 0.5);
            // A word's box must straddle its baseline, top above and bottom below, so this pins
            // the height without depending on the font's exact ascent.
            EXPECT_LE(w.y0, 530.5);
            EXPECT_GE(w.y1, 530.5);
        } else if (w.text == "3") {
            ++count;
            // Half of the 5.00 width on each side of 407.5 gives 405.0 to 410.0.
            EXPECT_NEAR(w.x0, 405.0, 0.5);
            EXPECT_NEAR(w.x1, 410.0, 0.5);
            EXPECT_LE(w.y0, 540.0);
            EXPECT_GE(w.y1, 540.0);
        }
    }
    // Without these counts the loop would pass when nothing was printed at all. They also catch a
    // value stamped twice.
    EXPECT_EQ(amount, 1);
    EXPECT_EQ(count, 1);
    // Page numbers count from 0, so this is the page before the one stamped.
    for (const auto& w : testing::printed_words(pdf, 0))
        EXPECT_NE(w.text, "4,018.04") << "printed on the first page";
}

TEST(OfficialForm5081, FillsPart4OnlyWhenThePaymentsAreKnownAndNoSalesTaxSharesIt) {
    struct Case {
        const char* what;
        of::json f;
        bool sales_tax;
        Values lines; // line 19a and Part 4
    };
    // Amount and count stay those of a fully paid year, so the flag alone accounts for the blank
    // lines.
    of::json unknown = year_5081(4018.04, 12);
    unknown["paid_unknown"] = true;
    // 4,068.04 - 4,018.04 = 50.00 goes to 22b and 24b, and 4,018.04 - 3,018.04 = 1,000.00 goes to
    // 25b and 28b; the two pairs never appear together. Sales tax on the return keeps 18b, what
    // was paid, but drops the rest. Unknown payments or a count of 0 drop 18b as well.
    const std::vector<Case> cases = {
        {"overpaid by 50",
         year_5081(4068.04, 12),
         false,
         {{"18b", "4,068.04"},
          {"20b", "4,018.04"},
          {"21b", "4,068.04"},
          {"22b", "50.00"},
          {"24b", "50.00"}}},
        {"a balance due",
         year_5081(3018.04, 11),
         false,
         {{"18b", "3,018.04"},
          {"20b", "4,018.04"},
          {"21b", "3,018.04"},
          {"25b", "1,000.00"},
          {"28b", "1,000.00"}}},
        {"sales tax on the same return", year_5081(4018.04, 12), true, {{"18b", "4,018.04"}}},
        {"earlier pay's payments not entered", unknown, false, {}},
        {"no payment logged", year_5081(4018.04, 0), false, {}},
    };
    MiBlanks b;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto pages = testing::read_filled(of::form_5081(bakery(), c.f, c.sales_tax, b.data));
        // These boxes don't depend on the payments, so they are expected in every case, even when
        // Part 4 is blank.
        Values want = {{"Name", "Maple Ridge Bakery LLC"},
                       {"FEIN", "12-3456789"},
                       {"16b", "111,944.30"},
                       {"Phone", "517-555-0100"}};
        want.insert(c.lines.begin(), c.lines.end());
        EXPECT_EQ(testing::written(pages[1]), want);
    }
    of::json none = year_5081(0.0, 0);
    none["w2_count"] = 0;
    bool zero = false;
    for (const auto& w : testing::printed_words(of::form_5081(bakery(), none, false, b.data), 1))
        zero = zero || w.text == "0";
    EXPECT_TRUE(zero) << "a count of no W-2s is printed as 0";
}

TEST(MichiganAccount, IsTheTreasuryNumberAsTypedElseTheEin) {
    struct Case {
        db::Value acct, ein;
        std::string want;
    };
    // A typed account number wins and loses only the spaces around it. Without one the EIN is
    // used, and nine bare digits get their dash: 123456789 becomes 12-3456789. Spaces alone don't
    // count as an account number.
    const std::vector<Case> cases = {
        {std::string(" 38-1234567 "), std::string("12-3456789"), "38-1234567"},
        {std::string(""), std::string("12-3456789"), "12-3456789"},
        {db::Value(), std::string("123456789"), "12-3456789"},
        {std::string("  "), std::string("12345678"), ""},
        {db::Value(), db::Value(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            of::mi_account(testing::company_row({{"mi_withholding_acct", c.acct}, {"ein", c.ein}})),
            c.want);
}

TEST(OfficialStamp, RefusesAPageTheDocumentDoesntHave) {
    const std::string pdf = testing::form_pdf(testing::form_5080_blank());
    // The blank has one page, so index 1 is the first that doesn't exist. The second call uses
    // page 0, which does, so its refusal can only come from the text "1a".
    EXPECT_THROW(of::stamp(pdf, 1, {{{10, 10}, "1", of::Stamp::Align::right}}), std::out_of_range);
    EXPECT_THROW(of::stamp(pdf, 0, {{{10, 10}, "1a", of::Stamp::Align::right}}),
                 std::invalid_argument);
}

} // namespace
} // namespace tw

// Form 940 filled on a fixture blank of the IRS's field names, installed as the downloaded blank
// of 2026: a worked year of three employees over the FUTA wage base with its voucher, then the
// edges of lines 4, 14 and 15 and Part 5, read back field by field and drawn.
#include "output/official/form_940.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "output/official/filled_form.hpp"
#include "support/form_fixture.hpp"
#include "support/temp_folder.hpp"

namespace tw {
namespace {

namespace of = official_forms;
using Values = std::map<std::string, std::string>;

// Keeps the installed blank's folder for as long as a test needs it, so each test holds its
// Blank940 across every form_940 call it makes. The blank is listed for 2026 alone, which has to
// match the "year" in worked_year().
struct Blank940 {
    testing::TempDir dir;
    // Initialised from dir, so it must stay declared after it: members are built in declaration
    // order.
    std::string data = dir.path().string();
    Blank940() {
        testing::install_blanks(dir.path(),
                                {{"940", {2026}, testing::form_pdf(testing::form_940_blank())}});
    }
};

// The EIN is given here as nine bare digits, and the tests expect it split after the second: "12"
// and "3456789". The state is expected whole in the address box and again one letter to a box, "M"
// and "I".
db::Row bakery() {
    return testing::company_row({{"name", std::string("Maple Ridge Bakery LLC")},
                                 {"ein", std::string("123456789")},
                                 {"address", std::string("100 Main St")},
                                 {"city", std::string("Lansing")},
                                 {"state", std::string("MI")},
                                 {"zip", std::string("48933")},
                                 {"phone", std::string("517-555-0100")}});
}

// Three employees paid 32,098.82, 54,166.58 and 25,678.90 in the year: 111,944.30 in all, of
// which 90,944.30 is over the $7,000 base, leaving 21,000.00 of FUTA wages taxed at 0.6%:
// 126.00, under $500 so nothing was deposited and Part 5 stays empty.
of::json worked_year() {
    return {{"year", 2026},
            {"l3", 111944.30000000006},
            {"l4", 0.0},
            {"fam_futa", 0.0},
            {"exempt_org", false},
            {"l5", 90944.30},
            {"l6", 90944.30},
            {"l7", 21000.00},
            {"l8", 126.00},
            {"l11", 0.0},
            {"l12", 126.00},
            {"l13", 0.0},
            {"quarters", {119.56, 6.44, 0.0, 0.0}}};
}

TEST(OfficialForm940, FillsTheWorkedYearOverTheWageBaseWithItsVoucher) {
    Blank940 b;
    const std::string pdf = of::form_940(bakery(), worked_year(), b.data);
    const auto pages = testing::read_filled(pdf);
    // The form's two pages and the voucher, which is there because 126.00 less 0.00 deposited is
    // still due.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(testing::written(pages[0]), (Values{{"f1_1[0]", "12"},
                                                  {"f1_2[0]", "3456789"},
                                                  {"f1_3[0]", "Maple Ridge Bakery LLC"},
                                                  {"f1_5[0]", "100 Main St"},
                                                  {"f1_6[0]", "Lansing"},
                                                  {"f1_7[0]", "MI"},
                                                  {"f1_8[0]", "48933"},
                                                  {"f1_12[0]", "M"},
                                                  {"f1_13[0]", "I"},
                                                  {"f1_14[0]", "111,944"},
                                                  {"f1_15[0]", "30"},
                                                  {"f1_18[0]", "90,944"},
                                                  {"f1_19[0]", "30"},
                                                  {"f1_20[0]", "90,944"},
                                                  {"f1_21[0]", "30"},
                                                  {"f1_22[0]", "21,000"},
                                                  {"f1_23[0]", "00"},
                                                  {"f1_24[0]", "126"},
                                                  {"f1_25[0]", "00"},
                                                  {"f1_32[0]", "126"},
                                                  {"f1_33[0]", "00"},
                                                  {"f1_34[0]", "0"},
                                                  {"f1_35[0]", "00"},
                                                  {"f1_36[0]", "126"},
                                                  {"f1_37[0]", "00"}}));
    // None of f2_1 to f2_10 appears, since 126.00 is under the limit for Part 5.
    EXPECT_EQ(testing::written(pages[1]), (Values{{"f1_1[0]", "12"},
                                                  {"f1_2[0]", "3456789"},
                                                  {"f1_3[0]", "Maple Ridge Bakery LLC"},
                                                  {"f2_16[0]", "517-555-0100"}}));
    // The voucher's amount is the balance due, and city, state and ZIP share one box here.
    EXPECT_EQ(testing::written(pages[2]), (Values{{"f1_1[0]", "12"},
                                                  {"f1_2[0]", "3456789"},
                                                  {"f1_3[0]", "Maple Ridge Bakery LLC"},
                                                  {"f3_1[0]", "126"},
                                                  {"f3_2[0]", "00"},
                                                  {"f3_4[0]", "100 Main St"},
                                                  {"f3_5[0]", "Lansing, MI 48933"}}));
    testing::expect_values_drawn(pdf, pages);
}

TEST(OfficialForm940, FillsPart5OnlyWhenLine12IsOver500) {
    struct Case {
        double l12;
        std::vector<double> quarters;
        Values part5;
    };
    // The limit itself stays out: 500.00 leaves Part 5 empty and 500.01 fills it. In the last case
    // 250.00 + 250.01 = 500.01 goes to the total boxes, and the quarters of 0.0 and -0.0 leave
    // theirs empty, with no "-0" printed.
    const std::vector<Case> cases = {
        // twelve employees each past $7,000 in the first quarter: 84,000 x 0.6%
        {504.00,
         {504.00, 0.0, 0.0, 0.0},
         {{"f2_1[0]", "504"}, {"f2_2[0]", "00"}, {"f2_9[0]", "504"}, {"f2_10[0]", "00"}}},
        {500.00, {500.00, 0.0, 0.0, 0.0}, {}},
        {500.01,
         {250.00, 0.0, 250.01, -0.0},
         {{"f2_1[0]", "250"},
          {"f2_2[0]", "00"},
          {"f2_5[0]", "250"},
          {"f2_6[0]", "01"},
          {"f2_9[0]", "500"},
          {"f2_10[0]", "01"}}},
    };
    Blank940 b;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.l12);
        of::json f = worked_year();
        f["l8"] = c.l12;
        f["l12"] = c.l12;
        f["l13"] = c.l12;
        f["quarters"] = c.quarters;
        const auto pages = testing::read_filled(of::form_940(bakery(), f, b.data));
        ASSERT_EQ(pages.size(), 2u); // deposited in full: no voucher
        Values want = {{"f1_1[0]", "12"},
                       {"f1_2[0]", "3456789"},
                       {"f1_3[0]", "Maple Ridge Bakery LLC"},
                       {"f2_16[0]", "517-555-0100"}};
        want.insert(c.part5.begin(), c.part5.end());
        EXPECT_EQ(testing::written(pages[1]), want);
        // A zero balance is written as "0", not left empty.
        EXPECT_EQ(pages[0].at("f1_36[0]").value, "0");
    }
}

TEST(OfficialForm940, TicksLine4sBoxesByWhatTheExemptPaymentsWere) {
    struct Case {
        double l4, fam;
        bool exempt;
        bool box4a, box4e;
    };
    const std::vector<Case> cases = {
        {0.0, 100.0, false, false, false},   {300.00, 300.00, false, false, true},
        {300.01, 300.00, false, true, true}, {250.00, 0.0, false, true, false},
        {250.00, 0.0, true, false, true},
    };
    Blank940 b;
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} {}", c.l4, c.fam, c.exempt));
        of::json f = worked_year();
        f["l4"] = c.l4;
        f["fam_futa"] = c.fam;
        f["exempt_org"] = c.exempt;
        const Values v =
            testing::written(testing::read_filled(of::form_940(bakery(), f, b.data))[0]);
        // written() drops boxes that are "/Off", so a name's presence means the box is ticked.
        EXPECT_EQ(v.count("c1_8[0]") == 1, c.box4a);
        EXPECT_EQ(v.count("c1_12[0]") == 1, c.box4e);
        EXPECT_EQ(v.count("f1_16[0]") == 1, c.l4 != 0);
    }
}

TEST(OfficialForm940, ShowsAnOverpaymentOnLine15AndACreditReductionOnLines2And11) {
    Blank940 b;
    of::json f = worked_year();
    f["l11"] = 210.00;
    f["l12"] = 336.00;
    f["l13"] = 348.30;
    const auto pages = testing::read_filled(of::form_940(bakery(), f, b.data));
    ASSERT_EQ(pages.size(), 2u);
    const Values v = testing::written(pages[0]);
    EXPECT_EQ(v.at("c1_7[0]"), "/1");
    EXPECT_EQ(v.at("f1_30[0]"), "210");
    EXPECT_EQ(v.at("f1_31[0]"), "00");
    EXPECT_EQ(v.at("f1_48[0]"), "12");
    EXPECT_EQ(v.at("f1_49[0]"), "30");
    EXPECT_FALSE(v.count("f1_36[0]"));
    // An EIN of eight digits leaves every EIN box empty.
    db::Row co = testing::company_row(
        {{"name", std::string("Maple Ridge Bakery LLC")}, {"ein", std::string("12-345678")}});
    const auto short_ein = testing::read_filled(of::form_940(co, worked_year(), b.data));
    // Looks at the raw fields instead of written(), because at() throws if a page lacks the box:
    // the box has to exist and be empty. The worked year still owes 126.00, so the voucher's EIN
    // boxes are covered too.
    for (const auto& page : short_ein) {
        EXPECT_EQ(page.at("f1_1[0]").value, "");
        EXPECT_EQ(page.at("f1_2[0]").value, "");
    }
}

} // namespace
} // namespace tw

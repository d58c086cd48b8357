// Form 941 with its voucher and Schedule B filled on fixture blanks of the IRS's field names,
// installed as the downloaded blanks of 2027: a worked quarter of three employees paid
// biweekly (lines 1 to 15 with the fractions-of-cents line, line 16 by month, the voucher), the
// semiweekly quarter's Schedule B day by day, and the edges of each line, read back field by
// field and drawn to see each value.
#include "output/official/form_941.hpp"

#include <gtest/gtest.h>
#include <qpdf/qpdf-c.h>

#include <map>
#include <string>

#include "output/official/filled_form.hpp"
#include "support/form_fixture.hpp"
#include "support/temp_folder.hpp"

namespace tw {
namespace {

namespace of = official_forms;
using Values = std::map<std::string, std::string>;

// The IRS's blanks come locked with an owner password and an empty one for opening.
std::string locked(const std::string& plain) {
    qpdf_data q = qpdf_init();
    qpdf_read_memory(q, "blank", plain.data(), plain.size(), nullptr);
    qpdf_init_write_memory(q);
    qpdf_set_static_ID(q, QPDF_TRUE);
    qpdf_set_r6_encryption_parameters2(q, "", "agency-owner", QPDF_TRUE, QPDF_TRUE, QPDF_TRUE,
                                       QPDF_TRUE, QPDF_TRUE, QPDF_TRUE, qpdf_r3p_full, QPDF_TRUE);
    qpdf_write(q);
    std::string out(reinterpret_cast<const char*>(qpdf_get_buffer(q)), qpdf_get_buffer_length(q));
    qpdf_cleanup(&q);
    return out;
}

struct Blanks {
    testing::TempDir dir;
    std::string data = dir.path().string();
    Blanks() {
        testing::install_blanks(
            dir.path(), {{"941", {2027}, locked(testing::form_pdf(testing::form_941_blank()))},
                         {"941sb", {2027}, testing::form_pdf(testing::schedule_b_blank())}});
    }
};

db::Row bakery() {
    return testing::company_row({{"name", std::string("Maple Ridge Bakery LLC")},
                                 {"forms_legal_name", db::Value()},
                                 {"ein", std::string("12-3456789")},
                                 {"address", std::string("100 Main St")},
                                 {"city", std::string("Lansing")},
                                 {"state", std::string("mi ")},
                                 {"zip", std::string("48933")},
                                 {"phone", std::string("517-555-0100")}});
}

// The first quarter of three employees paid 1,234.57, 2,083.33 and 987.65 on six biweekly
// Fridays: each payday's liability is 384.20 withheld + 533.88 social security + 124.86
// Medicare = 1,042.94; lines 5a and 5c figured on the quarter's wages are 0.06 more than the
// paychecks' own taxes, which line 7 takes back.
of::json worked_quarter(double deposits) {
    return {{"year", 2027},
            {"quarter", 1},
            {"l1", 3},
            {"l2", 25833.300000000003},
            {"l3", 2305.20},
            {"no_ss_med", false},
            {"l5a1", 25833.30},
            {"l5a2", 3203.33},
            {"l5b1", 0.0},
            {"l5b2", 0.0},
            {"l5c1", 25833.30},
            {"l5c2", 749.17},
            {"l5d1", 0.0},
            {"l5d2", 0.0},
            {"l5e", 3952.50},
            {"l6", 6257.70},
            {"l7", -0.06},
            {"l9", 0.0},
            {"l10", 6257.64},
            {"l12", 6257.64},
            {"l13", deposits},
            {"months", {2085.88, 2085.88, 2085.88}},
            {"line16", "monthly"},
            {"record", "months"},
            {"daily",
             {{1, 9, 1042.94},
              {1, 23, 1042.94},
              {2, 6, 1042.94},
              {2, 20, 1042.94},
              {3, 6, 1042.94},
              {3, 20, 1042.94}}}};
}

const Values heading = {
    {"f1_1[0]", "12"}, {"f1_2[0]", "3456789"}, {"f1_3[0]", "Maple Ridge Bakery LLC"}};

Values page1_with(const Values& more) {
    Values v = heading;
    for (const auto& kv :
         Values{{"f1_5[0]", "100 Main St"}, {"f1_6[0]", "Lansing"}, {"f1_7[0]", "MI"},
                {"f1_8[0]", "48933"},       {"c1_1[0]", "/1"},      {"f1_12[0]", "3"},
                {"f1_13[0]", "25,833"},     {"f1_14[0]", "30"},     {"f1_15[0]", "2,305"},
                {"f1_16[0]", "20"},         {"f1_17[0]", "25,833"}, {"f1_18[0]", "30"},
                {"f1_19[0]", "3,203"},      {"f1_20[0]", "33"},     {"f1_25[0]", "25,833"},
                {"f1_26[0]", "30"},         {"f1_27[0]", "749"},    {"f1_28[0]", "17"},
                {"f1_33[0]", "3,952"},      {"f1_34[0]", "50"},     {"f1_37[0]", "6,257"},
                {"f1_38[0]", "70"},         {"f1_39[0]", "-0"},     {"f1_40[0]", "06"},
                {"f1_45[0]", "6,257"},      {"f1_46[0]", "64"},     {"f1_49[0]", "6,257"},
                {"f1_50[0]", "64"}})
        v.insert(kv);
    for (const auto& kv : more)
        v[kv.first] = kv.second;
    return v;
}

TEST(OfficialForm941, FillsTheWorkedQuarterWithItsVoucherForTheBalanceDue) {
    Blanks b;
    // January and February deposited: March's 2,085.88 is due with the return.
    const std::string pdf = of::form_941(bakery(), worked_quarter(4171.76), b.data);
    const auto pages = testing::read_filled(pdf);
    ASSERT_EQ(pages.size(), 3u); // pages 1, 2 and the voucher; the blank's fourth page is gone
    EXPECT_EQ(testing::written(pages[0]), page1_with({{"f1_51[0]", "4,171"},
                                                      {"f1_52[0]", "76"},
                                                      {"f1_53[0]", "2,085"},
                                                      {"f1_54[0]", "88"}}));
    EXPECT_EQ(pages[0].at("f1_4[0]").value, ""); // no legal name: no trade name
    Values p2 = heading;
    for (const auto& kv : Values{{"f2_15[0]", "517-555-0100"},
                                 {"c2_1[1]", "/2"},
                                 {"f2_1[0]", "2,085"},
                                 {"f2_2[0]", "88"},
                                 {"f2_3[0]", "2,085"},
                                 {"f2_4[0]", "88"},
                                 {"f2_5[0]", "2,085"},
                                 {"f2_6[0]", "88"},
                                 {"f2_7[0]", "6,257"},
                                 {"f2_8[0]", "64"}})
        p2.insert(kv);
    EXPECT_EQ(testing::written(pages[1]), p2);
    Values voucher = heading;
    for (const auto& kv : Values{{"f4_2[0]", "2,085"},
                                 {"f4_3[0]", "88"},
                                 {"c4_1[0]", "/1"},
                                 {"f4_5[0]", "100 Main St"},
                                 {"f4_6[0]", "Lansing, MI 48933"}})
        voucher.insert(kv);
    EXPECT_EQ(testing::written(pages[2]), voucher);
    testing::expect_values_drawn(pdf, pages);
}

// The voucher's round boxes are two pairs named c4_1[0] and c4_1[1]: each quarter ticks the box
// of its own state, the quarter box of page 1 the same quarter, and no other box.
TEST(OfficialForm941, TicksTheVouchersBoxOfEachQuarter) {
    Blanks b;
    for (int quarter = 1; quarter <= 4; ++quarter) {
        SCOPED_TRACE(quarter);
        of::json f = worked_quarter(4171.76);
        f["quarter"] = quarter;
        const std::string pdf = of::form_941(bakery(), f, b.data);
        const auto read = testing::read_filled(pdf);
        ASSERT_EQ(read.size(), 3u);
        const std::string state = fmt::format("/{}", quarter);
        EXPECT_EQ(testing::written(read[0]).at(fmt::format("c1_1[{}]", quarter - 1)), state);
        // Read widget by widget: the two boxes of one name must not both be ticked.
        int ticked = 0;
        qpdf_data q = qpdf_init();
        qpdf_read_memory(q, "filled", pdf.data(), pdf.size(), nullptr);
        qpdf_oh annots = qpdf_oh_get_key(q, qpdf_get_page_n(q, 2), "/Annots");
        for (int i = 0; i < qpdf_oh_get_array_n_items(q, annots); ++i) {
            qpdf_oh w = qpdf_oh_get_array_item(q, annots, i);
            if (!qpdf_oh_has_key(q, w, "/AS"))
                continue;
            const std::string as = qpdf_oh_get_name(q, qpdf_oh_get_key(q, w, "/AS"));
            if (as != "/Off") {
                ++ticked;
                EXPECT_EQ(as, state);
            }
        }
        qpdf_cleanup(&q);
        EXPECT_EQ(ticked, 1);
        EXPECT_EQ(testing::written(read[2]).at(fmt::format("c4_1[{}]", (quarter - 1) % 2)), state);
    }
}

TEST(OfficialForm941, PutsTheBalanceOnLine14OrLine15AndAddsTheVoucherOnlyWhenSomethingIsDue) {
    struct Case {
        double deposits;
        Values lines; // lines 13 to 15 as filled
        std::size_t pages;
    };
    const std::vector<Case> cases = {
        // every month deposited: nothing due, line 14 reads zero
        {6257.64,
         {{"f1_51[0]", "6,257"}, {"f1_52[0]", "64"}, {"f1_53[0]", "0"}, {"f1_54[0]", "00"}},
         2},
        // 42.36 over-deposited: line 15 only
        {6300.00,
         {{"f1_51[0]", "6,300"}, {"f1_52[0]", "00"}, {"f1_55[0]", "42"}, {"f1_56[0]", "36"}},
         2},
        // one cent due still brings the voucher
        {6257.63,
         {{"f1_51[0]", "6,257"}, {"f1_52[0]", "63"}, {"f1_53[0]", "0"}, {"f1_54[0]", "01"}},
         3},
    };
    Blanks b;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deposits);
        const auto pages =
            testing::read_filled(of::form_941(bakery(), worked_quarter(c.deposits), b.data));
        ASSERT_EQ(pages.size(), c.pages);
        EXPECT_EQ(testing::written(pages[0]), page1_with(c.lines));
        if (c.pages == 3) {
            EXPECT_EQ(pages[2].at("f4_2[0]").value, "0");
            EXPECT_EQ(pages[2].at("f4_3[0]").value, "01");
        }
    }
}

TEST(OfficialForm941, FillsScheduleBDayByDayAfterTheVoucherForASemiweeklyDepositor) {
    Blanks b;
    of::json f = worked_quarter(4171.76);
    f["line16"] = "semiweekly";
    f["record"] = "schedule_b";
    const std::string pdf = of::form_941(bakery(), f, b.data);
    const auto pages = testing::read_filled(pdf);
    ASSERT_EQ(pages.size(), 4u);
    // Line 16: only the semiweekly box; the months are on Schedule B.
    EXPECT_EQ(testing::written(pages[1]), (Values{{"f1_1[0]", "12"},
                                                  {"f1_2[0]", "3456789"},
                                                  {"f1_3[0]", "Maple Ridge Bakery LLC"},
                                                  {"f2_15[0]", "517-555-0100"},
                                                  {"c2_1[2]", "/3"}}));
    EXPECT_EQ(pages[2].at("f4_2[0]").value, "2,085");
    Values sb = {{"f1_01[0]", "1"}, {"f1_02[0]", "2"},
                 {"f1_03[0]", "3"}, {"f1_04[0]", "4"},
                 {"f1_05[0]", "5"}, {"f1_06[0]", "6"},
                 {"f1_07[0]", "7"}, {"f1_08[0]", "8"},
                 {"f1_09[0]", "9"}, {"f1_10[0]", "Maple Ridge Bakery LLC"},
                 {"f1_11[0]", "2"}, {"f1_12[0]", "0"},
                 {"f1_13[0]", "2"}, {"f1_14[0]", "7"},
                 {"c1_1[0]", "/1"}};
    for (int n : {31, 59, 89, 117, 153, 181}) { // Jan 9, Jan 23, Feb 6, Feb 20, Mar 6, Mar 20
        sb[fmt::format("f1_{}[0]", n)] = "1,042";
        sb[fmt::format("f1_{}[0]", n + 1)] = "94";
    }
    for (int n : {77, 141, 205}) { // each month's total
        sb[fmt::format("f1_{}[0]", n)] = "2,085";
        sb[fmt::format("f1_{}[0]", n + 1)] = "88";
    }
    sb["f1_207[0]"] = "6,257";
    sb["f1_208[0]"] = "64";
    EXPECT_EQ(testing::written(pages[3]), sb);
    testing::expect_values_drawn(pdf, pages);
}

TEST(OfficialScheduleB, SumsADayGivenTwiceAndShowsZeroDaysAndEmptyMonths) {
    Blanks b;
    of::json f = worked_quarter(0);
    // Two entries of March 31 (the last box), a zero payday, a negative correction day.
    f["daily"] = {{3, 31, 100.005}, {3, 31, 0.01}, {1, 2, 0.0}, {3, 1, -12.5}};
    const auto pages = testing::read_filled(of::schedule_b(bakery(), f, b.data));
    ASSERT_EQ(pages.size(), 1u);
    const Values v = testing::written(pages[0]);
    EXPECT_EQ(v.at("f1_203[0]"), "100"); // r2(100.005) = 100.01, then + 0.01
    EXPECT_EQ(v.at("f1_204[0]"), "02");
    EXPECT_EQ(v.at("f1_17[0]"), "0"); // January 2: zero, still written
    EXPECT_EQ(v.at("f1_18[0]"), "00");
    EXPECT_EQ(v.at("f1_143[0]"), "-12"); // March 1
    EXPECT_EQ(v.at("f1_144[0]"), "50");
    EXPECT_EQ(v.at("f1_77[0]"), "0");  // January's total
    EXPECT_EQ(v.at("f1_141[0]"), "0"); // February: no entry at all
    EXPECT_EQ(v.at("f1_142[0]"), "00");
    EXPECT_EQ(v.at("f1_205[0]"), "87"); // 100.02 - 12.50
    EXPECT_EQ(v.at("f1_206[0]"), "52");
    EXPECT_EQ(v.at("f1_207[0]"), "87");
    EXPECT_EQ(v.at("f1_208[0]"), "52");
    EXPECT_FALSE(v.count("f1_19[0]")); // days without an entry stay empty
    EXPECT_FALSE(v.count("f1_79[0]"));

    // Day 1 of the second month keeps its cents in the box the IRS named "f1_80_[0]".
    f["daily"] = {{2, 1, 1234.56}};
    const Values feb1 =
        testing::written(testing::read_filled(of::schedule_b(bakery(), f, b.data))[0]);
    EXPECT_EQ(feb1.at("f1_79[0]"), "1,234");
    EXPECT_EQ(feb1.at("f1_80_[0]"), "56");
    EXPECT_EQ(feb1.at("f1_142[0]"), "56");

    f["daily"] = of::json::array();
    const Values none =
        testing::written(testing::read_filled(of::schedule_b(bakery(), f, b.data))[0]);
    EXPECT_EQ(none.size(), 15u + 8u); // EIN, name, year, quarter; three month totals and the sum
}

TEST(OfficialScheduleB, RefusesADayTheQuarterDoesntHaveBeforeFillingAnything) {
    Blanks b;
    const std::vector<of::json> wrong = {
        {1, 32, 5.0},               // would land in January's total
        {4, 1, 5.0},                // no fourth month
        {0, 10, 5.0}, {2, 29, 5.0}, // February 2027 has 28 days
        {2, 0, 5.0},
    };
    for (const auto& e : wrong) {
        SCOPED_TRACE(e.dump());
        of::json f = worked_quarter(0);
        f["daily"] = {{1, 9, 1.0}, e};
        try {
            of::schedule_b(bakery(), f, b.data);
            ADD_FAILURE() << "filled";
        } catch (const of::FormError& err) {
            EXPECT_EQ(std::string(err.what()).rfind("The worksheet holds a liability for day ", 0),
                      0u)
                << err.what();
        }
    }
    // The fourth quarter's February-free months are checked by their own lengths.
    of::json q4 = worked_quarter(0);
    q4["quarter"] = 4;
    q4["daily"] = {{2, 30, 1.0}, {3, 31, 1.0}}; // November 30 and December 31 exist
    EXPECT_NO_THROW(of::schedule_b(bakery(), q4, b.data));
    q4["daily"] = {{2, 31, 1.0}}; // November 31 doesn't
    EXPECT_THROW(of::schedule_b(bakery(), q4, b.data), of::FormError);
}

TEST(OfficialForm941, LeavesLines5EmptyWithoutSocialSecurityWagesAndSignsTheAdjustments) {
    Blanks b;
    of::json f = worked_quarter(6257.64);
    f["no_ss_med"] = true;
    f["l7"] = -0.03;
    f["l9"] = -1234.56;
    f["line16"] = "small";
    f["record"] = "";
    db::Row co =
        testing::company_row({{"name", std::string("Maple Ridge Bakery")},
                              {"forms_legal_name", std::string("Maple Ridge Holdings LLC")},
                              {"ein", std::string("1234567")},
                              {"state", std::string("")}});
    const auto pages = testing::read_filled(of::form_941(co, f, b.data));
    ASSERT_EQ(pages.size(), 2u);
    const Values v = testing::written(pages[0]);
    // Line 4's own box; line 15's "Apply to next return" (c1_3[0]) stays empty.
    EXPECT_EQ(v.at("c1_2[0]"), "/1");
    EXPECT_FALSE(v.count("c1_3[0]"));
    for (int n = 17; n <= 34; ++n)
        EXPECT_FALSE(v.count(fmt::format("f1_{}[0]", n))) << n;
    EXPECT_EQ(v.at("f1_39[0]"), "-0");
    EXPECT_EQ(v.at("f1_40[0]"), "03");
    EXPECT_EQ(v.at("f1_43[0]"), "-1,234");
    EXPECT_EQ(v.at("f1_44[0]"), "56");
    EXPECT_FALSE(v.count("f1_1[0]")); // an EIN of seven digits: its boxes stay empty
    EXPECT_FALSE(v.count("f1_2[0]"));
    EXPECT_EQ(v.at("f1_3[0]"), "Maple Ridge Holdings LLC");
    EXPECT_EQ(v.at("f1_4[0]"), "Maple Ridge Bakery");
    EXPECT_EQ(v.at("f1_7[0]"), "MI");
    // The small-deposit box without a record of months: nothing else on line 16.
    EXPECT_EQ(testing::written(pages[1]),
              (Values{{"f1_3[0]", "Maple Ridge Holdings LLC"}, {"c2_1[0]", "/1"}}));
    f["record"] = "months";
    const Values months = testing::written(testing::read_filled(of::form_941(co, f, b.data))[1]);
    EXPECT_EQ(months.at("c2_1[0]"), "/1");
    EXPECT_EQ(months.at("f2_7[0]"), "6,257");
}

TEST(OfficialForm941, AttachesScheduleBToASmallDepositorsReturnWithoutTheMonthRows) {
    Blanks b;
    of::json f = worked_quarter(6257.64);
    f["line16"] = "small";
    f["record"] = "schedule_b";
    const auto pages = testing::read_filled(of::form_941(bakery(), f, b.data));
    ASSERT_EQ(pages.size(), 3u); // nothing due: pages 1 and 2, then Schedule B
    const Values line16 = testing::written(pages[1]);
    EXPECT_EQ(line16.at("c2_1[0]"), "/1");
    EXPECT_FALSE(line16.count("c2_1[1]"));
    EXPECT_FALSE(line16.count("c2_1[2]"));
    for (int n = 1; n <= 8; ++n)
        EXPECT_FALSE(line16.count(fmt::format("f2_{}[0]", n))) << n;
    EXPECT_EQ(testing::written(pages[2]).at("f1_208[0]"), "64");
}

TEST(OfficialForm941, PrintsTheLargestAmountsAndALongNameInTheirBoxes) {
    Blanks b;
    of::json f = worked_quarter(6257.64);
    f["l2"] = 1234567.89;
    f["l3"] = 1234.05;
    db::Row co = testing::company_row(
        {{"name", std::string("Great Lakes Precision Tool and Die Manufacturing Company LLC")},
         {"ein", std::string("12-3456789")},
         {"address", std::string("12345 West Grand River Avenue, Suite 1200")},
         {"city", std::string("Farmington Hills")}});
    const std::string pdf = of::form_941(co, f, b.data);
    const auto pages = testing::read_filled(pdf);
    const Values v = testing::written(pages[0]);
    EXPECT_EQ(v.at("f1_13[0]"), "1,234,567");
    EXPECT_EQ(v.at("f1_14[0]"), "89");
    EXPECT_EQ(v.at("f1_15[0]"), "1,234");
    EXPECT_EQ(v.at("f1_16[0]"), "05");
    EXPECT_EQ(v.at("f1_3[0]"), "Great Lakes Precision Tool and Die Manufacturing Company LLC");
    testing::expect_values_drawn(pdf, pages);
}

TEST(OfficialForm941, IsRefusedForAYearWithoutItsBlank) {
    Blanks b;
    of::json f = worked_quarter(0);
    f["year"] = 2029;
    try {
        of::form_941(bakery(), f, b.data);
        ADD_FAILURE() << "filled";
    } catch (const of::FormError& e) {
        EXPECT_STREQ(e.what(), "Tallyworth can't fill in the 2029 Form 941: it fills Form 941 for "
                               "2026, 2027 only, and a form is never filled on another year's "
                               "blank. Copy the worksheet's figures onto the agency's form.");
    }
}

} // namespace
} // namespace tw

#include <gtest/gtest.h>

#include "shipped_table.hpp"
#include "taxes/formulas/taxcalc.hpp"
#include "taxes/formulas/w4.hpp"

using json = nlohmann::ordered_json;
namespace tc = tw::taxcalc;
namespace tt_ = tw::taxtables;

namespace {

tc::W4 w4(const char* text) {
    return tc::read_w4(json::parse(text));
}

tc::MiW4 mi(const json& values) {
    return tc::read_mi_w4(values);
}

} // namespace

// Worksheet 1A figured by hand from the shipped 2026 schedules (Publication 15-T layout).
TEST(FederalWithholding, Worksheet1AOnShipped2026Tables) {
    const auto& tt = shipped_2026_table();
    struct Case {
        const char* name;
        double wages;
        int periods;
        const char* w4;
        double want;
    };
    const Case cases[] = {
        // 1c 1000x52 = 52,000; 1g 8,600; 1i 43,400; single standard row 19,900:
        // 1,240 + 12% x 23,500 = 4,060; 4,060 / 52 = 78.0769 -> 78.08
        {"single weekly", 1000, 52, R"({"filing_status": "single"})", 78.08},
        // 1c 3000x26 = 78,000; 1g 12,900; 1i 65,100; MFJ row 44,100: 2,480 + 12% x 21,000 = 5,000;
        // Step 3: 2 x 2,200 = 4,400; (5,000 - 4,400) / 26 = 23.0769 -> 23.08
        {"mfj biweekly two children", 3000, 26,
         R"({"filing_status": "married_jointly", "w4_children": 2, "w4_other_deps": 0,
             "w4_other_credits": 0})",
         23.08},
        // 1c 2500x24 = 60,000; Step 2 checked: 1g 0; HoH checkbox row 45,800:
        // 3,870 + 22% x 14,200 = 6,994; 6,994 / 24 = 291.4167 -> 291.42
        {"hoh semimonthly step2", 2500, 24, R"({"filing_status": "head_of_household", "step2": 1})",
         291.42},
        // 1c 5000x12 = 60,000; single checkbox row 33,250: 2,900 + 22% x 26,750 = 8,785;
        // 8,785 / 12 = 732.0833; + Step 4(c) 25 = 757.0833 -> 757.08
        {"single monthly step2 extra", 5000, 12,
         R"({"filing_status": "single", "step2": 1, "step4c": 25})", 757.08},
        // 1c 2000x52 = 104,000; MFJ checkbox row 66,500: 5,800 + 22% x 37,500 = 14,050;
        // 14,050 / 52 = 270.1923 -> 270.19
        {"mfj weekly step2", 2000, 52, R"({"filing_status": "mfj", "step2": "1"})", 270.19},
        // 1c 900x52 = 46,800; 1e + 5,200 = 52,000; 1h 2,600 + 8,600 = 11,200; 1i 40,800;
        // HoH standard row 33,250: 1,770 + 12% x 7,550 = 2,676; 2,676 / 52 = 51.4615 -> 51.46
        {"hoh weekly step4", 900, 52,
         R"({"filing_status": "hoh", "step4a": 5200, "step4b": "2600"})", 51.46},
        // 1c 300x26 = 7,800 is under the 8,600 adjustment: 1i 0, nothing withheld
        {"low wages", 300, 26, R"({"filing_status": "single"})", 0.0},
        // Step 3 as one amount: (4,060 - 3,000) / 52 = 20.3846 -> 20.38
        {"single step3 amount", 1000, 52, R"({"filing_status": "single", "step3": 3000})", 20.38},
        // pre-2020 single, 2 allowances: 52,000 - 8,600 = 43,400 -> 4,060 / 52 -> 78.08
        {"pre2020 single", 1000, 52,
         R"({"w4_version": "pre2020", "w4_old_status": "single", "w4_allowances": 2})", 78.08},
        // pre-2020 married, 1 allowance: 78,000 - 4,300 = 73,700; MFJ standard row 44,100:
        // 2,480 + 12% x 29,600 = 6,032; 6,032 / 26 = 232.00; + line 6 10 = 242.00
        {"pre2020 married", 3000, 26,
         R"({"w4_version": "pre2020", "w4_old_status": "married", "w4_allowances": 1,
             "step4c": 10, "step2": 1, "step4a": 99999})",
         242.0},
        // pre-2020 married at single rate, 0 allowances: 48,000; single row 19,900:
        // 1,240 + 12% x 28,100 = 4,612; 4,612 / 24 = 192.1667 -> 192.17
        {"pre2020 single rate", 2000, 24,
         R"({"w4_version": "pre2020", "w4_old_status": "married_single_rate"})", 192.17},
        // pre-2020 single monthly, 3 allowances: 72,000 - 12,900 = 59,100; single row 57,900:
        // 5,800 + 22% x 1,200 = 6,064; 6,064 / 12 = 505.3333 -> 505.33
        {"pre2020 monthly", 6000, 12, R"({"w4_version": "pre2020", "w4_allowances": "3"})", 505.33},
        // nonresident alien: 500 + 16,100/52 per week -> 1c 42,100; 1i 33,500; single row 19,900:
        // 1,240 + 12% x 13,600 = 2,872; 2,872 / 52 = 55.2308 -> 55.23
        {"nra weekly", 500, 52, R"({"filing_status": "single", "nra": 1})", 55.23},
        // nonresident alien on a pre-2020 form: 500 + 11,800/52 -> 1c 37,800; 1 allowance 4,300:
        // 33,500 -> 2,872 / 52 -> 55.23
        {"nra pre2020", 500, 52, R"({"w4_version": "pre2020", "w4_allowances": 1, "nra": true})",
         55.23},
        {"exempt", 5000, 52, R"({"fit_exempt": 1, "step4c": 50})", 0.0},
    };
    for (const auto& c : cases) {
        auto [amount, ws] = tc::federal_withholding(c.wages, c.periods, w4(c.w4), tt);
        EXPECT_EQ(amount, c.want) << c.name;
        json stored = ws.to_json();
        EXPECT_EQ(stored["4b"].is_null() ? 0.0 : stored["4b"].get<double>(), c.want) << c.name;
    }
}

// Paychecks whose tax per period is exactly a half cent, for every filing status, both schedule
// sets, each number of paychecks a year, the nonresident alien addition and a 2019-or-earlier
// form, worked on exact decimals from the shipped 2026 schedules: 1i; its tax; that over the
// periods (plus Step 4(c)). Each lies just under the tie when figured in binary.
TEST(FederalWithholding, HalfCentTiesRoundUpOnExactDecimals) {
    const auto& tt = shipped_2026_table();
    struct Case {
        const char* name;
        double wages;
        int periods;
        const char* w4;
        double want;
    };
    const Case cases[] = {
        // 1129.1 x 24 - 8600 = 18498.4; 0 + 10% x 2948.4 = 294.84; / 24 = 12.285
        {"hoh semimonthly (the issue)", 1129.1, 24, R"({"filing_status": "head_of_household"})",
         12.29},
        // 1196.3 x 24 - 8600 = 20111.2; 0 + 10% x 4561.2 = 456.12; / 24 = 19.005
        {"hoh semimonthly", 1196.3, 24, R"({"filing_status": "head_of_household"})", 19.01},
        // 2049.45 x 12 - 8600 = 15993.40; 0 + 10% x 443.40 = 44.34; / 12 = 3.695
        {"hoh monthly", 2049.45, 12, R"({"filing_status": "head_of_household"})", 3.70},
        // 1056.3 x 12 = 12675.6; 0 + 10% x 600.6 = 60.06; / 12 = 5.005
        {"hoh monthly step 2", 1056.3, 12, R"({"filing_status": "hoh", "step2": 1})", 5.01},
        // 800.15 x 52 + 100 - 8600 = 33107.80; 0 + 10% x 17557.80 = 1755.78; / 52 = 33.765
        {"hoh weekly", 800.15, 52, R"({"filing_status": "hoh", "step4a": 100})", 33.77},
        // 2697.1 x 52 + 1 = 140250.2; 28315.5 + 35% x 75.2 = 28341.82; / 52 = 545.035
        {"hoh weekly step 2", 2697.1, 52, R"({"filing_status": "hoh", "step2": 1, "step4a": 1})",
         545.04},
        // 1000.05 x 26 + 100 - 8600 = 17501.30; 0 + 10% x 1951.30 = 195.13; / 26 = 7.505
        {"hoh biweekly", 1000.05, 26, R"({"filing_status": "hoh", "step4a": 100})", 7.51},
        // 5391.7 x 26 + 1 = 140185.2; 28315.5 + 35% x 10.2 = 28319.07; / 26 = 1089.195
        {"hoh biweekly step 2", 5391.7, 26, R"({"filing_status": "hoh", "step2": 1, "step4a": 1})",
         1089.20},
        // 1000 x 24 + 1 = 24001; 885 + 12% x 3076 = 1254.12; / 24 = 52.255
        {"hoh semimonthly step 2", 1000, 24, R"({"filing_status": "hoh", "step2": 1, "step4a": 1})",
         52.26},
        // 5238.7 x 52 + 1 - 8600 = 263813.4; 58448 + 35% x 88.4 = 58478.94; / 52 = 1124.595
        {"single weekly", 5238.7, 52, R"({"filing_status": "single", "step4a": 1})", 1124.60},
        // 2618.6 x 52 + 1 = 136168.2; 29224 + 35% x 5.2 = 29225.82; / 52 = 562.035
        {"single weekly step 2", 2618.6, 52,
         R"({"filing_status": "single", "step2": 1, "step4a": 1})", 562.04},
        // 2557.75 x 26 + 3 - 8600 = 57904.50; 5800 + 22% x 4.50 = 5800.99; / 26 = 223.115
        {"single biweekly", 2557.75, 26, R"({"filing_status": "single", "step4a": 3})", 223.12},
        // 5238.7 x 26 + 1 = 136207.2; 29224 + 35% x 44.2 = 29239.47; / 26 = 1124.595
        {"single biweekly step 2", 5238.7, 26,
         R"({"filing_status": "single", "step2": 1, "step4a": 1})", 1124.60},
        // 1000.3 x 24 + 50 - 8600 = 15457.2; 0 + 10% x 7957.2 = 795.72; / 24 = 33.155
        {"single semimonthly", 1000.3, 24, R"({"filing_status": "single", "step4a": 50})", 33.16},
        // 1388.75 x 24 + 50 = 33380.00; 2900 + 22% x 130.00 = 2928.6; / 24 = 122.025
        {"single semimonthly step 2", 1388.75, 24,
         R"({"filing_status": "single", "step2": 1, "step4a": 50})", 122.03},
        // 5544.5 x 12 + 1 - 8600 = 57935.0; 5800 + 22% x 35.0 = 5807.7; / 12 = 483.975
        {"single monthly", 5544.5, 12, R"({"filing_status": "single", "step4a": 1})", 483.98},
        // 1000.3 x 12 + 1 = 12004.6; 0 + 10% x 3954.6 = 395.46; / 12 = 32.955
        {"single monthly step 2", 1000.3, 12,
         R"({"filing_status": "single", "step2": 1, "step4a": 1})", 32.96},
        // 1000.4 x 52 + 25 - 12900 = 39145.8; 0 + 10% x 19845.8 = 1984.58; / 52 = 38.165
        {"mfj weekly", 1000.4, 52, R"({"filing_status": "married_jointly", "step4a": 25})", 38.17},
        // 5238.7 x 52 + 1 = 272413.4; 58448 + 35% x 88.4 = 58478.94; / 52 = 1124.595
        {"mfj weekly step 2", 5238.7, 52,
         R"({"filing_status": "married_jointly", "step2": 1, "step4a": 1})", 1124.60},
        // 1287.55 x 26 + 25 - 12900 = 20601.30; 0 + 10% x 1301.30 = 130.13; / 26 = 5.005
        {"mfj biweekly", 1287.55, 26, R"({"filing_status": "married_jointly", "step4a": 25})",
         5.01},
        // 2557.75 x 26 + 3 = 66504.50; 5800 + 22% x 4.50 = 5800.99; / 26 = 223.115
        {"mfj biweekly step 2", 2557.75, 26,
         R"({"filing_status": "married_jointly", "step2": 1, "step4a": 3})", 223.12},
        // 5542.5 x 24 + 50 - 12900 = 120170.0; 11600 + 22% x 70.0 = 11615.4; / 24 = 483.975
        {"mfj semimonthly", 5542.5, 24, R"({"filing_status": "married_jointly", "step4a": 50})",
         483.98},
        // 1000.3 x 24 + 50 = 24057.2; 0 + 10% x 7957.2 = 795.72; / 24 = 33.155
        {"mfj semimonthly step 2", 1000.3, 24,
         R"({"filing_status": "married_jointly", "step2": 1, "step4a": 50})", 33.16},
        // 2733.6 x 12 + 1 - 12900 = 19904.2; 0 + 10% x 604.2 = 60.42; / 12 = 5.035
        {"mfj monthly", 2733.6, 12, R"({"filing_status": "married_jointly", "step4a": 1})", 5.04},
        // 5544.5 x 12 + 1 = 66535.0; 5800 + 22% x 35.0 = 5807.7; / 12 = 483.975
        {"mfj monthly step 2", 5544.5, 12,
         R"({"filing_status": "married_jointly", "step2": 1, "step4a": 1})", 483.98},
        // 883.5 x 52 - 125 = 45817.0; 3870 + 22% x 17.0 = 3873.74; / 52 = 74.495
        {"hoh weekly step 4(b)", 883.5, 52,
         R"({"filing_status": "hoh", "step2": 1, "step4b": 125})", 74.50},
        // 500.15 x 24 + 16100 - 8600 = 19503.60; 0 + 10% x 12003.60 = 1200.36; / 24 = 50.015
        {"nra single semimonthly", 500.15, 24, R"({"filing_status": "single", "nra": 1})", 50.02},
        // 2248.25 x 52 + 16100 - 12900 = 120109.00; 11600 + 22% x 9.00 = 11601.98; / 52 = 223.115
        {"nra mfj weekly", 2248.25, 52, R"({"filing_status": "married_jointly", "nra": 1})",
         223.12},
        // 1362.75 x 52 - 3 x 4,300 = 57963.00; 5800 + 22% x 63.00 = 5813.86; / 52 = 111.805
        {"pre2020 single weekly", 1362.75, 52, R"({"w4_version": "pre2020", "w4_allowances": 3})",
         111.81},
        // 2723.25 x 26 - 3 x 4,300 = 57904.50; 5800 + 22% x 4.50 = 5800.99; / 26 = 223.115
        {"pre2020 single biweekly", 2723.25, 26, R"({"w4_version": "pre2020", "w4_allowances": 3})",
         223.12},
        // 2591.75 x 24 - 1 x 4,300 = 57902.00; 5800 + 22% x 2.00 = 5800.44; / 24 = 241.685
        {"pre2020 single semimonthly", 2591.75, 24,
         R"({"w4_version": "pre2020", "w4_allowances": 1})", 241.69},
        // 1000.05 x 12 = 12000.60; 0 + 10% x 4500.60 = 450.06; / 12 + 10 = 47.505
        {"pre2020 single monthly line 6", 1000.05, 12, R"({"w4_version": "pre2020", "step4c": 10})",
         47.51},
        // 2325.35 x 12 - 2 x 4,300 = 19304.20; 0 + 10% x 4.20 = 0.42; / 12 = 0.035
        {"pre2020 married monthly", 2325.35, 12,
         R"({"w4_version": "pre2020", "w4_old_status": "married", "w4_allowances": 2})", 0.04},
    };
    for (const auto& c : cases) {
        auto [amount, ws] = tc::federal_withholding(c.wages, c.periods, w4(c.w4), tt);
        EXPECT_EQ(amount, c.want) << c.name;
        EXPECT_EQ(ws.b4, c.want) << c.name;
    }
}

TEST(FederalWithholding, WorksheetLinesInOrder) {
    const auto tt = shipped_2026_with(R"({"federal": {
        "brackets": {"standard": {"single": [[0, 0, 0], [100, 0, 0.10], [300, 20, 0.20]]}},
        "step2_unchecked_adjustment": {"married_jointly": 0, "other": 50},
        "dependent_credits": {"child_under_17": 10, "other_dependent": 0},
        "nra_addition": {"annual": 40}}})");
    auto [amount, sheet] =
        tc::federal_withholding(100, 4, w4(R"({"filing_status": "single", "w4_children": 1})"), tt);
    json ws = sheet.to_json();
    EXPECT_EQ(amount, 5.0);
    std::vector<std::string> keys;
    for (auto& [k, v] : ws.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"1a", "1b", "1c", "1d", "1e", "1f", "1g", "1h", "1i",
                                              "2g", "2h", "3a", "step3", "3b", "3c", "4a", "4b"}));
    EXPECT_EQ(ws["1c"], 400.0);
    EXPECT_EQ(ws["1i"], 350.0);
    EXPECT_EQ(ws["2g"], 30.0);
    EXPECT_EQ(ws["2h"], 7.5);
    EXPECT_EQ(ws["3a"], 10.0);
    EXPECT_EQ(ws["3c"], 5.0);
    EXPECT_EQ(ws["1b"].is_number_integer(), true);

    auto [nra_amount, nra_sheet] = tc::federal_withholding(
        100, 4, w4(R"({"filing_status": "single", "w4_children": 1, "nra": 1})"), tt);
    json nra_ws = nra_sheet.to_json();
    EXPECT_EQ(nra_ws["nra_add"], 10.0);
    EXPECT_EQ(nra_ws["1c"], 440.0);
    EXPECT_EQ(nra_ws["2g"], 38.0);
    EXPECT_EQ(nra_amount, 7.0);

    auto [ex, ex_ws] = tc::federal_withholding(100, 4, w4(R"({"fit_exempt": true})"), tt);
    EXPECT_EQ(ex, 0.0);
    EXPECT_EQ(ex_ws.to_json().dump(), R"({"1a":100.0,"1b":4,"exempt":true})");
    EXPECT_THROW(tc::federal_withholding(100, 0, w4("{}"), tt), std::invalid_argument);
    EXPECT_EQ(tc::federal_withholding(100, 0, w4(R"({"fit_exempt": 1})"), tt).first, 0.0);

    auto [pre, pre_sheet] = tc::federal_withholding(100, 4, w4(R"({"w4_version": "pre2020"})"), tt);
    (void)pre;
    json pre_ws = pre_sheet.to_json();
    EXPECT_EQ(pre_ws["form"], "2019 or earlier");
    EXPECT_EQ(pre_ws["step3"].dump(), R"({"total":0.0})");
    EXPECT_EQ(pre_ws["1k"], 0.0);
}

TEST(FederalWithholding, Step3CountsAndSingleAmount) {
    const auto& tt = shipped_2026_table();
    auto s1 = tc::w4_step3(w4(R"({"step3": 500})"), tt);
    EXPECT_EQ(s1.total, 500.0);
    EXPECT_EQ(s1.to_json().dump(), R"({"children":0,"other_deps":0,"child_amount":0,)"
                                   R"("other_amount":0,"children_total":0.0,"other_total":0.0,)"
                                   R"("other_credits":500.0,"total":500.0})");
    auto s2 = tc::w4_step3(
        w4(R"({"step3": 500, "w4_children": 0, "w4_other_deps": 0, "w4_other_credits": ""})"), tt);
    EXPECT_EQ(s2.total, 500.0);
    // 1 x 2,200 + 2 x 500 + 0 (a negative credit counts as 0) = 3,200; step3 ignored
    auto s3 = tc::w4_step3(w4(R"({"step3": 500, "w4_children": "1.7", "w4_other_deps": 2,
               "w4_other_credits": -50})"),
                           tt);
    EXPECT_EQ(s3.total, 3200.0);
    EXPECT_EQ(s3.to_json().dump(), R"({"children":1,"other_deps":2,"child_amount":2200.0,)"
                                   R"("other_amount":500.0,"children_total":2200.0,)"
                                   R"("other_total":1000.0,"other_credits":0.0,"total":3200.0})");
    EXPECT_EQ(tc::count(json("2.7")), 2);
    EXPECT_EQ(tc::count(json(-1)), 0);
    EXPECT_EQ(tc::count(json("abc")), 0);
    EXPECT_EQ(tc::count(json("")), 0);
    using FS = tt_::FilingStatus;
    EXPECT_EQ(tc::filing_status_of(json("married_separately")), FS::single);
    EXPECT_EQ(tc::filing_status_of(json(nullptr)), FS::single);
    EXPECT_EQ(tc::filing_status_of(json("married")), FS::married_jointly);
    EXPECT_EQ(tc::filing_status_of(json("hoh")), FS::head_of_household);
    EXPECT_EQ(tc::percent_extra(200, 2.5), 5.0);
    EXPECT_EQ(tc::percent_extra(0.1, 50), 0.05);
    EXPECT_EQ(tc::percent_extra(200, w4(R"({"fit_extra_pct": ""})").fit_extra_pct), 0.0);
    EXPECT_EQ(tc::percent_extra(200, -1), 0.0);
    // A W-4 amount that is there but no number is refused when the W-4 is read.
    EXPECT_THROW(w4(R"({"step4a": "abc"})"), std::invalid_argument);
}

TEST(PayrollTaxes, WageBasesAndAdditionalMedicare) {
    const auto& tt = shipped_2026_table();
    // 1,234.56 x 6.2% = 76.54272 -> 76.54
    EXPECT_EQ(tc::social_security(1234.56, 0, tt), std::make_pair(1234.56, 76.54));
    // room 184,500 - 184,000 = 500.00; 500 x 6.2% = 31.00
    EXPECT_EQ(tc::social_security(1000, 184000, tt), std::make_pair(500.0, 31.0));
    EXPECT_EQ(tc::social_security(1000, 184500, tt), std::make_pair(0.0, 0.0));
    EXPECT_EQ(tc::social_security(1000, 190000, tt), std::make_pair(0.0, 0.0));
    // a take-back past the base still comes through: -300 x 6.2% = -18.60
    EXPECT_EQ(tc::social_security(-300, 190000, tt), std::make_pair(-300.0, -18.6));
    // room 0.333 is rounded to 0.33 before the rate: 0.33 x 6.2% = 0.02046 -> 0.02
    EXPECT_EQ(tc::social_security(10, 184499.667, tt), std::make_pair(0.33, 0.02));

    // 800 x 1.45% = 11.60; 300 over 200,000 x 0.9% = 2.70
    auto m = tc::medicare(800, 199500, tt);
    EXPECT_EQ(m.employee, 11.6);
    EXPECT_EQ(m.additional, 2.7);
    EXPECT_EQ(m.employer, 11.6);
    EXPECT_EQ(tc::medicare(800, 100000, tt).additional, 0.0);
    // past the threshold the whole check counts: 1,000 x 0.9% = 9.00
    EXPECT_EQ(tc::medicare(1000, 250000, tt).additional, 9.0);
    // a take-back removes only the excess: -100 x 0.9% = -0.90
    EXPECT_EQ(tc::medicare(-300, 200100, tt).additional, -0.9);

    // FUTA room 7,000 - 6,800 = 200 x 0.6% = 1.20
    EXPECT_EQ(tc::futa(500, 6800, tt), std::make_pair(200.0, 1.2));
    EXPECT_EQ(tc::futa(500, 7000, tt), std::make_pair(0.0, 0.0));
    // SUTA room 9,000 - 8,500 = 500 x 2.7% = 13.50
    EXPECT_EQ(tc::suta(1000, 8500, 0.027, 9000), std::make_pair(500.0, 13.5));
    EXPECT_EQ(tc::suta(1000, 9600, 0.027, 9500), std::make_pair(0.0, 0.0));
}

// Year-to-date Medicare wages near $8.38 million: the binary excess after this check less the
// excess before is 15,794.999999999069, whose product with 0.9% read to nine places is 142.15;
// the check's 15,795.00 over the threshold is taxed 142.155, so 142.16.
TEST(PayrollTaxes, AdditionalMedicareMeetsItsRateInCents) {
    const auto& tt = shipped_2026_table();
    const auto m = tc::medicare(15795.00, 8380000.56, tt);
    EXPECT_EQ(m.additional, 142.16);
    EXPECT_EQ(m.employee, 229.03); // 15,795.00 x 1.45% = 229.0275
    // crossing the threshold: 199,000.10 before, 1,500.00 on the check, 500.10 over
    EXPECT_EQ(tc::medicare(1500.00, 199000.10, tt).additional, 4.50); // 4.5009
    // the year already over it and a check that takes wages back
    EXPECT_EQ(tc::medicare(-300.00, 200100.00, tt).additional, -0.90); // -100.00 x 0.9%
}

TEST(StateAndCity, MichiganWithholding) {
    const auto& tt = shipped_2026_table();
    struct Case {
        double wages;
        int periods;
        json ex;
        json add;
        bool exempt;
        double want;
    };
    const Case cases[] = {
        // 2 x 5,800 / 52 = 223.0769; (1,000 - 223.0769) x 4.25% = 33.0192; + 5 = 38.0192 -> 38.02
        {1000, 52, 2, 5, false, 38.02},
        // 2,000 x 4.25% = 85.00
        {2000, 26, 0, nullptr, false, 85.0},
        // 2.9 exemptions count as 2: same as the first case without the additional amount -> 33.02
        {1000, 52, 2.9, "", false, 33.02},
        // wages under the allowance: only the additional amount
        {100, 52, 1, 10, false, 10.0},
        {-50, 52, 0, 7.5, false, 7.5},
        {1000, 52, 0, 25, true, 0.0},
        // one rounding of tax plus additional: 10.10 x 4.25% = 0.42925 + 0.005 = 0.43425 -> 0.43
        {10.10, 52, 0, 0.005, false, 0.43},
    };
    for (const auto& c : cases) {
        tc::MiW4 m =
            mi({{"mi_exemptions", c.ex}, {"mi_additional", c.add}, {"mi_exempt", c.exempt}});
        EXPECT_EQ(
            tc::michigan_withholding(c.wages, c.periods, m.exemptions, m.additional, tt, m.exempt),
            c.want)
            << c.wages << " " << c.ex;
    }
    EXPECT_THROW(mi({{"mi_additional", "five"}}), std::invalid_argument);
}

TEST(StateAndCity, CityWithholding) {
    const auto& tt = shipped_2026_table();
    struct Case {
        double wages;
        int periods;
        const char* city;
        bool resident;
        json ex;
        double want;
    };
    const Case cases[] = {
        // Detroit resident: 3 x 600 / 52 = 34.62; (200.00 - 34.615) x 2.4% = 3.969 -> 3.97
        {200, 52, "Detroit", true, 3, 3.97},
        // Detroit nonresident: 165.385 x 1.2% = 1.9846 -> 1.98
        {200, 52, "Detroit", false, 3, 1.98},
        // Lansing nonresident: 600 / 26 = 23.0769; 1,476.923 x 0.5% = 7.3846 -> 7.38
        {1500, 26, "Lansing", false, 1, 7.38},
        // Grand Rapids resident, no exemptions: 2,000 x 1.5% = 30.00
        {2000, 24, "Grand Rapids", true, "", 30.0},
        {10, 52, "Detroit", true, 3, 0.0},
        {200, 52, "detroit", true, 0, 0.0},
        {200, 52, "", true, 0, 0.0},
    };
    for (const auto& c : cases) {
        tc::MiW4 m =
            mi({{"city_name", c.city}, {"city_resident", c.resident}, {"city_exemptions", c.ex}});
        EXPECT_EQ(tc::city_withholding(c.wages, c.periods, m.city_name, m.city_resident,
                                       m.city_exemptions, tt),
                  c.want)
            << c.city << " " << c.wages;
    }
    auto no_ex = shipped_2026_with(
        R"({"city": {"cities": {"X": {"resident": 0.01, "nonresident": 0.005}}}})");
    EXPECT_EQ(tc::city_withholding(1000, 52, "X", true, 5, no_ex), 10.0);
    EXPECT_EQ(tc::city_withholding(1000, 52, "X", true, 5, shipped_2026_with(R"({"city": null})")),
              0.0);
    EXPECT_EQ(tc::city_withholding(1000, 52, "Detroit", true, 0,
                                   shipped_2026_with(R"({"city": {"cities": null}})")),
              0.0);
}

// A table the formulas cannot compute with is refused when it is read, with the path it lacks.
TEST(TaxTableFigures, RefusesAMissingOrUnreadableFigureNamingItsPath) {
    struct Case {
        const char* patch;
        const char* message;
    };
    const Case cases[] = {
        {R"({"federal": null})", "The tax table is missing federal."},
        {R"({"federal": {"brackets": {"step2": {"head_of_household": null}}}})",
         "The tax table is missing federal.brackets.step2.head_of_household."},
        {R"({"federal": {"brackets": {"standard": {"single": []}}}})",
         "The tax table is missing federal.brackets.standard.single."},
        {R"({"federal": {"brackets": {"standard": {"single": [[0, 0]]}}}})",
         "The tax table's federal.brackets.standard.single rows must be [at_least, base_tax, "
         "rate]."},
        {R"({"federal": {"step2_unchecked_adjustment": {"other": null}}})",
         "The tax table is missing federal.step2_unchecked_adjustment.other."},
        {R"({"federal": {"nra_addition": {"annual": "x"}}})",
         "The tax table's federal.nra_addition.annual is not a number."},
        {R"({"federal": {"pre2020_allowance_value": "many"}})",
         "The tax table's federal.pre2020_allowance_value is not a number."},
        {R"({"fica": {"ss_rate": null}})", "The tax table is missing fica.ss_rate."},
        {R"({"futa": null})", "The tax table is missing futa.rate."},
        {R"({"suta": {"wage_base_delinquent": null}})",
         "The tax table is missing suta.wage_base_delinquent."},
        {R"({"michigan": null})", "The tax table is missing michigan.rate."},
        {R"({"michigan": {"exemption_amount": "lots"}})",
         "The tax table's michigan.exemption_amount is not a number."},
        {R"({"city": {"cities": {"X": {"resident": 0.01}}}})",
         "The tax table is missing city.cities.X.nonresident."},
        {R"({"city": {"cities": {"X": {"resident": 0.01, "nonresident": 0.01, "exemption": "y"}}}})",
         "The tax table's city.cities.X.exemption is not a number."},
        {R"({"sick": null})", "The tax table is missing sick.hours_worked_per_hour_accrued."},
        {R"({"sick": {"large_carryover_cap": null}})",
         "The tax table is missing sick.large_carryover_cap."},
        {R"({"overtime": {"multiplier": null}})", "The tax table is missing overtime.multiplier."},
    };
    for (const auto& c : cases) {
        try {
            shipped_2026_with(c.patch);
            ADD_FAILURE() << "not refused: " << c.patch;
        } catch (const tt_::TaxTableError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.patch;
        }
    }
    EXPECT_THROW(tt_::read_table(json::object()), tw::UserError);
    // Optional figures may be left out: no addition, no credits, the built-in allowance.
    auto bare = shipped_2026_with(R"({"federal": {"nra_addition": null, "dependent_credits": null,
        "pre2020_allowance_value": null}})");
    EXPECT_FALSE(bare.federal.nra_annual);
    EXPECT_EQ(bare.federal.child_credit, 0.0);
    EXPECT_EQ(tc::federal_withholding(500, 52, w4(R"({"w4_version": "pre2020",
        "w4_allowances": 1, "nra": 1})"),
                                      bare)
                  .second.k1,
              tc::PRE2020_ALLOWANCE);
}

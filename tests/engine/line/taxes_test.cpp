// The four tax steps in their places in the round, on one check worked by hand from the 2026
// publications: Pub 15-T Worksheet 1A, 6.2% and 1.45%, Form 446, the city's guide, FUTA 0.6% and
// the Michigan UIA rate.
#include <gtest/gtest.h>

#include <string>

#include "engine/line/detail.hpp"
#include "engine/line/fica.hpp"
#include "engine/line/fit.hpp"
#include "engine/line/state_tax.hpp"
#include "engine/line/unemployment.hpp"
#include "fixture.hpp"

namespace en = tw::engine;
using json = nlohmann::ordered_json;

namespace {

// Other tests call steps by number, so a step inserted or moved earlier in the round would make
// them run the wrong one. This pins both name and function for the four places.
TEST(LineTaxes, TheTaxStepsRunInTheirPlaces) {
    EXPECT_STREQ(en::ROUND_STEPS[13].name, "federal income tax");
    EXPECT_EQ(en::ROUND_STEPS[13].run, &en::federal_income_tax);
    EXPECT_STREQ(en::ROUND_STEPS[14].name, "social security and Medicare");
    EXPECT_EQ(en::ROUND_STEPS[14].run, &en::social_security_medicare);
    EXPECT_STREQ(en::ROUND_STEPS[15].name, "Michigan and city tax");
    EXPECT_EQ(en::ROUND_STEPS[15].run, &en::michigan_city_tax);
    EXPECT_STREQ(en::ROUND_STEPS[16].name, "unemployment taxes");
    EXPECT_EQ(en::ROUND_STEPS[16].run, &en::unemployment_taxes);
}

TEST(LineTaxes, ABiweeklyCheckOf2000WorkedByHand) {
    // Single, 2020 W-4 without adjustments: 2,000 x 26 - 8,600 = 43,400; 1,240 + 12% of
    // (43,400 - 19,900) = 4,060 a year; / 26 = 156.15. Michigan: (2,000 - 5,800 / 26) x 4.25%.
    struct Case {
        const char* city;
        // Text rather than a number because it is pasted unquoted into the employee's JSON, where
        // it becomes 1 or 0.
        const char* resident;
        double city_tax;
    };
    const Case cases[] = {
        {"Detroit", "1", 47.45}, // (2,000 - 600 / 26) x 2.4%
        {"Lansing", "1", 19.77}, // x 1%
        {"Lansing", "0", 9.88},  // x 0.5%
        {"", "0", 0.0},          // a city without income tax
    };
    for (const auto& c : cases) {
        LineInputs in;
        in.company = row(R"({"id": 1, "pay_frequency": "biweekly", "feature_city_tax": 1})");
        in.emp = row((std::string(R"({"id": 7, "first_name": "Ann", "last_name": "Lee",
                                      "w4_version": "2020", "filing_status": "single",
                                      "mi_exemptions": 1, "city_exemptions": 1, "city_name": ")") +
                      c.city + R"(", "city_resident": )" + c.resident + "}")
                         .c_str());
        en::LineState st;
        en::ROUND_STEPS[0].run(in.args(), en::RoundArgs{}, st);
        // Set after the first step has prepared the state. Steps 1 to 12 don't run here, so each
        // wage the tax steps read has to be filled in by hand.
        st.gp.gross = st.gross = 2000.0;
        st.fit_wages = st.fica_subj = st.state_wages = st.city_wages = st.futa_subj = st.suta_subj =
            2000.0;
        // Four earlier checks of 2,000 make 8,000, with 8,000 x 6.2% = 496 of social security. The
        // FUTA and UIA figures sit 1,000 below their yearly limits, so this check of 2,000 crosses
        // both and only part of it is taxed.
        st.ytd = json{{"ss_wages", 8000.0},   {"ss", 496.0},
                      {"med_wages", 8000.0},  {"futa_subject", 6000.0},
                      {"futa_wages", 6000.0}, {"suta_subject", 8000.0},
                      {"suta_wages", 8000.0}, {"n", 4}};
        // Includes 16, the unemployment step, and keeps the order of the round.
        for (std::size_t i = 13; i <= 16; ++i)
            en::ROUND_STEPS[i].run(in.args(), en::RoundArgs{}, st);
        auto out = en::assemble_line(in.args(), st);
        const auto& l = out.line;
        EXPECT_EQ(l.fit, 156.15) << c.city;
        EXPECT_EQ(l.ss_wages, 2000.0);
        EXPECT_EQ(l.ss, 124.0);
        EXPECT_EQ(l.medicare, 29.0);
        // Wages for the year reach only 10,000, far below the 200,000 at which the additional
        // Medicare tax starts.
        EXPECT_EQ(l.addl_medicare, 0.0);
        EXPECT_EQ(l.er_ss, 124.0);
        EXPECT_EQ(l.er_medicare, 29.0);
        EXPECT_EQ(l.mi_tax, 75.52);
        EXPECT_EQ(l.city_tax, c.city_tax) << c.city;
        // Without a city the line must show 0, although the state was given 2,000.00 of city
        // wages.
        EXPECT_EQ(l.city_wages, *c.city ? 2000.0 : 0.0);
        EXPECT_EQ(out.city_name, c.city);
        EXPECT_EQ(l.futa_wages, 1000.0); // 7,000 base, 6,000 so far
        // 1,000 x 0.6%, on the part still under the base and not on the whole check.
        EXPECT_EQ(l.futa, 6.0);
        EXPECT_EQ(l.suta_wages, 1000.0); // 9,000 base, 8,000 so far
        EXPECT_EQ(l.suta, 27.0);         // 2.7% when the company has no rate
        EXPECT_EQ(out.detail["fit_worksheet"]["1a"], 2000.0);
        EXPECT_EQ(out.detail["fit_worksheet"]["4b"], 156.15);
        // The key must be there even with nothing to report: a missing one would read as null,
        // which equals neither an empty list nor, below, an empty text.
        EXPECT_EQ(out.detail["warnings"], json::array());
        EXPECT_EQ(out.detail["block"], "");
    }
}

} // namespace

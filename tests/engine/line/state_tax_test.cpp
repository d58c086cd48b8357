// Michigan and city income tax on the line: the Form 446 formula, the city's rate by residence,
// a bonus payroll without allowances, and a city missing from the tax table blocking the line.
#include <gtest/gtest.h>

#include <string>

#include "engine/line/detail.hpp"
#include "engine/line/state_tax.hpp"
#include "fixture.hpp"

namespace en = tw::engine;
using json = nlohmann::ordered_json;

namespace {

// A biweekly round with 2,000.00 of state and city wages, through the Michigan and city step.
struct StateRound {
    // Passed to both steps and again to record(), so it must keep the values the constructor gave
    // it until the line is assembled.
    LineInputs in;
    en::LineState st;
    // Everything happens on construction: a test reads `st` straight away, and a refused amount is
    // thrown from here.
    StateRound(const char* emp, bool city_tax = true, const char* run_type = "regular") {
        // With city tax off the flag is left out of the company row rather than set to 0, so those
        // cases also show that a missing flag counts as off.
        in.company = row(city_tax ? R"({"id": 1, "pay_frequency": "biweekly",
                                        "feature_city_tax": 1})"
                                  : R"({"id": 1, "pay_frequency": "biweekly"})");
        in.emp = row(emp);
        // The run type is pasted into the JSON as it stands, so it must need no escaping. The id
        // 12 comes back in the link that leads from the blocked line to the employee's page.
        in.run =
            row((std::string(R"({"id": 12, "pay_date": "2026-03-06", "period_start": "2026-02-15",
                                    "period_end": "2026-02-28", "run_type": ")") +
                 run_type + "\"}")
                    .c_str());
        // The first step prepares the state from the inputs, so it has to come before the wages
        // are set by hand. The steps between it and the tax step are skipped, which keeps the
        // wages at exactly 2,000.00 whatever the pay and deductions.
        en::ROUND_STEPS[0].run(in.args(), en::RoundArgs{}, st);
        st.state_wages = 2000.0;
        st.city_wages = 2000.0;
        en::michigan_city_tax(in.args(), en::RoundArgs{}, st);
    }
    en::LineResult record() { return en::assemble_line(in.args(), st); }
};

TEST(LineStateTax, MichiganAndCityWithholding) {
    struct Case {
        const char* emp;
        bool city_tax;
        const char* run_type;
        double mi, city;
        // Empty when no city tax is expected; it also decides the city wages expected on the line.
        const char* city_name;
    };
    // clang-format off
    const Case cases[] = {
        // (2,000 - 5,800 / 26) x 4.25% = 75.52; Detroit (2,000 - 600 / 26) x 2.4% = 47.45
        {R"({"id": 7, "mi_exemptions": 1, "city_name": "Detroit", "city_resident": 1,
             "city_exemptions": 1})", true, "regular", 75.52, 47.45, "Detroit"},
        // nonresident: 1.2%
        {R"({"id": 7, "mi_exemptions": 1, "city_name": "Detroit", "city_resident": 0,
             "city_exemptions": 1})", true, "regular", 75.52, 23.72, "Detroit"},
        // Lansing resident 1%, the extra Michigan amount added
        {R"({"id": 7, "mi_exemptions": 1, "mi_additional": 10, "city_name": "Lansing",
             "city_resident": 1, "city_exemptions": 1})", true, "regular", 85.52, 19.77,
             "Lansing"},
        // city tax turned off for the company: no city, whatever the employee's
        {R"({"id": 7, "mi_exemptions": 1, "city_name": "Detroit", "city_resident": 1})", false,
             "regular", 75.52, 0.0, ""},
        // no city
        {R"({"id": 7, "mi_exemptions": 1, "city_name": ""})", true, "regular", 75.52, 0.0, ""},
        // exempt from Michigan withholding: the extra amount goes too
        {R"({"id": 7, "mi_exempt": 1, "mi_additional": 25, "city_name": "Detroit",
             "city_resident": 1})", true, "regular", 0.0, 48.0, "Detroit"},
        // a bonus payroll: no exemption allowances and no extra amount
        {R"({"id": 7, "mi_exemptions": 3, "mi_additional": 25, "city_name": "Detroit",
             "city_resident": 1, "city_exemptions": 2})", true, "bonus", 85.0, 48.0, "Detroit"},
        {R"({"id": 7, "mi_exempt": 1, "mi_additional": 25})", true, "bonus", 0.0, 0.0, ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        StateRound r(c.emp, c.city_tax, c.run_type);
        // The amounts are compared exactly, without a tolerance, so the step must leave them
        // rounded to the cent: 1,776.92 x 4.25% is 75.519 before rounding.
        EXPECT_EQ(r.st.mi, c.mi) << c.emp;
        EXPECT_EQ(r.st.city, c.city) << c.emp;
        EXPECT_EQ(r.st.city_name, c.city_name) << c.emp;
        EXPECT_TRUE(r.st.blocks.empty()) << c.emp;
        auto out = r.record();
        EXPECT_EQ(out.line.mi_tax, c.mi);
        EXPECT_EQ(out.line.city_tax, c.city);
        // The state was given 2,000.00 of city wages in every case, yet the line may show them
        // only when a city applies. Without one they must come out as 0.
        EXPECT_EQ(out.line.city_wages, *c.city_name ? 2000.0 : 0.0);
        EXPECT_EQ(out.city_name, c.city_name);
        EXPECT_FALSE(out.detail.contains("fix_links"));
    }
}

// The unknown city stops only the city's part: Michigan tax is still figured at 75.52, and the
// city amount stays 0 with a block that explains why.
TEST(LineStateTax, ACityMissingFromTheTaxTableBlocksTheLine) {
    StateRound r(R"({"id": 7, "first_name": "Ann", "last_name": "Lee", "city_name": "Detriot",
                     "city_resident": 1, "mi_exemptions": 1})");
    EXPECT_EQ(r.st.city, 0.0);
    EXPECT_EQ(r.st.mi, 75.52);
    EXPECT_EQ(r.st.blocks,
              std::vector<std::string>{
                  "Ann Lee's city Detriot isn't in the tax table, so no city tax would be "
                  "withheld. Add Detriot on Setup > Tax tables > View > Edit as a new version "
                  "(rates from "
                  "the city's withholding "
                  "guide), or change Ann Lee's city if it's wrong."});
    // The constructor stops after the tax step, so this later step is run by hand before the line
    // is assembled and its block and links are checked.
    en::ROUND_STEPS[25].run(r.in.args(), en::RoundArgs{}, r.st);
    auto out = r.record();
    EXPECT_EQ(out.city_name, "Detriot");
    EXPECT_EQ(out.line.city_tax, 0.0);
    EXPECT_EQ(out.detail["block"], r.st.blocks[0]);
    // The 7 and the 12 are the ids of the employee and the payroll set up above. The comparison is
    // on ordered JSON, so the order of the links and of the keys in them counts too.
    EXPECT_EQ(out.detail["fix_links"], json::parse(R"([
                  {"label": "Add Detriot on Setup > Tax tables",
                   "url": "/tax-tables/3/edit?city=Detriot#cities"},
                  {"label": "Change Ann Lee's city",
                   "url": "/employees/7?from_run=12#city_name"}])"));
}

// A different case, a trailing space and a doubled inner space each make a name unknown. None is
// tidied up to match, so the line is blocked instead of taxed at a guessed city's rate.
TEST(LineStateTax, TheCityIsLookedUpByItsExactName) {
    for (const char* emp : {R"({"id": 7, "city_name": "detroit", "city_resident": 1})",
                            R"({"id": 7, "city_name": "Detroit ", "city_resident": 1})",
                            R"({"id": 7, "city_name": "Grand  Rapids", "city_resident": 1})"}) {
        StateRound r(emp);
        EXPECT_EQ(r.st.city, 0.0) << emp;
        // An assertion that ends the test, because the next check reads the first element and must
        // not run on an empty list.
        ASSERT_EQ(r.st.blocks.size(), 1u) << emp;
        // rfind from position 0 finds a match only at the very start, so this tests the beginning
        // of the message. The employees here have no name, hence the general wording.
        EXPECT_EQ(r.st.blocks[0].rfind("This employee's city ", 0), 0u) << emp;
        EXPECT_EQ(r.st.city_fix.size(), 2u);
    }
}

// Calls the text function directly with an empty name, so the whole message is checked without
// figuring a line.
TEST(LineStateTax, AnEmployeeWithoutANameIsThisEmployee) {
    EXPECT_EQ(
        en::city_missing_text("", "Flintt"),
        "This employee's city Flintt isn't in the tax table, so no city tax would be "
        "withheld. Add Flintt on Setup > Tax tables > View > Edit as a new version (rates from the "
        "city's withholding "
        "guide), or change This employee's city if it's wrong.");
}

// Common number parsers accept "nan" and "inf" as floating-point values, so text like this has to
// be refused explicitly or it would spread into the tax. The first employee has no city, which
// leaves the Michigan amount as the cause; the second tests the city's exemptions.
TEST(LineStateTax, AnAmountThatIsNoNumberIsRefused) {
    EXPECT_THROW(StateRound(R"({"id": 7, "mi_additional": "nan"})"), tw::UserError);
    EXPECT_THROW(StateRound(R"({"id": 7, "city_name": "Detroit", "city_exemptions": "inf"})"),
                 tw::UserError);
}

} // namespace

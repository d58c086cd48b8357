// The year-to-date figures a line reads, and the tax-table checks of the same step.
#include <gtest/gtest.h>

#include "balances_db.hpp"
#include "engine/line/ytd.hpp"
#include "fixture.hpp"
#include "rows.hpp"

namespace en = tw::engine;
using json = nlohmann::ordered_json;

namespace {

class LineYtd : public tw::testing::BalancesDb {
protected:
    void SetUp() override {
        BalancesDb::SetUp();
        company(1, "38-1234567");
        company(2, "381234567");
        employee(10, 1, "123-45-6789");
        employee(20, 2, "123456789");
    }
    en::LineState figure(std::int64_t run_id, const std::string& pay_date) {
        LineInputs in;
        in.company = company_row(1);
        in.emp = employee_row(10);
        in.run = row(("{\"id\": " + std::to_string(run_id) + ", \"pay_date\": \"" + pay_date +
                      "\", \"run_type\": \"regular\"}")
                         .c_str());
        en::LineArgs a{conn_, in.company, in.emp,        in.inp,          in.run,
                       in.tt, in.sick,    in.deductions, in.bank_accounts};
        en::LineState st;
        st.emp = in.emp;
        en::year_to_date(a, en::RoundArgs{}, st);
        return st;
    }
};

const char* const NRA_BLOCK =
    "Ann Lee is marked as a nonresident alien, but the 2026 tax table has no "
    "'federal.nra_addition' amount (IRS Pub 15-T, Withholding Adjustment for Nonresident Alien "
    "Employees). Add it to the tax table (Tax Tables page) or ask your accountant before paying.";
const char* const NRA_CARRIED =
    "The nonresident-alien addition in this tax table was carried forward from last year (the "
    "automatic update doesn't read it). Check it against this year's Pub 15-T.";

} // namespace

TEST_F(LineYtd, AFirstPaycheckOfTheYearHasOnlyZeros) {
    const auto st = figure(0, "2026-01-09");
    for (const auto& f : en::YTD_FIELDS)
        EXPECT_EQ(st.ytd.at(f), 0.0) << f;
    EXPECT_EQ(st.ytd.at("ss"), 0.0);
    EXPECT_EQ(st.ytd.at("n"), 0);
    EXPECT_TRUE(st.warnings.empty());
    EXPECT_TRUE(st.blocks.empty());
}

TEST_F(LineYtd, BonusPayrollsCountInTheSumsButNotInTheChecks) {
    line(run(1, "2026-01-09"), 10, "gross=1000, ss_wages=1000, ss=62");
    line(run(1, "2026-01-12", "final", "bonus"), 10, "gross=500, ss_wages=500, ss=31");
    const auto mine = run(1, "2026-01-23", "draft");
    line(mine, 10, "gross=7, ss_wages=7");
    const auto st = figure(mine, "2026-01-23");
    EXPECT_EQ(st.ytd.at("gross"), 1500.0);
    EXPECT_EQ(st.ytd.at("ss"), 93.0);
    EXPECT_EQ(st.ytd.at("n"), 1);
}

TEST_F(LineYtd, TheSamePersonInAnotherCompanyOfTheEinCountsForTheWageLimitsOnly) {
    line(run(2, "2026-01-09"), 20, "gross=1000, fit_wages=900, ss_wages=1000, ss=62");
    line(run(1, "2026-01-09"), 10, "gross=300, fit_wages=300, ss_wages=300, ss=18.6");
    const auto st = figure(0, "2026-01-16");
    EXPECT_EQ(st.ytd.at("ss_wages"), 1300.0);
    EXPECT_EQ(st.ytd.at("ss"), 80.6);
    EXPECT_EQ(st.ytd.at("gross"), 300.0);
    EXPECT_EQ(st.ytd.at("fit_wages"), 300.0);
}

TEST(LineTableChecks, NonresidentAlienAdditionAndCarriedLimits) {
    struct Case {
        const char* name;
        const char* emp;
        const char* table; // merged over the shipped table
        std::vector<std::string> warnings, blocks;
    };
    const std::string carried_2025 = "The 401(k)/HSA limits in the 2026 tax table were carried "
                                     "forward from 2025 - check them against this year's IRS "
                                     "limits.";
    const std::string carried_earlier = "The 401(k)/HSA limits in the 2026 tax table were "
                                        "carried forward from an earlier year - check them "
                                        "against this year's IRS limits.";
    const std::vector<Case> cases = {
        {"not a nonresident alien, whatever the table",
         R"({"nra": 0})",
         R"({"federal": {"nra_addition": {}}, "auto": {"carried_paths": ["federal.nra_addition"]}})",
         {},
         {}},
        {"per-frequency amounts only",
         R"({"nra": 1, "first_name": " Ann", "last_name": "Lee "})",
         R"({"federal": {"nra_addition": {"annual": null, "weekly": 300}}})",
         {},
         {NRA_BLOCK}},
        {"no addition at all",
         R"({"nra": 1, "first_name": "Ann", "last_name": "Lee"})",
         R"({"federal": {"nra_addition": null}})",
         {},
         {NRA_BLOCK}},
        {"carried forward but present",
         R"({"nra": 1, "first_name": "Ann", "last_name": "Lee"})",
         R"({"auto": {"carried_paths": ["federal.nra_addition"]}})",
         {NRA_CARRIED},
         {}},
        {"carried and missing",
         R"({"nra": 1, "first_name": "Ann", "last_name": "Lee"})",
         R"({"auto": {"carried_paths": ["federal.nra_addition"]},
             "federal": {"nra_addition": {"annual": 0}}})",
         {NRA_CARRIED},
         {NRA_BLOCK}},
        {"limits carried from 2025",
         R"({"nra": 0})",
         R"({"_extras_carried": {"from_year": 2025, "sections": ["retirement_limits"]}})",
         {carried_2025},
         {}},
        {"limits carried without a year",
         R"({"nra": 0})",
         R"({"_extras_carried": {"sections": ["garnishment", "hsa_limits"]}})",
         {carried_earlier},
         {}},
        {"other sections carried",
         R"({"nra": 0})",
         R"({"_extras_carried": {"from_year": 2025, "sections": ["garnishment"]}})",
         {},
         {}},
    };
    LineInputs in;
    for (const auto& c : cases) {
        json doc = in.tt.data;
        doc.merge_patch(json::parse(c.table));
        std::vector<std::string> warnings, blocks;
        en::table_checks(doc, 2026, row(c.emp), warnings, blocks);
        EXPECT_EQ(warnings, c.warnings) << c.name;
        EXPECT_EQ(blocks, c.blocks) << c.name;
    }
}

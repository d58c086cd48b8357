// The wages subject to each tax, and the family rules that take some taxes off.
#include <gtest/gtest.h>

#include "engine/line/taxable.hpp"
#include "engine/rules/family.hpp"
#include "fixture.hpp"
#include "rows.hpp"

namespace en = tw::engine;
namespace fam = tw::family;
using json = nlohmann::ordered_json;

namespace {

// Takes the place of the real family rules and ignores its arguments, so a test can turn off one
// tax without setting up an owner, a relation or a birthday.
fam::Exemptions fica_only(const tw::db::Row&, const tw::db::Row&, std::string_view) {
    fam::Exemptions e;
    e.fica = true;
    e.note = "note";
    return e;
}

// Carries the date out of record_date to the test. Each call overwrites it, so it has to be read
// before the next run.
std::string seen_date;
fam::Exemptions record_date(const tw::db::Row&, const tw::db::Row&, std::string_view on) {
    // Copied into a string because the view may point at text that doesn't outlive the call.
    seen_date = std::string(on);
    fam::Exemptions e;
    e.block = "stop";
    e.warn = "careful";
    return e;
}

// Builds the state the wage step expects, without running the steps before it. The state keeps a
// pointer into the tax table of `in`, so `in` must outlive it. Set in.emp before calling, since
// st.emp is taken from it here.
en::LineState with_deductions(const LineInputs& in, double gross,
                              std::vector<std::pair<std::string, double>> by_type) {
    en::LineState st;
    st.emp = in.emp;
    st.gross = gross;
    st.by_type = std::move(by_type);
    st.dtypes = &in.tt.data["deduction_types"];
    return st;
}

} // namespace

// The 401(k) amount lowers only federal and state wages: 2,000 - 100 - 50 = 1,850. The section 125
// amount lowers all six, so the others are 2,000 - 50 = 1,950. The post-tax deduction and the type
// the table doesn't know lower nothing, and the unknown one raises neither a warning nor a block.
TEST(LineTaxable, EachTaxLosesOnlyTheDeductionsItsFlagExempts) {
    LineInputs in;
    auto st = with_deductions(
        in, 2000.0,
        {{"pretax_401k", 100.0}, {"pretax_125", 50.0}, {"posttax", 75.0}, {"not_in_table", 40.0}});
    en::taxable_wages(in.args(), en::RoundArgs{}, st);
    EXPECT_EQ(st.fit_wages, 1850.0);
    EXPECT_EQ(st.state_wages, 1850.0);
    EXPECT_EQ(st.city_wages, 1950.0);
    EXPECT_EQ(st.fica_subj, 1950.0);
    EXPECT_EQ(st.futa_subj, 1950.0);
    EXPECT_EQ(st.suta_subj, 1950.0);
    EXPECT_EQ(st.fam_fica + st.fam_futa + st.fam_suta, 0.0);
    EXPECT_TRUE(st.warnings.empty());
    EXPECT_TRUE(st.blocks.empty());
}

// The deduction comes off first, 550 - 50 = 500, and that remainder is what moves: 500 goes to
// fam_fica and fica_subj drops to 0. The other taxes keep their 500, since the rule passed in
// exempts only social security and Medicare.
TEST(LineTaxable, AFamilyExemptionMovesTheWageIntoItsOwnColumn) {
    LineInputs in;
    auto st = with_deductions(in, 550.0, {{"pretax_125", 50.0}});
    en::taxable_wages_with(in.args(), en::RoundArgs{}, st, fica_only);
    EXPECT_EQ(st.fam_fica, 500.0);
    EXPECT_EQ(st.fica_subj, 0.0);
    EXPECT_EQ(st.futa_subj, 500.0);
    EXPECT_EQ(st.fit_wages, 500.0);
    EXPECT_EQ(st.fam.note, "note");
}

TEST(LineTaxable, FamilyRulesAreJudgedOnThePeriodEndOrElseThePayDate) {
    LineInputs in;
    auto st = with_deductions(in, 100.0, {});
    en::taxable_wages_with(in.args(), en::RoundArgs{}, st, record_date);
    EXPECT_EQ(seen_date, "2026-02-28");
    // Both lists are checked before the second run on the same state, so they hold just what one
    // run put there.
    EXPECT_EQ(st.blocks, std::vector<std::string>{"stop"});
    EXPECT_EQ(st.warnings, std::vector<std::string>{"careful"});
    // A block doesn't cut the step short; the wages are still worked out.
    EXPECT_EQ(st.fit_wages, 100.0);
    // An empty period end counts as missing, which brings in the pay date. The new run row reaches
    // the step because args() is called again below.
    in.run = row(R"({"id": 12, "pay_date": "2026-03-06", "period_end": ""})");
    en::taxable_wages_with(in.args(), en::RoundArgs{}, st, record_date);
    EXPECT_EQ(seen_date, "2026-03-06");
}

// Runs the step with the real family rules, judged on the fixture's period end of 2026-02-28. The
// child born 2010-01-01 is 16 then, so all three taxes come off. A child without a birthday can't
// be judged: the full 800 stays subject and the line is blocked.
TEST(LineTaxable, OwnersFamilyThroughTheWholeStep) {
    struct Case {
        const char* name;
        const char* company;
        const char* emp;
        double fica, futa, suta; // subject wages after the family rules
        // For each tax this and the subject wage add up to the 800 gross, as the wage is moved and
        // not dropped.
        double fam_fica, fam_futa, fam_suta;
        const char* block;
    };
    const std::vector<Case> cases = {
        {"child under 18, sole proprietor", R"({"business_type": "sole_prop"})",
         R"({"family_relation": "child", "birth_date": "2010-01-01"})", 0, 0, 0, 800, 800, 800, ""},
        {"spouse, sole proprietor", R"({"business_type": "sole_prop"})",
         R"({"family_relation": "spouse"})", 800, 0, 0, 0, 800, 800, ""},
        {"child without a birthday", R"({"business_type": "smllc"})",
         R"({"family_relation": "child", "first_name": "Bo", "last_name": "Lee"})", 800, 800, 800,
         0, 0, 0,
         "Bo Lee is set up as the owner's son or daughter: enter their Birthday on the "
         "employee's page so Tallyworth can tell which taxes apply (no social security or "
         "Medicare under 18, no FUTA under 21)."},
    };
    for (const auto& c : cases) {
        LineInputs in;
        in.company = row(c.company);
        in.emp = row(c.emp);
        auto st = with_deductions(in, 800.0, {});
        en::taxable_wages(in.args(), en::RoundArgs{}, st);
        // Family rules never touch income tax wages in these cases, so both stay at the full
        // gross.
        EXPECT_EQ(st.fit_wages, 800.0) << c.name;
        EXPECT_EQ(st.state_wages, 800.0) << c.name;
        EXPECT_EQ(st.fica_subj, c.fica) << c.name;
        EXPECT_EQ(st.futa_subj, c.futa) << c.name;
        EXPECT_EQ(st.suta_subj, c.suta) << c.name;
        EXPECT_EQ(st.fam_fica, c.fam_fica) << c.name;
        EXPECT_EQ(st.fam_futa, c.fam_futa) << c.name;
        EXPECT_EQ(st.fam_suta, c.fam_suta) << c.name;
        // An empty expected text means the list must be empty; otherwise the first entry must
        // match in full.
        EXPECT_EQ(st.blocks.empty() ? "" : st.blocks[0], std::string(c.block)) << c.name;
    }
}

// Asks the rules directly, without a line, so the age limits can be tried on exact dates.
TEST(FamilyExemptions, RelationsBusinessTypesAndAges) {
    struct Case {
        const char* name;
        const char* company;
        const char* emp;
        // The date the age is judged on, which need not be today.
        const char* on;
        bool fica, futa, suta;
        const char* note;
        const char* warn;
    };
    // The age goes up on the birthday itself: born 2008-02-28 is 18 on 2026-02-28, so only FUTA
    // stays off, and at 21 that ends too. Born 2008-02-29 is still 17 that day. In a partnership
    // the family_partners flag is needed before any rule applies. A blank type of business gives a
    // warning and full taxes, while a corporation or an unknown relation gives full taxes without
    // a word.
    const std::vector<Case> cases = {
        {"child the day before turning 18", R"({"business_type": "sole_prop"})",
         R"({"family_relation": "child", "birth_date": "2008-03-01"})", "2026-02-28", true, true,
         true,
         "Family employee (the owner's son or daughter, age 17): no social security and "
         "Medicare, FUTA or Michigan UIA on this check.",
         ""},
        {"child on the 18th birthday", R"({"business_type": "sole_prop"})",
         R"({"family_relation": "child", "birth_date": "2008-02-28"})", "2026-02-28", false, true,
         false, "Family employee (the owner's son or daughter, age 18): no FUTA on this check.",
         ""},
        {"child of 21", R"({"business_type": "sole_prop"})",
         R"({"family_relation": "child", "birth_date": "2005-01-01"})", "2026-02-28", false, false,
         false, "", ""},
        {"born on February 29", R"({"business_type": "smllc"})",
         R"({"family_relation": "child", "birth_date": "2008-02-29"})", "2026-02-28", true, true,
         true,
         "Family employee (the owner's son or daughter, age 17): no social security and "
         "Medicare, FUTA or Michigan UIA on this check.",
         ""},
        {"spouse, sole proprietor", R"({"business_type": "sole_prop"})",
         R"({"family_relation": "spouse"})", "2026-02-28", false, true, true,
         "Family employee (the owner's spouse): no FUTA or Michigan UIA on this check.", ""},
        {"parent, family partnership", R"({"business_type": "partnership"})",
         R"({"family_relation": "parent", "family_partners": 1})", "2026-02-28", false, false, true,
         "Family employee (the owner's parent): no Michigan UIA on this check.", ""},
        {"spouse, partnership not all family", R"({"business_type": "mmllc"})",
         R"({"family_relation": "spouse"})", "2026-02-28", false, false, false, "", ""},
        {"any relation in a corporation", R"({"business_type": "corp"})",
         R"({"family_relation": "child", "birth_date": "2015-01-01"})", "2026-02-28", false, false,
         false, "", ""},
        {"no type of business", R"({"business_type": " "})", R"({"family_relation": "spouse"})",
         "2026-02-28", false, false, false, "",
         "This employee is set up as the owner's spouse, but the company's Type of business "
         "isn't chosen (Company Setup), so every payroll tax is figured as for any employee. "
         "Choose it to apply the family rules."},
        {"not a relation", R"({"business_type": "sole_prop"})", R"({"family_relation": "cousin"})",
         "2026-02-28", false, false, false, "", ""},
    };
    for (const auto& c : cases) {
        const auto e = fam::exemptions(row(c.company), row(c.emp), c.on);
        EXPECT_EQ(e.fica, c.fica) << c.name;
        EXPECT_EQ(e.futa, c.futa) << c.name;
        EXPECT_EQ(e.suta, c.suta) << c.name;
        EXPECT_EQ(e.note, c.note) << c.name;
        EXPECT_EQ(e.warn, c.warn) << c.name;
        // Every child in these cases has a birthday, so nothing may block; the missing birthday is
        // tested through the whole step above.
        EXPECT_EQ(e.block, "") << c.name;
    }
}

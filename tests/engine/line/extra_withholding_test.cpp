// Extra withholding by percent and flat amount, held within the pay the check has left: the
// order in which the extras give way, and what the worksheet and the detail are told.
#include <gtest/gtest.h>

#include "engine/line/extra_withholding.hpp"
#include "fixture.hpp"

namespace en = tw::engine;
using json = nlohmann::ordered_json;

namespace {

struct CutCase {
    double available, mi_pct, fit_pct, mi_flat, fit_flat;
    bool capped;
    double c_mi_pct, c_fit_pct, c_mi_flat, c_fit_flat;
};

TEST(ExtraWithholding, CutOrderMichiganPercentFirstStepFourCLast) {
    const CutCase cases[] = {
        // 60.00 of extras against 15.00 of pay: 45.00 comes off, Step 4(c) last
        {15.00, 10.00, 20.00, 5.00, 25.00, true, 10.00, 20.00, 5.00, 10.00},
        // no pay at all (negative): every extra goes
        {-5.00, 3.00, 4.00, 2.00, 3.00, true, 3.00, 4.00, 2.00, 3.00},
        // over by a tenth of a cent or less: no cap
        {29.9995, 10.00, 20.00, 0.0, 0.0, false, 0, 0, 0, 0},
        // no extras: no cap even with negative pay
        {-50.00, 0.0, 0.0, 0.0, 0.0, false, 0, 0, 0, 0},
        // over by 0.02: the Michigan percent alone gives way
        {29.98, 10.00, 20.00, 0.0, 0.0, true, 0.02, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        auto cut = en::extra_cuts(c.available, c.mi_pct, c.fit_pct, c.mi_flat, c.fit_flat);
        SCOPED_TRACE(c.available);
        ASSERT_EQ(cut.has_value(), c.capped);
        if (!cut)
            continue;
        EXPECT_DOUBLE_EQ(cut->mi_pct, c.c_mi_pct);
        EXPECT_DOUBLE_EQ(cut->fit_pct, c.c_fit_pct);
        EXPECT_DOUBLE_EQ(cut->mi_flat, c.c_mi_flat);
        EXPECT_DOUBLE_EQ(cut->fit_flat, c.c_fit_flat);
    }
}

// A round's state just before the step: taxes figured, the deductions so far.
en::LineState state_with(const char* emp_json) {
    en::LineState st;
    st.emp = row(emp_json);
    st.base_gross = 1000.00;
    st.gross = 1000.00;
    st.by_type = {{"pretax_401k", 0.0}, {"pretax_125", 0.0}, {"posttax", 0.0}};
    st.fit = 100.00;
    st.ss = 62.00;
    st.med = 14.50;
    st.mi = 40.00;
    st.ws = json{{"total_withheld", 100.00}};
    return st;
}

void run_step(en::LineState& st) {
    LineInputs in;
    en::extra_withholding(in.args(), en::RoundArgs{}, st);
}

TEST(ExtraWithholding, PercentOfGrossWithEnoughPay) {
    auto st = state_with(R"({"fit_extra_pct": 2})");
    run_step(st);
    EXPECT_EQ(st.fit_pct_amt, 20.00);
    EXPECT_EQ(st.fit, 120.00);
    EXPECT_FALSE(st.extra_capped);
    EXPECT_EQ(st.ws["extra_pct"], 2.0);
    EXPECT_EQ(st.ws["extra_pct_of_gross_amount"], 20.00);
    EXPECT_EQ(st.ws["total_withheld"], 120.00);
    EXPECT_TRUE(st.warnings.empty());
}

TEST(ExtraWithholding, ExemptEmployeesGetTheNotAppliedWarnings) {
    auto st = state_with(R"({"fit_extra_pct": 2, "fit_exempt": 1, "mi_extra_pct": 1.5,
                             "mi_exempt": 1, "step4c": 50, "mi_additional": 5})");
    run_step(st);
    EXPECT_EQ(st.fit_pct_amt, 0.0);
    EXPECT_EQ(st.mi_pct_amt, 0.0);
    EXPECT_EQ(st.fit_flat, 0.0);
    EXPECT_EQ(st.mi_flat, 0.0);
    EXPECT_EQ(st.ws["extra_pct"], 0.0);
    EXPECT_EQ(st.warnings,
              (std::vector<std::string>{
                  "Extra federal withholding of 2% of gross not applied: employee is exempt from "
                  "federal income tax withholding.",
                  "Extra Michigan withholding of 1.5% of gross not applied: employee is exempt "
                  "from Michigan withholding."}));
}

TEST(ExtraWithholding, PercentIsOfTheGrossBeforeARepayment) {
    auto st = state_with(R"({"mi_extra_pct": 1})");
    st.gross = 975.00;
    run_step(st);
    EXPECT_EQ(st.mi_pct_amt, 10.00);
    EXPECT_EQ(st.mi, 50.00);
}

TEST(ExtraWithholding, FlatAmountsNeverMoreThanTheTaxAndNoneOnABonus) {
    auto st = state_with(R"({"step4c": 50, "mi_additional": 5})");
    st.fit = 30.00;
    run_step(st);
    EXPECT_EQ(st.fit_flat, 30.00);
    EXPECT_EQ(st.mi_flat, 5.00);

    auto bonus = state_with(R"({"step4c": 50, "mi_additional": 5, "fit_extra_pct": 3})");
    bonus.bonus_run = true;
    run_step(bonus);
    EXPECT_EQ(bonus.fit_flat, 0.0);
    EXPECT_EQ(bonus.mi_flat, 0.0);
    EXPECT_EQ(bonus.fit_pct_amt, 30.00);
}

TEST(ExtraWithholding, ExtrasCutToThePayAvailableInTheFixedOrder) {
    // flat 25.00 inside fit, flat 5.00 inside mi; 2% and 1% of 1,000.00; 15.00 of pay left
    auto st = state_with(R"({"fit_extra_pct": 2, "mi_extra_pct": 1, "step4c": 25,
                             "mi_additional": 5})");
    st.fit = 125.00;
    st.mi = 45.00;
    st.by_type = {{"pretax_401k", 768.50}, {"pretax_125", 0.0}, {"posttax", 0.0}};
    run_step(st);
    EXPECT_EQ(st.total_ded, 768.50);
    EXPECT_TRUE(st.extra_capped);
    EXPECT_EQ(st.mi_pct_amt, 0.0);
    EXPECT_EQ(st.fit_pct_amt, 0.0);
    EXPECT_EQ(st.fit, 115.00); // 125 + 20 - 20 - 10
    EXPECT_EQ(st.mi, 40.00);   // 45 + 10 - 10 - 5
    EXPECT_EQ(st.fit_flat, 25.00);
    EXPECT_EQ(st.mi_flat, 5.00);
    EXPECT_EQ(st.ws["total_withheld"], 115.00);
    EXPECT_EQ(st.ws["extra_pct_of_gross_amount"], 0.0);
    EXPECT_EQ(st.warnings, (std::vector<std::string>{
                               "Extra withholding reduced by $45.00 so it does not exceed the pay "
                               "available after taxes and deductions."}));
}

TEST(ExtraWithholding, UnreadablePercentEndsTheRound) {
    auto st = state_with(R"({"fit_extra_pct": "two"})");
    EXPECT_THROW(run_step(st), std::invalid_argument);
    auto inf = state_with(R"({"mi_extra_pct": "inf"})");
    EXPECT_THROW(run_step(inf), std::invalid_argument);
}

} // namespace

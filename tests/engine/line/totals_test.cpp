// The small totals and texts of the line about income tax on tips: which kinds were held back
// and how the sentence names them, and what is still to withhold after the check by kind.
#include <gtest/gtest.h>

#include "engine/line/detail.hpp"
#include "engine/line/tip_tax.hpp"
#include "fixture.hpp"

namespace en = tw::engine;
using json = nlohmann::ordered_json;

namespace {

const std::string TIPS_HEAD = "Tips: the check is too small to cover the tax on the cash tips. ";
const std::string YEAR_END =
    "; what isn't withheld by December 31 isn't collected, and the employee pays it with their "
    "tax return. Social security and Medicare on the tips were withheld in full.";

TEST(LineTotalsTipTax, TheKindsHeldBackNamedWithTheirVerbAndStubLabels) {
    struct Case {
        const char* name;
        double fit, mi, city;
        std::string said;
    } cases[] = {
        {"Michigan alone", 0.0, 12.34, 0.0,
         "Income tax on the tips was lowered by $12.34 (Michigan $12.34). The Michigan $12.34 is "
         "taken from the next paychecks in 2026 that have room (shown on the stub as Michigan tax "
         "on tips from 03/06 check)"},
        {"federal and city", 20.0, 0.0, 1.0,
         "Income tax on the tips was lowered by $21.00 (federal $20.00, city $1.00). The federal "
         "$20.00 and the city $1.00 are taken from the next paychecks in 2026 that have room "
         "(shown on the stub as Income tax on tips / City tax on tips from 03/06 check)"},
        {"all three", 1234.5, 2.0, 0.5,
         "Income tax on the tips was lowered by $1,237.00 (federal $1,234.50, Michigan $2.00, city "
         "$0.50). The federal $1,234.50 and the Michigan $2.00 and the city $0.50 are taken from "
         "the next paychecks in 2026 that have room (shown on the stub as Income tax on tips / "
         "Michigan tax on tips / City tax on tips from 03/06 check)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineInputs in;
        en::LineState st;
        st.pay_date = "2026-03-06";
        st.gross = st.tips_cash = 5000.0; // all of the pay is cash tips: every tax is theirs
        st.fit = c.fit;
        st.mi = c.mi;
        st.city = c.city;
        en::total_taxes_and_tip_tax(in.args(), en::RoundArgs{}, st);
        EXPECT_EQ(st.tip_fit.held, c.fit);
        EXPECT_EQ(st.tip_mi.held, c.mi);
        EXPECT_EQ(st.tip_city.held, c.city);
        EXPECT_EQ(st.total_taxes, 0.0);
        EXPECT_EQ(st.warnings, std::vector<std::string>{TIPS_HEAD + c.said + YEAR_END});
    }
}

en::TipOwed owed(std::int64_t run, const char* date, double left) {
    return en::TipOwed{run, date, left + 1.0, left};
}

TEST(LineTotalsTipTax, WhatIsStillToWithholdAfterTheCheckByKind) {
    LineInputs in;
    en::LineState st;
    st.tt = &in.tt.figures;
    st.pay_date = "2026-04-10";
    // federal: 8.00 and 4.50 owed, 10.00 carried now, 2.25 held back now
    st.tip_fit.owed = {owed(3, "2026-03-13", 8.00), owed(5, "2026-03-27", 4.50)};
    st.tip_fit.carried = 10.00;
    st.tip_fit.held = 2.25;
    // Michigan: nothing owed, nothing held: no key
    // city: held back on this check only
    st.tip_city.held = 1.10;
    const auto line = en::assemble_line(in.args(), st);
    EXPECT_EQ(line.detail["tip_tax_left"], 4.75);
    EXPECT_FALSE(line.detail.contains("tip_tax_left_mi"));
    EXPECT_EQ(line.detail["tip_tax_left_city"], 1.10);
    EXPECT_FALSE(line.detail.contains("tip_tax_carry")); // nothing taken on this check
}

} // namespace

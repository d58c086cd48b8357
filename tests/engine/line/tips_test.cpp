// Tips into gross, the tip-credit check per workweek against per period, and the top-up texts.
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "engine/line/tips.hpp"
#include "fixture.hpp"

using namespace tw::engine;

// Checks how tips enter gross pay and when the employer must add a top-up because tips fall short
// of the tip credit. The first tests call the helpers directly: the shortfall per workweek and per
// period, the reading of typed workweek tips, and the wording of rates and messages. The later
// ones use TipRound, which runs the opening round step, sets what the hourly step would leave, and
// then runs the tips step on the same LineState. Most expected amounts follow from one rule:
// credit per hour times hours, minus tips.
TEST(LineTips, WorkweekCheckFindsAShortfallThePeriodHides) {
    // credit $5.00, two workweeks of 20 hours, tips 150.00 and 20.00, nothing charged
    TipShortfall s =
        workweek_shortfall(5.0, 0.0, 40.0, {150.0, 20.0}, {20.0, 20.0}, {"11/02-11/08", "11/09"});
    // Each week needs 5.00 x 20 = 100.00 of tips. The first week's extra 50.00 may not help the
    // second, which is 80.00 short, while over the whole period 200.00 - 170.00 hides all but
    // 30.00.
    EXPECT_DOUBLE_EQ(s.amount, 80.0);
    EXPECT_EQ(s.weeks, std::vector<std::string>{"11/09"});
    EXPECT_DOUBLE_EQ(period_shortfall(5.0, 40.0, 170.0, 0.0), 30.0);
}

TEST(LineTips, PeriodShortfallCountsCashAndChargedTips) {
    EXPECT_DOUBLE_EQ(period_shortfall(5.0, 40.0, 150.0, 30.0), 20.0);
    // The result goes negative when tips exceed the credit, 200.00 - 230.00, so a caller must
    // treat only a positive value as a shortfall.
    EXPECT_DOUBLE_EQ(period_shortfall(5.0, 40.0, 200.0, 30.0), -30.0);
}

TEST(LineTips, ChargedTipsAreSpreadByHoursAndPiecesSummedUnrounded) {
    // 30 charged tips over 10 + 20 hours: 10.00 and 20.00 against 50.00 and 100.00 of credit
    TipShortfall s = workweek_shortfall(5.0, 30.0, 30.0, {0.0, 0.0}, {10.0, 20.0}, {"a", "b"});
    // The shares leave 40.00 and 80.00 uncovered, so both pieces are reported.
    EXPECT_DOUBLE_EQ(s.amount, 120.0);
    EXPECT_EQ(s.weeks.size(), 2u);
    // two pieces short by 0.3333... each: 0.67 summed unrounded, not 0.66
    TipShortfall thirds = workweek_shortfall(1.0 / 3.0, 0.0, 2.0, {0.0, 0.0}, {1.0, 1.0}, {});
    EXPECT_DOUBLE_EQ(thirds.amount, 0.67);
    // a piece short by $0.004 or less is no shortfall
    TipShortfall none = workweek_shortfall(1.0, 0.0, 10.0, {9.996}, {10.0}, {"a"});
    EXPECT_DOUBLE_EQ(none.amount, 0.0);
    EXPECT_TRUE(none.weeks.empty());
}

TEST(LineTips, PiecesPastTheTypedTipsOrLabelsCountAsNoTipsAndWeekN) {
    // The first piece is covered by its 100.00. The other two have no typed tips and are short
    // 50.00 each, and their missing labels are replaced by their position counted from one.
    TipShortfall s = workweek_shortfall(5.0, 0.0, 30.0, {100.0}, {10.0, 10.0, 10.0}, {"a"});
    EXPECT_DOUBLE_EQ(s.amount, 100.0);
    EXPECT_EQ(s.weeks, (std::vector<std::string>{"week 2", "week 3"}));
}

TEST(LineTips, WeekTipsReadOnlyAsAListOfFiniteNumbers) {
    // Blank and null entries become 0.0 instead of being dropped, because each position stands for
    // a workweek and dropping one would shift the tips after it.
    EXPECT_EQ(read_week_tips(R"([150, "20.5", "", null])"),
              (std::vector<double>{150.0, 20.5, 0.0, 0.0}));
    // No value, unlike a list of zeros, tells the caller that workweek tips are unavailable. One
    // bad entry rejects the whole list.
    EXPECT_FALSE(read_week_tips(""));
    EXPECT_FALSE(read_week_tips("[150,"));
    EXPECT_FALSE(read_week_tips(R"({"a": 1})"));
    EXPECT_FALSE(read_week_tips(R"([150, "lots"])"));
    EXPECT_FALSE(read_week_tips(R"([150, "nan"])"));
    // 1e400 is beyond the range of a double.
    EXPECT_FALSE(read_week_tips(R"([1e400])"));
}

TEST(LineTips, OvertimeRateKeepsAtLeastTwoPlaces) {
    // Rates can have up to four places, so rounding to cents would misstate the overtime wage:
    // 7.935 must not print as 7.94.
    EXPECT_EQ(overtime_rate_text(7.935), "7.935");
    EXPECT_EQ(overtime_rate_text(8.5), "8.50");
    EXPECT_EQ(overtime_rate_text(8.0), "8.00");
    EXPECT_EQ(overtime_rate_text(11.2346), "11.2346");
}

TEST(LineTips, ShortfallMessages) {
    // The values are positional: the cash wage first, the credit second and the overtime cash wage
    // last.
    TippedRates tip{5.0, 5.0, 10.0, 10.0, 10.0};
    // An empty list of weeks selects the wording for the whole period, and named weeks select the
    // workweek wording.
    TipShortfall period{20.0, {}};
    EXPECT_EQ(shortfall_message(period, true, tip, 150.0, 30.0, 40.0, 0.0, 1.5),
              "Tip credit top-up: $20.00 added. Tips of $180.00 did not cover the tip credit taken "
              "for the hours worked: $5.00 an hour (full minimum wage $10.00 minus the $5.00 cash "
              "wage) x 40.00 hours = $200.00; the top-up is the difference.");
    TipShortfall one{80.0, {"11/09-11/15"}};
    EXPECT_EQ(shortfall_message(one, true, tip, 170.0, 0.0, 40.0, 0.0, 1.5),
              "Tip credit top-up: $80.00 added. Tips did not cover the tip credit of $5.00 an hour "
              "(full minimum wage $10.00 minus the $5.00 cash wage) in the workweek 11/09-11/15; "
              "minimum wage is checked for each workweek.");
    // Two labels switch the text to the plural and are joined with a comma.
    TipShortfall two{90.0, {"11/02-11/08", "11/09-11/15"}};
    EXPECT_EQ(shortfall_message(two, true, tip, 0.0, 0.0, 40.0, 0.0, 1.5),
              "Tip credit top-up: $90.00 added. Tips did not cover the tip credit of $5.00 an hour "
              "(full minimum wage $10.00 minus the $5.00 cash wage) in the workweeks 11/02-11/08, "
              "11/09-11/15; minimum wage is checked for each workweek.");
    // With the top-up off, the text only states the shortage. The 2.00 overtime hours passed in
    // add no overtime sentence.
    EXPECT_EQ(shortfall_message(period, false, tip, 150.0, 30.0, 40.0, 2.0, 1.5),
              "Minimum wage: cash wage plus tips is $20.00 short of the full minimum wage ($10.00 "
              "an hour). Top-up is off in Company settings.");
    // The overtime wage is 1.5 x 12.48 - 7.49 = 11.23. The $20.00 in the text is the amount passed
    // in, not one recomputed from the $299.60.
    TippedRates tipped{4.99, 7.49, 12.48, 12.48, 11.23};
    EXPECT_EQ(shortfall_message(period, true, tipped, 150.0, 30.0, 40.0, 5.0, 1.5),
              "Tip credit top-up: $20.00 added. Tips of $180.00 did not cover the tip credit taken "
              "for the hours worked: $7.49 an hour (full minimum wage $12.48 minus the $4.99 cash "
              "wage) x 40.00 hours = $299.60; the top-up is the difference. Overtime is handled "
              "separately and is not part of this amount: the 5.00 overtime hours are paid at "
              "$11.23 an hour (1.5x the $12.48 regular rate, minus the same tip credit, 29 CFR "
              "531.60).");
    // A whole multiplier prints as 2x, without decimals.
    EXPECT_NE(shortfall_message(period, true, tipped, 0, 0, 40.0, 5.0, 2.0).find("(2x the"),
              std::string::npos);
}

namespace {

namespace en = tw::engine;
using json = nlohmann::ordered_json;

// A tipped server paid $5.00 against a $10.00 minimum (a $5.00 tip credit), biweekly from Monday
// 11/02 with the workweek starting Monday, 20 hours each week.
struct TipRound {
    LineInputs in;
    en::LineState st;
    en::PendingCorrections corr;
    TipRound() {
        in.company = row(R"({"id": 1, "pay_frequency": "biweekly", "workweek_start_day": 0,
                             "feature_tips": 1})");
        in.emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee", "pay_type": "hourly",
                         "hourly_rate": 5.0, "min_wage_class": "tipped"})");
        in.run = row(R"({"id": 12, "pay_date": "2026-11-20", "period_start": "2026-11-02",
                         "period_end": "2026-11-15", "run_type": "regular"})");
        // Full minimum 10.00 less the 5.00 cash wage gives the 5.00 credit on which the step tests
        // rest.
        in.tt.data["min_wage"] = json::parse(R"({"federal": 7.25, "michigan": [
            {"effective": "2026-01-01", "regular": 10.0, "tipped": 5.0, "minor_85": 8.5,
             "training": 4.25}]})");
        // The two workweek entries add up to the 170 of cash tips, and the second week falls
        // short.
        inputs(R"({"hours_wk1": 20, "hours_wk2": 20, "tips_cash": 170, "tips_charged": 0,
                   "week_tips": "[150, 20]"})");
    }
    // Replaces the whole input row, so a field the test doesn't repeat is gone rather than keeping
    // its default.
    void inputs(const char* j) { in.inp = row(j); }
    // Runs only the first step and the tips step and fills in by hand what the steps between would
    // set. Without an argument there is no correction pay.
    void run(const en::PendingCorrections* c = nullptr) {
        en::RoundArgs round;
        round.corr = c;
        // Has to come before the assignments below, which read pay_type from the state and put the
        // test's own gross in place.
        en::ROUND_STEPS[0].run(in.args(), round, st);
        // what the hourly step leaves
        st.gp.gross = 400.0;
        st.exempt = st.pay_type == "salary_exempt";
        // The credit check needs both the tipped class and the company's tips feature. Either one
        // missing turns it off.
        st.tipped = in.emp.text("min_wage_class") == "tipped" && in.company.has("feature_tips");
        // The steps are picked by index, so the name check catches a step added or moved in the
        // table. A failure here leaves run() only, and the calling test goes on.
        ASSERT_STREQ(en::ROUND_STEPS[8].name, "tips and correction pay");
        en::ROUND_STEPS[8].run(in.args(), round, st);
    }
};

} // namespace

TEST(LineTipsStep, TopUpPerWorkweekAgainstPerPeriod) {
    TipRound weekly;
    weekly.run();
    EXPECT_DOUBLE_EQ(weekly.st.tip_topup, 80.0);
    EXPECT_DOUBLE_EQ(weekly.st.tips_cash, 170.0);
    // Wages, tips and top-up all go into gross.
    EXPECT_DOUBLE_EQ(weekly.st.gp.gross, 400.0 + 170.0 + 80.0);
    ASSERT_EQ(weekly.st.warnings.size(), 1u);
    EXPECT_EQ(weekly.st.warnings[0],
              "Tip credit top-up: $80.00 added. Tips did not cover the tip credit of $5.00 an hour "
              "(full minimum wage $10.00 minus the $5.00 cash wage) in the workweek 11/09-11/15; "
              "minimum wage is checked for each workweek.");

    TipRound period; // the same tips typed for the period only: the shortfall hides
    period.inputs(R"({"hours_wk1": 20, "hours_wk2": 20, "tips_cash": 170, "week_tips": ""})");
    period.run();
    // Without workweek entries only the period can be checked: 5.00 x 40 = 200.00 against 170.00.
    EXPECT_DOUBLE_EQ(period.st.tip_topup, 30.0);
    EXPECT_DOUBLE_EQ(period.st.gp.gross, 600.0);
}

TEST(LineTipsStep, WholePeriodCheckCountsChargedTips) {
    TipRound r;
    r.inputs(R"({"hours_wk1": 20, "hours_wk2": 20, "tips_cash": 150, "tips_charged": 30})");
    r.run();
    EXPECT_DOUBLE_EQ(r.st.tip_topup, 20.0);
    EXPECT_DOUBLE_EQ(r.st.gp.gross, 400.0 + 150.0 + 30.0 + 20.0);
    ASSERT_EQ(r.st.warnings.size(), 1u);
    EXPECT_NE(r.st.warnings[0].find("Tips of $180.00"), std::string::npos);

    TipRound covered;
    // Tips of 230.00 exceed the 200.00 of credit. The surplus of 30.00 must not become a negative
    // top-up.
    covered.inputs(R"({"hours_wk1": 20, "hours_wk2": 20, "tips_cash": 200, "tips_charged": 30})");
    covered.run();
    EXPECT_DOUBLE_EQ(covered.st.tip_topup, 0.0);
    EXPECT_TRUE(covered.st.warnings.empty());
}

TEST(LineTipsStep, UnreadableOrMiscountedWorkweekTipsFallBackToThePeriod) {
    // The first text is not complete JSON, and the second has one entry for two workweeks. Both
    // must give the period's 30.00. Counting the missing week as no tips would give 100.00
    // instead.
    for (const char* week_tips : {R"("[150,")", R"("[170]")"}) {
        SCOPED_TRACE(week_tips);
        TipRound r;
        r.inputs((std::string(R"({"hours_wk1": 20, "hours_wk2": 20, "tips_cash": 170,
                  "week_tips": )") +
                  week_tips + "}")
                     .c_str());
        r.run();
        EXPECT_DOUBLE_EQ(r.st.tip_topup, 30.0);
    }
}

TEST(LineTipsStep, TopUpOffOnlyWarns) {
    TipRound r;
    // The setting has to be 0 to turn the top-up off. The other companies here leave it out and
    // still get one.
    r.in.company = row(R"({"id": 1, "pay_frequency": "biweekly", "workweek_start_day": 0,
                           "feature_tips": 1, "tip_topup": 0})");
    r.run();
    EXPECT_DOUBLE_EQ(r.st.tip_topup, 0.0);
    // The 80.00 appears only in the warning, so gross stays at 400.00 + 170.00.
    EXPECT_DOUBLE_EQ(r.st.gp.gross, 570.0);
    EXPECT_EQ(r.st.warnings,
              std::vector<std::string>{"Minimum wage: cash wage plus tips is $80.00 short of the "
                                       "full minimum wage ($10.00 an hour). Top-up is off in "
                                       "Company settings."});
}

TEST(LineTipsStep, WhoIsCheckedAndWhatStillGoesIntoGross) {
    struct Case {
        const char* name;
        const char* company;
        const char* emp;
        const char* run_type;
        // 400.00 means that the typed tips were ignored, and 570.00 that they were added without a
        // top-up.
        double want_gross;
    } cases[] = {
        {"tips off: ignored", R"({"id": 1, "pay_frequency": "biweekly", "workweek_start_day": 0})",
         R"({"hourly_rate": 5.0, "min_wage_class": "tipped"})", "regular", 400.0},
        {"outside the tipped class: tips only",
         R"({"id": 1, "pay_frequency": "biweekly", "workweek_start_day": 0, "feature_tips": 1})",
         R"({"hourly_rate": 5.0, "min_wage_class": "regular"})", "regular", 570.0},
        {"cash wage at the full minimum: no credit",
         R"({"id": 1, "pay_frequency": "biweekly", "workweek_start_day": 0, "feature_tips": 1})",
         R"({"hourly_rate": 10.0, "min_wage_class": "tipped"})", "regular", 570.0},
        {"bonus payroll: no check",
         R"({"id": 1, "pay_frequency": "biweekly", "workweek_start_day": 0, "feature_tips": 1})",
         R"({"hourly_rate": 5.0, "min_wage_class": "tipped"})", "bonus", 570.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The default inputs are kept on purpose: their second week is 80.00 short, so a check
        // that ran by mistake would show up as a top-up and a warning.
        TipRound r;
        r.in.company = row(c.company);
        r.in.emp = row(c.emp);
        r.in.run = row((std::string(R"({"id": 12, "pay_date": "2026-11-20",
            "period_start": "2026-11-02", "period_end": "2026-11-15", "run_type": ")") +
                        c.run_type + "\"}")
                           .c_str());
        r.run();
        EXPECT_DOUBLE_EQ(r.st.tip_topup, 0.0);
        EXPECT_DOUBLE_EQ(r.st.gp.gross, c.want_gross);
        EXPECT_TRUE(r.st.warnings.empty());
    }
}

TEST(LineTipsStep, CorrectionPayAddedOnEveryRegularLine) {
    en::PendingCorrections corr;
    // Ends in half a cent to show that the amount is rounded, to 125.01, before it goes into
    // gross.
    corr.pay = 125.005;
    corr.ot_premium = 12.5;
    TipRound r;
    // Without the tips feature the 170 of typed tips stays out, so gross shows the correction
    // alone: 400.00 + 125.01. The 12.50 overtime premium is kept beside it and not added.
    r.in.company = row(R"({"id": 1, "pay_frequency": "biweekly", "workweek_start_day": 0})");
    r.run(&corr);
    EXPECT_DOUBLE_EQ(r.st.corr_pay, 125.01);
    EXPECT_DOUBLE_EQ(r.st.corr_prem, 12.5);
    EXPECT_DOUBLE_EQ(r.st.gp.gross, 525.01);

    TipRound bonus;
    // On a bonus payroll the same pending correction must not be paid, though the tips still go
    // into gross.
    bonus.in.run = row(R"({"id": 12, "pay_date": "2026-11-20", "period_start": "2026-11-02",
                           "period_end": "2026-11-15", "run_type": "bonus"})");
    bonus.run(&corr);
    EXPECT_DOUBLE_EQ(bonus.st.corr_pay, 0.0);
    EXPECT_DOUBLE_EQ(bonus.st.gp.gross, 400.0 + 170.0);
}

TEST(LineTipsStep, WorkweekTipsOfPiecesThatAreNotTheTypingBoxesUseTheHoursSpreadByWorkday) {
    // weekly pay from Saturday 11/07 with the workweek starting Monday: one box of 30 hours, two
    // workweek pieces; the hours fall on the weekdays, all in the second piece
    TipRound r;
    r.in.company = row(R"({"id": 1, "pay_frequency": "weekly", "workweek_start_day": 0,
                           "feature_tips": 1})");
    r.in.run = row(R"({"id": 12, "pay_date": "2026-11-20", "period_start": "2026-11-07",
                       "period_end": "2026-11-13", "run_type": "regular"})");
    // The 100 typed for the first piece, 11/07 to 11/08, meets no hours there and may not help the
    // second. A period check would find only 150.00 - 140.00 = 10.00 short.
    r.inputs(R"({"hours_wk1": 30, "tips_cash": 140, "week_tips": "[100, 40]"})");
    r.run();
    // 30 hours x 5.00 = 150.00 against the 40.00 typed for that workweek
    EXPECT_DOUBLE_EQ(r.st.tip_topup, 110.0);
    ASSERT_EQ(r.st.warnings.size(), 1u);
    // The label ends at the period's last day, 11/13, and not at the end of the workweek.
    EXPECT_NE(r.st.warnings[0].find("in the workweek 11/09-11/13;"), std::string::npos);
}

TEST(LineTipsStep, TipsThatAreNoFiniteNumberAreRefused) {
    for (const char* inputs : {R"({"hours_wk1": 20, "tips_cash": "inf"})",
                               R"({"hours_wk1": 20, "tips_charged": "nan"})"}) {
        SCOPED_TRACE(inputs);
        TipRound r;
        r.inputs(inputs);
        en::RoundArgs round;
        // Runs outside the expectation, so the error is proven to come from the tips step and not
        // from the first one.
        en::ROUND_STEPS[0].run(r.in.args(), round, r.st);
        EXPECT_THROW(en::ROUND_STEPS[8].run(r.in.args(), round, r.st), tw::UserError);
    }
}

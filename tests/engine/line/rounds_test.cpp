// The rounds of one employee's line: new pre-tax caps passed from round to round, the limit of
// rounds that may cut, the second pass with an overpayment repayment, and the corrections put
// on the finished line; then the set-up that starts every round.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/stored_json.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/line/line.hpp"
#include "fixture.hpp"

namespace en = tw::engine;
using json = nlohmann::ordered_json;

namespace {

// A round that records what it was given and answers from a script.
struct ScriptedRounds {
    // A copied corr pointer may be tested for null after compute_line returns, but not followed.
    std::vector<en::RoundArgs> seen;
    // the corrections' pay each round was given, read while the round runs: the corrections a
    // round points to live only as long as the line's figuring
    std::vector<std::optional<double>> corr_pay;
    // the caps to ask for in round n (1-based, counted over the whole call); none: finish
    std::function<std::optional<en::PretaxCaps>(int n, const en::RoundArgs&)> cut;
    // The arguments are recorded first, so seen.size() is the number of this round, from 1. When
    // the script returns caps, the round ends without a line; otherwise it finishes one. Gross
    // drops by the repayment, the premium is a fixed 12.50 and net holds the round number, so a
    // test can tell from out.line.net which round's line was kept.
    en::RoundResult operator()(const en::LineArgs&, const en::RoundArgs& r) {
        seen.push_back(r);
        corr_pay.push_back(r.corr ? std::optional<double>(r.corr->pay) : std::nullopt);
        if (cut)
            if (auto caps = cut(static_cast<int>(seen.size()), r))
                return {std::nullopt, caps};
        en::LineResult line;
        line.line.gross = 1000.0 - r.recovery;
        line.line.overpay_recovery = r.recovery;
        line.line.corr_ot_premium = 12.5;
        line.line.net = static_cast<double>(seen.size()); // which round made it
        line.detail = json{{"warnings", json::array({"round's own"})}};
        return {line, std::nullopt};
    }
};

// The hook holds s by reference, so s must outlive it; a copy would record the rounds where the
// test cannot see them.
en::LineHooks hooks_for(ScriptedRounds& s) {
    en::LineHooks h;
    h.round = [&s](const en::LineArgs& a, const en::RoundArgs& r) { return s(a, r); };
    return h;
}

// pending is asked once and answers that nothing is waiting, so one pass is enough and the detail
// gets no corrections key at all, not an empty list.
TEST(LineRounds, OneRoundWithoutCourtOrderOrCorrections) {
    LineInputs in;
    ScriptedRounds s;
    auto h = hooks_for(s);
    int pending_calls = 0;
    h.pending = [&](const en::LineArgs&) {
        ++pending_calls;
        return std::optional<en::PendingCorrections>();
    };
    auto out = en::compute_line(in.args(), h);
    EXPECT_EQ(s.seen.size(), 1u);
    EXPECT_TRUE(s.seen[0].may_cut);
    EXPECT_TRUE(s.seen[0].pretax_caps.empty());
    EXPECT_EQ(s.seen[0].recovery, 0.0);
    EXPECT_EQ(pending_calls, 1);
    EXPECT_FALSE(out.detail.contains("corrections"));
}

// Round 1 asks for caps on 0 and 2, round 2 on 0 alone, and round 3 must then see no cap on 2;
// merging the maps would keep the old 100.00. The caps asked for in round n arrive in round n + 1,
// which is seen[n].
TEST(LineRounds, CutCapsReplaceTheOldOnesWhole) {
    LineInputs in;
    ScriptedRounds s;
    s.cut = [](int n, const en::RoundArgs&) -> std::optional<en::PretaxCaps> {
        if (n == 1)
            return en::PretaxCaps{{0, 350.0}, {2, 100.0}};
        if (n == 2)
            return en::PretaxCaps{{0, 340.0}};
        if (n == 3)
            return en::PretaxCaps{{0, 338.62}};
        return std::nullopt;
    };
    auto out = en::compute_line(in.args(), hooks_for(s));
    ASSERT_EQ(s.seen.size(), 4u);
    EXPECT_EQ(out.line.net, 4.0); // the 4th round's line
    EXPECT_EQ(s.seen[1].pretax_caps, (en::PretaxCaps{{0, 350.0}, {2, 100.0}}));
    EXPECT_EQ(s.seen[2].pretax_caps, (en::PretaxCaps{{0, 340.0}}));
    EXPECT_EQ(s.seen[3].pretax_caps, (en::PretaxCaps{{0, 338.62}}));
    EXPECT_EQ(out.detail["warnings"], json::array({"round's own"}));
}

// Each request is 1.00 lower than the last, so the rule about unchanged caps does not end the
// cutting early. Round 59 asks for 400 - 59 = 341, and round 60 gets that cap with may_cut off and
// has to finish. The constant is checked first because the figures below rest on 60.
TEST(LineRounds, TheSixtiethRoundMayNotCutAndFinishesTheLine) {
    ASSERT_EQ(en::PRETAX_CUT_ROUNDS, 60);
    LineInputs in;
    ScriptedRounds s;
    // asks for a cut whenever it may
    s.cut = [](int n, const en::RoundArgs& r) -> std::optional<en::PretaxCaps> {
        if (!r.may_cut)
            return std::nullopt;
        return en::PretaxCaps{{0, 400.0 - n}};
    };
    auto out = en::compute_line(in.args(), hooks_for(s));
    ASSERT_EQ(s.seen.size(), 60u);
    for (int i = 0; i < 59; ++i)
        EXPECT_TRUE(s.seen[i].may_cut) << "round " << i + 1;
    EXPECT_FALSE(s.seen[59].may_cut);
    EXPECT_EQ(s.seen[59].pretax_caps, (en::PretaxCaps{{0, 341.0}})); // round 59's caps
    EXPECT_EQ(out.line.net, 60.0);
}

// Round 1 asks for the caps, round 2 gets them and asks for the same again, so round 3 runs with
// may_cut off. Without this stop the same request would repeat up to the limit of rounds.
TEST(LineRounds, ACutThatChangesNoCapEndsTheCutting) {
    LineInputs in;
    ScriptedRounds s;
    // finds nothing more to cut but asks again with the caps it was given
    s.cut = [](int, const en::RoundArgs& r) -> std::optional<en::PretaxCaps> {
        if (!r.may_cut)
            return std::nullopt;
        return en::PretaxCaps{{0, 350.001}, {3, 20.0}};
    };
    auto out = en::compute_line(in.args(), hooks_for(s));
    ASSERT_EQ(s.seen.size(), 3u);
    EXPECT_TRUE(s.seen[1].may_cut);
    EXPECT_FALSE(s.seen[2].may_cut); // the caps came back the same to the cent
    EXPECT_EQ(out.line.net, 3.0);
}

// A round that asks for caps with may_cut off gives no line and has no further round to come, so
// compute_line throws instead of looping on or returning an empty line.
TEST(LineRounds, ARoundThatMayNotCutCannotAskForCaps) {
    LineInputs in;
    en::LineHooks h;
    h.round = [](const en::LineArgs&, const en::RoundArgs&) {
        return en::RoundResult{std::nullopt, en::PretaxCaps{{0, 1.0}}};
    };
    EXPECT_THROW(en::compute_line(in.args(), h), std::logic_error);
}

en::PendingCorrections waiting_with_overpayment() {
    en::PendingCorrections c;
    c.items = json::array({json{{"kind", "correction"}, {"ref", "03/06 check"}, {"amount", 40.0}}});
    c.pay = 40.0;
    c.overpayments = {one_overpayment(5, 100.0)};
    c.notes = {"Correction of the 02/20 check added."};
    return c;
}

// Round 1 asks for a cut, round 2 finishes the first pass at gross 1000.00, the plan takes 25.00,
// and round 3 figures the line again with that repayment in it. The plan is made once and is not
// sized again on the 975.00 that results. n counts over both passes, so the script does not cut in
// round 3.
TEST(LineRounds, RepaymentFiguresTheLineAgainFromTheFirstRound) {
    LineInputs in;
    ScriptedRounds s;
    // the first pass cuts once; the second pass must start again with no caps
    s.cut = [](int n, const en::RoundArgs&) -> std::optional<en::PretaxCaps> {
        if (n == 1)
            return en::PretaxCaps{{1, 50.0}};
        return std::nullopt;
    };
    auto h = hooks_for(s);
    h.pending = [](const en::LineArgs&) {
        return std::optional<en::PendingCorrections>(waiting_with_overpayment());
    };
    int plans = 0;
    double sized_on_gross = -1;
    h.plan_recovery = [&](const en::LineArgs&, const en::LineResult& line,
                          en::PendingCorrections&) {
        ++plans;
        sized_on_gross = line.line.gross;
        // As the item checked below shows, the figures are the overpayment's id, its reference,
        // the amount taken and the balance left, and the last one is the overtime premium in the
        // repayment.
        return std::vector<en::RecoveryEntry>{{5, "OP-5", 25.0, 75.0, "pct", 2.0}};
    };
    auto out = en::compute_line(in.args(), h);

    EXPECT_EQ(plans, 1);
    EXPECT_EQ(sized_on_gross, 1000.0); // sized on the line without the repayment
    ASSERT_EQ(s.seen.size(), 3u);
    EXPECT_EQ(s.seen[1].recovery, 0.0);
    EXPECT_EQ(s.seen[2].recovery, 25.0);
    EXPECT_TRUE(s.seen[2].pretax_caps.empty()); // the first pass's caps are not kept
    EXPECT_TRUE(s.seen[2].may_cut);
    ASSERT_NE(s.seen[2].corr, nullptr);
    EXPECT_EQ(s.corr_pay[2], 40.0);

    EXPECT_EQ(out.line.gross, 975.0);
    EXPECT_EQ(out.line.overpay_recovery, 25.0);
    EXPECT_EQ(out.line.corr_ot_premium, 10.5); // 12.50 less the repayment's 2.00 premium share
    // Corrections come first and the repayment after them, with its amount and premium turned
    // negative while the balance left stays positive.
    const json& items = out.detail["corrections"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["kind"], "correction");
    const json want = json{{"kind", "recovery"},
                           {"op", 5},
                           {"ref", "OP-5"},
                           {"amount", -25.0},
                           {"ot_premium", -2.0},
                           {"balance_left", 75.0},
                           {"text", "Overpayment repayment, OP-5: -$25.00, balance left $75.00"}};
    EXPECT_EQ(items[1], want);
    EXPECT_EQ(out.detail["warnings"],
              json::array({"round's own", "Correction of the 02/20 check added."}));
}

// 0.004 is 0.00 to the cent, so a second pass would change nothing and is not run. The item is
// still listed, and its text reads $0.00 without a minus sign.
TEST(LineRounds, ARepaymentUnderHalfACentIsNoSecondPassButStillAnItem) {
    LineInputs in;
    ScriptedRounds s;
    auto h = hooks_for(s);
    h.pending = [](const en::LineArgs&) {
        return std::optional<en::PendingCorrections>(waiting_with_overpayment());
    };
    h.plan_recovery = [](const en::LineArgs&, const en::LineResult&, en::PendingCorrections&) {
        return std::vector<en::RecoveryEntry>{{5, "OP-5", 0.004, 1234.5, "pct", 0.0}};
    };
    auto out = en::compute_line(in.args(), h);
    EXPECT_EQ(s.seen.size(), 1u);
    EXPECT_EQ(out.line.overpay_recovery, 0.0);
    ASSERT_EQ(out.detail["corrections"].size(), 2u);
    EXPECT_EQ(out.detail["corrections"][1]["text"],
              "Overpayment repayment, OP-5: $0.00, balance left $1,234.50");
}

// An empty plan means no second pass, but the waiting corrections still reach the detail. The 3
// warnings are the round's own and the two notes, and the premium stays 12.50 because no repayment
// share comes off.
TEST(LineRounds, AnEmptyPlanStillCarriesTheCorrections) {
    LineInputs in;
    ScriptedRounds s;
    auto h = hooks_for(s);
    h.pending = [](const en::LineArgs&) {
        auto c = waiting_with_overpayment();
        c.notes.push_back("Overpayment repayment not taken on this check: it has a court order.");
        return std::optional<en::PendingCorrections>(c);
    };
    h.plan_recovery = [](const en::LineArgs&, const en::LineResult&, en::PendingCorrections&) {
        return std::vector<en::RecoveryEntry>{};
    };
    auto out = en::compute_line(in.args(), h);
    EXPECT_EQ(s.seen.size(), 1u);
    EXPECT_EQ(out.detail["corrections"].size(), 1u);
    EXPECT_EQ(out.detail["warnings"].size(), 3u);
    EXPECT_EQ(out.line.corr_ot_premium, 12.5);
}

// args(true) asks for a what-if line. Neither hook may be called, which the flag they share shows,
// and the round gets a null corr, so a round has to allow for that.
TEST(LineRounds, WhatIfLeavesCorrectionsOut) {
    LineInputs in;
    ScriptedRounds s;
    auto h = hooks_for(s);
    bool asked = false;
    h.pending = [&](const en::LineArgs&) {
        asked = true;
        return std::optional<en::PendingCorrections>(waiting_with_overpayment());
    };
    h.plan_recovery = [&](const en::LineArgs&, const en::LineResult&, en::PendingCorrections&) {
        asked = true;
        return std::vector<en::RecoveryEntry>{};
    };
    auto out = en::compute_line(in.args(true), h);
    EXPECT_FALSE(asked);
    EXPECT_EQ(s.seen[0].corr, nullptr);
    EXPECT_EQ(out.line.corr_pay, 0.0);
    EXPECT_EQ(out.line.overpay_recovery, 0.0);
    EXPECT_FALSE(out.detail.contains("corrections"));
}

// Tests pick steps by index, so a step added or moved changes the numbers they use as well as the
// ones here.
TEST(LineRound, TheStepsRunInTheirFixedOrder) {
    ASSERT_EQ(en::ROUND_STEPS.size(), 28u);
    EXPECT_STREQ(en::ROUND_STEPS[0].name, "set-up");
    EXPECT_STREQ(en::ROUND_STEPS[2].name, "hourly gross pay");
    EXPECT_STREQ(en::ROUND_STEPS[20].name, "garnishments");
    EXPECT_STREQ(en::ROUND_STEPS[25].name, "leave limits and block");
    EXPECT_STREQ(en::ROUND_STEPS[27].name, "record");
}

// The round's state after its set-up alone.
en::LineState set_up(LineInputs& in) {
    en::LineState st;
    en::ROUND_STEPS[0].run(in.args(), en::RoundArgs{}, st);
    return st;
}

TEST(LineRound, SetUpOfARegularHourlyLine) {
    LineInputs in;
    auto st = set_up(in);
    EXPECT_EQ(st.periods, 26);
    EXPECT_EQ(st.weeks, (std::vector<double>{40.0, 38.5}));
    EXPECT_EQ(st.ot.weekly_threshold_hours, 40.0);
    EXPECT_EQ(st.ot.multiplier, 1.5);
    EXPECT_FALSE(st.bonus_run);
    EXPECT_FALSE(st.sal_ne);
    EXPECT_TRUE(st.warnings.empty());
    EXPECT_TRUE(st.blocks.empty());
    EXPECT_EQ(st.emp.real("hourly_rate"), 20.0);
}

TEST(LineRound, PaychecksAYearAndRunType) {
    struct Case {
        const char* company;
        const char* run_type;
        const char* table_patch;
        int periods;
        bool bonus;
    };
    const Case cases[] = {
        {R"({"pay_frequency": ""})", "", "{}", 52, false},
        {R"({"pay_frequency": "semimonthly"})", "bonus", "{}", 24, true},
        {R"({"pay_frequency": "monthly"})", "regular", "{}", 12, false},
        // the table's own count wins unless it is 0
        {R"({"pay_frequency": "weekly"})", "regular",
         R"({"federal": {"pay_periods": {"weekly": 53}}})", 53, false},
        {R"({"pay_frequency": "weekly"})", "regular",
         R"({"federal": {"pay_periods": {"weekly": 0}}})", 52, false},
        {R"({"pay_frequency": "weekly"})", "regular", R"({"federal": {"pay_periods": null}})", 52,
         false},
    };
    for (const auto& c : cases) {
        LineInputs in;
        in.company = row(c.company);
        in.run =
            row((std::string(R"({"pay_date": "2026-03-06", "run_type": ")") + c.run_type + "\"}")
                    .c_str());
        // The patch lasts for one case, as the inputs are built anew in each turn of the loop. A
        // null in a merge patch removes the key, so the last case has no pay_periods and falls
        // back to 52, as does a count of 0; a count of 53 is used as it stands.
        in.tt.data.merge_patch(json::parse(c.table_patch));
        auto st = set_up(in);
        EXPECT_EQ(st.periods, c.periods) << c.company << c.table_patch;
        EXPECT_EQ(st.bonus_run, c.bonus) << c.run_type;
    }
}

TEST(LineRound, SalariedNonExemptPaysHoursAtTheSalarysRegularRate) {
    LineInputs in;
    // 1,600.00 biweekly = 800.00 a week; 40 fixed hours -> 20.00, 30 -> 26.6667, 45 -> 17.7778
    struct Case {
        const char* hours;
        double rate;
    };
    // The rate is the weekly salary over the hours it covers, to 4 decimals: 1600 x 26 / 52 = 800,
    // and 800 / 30 = 26.6667. Hours of 0 or null count as 40, which also keeps 0 out of the
    // division. The stored rate of 9 plays no part.
    const Case cases[] = {
        {"40", 20.0}, {"30", 26.6667}, {"45", 17.7778}, {"0", 20.0}, {"null", 20.0}};
    for (const auto& c : cases) {
        in.emp = row((std::string(R"({"id": 7, "pay_type": "salary_nonexempt", "hourly_rate": 9,
                        "salary_per_period": 1600, "salary_hours_week": )") +
                      c.hours + "}")
                         .c_str());
        auto st = set_up(in);
        EXPECT_TRUE(st.sal_ne);
        EXPECT_EQ(st.emp.real("hourly_rate"), c.rate) << c.hours;
        EXPECT_EQ(in.emp.real("hourly_rate"), 9.0); // the stored row is never changed
    }
}

TEST(LineRound, ExpiredExemptW4WithholdsAsSingle) {
    LineInputs in;
    in.emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee", "fit_exempt": 1,
                     "fit_exempt_year": 2024, "filing_status": "mfj", "step3": 2000,
                     "step4c": 25, "fit_extra_pct": 5, "w4_version": "2019"})");
    in.run = row(R"({"pay_date": "2025-02-15"})");
    auto kept = set_up(in);
    EXPECT_TRUE(kept.warnings.empty());
    EXPECT_EQ(kept.emp.integer("fit_exempt"), 1);

    // One day later than the run above: an exempt W-4 of 2024 holds through February 15, 2025, and
    // from the 16th it has expired.
    in.run = row(R"({"pay_date": "2025-02-16"})");
    auto st = set_up(in);
    ASSERT_EQ(st.warnings.size(), 1u);
    EXPECT_EQ(st.warnings[0], "Ann Lee's exempt W-4 from 2024 has expired (Pub 15): withholding "
                              "as Single until a new W-4 is entered.");
    EXPECT_EQ(st.emp.integer("fit_exempt"), 0);
    EXPECT_EQ(st.emp.text("w4_version"), "2020");
    EXPECT_EQ(st.emp.text("filing_status"), "single");
    // The default of -1 makes a missing field fail: each has to be present and set to 0, or old
    // credits and extra withholding would outlive the expired form.
    for (const char* k : {"step2", "step3", "w4_children", "w4_other_deps", "w4_other_credits",
                          "step4a", "step4b", "step4c", "fit_extra_pct"})
        EXPECT_EQ(st.emp.real(k, -1), 0.0) << k;
    EXPECT_EQ(in.emp.integer("fit_exempt"), 1);
}

TEST(LineRound, ExpiredW4OnASalariedNonExemptEmployeeGetsBothCopies) {
    LineInputs in;
    in.emp = row(R"({"id": 7, "first_name": "Bo", "last_name": "Ray", "fit_exempt": 1,
                     "fit_exempt_year": 2025, "pay_type": "salary_nonexempt",
                     "salary_per_period": 1600, "salary_hours_week": 40})");
    // Set-up changes this employee twice, the W-4 fields and the hourly rate, 800 / 40 = 20. Both
    // must end up in the same copy; if the second change started again from the stored row, the
    // first would be lost.
    auto st = set_up(in); // paid 2026-03-06
    EXPECT_EQ(st.emp.real("hourly_rate"), 20.0);
    EXPECT_EQ(st.emp.integer("fit_exempt"), 0);
    EXPECT_EQ(st.warnings.size(), 1u);
}

TEST(LineRound, TaxTableOfAnotherYear) {
    LineInputs in;
    in.tt.year = 2025;
    in.tt.version = "2025.3";
    in.tt.exact_year = false;
    // Runs the real steps for one round, not a script. The expected array is the whole list, so an
    // extra warning would fail the test too.
    auto out = en::figure_line(in.args(), en::RoundArgs{});
    ASSERT_TRUE(out.line);
    EXPECT_EQ(out.line->detail["warnings"],
              json::array({"No 2026 tax table installed - the 2025 table (version 2025.3) was "
                           "used. Install the 2026 table (Tax Tables page) before finishing, or "
                           "confirm on the payroll page that you want to use the 2025 numbers."}));
    EXPECT_EQ(out.line->detail["tt_mismatch"], true);
}

TEST(LineRound, TypedHoursOfAMonthlyLineReachTheDetail) {
    LineInputs in;
    in.company = row(R"({"id": 1, "pay_frequency": "monthly", "workweek_start_day": 6})");
    // When the list has entries it wins over hours_wk1 and hours_wk2, and an entry with no number
    // keeps its place as 0.0, so later weeks do not shift. With an empty list the two columns are
    // added into one piece, 1 + 2 = 3.
    in.inp = row(R"({"week_hours": "[8, \"\", 40]", "hours_wk1": 1, "hours_wk2": 2})");
    auto out = en::figure_line(in.args(), en::RoundArgs{});
    EXPECT_EQ(out.line->detail["week_hours"], json::parse("[8.0, 0.0, 40.0]"));
    in.inp = row(R"({"week_hours": "[]", "hours_wk1": 1, "hours_wk2": 2})");
    EXPECT_EQ(en::figure_line(in.args(), en::RoundArgs{}).line->detail["week_hours"],
              json::parse("[3.0]"));
}

} // namespace

// Per-payroll leave limits and the line's one blocking text: vacation weeks against the period's
// weeks, sick, vacation and holiday hours against its scheduled hours (holiday-aware, and grown
// to the average week), none on a bonus payroll or a final paycheck, then every blocking text
// shown as a warning and joined after the vacation over-balance text.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/line/leave_caps.hpp"
#include "leave_fixture.hpp"

namespace en = tw::engine;

namespace {

// Sets just the period's cap, the name and the unit; every other field keeps its default, so each
// test below spells out only the leave it is about. The label and span go into the expected texts
// word for word, so a test for another pay period has to pass both.
en::LeaveCapFacts facts(double cap_hours, double cap_weeks, const char* label = "Biweekly",
                        const char* span = "2 weeks") {
    en::LeaveCapFacts f;
    f.cap.hours = cap_hours;
    f.cap.weeks = cap_weeks;
    f.cap.label = label;
    f.cap.span = span;
    f.who = "Ann Lee";
    f.vacation_unit = "hours";
    return f;
}

// The holiday names go in as a callable, not as a string. The lambda holds `names` by reference,
// which is fine because it is used only during this call.
std::vector<std::string> texts(const en::LeaveCapFacts& f, const std::string& names = "") {
    return en::leave_cap_texts(f, [&] { return names; });
}

// When a holiday check is present, `hol_in_sched` is what counts against the limit in place of the
// typed `holiday_hours`, so a test can set the two apart.
en::HolidayOverlap overlap(bool block, bool ticked, double hol_in_sched) {
    en::HolidayOverlap h;
    h.block = block;
    h.ticked = ticked;
    h.hol_in_sched = hol_in_sched;
    return h;
}

} // namespace

TEST(LineLeaveCaps, WeeksOverThePeriodsWeeks) {
    auto f = facts(80, 2);
    f.in_weeks = true;
    f.vac_weeks_used = 3;
    // 120 hours are over the 80-hour cap as well, but the comparison with a one-element list
    // requires that the weeks text comes out alone.
    f.vac_pay_hours = 120;
    EXPECT_EQ(texts(f), std::vector<std::string>{
                            "Biweekly payroll: at most 2 weeks of vacation can be paid in this "
                            "payroll for Ann Lee; the rest (1 week) stays in the balance for later "
                            "payrolls."});
    // Half a billionth of a week over the cap must pass as rounding noise. The hours are set to
    // exactly 80 so that the hours check stays quiet too.
    f.vac_weeks_used = 2.0000000005;
    f.vac_pay_hours = 80;
    EXPECT_TRUE(texts(f).empty());
    // 2.5 - 2 leaves 0.5, which takes the plural "weeks"; the rest of exactly 1 above takes the
    // singular.
    f.vac_weeks_used = 2.5;
    f.vac_pay_hours = 100;
    EXPECT_EQ(texts(f)[0],
              "Biweekly payroll: at most 2 weeks of vacation can be paid in this payroll for Ann "
              "Lee; the rest (0.5 weeks) stays in the balance for later payrolls.");
}

// The cap's hours are worked out only for leave that could be over them: more than 0.005 hours
// of vacation, sick and holiday time (the holiday inside the schedule when one was checked).
TEST(LineLeaveCaps, TheHoursAreAskedOnlyForLeaveThatCouldBeOverThem) {
    struct Case {
        double vac, sick, holiday;
        std::optional<double> in_sched; // a holiday checked against the schedule
        bool asked;
    };
    // The sum is what gets compared: 0.003 of vacation and 0.003 of sick time are each under 0.005
    // but make 0.006, so the hours are asked for. The two cases with 8 show which holiday figure
    // wins: 8 typed with 0 in the schedule asks for nothing, while 0 typed with 8 in the schedule
    // does ask.
    for (const Case& c :
         {Case{0, 0, 0, std::nullopt, false}, Case{0.004, 0, 0, std::nullopt, false},
          Case{0, 0.0049, 0, std::nullopt, false}, Case{0, 0, 0.006, std::nullopt, true},
          Case{0.003, 0.003, 0, {}, true}, Case{0, 0, 8, 0.0, false}, Case{0, 0, 0, 8.0, true},
          Case{1, 0, 0, std::nullopt, true}}) {
        auto f = facts(0, 2);
        f.vac_pay_hours = c.vac;
        f.sick_hours = c.sick;
        f.holiday_hours = c.holiday;
        if (c.in_sched)
            f.hol_chk = overlap(false, false, *c.in_sched);
        EXPECT_EQ(en::cap_hours_asked(f), c.asked) << c.vac << " " << c.sick << " " << c.holiday;
        if (!c.asked) {
            // no text can need them: the same with any hours at all
            for (const double hours : {0.0, 0.001, 80.0}) {
                // This is what lets a caller skip working out the cap when the answer is no. Even
                // a cap of 0.001 against 0.004 hours of vacation is only 0.003 over, too little
                // for a text.
                f.cap.hours = hours;
                EXPECT_TRUE(texts(f).empty()) << hours;
            }
        }
    }
}

TEST(LineLeaveCaps, WeeksTypedForAnHoursEmployeeSkipTheHoursCheck) {
    auto f = facts(40, 1, "Weekly", "1 week");
    // Here `in_weeks` stays unset and the typed count goes into `vacation_weeks`, not
    // `vac_weeks_used`. The text then gives no figure for the rest, and 120 hours against a cap of
    // 40 add no second text.
    f.vacation_unit = "weeks";
    f.vacation_weeks = 3;
    f.vac_pay_hours = 120;
    EXPECT_EQ(texts(f), std::vector<std::string>{
                            "Weekly payroll: at most 1 week of vacation can be paid in this "
                            "payroll for Ann Lee; the rest stays in the balance for later "
                            "payrolls."});
}

TEST(LineLeaveCaps, HoursAgainstTheScheduleToTheCent) {
    struct Case {
        double vac, sick;
        const char* text; // null: fits
    };
    // 60 + 20.004 is 0.004 over 80 and passes, while 60 + 20.01 is a full hundredth over and is
    // reported as 0.01 h. With no sick time the text speaks of vacation alone.
    for (const Case& c : {
             Case{60, 20.004, nullptr},
             Case{60, 20.01,
                  "Biweekly payroll: at most 2 weeks (80.00 h) of sick, vacation and holiday time "
                  "can be paid in this payroll for Ann Lee; the rest (0.01 h) stays in the balance "
                  "for later payrolls."},
             Case{81, 0,
                  "Biweekly payroll: at most 2 weeks (80.00 h) of vacation can be paid in this "
                  "payroll for Ann Lee; the rest (1.00 h) stays in the balance for later "
                  "payrolls."},
             Case{80, 0, nullptr},
         }) {
        auto f = facts(80, 2);
        f.vac_pay_hours = c.vac;
        f.sick_hours = c.sick;
        auto t = texts(f);
        if (!c.text) {
            EXPECT_TRUE(t.empty()) << c.vac << " " << c.sick;
        } else {
            EXPECT_EQ(t, std::vector<std::string>{c.text}) << c.vac << " " << c.sick;
        }
    }
}

TEST(LineLeaveCaps, HolidayHoursLeaveRoomForSickAndVacation) {
    auto f = facts(80, 2);
    // The holiday is taken off the cap first: 80 - 8 leaves 72 hours of room, and 76 hours of
    // vacation are 4 over that.
    f.holiday_hours = 8;
    f.vac_pay_hours = 76;
    const std::string head =
        "Biweekly payroll: at most 2 weeks (80.00 h) of sick, vacation and holiday time can be "
        "paid in this payroll for Ann Lee. The 8.00 h of holiday";
    const std::string tail = " already paid is part of this pay period, so at most 72.00 h of "
                             "sick and vacation time fits; the rest (4.00 h) stays in the balance "
                             "for later payrolls.";
    EXPECT_EQ(texts(f), std::vector<std::string>{head + tail});
    EXPECT_EQ(texts(f, "Christmas Day, New Year's Day"),
              std::vector<std::string>{head + " (Christmas Day, New Year's Day)" + tail});
    // the holidays' room for leave is never below nothing
    f.holiday_hours = 90;
    // The room would be 80 - 90 = -10 and is shown as 0.00. The rest still counts the holiday's
    // own excess: 90 + 8 - 80 = 18, not just the 8 hours of vacation.
    f.vac_pay_hours = 8;
    EXPECT_NE(texts(f)[0].find("so at most 0.00 h of sick and vacation time fits; the rest "
                               "(18.00 h)"),
              std::string::npos);
}

TEST(LineLeaveCaps, TheHolidayCheckDecidesWhatCounts) {
    // ticked "Pay it anyway" for a holiday on a day off: no holiday hours count
    auto f = facts(80, 2);
    f.hol_chk = overlap(true, true, 0);
    f.holiday_hours = 8;
    // 70 + 16 = 86 is 6 over the cap. Had the 8 typed holiday hours counted, the rest would be 14;
    // the word "holiday" drops out of the text as well.
    f.vac_pay_hours = 70;
    f.sick_hours = 16;
    EXPECT_EQ(texts(f), std::vector<std::string>{
                            "Biweekly payroll: at most 2 weeks (80.00 h) of sick and vacation time "
                            "can be paid in this payroll for Ann Lee; the rest (6.00 h) stays in "
                            "the balance for later payrolls."});
    // the holiday check blocks and isn't ticked: its own text holds the line already
    f.hol_chk = overlap(true, false, 8);
    EXPECT_TRUE(texts(f).empty());
}

TEST(LineLeaveCaps, AverageWeeksGrowTheHoursLimit) {
    auto f = facts(80, 2);
    f.in_weeks = true;
    f.vac_weeks_used = 2;
    // 90 hours for 2 weeks is an average week of 45, above the 40 behind the cap, so the limit
    // rises to 90. One sick hour more makes 91, and the text quotes the raised limit.
    f.vac_pay_hours = 90;
    EXPECT_TRUE(texts(f).empty());
    f.sick_hours = 1;
    EXPECT_EQ(texts(f)[0], "Biweekly payroll: at most 2 weeks (90.00 h) of sick, vacation and "
                           "holiday time can be paid in this payroll for Ann Lee; the rest (1.00 "
                           "h) stays in the balance for later payrolls.");
}

TEST(LineLeaveCaps, NoLimitOfZeroHours) {
    // A cap of zero hours means that there is no hours limit, not that no leave may be paid.
    auto f = facts(0, 2);
    f.vac_pay_hours = 10;
    EXPECT_TRUE(texts(f).empty());
}

TEST(LineLeaveCaps, JoinedBlockKeepsTheVacationTextFirst) {
    // Empty texts are skipped, so the joined result gets no stray spaces.
    EXPECT_EQ(en::join_block("", {}), "");
    EXPECT_EQ(en::join_block("Vacation over.", {"", "City missing.", "Leave over."}),
              "Vacation over. City missing. Leave over.");
}

TEST(LineLeaveCaps, StepChecksThePeriodThenClosesTheBlock) {
    LeaveRound r;
    r.in.emp = row(R"({"id": 7, "first_name": " Ann", "last_name": "Lee ",
                      "scheduled_hours_week": 40})");
    // The set-up starts from a fresh state, so it has to come after the change to the employee and
    // before anything is written to `r.st`.
    r.set_up();
    r.st.vac_pay_hours = 70;
    // Only the state's copy of the typed row is replaced, since the limits step runs on the state
    // without another set-up. 70 + 16 = 86 hours against two weeks of 40 gives the 6.00 h in the
    // text.
    r.st.inp = row(R"({"sick_hours": 16, "holiday_hours": 0})");
    r.st.block = "Vacation hours used (70.00) exceed the available balance (0.00 hours).";
    r.st.blocks = {"Net pay is -$5.00."};
    r.st.warnings = {"A note."};
    r.limits();
    const std::string limit = "Biweekly payroll: at most 2 weeks (80.00 h) of sick, vacation and "
                              "holiday time can be paid in this payroll for Ann Lee; the rest "
                              "(6.00 h) stays in the balance for later payrolls.";
    EXPECT_EQ(r.st.blocks, (std::vector<std::string>{"Net pay is -$5.00.", limit}));
    // Only the entries of `blocks` are copied to the warnings, after those already there. The
    // vacation text sits in `block` from the start and is not repeated here.
    EXPECT_EQ(r.st.warnings, (std::vector<std::string>{"A note.", "Net pay is -$5.00.", limit}));
    EXPECT_EQ(r.st.block, "Vacation hours used (70.00) exceed the available balance (0.00 "
                          "hours). Net pay is -$5.00. " +
                              limit);
}

TEST(LineLeaveCaps, NoLimitOnABonusPayrollOrAFinalPaycheckButEarlierBlocksStillJoin) {
    for (const char* which : {"bonus", "final"}) {
        LeaveRound r;
        if (std::string(which) == "bonus")
            r.in.run = row(R"({"id": 12, "pay_date": "2026-03-06", "period_start": "2026-02-15",
                              "period_end": "2026-02-28", "run_type": "bonus"})");
        else
            r.in.emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee",
                              "term_date": "2026-02-20"})");
        r.set_up();
        // 200 hours are far more than two 40-hour weeks, so a block that holds nothing but the
        // earlier text shows that the limit was skipped while the joining still ran.
        r.st.vac_pay_hours = 200;
        r.st.blocks = {"City missing."};
        r.limits();
        EXPECT_EQ(r.st.block, "City missing.") << which;
        EXPECT_EQ(r.st.warnings.back(), "City missing.") << which;
    }
}

TEST(LineLeaveCaps, NothingBlockingLeavesTheBlockEmpty) {
    LeaveRound r;
    r.set_up();
    r.st.vac_pay_hours = 8;
    r.limits();
    EXPECT_EQ(r.st.block, "");
    EXPECT_TRUE(r.st.blocks.empty());
}

TEST(LineLeaveCaps, AWholeRoundCarriesTheLeaveTextsIntoTheLine) {
    LeaveRound r;
    // Sick time past the balance is allowed here, so only the period's limit blocks.
    r.in.company = row(R"({"id": 1, "pay_frequency": "biweekly", "workweek_start_day": 6,
                          "tor_allow_over_balance": 1})");
    // The helper splits this text at commas and "=" into columns and SQL values, so a value can't
    // contain either. The earlier payroll gives a balance of 30 hours.
    r.paid("2026-01-09", "sick_accrued = 30");
    r.in.emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee", "hourly_rate": 20,
                      "scheduled_hours_week": 40})");
    r.in.inp = row(R"({"hours_wk1": 0, "hours_wk2": 0, "sick_hours": 84, "holiday_hours": 0})");
    // The whole round builds its own state, so `r.set_up()` isn't called and `r.st` plays no part;
    // what the test needs must be in `r.in` or its database.
    auto out = tw::engine::figure_line(r.in.args(), tw::engine::RoundArgs{});
    ASSERT_TRUE(out.line);
    const auto& d = out.line->detail;
    const std::string limit = "Biweekly payroll: at most 2 weeks (80.00 h) of sick, vacation and "
                              "holiday time can be paid in this payroll for Ann Lee; the rest "
                              "(4.00 h) stays in the balance for later payrolls.";
    EXPECT_EQ(d["block"], limit);
    // The limit comes last because blocking texts are added to the warnings when the block is
    // closed. The over-balance text is only a warning here and stays out of `block`.
    EXPECT_EQ(d["warnings"],
              nlohmann::ordered_json::array(
                  {"Sick hours used (84.00) exceed available balance (30.00).",
                   "Sick time used this year exceeds the 40-hour ESTA usage cap (employer may "
                   "allow more).",
                   limit}));
    // The limit holds the line but doesn't trim it: all 84 hours count as used, and 30 - 84 leaves
    // -54.
    EXPECT_EQ(out.line->line.sick_used, 84.0);
    EXPECT_EQ(out.line->line.sick_balance, -54.0);
    EXPECT_EQ(d["sick_before"]["accrued"], 30.0);
    EXPECT_EQ(d["sick_cap_label"], "40 cap");
}

// Sick time on the paycheck: the frontload grant and its top-up, accrual with the full-week
// presumption for exempt employees, the checks of the use against the balance and the yearly
// cap, hours from corrections, and the warning for sick hours that no rate pays.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/leave/available.hpp"
#include "engine/line/sick.hpp"
#include "leave_fixture.hpp"

namespace en = tw::engine;
using json = nlohmann::ordered_json;

namespace {

// Searches the warnings on the line state itself, comparing whole texts.
bool has_warning(const en::LineState& st, const std::string& text) {
    for (const auto& w : st.warnings)
        if (w == text)
            return true;
    return false;
}

// Counts the warnings that begin with the given words; rfind from position 0 matches nowhere else.
// Tests can thus show that a warning is absent, or present once, whatever numbers it states.
std::size_t warnings_starting(const en::LineState& st, const std::string& head) {
    std::size_t n = 0;
    for (const auto& w : st.warnings)
        n += w.rfind(head, 0) == 0;
    return n;
}

} // namespace

// Presumed hours are the weekly schedule x 52 / pay periods, kept to four places. A schedule of 0
// counts as 40, and one above 40 is held to 40: 30 x 52 / 26 = 60, while 45 gives the same 80 as
// 40. A proration scales the result, 80 x 3/10 = 24.
TEST(LineSick, PresumedHoursOfAnExemptCheck) {
    struct Case {
        double sched;
        int periods;
        // The share of the period employed, as a fraction; both parts stay empty for a full
        // period.
        std::optional<long> num, den;
        double hours;
    };
    for (const Case& c :
         {Case{0, 26, {}, {}, 80.0}, Case{30, 26, {}, {}, 60.0}, Case{45, 26, {}, {}, 80.0},
          Case{40, 26, {}, {}, 80.0}, Case{40, 26, 3L, 10L, 24.0}, Case{0, 24, {}, {}, 86.6667},
          Case{37.5, 52, {}, {}, 37.5}})
        EXPECT_DOUBLE_EQ(en::presumed_hours(c.sched, c.periods, c.num, c.den), c.hours)
            << c.sched << " " << c.periods;
}

// Accrual counts the larger of the presumed and the worked hours. With a 3/10 proration the
// presumption is 24, so 0 hours worked earn 24 / 30 = 0.8, while 30 hours worked earn 30 / 30 =
// 1.0.
TEST(LineSick, ExemptEmployeeEarnsOnAFullWeekUnlessWorkingMore) {
    struct Case {
        const char* sched;
        bool prorated;
        double worked;
        double acc_hours, sick; // sick: 80 / 30 kept to eight places, 2.66666667
    };
    for (const Case& c :
         {Case{"", false, 0, 80, 2.66666667}, Case{"30", false, 0, 60, 2.0},
          Case{"45", false, 0, 80, 2.66666667}, Case{"40", false, 0, 80, 2.66666667},
          Case{"40", true, 0, 24, 0.8}, Case{"40", true, 30, 30, 1.0}}) {
        LeaveRound r;
        r.in.emp = row((std::string(R"({"id": 7, "first_name": "Ann", "last_name": "Lee",
                        "pay_type": "salary_exempt", "scheduled_hours_week": ")") +
                        c.sched + "\"}")
                           .c_str());
        r.set_up();
        // The state is changed after set_up and before the sick step, as the step reads these
        // values from the state.
        r.st.exempt = true;
        r.st.gp.reg_hours = c.worked;
        if (c.prorated) {
            r.st.prorated = true;
            r.st.pr = en::SalaryProration{};
            r.st.pr->num = 3;
            r.st.pr->den = 10;
        }
        r.sick();
        EXPECT_DOUBLE_EQ(r.st.acc_hours, c.acc_hours) << c.sched << " " << c.worked;
        EXPECT_DOUBLE_EQ(r.st.sick_acc, c.sick) << c.sched << " " << c.worked;
        EXPECT_FALSE(r.st.frontload);
    }
}

// Overtime hours earn sick time like regular ones: (40 + 5) / 30 = 1.5.
TEST(LineSick, HourlyAccrualAndARateBelowTheMinimum) {
    LeaveRound r;
    r.set_up();
    r.st.gp.reg_hours = 40;
    r.st.gp.ot_hours = 5;
    r.sick();
    EXPECT_DOUBLE_EQ(r.st.worked, 45);
    EXPECT_DOUBLE_EQ(r.st.sick_acc, 1.5);
    EXPECT_TRUE(r.st.warnings.empty());

    r.in.sick.accrual_rate = 1.0 / 40.0;
    // Setting up again starts the state afresh, so the regular hours must be given once more and
    // the 5 overtime hours are gone; with them the result below would be 45 / 40 = 1.125.
    r.set_up();
    r.st.gp.reg_hours = 40;
    r.sick();
    // The rate is used as the policy sets it, 40 / 40 = 1.0. Being under the minimum brings a
    // warning and does not raise the hours to 40 / 30.
    EXPECT_DOUBLE_EQ(r.st.sick_acc, 1.0);
    EXPECT_TRUE(has_warning(r.st, "Sick accrual rate (1/40) is below Michigan's ESTA minimum of 1 "
                                  "hour per 30 hours worked."));
}

// Walks one employee through three checks against the same records. Each check gets what is
// missing up to the target: 40 at first, then nothing, then 72 - 40 = 32 once the target has
// risen.
TEST(LineSick, FrontloadGrantOnTheFirstCheckThenTopUpsOnly) {
    LeaveRound r;
    r.in.sick.method = "frontload";
    r.in.sick.frontload_hours = 40;
    r.in.sick.frontload_note = "Frontload raised from 24.0 to the 40-hour minimum for a small "
                               "employer.";
    r.in.emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee",
                      "hire_date": "2020-05-01"})");
    r.set_up();
    r.sick();
    EXPECT_DOUBLE_EQ(r.st.sick_acc, 40.0);
    ASSERT_TRUE(r.st.frontload);
    EXPECT_EQ((*r.st.frontload)["label"], "Sick frontload: 40.0 hrs");
    EXPECT_FALSE(r.st.frontload->contains("topup"));
    EXPECT_TRUE(has_warning(r.st, r.in.sick.frontload_note));

    // a later check of the year, after a finished one granted 40: nothing more
    r.paid("2026-01-09", "sick_accrued = 40");
    r.set_up();
    // Tells the step that a check was already finished this year. It must follow set_up, which
    // builds the state anew.
    r.st.ytd["n"] = 1;
    r.sick();
    EXPECT_DOUBLE_EQ(r.st.sick_acc, 0.0);
    // A check that grants nothing leaves the entry empty, and the note about the raised frontload
    // is not repeated.
    EXPECT_FALSE(r.st.frontload);
    EXPECT_FALSE(has_warning(r.st, r.in.sick.frontload_note));

    // the target rises to 72 (a large employer now): the rest is topped up
    r.in.sick.frontload_hours = 72;
    r.set_up();
    r.st.ytd["n"] = 1;
    r.sick();
    EXPECT_DOUBLE_EQ(r.st.sick_acc, 32.0);
    // Stops here when there is no entry, since the lines below dereference it.
    ASSERT_TRUE(r.st.frontload);
    EXPECT_EQ((*r.st.frontload)["label"], "Sick frontload top-up: +32.0 hrs (to 72.0)");
    EXPECT_EQ((*r.st.frontload)["hours"], 32.0);
    EXPECT_EQ((*r.st.frontload)["topup"], true);
}

// No check of this year is finished, yet the hours granted before, as stated in the opening answer
// for 2026, count toward the 40. A stated 20 leaves a top-up of 20.
TEST(LineSick, OpeningAnswerTurnsTheFirstGrantIntoATopUp) {
    struct Case {
        double opening_grant;
        double acc;
        bool topup;
    };
    // The last two cases mark the smallest top-up: a gap of 0.04 hours is left alone, and a gap of
    // 0.05 is granted.
    for (const Case& c : {Case{20, 20, true}, Case{39.96, 0, false}, Case{39.95, 0.05, true}}) {
        LeaveRound r;
        r.in.sick.method = "frontload";
        r.in.sick.frontload_hours = 40;
        r.in.emp = row((R"({"id": 7, "first_name": "Ann", "last_name": "Lee",
                           "hire_date": "2020-05-01", "sick_opening_set": 2026,
                           "sick_opening_grant": )" +
                        std::to_string(c.opening_grant) + "}")
                           .c_str());
        r.set_up();
        r.sick();
        EXPECT_DOUBLE_EQ(r.st.sick_acc, c.acc) << c.opening_grant;
        EXPECT_EQ(r.st.frontload.has_value(), c.topup) << c.opening_grant;
        if (c.topup) {
            EXPECT_EQ((*r.st.frontload)["topup"], true);
        }
    }
}

// Prorating needs a hire date to figure the share of the year. Without a valid one the grant is
// the whole 40 hours, and the warning tells how to have it prorated.
TEST(LineSick, NoValidHireDateGrantsInFullWithItsWarning) {
    LeaveRound r;
    r.in.sick.method = "frontload";
    r.in.sick.frontload_hours = 40;
    r.in.sick.midyear_mode = "prorate";
    r.set_up();
    r.sick();
    EXPECT_DOUBLE_EQ(r.st.sick_acc, 40.0);
    EXPECT_TRUE(has_warning(r.st, "No valid hire date: full sick frontload of 40.0 hours granted. "
                                  "Enter the hire date if this employee should be prorated."));
}

// On a regular payroll each of these settings would earn something: the frontload would grant 40
// hours, and the exempt employee would accrue on presumed hours with none worked. The run type
// alone must stop both.
TEST(LineSick, BonusPayrollEarnsNothingAndCarriesNoCorrections) {
    for (const char* method : {"frontload", "accrue"}) {
        LeaveRound r;
        r.in.sick.method = method;
        r.in.sick.frontload_hours = 40;
        r.in.run = row(R"({"id": 12, "pay_date": "2026-03-06", "period_start": "2026-02-15",
                          "period_end": "2026-02-28", "run_type": "bonus"})");
        r.corr.sick = 4;
        r.corr.vac = 2;
        // The correction is really handed over with its 4 and 2 hours, so the zeros below come
        // from the run type and not from a lack of corrections.
        r.with_corr = true;
        r.set_up();
        r.st.exempt = true;
        r.sick();
        EXPECT_DOUBLE_EQ(r.st.sick_acc, 0.0) << method;
        EXPECT_FALSE(r.st.frontload) << method;
        EXPECT_DOUBLE_EQ(r.st.corr_sick, 0.0);
        EXPECT_DOUBLE_EQ(r.st.corr_vac, 0.0);
    }
}

TEST(LineSick, UseAgainstTheBalanceWithItsTolerance) {
    struct Case {
        double used;
        bool over;
    };
    // The warning and the stop open with the same sentence; the stop adds the employee's name and
    // the figure to go down to.
    const std::string over_text = "Sick hours used (11.34) exceed available balance (11.33).";
    const std::string stop = over_text +
                             " Lower the sick hours for Ann Lee to 11.33 or less: pay the rest as "
                             "vacation or leave it unpaid.";
    // 10 hours before this check, 1.3333 earned on 40 hours. Past the balance the line stops,
    // unless the company allows more than the balance, where it is paid with the warning.
    for (const bool allowed : {false, true})
        for (const Case& c :
             {Case{11.3333, false}, Case{11.3333 + 1e-10, false}, Case{11.3433, true}}) {
            LeaveRound r;
            if (allowed)
                r.in.company = row(R"({"id": 1, "pay_frequency": "biweekly",
                                      "tor_allow_over_balance": 1})");
            r.paid("2026-01-09", "sick_accrued = 10");
            // Dumping the JSON writes a double with as many digits as it takes to read the same
            // value back. std::to_string keeps six decimals and would lose the 1e-10 that the
            // second case is about.
            r.in.inp = row(json{{"sick_hours", c.used}}.dump().c_str());
            r.in.emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee",
                          "hourly_rate": 20})");
            r.set_up();
            r.st.gp.reg_hours = 40;
            r.sick();
            // This is the balance before the check. The hours earned on the check itself are not
            // in it, but they do count toward what may be used: 10 + 1.3333.
            EXPECT_DOUBLE_EQ(r.st.sick_before.balance, 10.0);
            EXPECT_EQ(warnings_starting(r.st, "Sick hours used"), c.over && allowed ? 1u : 0u)
                << c.used;
            // The excess leads to either the stop or the warning, not both: without the company
            // setting the text goes to the blocks, with it to the warnings.
            EXPECT_EQ(r.st.blocks, c.over && !allowed ? std::vector<std::string>{stop}
                                                      : std::vector<std::string>{})
                << c.used;
            if (c.over && allowed) {
                EXPECT_TRUE(has_warning(r.st, over_text));
            }
        }
}

// The figure the stop offers is the balance cut down to cents, so typing it passes the check;
// a check that uses no sick time is never over, whatever the balance.
TEST(LineSick, TheStopOffersAFigureItTakesAndNothingUsedIsNeverOver) {
    struct Case {
        const char* before; // the finished check's leave columns
        double worked, used;
        std::vector<std::string> blocks;
    };
    // 38 hours worked ÷ 30 = 1.2667 earned on this check, nothing before: 1.26 is offered, as
    // 1.27 is more than 1.2667.
    const std::string part_timer = " exceed available balance (1.26). Lower the sick hours for "
                                   "Ann Lee to 1.26 or less: pay the rest as vacation or leave "
                                   "it unpaid.";
    // 1.27 and 1.26 lie on either side of the 1.2667 earned: the first is stopped and the second,
    // which is the figure offered, passes. In the last case 0 is more than the balance of -17.03,
    // and still there is no stop because nothing is used.
    const std::vector<Case> cases = {
        {"sick_accrued = 0", 38, 5, {"Sick hours used (5.00)" + part_timer}},
        {"sick_accrued = 0", 38, 1.27, {"Sick hours used (1.27)" + part_timer}},
        {"sick_accrued = 0", 38, 1.26, {}},
        // 0 - 17.03 left, no hours worked, none used: nothing to say
        {"sick_accrued = 0, sick_used = 17.03", 0, 0, {}},
    };
    for (const auto& c : cases) {
        LeaveRound r;
        r.paid("2026-01-09", c.before);
        r.in.inp = row(json{{"sick_hours", c.used}}.dump().c_str());
        r.in.emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee", "hourly_rate": 20})");
        r.set_up();
        r.st.gp.reg_hours = c.worked;
        r.sick();
        // Compares the whole list, so a second block or a changed word fails too.
        EXPECT_EQ(r.st.blocks, c.blocks) << c.used;
        EXPECT_EQ(warnings_starting(r.st, "Sick hours used"), 0u) << c.used;
    }
}

// The balance takes in finished checks up to and including the pay date. Were the day itself left
// out, a second payroll on that date could spend the same hours again; here 6 - 5 leaves 1.
TEST(LineSick, APayrollFinishedEarlierOnTheSamePayDateCounts) {
    LeaveRound r;
    r.paid("2026-03-06", "sick_accrued = 6, sick_used = 5");
    r.set_up();
    r.sick();
    EXPECT_DOUBLE_EQ(r.st.sick_before.accrued, 6.0);
    EXPECT_DOUBLE_EQ(r.st.sick_before.used, 5.0);
    EXPECT_DOUBLE_EQ(r.st.sick_before.balance, 1.0);
}

// Four sources are added up against the 40 hours: finished checks, corrections, this check and the
// use before the program. 32 + 2 + 6 is exactly 40 and passes, 40.01 does not, and 32 + 2 + 1 +
// 8.5 = 43.5 gives the text that names the 8.5 hours.
TEST(LineSick, YearlyUsageCapWithoutTolerance) {
    struct Case {
        double used_now;
        double before_program;
        const char* text; // null: no warning
    };
    const char* plain = "Sick time used this year exceeds the 40-hour ESTA usage cap (employer may "
                        "allow more).";
    const char* counted = "Sick time used this year exceeds the 40-hour ESTA usage cap (employer "
                          "may allow more) (8.5 hours used before Tallyworth are counted).";
    // 32 hours used on a finished check and 2 moved in by a correction count first
    for (const Case& c : {Case{6, 0, nullptr}, Case{6.01, 0, plain}, Case{0, 0, nullptr},
                          Case{0, 6, nullptr}, Case{1, 8.5, counted}}) {
        LeaveRound r;
        // The 80 hours accrued leave plenty of balance after the 32 used, so the yearly cap is
        // what these cases meet, not the check against the balance.
        r.paid("2026-01-09", "sick_accrued = 80, sick_used = 32");
        r.corr.sick = 2;
        r.with_corr = true;
        // The hours used before belong to the year named in the opening answer, so the year is set
        // to 2026 just for the cases that have such hours.
        r.in.emp = row(json{{"id", 7},
                            {"first_name", "Ann"},
                            {"last_name", "Lee"},
                            {"hourly_rate", 20},
                            {"sick_opening_set", c.before_program != 0 ? 2026 : 0},
                            {"sick_used_before", c.before_program}}
                           .dump()
                           .c_str());
        r.in.inp = row(json{{"sick_hours", c.used_now}}.dump().c_str());
        r.set_up();
        r.sick();
        EXPECT_EQ(warnings_starting(r.st, "Sick time used this year"), c.text ? 1u : 0u)
            << c.used_now << " " << c.before_program;
        if (c.text) {
            EXPECT_TRUE(has_warning(r.st, c.text)) << r.st.warnings.back();
        }
    }
}

// The flag beside the cap goes with how the number is written: with true 40.0 keeps its decimal,
// with false 72 stands without one. The employer size follows in parentheses when the policy has
// one.
TEST(LineSick, CapLabelWithTheEmployerSize) {
    en::SickPolicy pol;
    pol.usage_cap = {40.0, true};
    EXPECT_EQ(en::sick_cap_label(pol), "40.0 cap");
    pol.usage_cap = {72.0, false};
    pol.size = en::EstaStatus{};
    pol.size->label = "large employer: your choice";
    EXPECT_EQ(en::sick_cap_label(pol), "72 cap (large employer: your choice)");
}

// The hours are rounded, not cut off: 1.23456 becomes 1.2346, where cutting would give 1.2345, and
// the stray 0.00004 drops out of the other.
TEST(LineSick, CorrectionsMoveHoursToFourPlaces) {
    LeaveRound r;
    r.corr.sick = 2.00004;
    r.corr.vac = 1.23456;
    r.with_corr = true;
    r.set_up();
    r.sick();
    EXPECT_DOUBLE_EQ(r.st.corr_sick, 2.0);
    EXPECT_DOUBLE_EQ(r.st.corr_vac, 1.2346);
}

// A NaN compares false with every number, so a test for more than the balance would let it pass;
// it has to be refused by itself. JSON has no literal for it, hence the text value.
TEST(LineSick, RefusesANumberThatIsNotFinite) {
    LeaveRound r;
    r.in.inp = row(R"({"sick_hours": "nan"})");
    r.set_up();
    EXPECT_THROW(r.sick(), std::invalid_argument);
}

// The 50 hours left from 2025 exceed both caps, so the result shows which one was used. The yearly
// caps go before the single one, and the year the hours are carried into decides: 40 for 2026, not
// the 20 of 2025. Under a frontload nothing is carried.
TEST(LineSick, LastYearsHoursCarryUnderThePolicysCapsUnlessFrontloaded) {
    struct Case {
        const char* method;
        bool by_year;
        double carry_in;
    };
    for (const Case& c :
         {Case{"accrue", true, 40}, Case{"accrue", false, 20}, Case{"frontload", true, 0}}) {
        LeaveRound r;
        r.paid("2025-11-07", "sick_accrued = 50");
        r.in.sick.method = c.method;
        r.in.sick.carryover_cap = {20.0, false};
        if (c.by_year)
            r.in.sick.carryover_caps.years = {{2025, 20.0}, {2026, 40.0}};
        r.in.emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee",
                          "hire_date": "2020-01-06", "hourly_rate": 20})");
        r.set_up();
        r.st.ytd["n"] = 3;
        r.sick();
        EXPECT_DOUBLE_EQ(r.st.sick_before.carry_in, c.carry_in) << c.method << " " << c.by_year;
    }
}

// An hour earned for every 30 worked is 8 hours after 240, however many checks paid them: six
// checks of 40 hours (40 / 30 = 1.33333333 each, kept to eight places) leave 7.99999998, a
// balance of 8.0000, stated 8.00, and 8 hours are taken in full. Kept at four places each, six
// made 7.9998, stated 7.99, and 8 hours were refused.
TEST(LineSick, SixChecksOf40HoursEarnEightHoursTakenInFull) {
    LeaveRound r;
    r.in.emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee", "hourly_rate": 20})");
    const char* days[] = {"2026-01-02", "2026-01-09", "2026-01-16",
                          "2026-01-23", "2026-01-30", "2026-02-06"};
    // Each pass figures a check first and then records it as finished with the hours it earned, so
    // the next pass finds it in the balance.
    for (const char* day : days) {
        r.in.inp = row(R"({"sick_hours": 0})");
        r.set_up();
        r.st.gp.reg_hours = 40;
        r.sick();
        // The empty format braces write the shortest text that reads back as the same number, so
        // the eight places of 1.33333333 reach the record whole.
        r.paid(day, fmt::format("sick_accrued = {}", r.st.sick_acc));
    }
    r.in.inp = row(R"({"sick_hours": 8})");
    r.set_up();
    // No hours are worked on this check, so it earns nothing and the 8 hours must come from the
    // six earlier checks alone.
    r.st.gp.reg_hours = 0;
    r.sick();
    // EXPECT_DOUBLE_EQ allows a few units in the last binary place, far less than the 0.00000002
    // missing from the sum, so this passes because the total is rounded.
    EXPECT_DOUBLE_EQ(r.st.sick_before.accrued, 8.0);
    EXPECT_DOUBLE_EQ(r.st.sick_before.balance, 8.0);
    EXPECT_DOUBLE_EQ(en::balance_shown(r.st.sick_before.balance), 8.0);
    // The message after the check is put together just when the check fails, which means the list
    // has a first entry to show.
    EXPECT_TRUE(r.st.blocks.empty()) << r.st.blocks.front();
    EXPECT_EQ(warnings_starting(r.st, "Sick hours used"), 0u);
}

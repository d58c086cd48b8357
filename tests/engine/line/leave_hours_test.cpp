// Leave taken on a line as hours: vacation in hours, days or weeks, vacation kept in weeks and
// paid at the average week, sick time in days; a schedule that can't give hours warns or blocks.
#include <gtest/gtest.h>

#include <string>

#include "engine/line/leave_hours.hpp"
#include "fixture.hpp"
#include "support/test_db.hpp"

namespace en = tw::engine;
using json = nlohmann::ordered_json;

namespace {

// Two fixed days of unequal length, so no single figure of hours per day exists: 2 days could mean
// 12, 14 or 16 hours. The cases built on it expect 0 hours and a block, not a guess or an average.
const char* const DIFFERING_WEEK =
    R"({"mon": {"kind": "fixed", "hours": 8}, "tue": {"kind": "fixed", "hours": 6}})";
// Tuesday has no set hours, so the week has no total to multiply by. The weeks case built on it
// expects the same block as a week of differing days.
const char* const VARIABLE_WEEK =
    R"({"mon": {"kind": "fixed", "hours": 8}, "tue": {"kind": "variable"}})";

// A round after its set-up and the leave step, for the employee and input row given.
en::LineState leave_round(LineInputs& in, const std::string& emp, const std::string& inp,
                          const std::string& run_type = "regular") {
    // The rows go into the caller's LineInputs, so a test can still look at the stored input row
    // after the step has run. A second call with the same object replaces these three rows, while
    // the LineState starts empty again.
    in.emp = row(emp.c_str());
    in.inp = row(inp.c_str());
    in.run = row((R"({"id": 12, "pay_date": "2026-03-06", "period_start": "2026-02-15",
                     "period_end": "2026-02-28", "run_type": ")" +
                  run_type + "\"}")
                     .c_str());
    en::LineState st;
    // The set-up step has to come first: the leave step works on the state it leaves, and st
    // itself is empty at this point.
    en::ROUND_STEPS[0].run(in.args(), en::RoundArgs{}, st);
    en::leave_as_hours(in.args(), en::RoundArgs{}, st);
    return st;
}

// The schedule is stored as text inside the employee row, not as a nested object. json(week) makes
// a JSON string of it and dump() adds the quotes and escapes the inner ones; pasted in raw, it
// would parse as an object instead.
std::string with_schedule(const char* week) {
    return std::string(R"({"id": 7, "first_name": "Ann", "last_name": "Lee", "hourly_rate": 20,
                           "week_schedule": )") +
           json(week).dump() + "}";
}

TEST(LeaveAsHours, VacationTypedInHoursDaysOrWeeks) {
    const std::string eight = R"({"id": 7, "first_name": "Ann", "last_name": "Lee",
        "hourly_rate": 20, "scheduled_hours_day": 8, "scheduled_hours_week": 40})";
    const std::string none = R"({"id": 7, "first_name": "Ann", "last_name": "Lee",
        "hourly_rate": 20})";
    // An empty calc means that no working is shown, which is expected when the hours were typed
    // directly. Warnings and blocks are compared as whole lists, so an extra message fails a case
    // just as a lost one does.
    struct Case {
        const char* why;
        std::string emp, inp;
        double hours;
        const char* calc;
        std::vector<std::string> warnings, blocks;
    };
    // Having no schedule at all is a warning: the line goes on with 0 hours of vacation.
    const std::string no_days_warning =
        "Vacation entered in days, but no Weekly schedule (set hours per day) is set for this "
        "employee (or scheduled hours and days per week) - no vacation paid.";
    const std::string no_weeks_warning =
        "Vacation entered in weeks, but no weekly schedule is set for this employee - no vacation "
        "paid. Enter vacation hours instead, or set the schedule on the employee's page.";
    // A schedule that exists but gives no single figure is a block, not a warning, and the
    // sentence is the same for days and for weeks.
    const std::string differ = "Hours differ by day for Ann Lee. Enter hours, or record the days "
                               "on the call-in calendar.";
    // The working is expected even when the schedule gives nothing, with 0.00 hours in it, so the
    // reader sees why the pay is $0.00. A count of 0 days is treated as nothing typed in days: the
    // 6.5 typed hours are used and there is no working. One day or week is written in the
    // singular.
    const Case cases[] = {
        {"days on 8-hour days",
         eight,
         R"({"vacation_unit": "days", "vacation_days": 2})",
         16.0,
         "2 days × 8.00 hrs/day = 16.00 hrs × $20.00 = $320.00",
         {},
         {}},
        {"one day",
         eight,
         R"({"vacation_unit": "days", "vacation_days": 1})",
         8.0,
         "1 day × 8.00 hrs/day = 8.00 hrs × $20.00 = $160.00",
         {},
         {}},
        {"days without a schedule",
         none,
         R"({"vacation_unit": "days", "vacation_days": 2})",
         0.0,
         "2 days × 0.00 hrs/day = 0.00 hrs × $20.00 = $0.00",
         {no_days_warning},
         {}},
        {"days over a week of differing hours",
         with_schedule(DIFFERING_WEEK),
         R"({"vacation_unit": "days", "vacation_days": 2})",
         0.0,
         "2 days × 0.00 hrs/day = 0.00 hrs × $20.00 = $0.00",
         {},
         {differ}},
        {"0 days and typed hours: the hours",
         eight,
         R"({"vacation_unit": "days", "vacation_days": 0, "vacation_hours": 6.5})",
         6.5,
         "",
         {},
         {}},
        {"weeks on a 40-hour week",
         eight,
         R"({"vacation_unit": "weeks", "vacation_weeks": 1.5})",
         60.0,
         "1.5 weeks × 40.00 hrs/week = 60.00 hrs × $20.00 = $1,200.00",
         {},
         {}},
        {"weeks without a schedule",
         none,
         R"({"vacation_unit": "weeks", "vacation_weeks": 1})",
         0.0,
         "1 week × 0.00 hrs/week = 0.00 hrs × $20.00 = $0.00",
         {no_weeks_warning},
         {}},
        {"weeks over a week with a variable day",
         with_schedule(VARIABLE_WEEK),
         R"({"vacation_unit": "weeks", "vacation_weeks": 1})",
         0.0,
         "1 week × 0.00 hrs/week = 0.00 hrs × $20.00 = $0.00",
         {},
         {differ}},
        {"hours, unrounded", eight, R"({"vacation_hours": 7.12345})", 7.12345, "", {}, {}},
    };
    for (const auto& c : cases) {
        LineInputs in;
        auto st = leave_round(in, c.emp, c.inp);
        // Compared exactly, not within a tolerance, so 7.12345 typed hours must come through
        // without being rounded to cents or hundredths.
        EXPECT_EQ(st.vac_pay_hours, c.hours) << c.why;
        EXPECT_EQ(st.vac_calc, c.calc) << c.why;
        EXPECT_EQ(st.warnings, c.warnings) << c.why;
        EXPECT_EQ(st.blocks, c.blocks) << c.why;
        // None of these employees has a vacation method, so the step must stay on the hours path
        // and look up no average week.
        EXPECT_FALSE(st.in_weeks);
        EXPECT_FALSE(st.vac_avg);
    }
    // the figures the detail keeps
    LineInputs in;
    auto st = leave_round(in, eight, R"({"vacation_unit": "days", "vacation_days": 2})");
    EXPECT_EQ(st.vac_days_used, 2.0);
    EXPECT_EQ(st.vac_day_hours, 8.0);
    // typed on a bonus payroll: taken as hours here (the gross step clears them)
    st = leave_round(in, eight, R"({"vacation_unit": "days", "vacation_days": 2,
                                    "vacation_hours": 3})",
                     "bonus");
    // On a regular payroll 2 days would give 16 hours. On a bonus payroll the day count is passed
    // over, the 3 typed hours are used and no days are recorded as used.
    EXPECT_EQ(st.vac_pay_hours, 3.0);
    EXPECT_EQ(st.vac_calc, "");
    EXPECT_FALSE(st.vac_days_used);
}

TEST(LeaveAsHours, SickTimeInDays) {
    const std::string eight = R"({"id": 7, "first_name": "Ann", "last_name": "Lee",
        "hourly_rate": 20, "scheduled_hours_day": 8})";
    LineInputs in;
    auto st = leave_round(in, eight, R"({"sick_unit": "days", "sick_days": 1.5, "sick_hours": 3})");
    // 1.5 days × 8 hours = 12, which replaces the 3 hours typed beside it. The result is written
    // to the state's own copy of the input row.
    EXPECT_EQ(st.inp.real("sick_hours"), 12.0);
    EXPECT_EQ(st.sick_calc, "1.5 days × 8.00 hrs/day = 12.00 hrs");
    EXPECT_EQ(st.sick_days_used, 1.5);
    EXPECT_TRUE(st.warnings.empty());
    // the stored row never changes
    EXPECT_EQ(in.inp.real("sick_hours"), 3.0);

    // a row without the column gets it
    st = leave_round(in, eight, R"({"sick_unit": "days", "sick_days": 1})");
    EXPECT_EQ(st.inp.real("sick_hours"), 8.0);
    EXPECT_EQ(st.sick_calc, "1 day × 8.00 hrs/day = 8.00 hrs");

    // no schedule: 0 hours and a warning
    st = leave_round(in, R"({"id": 7, "hourly_rate": 20})",
                     R"({"sick_unit": "days", "sick_days": 2, "sick_hours": 5})");
    // The 5 typed hours are no fallback here. With the unit set to days and no hours per day, the
    // result is 0 hours and a warning that asks for hours to be typed.
    EXPECT_EQ(st.inp.real("sick_hours"), 0.0);
    EXPECT_EQ(st.sick_calc, "2 days × 0.00 hrs/day = 0.00 hrs");
    EXPECT_EQ(st.warnings,
              std::vector<std::string>{
                  "Sick time entered in days, but no schedule is set for this employee (Weekly "
                  "schedule on the employee's page) - no sick time paid. Enter sick hours "
                  "instead, or set the schedule on the employee's page."});
    EXPECT_TRUE(st.blocks.empty());

    // a week of differing hours: blocked
    st = leave_round(in, with_schedule(DIFFERING_WEEK), R"({"sick_unit": "days", "sick_days": 2})");
    // As with vacation, unequal days block the line, and the block stands alone without the
    // warning about having no schedule.
    EXPECT_EQ(st.blocks, std::vector<std::string>{"Hours differ by day for Ann Lee. Enter hours, "
                                                  "or record the days on the call-in calendar."});
    EXPECT_TRUE(st.warnings.empty());

    // hours typed, or a bonus payroll: the typed hours stand
    st = leave_round(in, eight, R"({"sick_unit": "hours", "sick_days": 2, "sick_hours": 5})");
    // The unit decides, not the presence of a day count: 2 days are in the row, but the unit is
    // hours, so 5 stays.
    EXPECT_EQ(st.inp.real("sick_hours"), 5.0);
    EXPECT_EQ(st.sick_calc, "");
    EXPECT_FALSE(st.sick_days_used);
    st = leave_round(in, eight, R"({"sick_unit": "days", "sick_days": 2, "sick_hours": 5})",
                     "bonus");
    EXPECT_EQ(st.inp.real("sick_hours"), 5.0);
    EXPECT_FALSE(st.sick_days_used);
}

// Vacation kept in weeks reads the employee's history for the average week.
class AverageWeek : public tw::testing::EncryptedDb {
protected:
    // Does the same as leave_round, but with a real database behind it, because the average week
    // is looked up there.
    en::LineState round(const std::string& emp_row, const std::string& inp,
                        const std::string& run_type = "regular") {
        in.emp = row(emp_row.c_str());
        in.inp = row(inp.c_str());
        in.run = row((R"({"id": 12, "pay_date": "2026-03-06", "period_start": "2026-02-15",
                         "period_end": "2026-02-28", "run_type": ")" +
                      run_type + "\"}")
                         .c_str());
        // Put together by hand instead of with in.args(), so that the connection is the test
        // database's conn_ while the rows still come from in.
        en::LineArgs args{conn_, in.company, in.emp,        in.inp,          in.run,
                          in.tt, in.sick,    in.deductions, in.bank_accounts};
        en::LineState st;
        en::ROUND_STEPS[0].run(args, en::RoundArgs{}, st);
        en::leave_as_hours(args, en::RoundArgs{}, st);
        return st;
    }
    LineInputs in;
    // The method weeks_avg is what turns on the weeks path. No pay history is added in these
    // tests, so scheduled_hours_week supplies the 40-hour average.
    const std::string emp = R"({"id": 7, "first_name": "Ann", "last_name": "Lee",
        "hourly_rate": 20, "vac_method": "weeks_avg", "vac_weeks_per_year": 2,
        "hire_date": "2020-01-06", "scheduled_hours_week": 40})";
};

TEST_F(AverageWeek, DaysBecomeWeeksOfTheAverageWeek) {
    auto st = round(emp, R"({"vacation_unit": "days", "vacation_days": 3, "vacation_weeks": 2})");
    EXPECT_TRUE(st.in_weeks);
    // 3 days ÷ a 5-day week = 0.6 weeks. The unit is days, so the 2 typed weeks are not what is
    // taken.
    EXPECT_EQ(st.vac_weeks_used, 0.6);
    EXPECT_EQ(st.vac_days_used, 3.0);
    EXPECT_EQ(st.vac_weeks_eff, 2.0);
    ASSERT_TRUE(st.vac_avg);
    EXPECT_EQ((*st.vac_avg)["avg"], 40.0); // no history: the scheduled week
    // 0.6 weeks × 40 hours = 24 hours, which at $20 makes the $480.00 in the working.
    EXPECT_EQ(st.vac_pay_hours, 24.0);
    // rfind with position 0 matches at the very start or not at all, so this is a starts-with
    // test. What follows "Average week: " is left open.
    EXPECT_EQ(st.vac_calc.rfind("3 days of a 5-day week = 0.6 weeks × 40.00 hrs = 24.00 hrs × "
                                "$20.00 = $480.00. Average week: ",
                                0),
              0u)
        << st.vac_calc;

    // one day of a four-day week: a day, weeks
    auto four = emp;
    // The row ends with its closing brace, so inserting at size() - 1 puts the extra field just
    // inside the object.
    four.insert(four.size() - 1, R"(, "scheduled_days_week": 4)");
    st = round(four, R"({"vacation_unit": "days", "vacation_days": 1})");
    // 1 ÷ 4 = 0.25 weeks, and 0.25 × 40 = 10 hours. With the five-day week used above, the same
    // day would be 0.2 weeks.
    EXPECT_EQ(st.vac_weeks_used, 0.25);
    EXPECT_EQ(st.vac_calc.rfind("1 day of a 4-day week = 0.25 weeks × 40.00 hrs = 10.00 hrs", 0),
              0u)
        << st.vac_calc;

    // unit days with 0 days: the typed weeks
    st = round(emp, R"({"vacation_unit": "days", "vacation_days": 0, "vacation_weeks": 1})");
    EXPECT_EQ(st.vac_weeks_used, 1.0);
    EXPECT_EQ(st.vac_pay_hours, 40.0);
    EXPECT_EQ(st.vac_calc.rfind("1 week × 40.00 hrs = 40.00 hrs × $20.00 = $800.00", 0), 0u);

    // nothing taken: no text, but the average is looked up and kept
    st = round(emp, R"({"vacation_unit": "weeks", "vacation_weeks": 0})");
    EXPECT_EQ(st.vac_pay_hours, 0.0);
    EXPECT_EQ(st.vac_calc, "");
    EXPECT_TRUE(st.vac_avg);
    EXPECT_TRUE(st.warnings.empty());
}

TEST_F(AverageWeek, BonusPayrollTakesNoWeeksButStillWarnsOfTheSchedule) {
    auto broken = emp;
    // The row itself is valid JSON; it is the text inside vac_steps that breaks off and can't be
    // parsed. The step then falls back to the fixed weeks and says so, without throwing.
    broken.insert(broken.size() - 1, R"(, "vac_steps": "[[0, 1], [5")");
    auto st = round(broken, R"({"vacation_unit": "weeks", "vacation_weeks": 2})", "bonus");
    // Two weeks were asked for, but a bonus payroll takes none. The warning is still expected
    // because the schedule is read even when no weeks are taken.
    EXPECT_EQ(st.vac_weeks_used, 0.0);
    EXPECT_EQ(st.vac_pay_hours, 0.0);
    EXPECT_EQ(st.vac_calc, "");
    EXPECT_EQ(st.warnings, std::vector<std::string>{"Seniority schedule is not valid - used the "
                                                    "fixed vacation weeks."});
}

} // namespace

// Hourly gross pay of a line: the bonus payroll, overtime of typed hours by workweek, sick time
// at least at the full Michigan minimum wage, tipped overtime and the time clock's overtime.
#include <gtest/gtest.h>

#include <string>

#include "core/errors.hpp"
#include "engine/line/hourly.hpp"
#include "engine/line/leave_hours.hpp"
#include "fixture.hpp"
#include "taxes/tables/table_extras.hpp"

namespace en = tw::engine;
using json = nlohmann::ordered_json;

namespace {

// A round through its set-up, the leave step and the hourly gross step.
struct Hourly {
    LineInputs in;
    en::LineState st;
    explicit Hourly(const std::string& emp, const std::string& inp,
                    const std::string& pay_date = "2026-03-06",
                    const std::string& run_type = "regular") {
        in.emp = row(emp.c_str());
        in.inp = row(inp.c_str());
        in.run = row((R"({"id": 12, "pay_date": ")" + pay_date +
                      R"(", "period_start": "2026-02-15", "period_end": "2026-02-28",
                         "run_type": ")" +
                      run_type + "\"}")
                         .c_str());
        // the minimum wages are the program's own figures, filled in when a table is loaded
        tw::table_extras::fill(in.tt.data);
    }
    en::LineState& run() {
        en::ROUND_STEPS[0].run(in.args(), en::RoundArgs{}, st);
        en::leave_as_hours(in.args(), en::RoundArgs{}, st);
        en::hourly_gross(in.args(), en::RoundArgs{}, st);
        return st;
    }
};

std::string employee(const std::string& extra) {
    return R"({"id": 7, "first_name": "Ann", "last_name": "Lee", "scheduled_hours_day": 8)" +
           (extra.empty() ? "" : ", " + extra) + "}";
}

TEST(HourlyGross, PaysHoursLeaveAndBonusAtTheRate) {
    Hourly h(employee(R"("hourly_rate": 20)"),
             R"({"hours_wk1": 45, "hours_wk2": 38.5, "sick_hours": 4, "vacation_hours": 2,
                 "holiday_hours": 8, "bonus": "100.005", "ot_hours": null})");
    auto& st = h.run();
    EXPECT_EQ(st.gp.reg_hours, 78.5);
    EXPECT_EQ(st.gp.ot_hours, 5.0);
    EXPECT_EQ(st.gp.reg_pay, 1570.0);
    EXPECT_EQ(st.gp.ot_pay, 150.0);
    EXPECT_EQ(st.gp.ot_premium, 50.0);
    EXPECT_EQ(st.gp.sick_pay, 80.0);
    EXPECT_EQ(st.gp.vac_pay, 40.0);
    EXPECT_EQ(st.gp.holiday_pay, 160.0);
    EXPECT_EQ(st.gp.bonus, 100.01);
    EXPECT_EQ(st.gp.gross, 2100.01);
    EXPECT_FALSE(st.ot_wk); // an empty ot_hours: the hours were typed
    EXPECT_FALSE(st.typed_ot);
    EXPECT_FALSE(st.exempt);
    EXPECT_FALSE(st.tipped);
    EXPECT_FALSE(st.sick_rate);
    EXPECT_TRUE(st.warnings.empty());
}

TEST(HourlyGross, ABonusPayrollPaysTheBonusAlone) {
    Hourly h(employee(R"("hourly_rate": 20)"),
             R"({"hours_wk1": 45, "hours_wk2": 38.5, "sick_hours": 4, "vacation_hours": 2,
                 "vacation_weeks": 1, "vacation_days": 1, "holiday_hours": 8, "bonus": 500,
                 "week_hours": "[4, 5]", "ot_hours": 3})",
             "2026-03-06", "bonus");
    auto& st = h.run();
    json gp = st.gp.to_json();
    EXPECT_EQ(gp, json::parse(R"({"reg_hours": 0.0, "ot_hours": 0.0, "reg_pay": 0.0,
        "ot_pay": 0.0, "ot_premium": 0.0, "sick_pay": 0.0, "vac_pay": 0.0, "holiday_pay": 0.0,
        "bonus": 500.0, "gross": 500.0})"));
    EXPECT_EQ(st.weeks, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(st.vac_pay_hours, 0.0);
    for (const char* col : {"sick_hours", "vacation_hours", "vacation_weeks", "vacation_days",
                            "holiday_hours", "hours_wk1", "hours_wk2", "ot_hours"})
        EXPECT_EQ(st.inp.real(col), 0.0) << col;
    EXPECT_EQ(st.inp.text("week_hours"), "[]");
    EXPECT_EQ(st.inp.real("bonus"), 500.0);
    // no overtime note on a bonus payroll, and the stored row is untouched
    EXPECT_TRUE(st.warnings.empty());
    EXPECT_EQ(h.in.inp.real("hours_wk1"), 45.0);
}

TEST(HourlyGross, SickTimeAtTheFullMinimumWage) {
    const std::string tipped_warning =
        "Sick time paid at the full Michigan minimum wage of $12.48 an hour, not the $4.00 cash "
        "wage: paid earned sick time can't be paid less than the full minimum wage, and tips "
        "don't count toward it (MCL 408.963(8)).";
    // 2025 pay date: the minimum wage is 12.48
    Hourly t(employee(R"("hourly_rate": 4.00, "min_wage_class": "tipped")"),
             R"({"hours_wk1": 30, "sick_hours": 8})", "2025-06-06");
    auto& st = t.run();
    EXPECT_EQ(st.gp.sick_pay, 99.84);
    EXPECT_EQ(st.gp.gross, 120.0 + 99.84); // 30 x 4.00 + the raised sick pay
    EXPECT_EQ(st.sick_rate, 12.48);
    EXPECT_EQ(st.sick_calc, "8.00 hrs × $12.48 (Michigan minimum wage) = $99.84");
    EXPECT_EQ(st.warnings, std::vector<std::string>{tipped_warning});

    // typed in days: the days text gains the minimum-wage part
    Hourly d(employee(R"("hourly_rate": 4.00, "min_wage_class": "tipped")"),
             R"({"sick_unit": "days", "sick_days": 2})", "2025-06-06");
    EXPECT_EQ(d.run().sick_calc,
              "2 days × 8.00 hrs/day = 16.00 hrs × $12.48 (Michigan minimum wage) = $199.68");
    EXPECT_EQ(d.st.gp.sick_pay, 199.68);
    EXPECT_EQ(d.st.gp.gross, 199.68);

    struct Case {
        const char* cls;
        const char* what;
    };
    for (const Case& c : {Case{"minor", "minor (85%) rate"}, Case{"training", "training wage"},
                          Case{"", "rate"}, Case{"regular", "rate"}, Case{"other", "rate"}}) {
        Hourly m(employee(std::string(R"("hourly_rate": 10, "min_wage_class": ")") + c.cls + "\""),
                 R"({"sick_hours": 1})", "2025-06-06");
        auto& ms = m.run();
        ASSERT_EQ(ms.warnings.size(), 1u) << c.cls;
        EXPECT_EQ(ms.warnings[0], std::string("Sick time paid at the full Michigan minimum wage "
                                              "of $12.48 an hour, not the $10.00 ") +
                                      c.what +
                                      ": paid earned sick time can't be paid less than the full "
                                      "minimum wage (MCL 408.963(8)).")
            << c.cls;
    }

    // within 1e-09 of the minimum, or a salaried line: no raise
    for (const std::string& e : {employee(R"("hourly_rate": 12.4799999999)"),
                                 employee(R"("hourly_rate": 5, "pay_type": "salary_exempt")"),
                                 employee(R"("hourly_rate": 5, "pay_type": "salary_nonexempt",
                      "salary_per_period": 100)")}) {
        Hourly n(e, R"({"sick_hours": 8})", "2025-06-06");
        auto& ns = n.run();
        EXPECT_FALSE(ns.sick_rate) << e;
        EXPECT_EQ(ns.sick_calc, "") << e;
        EXPECT_TRUE(ns.warnings.empty()) << e;
    }
}

TEST(HourlyGross, SickHoursAtABlankRateAreNeverPaidNothingSilently) {
    for (const char* rate :
         {R"("hourly_rate": 0)", R"("hourly_rate": "")", R"("hourly_rate": null)"}) {
        Hourly h(employee(rate), R"({"sick_hours": 8})", "2025-06-06");
        auto& st = h.run();
        EXPECT_EQ(st.gp.sick_pay, 0.0);
        EXPECT_FALSE(st.sick_rate);
        EXPECT_TRUE(st.warnings.empty()) << rate;
        EXPECT_EQ(st.blocks,
                  std::vector<std::string>{
                      "Sick time of 8.00 hours can't be paid: the employee has no hourly rate. "
                      "Type the hourly rate on the employee's page, or take the sick hours off "
                      "this payroll: paid earned sick time can't be paid less than the full "
                      "minimum wage (MCL 408.963(8))."})
            << rate;
    }
}

TEST(HourlyGross, FiguresThatAreNoNumberAreRefused) {
    struct Case {
        const char* emp;
        const char* inp;
        const char* message;
    };
    const Case cases[] = {
        {R"("hourly_rate": "nan")", R"({"hours_wk1": 40})",
         "The hourly rate figure is not a number. Type it again."},
        {R"("hourly_rate": 20)", R"({"hours_wk1": 40, "sick_hours": "inf"})",
         "The sick hours figure is not a number. Type it again."},
        {R"("hourly_rate": 20)", R"({"hours_wk1": 40, "ot_hours": "NaN"})",
         "The ot hours figure is not a number. Type it again."},
        {R"("hourly_rate": 20)", R"({"hours_wk1": 40, "bonus": "12abc"})",
         "The bonus figure is not a number. Type it again."},
        {R"("hourly_rate": 20)", R"({"vacation_unit": "days", "vacation_days": "-inf"})",
         "The vacation days figure is not a number. Type it again."},
    };
    for (const auto& c : cases) {
        Hourly h(employee(c.emp), c.inp);
        try {
            h.run();
            ADD_FAILURE() << c.inp << " was taken";
        } catch (const tw::UserError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(HourlyGross, TippedOvertimeAtTheTippedCashWage) {
    // 2026: full minimum 13.73, tipped cash minimum 5.49; credit 8.24, regular 13.73,
    // overtime cash wage 1.5 x 13.73 - 8.24 = 12.355
    const std::string emp = employee(R"("hourly_rate": 5.49, "min_wage_class": "tipped")");
    const char* inp = R"({"hours_wk1": 45, "hours_wk2": 40})";
    Hourly on(emp, inp);
    on.in.company = row(R"({"id": 1, "pay_frequency": "biweekly", "workweek_start_day": 6,
                            "feature_tips": 1})");
    auto& st = on.run();
    EXPECT_TRUE(st.tipped);
    EXPECT_EQ(st.gp.reg_pay, 439.2); // 80 x 5.49
    EXPECT_EQ(st.gp.ot_pay, 61.78);  // 5 x 12.355 = 61.775
    EXPECT_EQ(st.gp.ot_premium, 34.33);
    EXPECT_EQ(st.gp.gross, 500.98);
    // the tips feature off: overtime at 1.5 x the cash wage
    Hourly off(emp, inp);
    auto& so = off.run();
    EXPECT_FALSE(so.tipped);
    EXPECT_EQ(so.gp.ot_pay, 41.18);
    EXPECT_EQ(so.gp.gross, 480.38);
}

TEST(HourlyGross, OvertimeFromTheTimeClockAndByWorkweekForTypedHours) {
    // Overtime an import left on the line is never paid as it stands: with no clock rows of the
    // employee in the payroll to reckon it from, the hours are reckoned as typed. 45 + 40 typed
    // for 02-15..28, 9 a day on 02-16..20 and 8 a day on 02-23..27, with workweeks from
    // Thursday: the workweek of 02-19 holds 9 + 9 (02-19, 20) + 8 x 3 (02-23..25) = 42 hours,
    // 2 over 40; the others 27 and 16.
    Hourly clock(employee(R"("hourly_rate": 20)"),
                 R"({"hours_wk1": 45, "hours_wk2": 40, "ot_hours": 0})");
    clock.in.company = row(R"({"id": 1, "pay_frequency": "biweekly", "workweek_start_day": 3})");
    auto& cs = clock.run();
    EXPECT_FALSE(cs.ot_wk);
    EXPECT_TRUE(cs.typed_ot);
    EXPECT_EQ(cs.gp.ot_hours, 2.0);

    // pay weeks that are the workweeks: the pay weeks stand, without a word
    Hourly same(employee(R"("hourly_rate": 20)"), R"({"hours_wk1": 45, "hours_wk2": 40})");
    auto& ss = same.run();
    EXPECT_FALSE(ss.typed_ot);
    EXPECT_EQ(ss.gp.ot_hours, 5.0);
    EXPECT_TRUE(ss.warnings.empty());

    // a period from Wednesday with workweeks from Sunday: 45 + 35 typed spread Monday to
    // Friday (9 and 7 a day) falls into workweeks of 27, 39 and 14 hours: no overtime
    Hourly cut(employee(R"("hourly_rate": 20)"), R"({"hours_wk1": 45, "hours_wk2": 35})");
    cut.in.run = row(R"({"id": 12, "pay_date": "2026-03-06", "period_start": "2026-02-18",
                         "period_end": "2026-03-03", "run_type": "regular"})");
    auto& ts = cut.run();
    ASSERT_TRUE(ts.typed_ot);
    EXPECT_EQ((*ts.typed_ot)["ot"], 0.0);
    EXPECT_EQ(ts.gp.ot_hours, 0.0);
    EXPECT_EQ(ts.gp.reg_hours, 80.0);
    EXPECT_EQ(ts.gp.gross, 1600.0);
    const json& weeks = (*ts.typed_ot)["weeks"];
    ASSERT_EQ(weeks.size(), 3u);
    EXPECT_EQ(weeks[0]["week"], "2026-02-15");
    EXPECT_EQ(weeks[0]["hours"], 27.0);
    EXPECT_EQ(weeks[1]["hours"], 39.0);
    EXPECT_EQ(weeks[2]["hours"], 14.0);
    EXPECT_EQ(ts.warnings,
              std::vector<std::string>{
                  "Overtime 0.00 hours, worked out by workweek (week starting Sunday): the hours "
                  "were typed without daily detail, so each week's hours were spread evenly over "
                  "the employee's workdays. Check it (estimated)."});

    // 60 + 40 the same way (12 and 8 a day): workweeks of 36, 48 and 16 hours, so 8 hours of
    // overtime where the pay weeks would have given 20
    Hourly more(employee(R"("hourly_rate": 20)"), R"({"hours_wk1": 60, "hours_wk2": 40})");
    more.in.run = cut.in.run;
    auto& ms = more.run();
    ASSERT_TRUE(ms.typed_ot);
    EXPECT_EQ(ms.gp.ot_hours, 8.0);
    EXPECT_EQ(ms.gp.reg_hours, 92.0);
    EXPECT_EQ(ms.gp.ot_pay, 240.0);
    ASSERT_EQ(ms.warnings.size(), 1u);
    EXPECT_EQ(ms.warnings[0].rfind("Overtime 8.00 hours, worked out by workweek", 0), 0u);
}

TEST(HourlyGross, AWholeRoundCarriesTheGrossAndTheLeaveIntoTheRecord) {
    Hourly h(employee(R"("hourly_rate": 10, "min_wage_class": "minor")"),
             R"({"hours_wk1": 42, "hours_wk2": 40, "sick_unit": "days", "sick_days": 1,
                 "vacation_unit": "days", "vacation_days": 2, "holiday_hours": 0})",
             "2025-06-06");
    // the two weeks before the pay date, whose days the minimum wage is read on
    h.in.run = row(R"({"id": 12, "pay_date": "2025-06-06", "period_start": "2025-05-18",
                       "period_end": "2025-05-31", "run_type": "regular"})");
    auto out = en::figure_line(h.in.args(), en::RoundArgs{});
    ASSERT_TRUE(out.line);
    const auto& l = out.line->line;
    EXPECT_EQ(l.rate, 10.0);
    EXPECT_EQ(l.reg_hours, 80.0);
    EXPECT_EQ(l.ot_hours, 2.0);
    EXPECT_EQ(l.reg_pay, 800.0);
    EXPECT_EQ(l.ot_pay, 30.0);
    EXPECT_EQ(l.sick_hours, 8.0);
    EXPECT_EQ(l.sick_pay, 99.84); // 8 x 12.48
    EXPECT_EQ(l.vac_hours, 16.0);
    EXPECT_EQ(l.vac_pay, 160.0);
    EXPECT_EQ(l.gross, 1089.84);
    const auto& d = out.line->detail;
    EXPECT_EQ(d["sick_calc"], "1 day × 8.00 hrs/day = 8.00 hrs × $12.48 (Michigan minimum wage) "
                              "= $99.84");
    EXPECT_EQ(d["sick_rate"], 12.48);
    EXPECT_EQ(d["sick_days_used"], 1.0);
    EXPECT_EQ(d["vac_calc"], "2 days × 8.00 hrs/day = 16.00 hrs × $10.00 = $160.00");
    EXPECT_EQ(d["vac_days_used"], 2.0);
    EXPECT_EQ(d["vac_day_hours"], 8.0);
    EXPECT_TRUE(d["typed_ot"].is_null());
    EXPECT_TRUE(d["vac_avg"].is_null());
    EXPECT_EQ(d["vac_unit"], "hours");
    // the gross step's own warning comes first, then the minimum-wage check; the leave steps
    // after them speak of the balances
    ASSERT_GE(d["warnings"].size(), 2u) << d["warnings"].dump();
    EXPECT_NE(d["warnings"][0].get<std::string>().find("not the $10.00 minor (85%) rate"),
              std::string::npos);
    // a minor without a birth date is owed the regular minimum for the hours worked too
    EXPECT_EQ(d["warnings"][1], "Minimum wage: $10.00 an hour is below the Michigan regular rate "
                                "$12.48 (minor rate needs a birthday showing under 18). Raise the "
                                "rate (MCL 408.934).");
}

} // namespace

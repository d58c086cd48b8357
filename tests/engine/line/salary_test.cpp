// The salaried pay steps of a line: the exempt salary with its notes and proration, and the
// non-exempt salary per workweek, figured through whole rounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/line/line.hpp"
#include "engine/line/salary.hpp"
#include "engine/rules/benefits_salary.hpp"
#include "fixture.hpp"

namespace en = tw::engine;
using json = nlohmann::ordered_json;

namespace {

// A payroll without an id (as the paycheck calculator's) looks nothing up in other pay groups.
const char* BIWEEKLY_RUN = R"({"pay_date": "2026-11-20", "period_start": "2026-10-31",
                               "period_end": "2026-11-13", "run_type": "regular"})";

// Splices the given fields after a fixed id and name. They come as bare JSON members without
// braces, and at least one must be given, because the text before them ends in a comma.
tw::db::Row employee(const std::string& fields) {
    return row(
        ("{\"id\": 7, \"first_name\": \"Ann\", \"last_name\": \"Lee\", " + fields + "}").c_str());
}

// Runs a whole round with default round arguments and moves the line out of the result. The result
// is dereferenced without a check, so inputs that are to be refused go to en::figure_line
// directly, as in the last test.
en::LineResult figure(LineInputs& in) {
    auto r = en::figure_line(in.args(), en::RoundArgs{});
    return std::move(*r.line);
}

// Returns a copy of the texts kept in the detail JSON, in their order there, so tests can index it
// as well as search it.
std::vector<std::string> warnings(const en::LineResult& r) {
    return r.detail["warnings"].get<std::vector<std::string>>();
}

// Compares the whole text, so a changed amount or word fails the test, while the place of the note
// in the list does not matter.
bool has_warning(const en::LineResult& r, const std::string& text) {
    for (const auto& w : warnings(r))
        if (w == text)
            return true;
    return false;
}

// The part of the full-salary note that follows the amount. Tests put the amount in front of it,
// such as $2,000.00 or $0.00.
const std::string FULL_NOTE_END = " is paid. Sick, vacation and holiday time are part of the "
                                  "salary (balances still go down); a holiday closure never "
                                  "reduces it.";

} // namespace

TEST(SalariedExemptPay, FullSalaryWithEveryHourRegular) {
    LineInputs in;
    in.run = row(BIWEEKLY_RUN);
    in.emp = employee(R"("pay_type": "salary_exempt", "salary_per_period": 2000,
                         "hourly_rate": 30)");
    in.inp = row(R"({"hours_wk1": 45, "hours_wk2": 0, "sick_hours": 8, "holiday_hours": 8,
                     "bonus": 100})");
    auto r = figure(in);
    EXPECT_EQ(r.line.reg_hours, 45.0);
    EXPECT_EQ(r.line.ot_hours, 0.0);
    EXPECT_EQ(r.line.reg_pay, 2000.0);
    // Sick and holiday hours lie within the salary. Paid apart, 8 hours at 30 would add 240.00 for
    // each of the two.
    EXPECT_EQ(r.line.sick_pay, 0.0);
    EXPECT_EQ(r.line.holiday_pay, 0.0);
    EXPECT_EQ(r.line.bonus, 100.0);
    EXPECT_EQ(r.line.gross, 2100.0);
    EXPECT_TRUE(has_warning(r, "Salaried exempt: the full salary of $2,000.00" + FULL_NOTE_END));
    EXPECT_FALSE(r.detail.contains("salary_prorate"));
}

// The period runs from Saturday 10/31 to Friday 11/13 and holds 10 weekdays. Hired on Wednesday
// 11/04, the employee is there for 3 in the first week and 5 in the second, so 2,000.00 x 8/10 =
// 1,600.00 is paid.
TEST(SalariedExemptPay, HiredMidPeriodPaysTheProratedSalary) {
    LineInputs in;
    in.run = row(BIWEEKLY_RUN);
    in.emp = employee(R"("pay_type": "salary_exempt", "salary_per_period": 2000,
                         "hire_date": "2026-11-04")");
    in.inp = row(R"({"hours_wk1": 24, "hours_wk2": 40})");
    auto r = figure(in);
    EXPECT_EQ(r.line.reg_pay, 1600.0);
    EXPECT_EQ(r.line.gross, 1600.0);
    EXPECT_TRUE(has_warning(
        r, "Salaried exempt: $1,600.00 of the $2,000.00 salary is paid, prorated for the part of "
           "the pay period worked (calculation below). Sick, vacation and holiday time are part "
           "of the salary (balances still go down); a holiday closure never reduces it."));
    EXPECT_EQ(r.detail["salary_prorate"]["prorated"], 1600.0);
    EXPECT_EQ(r.detail["salary_prorate"]["override"], false);
    EXPECT_EQ(r.detail["salary_calc"], "Salary prorated: 8 of 10 scheduled workdays (hired Wed "
                                       "11/04/2026) = $2,000.00 \u00d7 8/10 = $1,600.00.");

    // 'Pay full salary this time' pays the full salary with the full-salary note
    in.inp = row(R"({"hours_wk1": 24, "hours_wk2": 40, "salary_full_ok": 1})");
    // The hire date still falls inside the period, so the proration stays in the detail; its
    // override flag tells that the full salary was paid in spite of it.
    r = figure(in);
    EXPECT_EQ(r.line.reg_pay, 2000.0);
    EXPECT_EQ(r.detail["salary_prorate"]["override"], true);
    EXPECT_TRUE(has_warning(r, "Salaried exempt: the full salary of $2,000.00" + FULL_NOTE_END));

    // prorated to nothing (hired after the period) while a salary is set: no zero-salary warning
    in.emp = employee(R"("pay_type": "salary_exempt", "salary_per_period": 2000,
                         "hire_date": "2026-11-16")");
    in.inp = row(R"({"hours_wk1": 0})");
    r = figure(in);
    EXPECT_EQ(r.line.reg_pay, 0.0);
    // This warning is about the salary set for the employee, not the amount paid: 2,000.00 is set,
    // so a pay of 0 after proration does not raise it.
    EXPECT_FALSE(has_warning(r, "Salary per pay period is 0 - set it on the employee's page."));
}

// The hire date would prorate a regular payroll. On a bonus payroll the salary step pays nothing,
// so neither the proration nor its notes may show up, and gross is the 500.00 bonus.
TEST(SalariedExemptPay, BonusPayrollPaysTheBonusAloneWithoutNotes) {
    LineInputs in;
    in.run = row(R"({"pay_date": "2026-11-20", "period_start": "2026-10-31",
                     "period_end": "2026-11-13", "run_type": "bonus"})");
    in.emp = employee(R"("pay_type": "salary_exempt", "salary_per_period": 2000,
                         "hire_date": "2026-11-04")");
    in.inp = row(R"({"bonus": 500})");
    auto r = figure(in);
    EXPECT_EQ(r.line.reg_pay, 0.0);
    EXPECT_EQ(r.line.gross, 500.0);
    // no salary note; the federal step's own note on a bonus payroll is the only text
    for (const auto& w : warnings(r))
        EXPECT_EQ(w.rfind("Bonus / off-cycle payroll:", 0), 0u) << w;
    EXPECT_FALSE(r.detail.contains("salary_prorate"));
}

// Without a salary the line is still figured: the bonus is paid, and the full-salary note stating
// $0.00 stands beside the warning to set the salary.
TEST(SalariedExemptPay, MissingSalaryAndTheWeeklyFloor) {
    LineInputs in;
    in.run = row(BIWEEKLY_RUN);
    in.emp = employee(R"("pay_type": "salary_exempt", "salary_per_period": "")");
    in.inp = row(R"({"bonus": 50})");
    auto r = figure(in);
    EXPECT_EQ(r.line.gross, 50.0);
    EXPECT_TRUE(has_warning(r, "Salaried exempt: the full salary of $0.00" + FULL_NOTE_END));
    EXPECT_TRUE(has_warning(r, "Salary per pay period is 0 - set it on the employee's page."));

    // The weekly floor comes from the tax tables, so it is set here before the second round.
    in.tt.data["min_wage"] = json{{"exempt_salary_weekly", 684.0}};
    in.emp = employee(R"("pay_type": "salary_exempt", "salary_per_period": 1300)");
    // 1,300.00 biweekly is 650.00 a week, below 684.00. The 50.00 bonus is still in the input but
    // does not count toward the weekly figure.
    r = figure(in);
    EXPECT_TRUE(has_warning(r, "Salaried exempt: $650.00 a week is below the $684.00 a week "
                               "salary needed for the overtime exemption (29 CFR 541.600). Pay "
                               "overtime (choose Salary, non-exempt) or raise the salary."));
}

// The first week has 5 hours over the fixed 40. They earn straight time, 5 x 25.00 = 125.00, and a
// half-time premium, 5 x 12.50 = 62.50. With the salary and the 20.00 bonus, gross is 2,207.50.
TEST(SalariedNonexemptPay, FixedHoursWithOvertime) {
    LineInputs in;
    in.run = row(BIWEEKLY_RUN);
    // 2,000.00 biweekly is 1,000.00 a week: 25.00 an hour over 40 fixed hours
    in.emp = employee(R"("pay_type": "salary_nonexempt", "salary_per_period": 2000,
                         "salary_hours_week": 40)");
    in.inp = row(R"({"hours_wk1": 45, "hours_wk2": 40, "bonus": 20})");
    auto r = figure(in);
    EXPECT_EQ(r.line.rate, 25.0);
    EXPECT_EQ(r.line.reg_hours, 80.0);
    EXPECT_EQ(r.line.ot_hours, 5.0);
    // The straight time for the extra hours is part of regular pay, though the hours themselves
    // are counted as overtime hours. Overtime pay holds just the half-time premium, so the two add
    // up without paying an hour twice.
    EXPECT_EQ(r.line.reg_pay, 2125.0);
    EXPECT_EQ(r.line.ot_pay, 62.5);
    EXPECT_EQ(r.line.ot_premium, 62.5);
    EXPECT_EQ(r.line.gross, 2207.5);
    const auto w = warnings(r);
    // Stops the test here if a note is missing, since the lines below index the list. The summary
    // comes first and the workweeks follow it.
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(w[0], "Salaried non-exempt: salary $2,000.00 covers 40 hours a week (regular rate "
                    "$25.0000); extra straight time $125.00, overtime premium $62.50. Sick, "
                    "vacation and holiday hours are within the salary.");
    EXPECT_EQ(w[1], "Workweek of 2026-10-31: regular rate $1,000.00 / 40.00 hrs = $25.0000; 5.00 "
                    "hrs over the fixed hours = $125.00; 5.00 hrs over 40 x half = $62.50");
    // Compares the whole object, so an added or a dropped key fails as well as a wrong amount.
    EXPECT_EQ(r.detail["salary_nonexempt"],
              json::parse(R"({"salary": 2000.0, "extra_straight": 125.0, "ot_premium": 62.5,
                              "ot_hours": 5.0, "regular_rate": 25.0, "method": "fixed",
                              "fixed": 40.0})"));
}

TEST(SalariedNonexemptPay, ProratedSalaryCoversFewerHoursInAPartWeek) {
    LineInputs in;
    in.run = row(BIWEEKLY_RUN);
    in.emp = employee(R"("pay_type": "salary_nonexempt", "salary_per_period": 2000,
                         "hire_date": "2026-11-04")");
    in.inp = row(R"({"hours_wk1": 30, "hours_wk2": 40})");
    auto r = figure(in);
    // week 1 is 3 of 5 workdays employed: the salary covers 24 hours there
    EXPECT_EQ(r.detail["salary_nonexempt"]["salary"], 1600.0);
    // The salary covers 40 x 3/5 = 24 hours in week 1, so 30 - 24 = 6 hours are extra, at 25.00 an
    // hour. Week 2 has its full 40 covered and adds nothing.
    EXPECT_EQ(r.detail["salary_nonexempt"]["extra_straight"], 150.0);
    // There is no premium: it starts at 40 hours worked, not at the 24 covered, so gross is
    // 1,600.00 + 150.00.
    EXPECT_EQ(r.line.gross, 1750.0);
    const auto w = warnings(r);
    ASSERT_GE(w.size(), 2u);
    // The regular rate rests on the full weekly salary over 40 hours. The proration lowers the
    // hours covered, not the rate.
    EXPECT_NE(w[0].find("covers 40 hours a week, fewer in a week only partly paid (prorated) "
                        "(regular rate $25.0000)"),
              std::string::npos);
    EXPECT_EQ(w[1], "Workweek of 2026-10-31: regular rate $1,000.00 / 40.00 hrs = $25.0000; 6.00 "
                    "hrs over the 24 (prorated) hours = $150.00; 0.00 hrs over 40 x half = $0.00");

    // ticked to pay the full salary: no coverage, the full salary passed
    in.inp = row(R"({"hours_wk1": 30, "hours_wk2": 40, "salary_full_ok": 1})");
    r = figure(in);
    EXPECT_EQ(r.detail["salary_nonexempt"]["salary"], 2000.0);
    // With the full salary paid, week 1 covers 40 hours again, so its 30 hours leave nothing
    // extra.
    EXPECT_EQ(r.detail["salary_nonexempt"]["extra_straight"], 0.0);
    EXPECT_EQ(warnings(r)[0].find("fewer in a week"), std::string::npos);
}

// The weekly salary of 800.00 is spread over the hours worked: 800.00 / 50 = 16.00 an hour in week
// 1. The salary already pays the straight time, so the 10 hours over 40 earn half the rate, 10 x
// 8.00 = 80.00.
TEST(SalariedNonexemptPay, FluctuatingWorkweekEndsWithTheCaveat) {
    LineInputs in;
    in.run = row(BIWEEKLY_RUN);
    in.emp = employee(R"("pay_type": "salary_nonexempt", "salary_per_period": 1600,
                         "salary_method": "fww")");
    in.inp = row(R"({"hours_wk1": 50, "hours_wk2": 40})");
    auto r = figure(in);
    EXPECT_EQ(r.line.ot_premium, 80.0);
    EXPECT_EQ(r.line.gross, 1680.0);
    EXPECT_EQ(warnings(r)[0], std::string("Salaried non-exempt, fluctuating workweek: salary "
                                          "$1,600.00 ($800.00 a week) covers all hours; overtime "
                                          "premium $80.00. ") +
                                  tw::benefits::FWW_CAVEAT);
}

TEST(SalariedNonexemptPay, BonusPayrollAndOtherEmployees) {
    LineInputs in;
    in.run = row(R"({"pay_date": "2026-11-20", "period_start": "2026-10-31",
                     "period_end": "2026-11-13", "run_type": "bonus"})");
    in.emp = employee(R"("pay_type": "salary_nonexempt", "salary_per_period": 2000)");
    in.inp = row(R"({"hours_wk1": 50, "bonus": 300})");
    auto r = figure(in);
    EXPECT_EQ(r.line.gross, 300.0);
    EXPECT_EQ(r.line.reg_pay, 0.0);
    // no salary note; the federal step's own note on a bonus payroll is the only text
    for (const auto& w : warnings(r))
        EXPECT_EQ(w.rfind("Bonus / off-cycle payroll:", 0), 0u) << w;
    // A non-exempt employee keeps this entry on a bonus payroll, with a salary of 0, whereas the
    // exempt one gets no proration entry at all.
    EXPECT_EQ(r.detail["salary_nonexempt"]["salary"], 0.0);

    // an hourly employee keeps the gross the hourly step made
    in.run = row(BIWEEKLY_RUN);
    in.emp = employee(R"("pay_type": "hourly", "hourly_rate": 20)");
    r = figure(in);
    EXPECT_FALSE(r.detail.contains("salary_nonexempt"));
    EXPECT_FALSE(r.detail.contains("salary_prorate"));
}

// JSON has no literal for infinity, so the value comes in as text. Both kinds of salary must throw
// rather than carry it into the pay.
TEST(SalariedPay, ASalaryThatIsNoFiniteNumberIsRefused) {
    for (const char* pay_type : {"salary_exempt", "salary_nonexempt"}) {
        LineInputs in;
        in.run = row(BIWEEKLY_RUN);
        in.emp = employee(std::string("\"pay_type\": \"") + pay_type +
                          "\", \"salary_per_period\": \"inf\"");
        in.inp = row(R"({"hours_wk1": 40, "hours_wk2": 40})");
        EXPECT_ANY_THROW(en::figure_line(in.args(), en::RoundArgs{})) << pay_type;
    }
}

// The repayment a check takes of each overpayment: the 15% of the check's own gross shared by
// the overpayments without consent, the room above minimum wage and the net pay left, the
// consented amount, the court order that stops everything, and the notes that say why.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/corrections/repayment.hpp"

namespace c = tw::corrections;
using tw::db::Row;
using tw::db::Value;

namespace {

// A tax-table document whose Michigan minimum in force is `regular` an hour (`tipped` for the
// tipped class).
c::json minimum_wage(double regular, double tipped = 4.74) {
    // The single Michigan rate takes effect on 2026-01-01 and the tests plan checks dated
    // 2026-05-01, so the rate is in force for them. A check dated before the effective date would
    // have no Michigan entry here to use. Every test states its own regular rate so that the room
    // above minimum wage can be worked out by hand.
    return c::json{{"min_wage",
                    {{"federal", 7.25},
                     {"michigan", c::json::array({{{"effective", "2026-01-01"},
                                                   {"regular", regular},
                                                   {"tipped", tipped}}})}}}};
}

// The wage class picks which Michigan rate the check is held to: "regular" unless a case asks for
// "tipped". The birth and hire dates are left empty, so no case here turns on the employee's age
// or length of service.
Row employee(const std::string& min_wage_class = "regular") {
    auto names = std::make_shared<std::vector<std::string>>(
        std::vector<std::string>{"id", "min_wage_class", "birth_date", "hire_date"});
    // Values pair with the column names above by position, so a column added to one list must be
    // added to the other at the same place.
    return Row(names, {Value{std::int64_t{7}}, Value{min_wage_class}, Value{""}, Value{""}});
}

// Builds one overpayment as the plan sees it. A limit is the amount a check the employee consented
// to; with none, the overpayment falls under the 15%. An amount of 0 means nothing has been repaid
// yet, so the original amount is set to the balance: entry(1, "check #1001", 100) is an
// overpayment of 100.00 with 100.00 still owed.
c::OverpaymentEntry entry(std::int64_t id, const std::string& ref, double balance,
                          std::optional<double> limit = std::nullopt, double amount = 0,
                          double premium = 0) {
    c::OverpaymentEntry e;
    e.op.id = id;
    e.op.amount = amount != 0 ? amount : balance;
    e.op.ot_premium = premium;
    e.ref = ref;
    e.balance = balance;
    e.limit = limit;
    return e;
}

// Correction pay is taken out of the gross before the 15% is figured, which is why the limit is
// 120.00 and not 150.00. The first entry uses 100.00 of it and is cleared, so 20.00 is left for
// the second, whose balance falls from 500.00 to 480.00. The room of 400.00 and the net pay of
// 550.00 are both well above what is taken, so neither decides anything here.
TEST(Repayment, TheFifteenPercentIsSharedAndTheOldestOverpaymentGoesFirst) {
    c::CheckFigures check;
    check.gross = 1000;
    check.corr_pay = 200; // earned 800.00, 15% 120.00
    check.reg_hours = 40; // at 10.00: room above minimum wage 400.00
    check.net = 600;
    check.reimburse = 50; // net pay left 550.00
    c::Carried corr;
    corr.overpayments = {entry(1, "check #1001", 100), entry(2, "check #1002", 500)};
    const auto plan = c::plan_recovery(minimum_wage(10.00), employee(), "2026-05-01", check, corr);
    // The size is asserted, not just expected, because the lines below index the plan and must not
    // run on a shorter one.
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].why, "balance");
    EXPECT_DOUBLE_EQ(plan[0].amount, 100.00);
    EXPECT_DOUBLE_EQ(plan[0].balance_left, 0.00);
    EXPECT_EQ(plan[1].why, "pct");
    EXPECT_DOUBLE_EQ(plan[1].amount, 20.00);
    EXPECT_DOUBLE_EQ(plan[1].balance_left, 480.00);
    ASSERT_EQ(corr.notes.size(), 1u); // a whole balance taken needs no note
    EXPECT_EQ(corr.notes[0],
              "Overpayment (check #1002): $20.00 taken on this check, limited to 15% of this "
              "check's gross pay ($120.00); $480.00 is carried forward to the next payroll.");
}

// What is taken from an entry is the smallest of three figures: its balance, its own limit (what
// is left of the 15%, or the consented amount in its place) and the room. The room is itself the
// lower of the pay above minimum wage and the net pay left. Each case sets the figures so that one
// of them clearly decides, and the reason and the note must name that one.
TEST(Repayment, EachLimitAndItsNote) {
    struct Case {
        const char* name;
        c::CheckFigures check;
        double regular;
        std::string wage_class;
        std::vector<c::OverpaymentEntry> entries;
        // Amounts and reasons run in step with the plan, which holds only the entries something is
        // taken from. Notes can outnumber them: an entry limited to 0.00 is missing from the plan
        // but still writes its note. They can also be fewer, as when a balance is taken whole.
        std::vector<double> amounts;
        std::vector<std::string> whys;
        std::vector<std::string> notes;
    };
    // Correction pay, reimbursement, tips and sick pay keep their defaults here, so a case that
    // needs one of them sets it on the returned figures.
    auto figures = [](double gross, double reg, double ot, double net) {
        c::CheckFigures f;
        f.gross = gross;
        f.reg_hours = reg;
        f.ot_hours = ot;
        f.net = net;
        return f;
    };
    // Five overtime hours count as 7.5, which makes 47.5 hours to cover at the minimum. The 15% is
    // still taken of the full 1,000.00, sick pay included, so it comes to 150.00.
    c::CheckFigures overtime = figures(1000, 40, 5, 700);
    overtime.sick_pay = 50; // not pay for hours worked
    c::CheckFigures garnished = figures(1000, 40, 0, 700);
    garnished.garnished = true;
    // With no hours on the check, the hours to cover come from the pay periods: 2,080 a year over
    // 26 is 80, and 80 x 12.48 = 998.40. That leaves 2,000.00 - 998.40 = 1,001.60 of room, below
    // both the net pay of 1,500.00 and the consent of 1,500.00.
    c::CheckFigures salaried = figures(2000, 0, 0, 1500);
    salaried.pay_type = "salary_exempt";
    salaried.periods = 26;
    // At 40 hours the minimum is 499.20 and the room 1,500.80, just above the consent of 1,500.00.
    // The net pay is raised to 1,600.00 because at 1,500.00 it would tie with the consent and the
    // case would no longer show which limit decides.
    c::CheckFigures salaried_weekly = salaried;
    salaried_weekly.periods = 0; // 52: tested against 40 hours
    salaried_weekly.net = 1600;
    // Of the 500.00 gross, 500 - 200 - 10 = 290.00 is pay for the 30 hours. Held to the regular
    // 12.48 they would need 374.40 and leave no room at all, so the case also proves that the
    // tipped rate is the one used. The 15% is of the whole 500.00.
    c::CheckFigures tipped = figures(500, 30, 0, 400);
    tipped.tips_cash = 200;
    tipped.tip_topup = 10;
    const std::vector<Case> cases = {
        {"overtime weighs one and a half in the minimum-wage test",
         overtime,
         12.48,
         "regular",
         {entry(1, "check #9", 500)},
         {150.00},
         {"pct"},
         {"Overpayment (check #9): $150.00 taken on this check, limited to 15% of this check's "
          "gross pay ($150.00); $350.00 is carried forward to the next payroll."}},
        // 950 - 12.48 x 47.5 = 357.20 of room, above the 150.00 of the 15%.
        {"a court order stops every repayment, with one note",
         garnished,
         10.00,
         "regular",
         {entry(1, "check #9", 50), entry(2, "check #10", 60)},
         {},
         {},
         {"Overpayment repayment not taken on this check: it has a court order (garnishment), "
          "and the repayment must come after it. Record a cash repayment, or ask your "
          "accountant."}},
        {"salaried exempt with no hours, biweekly: 80 hours",
         salaried,
         12.48,
         "regular",
         {entry(1, "check #9", 2000, 1500.0)},
         {1001.60},
         {"room"},
         {"Overpayment (check #9): $1,001.60 taken on this check, limited to the pay above "
          "minimum wage for the hours worked and the net pay left after the other deductions "
          "($1,001.60); $998.40 is carried forward to the next payroll."}},
        {"salaried exempt with no pay periods: 40 hours",
         salaried_weekly,
         12.48,
         "regular",
         {entry(1, "check #9", 2000, 1500.0)},
         {1500.00},
         {"consent"},
         {"Overpayment (check #9): $1,500.00 taken on this check, limited to the $1,500.00 a "
          "check the employee consented to; $500.00 is carried forward to the next payroll."}},
        // Tips and the top-up are not pay for hours worked; the tipped cash rate is required.
        {"tipped",
         tipped,
         12.48,
         "tipped",
         {entry(1, "check #9", 100)},
         {75.00},
         {"pct"},
         {"Overpayment (check #9): $75.00 taken on this check, limited to 15% of this check's "
          "gross pay ($75.00); $25.00 is carried forward to the next payroll."}},
        // 290 - 4.74 x 30 = 147.80 of room.
        {"pay below the minimum for the hours: nothing taken",
         figures(300, 40, 0, 250),
         10.00,
         "regular",
         {entry(1, "check #9", 100)},
         {},
         {},
         {"Overpayment (check #9): $0.00 taken on this check, limited to the pay above minimum "
          "wage for the hours worked and the net pay left after the other deductions ($0.00); "
          "$100.00 is carried forward to the next payroll."}},
        // 76.5 hours at 13.73 is 1,050.345: the check keeps 1,050.35, so the room is
        // 1,500.00 - 1,050.35 = 449.65, not the 449.66 that would leave 1,050.34. The consent
        // of 1,000.00 a check stands in for the 15%.
        {"the minimum for the hours is kept to the cent above it",
         figures(1500, 76.5, 0, 1400),
         13.73,
         "regular",
         {entry(1, "check #9", 2000, 1000.0)},
         {449.65},
         {"room"},
         {"Overpayment (check #9): $449.65 taken on this check, limited to the pay above minimum "
          "wage for the hours worked and the net pay left after the other deductions ($449.65); "
          "$1,550.35 is carried forward to the next payroll."}},
        // A signed consent stands in for the 15% of its own overpayment, even above it, and
        // leaves the 15% whole for the overpayments without one: 300.00 consented on a check of
        // 1,000.00 gross is taken beside the 150.00 of an older overpayment without consent.
        {"a consent above the 15% replaces it for its own overpayment",
         figures(1000, 40, 0, 900),
         10.00, // room 1,000.00 - 400.00 = 600.00
         "regular",
         {entry(1, "check #9", 500), entry(2, "check #10", 800, 300.0)},
         {150.00, 300.00},
         {"pct", "consent"},
         {"Overpayment (check #9): $150.00 taken on this check, limited to 15% of this check's "
          "gross pay ($150.00); $350.00 is carried forward to the next payroll.",
          "Overpayment (check #10): $300.00 taken on this check, limited to the $300.00 a check "
          "the employee consented to; $500.00 is carried forward to the next payroll."}},
        {"a balance equal to a limit is taken as the balance, with no note",
         figures(1000, 40, 0, 600),
         12.50, // room 1000 - 500 = 500.00, 15% 150.00
         "regular",
         {entry(1, "check #9", 150)},
         {150.00},
         {"balance"},
         {}},
        {"a consented amount doesn't use the 15%",
         figures(1000, 40, 0, 700),
         10.00,
         "regular",
         {entry(1, "check #9", 500), entry(2, "check #10", 300, 50.0)},
         {150.00, 50.00},
         {"pct", "consent"},
         {"Overpayment (check #9): $150.00 taken on this check, limited to 15% of this check's "
          "gross pay ($150.00); $350.00 is carried forward to the next payroll.",
          "Overpayment (check #10): $50.00 taken on this check, limited to the $50.00 a check "
          "the employee consented to; $250.00 is carried forward to the next payroll."}},
        {"under half a cent is not taken, and the note is still written",
         figures(1000, 40, 0, 700),
         10.00,
         "regular",
         {entry(1, "check #9", 5, 0.004)},
         {},
         {},
         {"Overpayment (check #9): $0.00 taken on this check, limited to the $0.00 a check the "
          "employee consented to; $5.00 is carried forward to the next payroll."}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Planning adds its notes to this object, so each case starts with a new one; a shared one
        // would carry the notes of earlier cases into the comparison below.
        c::Carried corr;
        corr.overpayments = k.entries;
        const auto plan = c::plan_recovery(minimum_wage(k.regular), employee(k.wage_class),
                                           "2026-05-01", k.check, corr);
        ASSERT_EQ(plan.size(), k.amounts.size());
        for (std::size_t i = 0; i < plan.size(); ++i) {
            EXPECT_DOUBLE_EQ(plan[i].amount, k.amounts[i]);
            EXPECT_EQ(plan[i].why, k.whys[i]);
        }
        // The whole list is compared, so an extra note fails the case as surely as a missing or
        // reordered one.
        EXPECT_EQ(corr.notes, k.notes);
    }
}

// The overtime premium comes back in proportion to the original overpayment: 45.00 of 300.00 is
// 15%, and 15% of the 30.00 premium is 4.50. The room, 300.00 - 20 x 10.00 = 100.00, and the net
// pay of 250.00 stay above the 45.00.
TEST(Repayment, TheOvertimePremiumShareFollowsTheAmountTaken) {
    c::CheckFigures check;
    check.gross = 300;
    check.reg_hours = 20;
    check.net = 250;
    c::Carried corr;
    corr.overpayments = {entry(1, "check #9", 300, std::nullopt, 300, 30)};
    const auto plan = c::plan_recovery(minimum_wage(10.00), employee(), "2026-05-01", check, corr);
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_DOUBLE_EQ(plan[0].amount, 45.00); // 15% of 300
    EXPECT_DOUBLE_EQ(plan[0].premium_share, 4.50);
}

} // namespace

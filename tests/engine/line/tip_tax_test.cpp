// The tax on cash tips the check can't cover: income tax held back, then social security and
// Medicare left uncollected; and on a later check, the held-back tax withheld oldest first.
#include <gtest/gtest.h>

#include "balances_db.hpp"
#include "engine/line/tip_tax.hpp"
#include "engine/rules/tip_tax.hpp"
#include "fixture.hpp"

namespace en = tw::engine;
using json = nlohmann::ordered_json;

namespace {

// Checks the tax on cash tips at three levels: the hold-back on one check, the later withholding
// of what was held back, and the same path through stored payroll rows. The first tests fill a
// LineState by hand, run the step through own_tip_tax and read the lowered taxes, the held and
// uncollected amounts and the exact warning text. The middle tests use a FakeOwed in place of the
// database, so the split of a check's remaining room can be followed to the cent. The last tests
// write finished, draft and void payrolls and ask tip_tax_owed what is still open. The LineState
// has to be complete before the step runs, because own_tip_tax passes only default line inputs.
void own_tip_tax(en::LineState& st) {
    LineInputs in;
    en::total_taxes_and_tip_tax(in.args(), en::RoundArgs{}, st);
}

// Cash tips count in gross but are already in the employee's hands, so only gross minus cash can
// pay taxes and deductions: 300.00 with 250.00 of cash tips leaves 50.00.
en::LineState tipped(const std::string& pay_date, double gross, double cash) {
    en::LineState st;
    st.pay_date = pay_date;
    st.gross = gross;
    st.tips_cash = cash;
    // FICA wages equal gross unless a test lowers them to imitate a pre-tax deduction or exempt
    // family work.
    st.fica_subj = gross;
    // Starts as an empty object, so finding total_withheld in it afterwards shows that the step
    // changed the federal tax.
    st.ws = json::object();
    return st;
}

TEST(TipTax, NoCashTipsLeavesTheTaxes) {
    auto st = tipped("2026-03-06", 500.00, 0.0);
    st.tips_charged = 40.00;
    st.fit = 30.00;
    st.ss = 31.00;
    st.med = 7.25;
    st.total_ded = 480.00; // more than the pay: still no tip rule without cash tips
    own_tip_tax(st);
    // The taxes are still summed when the tip rule does not apply: 30.00 + 31.00 + 7.25.
    EXPECT_EQ(st.total_taxes, 68.25);
    EXPECT_EQ(st.fit, 30.00);
    EXPECT_EQ(st.uncoll_ss, 0.0);
    EXPECT_EQ(st.tip_fit.held, 0.0);
    EXPECT_TRUE(st.warnings.empty());
    EXPECT_FALSE(st.ws.contains("total_withheld"));
}

TEST(TipTax, CheckThatCoversItsTaxesIsLeftAlone) {
    // 400.00 of this pay is not cash tips, far more than the 61.00 of taxes, so nothing may be
    // lowered.
    auto st = tipped("2026-03-06", 500.00, 100.00);
    st.fit = 30.00;
    st.ss = 31.00;
    own_tip_tax(st);
    EXPECT_EQ(st.fit, 30.00);
    EXPECT_FALSE(st.ws.contains("total_withheld"));
}

TEST(TipTax, FederalHeldBackWithinTheTipsShare) {
    // gross 300 of which 250 cash tips, taxes 70: 20 short
    auto st = tipped("2026-03-06", 300.00, 250.00);
    st.fit = 24.00;
    st.ss = 18.60;
    st.med = 4.35;
    st.mi = 12.00;
    st.city = 11.05;
    own_tip_tax(st);
    // Only 50.00 is left to pay the 70.00. The tips' share of the federal tax is 24.00 x 250 / 300
    // = 20.00, exactly the shortage, so Michigan tax stays whole.
    EXPECT_EQ(st.fit, 4.00);
    EXPECT_EQ(st.tip_fit.held, 20.00);
    EXPECT_EQ(st.tip_mi.held, 0.0);
    EXPECT_EQ(st.mi, 12.00);
    EXPECT_EQ(st.total_taxes, 50.00);
    // The worksheet figure has to follow the lowered federal tax, not the 24.00 first computed.
    EXPECT_EQ(st.ws["total_withheld"], 4.00);
    EXPECT_EQ(st.warnings,
              (std::vector<std::string>{
                  "Tips: the check is too small to cover the tax on the cash tips. Income tax on "
                  "the tips was lowered by $20.00 (federal $20.00). The federal $20.00 is taken "
                  "from the next paychecks in 2026 that have room (shown on the stub as Income "
                  "tax on tips from 03/06 check); what isn't withheld by December 31 isn't "
                  "collected, and the employee pays it with their tax return. Social security "
                  "and Medicare on the tips were withheld in full."}));
}

TEST(TipTax, HeldBackThenUncollectedMessage) {
    // all pay is tips: every tax is the tips' own
    auto st = tipped("2025-03-14", 100.00, 100.00);
    // Nothing but cash tips means no money for 19.84 of taxes. Income tax gives way first, 12.34 +
    // 3.00 = 15.34, and only the remaining 4.50 becomes uncollected social security.
    st.fit = 12.34;
    st.mi = 3.00;
    st.ss = 4.50;
    own_tip_tax(st);
    EXPECT_EQ(st.tip_fit.held, 12.34);
    EXPECT_EQ(st.tip_mi.held, 3.00);
    EXPECT_EQ(st.uncoll_ss, 4.50);
    EXPECT_EQ(st.ss, 0.0);
    EXPECT_EQ(st.total_taxes, 0.0);
    EXPECT_EQ(st.warnings,
              (std::vector<std::string>{
                  "Tips: the check is too small to cover the tax on the cash tips. Income tax on "
                  "the tips was lowered by $15.34 (federal $12.34, Michigan $3.00). The federal "
                  "$12.34 and the Michigan $3.00 are taken from the next paychecks in 2025 that "
                  "have room (shown on the stub as Income tax on tips / Michigan tax on tips from "
                  "03/14 check); what isn't withheld by December 31 isn't collected, and the "
                  "employee pays it with their tax return. Not collected: social security $4.50 "
                  "(W-2 box 12 code A). Form 941 line 9 subtracts this, and the employee pays it "
                  "with their tax return."}));
}

TEST(TipTax, WithoutIncomeTaxOnlyFicaIsLeftUncollected) {
    auto st = tipped("2026-03-06", 200.00, 200.00);
    st.ss = 12.40;
    st.med = 2.90;
    // The deductions alone exceed the zero left after cash tips. With no income tax to hold back,
    // the shortage goes straight to social security and Medicare.
    st.total_ded = 190.00;
    own_tip_tax(st);
    EXPECT_EQ(st.uncoll_ss, 12.40);
    EXPECT_EQ(st.uncoll_med, 2.90);
    // A fatal check, because indexing an empty vector on the next line would be undefined.
    ASSERT_EQ(st.warnings.size(), 1u);
    EXPECT_EQ(st.warnings[0],
              "Tips: the check is too small to cover the tax on the cash tips. Not collected: "
              "social security $12.40 (W-2 box 12 code A), Medicare $2.90 (W-2 box 12 code B). "
              "Form 941 line 9 subtracts this, and the employee pays it with their tax return.");
}

TEST(TipTax, FamilyEmploymentWithoutFicaWagesCutsNoFica) {
    auto st = tipped("2026-03-06", 200.00, 200.00);
    // Without FICA wages there is no FICA to leave uncollected, so even 250.00 of deductions
    // against no available money gives neither an amount nor a warning.
    st.fica_subj = 0.0;
    st.ss = 0.0;
    st.total_ded = 250.00;
    own_tip_tax(st);
    EXPECT_EQ(st.uncoll_ss, 0.0);
    EXPECT_TRUE(st.warnings.empty());
}

TEST(TipTax, UncollectedFicaNeverMoreThanTheTaxItself) {
    // a pre-tax cafeteria deduction leaves 200.00 of FICA wages under 250.00 of tips
    auto st = tipped("2026-03-06", 300.00, 250.00);
    st.fica_subj = 200.00;
    // At 6.2% the tips alone would give 250.00 x 0.062 = 15.50, but only 12.40 was charged on the
    // 200.00 of FICA wages. Cutting by 15.50 would leave social security at -3.10.
    st.ss = 12.40;
    st.med = 2.90;
    // 50.00 of available money against 100.00 of deductions and 15.30 of taxes is short by 65.30,
    // so the cut is limited by the taxes and not by the shortage.
    st.total_ded = 100.00;
    own_tip_tax(st);
    EXPECT_EQ(st.uncoll_ss, 12.40);
    EXPECT_EQ(st.ss, 0.0);
    EXPECT_EQ(st.uncoll_med, 2.90);
    EXPECT_EQ(st.med, 0.0);
}

// --- tax held back on earlier checks ---

en::TipOwed owed(std::int64_t run, const char* date, double left) {
    // The held amount and the amount left are the same, as for a check from which nothing has been
    // taken yet.
    return en::TipOwed{run, date, left, left};
}

// Stands in for the database and records each question. The lookup captures this object by
// pointer, so the FakeOwed must outlive it.
struct FakeOwed {
    std::vector<en::TipOwed> fit, mi, city;
    std::vector<std::string> asked;
    en::TipOwedLookup lookup() {
        return [this](const std::string& kind, const std::string& c) {
            // Recorded before the answer, so a test can prove both the order of the lookups and
            // that one was never made.
            asked.push_back(kind + ":" + c);
            return kind == "fit" ? fit : kind == "mi" ? mi : city;
        };
    }
};

// Builds a check with exactly the given room after its own taxes and deductions. A negative room
// means that it is already overdrawn.
en::LineState with_room(double room) {
    en::LineState st;
    st.pay_date = "2026-04-10";
    st.gross = 1000.00;
    st.fit = 50.00;
    st.mi = 20.00;
    st.total_taxes = 70.00;
    // Gross minus taxes is 930.00, so a room of 10.00 needs deductions of 920.00, and a room of
    // -4.00 needs 934.00.
    st.total_ded = 930.00 - room;
    st.emp = row(R"({"id": 7})");
    st.ws = json{{"total_withheld", 50.00}};
    return st;
}

TEST(EarlierTipTax, RoomServesFederalBeforeMichigan) {
    FakeOwed f;
    f.fit = {owed(3, "2026-03-13", 8.00)};
    f.mi = {owed(3, "2026-03-13", 5.00)};
    auto st = with_room(10.00);
    en::earlier_tip_tax_from(f.lookup(), st);
    // Federal takes its full 8.00 out of the 10.00, Michigan gets the last 2.00, and 3.00 of its
    // 5.00 stays owed.
    EXPECT_EQ(st.tip_fit.carried, 8.00);
    EXPECT_EQ(st.tip_mi.carried, 2.00);
    EXPECT_EQ(st.fit, 58.00);
    EXPECT_EQ(st.mi, 22.00);
    EXPECT_EQ(st.total_taxes, 80.00);
    EXPECT_EQ(st.ws["total_withheld"], 58.00);
    // A federal entry carries no kind, while a Michigan entry is marked "mi".
    EXPECT_EQ(st.tip_carry, json::parse(R"([
        {"run_id": 3, "pay_date": "2026-03-13", "amount": 8.0},
        {"run_id": 3, "pay_date": "2026-03-13", "amount": 2.0, "kind": "mi"}])"));
    EXPECT_EQ(st.warnings,
              (std::vector<std::string>{
                  "Income tax on tips held back on earlier checks: $8.00 from the 03/13 check "
                  "withheld.",
                  "Michigan income tax on tips held back on earlier checks: $2.00 from the 03/13 "
                  "check withheld. $3.00 is still to withhold from later checks in 2026."}));
    EXPECT_EQ(f.asked, (std::vector<std::string>{"fit:", "mi:"})); // no city, no city lookup
}

TEST(EarlierTipTax, OldestCheckFirstAndTheRestStaysOwed) {
    FakeOwed f;
    f.fit = {owed(3, "2026-03-14", 12.40), owed(5, "2026-03-28", 7.10)};
    auto st = with_room(15.50);
    en::earlier_tip_tax_from(f.lookup(), st);
    // 12.40 clears the older check and the last 3.10 goes to the newer one, leaving 7.10 - 3.10 =
    // 4.00 owed.
    EXPECT_EQ(st.tip_fit.carried, 15.50);
    EXPECT_EQ(st.warnings,
              (std::vector<std::string>{
                  "Income tax on tips held back on earlier checks: $12.40 from the 03/14 check "
                  "withheld; $3.10 from the 03/28 check withheld. $4.00 is still to withhold "
                  "from later checks in 2026."}));

    FakeOwed two;
    // Equal debts tell oldest first from an even split: 7.00 of room must give 6.00 and 1.00, not
    // 3.50 each.
    two.fit = {owed(3, "2026-03-14", 6.00), owed(5, "2026-03-28", 6.00)};
    auto seven = with_room(7.00);
    en::earlier_tip_tax_from(two.lookup(), seven);
    ASSERT_EQ(seven.tip_carry.size(), 2u);
    EXPECT_EQ(seven.tip_carry[0]["amount"], 6.00);
    EXPECT_EQ(seven.tip_carry[1]["amount"], 1.00);
}

TEST(EarlierTipTax, NoRoomWithholdsNothingAndSaysSo) {
    FakeOwed f;
    f.fit = {owed(3, "2026-03-14", 8.00)};
    f.city = {owed(3, "2026-03-14", 1.25)};
    // Negative room has to count as none. Taken literally, it would lower the federal tax by 4.00
    // instead of leaving it at 50.00.
    auto st = with_room(-4.00);
    st.city_name = "Detroit";
    en::earlier_tip_tax_from(f.lookup(), st);
    EXPECT_TRUE(st.tip_carry.empty());
    EXPECT_EQ(st.fit, 50.00);
    EXPECT_EQ(st.ws["total_withheld"], 50.00);
    EXPECT_EQ(st.warnings,
              (std::vector<std::string>{
                  "Income tax on tips held back on earlier checks: nothing withheld (this check "
                  "has no room after its own taxes and deductions). $8.00 is still to withhold "
                  "from later checks in 2026.",
                  "City income tax on tips held back on earlier checks: nothing withheld (this "
                  "check has no room after its own taxes and deductions). $1.25 is still to "
                  "withhold from later checks in 2026."}));
    EXPECT_EQ(f.asked.back(), "city:Detroit");
}

TEST(EarlierTipTax, ExemptEmployeesAreNotAskedAndNothingOwedSaysNothing) {
    FakeOwed f;
    f.fit = {owed(3, "2026-03-14", 8.00)};
    auto st = with_room(100.00);
    // With both exemptions set and no city name, no kind of tax is left to look up, so the 8.00
    // owed goes unseen despite the 100.00 of room.
    st.emp = row(R"({"id": 7, "fit_exempt": 1, "mi_exempt": 1})");
    en::earlier_tip_tax_from(f.lookup(), st);
    EXPECT_TRUE(f.asked.empty());
    EXPECT_EQ(st.fit, 50.00);
    EXPECT_EQ(st.total_taxes, 70.00); // the step ends before the totals
    EXPECT_TRUE(st.warnings.empty());
}

// Held on one finished payroll, taken on the next: the database side.
class TipTaxCarried : public tw::testing::BalancesDb {};

TEST_F(TipTaxCarried, HeldOnOnePayrollTakenOnTheNext) {
    company(1);
    employee(7, 1);
    // the check of 03/06 holds back 20.00 of federal tax on its tips
    auto held = tipped("2026-03-06", 300.00, 250.00);
    held.fit = 24.00;
    held.ss = 18.60;
    held.med = 4.35;
    held.mi = 12.00;
    held.city = 11.05;
    own_tip_tax(held);
    // The row below is typed by hand, not saved from this state, so this check ties its
    // tip_fit_held of 20 to what the step really computes.
    ASSERT_EQ(held.tip_fit.held, 20.00);
    const I first = run(1, "2026-03-06");
    line(first, 7, "gross = 300, tip_fit_held = 20");
    const I draft = run(1, "2026-03-20", "draft");

    LineInputs in;
    in.emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee"})");
    in.run = row(("{\"id\": " + std::to_string(draft) + ", \"pay_date\": \"2026-03-20\"}").c_str());
    tw::engine::LineArgs args{conn_,   in.company,    in.emp,           in.inp,  in.run, in.tt,
                              in.sick, in.deductions, in.bank_accounts, nullptr, false};
    auto next = with_room(100.00);
    // with_room dates its check 2026-04-10, so the date is moved to match the draft payroll being
    // computed.
    next.pay_date = "2026-03-20";
    en::earlier_tip_tax(args, en::RoundArgs{}, next);
    EXPECT_EQ(next.tip_fit.carried, 20.00);
    EXPECT_EQ(next.fit, 70.00);
    EXPECT_EQ(next.warnings, (std::vector<std::string>{
                                 "Income tax on tips held back on earlier checks: $20.00 from "
                                 "the 03/06 check withheld."}));

    // once that check is finished, nothing is owed any more; a draft never counts
    line(run(1, "2026-03-20"), 7, "gross = 400, tip_fit_carried = 20");
    EXPECT_TRUE(en::tip_tax_owed(conn_, 7, "2026-04-03", std::nullopt).empty());
    EXPECT_TRUE(en::tip_tax_owed(conn_, 7, "2027-01-08", std::nullopt).empty());
}

TEST_F(TipTaxCarried, OwedSetAgainstTheOldestFirst) {
    company(1);
    employee(7, 1);
    line(run(1, "2026-03-13"), 7, "tip_fit_held = 30");
    line(run(1, "2026-04-10"), 7, "tip_fit_held = 20");
    // The 35 taken clears the 30 of March and then 5 of April's 20, which leaves 15.00 on the
    // April check alone.
    line(run(1, "2026-05-08"), 7, "tip_fit_carried = 35");
    // A void payroll must not add to the debt. If it counted, its 99 would be left as an
    // additional March entry.
    line(run(1, "2026-03-13", "void"), 7, "tip_fit_held = 99");
    const auto owed_now = en::tip_tax_owed(conn_, 7, "2026-06-05", std::nullopt);
    ASSERT_EQ(owed_now.size(), 1u);
    EXPECT_EQ(owed_now[0].pay_date, "2026-04-10");
    EXPECT_EQ(owed_now[0].held, 20.00);
    EXPECT_EQ(owed_now[0].left, 15.00);
    // Without a kind the lookup reads the federal columns. Social security is never carried to a
    // later check, so asking for it is a programming error and throws.
    EXPECT_THROW(en::tip_tax_owed(conn_, 7, "2026-06-05", std::nullopt, "ss"), std::logic_error);
}

} // namespace

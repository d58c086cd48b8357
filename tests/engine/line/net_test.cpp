// After-tax deductions as far as the pay allows, the time bank, net pay; a negative net pay
// blocks the line before expenses paid back or the bank's payout are added.
#include <gtest/gtest.h>

#include "balances_db.hpp"
#include "core/rounding.hpp"
#include "engine/line/extra_withholding.hpp"
#include "engine/line/garnish.hpp"
#include "engine/line/net.hpp"
#include "engine/line/tip_tax.hpp"
#include "engine/rules/family.hpp"
#include "engine/rules/reimburse.hpp"
#include "engine/rules/timebank.hpp"
#include "fixture.hpp"
#include "taxes/tables/table_extras.hpp"

namespace en = tw::engine;
namespace tb = tw::timebank;
using json = nlohmann::ordered_json;

namespace {

// Stands for an employee without a time bank, and is the default lookup of deduct().
std::optional<tb::ForLine> no_bank(double) {
    return std::nullopt;
}

// A line as it stands once taxes and orders are done. Taxes are worked back from the money left:
// 60.00 left of 1,000.00 gives 940.00 of taxes, so gross less taxes agrees with st.left. A test
// that changes the gross has to change the taxes too.
en::LineState after_orders(double left) {
    en::LineState st;
    st.gross = 1000.00;
    st.base_gross = 1000.00;
    st.total_taxes = 1000.00 - left;
    st.left = left;
    // The order matters: tests below read posttax at index 2 and a newly added type at index 3.
    st.by_type = {{"pretax_401k", 0.0}, {"pretax_125", 0.0}, {"posttax", 0.0}};
    return st;
}

// The time bank comes in as a function, so a test can see the room it is offered and choose its
// answer without any database rows.
void deduct(en::LineState& st, const en::TimeBankLookup& bank = no_bank) {
    LineInputs in;
    en::after_tax_deductions_with(bank, in.args(), st);
}

TEST(AfterTax, TakenAsFarAsThePayAllowsAndTheRestSkipped) {
    auto st = after_orders(60.00);
    st.post_list = {row(R"({"name": "Loan", "type": "posttax", "amount": 100})"),
                    row(R"({"name": "Dues", "type": "posttax", "amount": 25})")};
    // Starts at -1 so that the 0.0 expected later proves the lookup was called, and called with no
    // room left.
    double room_given = -1;
    deduct(st, [&](double room) {
        room_given = room;
        return std::optional<tb::ForLine>();
    });
    // The loan takes the 60.00 there is and leaves 40.00 untaken, the dues find nothing and leave
    // 25.00: 65.00 together.
    EXPECT_EQ(st.skipped, 65.00);
    EXPECT_EQ(room_given, 0.0);
    // A deduction that got nothing still has its entry, with amount 0.0 beside the 25.0 wanted.
    // The list order decides who is paid first.
    EXPECT_EQ(st.ded_lines, json::parse(R"([
        {"name": "Loan", "type": "posttax", "amount": 60.0, "wanted": 100.0},
        {"name": "Dues", "type": "posttax", "amount": 0.0, "wanted": 25.0}])"));
    EXPECT_EQ(st.warnings,
              (std::vector<std::string>{
                  "After-tax deduction 'Loan': only $60.00 of $100.00 taken - not enough net pay "
                  "left after taxes. $40.00 was skipped (not owed back automatically).",
                  "After-tax deduction 'Dues': only $0.00 of $25.00 taken - not enough net pay "
                  "left after taxes. $25.00 was skipped (not owed back automatically)."}));
    EXPECT_EQ(st.total_ded, 60.00);
    EXPECT_EQ(st.net, 0.0);
}

TEST(AfterTax, BookingPercentAndLimits) {
    LineInputs in;
    // A copy, so filling it leaves the table in the inputs as it was. It has to outlive the
    // deductions step, because st.dtypes points into it.
    json table = in.tt.data;
    tw::table_extras::fill(table);
    const auto company = row(R"({"id": 1, "ret_limit_stop": 1})");
    auto st = after_orders(500.00);
    st.gross = 975.00; // a repayment of 25.00 came off; the percent is of 1,000.00
    st.total_taxes = 475.00;
    st.post_list = {row(R"({"name": "Charity", "type": "charity", "amount": 10})"),
                    row(R"({"name": "Roth", "type": "roth_401k", "percent": 5})")};
    // 30.00 of this year's elective deferral limit is left
    st.lim.emplace(
        in.conn, company, in.emp, table, "2026-03-06", 12,
        [&](tw::db::Connection&, std::int64_t, std::string_view, std::optional<std::int64_t>,
            const std::vector<std::string>&) {
            // Stands in for the year's totals. The amount already deferred is set to the table's
            // own limit less 30.00, so the room is 30.00 whatever the limit is, and the test
            // needn't change with it.
            tw::engine::YtdTotals t;
            t.set("ded_401k",
                  tw::rounding::r2(table["retirement_limits"]["elective_deferral"].get<double>() -
                                   30.00));
            return t;
        });
    st.dtypes = &table["deduction_types"];
    deduct(st);
    EXPECT_EQ(st.ded_lines[1]["wanted"], 30.00); // the limit, not 50.00
    EXPECT_EQ(st.ded_lines[1]["amount"], 30.00);
    EXPECT_EQ(st.ded_lines[0]["type"], "charity");
    // The entry keeps its own type, charity, but its 10.00 is booked under posttax. Roth has a
    // total of its own, added after the three the state began with.
    EXPECT_EQ(st.by_type[2], (std::pair<std::string, double>{"posttax", 10.00}));
    EXPECT_EQ(st.by_type[3], (std::pair<std::string, double>{"roth_401k", 30.00}));
    EXPECT_EQ(st.skipped, 0.0); // what the limit stopped is not skipped for lack of pay
    ASSERT_EQ(st.lim->notes().size(), 1u);
    // The limit's note is the sole warning: there were 500.00 left for 40.00 of deductions, so
    // none fell short for lack of pay.
    EXPECT_EQ(st.warnings, st.lim->notes());
    EXPECT_EQ(st.net, 460.00); // 975 - 475 - 40
}

TEST(AfterTax, APercentOfTheGrossIsItsExactHalfCentRoundedUp) {
    // 15% of 1,024.10 is 153.615 exactly, 153.61499… in binary: 153.62 is taken
    auto st = after_orders(500.00);
    // Both gross figures are set to the same sum, and taxes of 524.10 keep the 500.00 left true.
    st.gross = st.base_gross = 1024.10;
    st.total_taxes = 524.10;
    st.post_list = {row(R"({"name": "Gift", "type": "posttax", "percent": 15})")};
    deduct(st);
    EXPECT_EQ(st.ded_lines[0]["amount"], 153.62);
    EXPECT_EQ(st.net, 346.38); // 1,024.10 - 524.10 - 153.62
}

TEST(AfterTax, TimeBankTakesWhatIsLeftAndItsTextsFollow) {
    auto st = after_orders(100.00);
    deduct(st, [](double room) {
        tb::ForLine f;
        // The room is 100.00, so the bank takes the full 40.00 and net is 1,000.00 - 900.00 -
        // 40.00 = 60.00.
        f.bank.in = std::min(room, 40.00);
        f.bank.why = "The employee took the whole time bank.";
        f.warnings = {"Time bank: only 2 of the 4 hours asked for are in the bank."};
        return std::optional<tb::ForLine>(f);
    });
    // Amount and wanted are the same for a time bank deposit, since the lookup has already fitted
    // it to the room.
    EXPECT_EQ(st.ded_lines.back(), (json{{"name", "Time bank (after tax)"},
                                         {"type", "time_bank"},
                                         {"amount", 40.0},
                                         {"wanted", 40.0}}));
    EXPECT_EQ(st.total_ded, 40.00);
    EXPECT_EQ(st.net, 60.00);
    // The lookup's warnings come first and the reason for the payout after them.
    EXPECT_EQ(st.warnings,
              (std::vector<std::string>{"Time bank: only 2 of the 4 hours asked for are in the "
                                        "bank.",
                                        "The employee took the whole time bank."}));
    ASSERT_TRUE(st.tbank);

    // A bank with 80.00 in it but no deposit on this check must add neither a deduction entry nor
    // a total by type.
    auto nothing_in = after_orders(100.00);
    deduct(nothing_in, [](double) {
        tb::ForLine f;
        f.bank.before = 80.00;
        return std::optional<tb::ForLine>(f);
    });
    EXPECT_TRUE(nothing_in.ded_lines.empty());
    EXPECT_EQ(nothing_in.by_type.size(), 3u);
}

// Runs just the closing step on a net set by hand. The defaults are a regular payroll and an empty
// input row, so a test names what it changes.
void close_net(en::LineState& st, const char* inp = "{}", const char* run = R"({"id": 12,
              "run_type": "regular", "period_end": "2026-02-28"})") {
    LineInputs in;
    st.inp = row(inp);
    in.run = row(run);
    en::negative_net_and_reimbursements(in.args(), en::RoundArgs{}, st);
}

TEST(NegativeNet, ShortCheckBlocksEvenWithAReimbursement) {
    en::LineState st;
    st.net = -12.34;
    close_net(st, R"({"reimb_other": 20})");
    // Nothing of the check's own lowers it (once it named a 401(k), a cafeteria deduction and
    // extra withholding the check hasn't).
    EXPECT_EQ(st.blocks, (std::vector<std::string>{
                             "Net pay would be -$12.34: the taxes are more than the pay. Check "
                             "this employee's pay and W-4 before finishing."}));
    EXPECT_EQ(st.net, 7.66);

    en::LineState zero;
    // Zero is the boundary and doesn't block. With no miles or other expenses typed there is also
    // no reimbursement record, not one filled with zeros.
    close_net(zero);
    EXPECT_TRUE(zero.blocks.empty());
    EXPECT_FALSE(zero.reimb);
}

TEST(NegativeNet, ReimbursementAndBankPayoutAdded) {
    en::LineState st;
    st.net = 0.0;
    st.tbank = en::TimeBank{};
    st.tbank->out = 80.00;
    close_net(st, R"({"reimb_miles": 3, "reimb_other": 10})");
    ASSERT_TRUE(st.reimb);
    EXPECT_EQ(st.reimb->mileage, 2.18); // 3 x 0.725, half up
    // 2.18 of mileage + 10.00 of other expenses + 80.00 out of the time bank, on a net of 0.00.
    EXPECT_EQ(st.net, 92.18);
    EXPECT_TRUE(st.warnings.empty());

    en::LineState bonus;
    // A bonus payroll passes over the typed expenses, so net stays at 0.00.
    close_net(bonus, R"({"reimb_other": 10})", R"({"run_type": "bonus"})");
    EXPECT_FALSE(bonus.reimb);
    EXPECT_EQ(bonus.net, 0.0);
}

// Pre-tax deductions taken out of cash tips the employee already holds leave the check short:
// the line is blocked, never paid below zero.
TEST(NegativeNet, PretaxOutOfCashTipsBlocksTheLine) {
    LineInputs in;
    en::LineState st;
    st.emp = in.emp;
    st.pay_date = "2026-03-06";
    st.gross = 300.00;
    // Of the 300.00 gross, 250.00 is cash already in the employee's hands, so the check itself has
    // 50.00 to give. Health takes 100.00 before tax, which leaves 200.00 subject to FICA: 6.2% is
    // 12.40 and 1.45% is 2.90.
    st.base_gross = 300.00;
    st.tips_cash = 250.00;
    st.fica_subj = 200.00;
    st.ss = 12.40;
    st.med = 2.90;
    st.by_type = {{"pretax_401k", 0.0}, {"pretax_125", 100.00}, {"posttax", 0.0}};
    st.pretax_taken = {en::PretaxTaken{0, "pretax_125", "Health", 100.00, 0.0}};
    auto args = in.args();
    en::RoundArgs round;
    round.may_cut = true;
    // From here the steps run in order on one state: extra withholding, total taxes, tip tax from
    // earlier checks, orders, after-tax deductions, then the closing step. They read what the
    // earlier ones left in st, so they can't be swapped freely.
    en::extra_withholding(args, round, st);
    en::total_taxes_and_tip_tax(args, round, st);
    // No tip tax is owed from earlier checks, so this step adds nothing to the figures.
    en::earlier_tip_tax_from(
        [](const std::string&, const std::string&) { return std::vector<en::TipOwed>{}; }, st);
    en::GarnishServices none;
    // Both services answer with nothing: no active orders and an empty result. The shortfall
    // therefore comes from the Health deduction alone.
    none.active_orders = [] { return tw::db::Rows{}; };
    none.compute = [](const tw::garnish::CheckFigures&) { return tw::garnish::Result{}; };
    en::garnishments_with(none, args, round, st);
    ASSERT_FALSE(st.more);
    deduct(st);
    en::negative_net_and_reimbursements(args, round, st);
    EXPECT_EQ(st.total_taxes, 0.0); // the FICA on the tips went uncollected
    // 300.00 - 250.00 of cash tips - 100.00 of Health - 0.00 of taxes = -50.00.
    EXPECT_EQ(st.net, -50.00);
    EXPECT_EQ(st.blocks, (std::vector<std::string>{
                             "Net pay would be -$50.00: the taxes and pre-tax deductions are "
                             "more than the pay besides the $250.00 of cash tips the employee "
                             "already holds. Lower the Health deduction for this employee "
                             "before finishing."}));
}

// A check whose taxes and deductions are more than its pay names only what it has that lowers
// them, on a payroll and in the paycheck calculator alike (the calculator has nothing to finish).
TEST(NegativeNet, TheSentenceNamesOnlyWhatTheCheckHas) {
    struct Case {
        const char* what;
        en::ShortCheck check;
        const char* want;
    };
    // Builds a case from the same shortfall of 234.45 and changes just what the case is about, so
    // a difference in the sentence comes from that one change.
    const auto with = [](auto&& change) {
        en::ShortCheck c;
        c.net = -234.45;
        change(c);
        return c;
    };
    // Other income, pre-tax deductions and extra withholding are things to lower and share one
    // list, joined by commas and a last "or". The Step 2 box is something to clear, so it gets its
    // own verb. The advice to check the pay and W-4 appears when there is nothing to name. Cash
    // tips change the first sentence, not the advice.
    const Case cases[] = {
        {"nothing of its own", with([](en::ShortCheck&) {}),
         "Net pay would be -$234.45: the taxes are more than the pay. Check this employee's pay "
         "and W-4 before finishing."},
        {"other income", with([](en::ShortCheck& c) { c.step4a = 72000; }),
         "Net pay would be -$234.45: the taxes are more than the pay. Lower the W-4's Step 4(a) "
         "other income ($72,000.00) for this employee before finishing."},
        {"in the calculator", with([](en::ShortCheck& c) {
             c.step4a = 72000;
             // Off a payroll, the closing words "before finishing" are dropped and the rest stays.
             c.payroll = false;
         }),
         "Net pay would be -$234.45: the taxes are more than the pay. Lower the W-4's Step 4(a) "
         "other income ($72,000.00) for this employee."},
        {"one pre-tax deduction", with([](en::ShortCheck& c) { c.pretax = {"401(k)"}; }),
         "Net pay would be -$234.45: the taxes and pre-tax deductions are more than the pay. "
         "Lower the 401(k) deduction for this employee before finishing."},
        {"two pre-tax deductions and extra withholding", with([](en::ShortCheck& c) {
             c.pretax = {"401(k)", "Health insurance (Section 125)"};
             c.extra = true;
         }),
         "Net pay would be -$234.45: the taxes and pre-tax deductions are more than the pay. "
         "Lower the 401(k) deduction, the Health insurance (Section 125) deduction or the extra "
         "withholding for this employee before finishing."},
        {"the Step 2 box", with([](en::ShortCheck& c) { c.step2 = true; }),
         "Net pay would be -$234.45: the taxes are more than the pay. Clear the W-4's Step 2 box "
         "for this employee before finishing."},
        {"a deduction and the Step 2 box", with([](en::ShortCheck& c) {
             c.pretax = {"HSA"};
             c.step2 = true;
             c.payroll = false;
         }),
         "Net pay would be -$234.45: the taxes and pre-tax deductions are more than the pay. "
         "Lower the HSA deduction, or clear the W-4's Step 2 box for this employee."},
        {"cash tips", with([](en::ShortCheck& c) { c.tips_cash = 80; }),
         "Net pay would be -$234.45: the taxes are more than the pay besides the $80.00 of cash "
         "tips the employee already holds. Check this employee's pay and W-4 before finishing."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(en::short_check_sentence(c.check), c.want) << c.what;

    // What the check has, read from the line: the pre-tax deductions it takes, the W-4's
    // other income and Step 2 box only while income tax is withheld, the extras it took.
    LineInputs in;
    in.emp = row(R"({"id": 7, "first_name": "Ann", "step4a": 72000, "step2": 1})");
    en::LineState st;
    st.emp = in.emp;
    st.net = -234.45;
    st.fit = 280.62;
    // The 401(k) took 20.00 and Dental took 0.00, so just the 401(k) may be named: lowering a
    // deduction that took nothing wouldn't help the check.
    st.pretax_taken = {en::PretaxTaken{0, "pretax_401k", "401(k)", 20.00, 0.0},
                       en::PretaxTaken{1, "pretax_125", "Dental", 0.0, 15.00}};
    // args(true) reads as the calculator and plain args() as a payroll, which is what the payroll
    // flag below shows.
    const en::ShortCheck read = en::short_check(in.args(true), st);
    EXPECT_EQ(read.pretax, std::vector<std::string>{"401(k)"});
    EXPECT_EQ(read.step4a, 72000);
    EXPECT_TRUE(read.step2);
    EXPECT_FALSE(read.extra);
    EXPECT_FALSE(read.payroll);
    // With no income tax withheld, the W-4's other income and Step 2 box can't be what makes the
    // check short, so both are left out although the employee's row still has them. The flat 5
    // counts as extra withholding.
    st.fit = 0;
    st.fit_flat = 5;
    const en::ShortCheck untaxed = en::short_check(in.args(), st);
    EXPECT_EQ(untaxed.step4a, 0);
    EXPECT_FALSE(untaxed.step2);
    EXPECT_TRUE(untaxed.extra);
    EXPECT_TRUE(untaxed.payroll);
}

// --- the time bank and expenses of one paycheck ---

TEST(TimeBankLine, DepositCutToTheRoomAndWholeBankOnTheFinalCheck) {
    auto company = row(R"({"feature_time_bank": 1})");
    // The consent is dated on the pay date itself, which is early enough; one day later, as tried
    // at the end of this test, saves nothing.
    auto emp = row(R"({"id": 7, "first_name": "Ann", "hourly_rate": 20, "tb_mode": "hours",
                       "tb_per_check": 4, "tb_consent_date": "2026-03-06"})");
    auto run = row(R"({"id": 12, "pay_date": "2026-03-06", "period_start": "2026-02-15",
                       "period_end": "2026-02-28"})");
    auto inp = row("{}");
    // 4 hours × $20 = $80.00 is wanted but the room is $50.00, so $50.00 goes in, worth 50 ÷ 20 =
    // 2.5 hours.
    auto part = tb::for_line_from({}, company, emp, run, inp, 50.00);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->bank.in, 50.00);
    EXPECT_EQ(part->bank.in_hours, 2.5);
    EXPECT_EQ(part->warnings, (std::vector<std::string>{
                                  "Time bank: only $50.00 of $80.00 put in - not enough net pay "
                                  "left after taxes and deductions."}));

    // The last day, February 20, falls inside the pay period, which makes this the final check.
    // The balance goes out whole and the 4 hours per check are no longer put in, although there is
    // 500.00 of room.
    auto leaving = row(R"({"id": 7, "hourly_rate": 20, "tb_mode": "hours", "tb_per_check": 4,
                           "term_date": "2026-02-20"})");
    auto last = tb::for_line_from({160.00, 8.0, {}}, company, leaving, run, inp, 500.00);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->bank.in, 0.0);
    EXPECT_EQ(last->bank.out, 160.00);
    EXPECT_EQ(last->bank.why, "The whole time bank is paid out on the final paycheck.");
    EXPECT_EQ(last->bank.after, 0.0);

    auto december = row(R"({"id": 13, "pay_date": "2026-12-18", "period_start": "2026-12-06",
                            "period_end": "2026-12-19"})");
    const auto biweekly = row(R"({"feature_time_bank": 1, "pay_frequency": "biweekly"})");
    // Two weeks after December 18 is January 1, so no biweekly check is left in the year.
    EXPECT_TRUE(tb::last_check_of_year(biweekly, december));
    EXPECT_FALSE(tb::last_check_of_year(company, december)); // weekly: 12/25 still to come
    // The same employee who saves on an ordinary check saves nothing here: the payout of the whole
    // bank takes the place of the deposit.
    auto year_end = tb::for_line_from({160.00, 8.0, {}}, biweekly, emp, december, inp, 500.00);
    EXPECT_EQ(year_end->bank.in, 0.0);
    EXPECT_EQ(year_end->bank.out, 160.00);
    EXPECT_EQ(year_end->bank.why,
              "The whole time bank is paid out on the last paycheck of the year.");

    // A bonus payroll leaves the bank alone even with a balance in it: there is no result at all,
    // not a result of zeros.
    EXPECT_FALSE(tb::for_line_from({160.00, 8.0, {}}, company, emp, row(R"({"run_type": "bonus"})"),
                                   inp, 500.00));
    // With the company's time bank off and nothing saved, there is likewise no result.
    EXPECT_FALSE(tb::for_line_from({}, row("{}"), emp, run, inp, 500.00));
    // consent signed after the pay date: nothing is saved yet
    auto later = row(R"({"id": 7, "hourly_rate": 20, "tb_mode": "hours", "tb_per_check": 4,
                         "tb_consent_date": "2026-03-07"})");
    EXPECT_FALSE(tb::for_line_from({}, company, later, run, inp, 500.00));
}

TEST(TimeBankLine, HoursTakenAtTheRateTheyWentInAt) {
    tb::Balance b;
    // A layer holds its date, dollars, hourly rate and hours, oldest first: 5 hours at $20 and 2
    // hours at $30. The totals are set by hand below and must agree with the layers.
    b.layers = {{"2026-01-09", 100.00, 20.00, 5.0}, {"2026-02-06", 60.00, 30.00, 2.0}};
    b.amount = 160.00;
    b.hours = 7.0;
    // The first 5 hours come out at $20 and the sixth at $30: 100.00 + 30.00 = 130.00. An average
    // rate would give about 137.14.
    EXPECT_EQ(tb::dollars_for_hours(b.layers, 6.0), (std::pair<double, double>{130.00, 6.0}));
    // The company row is empty, so money already saved can be taken out even with the time bank
    // off. The room is 0.0, which limits deposits and not payouts.
    auto take = tb::for_line_from(b, row("{}"), row(R"({"id": 7})"),
                                  row(R"({"pay_date": "2026-03-06", "period_start": "2026-02-15",
                                          "period_end": "2026-02-28"})"),
                                  row(R"({"tb_take_hours": 8, "tb_take_amount": 10})"), 0.0);
    ASSERT_TRUE(take);
    // The hours are served first: 8 are asked for, the 7 there are give the whole 160.00, and the
    // $10.00 asked for in dollars then finds an empty bank. Both shortfalls get a warning.
    EXPECT_EQ(take->bank.out, 160.00);
    EXPECT_EQ(take->bank.out_hours, 7.0);
    EXPECT_EQ(take->warnings,
              (std::vector<std::string>{
                  "Time bank: only 7 of the 8 hours asked for are in the bank.",
                  "Time bank: only $0.00 of the $10.00 asked for is in the bank."}));
    EXPECT_EQ(take->bank.after, 0.0);
}

class TimeBankDb : public tw::testing::BalancesDb {};

TEST_F(TimeBankDb, PayoutsComeOutOfTheOldestDeposits) {
    company(1);
    employee(7, 1);
    line(run(1, "2026-01-09"), 7, "tb_in = 100, tb_in_rate = 20, tb_in_hours = 5");
    line(run(1, "2026-02-06"), 7, "tb_in = 60, tb_in_rate = 30, tb_in_hours = 2");
    line(run(1, "2026-02-20"), 7, "tb_out = 50");
    // Still a draft, so its payout must not count. If it did, it would use up the 110.00 that is
    // left and the balance would be 0.
    line(run(1, "2026-02-27", "draft"), 7, "tb_out = 110");
    const auto b = tb::balance(conn_, 7, "2026-03-06", std::nullopt);
    // 160.00 put in less 50.00 paid out. The 50.00 comes off the January deposit, leaving 50.00 ÷
    // 20 = 2.5 hours there, and February's 2 hours at $30 are untouched: 4.5 hours.
    EXPECT_EQ(b.amount, 110.00);
    EXPECT_EQ(b.hours, 4.5);
    // Stops the test here if a layer is gone, before the first one is read.
    ASSERT_EQ(b.layers.size(), 2u);
    EXPECT_EQ(b.layers[0].amount, 50.00);
    EXPECT_EQ(b.layers[0].hours, 2.5);
}

TEST(Reimbursement, RatesLimitsAndNote) {
    // The rate is picked by date and not by year alone, since it changes in the middle of 2026. A
    // date in 2023 still gets a rate, but with the flag false.
    EXPECT_EQ(tw::reimburse::irs_rate("2026-06-30"), (std::pair<double, bool>{0.725, true}));
    EXPECT_EQ(tw::reimburse::irs_rate("2026-07-01"), (std::pair<double, bool>{0.76, true}));
    EXPECT_EQ(tw::reimburse::irs_rate("2023-12-31"), (std::pair<double, bool>{0.67, false}));
    // The text is in cents a mile and drops a decimal that isn't needed: 70, not 70.0.
    EXPECT_EQ(tw::reimburse::cents(0.725), "72.5");
    EXPECT_EQ(tw::reimburse::cents(0.7), "70");
    auto r = tw::reimburse::for_line(row("{}"), row(R"({"period_end": "2027-01-08"})"),
                                     row(R"({"reimb_miles": 25000, "reimb_other": -5,
                                             "reimb_note": "  site visits  "})"));
    ASSERT_TRUE(r);
    // 25,000 miles are held to 20,000, and 20,000 × 0.76 = 15,200.00. The negative expense counts
    // as 0 and doesn't lower the mileage, and the note loses its outer spaces.
    EXPECT_EQ(r->miles, 20000.0);
    EXPECT_EQ(r->mileage, 15200.00);
    EXPECT_EQ(r->other, 0.0);
    EXPECT_EQ(r->what, "site visits");
    // A year without a rate of its own is still paid, at the latest known one, and the note tells
    // the user so.
    EXPECT_EQ(r->note, "The IRS mileage rate for 2027 isn't in this version of Tallyworth, so 76 "
                       "cents a mile (the latest it has) was used. Type the new rate in Company "
                       "Setup (Mileage rate) if it changed.");
    // 9 miles at 72.5 cents is 6.525 exactly, 6.52499… in binary: 6.53
    r = tw::reimburse::for_line(row("{}"), row(R"({"period_end": "2026-06-30"})"),
                                row(R"({"reimb_miles": 9})"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->mileage, 6.53);
}

// The company's own rate is paid up to the IRS rate of the period's year; a year the program
// doesn't know keeps it whole (that is how a new IRS rate gets typed in).
TEST(Reimbursement, CompanyRateHeldToTheIrsRate) {
    // An empty note means the company's rate was used as typed or none was set. A rate of 0 or
    // below counts as not set and gives the IRS rate, without a note. For 2027 the 0.80 is kept
    // although it is above the latest known 0.76, because there is no IRS rate of that year to
    // hold it to.
    struct Case {
        const char* company;
        const char* period_end;
        double rate, mileage; // for 10 miles
        const char* note;
    } cases[] = {
        {R"({"mileage_rate": 0.70})", "2026-03-01", 0.70, 7.00, ""},
        {R"({"mileage_rate": 0.5})", "2026-03-01", 0.5, 5.00, ""},
        {R"({"mileage_rate": 0.725})", "2026-03-01", 0.725, 7.25, ""},
        // 10 x 0.725 = 7.25: the 0.76 set for the second half of 2026 is too much in March
        {R"({"mileage_rate": 0.76})", "2026-03-01", 0.725, 7.25,
         "The company's mileage rate of 76 cents a mile is above the IRS rate for 2026 (72.5 "
         "cents), so 72.5 cents a mile was used."},
        {R"({"mileage_rate": 0.76})", "2026-07-01", 0.76, 7.60, ""},
        {R"({"mileage_rate": 0.80})", "2027-01-08", 0.80, 8.00, ""},
        {R"({"mileage_rate": 0})", "2026-03-01", 0.725, 7.25, ""},
        {R"({"mileage_rate": -1})", "2026-07-02", 0.76, 7.60, ""},
    };
    for (const auto& c : cases) {
        auto r = tw::reimburse::for_line(
            row(c.company),
            row((std::string(R"({"period_end": ")") + c.period_end + "\"}").c_str()),
            row(R"({"reimb_miles": 10})"));
        ASSERT_TRUE(r) << c.company;
        // The rate is checked apart from the mileage, so a rate that was cut but happened to give
        // the same dollars would still show.
        EXPECT_EQ(r->rate, c.rate) << c.company << c.period_end;
        EXPECT_EQ(r->mileage, c.mileage) << c.company << c.period_end;
        EXPECT_EQ(r->note, c.note) << c.company << c.period_end;
    }
    // 3 x 0.725 = 2.175, half up to 2.18
    auto three = tw::reimburse::for_line(row("{}"), row(R"({"period_end": "2026-06-30"})"),
                                         row(R"({"reimb_miles": 3, "reimb_other": 12.5})"));
    EXPECT_EQ(three->mileage, 2.18);
    // The mileage is rounded first and the other expenses are added after: 2.18 + 12.50.
    EXPECT_EQ(three->total, 14.68);
    EXPECT_FALSE(tw::reimburse::for_line(row("{}"), row(R"({"run_type": "bonus",
        "period_end": "2026-06-30"})"),
                                         row(R"({"reimb_miles": 3})")));
}

TEST(ReciprocalState, TypedStatesReadAsTheirCode) {
    // Case, outer spaces and trailing dots, even two of them, don't matter, but the name has to be
    // whole: "Ind." gives nothing. MI is a real state code and still gives an empty result, so a
    // code that isn't among the known ones isn't passed through.
    const std::pair<const char*, const char*> cases[] = {
        {"oh", "OH"}, {" Ohio. ", "OH"}, {"OHIO", "OH"}, {"in", "IN"},     {"Wisconsin", "WI"},
        {"MI", ""},   {"Ind.", ""},      {"", ""},       {"Ohio..", "OH"},
    };
    for (const auto& [typed, code] : cases)
        EXPECT_EQ(tw::family::reciprocal_state(typed), code) << typed;
    // The way back from code to name follows the same list, with an empty name for a code that
    // isn't on it.
    EXPECT_EQ(tw::family::reciprocal_state_name("KY"), "Kentucky");
    EXPECT_EQ(tw::family::reciprocal_state_name("MI"), "");
}

} // namespace

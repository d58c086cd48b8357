// The corrections list page's to-do lists: which correction stands in which list on a given
// day, newest first, the 30-day deadline window at both ends, and refunds owed until a payroll
// carries them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "engine/corrections/records.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/correct.hpp"
#include "engine/run/correction_lists.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/overpay_actions.hpp"
#include "finished_check_fixture.hpp"

namespace en = tw::engine;
namespace c = tw::corrections;
using tw::dates::parse_date;

namespace {

class CorrectionLists : public FinishedCheck {
protected:
    std::int64_t corrected(double worked, std::optional<double> sick = std::nullopt) {
        return en::save_correction(conn_, company_row(), line,
                                   {worked, std::nullopt, sick, std::nullopt, std::nullopt},
                                   "Typed wrong", true, parse_date("2026-03-09"), std::nullopt,
                                   day_worked())
            .id;
    }
    c::Overpayment op_of(std::int64_t correction) { return *c::overpayment_for(conn_, correction); }
    static std::vector<std::int64_t> ids(const std::vector<c::Record>& list) {
        std::vector<std::int64_t> out;
        for (const auto& r : list)
            out.push_back(r.correction.id);
        return out;
    }
    using Ids = std::vector<std::int64_t>;
};

TEST_F(CorrectionLists, ACompanyWithoutCorrectionsHasSevenEmptyLists) {
    const auto l = c::lists(conn_, company_row(), parse_date("2026-03-10"));
    for (const auto* list :
         {&l.waiting, &l.notice, &l.repaying, &l.disputed, &l.deadline, &l.refunds, &l.all})
        EXPECT_TRUE(list->empty());
}

TEST_F(CorrectionLists, EachCorrectionStandsWhereItsStageSays) {
    const auto hours = corrected(72.0, 8.0); // no money
    const auto over = corrected(71.0);       // 20.00 overpaid
    const auto gone = corrected(70.0);       // cancelled before anything was taken
    en::cancel_correction(conn_, company_row(), gone, parse_date("2026-03-10"));
    auto l = c::lists(conn_, company_row(), parse_date("2026-03-10"));
    EXPECT_EQ(ids(l.all), (Ids{gone, over, hours}));
    EXPECT_EQ(l.all[0].where, "Cancelled");
    EXPECT_EQ(l.all[0].where_kind, "cancelled");
    EXPECT_EQ(l.all[2].name, "Pat Lee");
    EXPECT_EQ(l.all[2].where, "Waiting for the next payroll");
    EXPECT_FALSE(l.all[2].op);
    EXPECT_EQ(l.all[2].text, c::correction_text(*c::correction(conn_, hours)));
    ASSERT_TRUE(l.all[1].state);
    EXPECT_EQ(l.all[1].state->stage, "notice");
    EXPECT_EQ(ids(l.waiting), (Ids{over, hours}));
    EXPECT_EQ(ids(l.notice), (Ids{over}));
    EXPECT_TRUE(l.repaying.empty());

    // Disputed: out of the notice list, in the disputed one; never repaying while disputed.
    c::mark_disputed(conn_, company_row(), op_of(over), parse_date("2026-03-10"));
    l = c::lists(conn_, company_row(), parse_date("2026-03-10"));
    EXPECT_TRUE(l.notice.empty());
    EXPECT_EQ(ids(l.disputed), (Ids{over}));
    c::decide(conn_, company_row(), op_of(over), "stands", "Clock", parse_date("2026-03-11"));
    exec("UPDATE overpayments SET notice_method='hand', notice_given='2026-03-09', "
         "notice_received='2026-03-09' WHERE id=?",
         {op_of(over).id});
    l = c::lists(conn_, company_row(), parse_date("2026-03-20"));
    EXPECT_TRUE(l.disputed.empty());
    EXPECT_EQ(ids(l.repaying), (Ids{over}));
    EXPECT_EQ(l.repaying[0].state->stage, "waiting");
}

// The deadline is September 6, 2026: listed from August 7 to September 6, both ends included.
// Past it without a consent, the overpayment is being repaid (stage "consent"), not coming due.
TEST_F(CorrectionLists, DeadlinesWithinThirtyDays) {
    const auto over = corrected(71.0);
    ASSERT_EQ(op_of(over).deadline, "2026-09-06");
    exec("UPDATE overpayments SET notice_method='hand', notice_given='2026-03-09', "
         "notice_received='2026-03-09' WHERE id=?",
         {op_of(over).id});
    const struct {
        const char* day;
        bool due;
        bool repaying;
    } cases[] = {
        {"2026-08-06", false, true},
        {"2026-08-07", true, true},
        {"2026-09-06", true, true},
        {"2026-09-07", false, true},
    };
    for (const auto& k : cases) {
        const auto l = c::lists(conn_, company_row(), parse_date(k.day));
        EXPECT_EQ(ids(l.deadline), k.due ? Ids{over} : Ids{}) << k.day;
        EXPECT_EQ(ids(l.repaying), k.repaying ? Ids{over} : Ids{}) << k.day;
    }
    EXPECT_EQ(c::lists(conn_, company_row(), parse_date("2026-09-07")).repaying[0].state->stage,
              "consent");
    // Disputed near it: in both; forgiven: in neither.
    c::mark_disputed(conn_, company_row(), op_of(over), parse_date("2026-08-20"));
    auto l = c::lists(conn_, company_row(), parse_date("2026-08-20"));
    EXPECT_EQ(ids(l.disputed), Ids{over});
    EXPECT_EQ(ids(l.deadline), Ids{over});
    c::decide(conn_, company_row(), op_of(over), "forgive", "", parse_date("2026-08-21"));
    l = c::lists(conn_, company_row(), parse_date("2026-08-21"));
    EXPECT_TRUE(l.deadline.empty());
    EXPECT_TRUE(l.disputed.empty());
    EXPECT_TRUE(l.repaying.empty());
}

// 40.00 deducted, then the employee was right: a refund is owed until a payroll carries it,
// draft or finished, and is owed again when that draft is deleted.
TEST_F(CorrectionLists, RefundsOwedUntilAPayrollCarriesThem) {
    const auto over = corrected(70.0); // 200.00 overpaid
    const auto op = op_of(over);
    exec("UPDATE overpayments SET notice_method='hand', notice_given='2026-03-09', "
         "notice_received='2026-03-09' WHERE id=?",
         {op.id});
    // Consented to 40.00 a check: the April 3 payroll takes 40.00.
    c::record_consent(conn_, company_row(), op, "2026-03-09", "40");
    exec("UPDATE overpayments SET clerical=0 WHERE id=?", {op.id});
    const auto taken = payroll(
        co,
        {{"period_start", "2026-03-15"}, {"period_end", "2026-03-28"}, {"pay_date", "2026-04-03"}});
    input(taken, emp);
    en::compute_run(conn_, taken);
    ASSERT_DOUBLE_EQ(
        conn_.query_one("SELECT overpay_recovery FROM pay_lines WHERE run_id=?", {taken})
            ->real("overpay_recovery"),
        40.00);
    en::finalize_run(conn_, taken, true);
    c::decide(conn_, company_row(), op, "cancel", "", parse_date("2026-04-06"));
    auto l = c::lists(conn_, company_row(), parse_date("2026-04-06"));
    EXPECT_EQ(ids(l.refunds), Ids{over});
    EXPECT_DOUBLE_EQ(l.refunds[0].state->refund_owed, 40.00);
    EXPECT_TRUE(l.repaying.empty());

    const auto next = payroll(
        co,
        {{"period_start", "2026-03-29"}, {"period_end", "2026-04-11"}, {"pay_date", "2026-04-17"}});
    input(next, emp);
    en::compute_run(conn_, next);
    EXPECT_TRUE(c::lists(conn_, company_row(), parse_date("2026-04-13")).refunds.empty());
    exec("DELETE FROM payroll_runs WHERE id=?", {next});
    EXPECT_EQ(ids(c::lists(conn_, company_row(), parse_date("2026-04-13")).refunds), Ids{over});

    // Cancelled before anything was deducted: in no overpayment list.
    const auto other = corrected(69.0);
    c::decide(conn_, company_row(), op_of(other), "cancel", "", parse_date("2026-04-13"));
    l = c::lists(conn_, company_row(), parse_date("2026-04-13"));
    EXPECT_EQ(ids(l.refunds), Ids{over});
    EXPECT_EQ(ids(l.all), (Ids{other, over}));
}

// Pat's check moved to Friday 12/18/2026 with its notice received Monday 12/21: deductions could
// start only after 01/04/2027, and 2027 pay can't take back 2026 wages. The overpayment is not
// being repaid by payroll: it is listed as the employee's alone to repay.
TEST_F(CorrectionLists, ADecemberOverpaymentNoPayrollCanTakeIsTheEmployeesToRepay) {
    const auto over = corrected(71.0); // 9 of the 80 hours not worked: 9 x 20.00 = 180.00
    exec("UPDATE payroll_runs SET period_start='2026-11-30', period_end='2026-12-13', "
         "pay_date='2026-12-18' WHERE id=?",
         {first});
    exec("UPDATE pay_corrections SET orig_pay_date='2026-12-18' WHERE id=?", {over});
    exec("UPDATE overpayments SET orig_pay_date='2026-12-18', deadline='2027-06-18', "
         "notice_method='hand', notice_given='2026-12-21', notice_received='2026-12-21' WHERE "
         "id=?",
         {op_of(over).id});
    const auto l = c::lists(conn_, company_row(), parse_date("2026-12-22"));
    EXPECT_TRUE(l.repaying.empty());
    ASSERT_EQ(ids(l.employee_only), Ids{over});
    EXPECT_EQ(l.employee_only[0].state->text,
              "No payroll of 2026 is left after the notice period (deductions could start only "
              "after 01/04/2027), and pay of a later year can't take back 2026 wages: the $180.00 "
              "left can only be repaid by the employee.");
}

} // namespace

// What a line carries: corrections no other live payroll carries, refunds after a cancelled
// overpayment, the overpayments a repayment may come from with their consented limit, and the
// notes for those nothing is taken from; nothing at all on a bonus payroll.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corrections_fixture.hpp"
#include "engine/corrections/carried.hpp"

namespace c = tw::corrections;

namespace {

const std::string MINUS = "\u2212";

class Carried : public tw::testing::CorrectionsDb {
protected:
    void SetUp() override {
        CorrectionsDb::SetUp();
        orig = run("2026-01-09", "final");
        orig_line = exec("INSERT INTO pay_lines (run_id, employee_id) VALUES (?, ?)", {orig, emp});
        now = run("2026-03-20", "draft");
    }
    std::int64_t correction(const std::string& kind, double amount, double sick = 0, double vac = 0,
                            double hol = 0, const std::string& pay_date = "2026-01-09",
                            double premium = 0) {
        return exec("INSERT INTO pay_corrections (company_id, employee_id, line_id, orig_run_id, "
                    "orig_pay_date, check_label, kind, reason, diff, amount, ot_premium, "
                    "sick_hours, vac_hours, hol_hours) VALUES (?, ?, ?, ?, ?, "
                    "'check #1234 (01/09/2026)', ?, 'Hours typed wrong', ?, ?, ?, ?, ?, ?)",
                    {co, emp, orig_line, orig, pay_date, kind,
                     R"({"hours": {"reg": -8, "sick": 8}})", amount, premium, sick, vac, hol});
    }
    // An overpayment of 300.00 whose notice counted as received on 02-20.
    std::int64_t overpayment(std::int64_t corr, const std::string& more = "") {
        const auto id = exec("INSERT INTO overpayments (correction_id, company_id, employee_id, "
                             "amount, ot_premium, orig_pay_date, deadline, notice_method, "
                             "notice_given, notice_received) VALUES (?, ?, ?, 300, 30, "
                             "'2026-01-09', '2026-07-09', 'hand', '2026-02-20', '2026-02-20')",
                             {corr, co, emp});
        if (!more.empty())
            conn_.execute("UPDATE overpayments SET " + more + " WHERE id=?", {id});
        return id;
    }
    void carry(std::int64_t run_id, const std::string& kind, std::int64_t corr, std::int64_t op,
               double amount) {
        const auto line =
            exec("INSERT INTO pay_lines (run_id, employee_id) VALUES (?, ?)", {run_id, emp});
        exec("INSERT INTO correction_lines (pay_line_id, run_id, employee_id, kind, "
             "correction_id, overpayment_id, amount) VALUES (?, ?, ?, ?, ?, ?, ?)",
             {line, run_id, emp, kind, corr == 0 ? tw::db::Value{} : tw::db::Value{corr},
              op == 0 ? tw::db::Value{} : tw::db::Value{op}, amount});
    }
    std::optional<c::Carried> pending(std::int64_t run_id) {
        const auto company = conn_.query_one("SELECT * FROM companies WHERE id=?", {co});
        const auto e = conn_.query_one("SELECT * FROM employees WHERE id=?", {emp});
        const auto r = conn_.query_one("SELECT * FROM payroll_runs WHERE id=?", {run_id});
        return c::pending(conn_, *company, *e, *r);
    }
    std::int64_t orig = 0, orig_line = 0, now = 0;
};

TEST_F(Carried, NothingOnABonusPayrollOrWhenNothingIsOpen) {
    EXPECT_FALSE(pending(now));
    correction("owed", 96);
    EXPECT_TRUE(pending(now));
    EXPECT_FALSE(pending(run("2026-03-21", "draft", "bonus")));
    EXPECT_FALSE(pending(run("2026-03-22", "draft", "imported")));
    const auto untyped = run("2026-03-23", "draft");
    conn_.execute("UPDATE payroll_runs SET run_type=NULL WHERE id=?", {untyped});
    EXPECT_TRUE(pending(untyped));
    // The corrected check must be strictly earlier than the payroll.
    EXPECT_FALSE(pending(run("2026-01-09", "draft")));
}

TEST_F(Carried, ItemsAndTheirSums) {
    correction("owed", 100.005, 8, 0, 0, "2026-01-09", 20.004);
    correction("hours", 0, -2.5, 4, 3);
    correction("over", 50, 0, 0, 0);
    const auto got = pending(now);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->items.size(), 3u);
    const auto& owed = got->items[0];
    EXPECT_EQ(owed.dump(), c::json({{"kind", "correction"},
                                    {"id", owed["id"]},
                                    {"ref", "check #1234"},
                                    {"text", "Correction for check #1234 (01/09/2026): " + MINUS +
                                                 "8 regular h, +8 sick h, +$100.01"},
                                    {"amount", 100.01},
                                    {"ot_premium", 20.00},
                                    {"sick", 8.0},
                                    {"vac", 0.0},
                                    {"hol", 0.0},
                                    {"used_date", "2026-01-09"}})
                               .dump());
    // An overpayment moves its hours with no money: the money comes back by deductions.
    EXPECT_DOUBLE_EQ(got->items[2]["amount"].get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(got->pay, 100.01);
    EXPECT_DOUBLE_EQ(got->ot_premium, 20.00);
    EXPECT_DOUBLE_EQ(got->sick, 5.5); // 8 - 2.5; the holiday hours count in neither
    EXPECT_DOUBLE_EQ(got->vac, 4.0);
}

TEST_F(Carried, ACorrectionOnAnotherLivePayrollStaysThere) {
    const auto corr = correction("owed", 50);
    const auto other = run("2026-03-06", "draft");
    carry(other, "correction", corr, 0, 50);
    EXPECT_FALSE(pending(now));
    conn_.execute("UPDATE payroll_runs SET status='final' WHERE id=?", {other});
    EXPECT_FALSE(pending(now));
    conn_.execute("UPDATE payroll_runs SET status='void' WHERE id=?", {other});
    EXPECT_TRUE(pending(now)); // only a voided payroll carried it
    conn_.execute("DELETE FROM correction_lines");
    carry(now, "correction", corr, 0, 50); // this payroll's own earlier figuring
    ASSERT_TRUE(pending(now));
    EXPECT_EQ(pending(now)->items.size(), 1u);
    // A cancelled correction is never carried.
    conn_.execute("UPDATE pay_corrections SET status='cancelled' WHERE id=?", {corr});
    EXPECT_FALSE(pending(now));
}

TEST_F(Carried, AVoidedCorrectedCheckLeavesANoteInstead) {
    correction("owed", 50);
    conn_.execute("UPDATE payroll_runs SET status='void' WHERE id=?", {orig});
    const auto got = pending(now);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->items.empty());
    ASSERT_EQ(got->notes.size(), 1u);
    EXPECT_EQ(
        got->notes[0],
        "Correction for check #1234 (01/09/2026): not on this check, because the corrected "
        "check's payroll was voided or deleted. Cancel the correction (on the Corrections page) "
        "if the new payroll already fixed it.");
}

TEST_F(Carried, OverpaymentsByTheirStanding) {
    const auto corr = correction("over", 300);
    const auto op = overpayment(corr);
    const auto earlier = run("2026-03-06", "final");
    carry(earlier, "correction", corr, 0, 0); // paid: only its money is left to take back
    auto got = pending(now);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->overpayments.size(), 1u);
    EXPECT_EQ(got->overpayments[0].ref, "check #1234");
    EXPECT_DOUBLE_EQ(got->overpayments[0].balance, 300.00);
    EXPECT_FALSE(got->overpayments[0].limit);
    EXPECT_TRUE(got->items.empty());

    // Consented: the amount a check applies only once past the deadline.
    conn_.execute("UPDATE overpayments SET consent_date='2026-06-01', consent_amount=40 WHERE "
                  "id=?",
                  {op});
    EXPECT_FALSE(pending(run("2026-07-09", "draft"))->overpayments[0].limit);
    EXPECT_EQ(pending(run("2026-07-10", "draft"))->overpayments[0].limit, 40.0);
    // Of no clerical error, the consented amount applies from the first deduction the consent
    // covers: a check dated from the day it was signed, not the March 20 one before it.
    conn_.execute("UPDATE overpayments SET clerical=0 WHERE id=?", {op});
    EXPECT_EQ(pending(run("2026-06-05", "draft"))->overpayments[0].limit, 40.0);
    got = pending(now);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->overpayments.empty());
    conn_.execute("UPDATE overpayments SET clerical=1 WHERE id=?", {op});

    // No notice yet: nothing taken, and a note says why.
    conn_.execute("UPDATE overpayments SET notice_received='', consent_date='' WHERE id=?", {op});
    got = pending(now);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->overpayments.empty());
    EXPECT_EQ(got->notes, std::vector<std::string>{"Overpayment (check #1234): nothing taken on "
                                                   "this check. Notice not yet given: nothing is "
                                                   "taken from pay until it is."});
    // Waiting for the notice period adds neither an entry nor a note.
    conn_.execute("UPDATE overpayments SET notice_received='2026-03-10' WHERE id=?", {op});
    EXPECT_FALSE(pending(now));
}

TEST_F(Carried, ACancelledOverpaymentGivesBackWhatWasDeducted) {
    const auto corr = correction("over", 300);
    const auto op = overpayment(corr, "decision='cancel'");
    const auto earlier = run("2026-03-06", "final");
    carry(earlier, "correction", corr, 0, 0);
    carry(earlier, "recovery", 0, op, -0.004);
    EXPECT_FALSE(pending(now)); // under half a cent: nothing to give back
    conn_.execute("DELETE FROM correction_lines WHERE kind='recovery'");
    carry(earlier, "recovery", 0, op, -45);
    const auto got = pending(now);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->items.size(), 1u);
    EXPECT_EQ(got->items[0].dump(),
              c::json({{"kind", "refund"},
                       {"op", op},
                       {"ref", "check #1234"},
                       {"amount", 45.0},
                       {"ot_premium", 4.5}, // 30 x 45 / 300
                       {"text", "Repayment of overpayment deduction, check #1234: +$45.00"}})
                  .dump());
    EXPECT_DOUBLE_EQ(got->pay, 45.00);
    EXPECT_DOUBLE_EQ(got->ot_premium, 4.50);
}

} // namespace

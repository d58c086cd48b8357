// Where an overpayment stands: the totals of what was taken and given back by payroll status,
// and each stage in the order the rules are tried, with its sentence and amounts to the cent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.hpp"
#include "corrections_fixture.hpp"
#include "engine/corrections/standing.hpp"

namespace c = tw::corrections;
using tw::dates::parse_date;

namespace {

const std::string MINUS = "\u2212";

// Holds one overpayment of 300.00 from the check of 01/09/2026, with a notice handed over on
// 02/20/2026 and a deadline of 07/09/2026. The tests change its columns, put deductions and
// refunds on payrolls, and then ask for its state either on a day or for one payroll. Balances are
// figured from those rows and not stored, so a changed payroll status shows in the next state
// asked for.
class Standing : public tw::testing::CorrectionsDb {
protected:
    void SetUp() override {
        // The base must be set up first: the inserts below use the ids it creates. Each insert
        // then needs the id of the one before it, from payroll to pay line to correction to
        // overpayment.
        CorrectionsDb::SetUp();
        orig = run("2026-01-09", "final");
        const auto line =
            exec("INSERT INTO pay_lines (run_id, employee_id) VALUES (?, ?)", {orig, emp});
        corr = exec("INSERT INTO pay_corrections (company_id, employee_id, line_id, orig_run_id, "
                    "orig_pay_date, kind, amount) VALUES (?, ?, ?, ?, '2026-01-09', 'over', 300)",
                    {co, emp, line, orig});
        oid = exec("INSERT INTO overpayments (correction_id, company_id, employee_id, amount, "
                   "orig_pay_date, deadline, notice_method, notice_given, notice_received) "
                   "VALUES (?, ?, ?, 300, '2026-01-09', '2026-07-09', 'hand', '2026-02-20', "
                   "'2026-02-20')",
                   {corr, co, emp});
    }
    // A repayment deduction (stored negative) or a refund carried on the payroll.
    void carried(std::int64_t run_id, const std::string& kind, double amount) {
        // A new pay line is made on every call, so one payroll can carry several rows for the same
        // overpayment. The amount is stored as given: callers pass a deduction as a negative
        // number and a refund as a positive one.
        const auto line =
            exec("INSERT INTO pay_lines (run_id, employee_id) VALUES (?, ?)", {run_id, emp});
        exec("INSERT INTO correction_lines (pay_line_id, run_id, employee_id, kind, "
             "overpayment_id, amount) VALUES (?, ?, ?, ?, ?, ?)",
             {line, run_id, emp, kind, oid, amount});
    }
    // The text goes into the statement as it stands, so callers write SQL assignments with their
    // own quotes, and several columns can be changed at once.
    void set(const std::string& assignments) {
        conn_.execute("UPDATE overpayments SET " + assignments + " WHERE id=?", {oid});
    }
    // The row is read again on each call, so a state asked for after set() sees the new columns.
    // The result is dereferenced without a check, which holds as long as the overpayment exists.
    c::Overpayment op() { return *c::overpayment(conn_, oid); }
    // Judges the overpayment on a calendar day with no payroll in hand; deductions on unfinished
    // payrolls then don't lower the balance.
    c::Standing on(const std::string& day) {
        return c::state(conn_, company(), op(), parse_date(day));
    }
    // Judges it for one payroll being figured. No day is passed: the payroll's own pay date is the
    // date the rules are tried against, and its id lets its own deduction be left out of the
    // balance.
    c::Standing for_run(std::int64_t run_id) {
        const auto r = conn_.query_one("SELECT pay_date FROM payroll_runs WHERE id=?", {run_id});
        return c::state(conn_, company(), op(), std::nullopt,
                        c::ForRun{run_id, r->text("pay_date")});
    }
    // The payroll of the overpaid check is kept because voiding it changes the overpayment's
    // stage; the last id is the row that set(), op() and carried() work on.
    std::int64_t orig = 0, corr = 0, oid = 0;
};

// Final payrolls count as done, draft and finalizing ones as held, and a voided one not at all:
// its 45.00 shows up in no total. Held is 40.00 + 10.00 = 50.00, and deductions come out positive
// although they are stored negative.
TEST_F(Standing, TotalsCountEachRowByItsPayrollsStatus) {
    const auto fin = run("2026-03-20", "final");
    const auto voided = run("2026-03-06", "void");
    const auto draft = run("2026-04-03", "draft");
    const auto finishing = run("2026-04-17", "finalizing");
    carried(fin, "recovery", -50);
    carried(voided, "recovery", -45);
    carried(draft, "recovery", -40);
    carried(finishing, "recovery", -10);
    carried(fin, "refund", 5);
    carried(draft, "refund", 2.5);
    exec("INSERT INTO overpayment_cash (overpayment_id, amount, paid_date) VALUES (?, 20.10, "
         "'2026-03-25')",
         {oid});
    const c::Sums s = c::sums(conn_, oid);
    EXPECT_DOUBLE_EQ(s.deducted, 50.00);
    EXPECT_DOUBLE_EQ(s.held, 50.00);
    EXPECT_DOUBLE_EQ(s.refunded, 5.00);
    EXPECT_DOUBLE_EQ(s.refund_held, 2.50);
    EXPECT_DOUBLE_EQ(s.cash, 20.10);
    // Naming a payroll leaves its rows out: without the draft's 40.00 only the finalizing
    // payroll's 10.00 is held.
    EXPECT_DOUBLE_EQ(c::sums(conn_, oid, draft).held, 10.00);

    // On a day, other drafts' deductions don't count; for the draft being figured its own row
    // is left out and the other unfinished payroll's 10.00 counts as taken.
    EXPECT_DOUBLE_EQ(on("2026-04-01").balance, 229.90); // 300 - 50 - 20.10
    // Counting the draft's own 40.00 as well would give 179.90, and the deduction would shrink
    // each time the same draft was figured again. The 5.00 refund doesn't raise the balance in
    // either view.
    EXPECT_DOUBLE_EQ(for_run(draft).balance, 219.90);   // and the finishing payroll's 10.00
    EXPECT_EQ(for_run(draft).stage, "recovering");
    EXPECT_TRUE(for_run(draft).can_deduct);
}

// Several rules can fit the same row at once, and the first one tried wins. A dispute comes before
// a missing notice. A later year comes before the passed deadline, even with a consent on file.
// While the deadline is still ahead, a consent doesn't change the sentence for a clerical error.
// Changing the order of the rules changes the stage, the sentence and the reason together, so each
// row checks all three.
TEST_F(Standing, EachStageInTheOrderTheRulesAreTried) {
    struct Case {
        const char* name;
        // Empty means the overpayment is judged just as the reset in the loop leaves it: notice
        // received, clerical error, no dispute, consent or decision.
        std::string setup; // overpayments columns
        const char* day;
        const char* stage;
        std::string text;
        const char* why;
    };
    // The dates sit on both sides of each boundary. Fourteen days after 02/20 is 03/06, which
    // still waits, while 03/07 may deduct. The deadline works the other way: 07/09 itself still
    // may and 07/10 may not. A consent counts from the day it is signed, and one with an amount of
    // 0 counts as none.
    const std::vector<Case> cases = {
        {"no notice", "notice_received=''", "2026-03-20", "notice",
         "Notice not yet given: nothing is taken from pay until it is.", "notice"},
        {"disputed before any notice", "notice_received='', disputed_at='2026-02-25'", "2026-03-20",
         "disputed",
         "Disputed on 02/25/2026: deductions are paused until you decide. The 6-month limit "
         "keeps running (until 07/09/2026).",
         "disputed"},
        // Biweekly: received 02-20, so deductions start after 03-06.
        {"on the first allowed day", "", "2026-03-06", "waiting",
         "Notice received 02/20/2026: the first deduction can be taken from a paycheck dated "
         "after 03/06/2026.",
         "early"},
        {"the day after", "", "2026-03-07", "recovering",
         "Being repaid: $300.00 left, by 07/09/2026 (6-month limit).", ""},
        {"on the deadline", "", "2026-07-09", "recovering",
         "Being repaid: $300.00 left, by 07/09/2026 (6-month limit).", ""},
        {"past the deadline", "", "2026-07-10", "consent",
         "The 6-month limit passed on 07/09/2026 with $300.00 left: deductions stopped. A "
         "signed consent from the employee is needed to continue (MCL 408.477(1)).",
         "deadline"},
        {"consent without an amount", "consent_date='2026-07-01', consent_amount=0", "2026-07-10",
         "consent",
         "The 6-month limit passed on 07/09/2026 with $300.00 left: deductions stopped. A "
         "signed consent from the employee is needed to continue (MCL 408.477(1)).",
         "deadline"},
        {"consent past the deadline", "consent_date='2026-07-01', consent_amount=25", "2026-07-10",
         "recovering",
         "Being repaid: $300.00 left, with the employee's signed consent of 07/01/2026 (up to "
         "$25.00 a check).",
         ""},
        // A consent covers the checks dated from the day it was signed, not one paid before.
        {"a check dated before the consent", "consent_date='2026-07-15', consent_amount=25",
         "2026-07-10", "consent",
         "The 6-month limit passed on 07/09/2026 with $300.00 left: deductions stopped. A "
         "signed consent from the employee is needed to continue (MCL 408.477(1)). The "
         "employee's signed consent of 07/15/2026 covers the paychecks dated from that day on.",
         "deadline"},
        {"a check dated the day the consent was signed",
         "consent_date='2026-07-15', consent_amount=25", "2026-07-15", "recovering",
         "Being repaid: $300.00 left, with the employee's signed consent of 07/15/2026 (up to "
         "$25.00 a check).",
         ""},
        {"no clerical error, a check dated before the consent",
         "clerical=0, consent_date='2026-03-25', consent_amount=25", "2026-03-20", "consent",
         "This overpayment didn't come from a calculation, typing or clerical error, so the "
         "$300.00 left is taken back from pay only with a signed consent from the employee (MCL "
         "408.477(1)). The employee's signed consent of 03/25/2026 covers the paychecks dated "
         "from that day on.",
         "cause"},
        {"consent before the deadline", "consent_date='2026-07-01', consent_amount=25",
         "2026-07-01", "recovering", "Being repaid: $300.00 left, by 07/09/2026 (6-month limit).",
         ""},
        {"a later year, consent or not", "consent_date='2026-07-01', consent_amount=25",
         "2027-01-08", "prior_year",
         "The rest ($300.00) can't be taken back from pay in 2027: it was paid in 2026, and the "
         "2026 W-2 would need a correction (W-2c). See your accountant.",
         "year"},
        {"withdrawn", "decision='withdrawn'", "2026-03-20", "cancelled",
         "Cancelled before anything was taken.", ""},
        {"forgiven", "decision='forgive'", "2026-03-20", "forgiven",
         "Forgiven (let go): no more deductions. $0.00 was taken back before that.", ""},
        {"cancelled, nothing taken", "decision='cancel'", "2026-03-20", "cancelled",
         "Cancelled: the employee was right. Nothing deducted is left to pay back.", ""},
        // Not from a clerical error: a notice alone is not enough, at any date.
        {"no clerical error, no consent", "clerical=0", "2026-03-20", "consent",
         "This overpayment didn't come from a calculation, typing or clerical error, so the "
         "$300.00 left is taken back from pay only with a signed consent from the employee (MCL "
         "408.477(1)).",
         "cause"},
        {"no clerical error, with consent",
         "clerical=0, consent_date='2026-03-01', "
         "consent_amount=25",
         "2026-03-20", "recovering",
         "Being repaid: $300.00 left, with the employee's signed consent of 03/01/2026 (up to "
         "$25.00 a check).",
         ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        set("notice_received='2026-02-20', disputed_at='', consent_date='', consent_amount=NULL, "
            "decision='', clerical=1");
        // The update above puts back every column the rows change, so a row depends only on its
        // own setup and not on the ones before it. A row that changes a further column needs that
        // column added to the reset.
        if (!k.setup.empty())
            set(k.setup);
        const c::Standing s = on(k.day);
        EXPECT_EQ(s.stage, k.stage);
        EXPECT_EQ(s.text, k.text);
        EXPECT_EQ(s.why, k.why);
        // In this table, deductions are allowed in the recovering stage and in no other, so the
        // flag is derived from the stage instead of being listed in each row.
        EXPECT_EQ(s.can_deduct, std::string(k.stage) == "recovering");
    }
}

// Forgiving reports everything that was taken, 120.00 from pay and 30.00 in cash, without
// subtracting the 20.00 refund. Cancelling looks at what payroll still has to return: 120.00 -
// 20.00 = 100.00. The cash is kept out of that figure because it never went through a payroll.
TEST_F(Standing, PaidCancelledAndForgivenAfterDeductions) {
    const auto a = run("2026-03-20", "final");
    const auto b = run("2026-04-03", "final");
    carried(a, "recovery", -120);
    carried(b, "refund", 20);
    exec("INSERT INTO overpayment_cash (overpayment_id, amount, paid_date) VALUES (?, 30, "
         "'2026-03-25')",
         {oid});
    set("decision='forgive'");
    EXPECT_EQ(on("2026-04-10").text,
              "Forgiven (let go): no more deductions. $150.00 was taken back before that.");
    set("decision='cancel'");
    auto s = on("2026-04-10");
    EXPECT_EQ(s.stage, "cancelled");
    EXPECT_DOUBLE_EQ(s.refund_owed, 100.00);
    // Nothing is owed by the employee after a cancellation; what remains runs the other way, as
    // the refund.
    EXPECT_DOUBLE_EQ(s.balance, 0.0);
    EXPECT_EQ(s.text, "Cancelled: the employee was right. $100.00 already deducted is paid back "
                      "on the next payroll. Give back the $30.00 cash repayment outside payroll.");

    // The overpaid check's payroll voided: the voided wording wins over a cancel decision.
    conn_.execute("UPDATE payroll_runs SET status='void' WHERE id=?", {orig});
    // The decision is still "cancel" here, so the stage and the refund stay the same and only the
    // sentence changes.
    s = on("2026-04-10");
    EXPECT_EQ(s.stage, "cancelled");
    EXPECT_DOUBLE_EQ(s.refund_owed, 100.00);
    EXPECT_EQ(s.text, "The overpaid check's payroll was voided or deleted, so nothing is taken "
                      "back. $100.00 already deducted is paid back on the next payroll.");
    // A forgiven one keeps its own stage.
    set("decision='forgive'");
    EXPECT_EQ(on("2026-04-10").stage, "forgiven");

    // With nothing deducted the voided sentence stands alone, ending in its space.
    conn_.execute("DELETE FROM correction_lines");
    set("decision=''");
    // The refund follows the deductions: with their rows gone there is nothing to pay back through
    // payroll, although the 30.00 cash row is still there.
    s = on("2026-04-10");
    EXPECT_DOUBLE_EQ(s.refund_owed, 0.0);
    EXPECT_EQ(s.text, "The overpaid check's payroll was voided or deleted, so nothing is taken "
                      "back. ");
}

// A single cent keeps the overpayment open, and the next one closes it. In floating point 300 -
// 299.99 comes out slightly under 0.01, too far off for EXPECT_DOUBLE_EQ, so the balance has to be
// rounded to cents for this test to hold.
TEST_F(Standing, PaidInFullIsDecidedInCents) {
    const auto a = run("2026-03-20", "final");
    carried(a, "recovery", -299.99);
    auto s = on("2026-04-10");
    EXPECT_EQ(s.stage, "recovering");
    EXPECT_DOUBLE_EQ(s.balance, 0.01);
    carried(a, "recovery", -0.01);
    s = on("2026-04-10");
    EXPECT_EQ(s.stage, "paid");
    EXPECT_EQ(s.text, "Paid back in full.");
    // More taken than owed shows no negative balance; a dispute of a paid one is paid.
    carried(a, "recovery", -5);
    set("disputed_at='2026-04-01'");
    s = on("2026-04-10");
    // By now 305.00 has been taken against 300.00. The balance stops at zero, and being paid is
    // tried before the dispute.
    EXPECT_EQ(s.stage, "paid");
    EXPECT_DOUBLE_EQ(s.balance, 0.0);
    // A deduction on a payroll voided since goes back on the balance.
    conn_.execute("UPDATE payroll_runs SET status='void' WHERE id=?", {a});
    set("disputed_at=''");
    // All three deductions sit on the one payroll, so voiding it brings back the full 300.00, and
    // 04/10 is inside the period in which deductions may be taken.
    s = on("2026-04-10");
    EXPECT_EQ(s.stage, "recovering");
    EXPECT_DOUBLE_EQ(s.balance, 300.00);
}

// A check of Friday 12/18/2026 overpaid 73.00; the company pays every other Friday. When the
// notice period ends past the year's last payroll, no payroll can take it back (2027 pay can't
// take back 2026 wages), so only the employee can repay it; a payroll of 2026 still to come
// after the notice period keeps it waiting for that payroll.
TEST_F(Standing, ADecemberCheckWithNoPayrollOfItsYearLeftIsTheEmployeesToRepay) {
    // This payroll is also the latest one on file, so the biweekly paydays are counted on from it:
    // 01/01/2027 comes next, and no other scheduled payday falls in 2026.
    const auto dec = run("2026-12-18", "final");
    const auto line = exec("INSERT INTO pay_lines (run_id, employee_id) VALUES (?, ?)", {dec, emp});
    const auto dec_corr =
        exec("INSERT INTO pay_corrections (company_id, employee_id, line_id, orig_run_id, "
             "orig_pay_date, kind, amount) VALUES (?, ?, ?, ?, '2026-12-18', 'over', 73)",
             {co, emp, line, dec});
    // The notice dates are left out here because judged() writes them before each state. The
    // deadline of 06/18/2027 is far off, so it is the change of year that decides and not the
    // 6-month limit.
    const auto dec_op = exec("INSERT INTO overpayments (correction_id, company_id, employee_id, "
                             "amount, orig_pay_date, deadline, notice_method) VALUES (?, ?, ?, "
                             "73, '2026-12-18', '2027-06-18', 'hand')",
                             {dec_corr, co, emp});
    // Sets the notice as given and received on the same day, as one handed over is, then reads the
    // overpayment again so that the state sees the new dates.
    const auto judged = [&](const std::string& received, const std::string& day) {
        exec("UPDATE overpayments SET notice_given=?, notice_received=? WHERE id=?",
             {received, received, dec_op});
        return c::state(conn_, company(), *c::overpayment(conn_, dec_op), parse_date(day));
    };

    // Received Monday 12/21: deductions could start only after 01/04/2027.
    c::Standing s = judged("2026-12-21", "2026-12-22");
    // The day asked about is still in 2026. The stage looks ahead: 12/21 plus 14 days is
    // 01/04/2027, so every paycheck that could carry the deduction falls in the later year.
    EXPECT_EQ(s.stage, "prior_year");
    EXPECT_EQ(s.why, "year");
    EXPECT_FALSE(s.can_deduct);
    EXPECT_EQ(s.text, "No payroll of 2026 is left after the notice period (deductions could "
                      "start only after 01/04/2027), and pay of a later year can't take back "
                      "2026 wages: the $73.00 left can only be repaid by the employee.");

    // Received Wednesday 12/09: after 12/23, and the next payday is Friday 01/01/2027.
    s = judged("2026-12-09", "2026-12-10");
    // Here the notice period does end in 2026, on 12/23, but with no payday between then and the
    // new year the outcome is the same.
    EXPECT_EQ(s.stage, "prior_year");
    EXPECT_EQ(s.text, "No payroll of 2026 is left after the notice period (deductions could "
                      "start only after 12/23/2026), and pay of a later year can't take back "
                      "2026 wages: the $73.00 left can only be repaid by the employee.");

    // A payroll of 12/31/2026 is made: it can take the deduction, so the overpayment waits for it.
    const auto last = run("2026-12-31", "draft");
    s = judged("2026-12-09", "2026-12-10");
    EXPECT_EQ(s.stage, "waiting");
    EXPECT_EQ(s.why, "early");
    EXPECT_EQ(s.text, "Notice received 12/09/2026: the first deduction can be taken from a "
                      "paycheck dated after 12/23/2026.");
    // The same overpayment that waits on 12/10 can be deducted on this payroll, because its pay
    // date of 12/31 is after 12/23 and still in the year of the overpaid wages.
    const auto for_last = c::state(conn_, company(), *c::overpayment(conn_, dec_op), std::nullopt,
                                   c::ForRun{last, "2026-12-31"});
    EXPECT_EQ(for_last.stage, "recovering");
    EXPECT_TRUE(for_last.can_deduct);
}

} // namespace

// Saving and cancelling a correction of a finished paycheck: the stored rows to the cent, the
// messages, the drafts figured again, the place it stands, and the refusals that keep money
// from being both cancelled and taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.hpp"
#include "engine/corrections/records.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/correct.hpp"
#include "engine/run/finalize.hpp"
#include "finished_check_fixture.hpp"
#include "support/refusal.hpp"

namespace en = tw::engine;
namespace c = tw::corrections;
using tw::dates::parse_date;

using tw::testing::refusal;

namespace {

// Works on the finished check that the base class supplies as `line`, paid on 2026-03-06 to
// employee `emp` of company `co`: 80 regular hours at 20.00. The money expected below is worked
// from those figures, so a change to the base check changes the expected values here.
class Correct : public FinishedCheck {
protected:
    // The slots of `h` are read by position: regular hours first, sick hours third. A slot left as
    // nullopt keeps the hours the check already stands at, so {70, nullopt, ...} changes the
    // regular hours alone. The date of saving is fixed at 2026-03-20, and a day worked is passed
    // each time so that added hours fall in a workweek.
    en::Saved save(const c::TypedHours& h, const std::string& reason = "Typed wrong",
                   std::optional<bool> clerical = true) {
        return en::save_correction(conn_, company_row(), line, h, reason, clerical,
                                   parse_date("2026-03-20"), std::nullopt, day_worked());
    }
    // The next fortnight's draft, figured.
    std::int64_t next_draft() {
        // The run is left as a draft, with the employee's input typed and the lines figured, so
        // that a later save finds an open payroll to land on.
        const auto id = payroll(co, {{"period_start", "2026-03-01"},
                                     {"period_end", "2026-03-14"},
                                     {"pay_date", "2026-03-20"}});
        input(id, emp);
        en::compute_run(conn_, id);
        return id;
    }
};

// Three corrections of one check, in a chain: each starts from the hours the one before left, so
// the saves can't be reordered without working the amounts again.
TEST_F(Correct, SavedRowsOfEachKind) {
    // 8 of the 80 regular hours were sick time, paid at the same 20.00: no money.
    auto s = save({72.0, std::nullopt, 8.0, std::nullopt, std::nullopt}, "  Sick day\n reported "
                                                                         "late ");
    auto row = *conn_.query_one("SELECT * FROM pay_corrections WHERE id=?", {s.id});
    EXPECT_EQ(row.text("kind"), "hours");
    EXPECT_DOUBLE_EQ(row.real("amount"), 0.0);
    EXPECT_DOUBLE_EQ(row.real("sick_hours"), 8.0);
    // The typed reason had spaces at both ends and a line break inside; it is stored trimmed, with
    // each run of white space made one space.
    EXPECT_EQ(row.text("reason"), "Sick day reported late");
    EXPECT_EQ(row.text("check_label"), c::long_ref(c::check_number(conn_, line), "2026-03-06"));
    // `fixed` holds the hours as they should have been, by name; `paid`, read further down, holds
    // the hours the correction started from.
    EXPECT_EQ(c::correction(conn_, s.id)->fixed["reg"], 72.0);
    EXPECT_EQ(s.messages,
              (std::vector<en::Message>{{"info", "It waits for the next payroll of Pat Lee."}}));
    EXPECT_EQ(en::where_text(conn_, s.id), "Waiting for the next payroll");

    // A second correction starts from the hours the first left: 72 regular, 8 sick. Both were
    // placed on Sunday 2/15, in the week of 2/15 that the check paid 40 hours worked: the sick
    // day left it 32, so 2 more hours worked there are regular, 2 x 20.00 = 40.00.
    const auto draft = next_draft();
    s = save({std::nullopt, 2.0, std::nullopt, std::nullopt, std::nullopt});
    row = *conn_.query_one("SELECT * FROM pay_corrections WHERE id=?", {s.id});
    EXPECT_EQ(row.text("kind"), "owed");
    EXPECT_DOUBLE_EQ(row.real("amount"), 40.00);
    EXPECT_DOUBLE_EQ(row.real("ot_premium"), 0.00);
    // The starting hours are those left by the sick day correction, 72 and 8, not the 80 of the
    // check and not yet the 2 hours being added.
    EXPECT_EQ(c::hours_of(c::correction(conn_, s.id)->paid["hours"]), (c::Hours{72, 0, 8, 0, 0}));
    EXPECT_EQ(s.messages,
              (std::vector<en::Message>{{"info", "It is on the open draft payroll now."}}));
    // The draft was figured before this save. It must still have lines after the save figures it
    // again, which a save that only cleared them would fail.
    EXPECT_GT(conn_.query_one("SELECT COUNT(*) AS n FROM pay_lines WHERE run_id=?", {draft})
                  ->integer("n"),
              0);

    // Over: the overpayment row with its deadline and the employee's notice method. The check
    // stands at 74 regular hours: 70 takes 4 back from the week of 2/15 (34 h, then 30: no
    // overtime among them), 4 x 20.00 = 80.00.
    conn_.execute("UPDATE employees SET notice_method='mail' WHERE id=?", {emp});
    // Regular hours stood at 72 + 2 = 74, so typing 70 is 4 hours too many paid. The notice method
    // is set before this save because the overpayment record is expected to show it.
    s = save({70.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(s.figured.kind, "over");
    const auto op = *c::overpayment_for(conn_, s.id);
    EXPECT_DOUBLE_EQ(op.amount, 80.00);
    // Six months after the check's pay date, 2026-03-06. Counted from the day of saving,
    // 2026-03-20, it would be 2026-09-20.
    EXPECT_EQ(op.deadline, "2026-09-06");
    EXPECT_EQ(op.notice_method, "mail");
    EXPECT_EQ(op.mail_days, 3);
    // Just the first message is compared, so others may follow it without failing the test.
    EXPECT_EQ(s.messages.front(),
              (en::Message{"warning", "Overpayment of $80.00 recorded. Nothing is taken from pay "
                                      "until the written notice is given: open the record to "
                                      "print, email or mail it."}));
    const auto history = conn_.query_one(
        "SELECT new_value, note FROM change_log WHERE entity='correction' AND entity_id=?", {s.id});
    // Stops the test here if no entry was logged, since the next line reads the row.
    ASSERT_TRUE(history);
    EXPECT_EQ(history->text("note"), "Correction saved (Overpayment): Typed wrong");
}

// All the cases run against the same check. A refused save leaves no row, so no case changes the
// hours the next one starts from, and one count after the loop covers them all.
TEST_F(Correct, RefusalsWriteNothing) {
    struct Case {
        c::TypedHours hours;
        std::string reason, today, error;
        // By default the overpayment question is answered yes and a day is given, so a case spells
        // these out only when leaving one empty is the reason for its refusal.
        std::optional<bool> clerical = true;
        bool dated = true;
    };
    // The hours decide which rule is reached. 80 equals what was paid; 70 is less, so it is an
    // overpayment and meets the rules on the year and the cause; 82 regular, or 1.5 in the second
    // slot, adds hours worked and so needs a day.
    const std::vector<Case> cases = {
        {{72.0, {}, 8.0, {}, {}},
         " \t\n",
         "2026-03-20",
         "Type the reason, e.g. Supervisor reported a sick day late."},
        {{80.0, {}, {}, {}, {}},
         "x",
         "2026-03-20",
         "Type the hours that should have been paid: they are the same as what was paid."},
        {{70.0, {}, {}, {}, {}},
         "x",
         "2027-01-04",
         "This overpayment was paid in 2026. Taking it back now would change the employee's 2026 "
         "wages and W-2, so Tallyworth can't do it. See your accountant."},
        // An overpayment's cause must be answered: it decides whether a notice is enough.
        {{70.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         "x",
         "2026-03-20",
         "Say whether this overpayment came from a calculation, typing or clerical error: only "
         "such an overpayment may be taken back from pay after a written notice.",
         std::nullopt},
        // Hours worked added with no day would fall in no workweek.
        {{82.0, {}, {}, {}, {}},
         "x",
         "2026-03-20",
         "Enter the day the hours added were worked, in the pay period of the check.",
         true,
         false},
        {{std::nullopt, 1.5, {}, {}, {}},
         "x",
         "2026-03-20",
         "Enter the day the hours added were worked, in the pay period of the check.",
         true,
         false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(refusal([&] {
                      // The day is wrapped in std::optional so that both arms of the conditional
                      // have a common type.
                      en::save_correction(conn_, company_row(), line, k.hours, k.reason, k.clerical,
                                          parse_date(k.today), std::nullopt,
                                          k.dated ? std::optional(day_worked()) : std::nullopt);
                  }),
                  k.error);
    EXPECT_EQ(conn_.query_one("SELECT COUNT(*) AS n FROM pay_corrections")->integer("n"), 0);
    // Money owed from an earlier year is still paid.
    const auto owed = en::save_correction(
        conn_, company_row(), line,
        c::TypedHours{std::nullopt, 1.0, std::nullopt, std::nullopt, std::nullopt}, "x",
        std::nullopt, parse_date("2027-01-04"), std::nullopt, day_worked());
    // One added hour, saved in 2027 for a check of 2026 and with the clerical question unanswered.
    // Both stop an overpayment in the cases above; neither stops money owed to the employee.
    EXPECT_EQ(owed.figured.kind, "owed");
}

// Each obstacle is set up, refused and then put out of the way before the next, so every refusal
// has one cause.
TEST_F(Correct, CancelOnlyWhileNothingWasPaidOrTaken) {
    const auto s = save({70.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    const auto op = c::overpayment_for(conn_, s.id)->id;
    const auto other = company({{"name", "Other"}});
    // The correction exists, but under another company, and the answer is the same as for one that
    // doesn't exist.
    EXPECT_EQ(refusal([&] {
                  en::cancel_correction(
                      conn_, *conn_.query_one("SELECT * FROM companies WHERE id=?", {other}), s.id);
              }),
              "Correction not found.");

    // A deduction of it on a finished payroll (one that doesn't carry the correction itself):
    // refused, and the correction stays open.
    const auto later = payroll(
        co,
        {{"period_start", "2026-03-01"}, {"period_end", "2026-03-14"}, {"pay_date", "2026-03-20"}});
    const auto later_line = insert("pay_lines", {{"run_id", later}, {"employee_id", emp}});
    exec("INSERT INTO correction_lines (pay_line_id, run_id, employee_id, kind, overpayment_id, "
         "amount) VALUES (?, ?, ?, 'recovery', ?, -10)",
         {later_line, later, emp, op});
    // The status is set directly, without finalizing, so the run's status is the one thing that
    // turns the deduction row into money already taken.
    exec("UPDATE payroll_runs SET status='final' WHERE id=?", {later});
    EXPECT_EQ(refusal([&] { en::cancel_correction(conn_, company_row(), s.id); }),
              "Deductions were already taken for this overpayment. Mark it disputed and decide "
              "\"Employee was right\" instead, so they are paid back.");
    // The deduction row stays but is on a draft again, so the cash is now what blocks the
    // cancelling.
    exec("UPDATE payroll_runs SET status='draft' WHERE id=?", {later});
    exec("INSERT INTO overpayment_cash (overpayment_id, amount, paid_date) VALUES (?, 5, "
         "'2026-03-18')",
         {op});
    EXPECT_EQ(refusal([&] { en::cancel_correction(conn_, company_row(), s.id); }),
              "A cash repayment was recorded for this overpayment, so it can't be cancelled. Use "
              "\"Employee was right\" instead.");
    EXPECT_EQ(c::correction(conn_, s.id)->status, "open");

    // Only on a draft: cancelled, the overpayment withdrawn.
    exec("DELETE FROM overpayment_cash");
    // With the cash gone and the deduction only on a draft, nothing has been paid or taken. The
    // date passed in is the one recorded as the day of the decision.
    en::cancel_correction(conn_, company_row(), s.id, parse_date("2026-03-18"));
    EXPECT_EQ(c::correction(conn_, s.id)->status, "cancelled");
    EXPECT_EQ(c::overpayment(conn_, op)->decision, "withdrawn");
    EXPECT_EQ(c::overpayment(conn_, op)->decided_at, "2026-03-18");
    EXPECT_EQ(en::where_text(conn_, s.id), "Cancelled");
    EXPECT_EQ(refusal([&] { en::cancel_correction(conn_, company_row(), s.id); }),
              "This correction is already cancelled.");
}

TEST_F(Correct, WhereACorrectionStands) {
    const auto s = save({72.0, std::nullopt, 8.0, std::nullopt, std::nullopt});
    // Writes the run, its line and the carrying row by hand, without figuring, so that a test can
    // pick any status and pay date.
    auto carry = [&](const std::string& pay, const std::string& status) {
        const auto r = payroll(co, {{"period_start", "2026-03-01"},
                                    {"period_end", "2026-03-14"},
                                    {"pay_date", pay},
                                    {"status", status}});
        const auto l = insert("pay_lines", {{"run_id", r}, {"employee_id", emp}});
        exec("INSERT INTO correction_lines (pay_line_id, run_id, employee_id, kind, "
             "correction_id) VALUES (?, ?, ?, 'correction', ?)",
             {l, r, emp, s.id});
        return r;
    };
    // A voided payroll doesn't count as carrying the correction, so it still waits.
    carry("2026-03-13", "void");
    EXPECT_EQ(en::where(conn_, s.id).word, "waiting");
    const auto draft = carry("2026-03-27", "draft");
    EXPECT_EQ(en::where_text(conn_, s.id),
              "On the draft payroll of 03/27/2026 (#" + std::to_string(draft) + ")");
    // The later pay date is inserted first, so that picking by run number would name the wrong
    // payroll. The 03/27 draft is still there and dated before both, yet a finalized payroll goes
    // ahead of it.
    const auto paid_late = carry("2026-04-24", "final");
    const auto paid_early = carry("2026-04-10", "final");
    EXPECT_EQ(en::where_text(conn_, s.id),
              "On the payroll of 04/10/2026 (#" + std::to_string(paid_early) + "), finalized");
    (void)paid_late;
    // An id with no correction reads as waiting; it isn't an error.
    EXPECT_EQ(en::where_text(conn_, 999999), "Waiting for the next payroll");
}

} // namespace

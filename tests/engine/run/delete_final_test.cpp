// Deleting the company's latest finished payroll: the rules that forbid it and their order, the
// reason and tick when paychecks were given out, check numbers given back or retired, what is
// remembered of the payroll and what goes with it.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>

#include "core/errors.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/run/delete_final.hpp"
#include "finished_runs_fixture.hpp"
#include "store/db.hpp"
#include "support/test_thread.hpp"

namespace en = tw::engine;
using namespace finished_runs;

namespace {

// Also the answer when the payroll no longer exists: the loser of two deletes at once gets this
// same text.
const std::string ONLY_FINISHED = "Only a finished payroll can be deleted this way.";
// Compared whole with the error's text, so a change of wording in the engine has to be made here
// too.
const std::string REASON_NEEDED = "This payroll's paychecks were already given out (printed, "
                                  "written by hand or emailed). Type the reason for deleting it.";
const std::string TICK_NEEDED = "Tick \"The paychecks given out were taken back or never "
                                "cashed\" to delete it.";

// Turns a call into text that can be compared: "ok" when it returns, the message when it throws a
// UserError. Any other exception passes through, so an internal failure is never mistaken for a
// refusal.
template <class Call> std::string outcome(Call&& call) {
    try {
        call();
        return "ok";
    } catch (const tw::UserError& e) {
        return e.what();
    }
}

// Joins with a bare comma, so 1001 and 1002 give "1001,1002" and an empty list gives "". The
// deleted_payrolls column is written with a comma and a space, so it is compared as text and not
// through this helper.
std::string numbers(const std::vector<std::int64_t>& list) {
    std::string out;
    for (auto n : list)
        out += (out.empty() ? "" : ",") + std::to_string(n);
    return out;
}

// Each test starts with a company whose next check number is 1003, as if 1001 and 1002 had just
// been used. That is the state week10 needs for its two checks to be the last ones given.
class DeleteFinal : public FinishedRunsDb {
protected:
    void SetUp() override {
        FinishedRunsDb::SetUp();
        co = company(1003);
        ann = employee(co, "Ann", "Baker");
        bo = employee(co, "Bo", "Cruz");
    }
    // The first text is the short reason, the second the full sentence; both are empty when
    // nothing forbids the delete. The row is fetched again on each call, so a test can change the
    // payroll by SQL and ask again.
    std::pair<std::string, std::string> why(std::int64_t run_id) {
        return en::delete_final_why(conn_, run_row(run_id));
    }
    bool gone(std::int64_t run_id) {
        return number("SELECT COUNT(*) FROM payroll_runs WHERE id=?", {run_id}) == 0;
    }
    std::int64_t next_check() {
        return number("SELECT check_next_number FROM companies WHERE id=?", {co});
    }
    // Week of Monday 2026-03-02 paid 2026-03-13 by checks 1001 and 1002, printed `prints` times.
    Made week10(int prints = 0) {
        // With prints at 0 nothing was given out, so the delete needs no reason and the numbers
        // may go back. With 1 both checks count as given out: a reason and the tick are required
        // and the numbers are retired.
        return finished(co, {ann, bo}, "2026-03-02", "2026-03-08", "2026-03-13", 1001, prints);
    }
    std::int64_t co = 0, ann = 0, bo = 0;
};

// ---- The rules, in their order -----------------------------------------------------------------

TEST_F(DeleteFinal, TheFirstRuleThatAppliesIsTheOneGiven) {
    // Every rule applies at first; each step takes away the cause of the rule just reported.
    const std::int64_t id = run(co, "2026-03-02", "2026-03-08", "2026-03-13", "draft", "imported");
    // Left at the helper's default status and type, which count as a finished payroll of this
    // program; that is what makes it block the one above in the third step.
    const std::int64_t later = run(co, "2026-03-09", "2026-03-15", "2026-03-20");
    exec("INSERT INTO ach_files (company_id, run_id, kind, file_name) VALUES (?, ?, 'payroll', "
         "'a.ach')",
         {co, id});
    exec("INSERT INTO acct_exports (company_id, made_at) VALUES (?, '2026-03-14')", {co});
    // last_insert_rowid() is the export inserted by the statement just before, so no other insert
    // on this connection may come between the two.
    exec("INSERT INTO acct_export_runs (export_id, run_id) VALUES (last_insert_rowid(), ?)", {id});
    exec("INSERT INTO time_imports (company_id, run_id, status) VALUES (?, ?, 'applied')",
         {co, id});

    const std::string later_id = std::to_string(later);
    // A null short_reason marks the one rule whose short text holds the later payroll's id; the
    // loop builds that text itself.
    struct Step {
        const char* short_reason;
        std::string full;
        std::string then; // SQL that takes this rule's cause away
    };
    // The order of the entries is the order of the rules, and moving one breaks the test. Every
    // "then" is run with this payroll's id as its one parameter. The statement that voids the
    // later payroll has no use for it, so it takes it in "? > 0", which holds for any real id. The
    // bank file is turned into a funding file and the time import into a reverted one instead of
    // being removed, which also shows that those states don't block.
    const Step steps[] = {
        {"it isn't finished", ONLY_FINISHED, "UPDATE payroll_runs SET status='final' WHERE id=?"},
        {"it came from your old payroll program", en::IMPORTED_NO,
         "UPDATE payroll_runs SET run_type='regular' WHERE id=?"},
        {nullptr,
         "Payroll #" + later_id +
             " (paid 2026-03-20) was finished after this one, so this one can't be deleted (only "
             "the latest payroll can). Use Void & correct instead.",
         "UPDATE payroll_runs SET status='void' WHERE id=" + later_id + " AND ? > 0"},
        {"a direct deposit file was made for it",
         "A direct deposit file was made for this payroll, so money may already have been sent: "
         "it can't be deleted. Void it instead (and ask your bank about reversing the deposit).",
         "UPDATE ach_files SET kind='funding' WHERE run_id=?"},
        {"it was sent to your accountant",
         "This payroll was in an export for your accountant, so it can't be deleted. Void it "
         "instead: the next export then reverses it.",
         "DELETE FROM acct_export_runs WHERE run_id=?"},
        {"its hours came from a time clock file",
         "This payroll's hours came from a time clock file, so it can't be deleted. Use Void & "
         "correct instead.",
         "UPDATE time_imports SET status='reverted' WHERE run_id=?"},
    };
    for (const auto& s : steps) {
        // The short reason writes the pay date as 03/20/2026, while the full sentence for the same
        // rule has 2026-03-20.
        const std::string short_reason = s.short_reason
                                             ? s.short_reason
                                             : "it isn't the latest payroll (payroll #" + later_id +
                                                   ", paid 03/20/2026, was finished after it)";
        SCOPED_TRACE(short_reason);
        // The same rule has to come out of all three ways in: the pair, the block text and the
        // delete itself. The delete is given a reason and the tick, so a refusal can only come
        // from the rule under test.
        EXPECT_EQ(why(id), std::make_pair(short_reason, s.full));
        EXPECT_EQ(en::delete_final_block(conn_, run_row(id)), s.full);
        EXPECT_EQ(outcome([&] { en::delete_final_run(conn_, id, "typed", true); }), s.full);
        EXPECT_FALSE(gone(id));
        // Comes last in the round: the cause must still be there while the refusals are checked,
        // and must be gone before the next rule can show.
        exec(s.then, {id});
    }
    EXPECT_EQ(why(id), std::make_pair(std::string(), std::string()));
    EXPECT_EQ(en::delete_final_block(conn_, run_row(id)), "");
    // No reason or tick is passed: this payroll has no checks and no e-mails, so nothing was given
    // out.
    EXPECT_EQ(outcome([&] { en::delete_final_run(conn_, id); }), "ok");
    EXPECT_TRUE(gone(id));
}

TEST_F(DeleteFinal, OnlyALaterFinishedPayrollOfThisProgramBlocks) {
    struct LaterCase {
        const char* name;
        const char* pay_date;
        const char* status;
        const char* run_type;
        bool blocks;
    };
    // Only a payroll with status final, a type other than imported and a later place in the order
    // blocks. The order is pay date first, then the order of making: the payroll paid 2026-03-06
    // is made second yet doesn't block, while the one paid the same day does.
    const LaterCase cases[] = {
        {"later finished", "2026-03-20", "final", "regular", true},
        {"later bonus", "2026-03-14", "final", "bonus", true},
        {"later draft", "2026-03-20", "draft", "regular", false},
        {"later being finalized", "2026-03-20", "finalizing", "regular", false},
        {"later void", "2026-03-20", "void", "regular", false},
        {"later old-program payroll", "2026-03-20", "final", "imported", false},
        {"earlier finished", "2026-03-06", "final", "regular", false},
        {"same day, made after", "2026-03-13", "final", "regular", true},
    };
    // Its finished payroll is paid 2026-03-27, after every other one here. If the rule looked
    // beyond its own company, all the cases that expect no block would fail.
    const std::int64_t other_company = company();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Payrolls left from the case before would count as later or earlier ones and spoil the
        // answer.
        exec("DELETE FROM payroll_runs");
        const std::int64_t id = run(co, "2026-03-02", "2026-03-08", "2026-03-13");
        run(co, "2026-03-09", "2026-03-15", c.pay_date, c.status, c.run_type);
        run(other_company, "2026-03-09", "2026-03-15", "2026-03-27");
        // rfind with position 0 finds the text only at the very start, so this is a test for a
        // prefix; the rest of the reason holds an id that differs from case to case.
        EXPECT_EQ(why(id).first.rfind("it isn't the latest payroll", 0) == 0, c.blocks)
            << why(id).first;
    }
}

TEST_F(DeleteFinal, OfTwoPayrollsOnOneDayOnlyTheLaterMadeCanBeDeletedAndTheFirstLaterIsNamed) {
    // The four payrolls are made in the order the rule sorts them: by pay date, then by id. Each
    // one but the last must name its direct successor.
    const std::int64_t first = run(co, "2026-03-02", "2026-03-08", "2026-03-13");
    const std::int64_t second = run(co, "2026-03-02", "2026-03-08", "2026-03-13");
    const std::int64_t next_week = run(co, "2026-03-09", "2026-03-15", "2026-03-20");
    const std::int64_t same_later = run(co, "2026-03-09", "2026-03-15", "2026-03-20");
    // Paid later but made earlier than the second: pay date comes first.
    EXPECT_EQ(why(first).first, "it isn't the latest payroll (payroll #" + std::to_string(second) +
                                    ", paid 03/13/2026, was finished after it)");
    // Two payrolls follow this one, both paid 03/20/2026. The one made first is named, not the
    // newest.
    EXPECT_EQ(why(second).first, "it isn't the latest payroll (payroll #" +
                                     std::to_string(next_week) +
                                     ", paid 03/20/2026, was finished after it)");
    // With equal pay dates the higher id counts as the later payroll.
    EXPECT_EQ(why(next_week).first, "it isn't the latest payroll (payroll #" +
                                        std::to_string(same_later) +
                                        ", paid 03/20/2026, was finished after it)");
    // The last in the order has nothing after it, so it alone can be deleted.
    EXPECT_EQ(why(same_later).first, "");
}

TEST_F(DeleteFinal, AFundingTransferFileAloneDoesNotBlockButAPayrollBankFileDoes) {
    // Only the exact word "funding" is let through; an empty or null kind blocks like a payroll
    // file. The null case matters because in SQL a plain "kind <> 'funding'" is not true for null
    // and would let such a file slip past.
    const char* kinds[] = {"funding", "payroll", "", nullptr};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind ? kind : "(none)");
        exec("DELETE FROM payroll_runs");
        exec("DELETE FROM ach_files");
        const std::int64_t id = run(co, "2026-03-02", "2026-03-08", "2026-03-13");
        exec("INSERT INTO ach_files (company_id, run_id, kind) VALUES (?, ?, ?)",
             {co, id, kind ? Value{std::string(kind)} : Value{}});
        EXPECT_EQ(why(id).first == "a direct deposit file was made for it",
                  !(kind && std::string(kind) == "funding"));
    }
}

// ---- Given out: reason and tick ----------------------------------------------------------------

TEST_F(DeleteFinal, APayrollWhosePaychecksWereGivenOutNeedsAReasonAndTheTick) {
    // The one parameter of every setup is the id of the payroll's first check. The e-mail case
    // copies company, payroll and employee from that check, so the log entry belongs to the same
    // payroll.
    struct Given {
        const char* name;
        std::string setup; // makes something given out of the payroll's first check or line
    };
    const Given given[] = {
        {"a check printed once", "UPDATE checks SET print_count=1 WHERE id=?"},
        {"a check written by hand", "UPDATE checks SET handwritten=1 WHERE id=?"},
        {"a stub e-mailed",
         "INSERT INTO email_log (company_id, run_id, employee_id, to_address, status) "
         "SELECT company_id, run_id, employee_id, 'ann@example.com', 'sent' FROM checks WHERE "
         "id=?"},
    };
    for (const auto& g : given) {
        SCOPED_TRACE(g.name);
        // Deleting the payrolls is not enough to start afresh: retired checks outlive their
        // payroll and would still hold 1001 and 1002 when week10 gives them out again.
        exec("DELETE FROM payroll_runs");
        exec("DELETE FROM checks");
        exec("DELETE FROM deleted_payrolls");
        exec("UPDATE companies SET check_next_number=1003 WHERE id=?", {co});
        const Made paid = week10();
        exec(g.setup, {paid.checks[0]});

        // Each of the three refused calls lacks just one thing: here the reason is empty while the
        // tick is set.
        EXPECT_EQ(outcome([&] { en::delete_final_run(conn_, paid.run, "", true); }), REASON_NEEDED);
        // A reason made only of spaces, tabs and line breaks counts as no reason.
        EXPECT_EQ(outcome([&] { en::delete_final_run(conn_, paid.run, " \n\t  ", true); }),
                  REASON_NEEDED);
        EXPECT_EQ(outcome([&] { en::delete_final_run(conn_, paid.run, "Entered twice", false); }),
                  TICK_NEEDED);
        EXPECT_FALSE(gone(paid.run));
        // A refused delete leaves no trace in the record of deleted payrolls either.
        EXPECT_EQ(number("SELECT COUNT(*) FROM deleted_payrolls"), 0);

        en::DeleteResult r;
        EXPECT_EQ(
            outcome([&] { r = en::delete_final_run(conn_, paid.run, "Entered twice", true); }),
            "ok");
        EXPECT_TRUE(gone(paid.run));
        // Only the first check was touched by the setup, yet both numbers are retired: one
        // paycheck or stub given out is enough for the whole payroll. The series therefore stays
        // at 1003.
        EXPECT_EQ(numbers(r.retired), "1001,1002");
        EXPECT_EQ(numbers(r.given_back), "");
        EXPECT_EQ(next_check(), 1003);
    }
}

TEST_F(DeleteFinal, RetiredChecksStayInTheRegisterWithTheReasonVoidOnesIncluded) {
    const Made paid = week10(1);
    exec("UPDATE checks SET status='void', void_reason='torn' WHERE id=?", {paid.checks[1]});
    // Replaces the voided check 1002 on the same pay line, so Bo has two checks in this payroll,
    // and both have to be retired.
    const std::int64_t reprint = check(co, paid.run, paid.lines[1], bo, 1003, 765.43, 1);
    exec("UPDATE companies SET check_next_number=1004 WHERE id=?", {co});

    // The stored reason is trimmed and each run of spaces, tabs and line breaks inside it becomes
    // one space, so it reads as a single line in the register.
    const auto r = en::delete_final_run(conn_, paid.run, "  Entered\r\n twice   by\tmistake ", true,
                                        "/data/backups/payroll-2026-03-14.db");

    EXPECT_EQ(numbers(r.retired), "1001,1002,1003");
    EXPECT_TRUE(r.given_back.empty());
    EXPECT_EQ(next_check(), 1004);
    // The rows must be cut loose from the payroll and its pay line, or they could not stay once
    // those are deleted. The voided check gets the same status and text as the others, in place of
    // its own reason "torn".
    for (std::int64_t id : {paid.checks[0], paid.checks[1], reprint}) {
        EXPECT_EQ(text("SELECT status || '|' || void_reason FROM checks WHERE id=?", {id}),
                  "deleted|deleted with payroll #" + std::to_string(paid.run) +
                      ": Entered twice by mistake");
        EXPECT_TRUE(is_null("SELECT run_id FROM checks WHERE id=?", {id}));
        EXPECT_TRUE(is_null("SELECT line_id FROM checks WHERE id=?", {id}));
        EXPECT_FALSE(is_null("SELECT voided_at FROM checks WHERE id=?", {id}));
    }
    // The record is found by the old payroll's id, which no longer exists in payroll_runs. It
    // keeps its own copy of the dates, and the employees as a bracketed list of ids, so it can be
    // read without the payroll.
    const auto d = *conn_.query_one("SELECT * FROM deleted_payrolls WHERE run_id=?", {paid.run});
    EXPECT_EQ(d.integer("company_id"), co);
    EXPECT_EQ(d.text("period_start"), "2026-03-02");
    EXPECT_EQ(d.text("period_end"), "2026-03-08");
    EXPECT_EQ(d.text("pay_date"), "2026-03-13");
    EXPECT_EQ(d.text("reason"), "Entered twice by mistake");
    EXPECT_EQ(d.text("check_numbers"), "1001, 1002, 1003");
    EXPECT_EQ(d.text("backup_file"), "/data/backups/payroll-2026-03-14.db");
    EXPECT_EQ(d.text("employees"), "[" + std::to_string(ann) + ", " + std::to_string(bo) + "]");
    EXPECT_FALSE(d.is_null("deleted_at"));
}

TEST_F(DeleteFinal, TheReasonIsCutTo500CharactersInTheRegister) {
    const Made paid = week10(1);
    // The limit of 500 applies to the whole register text, prefix included. For payroll 1 the
    // prefix "deleted with payroll #1: " takes 25 characters, which leaves room for 475 of the
    // 600. The record of the deleted payroll keeps all 600.
    const std::string reason(600, 'x');
    en::delete_final_run(conn_, paid.run, reason, true);
    const std::string stored = text("SELECT void_reason FROM checks WHERE id=?", {paid.checks[0]});
    EXPECT_EQ(stored.size(), 500u);
    EXPECT_EQ(stored.rfind("deleted with payroll #", 0), 0u);
    EXPECT_EQ(text("SELECT length(reason) FROM deleted_payrolls"), "600");
}

// ---- Nothing given out: numbers given back or left as gaps
// ---------------------------------------

TEST_F(DeleteFinal, CheckNumbersGoBackOnlyWhenTheyAreTheLastOnesGiven) {
    // A next of 0 stands for a company with no number stored, since the loop writes it as null.
    struct GiveBackCase {
        const char* name;
        std::int64_t next; // the company's next number before the delete
        std::string other; // SQL adding the company's other checks ("" none), ? = company
        const char* given_back;
        std::int64_t next_after;
    };
    // The numbers go back only if the highest one is just below the next number and no other check
    // of the company has a number from the lowest one up. With 1001 and 1002, next must be 1003,
    // and an older check 1000 does no harm. A check numbered 1500, 1200 or 1001 stops it, whether
    // written by hand or already retired. With next at 1010, setting it back to 1001 would hand
    // out later numbers a second time.
    const GiveBackCase cases[] = {
        {"last ones given, no other check", 1003, "", "1001,1002", 1001},
        {"last ones given, older checks below", 1003,
         "INSERT INTO checks (company_id, check_number, amount, status) VALUES (?, 1000, 5, "
         "'issued')",
         "1001,1002", 1001},
        {"a handwritten check of another payroll numbered higher", 1003,
         "INSERT INTO checks (company_id, check_number, amount, handwritten) VALUES (?, 1500, 5, "
         "1)",
         "", 1003},
        {"a retired number higher", 1003,
         "INSERT INTO checks (company_id, check_number, amount, status) VALUES (?, 1200, 5, "
         "'deleted')",
         "", 1003},
        {"another check on the lowest number", 1003,
         "INSERT INTO checks (company_id, check_number, amount) VALUES (?, 1001, 5)", "", 1003},
        {"numbers given since", 1010, "", "", 1010},
        {"no next number stored", 0, "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM payroll_runs");
        exec("DELETE FROM checks");
        // Set before the payroll is made; the case with 1010 relies on week10 leaving the
        // company's next number as it is.
        exec("UPDATE companies SET check_next_number=? WHERE id=?",
             {c.next == 0 ? Value{} : Value{c.next}, co});
        if (!c.other.empty())
            exec(c.other, {co});
        // The later count of leftover checks also filters on the amount 765.43, because one case
        // keeps an unrelated check 1001 for 5 in the table.
        const Made paid = week10();

        const auto r = en::delete_final_run(conn_, paid.run);

        // It is all or nothing: either both numbers come back or neither does. Numbers that can't
        // go back stay as a gap and are not reported as retired.
        EXPECT_EQ(numbers(r.given_back), c.given_back);
        EXPECT_TRUE(r.retired.empty());
        EXPECT_EQ(number("SELECT COALESCE(check_next_number, 0) FROM companies WHERE id=?", {co}),
                  c.next_after);
        // Checks that were never given out go with the payroll.
        EXPECT_EQ(number("SELECT COUNT(*) FROM checks WHERE check_number IN (1001, 1002) AND "
                         "amount=765.43"),
                  0);
        // Only retired numbers are written to the record, so it stays empty here even when numbers
        // were given back.
        EXPECT_EQ(text("SELECT check_numbers FROM deleted_payrolls WHERE run_id=?", {paid.run}),
                  "");
    }
}

TEST_F(DeleteFinal, ChecksOfAnotherCompanyNeverHoldTheSeriesBack) {
    const std::int64_t other = company();
    // Number 9000 is far above 1002 and would stop the give-back if it belonged to this company.
    exec("INSERT INTO checks (company_id, check_number, amount) VALUES (?, 9000, 5)", {other});
    const auto r = en::delete_final_run(conn_, week10().run);
    EXPECT_EQ(numbers(r.given_back), "1001,1002");
    EXPECT_EQ(next_check(), 1001);
}

TEST_F(DeleteFinal, APayrollPaidByDirectDepositLeavesTheSeriesAlone) {
    // No first check number is passed, so the payroll has no checks: there is no highest number to
    // compare with 1003, and the series must not move.
    const Made paid = finished(co, {ann}, "2026-03-02", "2026-03-08", "2026-03-13");
    const auto r = en::delete_final_run(conn_, paid.run);
    EXPECT_TRUE(r.given_back.empty());
    EXPECT_TRUE(r.retired.empty());
    EXPECT_EQ(next_check(), 1003);
}

// ---- What goes and what stays ------------------------------------------------------------------

TEST_F(DeleteFinal, ThePayrollGoesWithWhatHangsOffItAndTheOutsideRecordsStay) {
    const Made paid = finished(co, {ann, bo}, "2026-03-02", "2026-03-08", "2026-03-13");
    const std::int64_t id = paid.run;
    exec("INSERT INTO run_inputs (run_id, employee_id, hours_wk1) VALUES (?, ?, 40)", {id, ann});
    exec("INSERT INTO holiday_pay (run_id, employee_id, hkey, kind) VALUES (?, ?, 'x', 'paid')",
         {id, ann});
    const std::int64_t request =
        exec("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, end_date, "
             "amount, status) VALUES (?, ?, 'sick', '2026-03-04', '2026-03-04', 8, 'approved')",
             {co, bo});
    // Ties the approved request to this payroll. The link has to go with the payroll while the
    // request itself stays.
    exec("INSERT INTO time_off_applied (request_id, run_id, amount) VALUES (?, ?, 8)",
         {request, id});
    // The status matters: a stub that was sent would count as given out, and the delete below,
    // which has no reason, would be refused.
    exec("INSERT INTO email_log (company_id, run_id, employee_id, status) VALUES (?, ?, ?, "
         "'failed')",
         {co, id, ann});
    // A funding file doesn't block the delete; a payroll file here would.
    exec("INSERT INTO ach_files (company_id, run_id, kind) VALUES (?, ?, 'funding')", {co, id});
    // An import with status applied would block the delete, one still at mapping does not.
    exec("INSERT INTO time_imports (company_id, run_id, status) VALUES (?, ?, 'mapping')",
         {co, id});
    // The note ends in a space on purpose. The deletion text is added after one more space, so two
    // are expected: the existing note is kept exactly as it was typed.
    const std::int64_t funded =
        exec("INSERT INTO funding_transfers (company_id, run_id, amount, note) "
             "VALUES (?, ?, 1530.86, 'Sent Friday ')",
             {co, id});
    const std::int64_t voided =
        exec("INSERT INTO funding_transfers (company_id, run_id, amount, note, "
             "status) VALUES (?, ?, 10, 'wrong', 'void')",
             {co, id});
    // Made after the payroll being deleted but paid a week before it, so it doesn't block. It is
    // here to show that another payroll's lines are left alone.
    const Made earlier = finished(co, {ann}, "2026-02-23", "2026-03-01", "2026-03-06");

    en::delete_final_run(conn_, id, "", false, "");

    EXPECT_TRUE(gone(id));
    for (const char* table :
         {"run_inputs", "pay_lines", "pay_deposits", "holiday_pay", "time_off_applied"})
        EXPECT_EQ(number(std::string("SELECT COUNT(*) FROM ") + table + " WHERE run_id=?", {id}), 0)
            << table;
    EXPECT_EQ(number("SELECT COUNT(*) FROM time_off_requests WHERE id=?", {request}), 1);
    // These rows keep the id of the deleted payroll, so that id must not be given to a new
    // payroll, or they would seem to belong to it.
    for (const char* table : {"email_log", "ach_files", "time_imports"})
        EXPECT_EQ(number(std::string("SELECT COUNT(*) FROM ") + table + " WHERE run_id=?", {id}), 1)
            << table;
    const std::string deleted = "Payroll #" + std::to_string(id) + " was deleted.";
    EXPECT_EQ(text("SELECT note FROM funding_transfers WHERE id=?", {funded}),
              "Sent Friday  " + deleted);
    // A void transfer gets no remark about the deletion.
    EXPECT_EQ(text("SELECT note FROM funding_transfers WHERE id=?", {voided}), "wrong");
    EXPECT_EQ(number("SELECT COUNT(*) FROM pay_lines WHERE run_id=?", {earlier.run}), 1);
    // Joining with || gives null if either side is null, so the bare "|" shows that both are
    // stored as empty text.
    EXPECT_EQ(
        text("SELECT reason || '|' || backup_file FROM deleted_payrolls WHERE run_id=?", {id}),
        "|");
}

TEST_F(DeleteFinal, AnUnnotedFundingTransferGetsTheDeletionAsItsNote) {
    const Made paid = finished(co, {ann}, "2026-03-02", "2026-03-08", "2026-03-13");
    // With no note to add to, the sentence must stand alone, without the space that otherwise
    // separates it.
    const std::int64_t unnoted =
        exec("INSERT INTO funding_transfers (company_id, run_id, amount) VALUES (?, ?, 10)",
             {co, paid.run});
    en::delete_final_run(conn_, paid.run);
    EXPECT_EQ(text("SELECT note FROM funding_transfers WHERE id=?", {unnoted}),
              "Payroll #" + std::to_string(paid.run) + " was deleted.");
}

TEST_F(DeleteFinal, AWeekPaidOnlyByTheDeletedPayrollStopsCountingForSickTime) {
    // This payroll still pays the week of 2026-02-23 after the delete, so that week's row has to
    // stay while the row for 2026-03-02 goes.
    finished(co, {ann}, "2026-02-23", "2026-03-01", "2026-03-06");
    const Made paid = finished(co, {ann, bo}, "2026-03-02", "2026-03-08", "2026-03-13");
    for (const char* week : {"2026-02-23", "2026-03-02"})
        exec("INSERT INTO esta_weeks (company_id, week_start, headcount, paid) VALUES (?, ?, 2, 2)",
             {co, std::string(week)});
    en::delete_final_run(conn_, paid.run);
    EXPECT_EQ(number("SELECT COUNT(*) FROM esta_weeks WHERE week_start='2026-03-02'"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM esta_weeks WHERE week_start='2026-02-23'"), 1);
}

TEST_F(DeleteFinal, APayrollEnteredAgainGetsANewIdAndTheRecordOfTheDeletedOneStays) {
    const Made paid = week10(1);
    en::delete_final_run(conn_, paid.run, "Wrong hours", true);
    const std::int64_t again = run(co, "2026-03-02", "2026-03-08", "2026-03-13");
    // Same company, dates and week, yet a higher id. If the id were used again, the record of the
    // deleted payroll would point at the new one.
    EXPECT_GT(again, paid.run);
    EXPECT_EQ(text("SELECT reason FROM deleted_payrolls WHERE run_id=?", {paid.run}),
              "Wrong hours");
    EXPECT_EQ(number("SELECT COUNT(*) FROM deleted_payrolls WHERE run_id=?", {again}), 0);
}

TEST_F(DeleteFinal, TwoDeletesAtOnceOnTwoConnectionsDeleteOnce) {
    // One round could pass merely because one delete finished before the other began; three give
    // the overlap more chances.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        exec("DELETE FROM checks");
        exec("UPDATE companies SET check_next_number=1003 WHERE id=?", {co});
        const Made paid = week10(1);
        // Each thread writes only to its own slot and the slots are read after both joins, so no
        // lock is needed.
        std::string answers[2];
        en::DeleteResult results[2];
        // Both threads wait here until each has its connection open; otherwise the time taken to
        // connect could keep the deletes apart.
        std::latch start(2);
        auto click = [&](int i) {
            // Each thread opens its own connection, so the two deletes meet in the database and
            // not in one shared handle.
            tw::db::Connection own = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
            start.arrive_and_wait();
            answers[i] =
                outcome([&] { results[i] = en::delete_final_run(own, paid.run, "Twice", true); });
            own.close();
        };
        tw::testing::TestThread one(click, 0), two(click, 1);
        one.join();
        two.join();
        // Adding the two comparisons counts the successes: two would mean a payroll deleted twice,
        // none that both gave way.
        EXPECT_EQ((answers[0] == "ok") + (answers[1] == "ok"), 1)
            << answers[0] << " / " << answers[1];
        EXPECT_TRUE(answers[0] == ONLY_FINISHED || answers[1] == ONLY_FINISHED);
        // The refused call never assigns its result, so its list stays empty and the joined text
        // is the winner's, whichever thread that was.
        EXPECT_EQ(numbers(results[0].retired) + numbers(results[1].retired), "1001,1002");
        EXPECT_EQ(number("SELECT COUNT(*) FROM checks WHERE status='deleted'"), 2);
        EXPECT_TRUE(gone(paid.run));
    }
}

// ---- What was given out ------------------------------------------------------------------------

TEST_F(DeleteFinal, WhatWasGivenOutListsChecksByNumberAndEachEmployeesLatestStub) {
    const std::int64_t cy = employee(co, "Cy", "Adams");
    // Checks are numbered in the order of the employees: Ann 1001, Bo 1002, Cy 1003.
    const Made paid =
        finished(co, {ann, bo, cy}, "2026-03-02", "2026-03-08", "2026-03-13", 1001, 0);
    // A void check that was printed was still handed out, so it has to be listed.
    exec("UPDATE checks SET print_count=2, status='void' WHERE id=?", {paid.checks[2]});
    // The new number 990 puts Bo's check ahead of Cy's 1003, which shows the list goes by number
    // and not by the order the checks were made.
    exec("UPDATE checks SET handwritten=1, check_number=990 WHERE id=?", {paid.checks[1]});
    // Ann's check 1001 was never printed.
    const auto mail = [&](std::int64_t emp, const char* to, const char* status, const char* at) {
        exec("INSERT INTO email_log (company_id, run_id, employee_id, to_address, status, sent_at) "
             "VALUES (?, ?, ?, ?, ?, ?)",
             {co, paid.run, emp, std::string(to), std::string(status), std::string(at)});
    };
    mail(ann, "ann@old.example", "sent", "2026-03-13 08:00:00");
    mail(ann, "ann@new.example", "sent", "2026-03-13 09:00:00");
    // The newest entry for Ann failed, so it must not hide the stub sent at 09:00, which is the
    // one expected.
    mail(ann, "ann@bad.example", "failed", "2026-03-13 10:00:00");
    // A failed e-mail gave nothing out, so Bo must not appear among the e-mails.
    mail(bo, "bo@example.com", "failed", "2026-03-13 08:00:00");
    mail(cy, "cy@example.com", "sent", "2026-03-13 08:30:00");

    const auto g = en::delete_given_out(conn_, paid.run);

    ASSERT_EQ(g.checks.size(), 2u);
    EXPECT_EQ(g.checks[0].check_number, 990);
    EXPECT_TRUE(g.checks[0].handwritten);
    EXPECT_EQ(g.checks[0].how, "written by hand");
    EXPECT_EQ(g.checks[0].status, "issued");
    EXPECT_EQ(g.checks[1].check_number, 1003);
    EXPECT_EQ(g.checks[1].how, "printed");
    EXPECT_EQ(g.checks[1].print_count, 2);
    EXPECT_EQ(g.checks[1].status, "void");
    // The employee is Cy Adams, so the payee must come from the check itself and not from the
    // employee's name.
    EXPECT_EQ(g.checks[1].payee, "Pat Lee");
    ASSERT_EQ(g.emails.size(), 2u);
    EXPECT_EQ(g.emails[0].name, "Cy Adams");
    EXPECT_EQ(g.emails[0].to, "cy@example.com");
    EXPECT_EQ(g.emails[1].name, "Ann Baker");
    EXPECT_EQ(g.emails[1].to, "ann@new.example");
    EXPECT_EQ(g.emails[1].sent_at, "2026-03-13 09:00:00");
    EXPECT_TRUE(g.any);

    // A second payroll with nothing printed, written by hand or e-mailed: what was given out of
    // the first one must not count for it.
    EXPECT_FALSE(en::delete_given_out(conn_, week10().run).any);
}

} // namespace

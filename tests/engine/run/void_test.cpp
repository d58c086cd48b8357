// Voiding a finished payroll and Void & correct: which payrolls may be voided, what the void
// writes, what the correction draft holds, a double click that makes one copy only, and the
// undo of a correction that the void must make possible.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>

#include "core/errors.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/run/void.hpp"
#include "finished_runs_fixture.hpp"
#include "store/db.hpp"
#include "store/transaction.hpp"
#include "support/test_thread.hpp"

namespace en = tw::engine;
using namespace finished_runs;

namespace {

// The tests compare this wording exactly, so a change to the refusal's text in the engine has to
// be made here too.
const std::string ONLY_FINAL = "Only finalized payrolls can be voided.";

// The words of a refusal, or "ok" when the call went through.
template <class Call> std::string outcome(Call&& call) {
    // Only tw::UserError becomes text. Another exception, such as a database error, passes
    // through, so a crash is never mistaken for a refusal.
    try {
        call();
        return "ok";
    } catch (const tw::UserError& e) {
        return e.what();
    }
}

// Each test starts with one company and two employees and no payroll of its own; tests add
// payrolls through week10(), finished() or run().
class VoidRun : public FinishedRunsDb {
protected:
    void SetUp() override {
        FinishedRunsDb::SetUp();
        co = company(1003);
        ann = employee(co, "Ann", "Baker");
        bo = employee(co, "Bo", "Cruz");
    }
    // Week of Monday 2026-03-02, paid 2026-03-13 by printed checks 1001 and 1002.
    Made week10() {
        // Calling this again gives another payroll with the same dates and check numbers. The
        // tests that do so have voided the earlier one first.
        return finished(co, {ann, bo}, "2026-03-02", "2026-03-08", "2026-03-13", 1001, 1);
    }
    // Counts the payrolls that name this one as the payroll they replace, whatever their status,
    // so a stray second copy would show up here.
    std::int64_t copies_of(std::int64_t run_id) {
        return number("SELECT COUNT(*) FROM payroll_runs WHERE replaces_run_id=?", {run_id});
    }
    std::int64_t co = 0, ann = 0, bo = 0;
};

// ---- Which payrolls may be voided --------------------------------------------------------------

struct StateCase {
    const char* status;
    const char* run_type;
    bool correct;         // Void & correct, else Void
    // The refusals are short codes, "only" and "imported", which the test turns into the full
    // wording before comparing.
    const char* expected; // "ok", or the refusal
};

// Reads the engine's text when called, so it does not matter whether the engine's constant or this
// file's constants are initialised first.
const std::string& imported_no() {
    return en::IMPORTED_NO;
}

TEST_F(VoidRun, OnlyAFinishedPayrollOfThisProgramIsVoidedOrCorrected) {
    const StateCase cases[] = {
        {"final", "regular", false, "ok"},
        {"final", "regular", true, "ok"},
        {"final", "", false, "ok"}, // an empty type is a regular payroll
        {"final", "bonus", true, "ok"},
        {"draft", "regular", false, "only"},
        {"draft", "regular", true, "only"},
        {"finalizing", "regular", false, "only"},
        {"finalizing", "regular", true, "only"},
        {"void", "regular", false, "only"},
        {"void", "regular", true, "only"},
        {"final", "imported", false, "imported"},
        {"final", "imported", true, "imported"},
        // Void looks at the status first; Void & correct at the old program first.
        {"draft", "imported", false, "only"},
        {"draft", "imported", true, "imported"},
    };
    // Payrolls from earlier cases stay in the database. Each case therefore checks its own ids,
    // and compares the total number of payrolls with a count taken just before its call.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + c.run_type + (c.correct ? " correct" : " void"));
        const std::int64_t id =
            run(co, "2026-03-02", "2026-03-08", "2026-03-13", c.status, c.run_type);
        const std::int64_t l = line(id, ann, 1000.00, 765.43);
        // Adding the payroll's id to 2000 gives each case its own check number.
        const std::int64_t chk = check(co, id, l, ann, 2000 + id, 765.43);
        // Counted after the case's own payroll is inserted and before the call, so a draft left
        // behind by a refused correction makes the later count one too high.
        const std::int64_t runs_before = number("SELECT COUNT(*) FROM payroll_runs");

        const std::string got = outcome([&] {
            if (c.correct)
                en::correct_run(conn_, id);
            else
                en::void_run(conn_, id);
        });
        const std::string want = std::string(c.expected) == "only"       ? ONLY_FINAL
                                 : std::string(c.expected) == "imported" ? imported_no()
                                                                         : "ok";
        EXPECT_EQ(got, want);
        if (want == "ok") {
            EXPECT_EQ(text("SELECT status FROM payroll_runs WHERE id=?", {id}), "void");
            EXPECT_FALSE(is_null("SELECT voided_at FROM payroll_runs WHERE id=?", {id}));
            EXPECT_EQ(text("SELECT status FROM checks WHERE id=?", {chk}), "void");
            EXPECT_EQ(copies_of(id), c.correct ? 1 : 0);
        } else {
            // A refusal must write nothing. This holds for the "void" cases too: the fixture set
            // just their status, so voided_at is still null and the check still issued, and a
            // second void that touched either would be seen.
            EXPECT_EQ(text("SELECT status FROM payroll_runs WHERE id=?", {id}), c.status);
            EXPECT_EQ(text("SELECT note FROM payroll_runs WHERE id=?", {id}), "");
            EXPECT_TRUE(is_null("SELECT voided_at FROM payroll_runs WHERE id=?", {id}));
            EXPECT_EQ(text("SELECT status FROM checks WHERE id=?", {chk}), "issued");
            EXPECT_EQ(number("SELECT COUNT(*) FROM payroll_runs"), runs_before);
        }
    }
}

// No payroll exists in this test. A missing one must get the same words from both calls, even
// though Void & correct looks for an imported payroll before it looks at the status.
TEST_F(VoidRun, AMissingPayrollIsRefusedAsNotFinished) {
    EXPECT_EQ(outcome([&] { en::void_run(conn_, 999); }), ONLY_FINAL);
    EXPECT_EQ(outcome([&] { en::correct_run(conn_, 999); }), ONLY_FINAL);
}

// ---- What the void writes ----------------------------------------------------------------------

TEST_F(VoidRun, TheVoidNoteFollowsTheOldNoteAfterOneBlank) {
    struct NoteCase {
        const char* old_note; // nullptr: no note at all
        const char* given;    // nullptr: Void & correct
        const char* stored;
    };
    // The blank goes in only between two texts: "Week 10" and "voided" give "Week 10 voided",
    // while an empty or null old note gives "voided" with no blank in front.
    const NoteCase cases[] = {
        {"", "voided", "voided"},
        {nullptr, "voided", "voided"},
        {"", "Entered twice", "Entered twice"},
        {"Week 10", "voided", "Week 10 voided"},
        {"Week 10", nullptr, "Week 10 voided for correction"},
        {"", nullptr, "voided for correction"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.old_note ? c.old_note : "(null)") + " / " +
                     (c.given ? c.given : "(correct)"));
        const std::int64_t id = week10().run;
        // An empty Value stores NULL, which is a different case from the empty string in the first
        // row.
        exec("UPDATE payroll_runs SET note=? WHERE id=?",
             {c.old_note ? Value{std::string(c.old_note)} : Value{}, id});
        // Void takes the caller's words; Void & correct has fixed ones, "voided for correction",
        // which undo_correction below looks for at the end of the note.
        if (c.given)
            en::void_run(conn_, id, c.given);
        else
            en::correct_run(conn_, id);
        EXPECT_EQ(text("SELECT note FROM payroll_runs WHERE id=?", {id}), c.stored);
    }
}

TEST_F(VoidRun, IssuedChecksAreVoidedWithThePayrollAndOthersKeepTheirOwnState) {
    const Made paid = week10();
    // Check 1001 was voided by itself earlier; a retired number of this payroll stays retired.
    exec("UPDATE checks SET status='void', void_reason='lost in the mail', "
         "voided_at='2026-03-14 10:00:00' WHERE id=?",
         {paid.checks[0]});
    // A second check on Ann's line, still issued. The void has to reach it as well, so it can't
    // stop at one check for each pay line.
    const std::int64_t reprint = check(co, paid.run, paid.lines[0], ann, 1003, 765.43);
    const std::int64_t retired =
        check(co, paid.run, paid.lines[0], ann, 1004, 765.43, 1, 0, "deleted");
    // A payroll of the same company and employee in the next week, to show that the void keeps to
    // the checks of its own payroll.
    const Made other = finished(co, {ann}, "2026-03-09", "2026-03-15", "2026-03-20", 1005, 1);

    en::void_run(conn_, paid.run);

    // The earlier void keeps its own reason and time. If they were overwritten with "payroll
    // voided", undoing a correction would put a lost check back as issued.
    EXPECT_EQ(text("SELECT status || '|' || void_reason || '|' || voided_at FROM checks WHERE id=?",
                   {paid.checks[0]}),
              "void|lost in the mail|2026-03-14 10:00:00");
    // The reason is compared word for word because undo_correction picks out the checks to reissue
    // by exactly this text.
    for (std::int64_t id : {paid.checks[1], reprint}) {
        EXPECT_EQ(text("SELECT status || '|' || void_reason FROM checks WHERE id=?", {id}),
                  "void|payroll voided");
        EXPECT_FALSE(is_null("SELECT voided_at FROM checks WHERE id=?", {id}));
    }
    EXPECT_EQ(text("SELECT status || '|' || void_reason FROM checks WHERE id=?", {retired}),
              "deleted|");
    EXPECT_EQ(text("SELECT status FROM checks WHERE id=?", {other.checks[0]}), "issued");
    // The payroll stays whole: its lines and what they paid are still there.
    EXPECT_EQ(number("SELECT COUNT(*) FROM pay_lines WHERE run_id=?", {paid.run}), 2);
    // Four checks: 1001 and 1002 from week10(), the reprint 1003 and the retired 1004. Voiding
    // changes states and removes no row.
    EXPECT_EQ(number("SELECT COUNT(*) FROM checks WHERE run_id=?", {paid.run}), 4);
}

TEST_F(VoidRun, AWeekPaidOnlyByTheVoidedPayrollStopsCountingForSickTime) {
    for (bool correct : {false, true}) {
        SCOPED_TRACE(correct ? "correct" : "void");
        // The second pass uses the same weeks again, so the payrolls and week rows of the first
        // pass have to go, or they would count as well.
        exec("DELETE FROM payroll_runs");
        exec("DELETE FROM esta_weeks");
        // Weeks of 2026-03-02 and 2026-03-09; the second is paid by another payroll too.
        const Made two_weeks = finished(co, {ann, bo}, "2026-03-02", "2026-03-15", "2026-03-20");
        finished(co, {ann}, "2026-03-09", "2026-03-15", "2026-03-20");
        // Both weeks start as paid to 2 employees, so the differences checked below can only come
        // from the void.
        for (const char* week : {"2026-03-02", "2026-03-09"})
            exec("INSERT INTO esta_weeks (company_id, week_start, headcount, paid) "
                 "VALUES (?, ?, 2, 2)",
                 {co, std::string(week)});

        if (correct)
            en::correct_run(conn_, two_weeks.run);
        else
            en::void_run(conn_, two_weeks.run);

        // Nobody else paid the week of 2026-03-02, so its row goes. In the week of 2026-03-09 Ann
        // is still paid by the other payroll and Bo no longer is, so paid falls from 2 to 1. The
        // result is the same after Void & correct: the new draft does not count as paying the
        // week.
        EXPECT_EQ(number("SELECT COUNT(*) FROM esta_weeks WHERE week_start='2026-03-02'"), 0);
        EXPECT_EQ(number("SELECT paid FROM esta_weeks WHERE week_start='2026-03-09'"), 1);
    }
}

TEST_F(VoidRun, TheVoidStandsWhenTheSickTimeRefreshFails) {
    // No tax table at all: the refresh is skipped.
    const std::int64_t first = week10().run;
    EXPECT_EQ(outcome([&] { en::void_run(conn_, first); }), "ok");
    EXPECT_EQ(text("SELECT status FROM payroll_runs WHERE id=?", {first}), "void");

    // A table that can't be read: the refresh fails after the void was committed, and the
    // caller still learns that the void (and the copy) went through.
    exec("INSERT INTO tax_tables (year, version, effective_date, status, data) "
         "VALUES (2026, 'broken', '2026-01-01', 'active', '{}')");
    const std::int64_t second = week10().run;
    // Set only if correct_run returns. Had the failed refresh thrown, the copy would still be 0
    // and the draft could not be found below.
    std::int64_t copy = 0;
    EXPECT_EQ(outcome([&] { copy = en::correct_run(conn_, second); }), "ok");
    EXPECT_EQ(text("SELECT status FROM payroll_runs WHERE id=?", {second}), "void");
    EXPECT_EQ(text("SELECT status FROM payroll_runs WHERE id=?", {copy}), "draft");
}

// ---- The correction draft ----------------------------------------------------------------------

TEST_F(VoidRun, TheCorrectionDraftCopiesThePayrollsBoxesAndHolidaysAndTakesItsTimeOff) {
    // A box added to the table after this program was written is copied too.
    conn_.execute("ALTER TABLE run_inputs ADD COLUMN later_box TEXT DEFAULT ''");
    conn_.commit();
    // The id 12 is given outright because the SQL below and the expected note "Correction of run
    // #12" spell it out; they have to change together.
    const std::int64_t id = run(co, "2026-03-02", "2026-03-08", "2026-03-13", "final", "bonus", 12);
    exec("UPDATE payroll_runs SET pay_group_id=3 WHERE id=12");
    line(12, ann, 1000.00, 765.43);
    // The boxes hold values that differ from one another and mostly from zero, so a box that is
    // dropped or lands in the wrong column shows up below.
    exec("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2, sick_hours, bonus, "
         "ot_hours, week_hours, tips_cash, paid_note, review_ok, copied, later_box) "
         "VALUES (12, ?, 32.5, 0, 4, 150.25, NULL, '[32.5]', 40.1, 'paid to 3/4', "
         "'{\"ok\": [\"abc\"], \"note\": \"fine\"}', '{\"run\": 9}', 'kept')",
         {ann});
    // Bo is left out of the payroll (include 0). His row must still be copied, or he would come
    // back into the correction as an included employee or be missing from it.
    exec("INSERT INTO run_inputs (run_id, employee_id, include, ot_hours, review_ok) "
         "VALUES (12, ?, 0, 2.5, '{\"ok\": []}')",
         {bo});
    // Two rows with the same employee and holiday key that differ only in the date. A copy that
    // told holidays apart by the key alone would keep one of them.
    for (const char* day : {"2026-03-02", "2026-03-03"})
        exec("INSERT INTO holiday_pay (run_id, employee_id, hkey, name, hdate, kind, hours, "
             "applied, multiplier, source, eligible, reason, flag, days) VALUES (12, ?, "
             "'custom:1', 'Founders Day', ?, 'paid', 8, 8, 1.5, 'manual', 1, 'typed', 'x', 1)",
             {ann, std::string(day)});
    const std::int64_t request =
        exec("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, end_date, "
             "amount, status) VALUES (?, ?, 'vacation', '2026-03-05', '2026-03-05', 8, "
             "'approved')",
             {co, ann});
    const std::int64_t applied =
        exec("INSERT INTO time_off_applied (request_id, run_id, amount, "
             "created_at, hours) VALUES (?, 12, 8, '2026-03-10 08:00:00', 8)",
             {request});
    const std::int64_t clock =
        exec("INSERT INTO time_imports (company_id, run_id, status, created_at) "
             "VALUES (?, 12, 'applied', '2026-03-09 07:30:00')",
             {co});

    const std::int64_t copy = en::correct_run(conn_, id);

    EXPECT_GT(copy, 12);
    const auto r = run_row(copy);
    EXPECT_EQ(r.text("status"), "draft");
    EXPECT_EQ(r.text("note"), "Correction of run #12");
    EXPECT_EQ(r.integer("replaces_run_id"), 12);
    EXPECT_EQ(r.integer("company_id"), co);
    EXPECT_EQ(r.text("period_start"), "2026-03-02");
    EXPECT_EQ(r.text("period_end"), "2026-03-08");
    EXPECT_EQ(r.text("pay_date"), "2026-03-13");
    EXPECT_EQ(r.text("run_type"), "bonus");
    EXPECT_EQ(r.integer("pay_group_id"), 3);
    EXPECT_TRUE(r.is_null("voided_at"));
    EXPECT_TRUE(r.is_null("finalized_at"));
    // The draft gets the inputs but no pay lines: its figures have to be computed anew.
    EXPECT_EQ(number("SELECT COUNT(*) FROM pay_lines WHERE run_id=?", {copy}), 0);

    const auto a =
        *conn_.query_one("SELECT * FROM run_inputs WHERE run_id=? AND employee_id=?", {copy, ann});
    EXPECT_DOUBLE_EQ(a.real("hours_wk1"), 32.5);
    EXPECT_DOUBLE_EQ(a.real("sick_hours"), 4.0);
    EXPECT_DOUBLE_EQ(a.real("bonus"), 150.25);
    EXPECT_DOUBLE_EQ(a.real("tips_cash"), 40.1);
    EXPECT_TRUE(a.is_null("ot_hours")); // no time-clock overtime stays "none", not 0
    EXPECT_EQ(a.text("week_hours"), "[32.5]");
    EXPECT_EQ(a.text("paid_note"), "paid to 3/4");
    EXPECT_EQ(a.integer("include"), 1);
    // A copy made from a fixed list of column names would leave this box at its default, the empty
    // string.
    EXPECT_EQ(a.text("later_box"), "kept");
    // The review ticks and the copied mark are the two boxes that do not come over: the draft
    // starts without them, whatever the original held.
    EXPECT_EQ(a.text("review_ok"), "");
    EXPECT_EQ(a.text("copied"), "");
    const auto b =
        *conn_.query_one("SELECT * FROM run_inputs WHERE run_id=? AND employee_id=?", {copy, bo});
    EXPECT_EQ(b.integer("include"), 0);
    EXPECT_DOUBLE_EQ(b.real("ot_hours"), 2.5);
    EXPECT_EQ(b.text("review_ok"), "");
    // The voided payroll keeps its own boxes, ticks included.
    EXPECT_EQ(text("SELECT review_ok FROM run_inputs WHERE run_id=12 AND employee_id=?", {ann}),
              "{\"ok\": [\"abc\"], \"note\": \"fine\"}");

    // Joins each holiday row into one text, in date order, so two payrolls can be compared in one
    // step. In SQL a NULL in any joined column makes the whole row's text NULL and group_concat
    // skips it, which is why the insert above fills every column listed here.
    const std::string holiday =
        "SELECT group_concat(employee_id || hkey || name || hdate || kind || "
        "hours || applied || multiplier || source || eligible || reason || "
        "flag || days, ';') FROM (SELECT * FROM holiday_pay WHERE run_id=? "
        "ORDER BY hdate)";
    EXPECT_EQ(number("SELECT COUNT(*) FROM holiday_pay WHERE run_id=?", {copy}), 2);
    EXPECT_EQ(text(holiday, {copy}), text(holiday, {std::int64_t{12}}));
    // Holidays are copied, so the voided payroll still has its own two rows. Time off and clock
    // imports, checked next, are moved instead.
    EXPECT_EQ(number("SELECT COUNT(*) FROM holiday_pay WHERE run_id=12"), 2);

    // The same row now points to the draft, so the 8 hours are taken once and not by both
    // payrolls. Its created_at must stay as it was: undo_correction compares it with the time of
    // the void to know which rows to move back.
    EXPECT_EQ(
        text("SELECT run_id || '|' || created_at FROM time_off_applied WHERE id=?", {applied}),
        std::to_string(copy) + "|2026-03-10 08:00:00");
    EXPECT_EQ(
        text("SELECT run_id || '|' || created_at || '|' || status FROM time_imports WHERE id=?",
             {clock}),
        std::to_string(copy) + "|2026-03-09 07:30:00|applied");
}

// The group must stay NULL in the copy and not turn into a number such as 0, and an empty run type
// is written out as "regular".
TEST_F(VoidRun, ACorrectionOfAPayrollOfTheMainGroupStaysInTheMainGroup) {
    const std::int64_t id = week10().run;
    exec("UPDATE payroll_runs SET run_type='' WHERE id=?", {id});
    const std::int64_t copy = en::correct_run(conn_, id);
    EXPECT_TRUE(is_null("SELECT pay_group_id FROM payroll_runs WHERE id=?", {copy}));
    EXPECT_EQ(text("SELECT run_type FROM payroll_runs WHERE id=?", {copy}), "regular");
}

TEST_F(VoidRun, AFailedCopyLeavesThePayrollFinishedAndNoDraft) {
    const Made paid = week10();
    // Without a holiday to copy, the trigger below would never fire and the correction would
    // succeed.
    exec("INSERT INTO holiday_pay (run_id, employee_id, hkey, kind) VALUES (?, ?, 'x', 'paid')",
         {paid.run, ann});
    // Has to come after the insert above, which it would otherwise abort too. As a temporary
    // trigger it exists on this connection alone.
    conn_.execute("CREATE TEMP TRIGGER no_copy BEFORE INSERT ON holiday_pay "
                  "BEGIN SELECT RAISE(ABORT, 'disk full'); END");

    EXPECT_THROW(en::correct_run(conn_, paid.run), tw::db::DatabaseError);

    // The void and the copy stand or fall together: after the failure the status, the note and
    // both checks are as before, and no draft is left.
    EXPECT_EQ(text("SELECT status || '|' || note FROM payroll_runs WHERE id=?", {paid.run}),
              "final|");
    EXPECT_EQ(copies_of(paid.run), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM checks WHERE run_id=? AND status='issued'", {paid.run}),
              2);
    // A transaction left open would take in whatever this connection does next.
    EXPECT_FALSE(conn_.in_transaction());
}

// ---- A double click ----------------------------------------------------------------------------

TEST_F(VoidRun, ASecondClickIsRefusedAndMakesNoSecondCopy) {
    const std::int64_t id = week10().run;
    en::correct_run(conn_, id);
    // The first click already made the payroll void, so both calls are now refused for its status,
    // the same way as for a payroll voided long ago.
    EXPECT_EQ(outcome([&] { en::correct_run(conn_, id); }), ONLY_FINAL);
    EXPECT_EQ(outcome([&] { en::void_run(conn_, id); }), ONLY_FINAL);
    EXPECT_EQ(copies_of(id), 1);
    // The refused clicks must not add their own words to the note either.
    EXPECT_EQ(text("SELECT note FROM payroll_runs WHERE id=?", {id}), "voided for correction");
}

TEST_F(VoidRun, TwoClicksAtOnceOnTwoConnectionsMakeOneCopy) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const Made paid = week10();
        // Gives the copy one input row to carry over, so the number of rows found later equals the
        // number of copies.
        exec("INSERT INTO run_inputs (run_id, employee_id, hours_wk1) VALUES (?, ?, 40)",
             {paid.run, ann});
        std::string answers[2];
        // Holds both threads until each has its connection open, so the two calls start as close
        // together as possible and not one after the other.
        std::latch start(2);
        auto click = [&](int i) {
            // Each click works through its own connection, as two requests would, while conn_
            // stays with the test's thread.
            tw::db::Connection own = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
            start.arrive_and_wait();
            // Each thread writes its own element of answers, and the test reads them after both
            // have been joined, so no lock is needed.
            answers[i] = outcome([&] {
                // The second click of round 3 is a plain Void racing the Void & correct.
                if (round == 3 && i == 1)
                    en::void_run(own, paid.run);
                else
                    en::correct_run(own, paid.run);
            });
            own.close();
        };
        tw::testing::TestThread one(click, 0), two(click, 1);
        one.join();
        two.join();

        // Exactly one click wins. The other has to see the finished void and be refused, not fail
        // with a database error.
        EXPECT_EQ((answers[0] == "ok") + (answers[1] == "ok"), 1)
            << answers[0] << " / " << answers[1];
        EXPECT_TRUE(answers[0] == ONLY_FINAL || answers[1] == ONLY_FINAL);
        const std::int64_t copies = copies_of(paid.run);
        EXPECT_LE(copies, 1);
        // A copy made twice, or half made by the losing click, would bring the number of input
        // rows out of step with the number of copies.
        EXPECT_EQ(number("SELECT COUNT(*) FROM run_inputs r JOIN payroll_runs p ON p.id=r.run_id "
                         "WHERE p.replaces_run_id=?",
                         {paid.run}),
                  copies);
        const std::string note = text("SELECT note FROM payroll_runs WHERE id=?", {paid.run});
        EXPECT_TRUE(note == "voided" || note == "voided for correction") << note;
        // The note tells which click won. In rounds 0 to 2 both are corrections, so there is one
        // copy; in round 3 the plain Void may win, and then there must be none.
        EXPECT_EQ(copies, note == "voided for correction" ? 1 : 0);
    }
}

// ---- Undoing a correction ----------------------------------------------------------------------

// What the payroll pages do when the correction draft is deleted: the original is put back as
// the void left it, found by the void's note, its checks' reason and the moved rows' times.
void undo_correction(tw::db::Connection& conn, std::int64_t draft_id) {
    const auto draft = *conn.query_one("SELECT * FROM payroll_runs WHERE id=?", {draft_id});
    const std::int64_t oid = draft.integer("replaces_run_id");
    const auto original = *conn.query_one("SELECT * FROM payroll_runs WHERE id=?", {oid});
    std::string note = original.text("note");
    // The tail with the blank is tried first: "Week 10 voided for correction" becomes "Week 10",
    // where the shorter tail would leave a blank at the end. A note that is just "voided for
    // correction" is too short for the first tail and is emptied by the second.
    for (const std::string tail : {" voided for correction", "voided for correction"})
        if (note.size() >= tail.size() &&
            note.compare(note.size() - tail.size(), tail.size(), tail) == 0) {
            note.erase(note.size() - tail.size());
            break;
        }
    // Rows created up to the moment of the void came from the original; later ones were applied to
    // the draft itself and are not handed back. Times are compared as text, and "9999" sorts after
    // any date, so without a void time every row goes back.
    const std::string cut_off = original.is_null("voided_at") ? "9999" : original.text("voided_at");
    tw::db::Transaction tx(conn);
    // The status condition makes this change one row only if the original is still void. Otherwise
    // the assertion returns from the function here, before the commit.
    ASSERT_EQ(tx.execute("UPDATE payroll_runs SET status='final', voided_at=NULL, note=? "
                         "WHERE id=? AND status='void'",
                         {note, oid}),
              1);
    // Only checks voided together with the payroll are reissued; one voided by itself has another
    // reason and stays void.
    tx.execute("UPDATE checks SET status='issued', void_reason='', voided_at=NULL WHERE run_id=? "
               "AND status='void' AND void_reason='payroll voided'",
               {oid});
    // Both kinds of moved rows go back before the draft is deleted, so none of them is left
    // pointing to a payroll that is gone.
    tx.execute("UPDATE time_off_applied SET run_id=? WHERE run_id=? AND created_at<=?",
               {oid, draft_id, cut_off});
    tx.execute("UPDATE time_imports SET run_id=? WHERE run_id=? AND created_at<=?",
               {oid, draft_id, cut_off});
    tx.execute("DELETE FROM payroll_runs WHERE id=? AND status='draft'", {draft_id});
    tx.commit();
}

TEST_F(VoidRun, UndoingACorrectionPutsTheOriginalBackAsItWas) {
    const Made paid = week10();
    exec("UPDATE payroll_runs SET note='Week 10' WHERE id=?", {paid.run});
    // Check 1001 was void before the correction, with its own reason. After the undo it must still
    // be void, while 1002 is issued again.
    exec("UPDATE checks SET status='void', void_reason='torn', voided_at='2026-03-13 12:00:00' "
         "WHERE id=?",
         {paid.checks[0]});
    exec("INSERT INTO holiday_pay (run_id, employee_id, hkey, kind, hours) VALUES (?, ?, 'x', "
         "'paid', 8)",
         {paid.run, ann});
    const std::int64_t request =
        exec("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, end_date, "
             "amount, status) VALUES (?, ?, 'sick', '2026-03-04', '2026-03-04', 8, 'approved')",
             {co, bo});
    // Created before the void, as the clock import below is; with a later time the undo would not
    // move it back to the original.
    const std::int64_t applied = exec(
        "INSERT INTO time_off_applied (request_id, run_id, amount, created_at) VALUES (?, ?, 8, "
        "'2026-03-10 08:00:00')",
        {request, paid.run});
    const std::int64_t clock =
        exec("INSERT INTO time_imports (company_id, run_id, status, created_at) "
             "VALUES (?, ?, 'applied', '2026-03-09 07:30:00')",
             {co, paid.run});
    // COALESCE is needed because joining a NULL voided_at would turn the whole text into NULL, and
    // the comparison would then say nothing about the status or the note.
    const std::string before = text("SELECT status || '|' || note || '|' || COALESCE(voided_at, "
                                    "'-') FROM payroll_runs WHERE id=?",
                                    {paid.run});
    const std::string checks_before =
        text("SELECT group_concat(check_number || status || void_reason || COALESCE(voided_at, "
             "'-'), ';') "
             "FROM (SELECT * FROM checks WHERE run_id=? ORDER BY check_number)",
             {paid.run});

    const std::int64_t copy = en::correct_run(conn_, paid.run);
    undo_correction(conn_, copy);

    EXPECT_EQ(
        text("SELECT status || '|' || note || '|' || COALESCE(voided_at, '-') FROM payroll_runs "
             "WHERE id=?",
             {paid.run}),
        before);
    // Pins the text itself, so the comparison above can't pass by matching two equally wrong
    // values.
    EXPECT_EQ(before, "final|Week 10|-");
    EXPECT_EQ(text("SELECT group_concat(check_number || status || void_reason || "
                   "COALESCE(voided_at, '-'), "
                   "';') FROM (SELECT * FROM checks WHERE run_id=? ORDER BY check_number)",
                   {paid.run}),
              checks_before);
    EXPECT_EQ(number("SELECT run_id FROM time_off_applied WHERE id=?", {applied}), paid.run);
    EXPECT_EQ(number("SELECT run_id FROM time_imports WHERE id=?", {clock}), paid.run);
    // Still one row: the correction copied the holiday and left the original's in place, so the
    // undo has nothing to do for holidays.
    EXPECT_EQ(number("SELECT COUNT(*) FROM holiday_pay WHERE run_id=?", {paid.run}), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM payroll_runs WHERE id=?", {copy}), 0);
}

} // namespace

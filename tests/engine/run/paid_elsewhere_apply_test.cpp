/*
 * Checks what becomes of a draft payroll's input rows when a finished payroll has already paid
 * some or all of the draft's days. Each test stores employees, finished payrolls and a draft,
 * calls apply, and then compares the returned notes with the input row read back from the
 * database. Two things in the row steer the result: schedule marks that match the hours show a
 * pre-fill, which may be replaced, while hours without them count as typed and are kept. A row
 * that already carries a paid_note is passed over, so a test that wants it handled again must
 * clear the note first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/base/pay_schedule.hpp"
#include "engine/line/paid_elsewhere.hpp"
#include "engine/run/copy_last.hpp"
#include "engine/run/paid_elsewhere_apply.hpp"
#include "engine/run/setup.hpp"
#include "paid_elsewhere_fixture.hpp"
#include "store/transaction.hpp"

namespace en = tw::engine;
using en::parse_date;
using json = nlohmann::ordered_json;
using namespace paid_elsewhere_test;

// Follows one employee through both stages: the lookup that works out which days are paid, then
// apply, which turns that answer into a note and hours. The periods share a single day, Sunday
// 2026-11-01, so the result differs from the draft's period by its first day only.
TEST_F(PaidElsewhereDb, JaneRoeIsFilledInForTheDaysStillToBePaid) {
    const auto jane = employee(co_, "Jane", "Roe", {{"scheduled_hours_week", 40}});
    // The id is fixed at 12 so that the note below can be written out in full, number included.
    paid_weekly(jane, "2026-10-26", "2026-11-01", {{"id", 12}});
    const auto draft = run(co_, "2026-11-01", "2026-11-15", {{"pay_group_id", 0}});
    // A period that touches three Monday-to-Sunday weeks keeps its split in week_hours and the
    // total in hours_wk1: 0 for the lone Sunday, then 40 and 40, makes 80. The marks equal that
    // split, which is what shows the hours as pre-filled.
    input(draft, jane,
          {{"hours_wk1", 80.0},
           {"week_hours", "[0.0, 40.0, 40.0]"},
           {"sched_base", "[0.0, 40.0, 40.0]"},
           {"sched_last", "[0.0, 40.0, 40.0]"}});

    const auto found = en::paid_in_other_groups(conn_, run_row(draft));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, jane);
    const en::PaidElsewhere& p = found[0].second;
    // Only days inside both periods are listed: the weekly payroll also paid October 26 to 31, but
    // those lie before the draft begins.
    EXPECT_EQ(p.covered, std::vector<en::Date>{parse_date("2026-11-01")});
    // The paid days start at the draft's first day without a gap, so one date, through, is enough
    // to describe them, and what is unpaid is a single range.
    EXPECT_TRUE(p.prefix);
    EXPECT_EQ(en::iso(p.through), "2026-11-01");
    EXPECT_EQ(p.unpaid, (std::vector<en::Piece>{range("2026-11-02", "2026-11-15")}));
    EXPECT_EQ(p.run_id, 12);
    EXPECT_EQ(p.group, "Weekly staff");

    const std::string note = "Jane Roe was already paid through 2026-11-01 in payroll #12 "
                             "(Weekly staff); only 2026-11-02 to 2026-11-15 are filled in.";
    EXPECT_EQ(apply(draft), std::vector<std::string>{note});
    const auto row = input_row(draft, jane);
    EXPECT_EQ(row.text("paid_note"), note);
    EXPECT_EQ(row.integer("include"), 1);
    // Filling again for November 2 to 15 gives the same 80 hours as before, because the day taken
    // out is a Sunday with no scheduled hours. The note is the visible change here.
    EXPECT_DOUBLE_EQ(row.real("hours_wk1"), 80.0);
    EXPECT_EQ(en::read_run_input(row).week_hours, "[0.0, 40.0, 40.0]");
    EXPECT_EQ(row.text("sched_base"), "[0.0, 40.0, 40.0]");

    // Handled once: a second save leaves the line and its note alone.
    conn_.execute("UPDATE run_inputs SET hours_wk1 = 70 WHERE run_id = ?", {draft});
    conn_.commit();
    EXPECT_TRUE(apply(draft).empty());
    EXPECT_DOUBLE_EQ(input_row(draft, jane).real("hours_wk1"), 70.0);
    EXPECT_EQ(input_row(draft, jane).text("paid_note"), note);
}

// Shows which weekly figure is used when a pre-filled line disagrees with the employee's own
// schedule. The first of two full weeks is already paid, so its hours must drop to 0 in every
// mode, and the mode decides only the second week.
TEST_F(PaidElsewhereDb, AutoKeepsTheSameHoursForEveryoneOverTheSchedule) {
    const auto biweekly = group(co_, "Every two weeks", "biweekly");
    const auto sam =
        employee(co_, "Sam", "Poe", {{"scheduled_hours_week", 32}, {"pay_group_id", biweekly}});
    const auto other = paid_weekly(sam, "2026-11-02", "2026-11-08");
    const auto draft = run(co_, "2026-11-02", "2026-11-15", {{"pay_group_id", biweekly}});
    const std::string head = "Sam Poe was already paid through 2026-11-08 in payroll #" +
                             std::to_string(other) + " (Weekly staff)";
    // Each case gives the mode, the hours expected in the second week, and the marks that must be
    // written beside them. The marks follow the new hours, so the line still reads as pre-filled
    // afterwards.
    struct Case {
        en::PrefillMode mode;
        double wk2;
        const char* marks;
    } cases[] = {
        // The line holds 40 a week for everyone while the schedule says 32: 40 wins.
        {en::PrefillMode::automatic(), 40.0, "[0.0, 40.0]"},
        {en::PrefillMode::same_hours(40), 40.0, "[0.0, 40.0]"},
        {en::PrefillMode::schedule(), 32.0, "[0.0, 32.0]"},
    };
    bool first = true;
    for (const auto& c : cases) {
        // The row is added once and later rounds set it back to 40 and 40. Clearing paid_note is
        // part of that reset: with the note of the round before still there, apply would leave the
        // line alone and return nothing.
        if (first)
            input(draft, sam,
                  {{"hours_wk1", 40.0},
                   {"hours_wk2", 40.0},
                   {"sched_base", "[40.0, 40.0]"},
                   {"sched_last", "[40.0, 40.0]"}});
        else
            conn_.execute("UPDATE run_inputs SET hours_wk1 = 40, hours_wk2 = 40, sched_base = "
                          "'[40.0, 40.0]', sched_last = '[40.0, 40.0]', paid_note = ''");
        conn_.commit();
        first = false;
        EXPECT_EQ(
            apply(draft, c.mode),
            std::vector<std::string>{head + "; only 2026-11-09 to 2026-11-15 are filled in."});
        const auto row = input_row(draft, sam);
        EXPECT_DOUBLE_EQ(row.real("hours_wk1"), 0.0);
        EXPECT_DOUBLE_EQ(row.real("hours_wk2"), c.wk2);
        EXPECT_EQ(row.text("sched_last"), c.marks);
        EXPECT_EQ(row.text("sched_base"), c.marks);
        // A period of two weeks fits in hours_wk1 and hours_wk2, so no split by week is stored.
        EXPECT_EQ(row.text("week_hours"), "");
    }
}

// Puts seven employees on one draft so that each combination of paid days, pay type and kind of
// hours is handled in the same call, and checks that none of them affects another's note or
// figures.
TEST_F(PaidElsewhereDb, EachCaseWritesItsOwnNote) {
    const auto all_pre = employee(co_, "Ann", "Ash", {{"scheduled_hours_week", 40}});
    const auto all_typed = employee(co_, "Bob", "Birch", {{"scheduled_hours_week", 40}});
    const auto typed = employee(co_, "Cy", "Cole", {{"scheduled_hours_week", 40}});
    const auto exempt = employee(co_, "Di", "Dale", {{"pay_type", "salary_exempt"}});
    const auto nonexempt = employee(
        co_, "Ed", "Elm", {{"pay_type", "salary_nonexempt"}, {"scheduled_hours_week", 40}});
    const auto noschedule = employee(co_, "Flo", "Fir");
    // The last day of work is the day already paid, so days remain in the period but none of them
    // can have scheduled hours.
    const auto gone =
        employee(co_, "Gus", "Gale", {{"scheduled_hours_week", 40}, {"term_date", "2026-11-01"}});
    // One weekly payroll paid the whole period to two of them, another its first day to the rest.
    const auto whole =
        run(co_, "2026-10-26", "2026-11-15", {{"pay_group_id", weekly_}, {"status", "final"}});
    // The gross matters as well as the input row: a finished payroll that paid an employee nothing
    // does not count as having paid the days.
    for (auto e : {all_pre, all_typed}) {
        input(whole, e);
        line(whole, e, 900.0);
    }
    const auto first_day =
        run(co_, "2026-10-26", "2026-11-01", {{"pay_group_id", weekly_}, {"status", "final"}});
    for (auto e : {typed, exempt, nonexempt, noschedule, gone}) {
        input(first_day, e);
        line(first_day, e, 300.0);
    }
    const auto draft = run(co_, "2026-11-01", "2026-11-15", {{"pay_group_id", 0}});
    const json pre = {{"hours_wk1", 80.0},
                      {"week_hours", "[0.0, 40.0, 40.0]"},
                      {"sched_base", "[0.0, 40.0, 40.0]"},
                      {"sched_last", "[0.0, 40.0, 40.0]"}};
    input(draft, all_pre, pre);
    // These two rows carry hours but no marks, so they count as typed. Bob's whole period is paid
    // and Cy's is not, which separates being left out from being asked to correct the hours.
    input(draft, all_typed, {{"hours_wk1", 50.0}, {"week_hours", "[0.0, 25.0, 25.0]"}});
    input(draft, typed, {{"hours_wk1", 66.0}, {"week_hours", "[0.0, 33.0, 33.0]"}});
    input(draft, exempt);
    input(draft, nonexempt, pre);
    input(draft, noschedule, {{"sched_last", "[0.0, 0.0, 0.0]"}});
    input(draft, gone, pre);

    const std::string t1 = " in payroll #" + std::to_string(first_day) + " (Weekly staff)";
    const std::string tw = " in payroll #" + std::to_string(whole) + " (Weekly staff)";
    const std::string rest = "; only 2026-11-02 to 2026-11-15 are ";
    std::map<std::int64_t, std::string> want = {
        {all_pre,
         "Ann Ash was already paid through 2026-11-15" + tw + "; left out of this payroll."},
        {all_typed,
         "Bob Birch was already paid through 2026-11-15" + tw + "; left out of this payroll."},
        {typed, "Cy Cole was already paid through 2026-11-01" + t1 + rest +
                    "still to be paid: enter the hours for those days only."},
        {exempt, "Di Dale was already paid through 2026-11-01" + t1 + rest +
                     "still to be paid: the salary is prorated to those days."},
        {nonexempt, "Ed Elm was already paid through 2026-11-01" + t1 + rest +
                        "filled in. The salary is prorated to those days."},
        {noschedule, "Flo Fir was already paid through 2026-11-01" + t1 + rest +
                         "still to be paid: enter the hours for those days only."},
        {gone, "Gus Gale was already paid through 2026-11-01" + t1 + rest +
                   "still to be paid: enter the hours for those days only."},
    };
    // The order of the notes isn't part of the check: equal counts, together with finding each
    // expected note in the list, rule out both a missing and an extra one.
    const auto notes = apply(draft);
    EXPECT_EQ(notes.size(), want.size());
    for (const auto& [emp, note] : want) {
        EXPECT_EQ(input_row(draft, emp).text("paid_note"), note) << emp;
        EXPECT_NE(std::find(notes.begin(), notes.end(), note), notes.end()) << note;
    }
    // What must be stored for each employee after the call. Leaving someone out sets include to 0
    // but erases only pre-filled hours: Ann's 80 become 0, while Bob's typed 50 stay in the row.
    // Where a pre-fill ends with no hours, as for Flo and Gus, the marks are emptied too and the
    // note asks for the hours.
    struct Hours {
        std::int64_t emp;
        std::int64_t include;
        double wk1;
        const char* week_hours;
        const char* marks;
    } hours[] = {
        {all_pre, 0, 0.0, "", ""},                                      // pre-fill taken away
        {all_typed, 0, 50.0, "[0.0, 25.0, 25.0]", ""},                  // typed hours kept
        {typed, 1, 66.0, "[0.0, 33.0, 33.0]", ""},                      // typed hours kept
        {exempt, 1, 0.0, "", ""},                                       // note only
        {nonexempt, 1, 80.0, "[0.0, 40.0, 40.0]", "[0.0, 40.0, 40.0]"}, // filled again
        {noschedule, 1, 0.0, "[0.0, 0.0]", ""},                         // nothing to fill
        {gone, 1, 0.0, "[]", ""},                                       // left before those days
    };
    for (const auto& h : hours) {
        const auto row = input_row(draft, h.emp);
        EXPECT_EQ(row.integer("include"), h.include) << h.emp;
        EXPECT_DOUBLE_EQ(row.real("hours_wk1"), h.wk1) << h.emp;
        EXPECT_EQ(row.text("week_hours"), h.week_hours) << h.emp;
        EXPECT_EQ(row.text("sched_last"), h.marks) << h.emp;
    }
    // The rows left out are settled as well, not just those filled in: a repeated call has nothing
    // more to report for any of the seven.
    EXPECT_TRUE(apply(draft).empty());
}

// With salary_full_partial on, an exempt salary is not divided by days, so the note must not
// promise proration as it does for Di above. One day of fifteen is left, which also checks the
// wording for a single date in place of a range.
TEST_F(PaidElsewhereDb, AFullSalaryInAPartialPeriodGetsTheNoteOnly) {
    conn_.execute("UPDATE companies SET salary_full_partial = 1 WHERE id = ?", {co_});
    conn_.commit();
    const auto kim = employee(co_, "Kim", "Lee", {{"pay_type", "salary_exempt"}});
    const auto other = paid_weekly(kim, "2026-10-26", "2026-11-14");
    const auto draft = run(co_, "2026-11-01", "2026-11-15", {{"pay_group_id", 0}});
    input(draft, kim);
    EXPECT_EQ(apply(draft),
              std::vector<std::string>{
                  "Kim Lee was already paid through 2026-11-14 in payroll #" +
                  std::to_string(other) +
                  " (Weekly staff); only 2026-11-15 is still to be paid, but a salary isn't "
                  "split by days: see the warning about Kim's salary."});
    // A remaining unpaid day keeps the employee on the payroll, even though the salary can't be
    // reduced to fit it.
    EXPECT_EQ(input_row(draft, kim).integer("include"), 1);
}

// Separates the two lookups: paid_in_other_groups looks at other groups alone, while
// paid_in_finished also sees the draft's own group. apply acts on both, so a second payroll of the
// same days is caught even within one group.
TEST_F(PaidElsewhereDb, OnlyFinishedRegularPayrollsOfAnotherGroupWithPayCount) {
    const auto ann = employee(co_, "Ann", "Ash");
    const auto draft = run(co_, "2026-11-01", "2026-11-15", {{"pay_group_id", 0}});
    input(draft, ann);
    struct Case {
        json cols;
        double gross;
    } cases[] = {
        {{{"status", "void"}}, 500},                            // voided
        {{{"status", "draft"}}, 500},                           // not finished
        {{{"status", "final"}, {"run_type", "bonus"}}, 500},    // bonus
        {{{"status", "final"}, {"run_type", "imported"}}, 500}, // old program
        {{{"status", "final"}}, 0},                             // nothing paid
    };
    // All five payrolls cover the draft's whole period and stay in the database together. Each is
    // put in the weekly group, so it is passed over for the reason its case names and not for
    // belonging to the draft's own group.
    for (auto& c : cases) {
        if (!c.cols.contains("pay_group_id"))
            c.cols["pay_group_id"] = weekly_;
        const auto r = run(co_, "2026-10-26", "2026-11-15", c.cols);
        input(r, ann);
        line(r, ann, c.gross);
    }
    EXPECT_TRUE(en::paid_in_other_groups(conn_, run_row(draft)).empty());
    EXPECT_TRUE(apply(draft).empty());
    EXPECT_EQ(input_row(draft, ann).integer("include"), 1);

    // A finished payroll of the draft's own group (the main one, stored as 0, NULL or '': never a
    // group of its own) is no other group's; but it paid these days, so the draft is a second
    // payroll of them and leaves Ann out, naming the latest.
    std::int64_t own = 0;
    // The payrolls add up from round to round, yet the lookup still gives one entry, because
    // results are per employee and not per payroll. After the loop own holds the last one created,
    // which is the number the note must name.
    for (const json& g : {json(0), json(nullptr), json("")}) {
        own = run(co_, "2026-10-26", "2026-11-15", {{"pay_group_id", g}, {"status", "final"}});
        input(own, ann);
        line(own, ann, 500);
        EXPECT_TRUE(en::paid_in_other_groups(conn_, run_row(draft)).empty()) << g.dump();
        EXPECT_EQ(en::paid_in_finished(conn_, run_row(draft)).size(), 1u) << g.dump();
    }
    const auto notes = apply(draft);
    ASSERT_EQ(notes.size(), 1u);
    // The text is matched from its start and again at its end, leaving out the group name between
    // the parentheses, which this test doesn't fix.
    EXPECT_EQ(notes[0].rfind("Ann Ash was already paid through 2026-11-15 in payroll #" +
                                 std::to_string(own) + " (",
                             0),
              0u)
        << notes[0];
    EXPECT_NE(notes[0].find("); left out of this payroll."), std::string::npos) << notes[0];
    EXPECT_EQ(input_row(draft, ann).integer("include"), 0);

    // A bonus draft looks at nobody, and an empty list of employees finds nobody.
    const auto counted = paid_weekly(ann, "2026-10-26", "2026-11-15");
    // The lookup reports Ann although her row is already left out and has its note: it reads what
    // was paid, and skipping settled rows is left to apply.
    EXPECT_EQ(en::paid_in_other_groups(conn_, run_row(draft)).size(), 1u);
    // Leaving the list out means everyone on the draft, so an empty list has to stay distinct from
    // no list.
    EXPECT_TRUE(
        en::paid_in_other_groups(conn_, run_row(draft), std::vector<std::int64_t>{}).empty());
    const auto bonus = run(co_, "2026-11-01", "2026-11-15", {{"run_type", "bonus"}});
    input(bonus, ann);
    EXPECT_TRUE(en::paid_in_other_groups(conn_, run_row(bonus)).empty());
    EXPECT_TRUE(apply(bonus).empty());
    // Finished and correction payrolls are never handled.
    const auto fix = run(co_, "2026-11-01", "2026-11-15", {{"replaces_run_id", counted}});
    // The payroll being replaced paid these very days, so handling a correction like an ordinary
    // draft would leave out the person it is meant to correct.
    input(fix, ann);
    EXPECT_TRUE(apply(fix).empty());
    EXPECT_EQ(input_row(fix, ann).text("paid_note"), "");
}

TEST_F(PaidElsewhereDb, CommitsItsOwnWorkButNeverACallersTransaction) {
    const auto ann = employee(co_, "Ann", "Ash");
    paid_weekly(ann, "2026-10-26", "2026-11-15");
    const auto draft = run(co_, "2026-11-01", "2026-11-15", {{"pay_group_id", 0}});
    input(draft, ann);
    {
        // Inside the caller's transaction its notes are the caller's to keep or undo.
        tw::db::Transaction outer(conn_);
        // A change of the caller's own, made before apply runs, shows after the rollback that both
        // pieces of work were undone together and that apply had not committed halfway.
        outer.execute("UPDATE payroll_runs SET note = 'caller' WHERE id = ?", {draft});
        EXPECT_EQ(apply(draft).size(), 1u);
        EXPECT_TRUE(conn_.in_transaction());
        outer.rollback();
    }
    // The rollback takes the note away along with the rest, which is why the next call handles the
    // same line again and returns one note.
    EXPECT_EQ(input_row(draft, ann).text("paid_note"), "");
    EXPECT_EQ(run_row(draft).text("note"), "");
    // On its own it commits: another connection sees the note.
    EXPECT_EQ(apply(draft).size(), 1u);
    EXPECT_FALSE(conn_.in_transaction());
    // A second connection can read only committed data, so finding include at 0 here proves the
    // change was really saved.
    auto other = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
    EXPECT_EQ(other.query_one("SELECT include FROM run_inputs WHERE run_id = ?", {draft})
                  ->integer("include"),
              0);
}

// Covers the order of steps when a payroll is created: hours are copied from the last payroll or
// taken from the schedule first, and only then reduced for days paid elsewhere. In the reverse
// order the copied or scheduled hours would overwrite the reduced ones.
TEST_F(PaidElsewhereDb, CreatingAPayrollCopiesTheLastOneThenHandlesDaysPaidElsewhere) {
    conn_.execute("UPDATE companies SET pay_frequency = 'weekly' WHERE id = ?", {co_});
    conn_.commit();
    const auto drivers = group(co_, "Drivers", "weekly");
    const auto ann = employee(co_, "Ann", "Ash", {{"scheduled_hours_week", 40}});
    const auto bob = employee(co_, "Bob", "Birch", {{"scheduled_hours_week", 40}});
    const auto old =
        run(co_, "2026-11-02", "2026-11-08", {{"status", "final"}, {"pay_group_id", 0}});
    // Ann's 36 hours differ from her schedule of 40, so the figure found on the new draft can only
    // have come from this row.
    input(old, ann, {{"hours_wk1", 36.0}});
    // Bob has no group of his own set, yet the drivers' payroll paid him: it is the group of the
    // paying payroll that counts, not the employee's.
    const auto moved =
        run(co_, "2026-11-09", "2026-11-11", {{"status", "final"}, {"pay_group_id", drivers}});
    input(moved, bob);
    line(moved, bob, 240.0);

    en::NewRun args;
    args.company_id = co_;
    args.period_start = "2026-11-09";
    args.period_end = "2026-11-15";
    args.pay_date = "2026-11-20";
    args.copy_last = true;
    const auto draft = en::create_run(conn_, args);

    auto row = input_row(draft, ann);
    EXPECT_DOUBLE_EQ(row.real("hours_wk1"), 36.0);
    EXPECT_EQ(en::copied_info(row)->run, old);
    // Her last payroll ended on November 8, the day before the draft starts, so no day is paid
    // twice and no note is due.
    EXPECT_EQ(row.text("paid_note"), "");
    // Not on the last payroll: the schedule, then filled again for the days still to be paid
    // (Thursday and Friday of a Monday-to-Friday week of 40 hours).
    row = input_row(draft, bob);
    EXPECT_EQ(row.text("copied"), "");
    EXPECT_EQ(row.text("paid_note"),
              "Bob Birch was already paid through 2026-11-11 in payroll #" + std::to_string(moved) +
                  " (Drivers); only 2026-11-12 to 2026-11-15 are filled in.");
    EXPECT_DOUBLE_EQ(row.real("hours_wk1"), 16.0);
    // Two days at 8 hours, a fifth of 40 each, make 16 in the first week. The draft has no second
    // week, so that mark is 0.
    EXPECT_EQ(row.text("sched_last"), "[16.0, 0.0]");
    // The hooks are shared state outside the test, so they are emptied here to keep them from
    // carrying over to tests that run later in the same process.
    en::run_setup_hooks() = {};
}

// Hours that are no number can't be compared with the marks, so they can't be shown to be a
// pre-fill. Treating them as typed is the careful choice: the note asks for the hours, and the
// text is left for someone to correct.
TEST_F(PaidElsewhereDb, UnreadableHoursCountAsTyped) {
    const auto ann = employee(co_, "Ann", "Ash", {{"scheduled_hours_week", 40}});
    const auto other = paid_weekly(ann, "2026-10-26", "2026-11-01");
    const auto draft = run(co_, "2026-11-01", "2026-11-15", {{"pay_group_id", 0}});
    input(draft, ann, {{"hours_wk1", "lots"}, {"sched_last", "[80.0]"}});
    EXPECT_EQ(apply(draft),
              std::vector<std::string>{"Ann Ash was already paid through 2026-11-01 in payroll #" +
                                       std::to_string(other) +
                                       " (Weekly staff); only 2026-11-02 to 2026-11-15 are still "
                                       "to be paid: enter the hours for those days only."});
    // Read as text, since the point is that the original entry is still there and was not replaced
    // by 0 or by scheduled hours.
    EXPECT_EQ(input_row(draft, ann).text("hours_wk1"), "lots");
}

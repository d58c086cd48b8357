// The checks of a round on the pay period: hire and termination notes, the run set-up's note,
// a full salary over days another pay group paid, leave over a holiday, and paid hours above
// the schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/leave/holiday_overlap.hpp"
#include "engine/line/checks.hpp"
#include "engine/line/line.hpp"
#include "engine/line/notes.hpp"
#include "fixture.hpp"
#include "groups_fixture.hpp"

namespace en = tw::engine;
using json = nlohmann::ordered_json;

namespace {

// No payroll id: nothing is looked up in other pay groups.
const char* RUN = R"({"pay_date": "2026-11-20", "period_start": "2026-11-02",
                      "period_end": "2026-11-15", "run_type": "regular"})";

// Figures the line from the inputs as they stand and reads the warnings back from the detail, so
// the tests see what the record carries. The arguments are built anew on each call, so a test can
// swap in.emp, in.run or in.inp between calls.
std::vector<std::string> warnings_of(LineInputs& in) {
    auto r = en::figure_line(in.args(), en::RoundArgs{});
    return r.line->detail["warnings"].get<std::vector<std::string>>();
}

// Compares whole strings, so a warning that merely contains the text doesn't count. Where only the
// start of a message is known, the tests use rfind(prefix, 0) instead.
bool has(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

} // namespace

// The schedule is stored as JSON text, one entry per week, and the weeks are added up: 40 + 32.5 =
// 72.5. A number written as a string counts too, but one unreadable entry turns the whole sum to
// 0, so [40, null] gives 0 and not 40.
TEST(HourChecks, ScheduledBase) {
    EXPECT_EQ(en::scheduled_base("[40, 32.5]"), 72.5);
    EXPECT_EQ(en::scheduled_base("[40, \"8\"]"), 48.0);
    EXPECT_EQ(en::scheduled_base(""), 0.0);
    EXPECT_EQ(en::scheduled_base("[40, null]"), 0.0);
    EXPECT_EQ(en::scheduled_base("[40, \"x\"]"), 0.0);
    EXPECT_EQ(en::scheduled_base("forty"), 0.0);
    EXPECT_EQ(en::scheduled_base("{}"), 0.0);
    // Many text-to-number conversions accept "nan". Let through, it would make the sum NaN, and
    // since every greater-than comparison with NaN is false, a check against it could never fire.
    EXPECT_EQ(en::scheduled_base("[40, \"nan\"]"), 0.0);
    EXPECT_EQ(en::scheduled_base("[40, \"\"]"), 0.0); // an empty entry is no 0 here
    EXPECT_EQ(en::scheduled_base("[]"), 0.0);
}

// The head names the employee and says "was already paid"; the block turns that into "they were
// already paid" so that it reads on after its own opening clause. The rest of the head, from
// "through" on, is kept word for word.
TEST(HourChecks, FullSalaryBlockPutsTheyWereInTheMiddle) {
    const std::string head = "Kim Lee was already paid through 2026-11-14 in payroll #12 (Weekly)";
    EXPECT_EQ(en::full_salary_block("Kim Lee", head, false),
              "Kim Lee's full salary for this period would be paid, but they were already paid "
              "through 2026-11-14 in payroll #12 (Weekly). A salary isn't split by days, so those "
              "days would be paid twice: click \"Leave Kim Lee out of this payroll\" above the "
              "hours (or untick Pay?).");
    // With the last argument true, the reason names the tick on the line, and unticking it is
    // offered as the first way out.
    EXPECT_EQ(en::full_salary_block("Kim Lee", head, true),
              "Kim Lee's full salary for this period would be paid, but they were already paid "
              "through 2026-11-14 in payroll #12 (Weekly). 'Pay full salary this time' is ticked "
              "on this line, so those days would be paid twice: untick it, or click \"Leave Kim "
              "Lee out of this payroll\" above the hours (or untick Pay?).");
}

// The note's wording is taken from partial_period_note itself, so this test settles who gets the
// note and not how it reads. The hire date, 2026-11-05, falls three days after the period starts.
TEST(HourChecks, PartialPeriodNoteAndPaidNote) {
    LineInputs in;
    in.run = row(RUN);
    in.inp = row(R"({"hours_wk1": 40, "hours_wk2": 40, "paid_note": "Moved from Office."})");
    const auto hourly = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee",
                                "pay_type": "hourly", "hourly_rate": 20,
                                "hire_date": "2026-11-05"})");
    const std::string note = en::partial_period_note(hourly, "2026-11-02", "2026-11-15");
    // An empty note has to stop the test here: it would match no real warning, and the checks
    // below that the note is absent would then pass without showing anything.
    ASSERT_FALSE(note.empty());
    in.emp = hourly;
    auto w = warnings_of(in);
    EXPECT_TRUE(has(w, note));
    EXPECT_TRUE(has(w, "Moved from Office."));

    // a salaried non-exempt employee gets it too; an exempt one doesn't (the proration says it)
    in.emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee",
                     "pay_type": "salary_nonexempt", "salary_per_period": 2000,
                     "hire_date": "2026-11-05"})");
    EXPECT_TRUE(has(warnings_of(in), note));
    in.emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee",
                     "pay_type": "salary_exempt", "salary_per_period": 2000,
                     "hire_date": "2026-11-05"})");
    EXPECT_FALSE(has(warnings_of(in), note));

    // a bonus payroll skips the hire note but still shows the run set-up's note
    in.emp = hourly;
    // The run differs from RUN in its type alone, and in.inp still holds the paid_note, so the
    // type decides which of the two notes is left.
    in.run = row(R"({"pay_date": "2026-11-20", "period_start": "2026-11-02",
                     "period_end": "2026-11-15", "run_type": "bonus"})");
    w = warnings_of(in);
    EXPECT_FALSE(has(w, note));
    EXPECT_TRUE(has(w, "Moved from Office."));
}

// Worked and leave hours are added over the period and held against the sum of sched_base: 40 + 0
// + 8 = 48 against 40 + 0. The message has a common head, and its ending depends on how the hours
// came to be too many.
TEST(HourChecks, PaidHoursAboveTheSchedule) {
    LineInputs in;
    in.run = row(RUN);
    const std::string head = "Hours worked plus paid leave (48.00) are more than the scheduled "
                             "40.00 hours for the period. ";
    const std::string typed = head + "Leave hours were typed on this payroll; Tallyworth did not "
                                     "take them out of the scheduled hours - check them.";
    const std::string by_hand = head + "The hours worked were changed by hand, so Tallyworth did "
                                       "not take the leave out of them - check them.";
    // The worked hours, 40 and 0, still equal sched_last week by week, so the excess is put down
    // to the typed leave.
    in.inp = row(R"({"hours_wk1": 40, "hours_wk2": 0, "sick_hours": 8, "sched_base": "[40, 0]",
                     "sched_last": "[40, 0]"})");
    auto w = warnings_of(in);
    EXPECT_TRUE(has(w, typed));
    EXPECT_FALSE(has(w, by_hand));
    // 38 + 2 is still 40 in total, but neither week matches sched_last any more. That counts as a
    // change by hand, so the comparison goes by week and not by the sum.
    in.inp = row(R"({"hours_wk1": 38, "hours_wk2": 2, "sick_hours": 8, "sched_base": "[40, 0]",
                     "sched_last": "[40, 0]"})");
    EXPECT_TRUE(has(warnings_of(in), by_hand));

    struct Case {
        const char* inp;
        bool warns;
    };
    // Both cases that warn have leave in them: 39.52 + 0.5 = 40.02 is over by 0.02, and 30 + 12 =
    // 42 shows that holiday hours count as leave just as sick hours do.
    for (const auto& c : std::vector<Case>{
             {R"({"hours_wk1": 40.005, "sched_base": "[40]"})", false},
             {R"({"hours_wk1": 39.52, "sick_hours": 0.5, "sched_base": "[40]"})", true},
             {R"({"hours_wk1": 50, "sched_base": ""})", false},
             {R"({"hours_wk1": 50, "sched_base": "[40, null]"})", false},
             {R"({"hours_wk1": 30, "holiday_hours": 12, "sched_base": "[40]"})", true}}) {
        // The whole row is replaced, so no week, leave or sched_last from an earlier case carries
        // over.
        in.inp = row(c.inp);
        const auto list = warnings_of(in);
        // rfind with position 0 can match only at the very start, which makes it a prefix test.
        // The totals and the ending differ from case to case, so the full text can't be compared.
        const bool warned = std::any_of(list.begin(), list.end(), [](const std::string& s) {
            return s.rfind("Hours worked plus paid leave", 0) == 0;
        });
        EXPECT_EQ(warned, c.warns) << c.inp;
    }

    // hours worked past the schedule with no leave at all are overtime: nothing to take out
    for (const char* inp : {R"({"hours_wk1": 40.02, "sched_base": "[40]"})",
                            R"({"hours_wk1": 50, "hours_wk2": 44, "sched_base": "[44, 44]"})"}) {
        // 40.02 is the same total that warned above as 39.52 worked plus 0.5 sick, so the missing
        // leave alone makes the difference.
        in.inp = row(inp);
        for (const auto& s : warnings_of(in))
            EXPECT_NE(s.rfind("Hours worked plus paid leave", 0), 0u) << inp << ": " << s;
    }

    // an exempt employee is never checked against the schedule
    in.emp = row(R"({"id": 7, "pay_type": "salary_exempt", "salary_per_period": 2000})");
    in.inp = row(R"({"hours_wk1": 50, "sched_base": "[40]"})");
    for (const auto& s : warnings_of(in))
        EXPECT_NE(s.rfind("Hours worked plus paid leave", 0), 0u);
}

namespace {

// A company paid twice a month with a weekly group that already paid part of the period.
class FullSalaryDb : public GroupsDb {
protected:
    // The rows are made in the order their ids are needed: company, group, employee, then the
    // runs. Kim belongs to the semimonthly company and has a line in the weekly group's run too.
    void SetUp() override {
        GroupsDb::SetUp();
        co_ = company({{"pay_frequency", "semimonthly"}, {"workweek_start_day", 0}});
        weekly_ = group(co_, "Weekly staff", "weekly");
        kim_ = employee(co_, "Kim", "Lee",
                        {{"pay_type", "salary_exempt"}, {"salary_per_period", 2000}});
        // This run's last day, 2026-11-08, is the "paid through" date in the expected text, and
        // its id is the payroll number there.
        other_ =
            run(co_, "2026-10-26", "2026-11-08", {{"pay_group_id", weekly_}, {"status", "final"}});
        input(other_, kim_);
        line(other_, kim_, 500.0);
        // Shares the eight days 2026-11-01 to 2026-11-08 with the weekly run; without such an
        // overlap there would be nothing to block.
        draft_ = run(co_, "2026-11-01", "2026-11-15", {{"pay_group_id", 0}});
    }
    // Stores the inputs, reads every row back and figures the line, so a company setting changed
    // by SQL between two calls takes effect in the next one. Returns an empty string when nothing
    // blocks.
    std::string block(json inp_cols = json::object()) {
        input(draft_, kim_, inp_cols);
        const auto company = company_row(co_);
        const auto emp = *conn_.query_one("SELECT * FROM employees WHERE id = ?", {kim_});
        const auto inp = input_row(draft_, kim_);
        const auto run = run_row(draft_);
        LineInputs in;
        en::LineArgs args{conn_,         company,          emp,     inp,  run, in.tt, in.sick,
                          in.deductions, in.bank_accounts, nullptr, false};
        auto r = en::figure_line(args, en::RoundArgs{});
        // Clears the inputs so that the next call in the same test can store its own for this run
        // and employee.
        conn_.execute("DELETE FROM run_inputs WHERE run_id = ?", {draft_});
        return r.line->detail["block"].get<std::string>();
    }
    // Only the reason varies. It has to end in the word "click", because the text goes straight on
    // with the name of the button.
    std::string expected(const std::string& why) const {
        return "Kim Lee's full salary for this period would be paid, but they were already paid "
               "through 2026-11-08 in payroll #" +
               std::to_string(other_) + " (Weekly staff). " + why +
               " \"Leave Kim Lee out of this payroll\" above the hours (or untick Pay?).";
    }
    std::int64_t co_ = 0, weekly_ = 0, kim_ = 0, other_ = 0, draft_ = 0;
};

} // namespace

// The order of the cases matters: the UPDATE stays in force for the rest of the test, so the cases
// that need the company setting off come first.
TEST_F(FullSalaryDb, FullSalaryOverDaysPaidElsewhereBlocks) {
    const std::string company_why =
        "A salary isn't split by days, so those days would be paid twice: click";
    const std::string tick_why = "'Pay full salary this time' is ticked on this line, so those "
                                 "days would be paid twice: untick it, or click";
    // prorated as usual: nothing to block
    EXPECT_EQ(block(), "");
    // the line's tick pays the full salary
    EXPECT_EQ(block({{"salary_full_ok", 1}}), expected(tick_why));
    // the company setting does, whether or not the line is also ticked
    conn_.execute("UPDATE companies SET salary_full_partial = 1 WHERE id = ?", {co_});
    EXPECT_EQ(block(), expected(company_why));
    // While the company setting is on, unticking the line would not stop the full salary, so the
    // company's wording wins and the advice to untick is left out.
    EXPECT_EQ(block({{"salary_full_ok", 1}}), expected(company_why));
}

// The whole line figured on its own reads the days the other group paid with the rest of the
// employee's finished lines, and blocks as the round does.
TEST_F(FullSalaryDb, TheWholeLineSeesTheDaysPaidElsewhere) {
    input(draft_, kim_, {{"salary_full_ok", 1}});
    const auto company = company_row(co_);
    const auto emp = *conn_.query_one("SELECT * FROM employees WHERE id = ?", {kim_});
    const auto inp = input_row(draft_, kim_);
    const auto run = run_row(draft_);
    LineInputs in;
    // Unlike block(), this leaves the last two arguments at their defaults, and compute_line has
    // to find the other group's days by itself.
    const en::LineArgs args{conn_,         company,         emp, inp, run, in.tt, in.sick,
                            in.deductions, in.bank_accounts};
    EXPECT_EQ(en::compute_line(args).detail["block"].get<std::string>(),
              expected("'Pay full salary this time' is ticked on this line, so those days would "
                       "be paid twice: untick it, or click"));
}

namespace {

class LeaveOverHolidayDb : public GroupsDb {
protected:
    // Five fixed days of 8 hours make 40 a week and 80 for the period. The holiday takes 8 of
    // them, which leaves 72 for other leave.
    void SetUp() override {
        GroupsDb::SetUp();
        co_ = company({{"pay_frequency", "biweekly"}});
        ann_ = employee(co_, "Ann", "Lee",
                        {{"pay_type", "hourly"},
                         {"hourly_rate", 20},
                         {"week_schedule", R"({"mon": {"kind": "fixed", "hours": 8},
                                               "tue": {"kind": "fixed", "hours": 8},
                                               "wed": {"kind": "fixed", "hours": 8},
                                               "thu": {"kind": "fixed", "hours": 8},
                                               "fri": {"kind": "fixed", "hours": 8}})"}});
        // Monday 1/5/2026 to Sunday 1/18/2026, with Wednesday 1/7 a paid holiday off
        draft_ = run(co_, "2026-01-05", "2026-01-18", {{"pay_date", "2026-01-23"}});
        conn_.execute("INSERT INTO holiday_pay (run_id, employee_id, hkey, name, hdate, kind, "
                      "hours, applied) VALUES (?, ?, 'k', 'Holiday', '2026-01-07', 'off', 8, 8)",
                      {draft_, ann_});
        // Sick hours enough for every case here, so only the holiday and the limits decide.
        conn_.execute("INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours) "
                      "VALUES (?, 'sick', '2026-01-01', 80)",
                      {ann_});
    }
    // Deletes before storing, where block() deletes afterwards, so the inputs of the latest call
    // stay in the database. The test below relies on that when it reads them again with input_row.
    en::LineResult figure(json inp_cols) {
        conn_.execute("DELETE FROM run_inputs WHERE run_id = ?", {draft_});
        input(draft_, ann_, inp_cols);
        const auto company = company_row(co_);
        const auto emp = *conn_.query_one("SELECT * FROM employees WHERE id = ?", {ann_});
        const auto inp = input_row(draft_, ann_);
        const auto run = run_row(draft_);
        LineInputs in;
        en::LineArgs args{conn_,         company,          emp,     inp,  run, in.tt, in.sick,
                          in.deductions, in.bank_accounts, nullptr, false};
        // The line is returned by value because the round's result is a temporary that ends with
        // this statement.
        return *en::figure_line(args, en::RoundArgs{}).line;
    }
    std::int64_t co_ = 0, ann_ = 0, draft_ = 0;
};

} // namespace

TEST_F(LeaveOverHolidayDb, BlocksUnlessPaidAnywayAndSkipsTheScheduleCheck) {
    // 80 sick + 8 holiday = 88 hours against 80 scheduled, enough to set off the schedule warning
    // as well. The test wants that warning absent, so the same excess isn't reported twice.
    const json over = {{"hours_wk1", 0},
                       {"hours_wk2", 0},
                       {"sick_hours", 80},
                       {"holiday_hours", 8},
                       {"sched_base", "[40, 40]"}};
    auto r = figure(over);
    const std::string text = r.detail["block"].get<std::string>();
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(r.detail["leave_over_holiday"], "block");
    for (const auto& w : r.detail["warnings"])
        EXPECT_NE(w.get<std::string>().rfind("Hours worked plus paid leave", 0), 0u);

    // A copy with the tick as its one difference, so any change in the result comes from the tick.
    json anyway = over;
    anyway["leave_over_holiday_ok"] = 1;
    r = figure(anyway);
    // ticked, the holiday check only warns; the period's own limit still holds the 80 sick hours
    // plus the holiday taking 8 of the 80 scheduled hours, and names sick and vacation time only
    EXPECT_EQ(r.detail["block"],
              "Biweekly payroll: at most 2 weeks (80.00 h) of sick, vacation and holiday time can "
              "be paid in this payroll for Ann Lee. The 8.00 h of holiday (Holiday) already paid "
              "is part of this pay period, so at most 72.00 h of sick and vacation time fits; the "
              "rest (8.00 h) stays in the balance for later payrolls.");
    EXPECT_EQ(r.detail["leave_over_holiday"], "ticked");
    // Asks the overlap check directly for its text, with the ticked inputs that the last figure()
    // call left stored, so the wording need not be repeated here.
    const auto ticked =
        en::holiday_overlap(conn_, company_row(co_), run_row(draft_),
                            *conn_.query_one("SELECT * FROM employees WHERE id = ?", {ann_}),
                            input_row(draft_, ann_), 0.0, 80.0, 0.0);
    // Has to stop the test when there is no result, since ticked is dereferenced below.
    ASSERT_TRUE(ticked);
    const auto w = r.detail["warnings"].get<std::vector<std::string>>();
    EXPECT_TRUE(has(w, ticked->text)); // a warning now, no longer the overlap's own block

    // leave that fits beside the holiday: no record of it in the detail
    r = figure({{"hours_wk1", 32}, {"hours_wk2", 40}, {"holiday_hours", 8}});
    EXPECT_FALSE(r.detail.contains("leave_over_holiday"));
    EXPECT_EQ(r.detail["block"], "");
}

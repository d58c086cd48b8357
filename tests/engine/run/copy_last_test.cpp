/*
 * Exercises the copying of a finished payroll's hours and tips onto a new draft, first through the
 * pure helpers and then against a database. The helper tests pin the wording, the comparison of
 * workweek shapes, the splitting of hours and the stored JSON record. The database tests build a
 * company, a finished run with input rows and a draft, call copy_last_payroll, then read the
 * draft's rows back. What was copied is kept as JSON text in the row's "copied" column, which
 * copied_info parses. Values put in the draft beforehand show whether a field was overwritten or
 * left alone.
 */
#include <gtest/gtest.h>

#include "engine/run/copy_last.hpp"
#include "groups_fixture.hpp"
#include "rows.hpp"

namespace en = tw::engine;
using en::parse_date;
using V = std::vector<double>;

// "unpaid" is worded apart from the other kinds: those share one trailing "time", while unpaid
// leave is joined on as its own phrase, "sick time and unpaid time off".
TEST(CopyLastText, TimeOffInWords) {
    struct Case {
        std::vector<std::string> kinds;
        const char* words;
    } cases[] = {
        {{"sick"}, "sick time"},
        {{"vacation", "holiday"}, "vacation and holiday time"},
        {{"sick", "vacation", "holiday"}, "sick, vacation and holiday time"},
        {{"sick", "unpaid"}, "sick time and unpaid time off"},
        {{"unpaid"}, "unpaid time off"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(en::time_off_words(c.kinds), c.words);
}

TEST(CopyLastText, TheSplitNoteCountsDaysAndPieces) {
    // Arguments run: payroll number, its days and pieces, this period's days and pieces, then the
    // hours. Hours print with two decimals, so 40 reads "40.00".
    EXPECT_EQ(en::split_note(31, 7, 1, 15, 3, 40),
              "Payroll #31 had different workweeks (7 days in 1 piece; this one 15 in 3), so its "
              "40.00 hours worked were split over this period's workweeks like the schedule. "
              "Check them.");
    // The expected prefix is exactly 53 characters long, so the comparison ends just after
    // "piece;" and checks only the singular forms of day and piece.
    EXPECT_EQ(en::split_note(5, 1, 1, 16, 4, 7.5).substr(0, 53),
              "Payroll #5 had different workweeks (1 day in 1 piece;");
    EXPECT_NE(en::split_note(5, 16, 3, 15, 3, 80).find("(16 days in 3 pieces; this one 15 in 3)"),
              std::string::npos);
}

TEST(CopyLastShape, DaysAndFirstWeekdayOfEachPiece) {
    // 2027-01-01 is a Friday; cut at Monday: 1-3, 4-10, 11-15.
    std::vector<en::Piece> jan =
        en::workweek_pieces(parse_date("2027-01-01"), parse_date("2027-01-15"), 0);
    // Pairs hold the piece's length in days and the weekday it starts on, counted from Monday as
    // 0. January 1-3 is three days from a Friday, hence {3, 4}; the later pieces start on the
    // Monday cut.
    EXPECT_EQ(en::seg_shape(jan), (std::vector<std::pair<int, int>>{{3, 4}, {7, 0}, {5, 0}}));
    // 2027-03-01 is a Monday: 1-7, 8-14, 15; a different shape.
    std::vector<en::Piece> mar =
        en::workweek_pieces(parse_date("2027-03-01"), parse_date("2027-03-15"), 0);
    // January and March 1-15 both have 15 days in three pieces, so comparing day and piece counts
    // would call them equal. Only the lengths and weekdays tell them apart.
    EXPECT_EQ(en::seg_shape(mar), (std::vector<std::pair<int, int>>{{7, 0}, {7, 0}, {1, 0}}));
    EXPECT_NE(en::seg_shape(jan), en::seg_shape(mar));
    // Two weekly periods starting on the same weekday have one shape.
    EXPECT_EQ(en::seg_shape({{parse_date("2026-11-02"), parse_date("2026-11-08")}}),
              en::seg_shape({{parse_date("2026-11-09"), parse_date("2026-11-15")}}));
}

TEST(CopyLastSplit, LikeTheScheduleTheLastPieceTakingTheRemainder) {
    struct Case {
        double total;
        // Weights are tried in this order: the schedule, then the full-time week, then equal
        // shares. A list that is empty or sums to zero gives no proportions and falls through to
        // the next.
        V schedule, full_time;
        // Passed separately because the schedule or the full-time list may be empty and so cannot
        // tell how many shares to return.
        std::size_t pieces;
        V want;
    } cases[] = {
        // 80 hours over pieces scheduled 24/40/40: 18.46, 30.77 and the remainder 30.77.
        {80, {24, 40, 40}, {}, 3, {18.46, 30.77, 30.77}},
        // 10 over thirds: 3.33, 3.33, then 10 - 6.66 = 3.34.
        {10, {1, 1, 1}, {}, 3, {3.33, 3.33, 3.34}},
        // No schedule: the full-time week shared by workdays.
        {40, {0, 0}, {16, 24}, 2, {16, 24}},
        // Nothing at all: equal shares.
        {9, {}, {0, 0, 0}, 3, {3, 3, 3}},
        {40, {40}, {}, 1, {40}},
    };
    for (const auto& c : cases) {
        V got = en::split_like_schedule(c.total, c.schedule, c.full_time, c.pieces);
        // Must stop the test on a mismatch, since the loop below indexes the expected list by the
        // result's size.
        ASSERT_EQ(got.size(), c.want.size());
        double sum = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_DOUBLE_EQ(got[i], c.want[i]) << c.total << " piece " << i;
            sum += got[i];
        }
        // Rounding the shares must neither lose nor add hours: 3.33 three times would give 9.99,
        // which is why the last piece takes what is left of 10.
        EXPECT_NEAR(sum, c.total, 1e-9);
    }
}

// The record leaves out fields that were not set: no note is given here, so the text has no "note"
// key and the note reads back as absent.
TEST(CopyLastRecord, WrittenInOrderAndReadBackTolerantly) {
    en::Copied c;
    c.run = 31;
    c.pay_date = "2026-11-06";
    c.hours = V{40.0, 32.5};
    c.off = en::CopiedOff{8.0, {"sick"}};
    c.tips_cash = 12.5;
    c.tips_charged = 0.0;
    const std::string text = en::copied_text(c);
    // Compared as exact text, so key order and number format count: whole hours must keep their
    // decimal, 40.0 and not 40.
    EXPECT_EQ(text, R"({"run": 31, "pay_date": "2026-11-06", "hours": [40.0, 32.5], )"
                    R"("off": {"hours": 8.0, "kinds": ["sick"]}, "tips_cash": 12.5, )"
                    R"("tips_charged": 0.0})");
    // The record is JSON held as a string inside a row, so it is wrapped in a second JSON object
    // here and dump() escapes its quotes.
    auto back = en::copied_info(row(nlohmann::ordered_json{{"copied", text}}.dump().c_str()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->run, 31);
    EXPECT_EQ(back->pay_date, "2026-11-06");
    EXPECT_FALSE(back->note);
    EXPECT_EQ(back->hours, (V{40.0, 32.5}));
    ASSERT_TRUE(back->off);
    EXPECT_EQ(back->off->hours, 8.0);
    EXPECT_EQ(back->off->kinds, std::vector<std::string>{"sick"});
    EXPECT_EQ(back->tips_cash, 12.5);

    // Nothing copied, or nothing readable: no record, never an error.
    for (const char* r :
         {R"({})", R"({"copied": ""})", R"({"copied": null})", R"({"copied": "not json"})",
          R"({"copied": "[1, 2]"})", R"({"copied": "{\"run\": NaN}"})"})
        EXPECT_FALSE(en::copied_info(row(r))) << r;
    // A field of the wrong kind reads as absent; the rest stays.
    auto odd = en::copied_info(
        row(R"({"copied": "{\"run\": 4, \"hours\": [\"x\"], \"tips_cash\": \"5\"}"})"));
    // One bad entry drops the whole hours list, and the string "5" is not converted to a number.
    // The run number is still read, so the record itself survives.
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->run, 4);
    EXPECT_FALSE(odd->hours);
    EXPECT_FALSE(odd->tips_cash);
}

namespace {

using json = nlohmann::ordered_json;

// Keeps one current company for the helpers, so a test that needs another company assigns co_
// again and later calls follow it.
class CopyLastDb : public GroupsDb {
protected:
    std::int64_t co_ = 0;
    // Workweeks start on Monday (0) and tips are switched on; the tests that check copied tips
    // build on this company.
    void weekly_company() {
        co_ =
            company({{"pay_frequency", "weekly"}, {"workweek_start_day", 0}, {"feature_tips", 1}});
    }
    // Returns the payroll that was copied from, or nothing when there was none to copy. The
    // company row is read at the time of the call, so it reflects the current co_.
    std::optional<tw::db::Row> copy(std::int64_t draft) {
        return en::copy_last_payroll(conn_, company_row(co_), draft);
    }
    std::string copied(std::int64_t r, std::int64_t e) { return input_row(r, e).text("copied"); }
};

} // namespace

// One employee per situation, all in the same pair of weekly runs, so a rule for one line that
// leaks into another shows up in the table below.
TEST_F(CopyLastDb, WeeklyToWeeklyCopiesHoursAndTipsAndRemembersTimeOff) {
    weekly_company();
    const auto typed = employee(co_, "Ann", "Ash", {{"scheduled_hours_week", 40}});
    const auto holiday = employee(co_, "Bob", "Birch", {{"scheduled_hours_week", 40}});
    const auto unticked = employee(co_, "Cy", "Cole", {{"scheduled_hours_week", 40}});
    const auto hired = employee(co_, "Di", "Dale", {{"scheduled_hours_week", 40}});
    const auto exempt = employee(co_, "Ed", "Elm", {{"pay_type", "salary_exempt"}});
    const auto no_tips = employee(co_, "Flo", "Fir", {{"scheduled_hours_week", 40}});
    const auto away = employee(co_, "Gus", "Gale", {{"scheduled_hours_week", 40}});

    const auto old = run(co_, "2026-11-02", "2026-11-08",
                         {{"status", "final"}, {"pay_date", "2026-11-13"}, {"pay_group_id", 0}});
    // The third decimal is deliberate: 12.345 has to arrive on the draft, and in the record, as
    // 12.35.
    input(old, typed, {{"hours_wk1", 38.5}, {"tips_cash", 12.345}});
    // Sick hours come from the calculated pay line, not from the typed input. They are only
    // remembered under "off"; the copied hours stay 38.5 and do not become 46.5.
    line(old, typed, 600, {{"sick_hours", 8.0}});
    // The pre-fill of 40 made room for an 8-hour holiday: the full 40 is copied.
    input(old, holiday,
          {{"hours_wk1", 32.0}, {"sched_base", "[40.0, 0.0]"}, {"sched_last", "[32.0, 0.0]"}});
    // The 8 holiday hours sit on the pay line, yet the expected record has no "off" entry for
    // them: the 32 worked still equals sched_last, so the base of 40 is copied instead.
    line(old, holiday, 800, {{"holiday_hours", 8.0}});
    // A line left out of the old payroll is no source, even though it has hours. The draft's 40
    // and its schedule marks must stay as they were.
    input(old, unticked, {{"hours_wk1", 40.0}, {"include", 0}});
    // Salaried exempt staff have no hours copied, so their record has no "hours" key, but their
    // tips and the weekly tip breakdown still carry over.
    input(old, exempt,
          {{"tips_cash", 20.5}, {"tips_charged", 10}, {"week_tips", "[[20.5, 10.0]]"}});
    input(old, no_tips, {{"hours_wk1", 20.0}, {"hours_wk2", 5.0}});
    // Zero is a real value to copy, not a missing one: this employee's draft must drop from 40 to
    // 0.
    input(old, away, {{"hours_wk1", 0.0}});
    const auto req = insert("time_off_requests", {{"company_id", co_},
                                                  {"employee_id", away},
                                                  {"kind", "unpaid"},
                                                  {"start_date", "2026-11-02"},
                                                  {"end_date", "2026-11-08"},
                                                  {"amount", 1},
                                                  {"unit", "weeks"}});
    // No pay line exists for this employee, so the time off has to be found through the request
    // applied to the old run. Its one week is recorded as 40 hours.
    insert("time_off_applied", {{"request_id", req}, {"run_id", old}, {"amount", 1}});

    // The draft starts with 40 hours, tips of 1.0 and marks of [40.0, 40.0]. Since no copied line
    // would produce those marks or tips, their survival proves that a field was not touched.
    const auto draft = run(co_, "2026-11-09", "2026-11-15", {{"pay_group_id", 0}});
    for (auto e : {typed, holiday, unticked, hired, exempt, no_tips, away})
        input(draft, e, {{"hours_wk1", 40.0}, {"sched_last", "[40.0, 40.0]"}, {"tips_cash", 1.0}});

    const auto from = copy(draft);
    ASSERT_TRUE(from);
    EXPECT_EQ(from->integer("id"), old);
    const std::string head = R"({"run": )" + std::to_string(old) + R"(, "pay_date": "2026-11-13")";
    struct Case {
        std::int64_t emp;
        std::string copied;
        double wk1, wk2, tips;
        const char* marks;
    } cases[] = {
        {typed,
         head + R"(, "hours": [38.5, 0.0], "off": {"hours": 8.0, "kinds": ["sick"]}, )"
                R"("tips_cash": 12.35, "tips_charged": 0.0})",
         38.5, 0, 12.35, "[38.5, 0.0]"},
        {holiday, head + R"(, "hours": [40.0, 0.0]})", 40, 0, 1.0, "[40.0, 0.0]"},
        {unticked, "", 40, 0, 1.0, "[40.0, 40.0]"},
        {hired, "", 40, 0, 1.0, "[40.0, 40.0]"},
        {exempt, head + R"(, "tips_cash": 20.5, "tips_charged": 10.0})", 40, 0, 20.5,
         "[40.0, 40.0]"},
        // Weekly pay: only week 1 of the old line counts.
        {no_tips, head + R"(, "hours": [20.0, 0.0]})", 20, 0, 1.0, "[20.0, 0.0]"},
        {away, head + R"(, "hours": [0.0, 0.0], "off": {"hours": 40.0, "kinds": ["unpaid"]}})", 0,
         0, 1.0, "[0.0, 0.0]"},
    };
    for (const auto& c : cases) {
        const auto row = input_row(draft, c.emp);
        EXPECT_EQ(row.text("copied"), c.copied) << c.emp;
        EXPECT_DOUBLE_EQ(row.real("hours_wk1"), c.wk1) << c.emp;
        EXPECT_DOUBLE_EQ(row.real("hours_wk2"), c.wk2) << c.emp;
        EXPECT_DOUBLE_EQ(row.real("tips_cash"), c.tips) << c.emp;
        EXPECT_EQ(row.text("sched_last"), c.marks) << c.emp;
    }
    EXPECT_EQ(input_row(draft, exempt).text("week_tips"), "[[20.5, 10.0]]");
    // Both schedule marks take the copied hours, so base and last agree again and the copied 38.5
    // stands as the line's pre-filled figure.
    EXPECT_EQ(input_row(draft, typed).text("sched_base"), "[38.5, 0.0]");
    // Copying writes inside the caller's transaction and leaves the commit to it.
    EXPECT_TRUE(conn_.in_transaction());
    // Undoing the transaction has to take the copied record with it, which would fail if the copy
    // had committed by itself.
    conn_.rollback();
    EXPECT_EQ(copied(draft, typed), "");
}

// The source is the latest final, regular payroll of the draft's own group. The decoys below are
// later than the real source and carry 99 hours, so picking any of them would show at once instead
// of 31.
TEST_F(CopyLastDb, OnlyAFinishedRegularPayrollOfTheGroupIsCopied) {
    weekly_company();
    const auto other = group(co_, "Drivers", "weekly");
    const auto ann = employee(co_, "Ann", "Ash");
    const auto earlier =
        run(co_, "2026-10-26", "2026-11-01", {{"status", "final"}, {"pay_group_id", 0}});
    input(earlier, ann, {{"hours_wk1", 31.0}});
    // Later payrolls that never count: voided, bonus, old program, another group, a draft.
    for (json cols :
         {json{{"status", "void"}}, json{{"status", "final"}, {"run_type", "bonus"}},
          json{{"status", "final"}, {"run_type", "imported"}},
          json{{"status", "final"}, {"pay_group_id", other}}, json{{"status", "draft"}}}) {
        // Decoys without a group of their own go into the draft's group 0, so that status or run
        // type is the only reason left to pass them over.
        if (!cols.contains("pay_group_id"))
            cols["pay_group_id"] = 0;
        const auto r = run(co_, "2026-11-02", "2026-11-08", cols);
        input(r, ann, {{"hours_wk1", 99.0}});
    }
    const auto draft = run(co_, "2026-11-09", "2026-11-15", {{"pay_group_id", 0}});
    input(draft, ann);
    ASSERT_TRUE(copy(draft));
    EXPECT_DOUBLE_EQ(input_row(draft, ann).real("hours_wk1"), 31.0);
    EXPECT_EQ(en::copied_info(input_row(draft, ann))->run, earlier);

    // A bonus draft, or a group with nothing finished yet: nothing copied, nothing changed.
    const auto bonus = run(co_, "2026-11-09", "2026-11-15", {{"run_type", "bonus"}});
    input(bonus, ann);
    EXPECT_FALSE(copy(bonus));
    // Same employee and dates as the first draft, but the other group: the payroll's group decides
    // the source, so the result is 99 here and 31 above.
    const auto fresh = run(co_, "2026-11-09", "2026-11-15", {{"pay_group_id", other}});
    input(fresh, ann, {{"hours_wk1", 7.0}});
    // The group's only finished payroll above was made with hours 99: it is the one copied.
    ASSERT_TRUE(copy(fresh));
    EXPECT_DOUBLE_EQ(input_row(fresh, ann).real("hours_wk1"), 99.0);
    const auto lonely = group(co_, "Night shift", "weekly");
    const auto none = run(co_, "2026-11-09", "2026-11-15", {{"pay_group_id", lonely}});
    input(none, ann, {{"hours_wk1", 7.0}});
    EXPECT_FALSE(copy(none));
    EXPECT_DOUBLE_EQ(input_row(none, ann).real("hours_wk1"), 7.0);
    EXPECT_EQ(copied(none, ann), "");
}

// Both periods are two full Monday weeks, so the shapes match: the weeks are copied one to one,
// without a split and therefore without a note.
TEST_F(CopyLastDb, BiweeklyToBiweeklyCopiesBothWeeks) {
    co_ = company({{"pay_frequency", "biweekly"}, {"workweek_start_day", 0}});
    const auto ann = employee(co_, "Ann", "Ash");
    const auto old =
        run(co_, "2026-10-19", "2026-11-01", {{"status", "final"}, {"pay_group_id", 0}});
    input(old, ann, {{"hours_wk1", 41.25}, {"hours_wk2", 36.0}});
    const auto draft = run(co_, "2026-11-02", "2026-11-15", {{"pay_group_id", 0}});
    input(draft, ann);
    ASSERT_TRUE(copy(draft));
    const auto row = input_row(draft, ann);
    EXPECT_DOUBLE_EQ(row.real("hours_wk1"), 41.25);
    EXPECT_DOUBLE_EQ(row.real("hours_wk2"), 36.0);
    EXPECT_EQ(row.text("sched_base"), "[41.25, 36.0]");
    EXPECT_FALSE(en::copied_info(row)->note);
}

TEST_F(CopyLastDb, TwiceAMonthCopiesPieceByPieceOnlyWhenTheWorkweeksMatch) {
    co_ = company({{"pay_frequency", "semimonthly"}, {"workweek_start_day", 0}});
    const auto ann = employee(co_, "Ann", "Ash", {{"scheduled_hours_week", 40}});
    const auto late = employee(co_, "Bob", "Birch", {{"hire_date", "2027-01-20"}});

    // March 1-15 and November 1-15, 2027 both start on a Monday: 7, 7 and 1 days.
    const auto march =
        run(co_, "2027-03-01", "2027-03-15", {{"status", "final"}, {"pay_group_id", 0}});
    // For twice-a-month pay, week_hours holds the hours per workweek piece and hours_wk1 the total
    // of the period: 40 + 40 + 8 = 88.
    input(march, ann, {{"hours_wk1", 88.0}, {"week_hours", "[40.0, 40.0, 8.0]"}});
    const auto nov = run(co_, "2027-11-01", "2027-11-15", {{"pay_group_id", 0}});
    input(nov, ann);
    ASSERT_TRUE(copy(nov));
    auto row = input_row(nov, ann);
    EXPECT_EQ(row.text("week_hours"), "[40.0, 40.0, 8.0]");
    EXPECT_DOUBLE_EQ(row.real("hours_wk1"), 88.0);
    EXPECT_FALSE(en::copied_info(row)->note);

    // January 1-15 (3, 7, 5 days from a Friday) against January 16-31 (2, 7, 7 from a
    // Saturday): the total is split like the schedule, the last piece taking the remainder.
    co_ = company({{"pay_frequency", "semimonthly"}, {"workweek_start_day", 0}});
    conn_.execute("UPDATE employees SET company_id = ?", {co_});
    // Also commits the November copy, which is still pending because copying leaves the commit to
    // its caller.
    conn_.commit();
    const auto jan1 =
        run(co_, "2027-01-01", "2027-01-15", {{"status", "final"}, {"pay_group_id", 0}});
    // Only the total of 80 matters once the shapes differ; the old pieces 16, 40 and 24 are not
    // carried over.
    input(jan1, ann, {{"hours_wk1", 80.0}, {"week_hours", "[16.0, 40.0, 24.0]"}});
    input(jan1, late, {{"hours_wk1", 64.0}, {"week_hours", "[10.0, 30.0, 24.0]"}});
    const auto jan2 = run(co_, "2027-01-16", "2027-01-31", {{"pay_group_id", 0}});
    input(jan2, ann);
    input(jan2, late);
    ASSERT_TRUE(copy(jan2));
    row = input_row(jan2, ann);
    // January 16-17 is a weekend with nothing scheduled, so the weights are 0, 40 and 40, and the
    // 80 hours fall into the two full weeks.
    EXPECT_EQ(row.text("week_hours"), "[0.0, 40.0, 40.0]");
    EXPECT_DOUBLE_EQ(row.real("hours_wk1"), 80.0);
    EXPECT_EQ(en::copied_info(row)->note,
              "Payroll #" + std::to_string(jan1) +
                  " had different workweeks (15 days in 3 pieces; this one 16 in 3), so its 80.00 "
                  "hours worked were split over this period's workweeks like the schedule. Check "
                  "them.");
    // No schedule: a full-time week shared by workdays from the hire date (Wednesday the 20th).
    row = input_row(jan2, late);
    // Piece one is a weekend, piece two has three workdays from the 20th (24 hours) and piece
    // three has five (40). These weights add up to 64, the very total to split, so the shares
    // equal them.
    EXPECT_EQ(row.text("week_hours"), "[0.0, 24.0, 40.0]");
    // The record keeps the hours as written to this draft after the split, not the old payroll's
    // own pieces.
    EXPECT_EQ(en::copied_info(row)->hours, (V{0.0, 24.0, 40.0}));
}

TEST_F(CopyLastDb, ALineWithUnreadableHoursIsNotCopiedFrom) {
    weekly_company();
    const auto nan = employee(co_, "Ann", "Ash");
    const auto text = employee(co_, "Bob", "Birch");
    const auto fine = employee(co_, "Cy", "Cole");
    const auto old = run(co_, "2026-11-02", "2026-11-08",
                         {{"status", "final"}, {"pay_group_id", 0}, {"pay_date", "2026-11-13"}});
    input(old, nan, {{"hours_wk1", "nan"}});
    // Week 1 is readable and weekly pay uses only that week, yet the unreadable second week is
    // enough to keep the line's hours from being copied.
    input(old, text, {{"hours_wk1", 30.0}, {"hours_wk2", "thirty"}});
    input(old, fine, {{"hours_wk1", 30.0}});
    const auto draft = run(co_, "2026-11-09", "2026-11-15", {{"pay_group_id", 0}});
    for (auto e : {nan, text, fine})
        input(draft, e, {{"hours_wk1", 40.0}, {"sched_last", "[40.0, 0.0]"}});
    ASSERT_TRUE(copy(draft));
    const std::string head = R"({"run": )" + std::to_string(old) + R"(, "pay_date": "2026-11-13")";
    for (auto e : {nan, text}) {
        // The record is still written, but with only the run and pay date: the line was matched,
        // and no hours were taken from it.
        EXPECT_EQ(copied(draft, e), head + "}") << e;
        EXPECT_DOUBLE_EQ(input_row(draft, e).real("hours_wk1"), 40.0) << e;
        EXPECT_EQ(input_row(draft, e).text("sched_last"), "[40.0, 0.0]") << e;
    }
    EXPECT_DOUBLE_EQ(input_row(draft, fine).real("hours_wk1"), 30.0);
}

// Weekly periods form a single piece whatever weekday they start on, so the shapes here differ
// only in the weekday. That is why the note shows 7 days in 1 piece on both sides.
TEST_F(CopyLastDb, PeriodsStartingOnAnotherWeekdayAreSplitAndLoseTheirWeeklyTips) {
    weekly_company();
    const auto ann = employee(co_, "Ann", "Ash", {{"scheduled_hours_week", 40}});
    const auto old =
        run(co_, "2026-11-02", "2026-11-08", {{"status", "final"}, {"pay_group_id", 0}});
    input(old, ann, {{"hours_wk1", 36.0}, {"tips_cash", 50.0}, {"week_tips", "[[50.0, 0.0]]"}});
    // Wednesday to Tuesday against Monday to Sunday.
    const auto draft = run(co_, "2026-11-11", "2026-11-17", {{"pay_group_id", 0}});
    input(draft, ann, {{"week_tips", "[[1.0, 0.0]]"}});
    ASSERT_TRUE(copy(draft));
    const auto row = input_row(draft, ann);
    // With one piece there is nothing to share out, so the split puts all 36 hours in week 1.
    EXPECT_DOUBLE_EQ(row.real("hours_wk1"), 36.0);
    EXPECT_DOUBLE_EQ(row.real("hours_wk2"), 0.0);
    EXPECT_DOUBLE_EQ(row.real("tips_cash"), 50.0);
    // The tip total is still copied, but a breakdown by week no longer fits the shifted days. The
    // draft's own [[1.0, 0.0]] must go too, as it would contradict the 50.00 total.
    EXPECT_EQ(row.text("week_tips"), "");
    EXPECT_EQ(en::copied_info(row)->note,
              "Payroll #" + std::to_string(old) +
                  " had different workweeks (7 days in 1 piece; this one 7 in 1), so its 36.00 "
                  "hours worked were split over this period's workweeks like the schedule. Check "
                  "them.");
}

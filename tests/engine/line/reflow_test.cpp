/*
 * Checks how a draft payroll's pre-filled hours are worked out again when holidays or leave
 * change. The ReflowDb tests begin with make, which stores the ids in co, emp and run that the
 * other helpers use, so it has to come first. Holiday, leave or typed figures are added next, then
 * reflow or the engine function under test runs and its result is compared. Periods checks how a
 * pay period is cut into pieces. The remaining tests cover the leave cap and small readers on rows
 * built from JSON, with no database.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/text.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/line/prefill.hpp"
#include "rows.hpp"
#include "support/test_db.hpp"

namespace en = tw::engine;
using tw::db::Params;
using tw::db::Value;
using V = std::vector<double>;

namespace {

const char* MON_FRI_8 = R"({"mon": {"hours": 8.0, "kind": "fixed"}, "tue": {"hours": 8.0, )"
                        R"("kind": "fixed"}, "wed": {"hours": 8.0, "kind": "fixed"}, )"
                        R"("thu": {"hours": 8.0, "kind": "fixed"}, "fri": {"hours": 8.0, )"
                        R"("kind": "fixed"}})";
const char* MON_THU_10 = R"({"mon": {"hours": 10, "kind": "fixed"}, "tue": {"hours": 10, )"
                         R"("kind": "fixed"}, "wed": {"hours": 10, "kind": "fixed"}, )"
                         R"("thu": {"hours": 10, "kind": "fixed"}})";

// A draft of one employee with a pre-fill baseline, and its holiday rows and time off.
class ReflowDb : public tw::testing::EncryptedDb {
protected:
    std::int64_t co = 0, emp = 0, run = 0;
    // Leaves the line as a fresh pre-fill would: base goes into sched_base as JSON text, and
    // write_pieces stores the same figures as the line's hours and as sched_last. Without that
    // record there would be nothing to compare typed changes with. Each call replaces co, emp and
    // run, so the helpers act on the newest line.
    void make(const char* freq, const char* ps, const char* pe, const char* base,
              const char* week = MON_FRI_8) {
        conn_.execute("INSERT INTO companies (name, pay_frequency, workweek_start_day) VALUES "
                      "('Acme', ?, 0)",
                      {freq});
        co = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, week_schedule) "
                      "VALUES (?, 'Pat', 'Lee', ?)",
                      {co, week});
        emp = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date) "
                      "VALUES (?, ?, ?, ?)",
                      {co, ps, pe, pe});
        run = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO run_inputs (run_id, employee_id, sched_base) VALUES (?, ?, ?)",
                      {run, emp, base});
        en::write_pieces(conn_, en::read_company(company()), run, emp, base_values(base));
        conn_.commit();
    }
    static V base_values(const std::string& text) {
        V out;
        for (const auto& v : nlohmann::json::parse(text))
            out.push_back(v.get<double>());
        return out;
    }
    tw::db::Row company() { return *tw::db::get_company(conn_, co); }
    void holiday(const char* date, double hours) {
        conn_.execute("INSERT INTO holiday_pay (run_id, employee_id, hkey, hdate, kind, applied) "
                      "VALUES (?, ?, 'h', ?, 'off', ?)",
                      {run, emp, date, hours});
        conn_.commit();
    }
    // Writes an approved request and its share in this run, here the whole amount. amount is
    // counted in unit, so 1 may be a day or a week. hours stays null unless given; when given it
    // decides, so 1 day with 6.5 hours is 6.5 hours of leave.
    void time_off(const char* kind, const char* unit, const char* a, const char* b, double amount,
                  Value hours = Value()) {
        conn_.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
                      "end_date, amount, unit, status) VALUES (?, ?, ?, ?, ?, ?, ?, 'approved')",
                      {co, emp, kind, a, b, amount, unit});
        auto req = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO time_off_applied (request_id, run_id, amount, hours) VALUES "
                      "(?, ?, ?, ?)",
                      {req, run, amount, hours});
        conn_.commit();
    }
    // assignments goes into the statement as SQL, so one call can set several columns. sched_last
    // keeps its old figures unless it is named, and that difference is what makes changed hours
    // count as typed.
    void set(const std::string& assignments) {
        conn_.execute("UPDATE run_inputs SET " + assignments + " WHERE run_id=?", {run});
        conn_.commit();
    }
    tw::db::Row line() {
        return *conn_.query_one("SELECT * FROM run_inputs WHERE run_id=?", {run});
    }
    V hours() {
        auto l = line();
        return {l.real("hours_wk1"), l.real("hours_wk2")};
    }
    // The check after the call pins that reflow_schedule leaves no transaction open, unlike
    // write_pieces, whose caller has to commit.
    void reflow() {
        en::reflow_schedule(conn_, company(), run);
        EXPECT_FALSE(conn_.in_transaction());
    }
    tw::db::Row emp_row() { return *conn_.query_one("SELECT * FROM employees WHERE id=?", {emp}); }
    tw::db::Row run_row() { return *en::get_run(conn_, run); }
};

} // namespace

// The second reflow proves that the holiday is taken from the base of 40 and not from the 32
// already stored, which would give 24. Once the holiday is deleted, the same rule brings week 2
// back to 40. In the last part hours_wk1 is 38 while sched_last still says 40, so the line counts
// as typed over and week 2 keeps its 40 although the holiday is back.
TEST_F(ReflowDb, HolidayInWeekTwoComesOutAndGoesBackWhenRemoved) {
    make("biweekly", "2026-03-02", "2026-03-15", "[40.0, 40.0]");
    holiday("2026-03-09", 8); // Monday of week 2
    reflow();
    EXPECT_EQ(hours(), (V{40, 32}));
    EXPECT_EQ(line().text("sched_last"), "[40.0, 32.0]");
    reflow(); // nothing changed: nothing to write, same figures
    EXPECT_EQ(hours(), (V{40, 32}));
    conn_.execute("DELETE FROM holiday_pay WHERE run_id=?", {run});
    conn_.commit();
    reflow();
    EXPECT_EQ(hours(), (V{40, 40}));
    // typed over: left alone whatever the holidays
    holiday("2026-03-09", 8);
    set("hours_wk1=38");
    reflow();
    EXPECT_EQ(hours(), (V{38, 40}));
}

// Ten hours over 40 and 40 take 5 from each week. In the second case the holiday empties week 2
// first, 8 - 8 = 0, so all 20 vacation hours come out of week 1. A hundred sick hours exceed the
// 80 there are, and the result stops at 0 in both weeks. Two days of 8 hours are 16, or 8 from
// each week.
TEST_F(ReflowDb, TypedLeaveIsSpreadOverTheRoomLeft) {
    struct Case {
        const char* base;
        const char* typed;
        bool holiday_wk2;
        V want;
    } cases[] = {
        {"[40.0, 40.0]", "vacation_hours=10", false, {35, 35}},
        {"[40.0, 8.0]", "vacation_hours=20", true, {20, 0}},
        {"[40.0, 40.0]", "sick_hours=100", false, {0, 0}},
        // days typed: 2 sick days of 8 hours
        {"[40.0, 40.0]", "sick_unit='days', sick_days=2", false, {32, 32}},
    };
    for (const auto& c : cases) {
        make("biweekly", "2026-03-02", "2026-03-15", c.base);
        if (c.holiday_wk2)
            holiday("2026-03-10", 8);
        set(c.typed);
        reflow();
        EXPECT_EQ(hours(), c.want) << c.base << " " << c.typed;
    }
}

// March 30 is the Monday of the third piece, so 16 - 8 = 8 there and the other two pieces stay.
// hours_wk1 then carries the total, 24 + 40 + 8 = 72. The second half adds a holiday that would
// cut week 2 to 32, but the run is final, so its hours must not change.
TEST_F(ReflowDb, PiecesOnTwiceAMonthPayAndOnlyDrafts) {
    // March 16-31, 2026 with a Monday workweek: 16-22, 23-29, 30-31
    make("semimonthly", "2026-03-16", "2026-03-31", "[24.0, 40.0, 16.0]");
    time_off("vacation", "hours", "2026-03-30", "2026-03-30", 8);
    reflow();
    auto l = line();
    EXPECT_EQ(l.text("week_hours"), "[24.0, 40.0, 8.0]");
    EXPECT_EQ(l.text("sched_last"), "[24.0, 40.0, 8.0]");
    EXPECT_EQ(l.real("hours_wk1"), 72.0);

    make("biweekly", "2026-03-02", "2026-03-15", "[40.0, 40.0]");
    holiday("2026-03-09", 8);
    conn_.execute("UPDATE payroll_runs SET status='final' WHERE id=?", {run});
    conn_.commit();
    reflow();
    EXPECT_EQ(hours(), (V{40, 40}));
}

TEST_F(ReflowDb, ALineWithABaseButNoRecordIsWrittenOnce) {
    make("weekly", "2026-03-02", "2026-03-08", "[40.0, 0.0]");
    set("sched_last=''");
    reflow();
    EXPECT_EQ(line().text("sched_last"), "[40.0, 0.0]");
    EXPECT_EQ(hours(), (V{40, 0}));
}

// leave_by_piece gives one sum per segment, in the segments' order, and a day's leave goes to the
// piece its date falls in. The first 16 is 8 for Monday plus 8 for Tuesday.
TEST_F(ReflowDb, LeaveByPieceDateByDate) {
    make("biweekly", "2026-03-02", "2026-03-15", "[40.0, 40.0]");
    const auto segs = en::period_segments(conn_, company(), tw::dates::parse_date("2026-03-02"),
                                          tw::dates::parse_date("2026-03-15"));
    // 16 hours on Monday and Tuesday with Monday a paid holiday off: Tuesday keeps 8, Monday
    // counts its 8 holiday hours; a holiday on a Saturday takes nothing.
    holiday("2026-03-02", 8);
    holiday("2026-03-07", 8);
    time_off("vacation", "hours", "2026-03-02", "2026-03-03", 16);
    EXPECT_EQ(en::leave_by_piece(conn_, company(), run_row(), emp_row(), segs), (V{16, 0}));
    // a personal day uses the row's hours, not its amount of days
    time_off("floating", "days", "2026-03-10", "2026-03-10", 1, 6.5);
    EXPECT_EQ(en::leave_by_piece(conn_, company(), run_row(), emp_row(), segs), (V{16, 6.5}));
}

// A request in weeks with no hours of its own is figured from the employee's saved schedule: 4
// days of 10 are 40 hours. Its dates put all of them in the second piece.
TEST_F(ReflowDb, AWeekOfTimeOffIsTheSavedWeeksHours) {
    make("biweekly", "2026-03-02", "2026-03-15", "[40.0, 40.0]", MON_THU_10);
    time_off("vacation", "weeks", "2026-03-09", "2026-03-15", 1);
    const auto segs = en::period_segments(conn_, company(), tw::dates::parse_date("2026-03-02"),
                                          tw::dates::parse_date("2026-03-15"));
    EXPECT_EQ(en::leave_by_piece(conn_, company(), run_row(), emp_row(), segs), (V{0, 40}));
}

// What counts is the typed leave above the approved leave, worked out for each kind by itself. Two
// sick days of 8 are 16, less 8 approved leaves 8. In the second part vacation is 16 typed against
// 24 approved, taken as 0 and not -8, while sick gives 12 - 8 = 4. Netting the kinds, 28 - 32,
// would lose those 4 hours.
TEST_F(ReflowDb, TypedLeaveBeyondApprovedTimeOff) {
    make("biweekly", "2026-03-02", "2026-03-15", "[40.0, 40.0]");
    time_off("sick", "hours", "2026-03-03", "2026-03-03", 8);
    set("sick_unit='days', sick_days=2");
    EXPECT_EQ(en::typed_leave_hours(conn_, run, line(), emp_row()), 8.0);
    time_off("vacation", "hours", "2026-03-04", "2026-03-06", 24);
    set("sick_unit='hours', sick_days=0, sick_hours=12, vacation_hours=16");
    // vacation surplus 0 never eats into the sick surplus (12 typed - 8 approved)
    EXPECT_EQ(en::typed_leave_hours(conn_, run, line(), emp_row()), 4.0);
}

namespace {
class Periods : public tw::testing::EncryptedDb {
protected:
    tw::db::Row company(const char* freq, Value start_day) {
        conn_.execute("INSERT INTO companies (name, pay_frequency, workweek_start_day) VALUES "
                      "('Acme', ?, ?)",
                      {freq, start_day});
        conn_.commit();
        return *tw::db::get_company(conn_, conn_.last_insert_rowid());
    }
    // Writes the pieces as text so a case compares in one line. substr(5) drops the year from the
    // ISO date, so January 1 to 3 becomes 01-01/01-03.
    std::string pieces(const tw::db::Row& co, const char* ps, const char* pe) {
        std::string out;
        for (const auto& [a, b] :
             en::period_segments(conn_, co, tw::dates::parse_date(ps), tw::dates::parse_date(pe)))
            out += (out.empty() ? "" : " ") + tw::dates::iso(a).substr(5) + "/" +
                   tw::dates::iso(b).substr(5);
        return out;
    }
};
} // namespace

// Twice-a-month and monthly periods are cut where a workweek starts, day 0 being Monday and 6
// Sunday, so the end pieces can be short: January 1, 2027 is a Friday and its piece ends on Sunday
// the 3rd. Biweekly pay ignores the start day and cuts 7 days after the period begins; the second
// piece takes the rest, 8 days in 03-08/03-15. Weekly pay stays one piece even at 9 days, and
// dates in reverse order come back as one piece.
TEST_F(Periods, PiecesOfAPayPeriod) {
    struct Case {
        const char* freq;
        int start_day;
        const char *ps, *pe, *want;
    } cases[] = {
        {"semimonthly", 0, "2027-01-01", "2027-01-15", "01-01/01-03 01-04/01-10 01-11/01-15"},
        {"semimonthly", 0, "2027-01-16", "2027-01-31", "01-16/01-17 01-18/01-24 01-25/01-31"},
        {"monthly", 6, "2027-02-01", "2027-02-28",
         "02-01/02-06 02-07/02-13 02-14/02-20 02-21/02-27 02-28/02-28"},
        {"semimonthly", 0, "2027-03-01", "2027-03-15", "03-01/03-07 03-08/03-14 03-15/03-15"},
        {"biweekly", 3, "2027-03-01", "2027-03-15", "03-01/03-07 03-08/03-15"},
        {"biweekly", 3, "2027-03-01", "2027-03-01", "03-01/03-01"},
        {"weekly", 3, "2027-03-01", "2027-03-09", "03-01/03-09"},
        {"", 3, "2027-03-01", "2027-03-09", "03-01/03-09"},
        {"monthly", 0, "2027-03-09", "2027-03-01", "03-09/03-01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pieces(company(c.freq, std::int64_t(c.start_day)), c.ps, c.pe), c.want)
            << c.freq << " " << c.ps;
    // a blank workweek start is learned from the first finished payroll (none: Monday)
    EXPECT_EQ(pieces(company("semimonthly", Value()), "2027-01-01", "2027-01-15"),
              "01-01/01-03 01-04/01-10 01-11/01-15");
}

// The hours and the weeks are rounded apart. Fifteen days at 40 hours a week are 15 / 7 x 40 =
// 85.71, while the rounded 2.14 weeks would give 85.60. For January the hours follow the 31 days,
// 31 / 7 x 40 = 177.14, though the weeks read 4. The variable schedule names no hours, and 40 a
// week is used in its place.
TEST(PeriodCap, MostLeaveOnePayrollCanPay) {
    auto run = [](const char* ps, const char* pe) {
        return row(
            (std::string(R"({"period_start": ")") + ps + R"(", "period_end": ")" + pe + R"("})")
                .c_str());
    };
    auto freq = [](const char* f) {
        return row((std::string(R"({"pay_frequency": ")") + f + R"("})").c_str());
    };
    const auto variable = row(R"({"week_schedule": "{\"mon\": {\"kind\": \"variable\"}}"})");
    auto cap = en::period_cap(freq("semimonthly"), run("2027-01-01", "2027-01-15"), variable);
    EXPECT_EQ(cap.hours, 85.71);
    EXPECT_EQ(cap.weeks, 2.14);
    EXPECT_EQ(cap.span, "this pay period (2.14 weeks)");
    EXPECT_EQ(cap.label, "Semimonthly");

    cap = en::period_cap(freq("monthly"), run("2027-01-01", "2027-01-31"),
                         row(R"({"scheduled_hours_week": 40})"));
    EXPECT_EQ(cap.weeks, 4.0);
    EXPECT_EQ(cap.span, "4 weeks");
    EXPECT_EQ(cap.hours, 177.14);

    // A usual week that is too large, negative or no number falls back to 40 hours. The text nan
    // has its own case because it can parse as a number and then slip through a range test, as its
    // comparisons are false.
    for (const char* usual :
         {R"({"scheduled_hours_week": 200})", R"({"scheduled_hours_week": -5})",
          R"({"scheduled_hours_week": "abc"})", R"({"scheduled_hours_week": "nan"})"})
        EXPECT_EQ(en::period_cap(freq("weekly"), run("2027-01-04", "2027-01-10"), row(usual)).hours,
                  40.0)
            << usual;

    const auto mon_thu =
        row(R"({"week_schedule": "{\"mon\": {\"kind\": \"fixed\", \"hours\": 10}, )"
            R"(\"tue\": {\"kind\": \"fixed\", \"hours\": 10}, \"wed\": {\"kind\": \"fixed\", )"
            R"(\"hours\": 10}, \"thu\": {\"kind\": \"fixed\", \"hours\": 10}}"})");
    cap = en::period_cap(freq("biweekly"), run("2027-01-04", "2027-01-17"), mon_thu);
    EXPECT_EQ(cap.hours, 80.0);
    EXPECT_EQ(cap.weeks, 2.0);
    EXPECT_EQ(cap.span, "2 weeks");
    EXPECT_EQ(cap.label, "Biweekly");

    // Eight paid days of 10 scale the weeks, 2 x 8 / 10 = 1.6. The hours do not follow that ratio:
    // the eight listed days of 10 hours are 80, where 80 x 8 / 10 would be 64.
    en::Proration pr{8, 10, {}};
    for (const char* d : {"2027-01-04", "2027-01-05", "2027-01-06", "2027-01-07", "2027-01-11",
                          "2027-01-12", "2027-01-13", "2027-01-14"})
        pr.paid_days.push_back(tw::dates::parse_date(d));
    cap = en::period_cap(freq("biweekly"), run("2027-01-04", "2027-01-17"), mon_thu, pr);
    EXPECT_EQ(cap.hours, 80.0);
    EXPECT_EQ(cap.weeks, 1.6);
    EXPECT_EQ(cap.span, "the 8 of 10 scheduled workdays the prorated salary pays");
    EXPECT_EQ(en::period_cap(freq("every_other"), run("2027-01-04", "2027-01-17"), mon_thu).label,
              "Every_Other");
}

// A cap asked without its hours has the same weeks and words and no hours.
TEST(PeriodCap, WithoutItsHoursKeepsTheWeeksAndTheWords) {
    // The two calls in the loop differ in the last argument alone, over five frequencies with and
    // without proration. Weeks, label and span must match exactly, so a caller that skips the
    // hours can still show the same words.
    const auto run = row(R"({"period_start": "2027-01-04", "period_end": "2027-01-17"})");
    const auto mon_thu =
        row(R"({"week_schedule": "{\"mon\": {\"kind\": \"fixed\", \"hours\": 10}}"})");
    en::Proration pr{8, 10, {}};
    for (const char* f : {"weekly", "biweekly", "semimonthly", "monthly", "every_other"})
        for (const bool prorated : {false, true}) {
            const auto company = row((std::string(R"({"pay_frequency": ")") + f + R"("})").c_str());
            const auto share = prorated ? std::optional<en::Proration>(pr) : std::nullopt;
            const auto full = en::period_cap(company, run, mon_thu, share);
            const auto weeks = en::period_cap(company, run, mon_thu, share, false);
            const std::string name = std::string(f) + (prorated ? " prorated" : "");
            EXPECT_EQ(weeks.hours, 0.0) << name;
            EXPECT_EQ(weeks.weeks, full.weeks) << name;
            EXPECT_EQ(weeks.label, full.label) << name;
            EXPECT_EQ(weeks.span, full.span) << name;
        }
}

TEST(PeriodCap, WordsAndSmallReaders) {
    struct Case {
        double x;
        const char* want;
    } cases[] = {{1.0, "1 week"},           {0.5, "0.5 weeks"},   {0, "0 weeks"},
                 {1.0001, "1.0001 weeks"},  {1.00001, "1 week"},  {0.99996, "1 week"},
                 {1234.5, "1,234.5 weeks"}, {2.14, "2.14 weeks"}, {10, "10 weeks"}};
    for (const auto& c : cases)
        EXPECT_EQ(tw::text::quantity(c.x, "week", {}, 4), c.want) << c.x;
    auto run = row(R"({"period_end": "2027-01-15"})");
    EXPECT_FALSE(en::final_pay(row(R"({"term_date": "  "})"), run));
    EXPECT_FALSE(en::final_pay(row("{}"), run));
    EXPECT_TRUE(en::final_pay(row(R"({"term_date": "2027-01-15"})"), run));
    EXPECT_FALSE(en::final_pay(row(R"({"term_date": "2027-01-16"})"), run));
    EXPECT_EQ(en::page_arg(std::string("3")), 3);
    EXPECT_EQ(en::page_arg(std::string(" +3 ")), 3);
    for (const char* raw : {"0", "", "abc", "2.5", "-3"})
        EXPECT_EQ(en::page_arg(std::string(raw)), 1) << raw;
    EXPECT_EQ(en::page_arg(std::nullopt), 1);
    EXPECT_EQ(en::scheduled_hours_per_day(row(R"({"scheduled_hours_day": 7.5})")), 7.5);
}

TEST(PrefillRows, AnUnreadableFigureCountsAsTypedOver) {
    const auto weekly = row(R"({"pay_frequency": "weekly"})");
    EXPECT_TRUE(en::prefilled_untouched(
        weekly, row(R"({"hours_wk1": 40, "hours_wk2": 0, "sched_last": "[40.0, 0.0]"})")));
    EXPECT_FALSE(en::prefilled_untouched(
        weekly, row(R"({"hours_wk1": "x", "hours_wk2": 0, "sched_last": "[40.0, 0.0]"})")));
}

TEST_F(ReflowDb, WritingPiecesRecordsWhatWasWritten) {
    make("weekly", "2026-03-02", "2026-03-08", "[40.0, 0.0]");
    set("week_hours='kept'");
    // Negative hours are stored as 0 and 7.456 is rounded to 7.46. sched_last must hold those
    // stored figures, not the ones passed in; otherwise it would differ from the line, and an
    // untouched line would look typed over.
    en::write_pieces(conn_, en::read_company(company()), run, emp, {-3, 7.456});
    auto l = line();
    EXPECT_EQ(hours(), (V{0, 7.46}));
    EXPECT_EQ(l.text("sched_last"), "[0.0, 7.46]");
    EXPECT_EQ(l.text("week_hours"), "kept"); // only piece-by-piece pay keeps pieces there
    EXPECT_TRUE(conn_.in_transaction());     // the caller commits
    conn_.rollback();
}

// Detail that is not JSON becomes an empty object, so one unreadable row does not stop the
// payroll's lines from being listed. The row order is not relied on, hence the swap by gross.
TEST_F(ReflowDb, RunLinesReadEveryDetailTheyCan) {
    make("weekly", "2026-03-02", "2026-03-08", "[40.0, 0.0]");
    conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, detail) VALUES "
                  "(?, ?, 100, '{\"sick_cap\": 40}'), (?, ?, 50, 'not json')",
                  {run, emp, run, emp});
    conn_.commit();
    auto lines = en::run_lines(conn_, run);
    ASSERT_EQ(lines.size(), 2u);
    if (lines[0].row.real("gross") != 100)
        std::swap(lines[0], lines[1]);
    EXPECT_EQ(lines[0].detail.value("sick_cap", 0), 40);
    EXPECT_EQ(lines[0].row.text("last_name"), "Lee");
    EXPECT_TRUE(lines[1].detail.is_object());
    EXPECT_TRUE(lines[1].detail.empty());
}

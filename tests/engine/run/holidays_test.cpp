// A draft payroll's holiday rows worked out again and the payroll figured from them: the hours
// paid, the hand changes of the payroll page, a failure after the commit coming back as a
// warning, and a finalize racing a rebuild.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "core/errors.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/holidays.hpp"
#include "engine/run/setup.hpp"
#include "engine/run/void.hpp"
#include "payroll_fixture.hpp"
#include "support/test_thread.hpp"
#include "timekeeping/holidaypay/rows.hpp"

namespace en = tw::engine;
using namespace payroll_test;

namespace {

class HolidayRuns : public PayrollDb {
protected:
    std::int64_t co = 0, ann = 0, run = 0;
    void SetUp() override {
        PayrollDb::SetUp();
        co = company();
        // Presidents Day, Monday, February 16, 2026, falls in the payroll's first week.
        insert("company_holidays", {{"company_id", co}, {"hkey", "presidents"}, {"paid", 1}});
        ann = employee(co, with(hourly("Ann", "Able"), {{"scheduled_hours_day", 8.0}}));
        run = payroll(co);
        input(run, ann);
    }
    tw::db::Row co_row() { return *tw::db::get_company(conn_, co); }
    // (holiday hours, holiday pay) of Ann's figured line.
    std::pair<double, double> paid() {
        const auto r = conn_.query_one("SELECT holiday_hours, holiday_pay FROM pay_lines WHERE "
                                       "run_id=? AND employee_id=?",
                                       {run, ann});
        return r ? std::pair{r->real("holiday_hours"), r->real("holiday_pay")}
                 : std::pair{-1.0, -1.0};
    }
    tw::db::Row day_off() {
        return *conn_.query_one("SELECT * FROM holiday_pay WHERE run_id=? AND employee_id=? AND "
                                "kind='off'",
                                {run, ann});
    }
    std::int64_t rows_of(std::int64_t id) {
        return count("SELECT COUNT(*) AS n FROM holiday_pay WHERE run_id=?", {id});
    }
    // Ann's gross pay on the payroll as figured now.
    double gross(std::int64_t id) {
        en::compute_run(conn_, id);
        return conn_
            .query_one("SELECT gross FROM pay_lines WHERE run_id=? AND employee_id=?", {id, ann})
            ->real("gross");
    }
    std::optional<tw::db::Row> worked_row() {
        return conn_.query_one("SELECT * FROM holiday_pay WHERE run_id=? AND employee_id=? AND "
                               "kind='worked'",
                               {run, ann});
    }
};

TEST_F(HolidayRuns, TheRebuildCommitsThenFiguresThePayroll) {
    EXPECT_EQ(en::apply_holidays(conn_, co_row(), run, false), 1);
    EXPECT_EQ(paid(), (std::pair{-1.0, -1.0})); // not figured when told not to
    EXPECT_EQ(en::apply_holidays(conn_, co_row(), run), 1);
    EXPECT_EQ(paid(), (std::pair{8.0, 160.0})); // 8 hours at 20.00
    EXPECT_FALSE(conn_.in_transaction());
    // A payroll it leaves alone isn't figured either.
    exec("UPDATE payroll_runs SET status='final' WHERE id=?", {run});
    exec("DELETE FROM pay_lines WHERE run_id=?", {run});
    EXPECT_EQ(en::apply_holidays(conn_, co_row(), run), 0);
    EXPECT_EQ(paid(), (std::pair{-1.0, -1.0}));
}

TEST_F(HolidayRuns, ANewPayrollStartsWithItsPaidHolidays) {
    exec("DELETE FROM payroll_runs WHERE id=?", {run});
    en::NewRun a;
    a.company_id = co;
    a.period_start = "2026-02-15";
    a.period_end = "2026-02-28";
    a.pay_date = "2026-03-06";
    const auto id = en::create_run(conn_, a);
    EXPECT_EQ(rows_of(id), 1);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM run_inputs WHERE run_id=? AND employee_id=? AND "
                    "holiday_hours=8 AND hol_auto=8",
                    {id, ann}),
              1);
}

TEST_F(HolidayRuns, APersonalDayTakenBeforeTheFirstRebuildIsPaidWithTheHoliday) {
    tw::holidays::add_time_off_hours(conn_, run, ann, 8);
    conn_.commit();
    en::apply_holidays(conn_, co_row(), run);
    EXPECT_EQ(paid(), (std::pair{16.0, 320.0}));
}

TEST_F(HolidayRuns, PayingAnywayIsPaidAndTakingItBackWorksTheRowOutAgain) {
    exec("UPDATE employees SET hire_date='2026-02-17' WHERE id=?", {ann});
    en::apply_holidays(conn_, co_row(), run);
    EXPECT_EQ(paid().second, 0.0);
    const auto id = day_off().integer("id");
    EXPECT_EQ(en::pay_holiday_anyway(conn_, co_row(), run, id), "");
    EXPECT_EQ(paid(), (std::pair{8.0, 160.0}));
    EXPECT_EQ(en::pay_holiday_anyway(conn_, co_row(), run, id, true), "");
    EXPECT_EQ(paid().second, 0.0);
    EXPECT_EQ(day_off().text("source"), "auto");
    EXPECT_EQ(day_off().integer("eligible"), 0);

    // Without automatic holidays the undo leaves no row until a person asks for them.
    en::pay_holiday_anyway(conn_, co_row(), run, day_off().integer("id"));
    exec("UPDATE companies SET hol_auto_apply=0 WHERE id=?", {co});
    EXPECT_EQ(en::pay_holiday_anyway(conn_, co_row(), run, day_off().integer("id"), true), "");
    EXPECT_EQ(rows_of(run), 0);
    EXPECT_EQ(paid().second, 0.0);
    EXPECT_EQ(en::apply_holidays(conn_, co_row(), run, true, true), 1);
    EXPECT_EQ(rows_of(run), 1);
}

TEST_F(HolidayRuns, AFiguringFailureAfterTheCommitComesBackAsAWarning) {
    exec("UPDATE company_holidays SET premium=2.0 WHERE company_id=?", {co});
    en::apply_holidays(conn_, co_row(), run);
    exec("DELETE FROM tax_tables");
    const std::string no_tables = "No tax tables installed. Go to Tax Tables and import one.";
    EXPECT_EQ(en::set_holiday_worked(conn_, co_row(), run, ann, "presidents", "2026-02-16", 6),
              no_tables);
    EXPECT_EQ(
        count("SELECT COUNT(*) AS n FROM holiday_pay WHERE run_id=? AND source='typed'", {run}), 1);
    EXPECT_EQ(en::pay_holiday_anyway(conn_, co_row(), run, day_off().integer("id")), no_tables);
    EXPECT_EQ(day_off().text("source"), "override");
    EXPECT_FALSE(conn_.in_transaction());
    // A refusal is still an error: nothing was saved.
    EXPECT_THROW(en::set_holiday_worked(conn_, co_row(), run, ann, "presidents", "2026-02-16", 25),
                 tw::UserError);
}

// Presidents Day pays 2x for hours worked. Ann's paycheck: 80 hours at 20.00 = 1,600.00, the day
// off 8 hours at 20.00 = 160.00, and 3.7 hours worked on the holiday earn (2 - 1) x 20.00 x 3.7
// = 74.00 more: 1,834.00.
TEST_F(HolidayRuns, HoursWorkedOnAPremiumHolidayInTheTimesheetEarnThePremium) {
    exec("UPDATE company_holidays SET premium=2.0 WHERE company_id=?", {co});
    insert(
        "timesheet_days",
        {{"company_id", co}, {"employee_id", ann}, {"work_date", "2026-02-16"}, {"worked", 3.7}});
    en::apply_holidays(conn_, co_row(), run);
    ASSERT_TRUE(worked_row());
    EXPECT_EQ(worked_row()->text("reason"), "From the Timesheet.");
    EXPECT_DOUBLE_EQ(gross(run), 1834.00);
}

// Only an employee with hours worked on one of the payroll's holidays earns its premium when
// the payroll is figured: Ann 1,834.00 as above, and Bob, with no such row, 80 hours at 20.00 and
// the day off 8 hours at 20.00: 1,760.00.
TEST_F(HolidayRuns, OnlyHoursWorkedOnTheHolidayEarnThePremiumOnAPayroll) {
    exec("UPDATE company_holidays SET premium=2.0 WHERE company_id=?", {co});
    const std::int64_t bob =
        employee(co, with(hourly("Bob", "Baker"), {{"scheduled_hours_day", 8.0}}));
    input(run, bob);
    insert(
        "timesheet_days",
        {{"company_id", co}, {"employee_id", ann}, {"work_date", "2026-02-16"}, {"worked", 3.7}});
    en::apply_holidays(conn_, co_row(), run);
    exec("DELETE FROM holiday_pay WHERE run_id=? AND employee_id=? AND kind='worked'", {run, bob});
    EXPECT_DOUBLE_EQ(gross(run), 1834.00);
    EXPECT_DOUBLE_EQ(
        conn_.query_one("SELECT gross FROM pay_lines WHERE run_id=? AND employee_id=?", {run, bob})
            ->real("gross"),
        1760.00);
}

// Nothing records Ann's day: a row of no hours asks for them (paying nothing: 1,760.00), and the
// hours typed there earn the premium (1,834.00, as above).
TEST_F(HolidayRuns, HoursWorkedOnAPremiumHolidayThatNothingRecordsAreAskedFor) {
    exec("UPDATE company_holidays SET premium=2.0 WHERE company_id=?", {co});
    en::apply_holidays(conn_, co_row(), run);
    ASSERT_TRUE(worked_row());
    EXPECT_EQ(worked_row()->real("hours"), 0.0);
    EXPECT_EQ(worked_row()->text("flag"), "review");
    EXPECT_DOUBLE_EQ(gross(run), 1760.00);
    en::set_holiday_worked(conn_, co_row(), run, ann, "presidents", "2026-02-16", 3.7);
    EXPECT_DOUBLE_EQ(gross(run), 1834.00);
    // 0 answers the question: no hours worked, and it isn't asked again.
    en::set_holiday_worked(conn_, co_row(), run, ann, "presidents", "2026-02-16", 0);
    EXPECT_FALSE(worked_row());
    en::apply_holidays(conn_, co_row(), run);
    EXPECT_EQ(worked_row()->text("flag"), "review");
    en::set_holiday_worked(conn_, co_row(), run, ann, "presidents", "2026-02-16", 0);
    en::apply_holidays(conn_, co_row(), run);
    EXPECT_EQ(worked_row()->text("source"), "typed");
    EXPECT_EQ(worked_row()->real("hours"), 0.0);
    EXPECT_DOUBLE_EQ(gross(run), 1760.00);
}

// 8 hours typed as worked at 2x pay 8 x 20.00 = 160.00 on top of 1,760.00. Once the premium is
// taken off the holiday they stop paying (1,760.00), whichever way the row goes.
TEST_F(HolidayRuns, TypedHoursOfAPremiumSinceRemovedStopPayingAndCanBeCleared) {
    struct Case {
        const char* how;
    };
    for (const Case c : {Case{"rebuild"}, Case{"zero"}, Case{"undo"}}) {
        SCOPED_TRACE(c.how);
        exec("UPDATE company_holidays SET premium=2.0 WHERE company_id=?", {co});
        en::apply_holidays(conn_, co_row(), run);
        EXPECT_EQ(en::set_holiday_worked(conn_, co_row(), run, ann, "presidents", "2026-02-16", 8),
                  "");
        EXPECT_DOUBLE_EQ(gross(run), 1920.00);
        exec("UPDATE company_holidays SET premium=1.0 WHERE company_id=?", {co});
        const std::string how = c.how;
        if (how == "rebuild")
            en::apply_holidays(conn_, co_row(), run);
        else if (how == "zero")
            EXPECT_EQ(
                en::set_holiday_worked(conn_, co_row(), run, ann, "presidents", "2026-02-16", 0),
                "");
        else
            EXPECT_EQ(
                en::pay_holiday_anyway(conn_, co_row(), run, worked_row()->integer("id"), true),
                "");
        EXPECT_FALSE(worked_row());
        EXPECT_DOUBLE_EQ(gross(run), 1760.00);
    }
}

// A correction copy keeps the holiday rows of the payroll it corrects: the holiday dropped from
// the calendar since still pays its 8 hours (1,600.00 + 160.00) when the drafts are reworked.
TEST_F(HolidayRuns, ACorrectionKeepsTheHolidaysOfThePayrollItCorrects) {
    en::apply_holidays(conn_, co_row(), run);
    EXPECT_DOUBLE_EQ(gross(run), 1760.00);
    exec("UPDATE payroll_runs SET status='final' WHERE id=?", {run});
    const auto copy = en::correct_run(conn_, run);
    exec("DELETE FROM company_holidays WHERE company_id=?", {co});
    EXPECT_EQ(en::apply_holidays(conn_, co_row(), copy), 0);
    EXPECT_EQ(rows_of(copy), 1);
    EXPECT_DOUBLE_EQ(gross(copy), 1760.00);
    // Asked for by a person, the copy is worked out with the calendar of today.
    en::apply_holidays(conn_, co_row(), copy, true, true);
    EXPECT_EQ(rows_of(copy), 0);
}

// 48 hours in the first week, 8 of them on Presidents Day at 2x; 40 in the second. Straight time
// 88 x 20.00 = 1,760.00, overtime premium 8 x 10.00 = 80.00, the day off 8 x 20.00 = 160.00, the
// holiday premium 8 x 20.00 = 160.00 less the 80.00 of it credited against overtime ("hours"):
// 2,080.00. Under "none" nothing is credited: 2,160.00. The correction is figured as the payroll
// it corrects was, whatever the company chose since.
TEST_F(HolidayRuns, ACorrectionIsFiguredWithTheCreditMethodOfThePayrollItCorrects) {
    exec("UPDATE company_holidays SET premium=2.0 WHERE company_id=?", {co});
    exec("UPDATE run_inputs SET hours_wk1=48 WHERE run_id=?", {run});
    en::apply_holidays(conn_, co_row(), run);
    en::set_holiday_worked(conn_, co_row(), run, ann, "presidents", "2026-02-16", 8);
    EXPECT_DOUBLE_EQ(gross(run), 2080.00);
    exec("UPDATE payroll_runs SET status='final' WHERE id=?", {run});
    const auto copy = en::correct_run(conn_, run);
    exec("UPDATE companies SET hol_credit_method='none' WHERE id=?", {co});
    EXPECT_DOUBLE_EQ(gross(copy), 2080.00);
    // A payroll of its own follows the company's choice.
    exec("DELETE FROM payroll_runs WHERE id=?", {copy});
    exec("UPDATE payroll_runs SET status='draft' WHERE id=?", {run});
    EXPECT_DOUBLE_EQ(gross(run), 2160.00);
}

TEST_F(HolidayRuns, AFinalizeRacingARebuildNeverSeesItsRowsRewritten) {
    en::apply_holidays(conn_, co_row(), run);
    const auto snapshot = [&](tw::db::Connection& c) {
        std::string s;
        for (const auto& r : c.query(
                 "SELECT id, applied, source FROM holiday_pay WHERE run_id=? ORDER BY id", {run}))
            s += tw::db::value_text(r["id"]) + "/" + tw::db::value_text(r["applied"]) + ";";
        for (const auto& r :
             c.query("SELECT holiday_hours, hol_auto FROM run_inputs WHERE run_id=?", {run}))
            s += tw::db::value_text(r["holiday_hours"]) + "/" + tw::db::value_text(r["hol_auto"]);
        return s;
    };
    const tw::db::Row company_row = co_row();
    std::atomic<bool> finished{false};
    std::string at_finish, finish_error;
    int refused_after_finish = 0;
    tw::testing::TestThread rebuilding([&] {
        auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
        // Each rebuild gives another day's hours (7 or 8), so hours written after the payroll
        // was figured for finishing would not match what it paid. Rebuild until the payroll is
        // final, then a few times more: each of those is refused.
        for (int i = 0, after = 0; after < 5; ++i) {
            mine.execute("UPDATE employees SET scheduled_hours_day=? WHERE id=?",
                         {i % 2 ? 7.0 : 8.0, ann});
            mine.commit();
            const bool was_final = finished;
            const int made = en::apply_holidays(mine, company_row, run, false);
            if (was_final) {
                refused_after_finish += made == 0;
                ++after;
            }
        }
        mine.close();
    });
    tw::testing::TestThread finishing([&] {
        auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
        try {
            en::finalize_run(mine, run);
        } catch (const std::exception& e) {
            finish_error = e.what();
        }
        at_finish = snapshot(mine);
        finished = true;
        mine.close();
    });
    finishing.join();
    rebuilding.join();
    EXPECT_EQ(finish_error, "");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM payroll_runs WHERE id=? AND status='final'", {run}),
              1);
    EXPECT_EQ(refused_after_finish, 5);
    EXPECT_EQ(snapshot(conn_), at_finish);
    // What was paid is what the rows and the line say.
    const double line =
        conn_.query_one("SELECT holiday_hours FROM run_inputs WHERE run_id=?", {run})
            ->real("holiday_hours");
    EXPECT_EQ(conn_.query_one("SELECT SUM(applied) AS h FROM holiday_pay WHERE run_id=?", {run})
                  ->real("h"),
              line);
    EXPECT_TRUE(line == 7.0 || line == 8.0) << line;
    EXPECT_EQ(paid(), (std::pair{line, line * 20}));
}

} // namespace

TEST_F(HolidayRuns, AHolidayAnotherGroupsPayrollAlreadyPaidIsNotPaidAgain) {
    // Ann moved from a weekly group, whose finished payroll of 02/16 to 02/22 paid her
    // Presidents Day with that week. Here she worked 40 hours in week 2 only: 40 x 20.00 =
    // 800.00, and the holiday's 8 hours (160.00) are not paid a second time.
    const auto weekly = insert(
        "pay_groups", {{"company_id", co}, {"name", "Weekly staff"}, {"pay_frequency", "weekly"}});
    const auto paid_there = payroll(co, {{"period_start", "2026-02-16"},
                                         {"period_end", "2026-02-22"},
                                         {"pay_date", "2026-02-27"},
                                         {"pay_group_id", weekly},
                                         {"status", "final"}});
    insert("pay_lines", {{"run_id", paid_there}, {"employee_id", ann}, {"gross", 800.0}});
    exec("UPDATE run_inputs SET hours_wk1=0, hours_wk2=40 WHERE run_id=?", {run});
    EXPECT_EQ(en::apply_holidays(conn_, co_row(), run), 1);
    EXPECT_EQ(day_off().real("applied"), 0.0);
    EXPECT_EQ(day_off().text("reason"),
              "Already paid in payroll #" + std::to_string(paid_there) + ", which paid that day.");
    EXPECT_EQ(paid(), (std::pair{0.0, 0.0}));
    EXPECT_EQ(
        conn_.query_one("SELECT gross FROM pay_lines WHERE run_id=? AND employee_id=?", {run, ann})
            ->real("gross"),
        800.00);
}

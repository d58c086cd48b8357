// Timesheet days into draft payrolls: the split of a period's hours by frequency, a row's way to
// the Timesheet and back, the payrolls left alone (also one finished while the Timesheet is being
// put in from another connection), and the drafts a range of changed days reaches.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/errors.hpp"
#include "core/rounding.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/paid_elsewhere_apply.hpp"
#include "engine/run/timesheet.hpp"
#include "payroll_fixture.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"
#include "timekeeping/timesheet/drafts.hpp"
#include "timekeeping/timesheet/timesheet.hpp"

namespace en = tw::engine;
using tw::db::Params;
using tw::db::Value;

namespace {

struct Day {
    const char* date;
    double worked, sick = 0, vacation = 0;
};

class TimesheetRuns : public tw::testing::EncryptedDb {
protected:
    std::int64_t exec(const std::string& sql, const Params& p = {}) {
        conn_.execute(sql, p);
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    // A company whose workweek starts on Monday.
    std::int64_t company(const char* freq) {
        return exec("INSERT INTO companies (name, pay_frequency, workweek_start_day) VALUES "
                    "('Acme', ?, 0)",
                    {freq});
    }
    tw::db::Row company_row(std::int64_t id) { return *tw::db::get_company(conn_, id); }
    std::int64_t employee(std::int64_t co, const char* first, const char* vac_method = "none",
                          Value group = Value()) {
        return exec("INSERT INTO employees (company_id, first_name, last_name, vac_method, "
                    "pay_group_id) VALUES (?, ?, 'Lee', ?, ?)",
                    {co, first, vac_method, group});
    }
    std::int64_t run(std::int64_t co, const char* ps, const char* pe, const char* pay,
                     const char* status = "draft", Value type = std::string("regular"),
                     Value group = Value()) {
        return exec("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                    "status, run_type, pay_group_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
                    {co, ps, pe, pay, status, type, group});
    }
    // A line as typed on the payroll page, with every figure the Timesheet may replace set.
    void typed_line(std::int64_t run_id, std::int64_t emp, std::int64_t ts_used = 0) {
        exec("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2, week_hours, "
             "sick_hours, sick_unit, sick_days, ot_hours, ot_weeks, sched_base, sched_last, "
             "copied, vacation_hours, vacation_unit, vacation_days, vacation_weeks, "
             "holiday_hours, bonus, tips_cash, ts_used) VALUES (?, ?, 30, 31, '[30.0, 31.0]', 2, "
             "'days', 1, 5, '[5.0]', '[40.0, 40.0]', '[40.0, 40.0]', '{\"run\": 7}', 3, 'days', "
             "2, 1, 8, 100, 25, ?)",
             {run_id, emp, ts_used});
    }
    void days(std::int64_t co, std::int64_t emp, const std::vector<Day>& list) {
        for (const auto& d : list)
            conn_.execute("INSERT INTO timesheet_days (company_id, employee_id, work_date, "
                          "worked, sick, vacation) VALUES (?, ?, ?, ?, ?, ?)",
                          {co, emp, d.date, d.worked, d.sick, d.vacation});
        conn_.commit();
    }
    // Approved time off of `emp` put on `run_id`.
    std::int64_t time_off_on(std::int64_t co, std::int64_t emp, std::int64_t run_id) {
        const auto req = exec("INSERT INTO time_off_requests (company_id, employee_id, kind, "
                              "start_date, end_date, amount, status) VALUES (?, ?, 'vacation', "
                              "'2026-03-04', '2026-03-04', 8, 'approved')",
                              {co, emp});
        return exec("INSERT INTO time_off_applied (request_id, run_id, amount) VALUES (?, ?, 8)",
                    {req, run_id});
    }
    bool applied(std::int64_t id) {
        return conn_.query_one("SELECT id FROM time_off_applied WHERE id=?", {id}).has_value();
    }
    tw::db::Row run_row(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM payroll_runs WHERE id=?", {id});
    }
    tw::db::Row line(std::int64_t run_id, std::int64_t emp) {
        return *conn_.query_one("SELECT * FROM run_inputs WHERE run_id=? AND employee_id=?",
                                {run_id, emp});
    }
    std::vector<Value> values(std::int64_t run_id, std::int64_t emp) {
        const auto r = line(run_id, emp);
        std::vector<Value> out;
        for (std::size_t i = 0; i < r.size(); ++i)
            out.push_back(r[i]);
        return out;
    }
    static std::vector<std::int64_t> ids(const tw::db::Rows& rows) {
        std::vector<std::int64_t> out;
        for (const auto& r : rows)
            out.push_back(r.integer("id"));
        return out;
    }
};

using Ids = std::vector<std::int64_t>;

} // namespace

TEST_F(TimesheetRuns, HoursAreSplitTheWayTheFrequencyTypesThem) {
    // `fields`: the kinds of hours the Timesheet holds, which alone replace the typed boxes.
    struct Case {
        const char* name;
        const char* freq;
        const char* ps;
        const char* pe;
        std::vector<Day> days;
        double wk1, wk2;
        const char* week_hours;
        double sick, vacation;
        const char* fields;
        bool weeks_avg = false;
    };
    const std::vector<Day> weekdays = {{"2026-03-02", 8}, {"2026-03-03", 8}, {"2026-03-04", 8},
                                       {"2026-03-05", 8}, {"2026-03-06", 8}, {"2026-03-09", 8},
                                       {"2026-03-10", 8}, {"2026-03-11", 8}, {"2026-03-12", 8},
                                       {"2026-03-13", 8}};
    const Case cases[] = {
        {"biweekly weekdays", "biweekly", "2026-03-02", "2026-03-15", weekdays, 40, 40, "", 0, 0,
         "worked"},
        {"biweekly: the seventh day is week 1, the eighth week 2",
         "biweekly",
         "2026-03-02",
         "2026-03-15",
         {{"2026-03-08", 5.5}, {"2026-03-09", 3.25, 0, 4}},
         5.5,
         3.25,
         "",
         0,
         4,
         "worked,vacation"},
        {"biweekly: days after the fourteenth stay in week 2",
         "biweekly",
         "2026-03-02",
         "2026-03-17",
         {{"2026-03-02", 8}, {"2026-03-16", 4}, {"2026-03-17", 4}},
         8,
         8,
         "",
         0,
         0,
         "worked"},
        {"weekly longer than seven days is all week 1",
         "weekly",
         "2026-03-02",
         "2026-03-12",
         {{"2026-03-02", 8}, {"2026-03-09", 8}, {"2026-03-12", 6}},
         22,
         0,
         "",
         0,
         0,
         "worked"},
        {"empty frequency counts as weekly",
         "",
         "2026-03-02",
         "2026-03-15",
         {{"2026-03-02", 8}, {"2026-03-13", 8}},
         16,
         0,
         "",
         0,
         0,
         "worked"},
        // March 1st is a Sunday: it is a piece of its own before the Monday workweeks.
        {"semimonthly pieces by workweek", "semimonthly", "2026-03-01", "2026-03-15", weekdays, 80,
         0, "[0, 40.0, 40.0]", 0, 0, "worked"},
        // A piece whose days hold only sick hours is 0.0; a piece without days a whole 0.
        {"monthly pieces with and without days",
         "monthly",
         "2026-03-01",
         "2026-03-31",
         {{"2026-03-01", 4}, {"2026-03-03", 0, 8}},
         4,
         0,
         "[4.0, 0.0, 0, 0, 0, 0]",
         8,
         0,
         "worked,sick"},
        {"the period's first and last days count, the days beside them don't",
         "weekly",
         "2026-03-02",
         "2026-03-08",
         {{"2026-03-01", 8, 8, 8},
          {"2026-03-02", 1.5},
          {"2026-03-08", 2.5, 1, 2},
          {"2026-03-09", 8, 8, 8}},
         4,
         0,
         "",
         1,
         2,
         "worked,sick,vacation"},
        {"sums are rounded to the hundredth",
         "weekly",
         "2026-03-02",
         "2026-03-08",
         {{"2026-03-02", 0.1, 0.1, 0.7}, {"2026-03-03", 0.2, 0.2, 0.1}},
         0.3,
         0,
         "",
         0.3,
         0.8,
         "worked,sick,vacation"},
        // A sick day typed on the Timesheet adds the sick hours; the hours worked typed on the
        // payroll stay.
        {"only sick hours switch the sick boxes alone",
         "biweekly",
         "2026-03-02",
         "2026-03-15",
         {{"2026-03-04", 0, 8}},
         0,
         0,
         "",
         8,
         0,
         "sick"},
        {"vacation tracked in weeks comes in days: 8 h on a day of no set hours is one day",
         "biweekly",
         "2026-03-02",
         "2026-03-15",
         {{"2026-03-02", 4, 2, 8}},
         4,
         0,
         "",
         2,
         8,
         "worked,sick,vacation",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto co = company(c.freq);
        const auto emp = employee(co, "Pat", c.weeks_avg ? "weeks_avg" : "none");
        const auto r = run(co, c.ps, c.pe, "2026-03-31");
        typed_line(r, emp);
        days(co, emp, c.days);
        EXPECT_EQ(en::apply_timesheet(conn_, company_row(co), r), Ids{emp});
        EXPECT_FALSE(conn_.in_transaction());
        const auto l = line(r, emp);
        const std::string fields = c.fields;
        const bool worked = fields.find("worked") != std::string::npos;
        const bool sick = fields.find("sick") != std::string::npos;
        const bool vacation = fields.find("vacation") != std::string::npos;
        EXPECT_EQ(l.integer("ts_used"), 1);
        EXPECT_EQ(l.text("ts_fields"), fields);
        // The boxes of a kind the Timesheet holds come from it; the others stay as typed
        // (typed_line: 30 and 31 hours, 1 sick day of 2, 2 vacation days of 3, 1 week).
        EXPECT_EQ(l.real("hours_wk1"), worked ? c.wk1 : 30.0);
        EXPECT_EQ(l.real("hours_wk2"), worked ? c.wk2 : 31.0);
        EXPECT_EQ(l.text("week_hours"), worked ? c.week_hours : "[30.0, 31.0]");
        EXPECT_EQ(l.real("sick_hours"), sick ? c.sick : 2.0);
        EXPECT_EQ(l.text("sick_unit"), sick ? "hours" : "days");
        EXPECT_EQ(l.real("sick_days"), sick ? 0.0 : 1.0);
        if (worked) {
            EXPECT_TRUE(l.is_null("ot_hours"));
            for (const char* col : {"ot_weeks", "sched_base", "sched_last", "copied"})
                EXPECT_EQ(l.text(col), "") << col;
        } else {
            EXPECT_EQ(l.real("ot_hours"), 5.0);
            EXPECT_EQ(l.text("ot_weeks"), "[5.0]");
            EXPECT_EQ(l.text("sched_base"), "[40.0, 40.0]");
            EXPECT_EQ(l.text("sched_last"), "[40.0, 40.0]");
            EXPECT_EQ(l.text("copied"), "{\"run\": 7}");
        }
        // Vacation kept in weeks comes in days, which the line turns into weeks.
        EXPECT_EQ(l.real("vacation_hours"), vacation ? (c.weeks_avg ? 0.0 : c.vacation) : 3.0);
        EXPECT_EQ(l.text("vacation_unit"), vacation && !c.weeks_avg ? "hours" : "days");
        EXPECT_EQ(l.real("vacation_days"), vacation ? (c.weeks_avg ? 1.0 : 0.0) : 2.0);
        EXPECT_EQ(l.real("vacation_weeks"), vacation ? 0.0 : 1.0);
        // The boxes the Timesheet has no say in.
        EXPECT_EQ(l.real("holiday_hours"), 8.0);
        EXPECT_EQ(l.real("bonus"), 100.0);
        EXPECT_EQ(l.real("tips_cash"), 25.0);
        EXPECT_EQ(l.integer("include"), 1);
    }
}

TEST_F(TimesheetRuns, ARowSwitchesOnceIsRewrittenEachTimeAndGoesBackToTypedHours) {
    const auto co = company("biweekly");
    const auto pat = employee(co, "Pat"), sam = employee(co, "Sam"), kim = employee(co, "Kim");
    const auto r = run(co, "2026-03-02", "2026-03-15", "2026-03-20");
    const auto later = run(co, "2026-03-16", "2026-03-29", "2026-04-03");
    typed_line(r, pat);
    typed_line(r, sam);
    const auto pat_here = time_off_on(co, pat, r), pat_later = time_off_on(co, pat, later);
    const auto sam_here = time_off_on(co, sam, r);
    days(co, pat, {{"2026-03-03", 8, 1, 2}});
    days(co, kim, {{"2026-03-03", 6}}); // not on the payroll: not added
    const auto sam_before = values(r, sam);

    EXPECT_EQ(en::apply_timesheet(conn_, company_row(co), r), Ids{pat});
    EXPECT_FALSE(applied(pat_here));
    EXPECT_TRUE(applied(pat_later));
    EXPECT_TRUE(applied(sam_here));
    EXPECT_EQ(values(r, sam), sam_before);
    EXPECT_FALSE(conn_.query_one("SELECT 1 FROM run_inputs WHERE employee_id=?", {kim}));

    // Once switched, nothing more is deleted; a box typed over is set back from the Timesheet.
    const auto pat_again = time_off_on(co, pat, r);
    exec("UPDATE run_inputs SET hours_wk1=99, sick_hours=9 WHERE run_id=? AND employee_id=?",
         {r, pat});
    EXPECT_EQ(en::apply_timesheet(conn_, company_row(co), r), Ids{pat});
    EXPECT_TRUE(applied(pat_again));
    EXPECT_EQ(line(r, pat).real("hours_wk1"), 8.0);
    EXPECT_EQ(line(r, pat).real("sick_hours"), 1.0);
    const auto switched = values(r, pat);
    EXPECT_EQ(en::apply_timesheet(conn_, company_row(co), r), Ids{pat});
    EXPECT_EQ(values(r, pat), switched);

    // Every day cleared: typed hours again, the figures as the Timesheet last gave them.
    exec("DELETE FROM timesheet_days WHERE employee_id=?", {pat});
    EXPECT_EQ(en::apply_timesheet(conn_, company_row(co), r), Ids{});
    const auto l = line(r, pat);
    EXPECT_EQ(l.integer("ts_used"), 0);
    EXPECT_EQ(l.real("hours_wk1"), 8.0);
    EXPECT_EQ(l.real("sick_hours"), 1.0);
    EXPECT_EQ(l.real("vacation_hours"), 2.0);
    EXPECT_TRUE(applied(pat_again));
    EXPECT_FALSE(conn_.in_transaction());
}

TEST_F(TimesheetRuns, OnlyDraftRegularPayrollsTakeTheTimesheet) {
    struct Case {
        const char* status;
        Value type;
        bool taken;
    };
    const Case cases[] = {
        {"draft", std::string("regular"), true},
        {"draft", std::string(""), true},
        {"draft", Value(), true},
        {"draft", std::string("bonus"), false},
        {"final", std::string("regular"), false},
        {"finalizing", std::string("regular"), false},
        {"void", std::string("regular"), false},
    };
    for (const auto& c : cases) {
        const auto co = company("weekly");
        const auto emp = employee(co, "Pat");
        const auto r = run(co, "2026-03-02", "2026-03-08", "2026-03-13", c.status, c.type);
        typed_line(r, emp);
        const auto off = time_off_on(co, emp, r);
        // Vacation hours on the day: a payroll taking them lets go of the approved vacation.
        days(co, emp, {{"2026-03-03", 8, 0, 2}});
        const auto before = values(r, emp);
        SCOPED_TRACE(std::string(c.status) + " " + run_row(r).text("run_type", "NULL"));
        const auto put = en::timesheet_into_draft(conn_, company_row(co), r);
        EXPECT_EQ(put.used, c.taken ? Ids{emp} : Ids{});
        // Only a payroll that took the days says its boxes changed.
        EXPECT_EQ(put.changed, c.taken);
        EXPECT_EQ(line(r, emp).integer("ts_used"), c.taken ? 1 : 0);
        EXPECT_EQ(applied(off), !c.taken);
        if (!c.taken) {
            EXPECT_EQ(values(r, emp), before);
        }
        EXPECT_FALSE(conn_.in_transaction());
    }
    EXPECT_EQ(en::apply_timesheet(conn_, company_row(company("weekly")), 9999), Ids{});

    // A day beside the period alone leaves the row typed.
    const auto co = company("weekly");
    const auto emp = employee(co, "Pat");
    const auto r = run(co, "2026-03-02", "2026-03-08", "2026-03-13");
    typed_line(r, emp);
    days(co, emp, {{"2026-03-09", 8}});
    const auto before = values(r, emp);
    EXPECT_EQ(en::apply_timesheet(conn_, company_row(co), r), Ids{});
    EXPECT_EQ(values(r, emp), before);
}

// The payroll row handed in says draft, but the payroll was claimed for finalizing (or finished)
// before the Timesheet was put in: no row of it changes, and no time off is taken off it.
TEST_F(TimesheetRuns, APayrollFinishedAfterItWasReadIsNotWritten) {
    for (const char* status : {"finalizing", "final"}) {
        SCOPED_TRACE(status);
        const auto co = company("weekly");
        const auto pat = employee(co, "Pat"), sam = employee(co, "Sam");
        const auto r = run(co, "2026-03-02", "2026-03-08", "2026-03-13");
        typed_line(r, pat);
        typed_line(r, sam, 1); // took the Timesheet earlier; its days are gone now
        const auto off = time_off_on(co, pat, r);
        days(co, pat, {{"2026-03-03", 8}});
        const auto read_as_draft = run_row(r);
        exec("UPDATE payroll_runs SET status=? WHERE id=?", {status, r});
        const auto pat_before = values(r, pat), sam_before = values(r, sam);

        tw::timesheet::Period period{co,
                                     tw::dates::parse_date("2026-03-02"),
                                     tw::dates::parse_date("2026-03-08"),
                                     "weekly",
                                     {},
                                     {}};
        EXPECT_EQ(tw::timesheet::apply_to_run(conn_, read_as_draft, period), Ids{});
        EXPECT_EQ(values(r, pat), pat_before);
        EXPECT_EQ(values(r, sam), sam_before);
        EXPECT_TRUE(applied(off));
        EXPECT_FALSE(conn_.in_transaction());
    }
}

// Another window finalizes while the Timesheet pages bring the drafts up to date: the update
// waits for the write lock, then finds the payroll finished and leaves it alone.
TEST_F(TimesheetRuns, ADraftFinalizedFromAnotherConnectionMeanwhileIsLeftAlone) {
    const auto co = company("weekly");
    const auto pat = employee(co, "Pat");
    const auto r = run(co, "2026-03-02", "2026-03-08", "2026-03-13");
    typed_line(r, pat);
    const auto off = time_off_on(co, pat, r);
    days(co, pat, {{"2026-03-03", 8}});
    const auto before = values(r, pat);
    const auto company_record = company_row(co);

    auto other = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
    std::optional<tw::db::Transaction> finalizing;
    finalizing.emplace(other);
    ASSERT_EQ(finalizing->execute("UPDATE payroll_runs SET status='final' WHERE id=?", {r}), 1);

    Ids brought;
    std::string failed;
    tw::testing::TestThread timesheet_save([&] {
        auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
        try {
            brought =
                en::apply_timesheet_to_drafts(mine, company_record, "2026-03-03", "2026-03-03");
        } catch (const std::exception& e) {
            failed = e.what();
        }
        mine.close();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    finalizing->commit();
    finalizing.reset();
    timesheet_save.join();
    other.close();

    EXPECT_EQ(failed, "");
    EXPECT_EQ(brought, Ids{});
    EXPECT_EQ(values(r, pat), before);
    EXPECT_TRUE(applied(off));
}

TEST_F(TimesheetRuns, AChangedDayReachesTheDraftsOfEveryPayGroupItFallsIn) {
    const auto co = company("weekly");
    const auto night = exec("INSERT INTO pay_groups (company_id, name, pay_frequency) VALUES "
                            "(?, 'Night', 'biweekly')",
                            {co});
    const auto pat = employee(co, "Pat"), sam = employee(co, "Sam", "none", night);
    const auto main_draft = run(co, "2026-03-09", "2026-03-15", "2026-03-20");
    const auto night_draft =
        run(co, "2026-03-02", "2026-03-15", "2026-03-18", "draft", std::string("regular"), night);
    // An old payroll whose type was stored as empty text is a regular one.
    const auto untyped =
        run(co, "2026-03-16", "2026-03-22", "2026-03-27", "draft", std::string(""));
    const auto finished = run(co, "2026-03-09", "2026-03-15", "2026-03-20", "final");
    const auto bonus =
        run(co, "2026-03-09", "2026-03-15", "2026-03-19", "draft", std::string("bonus"));
    run(company("weekly"), "2026-03-09", "2026-03-15", "2026-03-20"); // another company's
    typed_line(main_draft, pat);
    typed_line(night_draft, sam);
    for (auto r : {finished, bonus})
        typed_line(r, pat);
    days(co, pat, {{"2026-03-10", 8}});
    days(co, sam, {{"2026-03-03", 2}, {"2026-03-10", 6}});
    const auto rec = company_row(co);

    EXPECT_EQ(ids(tw::timesheet::drafts_for(conn_, rec, "2026-03-10", "2026-03-10")),
              (Ids{night_draft, main_draft}));
    // Both ends of the range count.
    EXPECT_EQ(ids(tw::timesheet::drafts_for(conn_, rec, "2026-03-15", "2026-03-16")),
              (Ids{night_draft, main_draft, untyped}));
    EXPECT_EQ(ids(tw::timesheet::drafts_for(conn_, rec, "2026-04-06", "2026-04-12")), Ids{});
    EXPECT_EQ(en::apply_timesheet_to_drafts(conn_, rec, "2026-04-06", "2026-04-12"), Ids{});

    EXPECT_EQ(en::apply_timesheet_to_drafts(conn_, rec, tw::dates::parse_date("2026-03-10"),
                                            tw::dates::parse_date("2026-03-10")),
              (Ids{night_draft, main_draft}));
    EXPECT_EQ(line(main_draft, pat).real("hours_wk1"), 8.0);
    // The night group is paid every two weeks: its week 2 starts on the 9th.
    EXPECT_EQ(line(night_draft, sam).real("hours_wk1"), 2.0);
    EXPECT_EQ(line(night_draft, sam).real("hours_wk2"), 6.0);
    for (auto r : {finished, bonus})
        EXPECT_EQ(line(r, pat).integer("ts_used"), 0);
    EXPECT_FALSE(conn_.in_transaction());
}

// After the Timesheet was put in, each kind of change to the period's days (and a box typed
// over) is seen and brought in; without one, the payroll is answered from reads alone.
TEST_F(TimesheetRuns, EveryChangeSinceTheLastTimeIsBroughtInAndNoneWritesNothing) {
    struct Case {
        const char* name;
        std::string change; // one statement on the employee (?1 = employee id)
        bool changed;
        std::int64_t ts_used;
        double wk1, wk2, sick, vacation;
    };
    const std::vector<Case> cases = {
        {"nothing", "", false, 1, 8, 7, 1, 2},
        {"a day after the period",
         "INSERT INTO timesheet_days (company_id, employee_id, work_date, worked) SELECT "
         "company_id, id, '2026-03-16', 8 FROM employees WHERE id=?1",
         false, 1, 8, 7, 1, 2},
        {"hours worked changed",
         "UPDATE timesheet_days SET worked=7.25 WHERE employee_id=?1 AND work_date='2026-03-10'",
         true, 1, 8, 7.25, 1, 2},
        {"a day added",
         "INSERT INTO timesheet_days (company_id, employee_id, work_date, worked) SELECT "
         "company_id, id, '2026-03-11', 4 FROM employees WHERE id=?1",
         true, 1, 8, 11, 1, 2},
        {"a day removed",
         "DELETE FROM timesheet_days WHERE employee_id=?1 AND work_date='2026-03-10'", true, 1, 8,
         0, 1, 2},
        {"sick hours typed",
         "UPDATE timesheet_days SET sick=3 WHERE employee_id=?1 AND work_date='2026-03-10'", true,
         1, 8, 7, 4, 2},
        {"vacation cleared", "UPDATE timesheet_days SET vacation=0 WHERE employee_id=?1", true, 1,
         8, 7, 1, 0},
        // Every day gone: typed hours again, the figures as the Timesheet last gave them.
        {"every day removed", "DELETE FROM timesheet_days WHERE employee_id=?1", true, 0, 8, 7, 1,
         2},
        {"a box typed over", "UPDATE run_inputs SET hours_wk1=99, ot_hours=3 WHERE employee_id=?1",
         true, 1, 8, 7, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto co = company("biweekly");
        const auto pat = employee(co, "Pat"), sam = employee(co, "Sam");
        const auto r = run(co, "2026-03-02", "2026-03-15", "2026-03-20");
        typed_line(r, pat);
        typed_line(r, sam);
        days(co, pat, {{"2026-03-03", 8, 1, 2}, {"2026-03-10", 7}});
        ASSERT_EQ(en::apply_timesheet(conn_, company_row(co), r), Ids{pat});
        const tw::timesheet::Period period{co,
                                           tw::dates::parse_date("2026-03-02"),
                                           tw::dates::parse_date("2026-03-15"),
                                           "biweekly",
                                           {},
                                           {}};
        ASSERT_EQ(tw::timesheet::applied_already(conn_, run_row(r), period), Ids{pat});
        const auto sam_before = values(r, sam);

        if (!c.change.empty())
            exec(c.change, {pat});
        const auto seen = tw::timesheet::applied_already(conn_, run_row(r), period);
        EXPECT_EQ(!seen.has_value(), c.changed);
        const auto put = en::timesheet_into_draft(conn_, company_row(co), r);
        EXPECT_EQ(put.used, c.ts_used ? Ids{pat} : Ids{});
        // The page keeps no fingerprint for a preview figured before boxes that moved.
        EXPECT_EQ(put.changed, c.changed);
        const auto l = line(r, pat);
        EXPECT_EQ(l.integer("ts_used"), c.ts_used);
        EXPECT_EQ(l.real("hours_wk1"), c.wk1);
        EXPECT_EQ(l.real("hours_wk2"), c.wk2);
        EXPECT_EQ(l.real("sick_hours"), c.sick);
        EXPECT_EQ(l.real("vacation_hours"), c.vacation);
        if (c.ts_used) {
            EXPECT_TRUE(l.is_null("ot_hours"));
        }
        EXPECT_EQ(values(r, sam), sam_before);
        // Brought in: the next look finds nothing more to write.
        EXPECT_EQ(tw::timesheet::applied_already(conn_, run_row(r), period),
                  c.ts_used ? Ids{pat} : Ids{});
        EXPECT_FALSE(en::timesheet_into_draft(conn_, company_row(co), r).changed);
        EXPECT_FALSE(conn_.in_transaction());
    }
}

// A payroll page shown again while another window holds the write lock (a finalize, a save):
// the Timesheet is already in, so nothing waits for the lock.
TEST_F(TimesheetRuns, AnUnchangedDraftIsAnsweredWhileAnotherConnectionWrites) {
    const auto co = company("weekly");
    const auto pat = employee(co, "Pat");
    const auto r = run(co, "2026-03-02", "2026-03-08", "2026-03-13");
    typed_line(r, pat);
    days(co, pat, {{"2026-03-03", 8}});
    ASSERT_EQ(en::apply_timesheet(conn_, company_row(co), r), Ids{pat});
    const auto before = values(r, pat);
    const auto company_record = company_row(co);

    auto other = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
    tw::db::Transaction writing(other);
    ASSERT_EQ(writing.execute("UPDATE companies SET name='Acme Co' WHERE id=?", {co}), 1);

    Ids used;
    std::string failed;
    const auto t0 = std::chrono::steady_clock::now();
    tw::testing::TestThread page([&] {
        auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
        try {
            used = en::apply_timesheet(mine, company_record, r);
        } catch (const std::exception& e) {
            failed = e.what();
        }
        mine.close();
    });
    page.join();
    const auto waited = std::chrono::steady_clock::now() - t0;
    writing.rollback();
    other.close();

    EXPECT_EQ(failed, "");
    EXPECT_EQ(used, Ids{pat});
    EXPECT_LT(waited, std::chrono::seconds(2));
    EXPECT_EQ(values(r, pat), before);
}

TEST_F(TimesheetRuns, AKindClearedFromTheTimesheetGoesToZeroAndTypedKindsStay) {
    const auto co = company("biweekly");
    const auto pat = employee(co, "Pat");
    const auto r = run(co, "2026-03-02", "2026-03-15", "2026-03-20");
    typed_line(r, pat);
    const auto vacation_off = time_off_on(co, pat, r);
    days(co, pat, {{"2026-03-03", 8, 2}});
    EXPECT_EQ(en::apply_timesheet(conn_, company_row(co), r), Ids{pat});
    // The vacation typed from approved time off isn't in a box the Timesheet fills: it stays.
    EXPECT_TRUE(applied(vacation_off));
    EXPECT_EQ(line(r, pat).real("vacation_hours"), 3.0);

    // The sick hours cleared from the day: the sick box held the Timesheet's figure, now none.
    exec("UPDATE timesheet_days SET sick=0 WHERE employee_id=?", {pat});
    EXPECT_EQ(en::apply_timesheet(conn_, company_row(co), r), Ids{pat});
    auto l = line(r, pat);
    EXPECT_EQ(l.text("ts_fields"), "worked");
    EXPECT_EQ(l.real("hours_wk1"), 8.0);
    EXPECT_EQ(l.real("sick_hours"), 0.0);
    EXPECT_EQ(l.real("vacation_hours"), 3.0);

    // A sick box typed now is the payroll's own again: the Timesheet leaves it.
    exec("UPDATE run_inputs SET sick_hours=4 WHERE run_id=? AND employee_id=?", {r, pat});
    EXPECT_EQ(en::apply_timesheet(conn_, company_row(co), r), Ids{pat});
    EXPECT_EQ(line(r, pat).real("sick_hours"), 4.0);
}

// Whole paychecks figured from Timesheet days, against figures worked by hand: Ann Lee is paid
// 20.00 an hour (payroll_fixture.hpp), overtime at half again.
namespace {

class TimesheetPaychecks : public payroll_test::PayrollDb {
protected:
    using Cols = payroll_test::Cols;
    void days(std::int64_t co, std::int64_t emp, const std::vector<Day>& list) {
        for (const auto& d : list)
            exec("INSERT INTO timesheet_days (company_id, employee_id, work_date, worked, sick, "
                 "vacation) VALUES (?, ?, ?, ?, ?, ?)",
                 {co, emp, d.date, d.worked, d.sick, d.vacation});
    }
    double gross(std::int64_t run_id, std::int64_t emp) {
        const auto l = conn_.query_one(
            "SELECT gross FROM pay_lines WHERE run_id=? AND employee_id=?", {run_id, emp});
        return l ? l->real("gross") : 0.0;
    }
    // What the payroll page does on a save before it figures: days paid elsewhere handled, the
    // Timesheet put in, then the payroll figured.
    void figure(std::int64_t run_id) {
        const auto run =
            *conn_.query_one("SELECT company_id FROM payroll_runs WHERE id=?", {run_id});
        const auto co = *tw::db::get_company(conn_, run.integer("company_id"));
        en::apply_paid_elsewhere(conn_, co, run_id);
        en::apply_timesheet(conn_, co, run_id);
        en::compute_run(conn_, run_id);
    }
};

} // namespace

TEST_F(TimesheetPaychecks, OvertimeIsCountedInTheWorkweekOfEachTimesheetDay) {
    // The workweek starts on Monday; the pay week starts on Thursday. 48 hours fall in one
    // workweek: 40 x 20.00 + 8 x 30.00 = 1,040.00. Spread evenly over the pay weeks' workdays
    // they made no workweek pass 40 hours and paid 48 x 20.00 = 960.00.
    struct Case {
        const char* name;
        const char* freq;
        const char* ps;
        const char* pe;
        std::vector<Day> days;
    };
    const Case cases[] = {
        // Thursday to Sunday, 12 hours a day: all in the workweek of Monday 03/02.
        {"weekly from Thursday",
         "weekly",
         "2026-03-05",
         "2026-03-11",
         {{"2026-03-05", 12}, {"2026-03-06", 12}, {"2026-03-07", 12}, {"2026-03-08", 12}}},
        // Monday to Saturday, 8 hours a day, three in each pay week: the workweek of 03/09.
        {"biweekly from Thursday",
         "biweekly",
         "2026-03-05",
         "2026-03-18",
         {{"2026-03-09", 8},
          {"2026-03-10", 8},
          {"2026-03-11", 8},
          {"2026-03-12", 8},
          {"2026-03-13", 8},
          {"2026-03-14", 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto co = company({{"pay_frequency", c.freq}, {"workweek_start_day", 0}});
        const auto ann = employee(co, payroll_test::hourly("Ann", "Lee"));
        const auto run =
            payroll(co, {{"period_start", c.ps}, {"period_end", c.pe}, {"pay_date", "2026-03-20"}});
        input(run, ann, {{"hours_wk1", 0.0}, {"hours_wk2", 0.0}});
        days(co, ann, c.days);
        figure(run);
        EXPECT_EQ(gross(run, ann), 1040.00);
        const auto l = *conn_.query_one("SELECT ot_hours FROM pay_lines WHERE run_id=?", {run});
        EXPECT_EQ(l.real("ot_hours"), 8.0);
    }
}

TEST_F(TimesheetPaychecks, AnEarlierPayrollsTimesheetHoursCountInTheWorkweekOfTheirDays) {
    // Fortnights from Thursday, workweeks from Monday. The payroll of 02/19 to 03/04 had 40
    // hours, Monday 02/23 to Friday 02/27, none in the workweek of 03/02. This one has 40 hours,
    // Thursday 03/05 to Sunday 03/08, in that workweek: 40 x 20.00 = 800.00, no overtime. The
    // earlier week 2 (16 hours) spread evenly put 9.60 of them on 03/02 to 03/04 and paid 9.60
    // hours of overtime that nobody worked (896.00).
    const auto co = company({{"workweek_start_day", 0}});
    const auto ann = employee(co, payroll_test::hourly("Ann", "Lee"));
    const auto before = payroll(
        co,
        {{"period_start", "2026-02-19"}, {"period_end", "2026-03-04"}, {"pay_date", "2026-03-06"}});
    const auto run = payroll(
        co,
        {{"period_start", "2026-03-05"}, {"period_end", "2026-03-18"}, {"pay_date", "2026-03-20"}});
    for (const auto r : {before, run})
        input(r, ann, {{"hours_wk1", 0.0}, {"hours_wk2", 0.0}});
    days(co, ann,
         {{"2026-02-23", 8},
          {"2026-02-24", 8},
          {"2026-02-25", 8},
          {"2026-02-26", 8},
          {"2026-02-27", 8},
          {"2026-03-05", 10},
          {"2026-03-06", 10},
          {"2026-03-07", 10},
          {"2026-03-08", 10}});
    figure(before);
    figure(run);
    EXPECT_EQ(gross(run, ann), 800.00);
}

TEST_F(TimesheetPaychecks, LeaveTypedOnTheTimesheetAddsToTheHoursTypedOnThePayroll) {
    // A biweekly fortnight from Monday 03/02 (the company's workweek): one leave day of 8 hours
    // on Wednesday 03/11 on the Timesheet, no hours worked there.
    struct Case {
        const char* name;
        Day day;
        Cols line;
        double gross;
    };
    const Case cases[] = {
        // Typed by hand 40 + 32: 72 x 20.00 + 8 sick x 20.00 = 1,600.00 (not 160.00).
        {"sick over typed hours",
         {"2026-03-11", 0, 8},
         {{"hours_wk1", 40.0}, {"hours_wk2", 32.0}},
         1600.00},
        {"vacation over typed hours",
         {"2026-03-11", 0, 0, 8},
         {{"hours_wk1", 40.0}, {"hours_wk2", 32.0}},
         1600.00},
        // Pre-filled 40 + 40 from the schedule: the sick day makes room in week 2, so 72
        // worked and 8 sick: 80 x 20.00 = 1,600.00, never the day twice.
        {"sick over the schedule's pre-fill",
         {"2026-03-11", 0, 8},
         {{"hours_wk1", 40.0},
          {"hours_wk2", 40.0},
          {"sched_base", "[40.0, 40.0]"},
          {"sched_last", "[40.0, 40.0]"}},
         1600.00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto co = company({{"workweek_start_day", 0}});
        const auto ann = employee(
            co, with(payroll_test::hourly("Ann", "Lee"),
                     {{"week_schedule", payroll_test::saved_week(8)}, {"vac_method", "hours"}}));
        const auto run = payroll(co, {{"period_start", "2026-03-02"},
                                      {"period_end", "2026-03-15"},
                                      {"pay_date", "2026-03-20"}});
        input(run, ann, c.line);
        days(co, ann, {c.day});
        figure(run);
        EXPECT_EQ(gross(run, ann), c.gross);
    }
}

namespace {

// Jane Roe moved from the weekly group to the main group, paid twice a month from Sunday
// 11/01/2026 (workweek from Monday). The weekly group paid her Monday 11/02 to Sunday 11/08,
// with 16 hours on the Timesheet (Monday and Tuesday); she has 40 more hours in the workweek of
// 11/09. The main group's paycheck pays those 40 only: 40 x 20.00 = 800.00 (the 16 hours again
// made it 1,120.00).
class TimesheetAfterAGroupMove : public TimesheetPaychecks {
protected:
    std::int64_t co = 0, weekly = 0, jane = 0, main_run = 0;
    void SetUp() override {
        TimesheetPaychecks::SetUp();
        co = company({{"pay_frequency", "semimonthly"}, {"workweek_start_day", 0}});
        weekly =
            insert("pay_groups",
                   {{"company_id", co}, {"name", "Weekly staff"}, {"pay_frequency", "weekly"}});
        jane = employee(co, payroll_test::hourly("Jane", "Roe"));
        days(co, jane,
             {{"2026-11-02", 8},
              {"2026-11-03", 8},
              {"2026-11-09", 8},
              {"2026-11-10", 8},
              {"2026-11-11", 8},
              {"2026-11-12", 8},
              {"2026-11-13", 8}});
        main_run = payroll(co, {{"period_start", "2026-11-01"},
                                {"period_end", "2026-11-15"},
                                {"pay_date", "2026-11-20"}});
        input(main_run, jane, {{"hours_wk1", 0.0}, {"hours_wk2", 0.0}});
    }
    // The weekly group's payroll of 11/02 to 11/08 with Jane's line, a draft.
    std::int64_t weekly_run() {
        const auto r = payroll(co, {{"period_start", "2026-11-02"},
                                    {"period_end", "2026-11-08"},
                                    {"pay_date", "2026-11-13"},
                                    {"pay_group_id", weekly}});
        input(r, jane, {{"hours_wk1", 0.0}, {"hours_wk2", 0.0}});
        return r;
    }
};

} // namespace

TEST_F(TimesheetAfterAGroupMove, DaysTheOtherGroupPaidAreNotTakenAgain) {
    const auto w = weekly_run();
    figure(w);
    en::finalize_run(conn_, w);
    EXPECT_EQ(gross(w, jane), 320.00); // 16 x 20.00

    figure(main_run);
    EXPECT_EQ(gross(main_run, jane), 800.00);
    const auto l = *conn_.query_one("SELECT * FROM run_inputs WHERE run_id=?", {main_run});
    EXPECT_EQ(l.text("week_hours"), "[0, 0, 40.0]");
    en::finalize_run(conn_, main_run);
    EXPECT_EQ(gross(main_run, jane), 800.00);
}

TEST_F(TimesheetAfterAGroupMove, FinalizeRefusesTimesheetBoxesHoldingDaysPaidElsewhere) {
    const auto w = weekly_run();
    figure(w);
    en::finalize_run(conn_, w);
    figure(main_run);
    // Whatever put them back after the figuring, 16 hours of paid days in the boxes are refused.
    const auto put_back = [&](tw::db::Connection& c) {
        c.execute("UPDATE run_inputs SET hours_wk1=56, week_hours='[0, 16.0, 40.0]' WHERE "
                  "run_id=?",
                  {main_run});
    };
    try {
        en::finalize_run(conn_, main_run, false, put_back);
        ADD_FAILURE() << "finalized";
    } catch (const tw::UserError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Not finalized: Jane Roe's hours from the Timesheet include days already paid "
                  "in payroll #" +
                      std::to_string(w) +
                      " (Weekly staff), so they would be paid twice; open this payroll again to "
                      "take them out.");
    }
    EXPECT_EQ(
        conn_.query_one("SELECT status FROM payroll_runs WHERE id=?", {main_run})->text("status"),
        "draft");
}

TEST_F(TimesheetAfterAGroupMove, TwoGroupsFinalizingAtOnceEachPayADayOnce) {
    // Both drafts took the Timesheet before either was finished: whichever finishes second
    // leaves out the days the first paid. 56 hours in all: 1,120.00, never more.
    const auto w = weekly_run();
    figure(w);
    figure(main_run);
    std::atomic<int> ready{0};
    std::string outcome[2];
    const std::int64_t runs[2] = {w, main_run};
    tw::testing::TestThread windows[2];
    for (int i = 0; i < 2; ++i)
        windows[i] = tw::testing::TestThread([&, i] {
            auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
            ++ready;
            while (ready < 2) {
            }
            try {
                en::finalize_run(mine, runs[i]);
                outcome[i] = "final";
            } catch (const std::exception& e) {
                outcome[i] = e.what();
            }
            mine.close();
        });
    for (auto& t : windows)
        t.join();
    double paid = 0;
    for (const auto& r : conn_.query("SELECT pl.gross FROM pay_lines pl JOIN payroll_runs r ON "
                                     "r.id=pl.run_id WHERE r.status='final'"))
        paid += r.real("gross");
    EXPECT_EQ(outcome[0], "final");
    EXPECT_EQ(outcome[1], "final");
    EXPECT_EQ(tw::rounding::r2(paid), 1120.00);
}

TEST_F(TimesheetAfterAGroupMove, ThePayrollFinishedSecondLeavesOutTheDaysTheFirstPaid) {
    // Both drafts took Jane's Timesheet before either was finished. The weekly payroll first:
    // 16 x 20.00 = 320.00 there, 40 x 20.00 = 800.00 here. This one first: all 56 hours here,
    // 1,120.00, and nothing left for the weekly payroll.
    for (const bool weekly_first : {true, false}) {
        SCOPED_TRACE(weekly_first ? "weekly first" : "main first");
        exec("DELETE FROM pay_lines");
        exec("UPDATE payroll_runs SET status='draft'");
        exec("DELETE FROM payroll_runs WHERE pay_group_id=?", {weekly});
        exec("UPDATE run_inputs SET ts_used=0, ts_fields='', hours_wk1=0, week_hours=''");
        const auto w = weekly_run();
        figure(w);
        figure(main_run);
        en::finalize_run(conn_, weekly_first ? w : main_run);
        en::finalize_run(conn_, weekly_first ? main_run : w);
        EXPECT_EQ(gross(w, jane), weekly_first ? 320.00 : 0.00);
        EXPECT_EQ(gross(main_run, jane), weekly_first ? 800.00 : 1120.00);
    }
}

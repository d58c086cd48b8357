// The built-in clock's punches paid: a period's punches made into an import, reviewed, sent to
// the draft payroll and figured to the cent; the Timesheet and a clock import never writing over
// each other's hours in one payroll line; the Timesheet refused for hours sent meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/timesheet.hpp"
#include "engine/timeclock/apply.hpp"
#include "payroll_fixture.hpp"
#include "store/transaction.hpp"
#include "support/test_thread.hpp"
#include "timekeeping/punchclock/import.hpp"
#include "timekeeping/timeclock/exceptions.hpp"
#include "timekeeping/timeclock/imports.hpp"
#include "timekeeping/timesheet/timesheet.hpp"

namespace pc = tw::punchclock;
namespace tc = tw::timeclock;
namespace db = tw::db;
using namespace payroll_test;

namespace {

class PunchesPaid : public PayrollDb {
protected:
    void TearDown() override {
        pc::testing::after_check = nullptr;
        PayrollDb::TearDown();
    }
    // A weekly company in Detroit with Monday workweeks from midnight; Ann at 20.00 an hour.
    void SetUp() override {
        PayrollDb::SetUp();
        co = company({{"pay_frequency", "weekly"},
                      {"workweek_start_day", std::int64_t{0}},
                      {"tz_name", "America/Detroit"}});
        ann = employee(co, with(hourly("Ann", "Lee"), {{"hire_date", "2020-01-06"}}));
    }
    void punch(std::int64_t emp, const char* at, const char* kind) {
        insert("clock_punches",
               {{"company_id", co}, {"employee_id", emp}, {"punch_at", at}, {"kind", kind}});
    }
    db::Row company_row() { return *db::get_company(conn_, co); }
    std::int64_t draft(const char* ps, const char* pe, const char* pay) {
        const auto r = payroll(co, {{"period_start", ps}, {"period_end", pe}, {"pay_date", pay}});
        input(r, ann, {{"hours_wk1", 0.0}, {"hours_wk2", 0.0}});
        return r;
    }
    void approve_all(std::int64_t iid) {
        const auto imp = tc::get_import(conn_, co, iid, false);
        const db::Row c = company_row();
        std::vector<std::string> keys;
        for (const auto& x : tc::exceptions(conn_, c, *imp, [&](std::int64_t gid) {
                 return tw::paygroups::group_name(conn_, c, gid);
             }))
            if (x.approvable && !x.approved)
                keys.push_back(x.key);
        if (!keys.empty())
            tc::approve(conn_, co, iid, keys, "checked");
    }
    db::Row line(std::int64_t r) {
        return *conn_.query_one("SELECT * FROM run_inputs WHERE run_id=? AND employee_id=?",
                                {r, ann});
    }
    double gross(std::int64_t r) {
        return conn_
            .query_one("SELECT gross FROM pay_lines WHERE run_id=? AND employee_id=?", {r, ann})
            ->real("gross");
    }
    void sheet_day(const char* d, double worked) {
        tw::timesheet::Typed typed;
        typed.worked = std::to_string(worked);
        db::in_write_transaction(conn_, [&](db::Transaction&) {
            tw::timesheet::save_day(conn_, company_row(), tw::users::SignedIn{}, ann,
                                    tw::dates::parse_date(d), typed);
        });
    }
    std::int64_t co = 0, ann = 0;
};

// The week of Monday 26 October 2026, in which the clocks go back at 02:00 on Sunday 1 November.
// Ann works 08:00 to 16:00 Monday to Friday: 5 x 8 = 40 hours. Saturday night she works from
// 22:00 EDT to 06:00 EST: 8 hours on the wall clock, 9 real hours (the hour 01:00 to 02:00 is
// lived twice). 49 hours in the workweek, 9 of them over 40:
//   40 x 20.00 + 9 x 30.00 = 800.00 + 270.00 = 1,070.00.
// The night shift from Sunday 25 October 22:00 into Monday belongs to the week before and is
// not paid here; it is named instead.
TEST_F(PunchesPaid, AWeekOfPunchesPaysToTheCent) {
    const auto r = draft("2026-10-26", "2026-11-01", "2026-11-06");
    punch(ann, "2026-10-25T22:00:00-04:00", "in");
    punch(ann, "2026-10-26T06:00:00-04:00", "out");
    for (const char* d : {"2026-10-26", "2026-10-27", "2026-10-28", "2026-10-29", "2026-10-30"}) {
        punch(ann, (std::string(d) + "T08:00:00-04:00").c_str(), "in");
        punch(ann, (std::string(d) + "T16:00:00-04:00").c_str(), "out");
    }
    punch(ann, "2026-10-31T22:00:00-04:00", "in");
    punch(ann, "2026-11-01T06:00:00-05:00", "out");

    const auto made = pc::make_import(conn_, company_row(), "2026-10-26", "2026-11-01", r,
                                      std::chrono::sys_days(tw::dates::parse_date("2026-11-02")) +
                                          std::chrono::hours(15));
    ASSERT_EQ(made.before.size(), 1u);
    EXPECT_EQ(made.warnings.size(), 1u);
    approve_all(made.import_id);
    const auto sent = tc::apply_to_run(conn_, company_row(), made.import_id, r);
    EXPECT_EQ(sent.employees, 1);
    EXPECT_EQ(sent.not_figured, "");
    EXPECT_DOUBLE_EQ(sent.hours, 49.0);
    EXPECT_DOUBLE_EQ(line(r).real("hours_wk1"), 49.0);
    EXPECT_DOUBLE_EQ(line(r).real("ot_hours"), 9.0);
    EXPECT_DOUBLE_EQ(gross(r), 1070.00);
}

// Clock hours in the line, then a Timesheet day of the same week saved: the line keeps the
// clock's hours and overtime. 45 clock hours (5 x 9): 40 x 20.00 + 5 x 30.00 = 950.00.
TEST_F(PunchesPaid, TheTimesheetLeavesTheClocksHoursWorked) {
    const auto r = draft("2026-11-23", "2026-11-29", "2026-12-04");
    for (const char* d : {"2026-11-23", "2026-11-24", "2026-11-25", "2026-11-26", "2026-11-27"}) {
        punch(ann, (std::string(d) + "T08:00:00-05:00").c_str(), "in");
        punch(ann, (std::string(d) + "T17:00:00-05:00").c_str(), "out");
    }
    const auto made = pc::make_import(conn_, company_row(), "2026-11-23", "2026-11-29", r);
    approve_all(made.import_id);
    tc::apply_to_run(conn_, company_row(), made.import_id, r);
    EXPECT_DOUBLE_EQ(gross(r), 950.00);

    // A supervisor types 3 hours on Saturday: the draft takes the Timesheet again.
    sheet_day("2026-11-28", 3);
    tw::engine::apply_timesheet_to_drafts(conn_, company_row(), "2026-11-28", "2026-11-28");
    tw::engine::compute_run(conn_, r);
    const auto l = line(r);
    EXPECT_DOUBLE_EQ(l.real("hours_wk1"), 45.0);
    EXPECT_DOUBLE_EQ(l.real("ot_hours"), 5.0);
    EXPECT_EQ(tw::timesheet::fields_used(l)[0], false);
    EXPECT_DOUBLE_EQ(gross(r), 950.00);
}

// Timesheet hours in the line first (38 hours: 760.00), then the clock's: the clock's replace
// them, the message says so, and a later Timesheet change doesn't take them back.
// The clock's 40 hours (5 x 8): 40 x 20.00 = 800.00.
TEST_F(PunchesPaid, TheClocksHoursReplaceTheTimesheetsAndSayItOnce) {
    const auto r = draft("2026-11-23", "2026-11-29", "2026-12-04");
    for (const char* d : {"2026-11-23", "2026-11-24"})
        sheet_day(d, 19);
    tw::engine::apply_timesheet_to_drafts(conn_, company_row(), "2026-11-23", "2026-11-24");
    tw::engine::compute_run(conn_, r);
    EXPECT_DOUBLE_EQ(gross(r), 760.00);
    for (const char* d : {"2026-11-23", "2026-11-24", "2026-11-25", "2026-11-26", "2026-11-27"}) {
        punch(ann, (std::string(d) + "T08:00:00-05:00").c_str(), "in");
        punch(ann, (std::string(d) + "T16:00:00-05:00").c_str(), "out");
    }
    const auto made = pc::make_import(conn_, company_row(), "2026-11-23", "2026-11-29", r);
    approve_all(made.import_id);
    const auto sent = tc::apply_to_run(conn_, company_row(), made.import_id, r);
    EXPECT_EQ(sent.timesheet, (std::vector<std::string>{"Ann Lee"}));
    EXPECT_NE(tc::sent_message(sent, r).find("The hours worked of Ann Lee came from the Timesheet "
                                             "until now; the time clock's hours replace them, and "
                                             "Timesheet changes won't."),
              std::string::npos);
    EXPECT_DOUBLE_EQ(gross(r), 800.00);
    sheet_day("2026-11-25", 12);
    tw::engine::apply_timesheet_to_drafts(conn_, company_row(), "2026-11-25", "2026-11-25");
    tw::engine::compute_run(conn_, r);
    EXPECT_DOUBLE_EQ(line(r).real("hours_wk1"), 40.0);
    EXPECT_DOUBLE_EQ(gross(r), 800.00);
}

// Putting an import on the Timesheet while another window sends it to the payroll: the sending
// waits for the Timesheet's days, never the other way round, so hours in a payroll are never
// written onto the Timesheet as well.
TEST_F(PunchesPaid, SendingMeanwhileWaitsForTheTimesheet) {
    const auto r = draft("2026-11-23", "2026-11-29", "2026-12-04");
    punch(ann, "2026-11-24T08:00:00-05:00", "in");
    punch(ann, "2026-11-24T16:00:00-05:00", "out");
    const auto made = pc::make_import(conn_, company_row(), "2026-11-23", "2026-11-29", r);
    approve_all(made.import_id);
    std::atomic<bool> sent{false};
    bool sent_before_days = false;
    std::string refused;
    tw::testing::TestThread sender;
    pc::testing::after_check = [&] {
        sender = tw::testing::TestThread([&] {
            auto other = db::connect(db_path_, tw::testing::TEST_DB_KEY);
            try {
                tc::apply_to_run(other, *db::get_company(other, co), made.import_id, r);
            } catch (const std::exception& err) {
                refused = err.what();
            }
            other.close();
            sent = true;
        });
        // Long enough for a sending that isn't held back to finish.
        for (int i = 0; i < 40 && !sent; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        sent_before_days = sent;
    };
    std::string said;
    try {
        pc::to_timesheet(conn_, company_row(), made.import_id, tw::users::SignedIn{});
    } catch (const tw::UserError& err) {
        said = err.what();
    }
    sender.join();
    EXPECT_FALSE(sent_before_days && said.empty())
        << "hours already in the payroll were put on the Timesheet too";
    EXPECT_FALSE(sent_before_days); // the sending waited for the Timesheet's write lock
    EXPECT_EQ(said, "");
    EXPECT_EQ(refused, "");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM timesheet_days WHERE employee_id=?", {ann}), 1);
    EXPECT_EQ(conn_.query_one("SELECT status FROM time_imports WHERE id=?", {made.import_id})
                  ->text("status"),
              "applied");
    // Sent to the payroll, the hours can't go on the Timesheet again.
    pc::testing::after_check = nullptr;
    try {
        pc::to_timesheet(conn_, company_row(), made.import_id, tw::users::SignedIn{});
        FAIL();
    } catch (const pc::ClockError& err) {
        EXPECT_EQ(std::string(err.what()),
                  "These hours are already in payroll #" + std::to_string(r) + ".");
    }
}

} // namespace
